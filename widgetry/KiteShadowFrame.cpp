/*
 * Puts a content frame inside a frameless, translucent window whose layout margins leave room for
 * a painted shadow. Styling calls go on to the content frame, while size and position calls are
 * given in content terms and converted with the current margins. EnsureOuterMatchesContent is the
 * central step: size fixes, screen changes, showing and compositing changes all end there to bring
 * the window back to content plus margins. Without a compositor the margins drop to zero and the
 * window is painted opaque; the wanted margins are remembered for when compositing returns.
 */
#include "KiteShadowFrame.h"

#include <algorithm>

#include "ColorStrings.h"
#include "CompositingWatch.h"
#include "KiteDrawing.h"

#include <QCoreApplication>
#include <QPair>
#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace kite_components {

namespace {

// Setting a maximum back to this value lifts the limit that setFixedWidth or setFixedHeight left
// behind.
constexpr int kMaxSize = 16777215; // QWIDGETSIZE_MAX
// How far from a window corner its rounding may reach (the largest radius the suite uses).
constexpr int kCornerReach = 16;

} // namespace

KiteShadowFrame::KiteShadowFrame(const QString &name, QWidget *parent)
    : QFrame(parent), m_name(name)
{
    // The shadow needs a window without a system frame and with a see-through background.
    // Qt::Window makes this a top-level window even when a parent is given.
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlag(Qt::Window);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_contentFrame = new KiteFrame(this);
    m_contentFrame->setObjectName(QStringLiteral("content_frame_"));
    layout->addWidget(m_contentFrame);
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);

    CompositingWatch *compositing = CompositingWatch::Instance();
    // Must be known before the shadow widths are set below, because they become layout margins
    // only while compositing is on. The layout must exist by then too, or SetShadowWidths returns
    // without doing anything.
    m_composited = compositing->IsComposited();
    connect(compositing, &CompositingWatch::compositingChanged, this,
            &KiteShadowFrame::ApplyCompositing);

    KiteShadowFrame::SetShadowWidths(QMargins(8, 8, 8, 8));
    m_shadowParams.alpha_list_ = {0.09, 0.08, 0.06, 0.05, 0.04, 0.03, 0.02, 0.01, 0.005, 0.0025};
    m_contentFrame->SetBorderWidth(1);
    KiteShadowFrame::SetBorderRadius(8);
}

KiteShadowFrame::~KiteShadowFrame()
{
    // The application object may already be gone when a frame is destroyed late, hence the check.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void KiteShadowFrame::SetBackgroundColorParams(const QString &color)
{
    // Background, border, clipping and mask all belong to the content frame. These forwarding
    // methods do nothing when it no longer exists, and the getters then return an empty or zero
    // value.
    if (m_contentFrame)
        m_contentFrame->SetBackgroundColorParams(color);
}

void KiteShadowFrame::SetContentFrameBackgroundColorParams(const QString &color)
{
    SetBackgroundColorParams(color);
}

void KiteShadowFrame::SetBackgroundImagePath(const QString &path)
{
    if (m_contentFrame)
        m_contentFrame->SetBackgroundImagePath(path);
}

void KiteShadowFrame::SetContentFrameBackgroundImagePath(const QString &path)
{
    SetBackgroundImagePath(path);
}

void KiteShadowFrame::SetBorderWidth(int width)
{
    if (m_contentFrame)
        m_contentFrame->SetBorderWidth(width);
}

void KiteShadowFrame::SetContentFrameBorderWidth(int width)
{
    SetBorderWidth(width);
}

void KiteShadowFrame::SetContentFrameBorderColorParams(const QString &color)
{
    if (m_contentFrame)
        m_contentFrame->SetBorderColorParams(color);
}

void KiteShadowFrame::SetContentFrameClipEnabled(bool enabled)
{
    if (m_contentFrame)
        m_contentFrame->SetClipEnable(enabled);
}

void KiteShadowFrame::SetContentFrameMaskVisible(bool visible)
{
    if (m_contentFrame)
        m_contentFrame->SetMaskVisible(visible);
}

void KiteShadowFrame::PushContentFrameMaskLayer(const QString &color)
{
    if (m_contentFrame)
        m_contentFrame->PushMaskLayer(color);
}

void KiteShadowFrame::PopContentFrameMaskLayer()
{
    if (m_contentFrame)
        m_contentFrame->PopMaskLayer();
}

bool KiteShadowFrame::IsContentFrameMaskVisible() const
{
    // Answers from the number of mask layers on the content frame, so nested pushes need as many
    // pops before this turns false.
    return m_contentFrame && m_contentFrame->MaskLayerCount() > 0;
}

QString KiteShadowFrame::GetContentFrameBackgroundColorParams() const
{
    return m_contentFrame ? m_contentFrame->GetBackgroundColorParams() : QString();
}

int KiteShadowFrame::GetBorderRadius() const
{
    return m_contentFrame ? m_contentFrame->GetBorderRadius() : 0;
}

// The limits apply to the content alone; the margins for the shadow come on top of them.
void KiteShadowFrame::SetContentMinimumSize(const QSize &size)
{
    if (m_contentFrame)
        m_contentFrame->setMinimumSize(size);
}

void KiteShadowFrame::SetContentMinimumSize(int width, int height)
{
    SetContentMinimumSize(QSize(width, height));
}

void KiteShadowFrame::SetContentMaximumSize(const QSize &size)
{
    if (m_contentFrame)
        m_contentFrame->setMaximumSize(size);
}

void KiteShadowFrame::SetContentMaximumSize(int width, int height)
{
    SetContentMaximumSize(QSize(width, height));
}

void KiteShadowFrame::SetContentMinimumWidth(int width)
{
    if (m_contentFrame)
        m_contentFrame->setMinimumWidth(width);
}

void KiteShadowFrame::SetContentMaximumWidth(int width)
{
    if (m_contentFrame)
        m_contentFrame->setMaximumWidth(width);
}

KiteFrame *KiteShadowFrame::GetShadowContentFrame()
{
    return m_contentFrame.data();
}

// The width is recorded as well as applied, so that EnsureOuterMatchesContent and
// HandleScreenDpiChange can impose it again later. Height stays free unless it is fixed too.
void KiteShadowFrame::SetContentFixedWidth(int width)
{
    m_fixedWidth = true;
    m_fixedContentSize.setWidth(width);
    if (m_contentFrame)
        m_contentFrame->setFixedWidth(width);
    EnsureOuterMatchesContent();
}

void KiteShadowFrame::SetContentFixedHeight(int height)
{
    m_fixedHeight = true;
    m_fixedContentSize.setHeight(height);
    if (m_contentFrame)
        m_contentFrame->setFixedHeight(height);
    EnsureOuterMatchesContent();
}

void KiteShadowFrame::SetContentFixedSize(const QSize &size)
{
    m_fixedContentSize = size;
    m_fixedWidth = true;
    m_fixedHeight = true;
    if (m_contentFrame)
        m_contentFrame->setFixedSize(size);
    EnsureOuterMatchesContent();
}

void KiteShadowFrame::SetContentFixedSize(int width, int height)
{
    SetContentFixedSize(QSize(width, height));
}

// Sizes the window so that the content gets the given size: 200 by 100 with margins of 8 makes the
// window 216 by 116. Without compositing the margins are zero and both sizes are the same.
void KiteShadowFrame::ResizeContentSize(const QSize &size)
{
    const QMargins m = GetLayoutMargins();
    resize(size.width() + m.left() + m.right(), size.height() + m.top() + m.bottom());
}

void KiteShadowFrame::ResizeContentSize(int width, int height)
{
    ResizeContentSize(QSize(width, height));
}

// The point is where the content's top left corner should land, not the window's: with margins of
// 8, (100, 100) moves the window to (92, 92).
void KiteShadowFrame::Move(const QPoint &point)
{
    const QMargins m = GetLayoutMargins();
    move(point.x() - m.left(), point.y() - m.top());
}

void KiteShadowFrame::Move(int x, int y)
{
    Move(QPoint(x, y));
}

// Returns the margins in force now, which differ from m_wantedMargins while compositing is off.
QMargins KiteShadowFrame::GetLayoutMargins() const
{
    return layout() ? layout()->contentsMargins() : QMargins();
}

// Records the margins in any case, but applies them only with a compositor; ApplyCompositing puts
// them in force when one appears. The painted shadow widths are not touched.
void KiteShadowFrame::SetLayoutMargins(const QMargins &margins)
{
    m_wantedMargins = margins;
    if (layout() && m_composited)
        layout()->setContentsMargins(margins);
}

void KiteShadowFrame::SetSizeAdaptive(bool adaptive)
{
    // SetFixedSize ties the window to its layout's size hint, so it follows the content and the
    // user cannot resize it.
    if (layout())
        layout()->setSizeConstraint(adaptive ? QLayout::SetFixedSize : QLayout::SetDefaultConstraint);
}

// Sets margins and shadow widths together, so that the painted shadow has exactly the room the
// layout leaves around the content.
void KiteShadowFrame::SetShadowWidths(const QMargins &widths)
{
    if (!layout())
        return;
    m_wantedMargins = widths;
    if (m_composited)
        layout()->setContentsMargins(widths);
    m_shadowParams.shadow_widths_ = widths;
    update();
}

void KiteShadowFrame::SetShadowWidth(int width)
{
    SetShadowWidths(QMargins(width, width, width, width));
}

// Replaces widths, radius and opacities for painting only. The layout margins and the content
// frame's own radius keep their values; SetShadowWidths and SetBorderRadius change both sides.
void KiteShadowFrame::SetShadowParams(const ShadowParams &params)
{
    m_shadowParams = params;
    update();
}

void KiteShadowFrame::SetShadowOpacityList(const QList<double> &alphas)
{
    m_shadowParams.alpha_list_ = alphas;
    update();
}

void KiteShadowFrame::SetMaxShadowOpacity(double opacity)
{
    m_shadowParams.max_opacity_ = opacity;
    update();
}

// Shadow and content get the same radius, so the shadow follows the rounded corners it surrounds.
void KiteShadowFrame::SetBorderRadius(int radius)
{
    m_shadowParams.radius_ = RadiusParams(radius);
    update();
    if (m_contentFrame)
        m_contentFrame->SetBorderRadius(BorderRadiusParams{radius, radius, radius, radius});
}

void KiteShadowFrame::SetWindowOpacity(double opacity)
{
    setWindowOpacity(opacity);
}

// Derives the window's size from the content's. A recorded fixed dimension wins over the current
// size and is applied to the content again. What happens to the window depends on what is fixed:
// both dimensions resize it, one dimension fixes that side and frees the other, and none leaves
// its size alone.
void KiteShadowFrame::EnsureOuterMatchesContent()
{
    if (m_adjusting || !m_contentFrame)
        return;
    QSize size = m_contentFrame->size();
    if (m_fixedWidth && m_fixedContentSize.width() > 0) {
        size.setWidth(m_fixedContentSize.width());
        m_contentFrame->setFixedWidth(size.width());
    }
    if (m_fixedHeight && m_fixedContentSize.height() > 0) {
        size.setHeight(m_fixedContentSize.height());
        m_contentFrame->setFixedHeight(size.height());
    }
    // Content without a width gives nothing to fit around, so the window keeps its size.
    if (!size.isValid() || size.width() <= 0)
        return;
    const QMargins m = GetLayoutMargins();
    // Resizing below calls resizeEvent, which would come back here; the flag stops that. Each path
    // after this point must reach the line that clears it.
    m_adjusting = true;
    const int outerWidth = m.left() + size.width() + m.right();
    const int outerHeight = m.top() + size.height() + m.bottom();
    if (m_fixedWidth && m_fixedHeight && size.height() > 0) {
        // A bound left by an earlier width-only or height-only fix must not hold the outer
        // frame at the old size: the content's fixed size decides.
        if (minimumWidth() > outerWidth || maximumWidth() < outerWidth) {
            // Example: fixing only the width at 300 with margins of 8 holds the window at 316.
            // Fixing the content at 400 by 200 later needs 416, which that maximum would cut back
            // to 316, so the bounds are opened before the resize.
            setMinimumWidth(0);
            setMaximumWidth(kMaxSize);
        }
        if (minimumHeight() > outerHeight || maximumHeight() < outerHeight) {
            setMinimumHeight(0);
            setMaximumHeight(kMaxSize);
        }
        if (this->size() != QSize(outerWidth, outerHeight))
            resize(outerWidth, outerHeight);
    } else if (m_fixedWidth) {
        if (width() != outerWidth || minimumWidth() != outerWidth || maximumWidth() != outerWidth)
            setFixedWidth(outerWidth);
        // The height is left to the user and the layout, so bounds from an earlier height fix are
        // removed.
        setMinimumHeight(0);
        setMaximumHeight(kMaxSize);
    } else if (m_fixedHeight && size.height() > 0) {
        if (height() != outerHeight || minimumHeight() != outerHeight || maximumHeight() != outerHeight)
            setFixedHeight(outerHeight);
        setMinimumWidth(0);
        setMaximumWidth(kMaxSize);
    }
    update();
    m_adjusting = false;
}

// Applies the recorded content size again after a move to another screen, then fits the window
// around it.
void KiteShadowFrame::HandleScreenDpiChange()
{
    if (m_contentFrame) {
        const QSize &s = m_fixedContentSize;
        if (m_fixedWidth && m_fixedHeight && s.width() > 0 && s.height() > 0)
            m_contentFrame->setFixedSize(s);
        else if (m_fixedWidth && s.width() > 0)
            m_contentFrame->setFixedWidth(s.width());
        else if (m_fixedHeight && s.height() > 0)
            m_contentFrame->setFixedHeight(s.height());
    }
    EnsureOuterMatchesContent();
    // A frameless window needs no frame recomputation here: the window system keeps no frame of
    // its own around it. The size is adapted once more after the screen change has settled.
    QTimer::singleShot(0, this, [this] {
        EnsureOuterMatchesContent();
        update();
    });
}

bool KiteShadowFrame::event(QEvent *event)
{
    if (event->type() == QEvent::ScreenChangeInternal) {
        // Storing the screen here lets moveEvent see no difference afterwards, so the same change
        // is not handled a second time.
        m_screen = screen();
        HandleScreenDpiChange();
    }
    return QFrame::event(event);
}

bool KiteShadowFrame::eventFilter(QObject *watched, QEvent *event)
{
    return QFrame::eventFilter(watched, event);
}

void KiteShadowFrame::paintEvent(QPaintEvent *)
{
    if (!m_composited) {
        QPainter painter(this);
        PaintWithoutCompositor(painter);
        return;
    }
    // Zero widths leave no room outside the content, so there is no shadow to draw.
    const QMargins &w = m_shadowParams.shadow_widths_;
    if (w.isNull())
        return;
    QPainter painter(this);
    // The rectangle passed is the area inside the shadow; the content frame, being a child, is
    // painted over it afterwards.
    DrawShadow(painter, rect().marginsRemoved(w), m_shadowParams);
}

// The colour a corner of the window shows: that of the innermost frame at that point which
// paints a background of its own, walking out to the content frame; invalid when none does.
QColor KiteShadowFrame::CornerColour(const QPoint &corner) const
{
    // childAt gives the deepest visible child, so the walk outward meets the innermost frame
    // first. Over bare window it gives null, the loop does not run and the result is invalid.
    QWidget *at = childAt(corner);
    for (QWidget *widget = at; widget && widget != this; widget = widget->parentWidget()) {
        if (auto *frame = qobject_cast<KiteFrame *>(widget)) {
            const QString colour = frame->GetBackgroundColorParams();
            if (ColorStrings::Paints(colour))
                return ColorStrings::ToColor(colour);
        }
    }
    return QColor();
}

void KiteShadowFrame::PaintWithoutCompositor(QPainter &painter)
{
    // Nothing may stay transparent: the corners outside the frames' rounding take the colour
    // of the frame that sits at each corner (a dark title above a lighter body, say), which
    // squares them. Qt's default window colour is the last resort.
    QColor whole = m_contentFrame ? ColorStrings::ToColor(m_contentFrame->GetBackgroundColorParams())
                                  : QColor();
    // A missing or fully transparent content colour cannot cover the window. Any other colour is
    // made opaque below, because nothing blends the window with what lies behind it.
    if (!whole.isValid() || whole.alpha() == 0)
        whole = palette().color(QPalette::Window);
    whole.setAlpha(255);
    painter.fillRect(rect(), whole);
    // Half the window is the upper bound, so opposite corner squares never overlap: a window of 20
    // by 100 gives a reach of 10 instead of 16. A window only one pixel wide gives 0 and keeps the
    // plain fill.
    const int reach = std::min({kCornerReach, width() / 2, height() / 2});
    if (reach <= 0)
        return;
    const QRect r = rect();
    // The colour is probed in the middle of each square, away from the rounded tip: a reach of 16
    // probes 8 pixels in from both edges.
    const QPoint inset(reach / 2, reach / 2);
    // QRect's right and bottom are the last pixels inside, hence the + 1: at a width of 100, right
    // is 99 and a reach of 16 starts at 84, covering 84 to 99.
    const QList<QPair<QPoint, QRect>> corners = {
        {r.topLeft() + inset, QRect(r.left(), r.top(), reach, reach)},
        {QPoint(r.right() - inset.x(), r.top() + inset.y()), QRect(r.right() - reach + 1, r.top(), reach, reach)},
        {QPoint(r.left() + inset.x(), r.bottom() - inset.y()), QRect(r.left(), r.bottom() - reach + 1, reach, reach)},
        {r.bottomRight() - inset, QRect(r.right() - reach + 1, r.bottom() - reach + 1, reach, reach)}};
    for (const auto &[probe, square] : corners) {
        QColor colour = CornerColour(probe);
        // A corner without a colour of its own keeps the fill already painted over the whole
        // window.
        if (!colour.isValid() || colour.alpha() == 0)
            continue;
        colour.setAlpha(255);
        painter.fillRect(square, colour);
    }
}

void KiteShadowFrame::ApplyCompositing(bool composited)
{
    if (composited == m_composited || !layout())
        return;
    // The old margins and the content size are read before anything changes, since activating the
    // layout with new margins may resize the content.
    const QMargins before = layout()->contentsMargins();
    const QSize content = m_contentFrame ? m_contentFrame->size() : QSize();
    m_composited = composited;
    const QMargins after = composited ? m_wantedMargins : QMargins();
    layout()->setContentsMargins(after);
    layout()->activate();
    // The content frame keeps its place on the screen and its size; the shell grows or shrinks
    // around it.
    if (isVisible())
        move(pos() + QPoint(before.left() - after.left(), before.top() - after.top()));
    // Example: content of 300 by 200 with margins of 8 sits in a window of 316 by 216. When
    // compositing ends, the window moves by (8, 8) and shrinks to 300 by 200. If both dimensions
    // are fixed, the call to EnsureOuterMatchesContent does the sizing; if one is, that call also
    // renews the bounds on that side.
    if (!(m_fixedWidth && m_fixedHeight) && ColorStrings::IsDrawableSize(content))
        resize(content.width() + after.left() + after.right(),
               content.height() + after.top() + after.bottom());
    EnsureOuterMatchesContent();
    update();
}

// A move is also how a change of screen shows itself, so the screen is compared each time and the
// size is adapted only when it differs.
void KiteShadowFrame::moveEvent(QMoveEvent *event)
{
    QScreen *current = screen();
    if (current && current != m_screen) {
        m_screen = current;
        HandleScreenDpiChange();
    }
    QFrame::moveEvent(event);
}

void KiteShadowFrame::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // With both dimensions fixed, a resize from outside is undone at once. The flag lets the
    // frame's own resize pass.
    if (!m_adjusting && m_fixedWidth && m_fixedHeight)
        EnsureOuterMatchesContent();
}

void KiteShadowFrame::showEvent(QShowEvent *event)
{
    // Recorded on the first show if no move has done so, giving moveEvent a screen to compare
    // with.
    if (!m_screen)
        m_screen = screen();
    // Fits the window before the base class handles the event, since content and margins may have
    // changed while it was hidden.
    EnsureOuterMatchesContent();
    QFrame::showEvent(event);
}

void KiteShadowFrame::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
}

} // namespace kite_components
