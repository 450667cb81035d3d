/*
 * Shows one shared tip in two stages. Show(), called directly or when the application-wide event
 * filter sees the pointer enter a registered object, stores the parameters and restarts a timer.
 * When the timer fires, the target is checked, the text is filled and measured, and the window is
 * shown fully transparent. SettleAfterShow then places window and arrow, may change the side, cuts
 * the mask and makes the window opaque. The steps share m_params, while m_direction is a working
 * copy of the side. Sizes have to be set before positions, because placement reads the window's
 * current width and height.
 */
#include "KiteArrowTip.h"

#include "CompositingWatch.h"

#include "KiteDrawing.h"
#include "KiteFrame.h"
#include "KiteLabel.h"
#include "KiteTextBrowser.h"

#include <QApplication>
#include <QBitmap>
#include <QCursor>
#include <QScreen>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace kite_components {

namespace {

const QString kBoxColor = QStringLiteral("#CBCBCB");
const QString kTextColor = QStringLiteral("#575757");
const QString kTopArrow = QStringLiteral(":/kite_components/svgs/arrow_tip_top_triangle.svg");
const QString kRightArrow = QStringLiteral(":/kite_components/svgs/arrow_tip_right_triangle.svg");
const QSize kHorizontalArrow(16, 6);
const QSize kVerticalArrow(6, 16);
constexpr int kArrowMargin = 6;
// Text up to this height counts as one line, which lets AdjustTextBrowserWidth shrink the tip
// around it.
constexpr int kSingleLineHeight = 25;

} // namespace

QRect KiteArrowTip::s_boundRect;

// The first call needs an existing QApplication, because the constructor installs its event filter
// on qApp.
KiteArrowTip *KiteArrowTip::GetInstance()
{
    // Never destroyed: buttons may still reach it while the application object winds down.
    static KiteArrowTip *const instance = new KiteArrowTip();
    return instance;
}

KiteArrowTip::KiteArrowTip()
    : QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint)
{
    m_showTimer = new QTimer(this);
    m_showTimer->setInterval(100);
    m_showTimer->setSingleShot(true);
    connect(m_showTimer, &QTimer::timeout, this, &KiteArrowTip::OnShowTimeOut);

    if (objectName().isEmpty())
        setObjectName(QStringLiteral("KiteArrowTip"));
    setAttribute(Qt::WA_TranslucentBackground);
    BuildForm();
    m_backgroundFrame->SetBackgroundColorParams(kBoxColor);
    m_backgroundFrame->SetBorderRadius(BorderRadiusParams{4, 4, 4, 4});
    m_backgroundFrame->SetBorderWidth(0);
    m_textBrowser->SetBaseFont(14, QFont::Normal, true);
    m_textBrowser->SetTextColor(kTextColor);

    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            &KiteArrowTip::OnApplicationStateChanged);
}

KiteArrowTip::~KiteArrowTip()
{
    if (m_showTimer)
        m_showTimer->stop();
    if (qApp) {
        disconnect(qApp, nullptr, this, nullptr);
        qApp->removeEventFilter(this);
    }
}

void KiteArrowTip::BuildForm()
{
    m_layout = new QVBoxLayout(this);
    m_layout->setObjectName(QStringLiteral("verticalLayout"));
    m_layout->setSpacing(0);
    // The 5-pixel strips above and below the box hold the horizontal arrow. It is 6 high, so at
    // the window's edge it overlaps the box by one pixel.
    m_layout->setContentsMargins(0, 5, 0, 5);
    // The window takes the layout's size hint, so fixing the size of the text browser or the frame
    // resizes the whole tip and leads to resizeEvent.
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    m_backgroundFrame = new KiteFrame(this);
    m_backgroundFrame->setObjectName(QStringLiteral("background_frame_"));
    m_frameLayout = new QVBoxLayout(m_backgroundFrame);
    m_frameLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    m_frameLayout->setSpacing(0);
    m_frameLayout->setContentsMargins(12, 8, 12, 8);
    m_textBrowser = new KiteTextBrowser(m_backgroundFrame);
    m_textBrowser->setObjectName(QStringLiteral("text_browser_"));
    m_frameLayout->addWidget(m_textBrowser);
    m_layout->addWidget(m_backgroundFrame);
    // Outside every layout and above the box: it is moved by hand onto the box's edge.
    m_arrowLabel = new KiteLabel(this);
    m_arrowLabel->setObjectName(QStringLiteral("arrow_label_"));
}

// Starting a running timer restarts it, so of several quick calls only the last one shows, 100 ms
// after it was made. A tip that is already visible keeps its old text until then.
void KiteArrowTip::Show(const UiParams &params)
{
    m_params = params;
    m_currentTarget = params.target_widget_.data();
    m_showTimer->start();
}

void KiteArrowTip::CancelShow()
{
    m_showTimer->stop();
}

bool KiteArrowTip::IsTargeting(const QObject *object) const
{
    return object && m_currentTarget == object;
}

// The object itself replaces whatever target the caller put in params; for an object that is not a
// widget the target becomes null and only target_rect_ can limit the tip. Registering again
// replaces the parameters, and m_connected keeps the destroyed() connection single.
void KiteArrowTip::RegisterWidget(QObject *object, const UiParams &params)
{
    if (!object)
        return;
    UiParams stored = params;
    stored.target_widget_ = qobject_cast<QWidget *>(object);
    m_registry.insert(object, stored);
    if (m_connected.contains(object))
        return;
    m_connected.insert(object);
    connect(object, &QObject::destroyed, this,
            [this](QObject *gone) { OnRegisteredDestroyed(gone); });
}

// Leaves the destroyed() connection and the m_connected entry in place, so a later registration
// does not connect twice. A tip that is pending or visible is not cancelled.
void KiteArrowTip::UnRegisterWidget(QObject *object)
{
    m_registry.remove(object);
}

void KiteArrowTip::SetBoundRect(const QRect &rect)
{
    s_boundRect = rect;
}

QRect KiteArrowTip::BoundRect()
{
    return s_boundRect;
}

bool KiteArrowTip::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
        // A press passes this filter for the window object and again for the widgets below it; the
        // class test reacts to the window's delivery only. Cancelling the pending show needs no
        // such test, since stopping a stopped timer changes nothing.
        if (isVisible() && watched->inherits("QWidgetWindow")) {
            setWindowOpacity(0);
            hide();
        }
        CancelShow();
        break;
    case QEvent::MouseMove:
        if (isVisible() && watched->inherits("QWidgetWindow"))
            HideIfShould();
        break;
    case QEvent::Enter: {
        const auto it = m_registry.constFind(watched);
        if (it != m_registry.constEnd())
            Show(*it);
        break;
    }
    // Handles a visible tip only. One still waiting for the timer is dropped by the target check
    // in OnShowTimeOut if the pointer is no longer there.
    case QEvent::Leave:
        if (m_params.target_widget_ && watched == m_params.target_widget_ && isVisible())
            hide();
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

void KiteArrowTip::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    AdjustPosition();
    AdjustArrowPosition();
}

void KiteArrowTip::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    // Releases the widths the rectangle mode fixed.
    setMinimumWidth(0);
    setMaximumWidth(QWIDGETSIZE_MAX);
    if (m_backgroundFrame) {
        m_backgroundFrame->setMinimumWidth(0);
        m_backgroundFrame->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

void KiteArrowTip::OnShowTimeOut()
{
    // The pointer may have moved during the delay. A target widget decides alone; without one, a
    // valid rectangle must contain the pointer, and with neither the tip shows unconditionally.
    const bool targetOk = m_params.target_widget_
                              ? TargetCheck()
                              : !m_params.target_rect_.isValid()
                                    || m_params.target_rect_.contains(QCursor::pos());
    if (!targetOk)
        return;
    if (m_params.text_.isEmpty() && m_params.formats_.isEmpty()) {
        hide();
        return;
    }
    QTextDocument *document = m_textBrowser->document();
    document->clear();
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(m_params.align_left_rect_ ? QTextOption::WrapAnywhere
                                                 : QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(option);
    m_textBrowser->setAlignment(m_params.alignment_ == 1 ? Qt::AlignLeft : Qt::AlignCenter);
    if (m_params.formats_.isEmpty()) {
        m_textBrowser->SetText(m_params.text_, {});
        m_textBrowser->SetTextColor(kTextColor);
    }
    // Both limits must be positive, so the default max_lines_ of 0 leaves the text uncut.
    if (m_params.max_width_ > 0 && m_params.max_lines_ > 0)
        MultiLineTextElide(document, m_params.max_width_ - HorizontalMargins(),
                           m_params.max_lines_, true);
    // Copied because SettleAfterShow may turn Top into Bottom; the caller's wish in m_params stays
    // as it was.
    m_direction = m_params.direction_;
    if (m_params.align_left_rect_ && m_params.target_rect_.isValid()) {
        const int w = m_params.target_rect_.width();
        setMinimumWidth(w);
        setMaximumWidth(w);
        setFixedWidth(w);
    }
    // With the arrow on the right edge, AdjustArrowIcon first adds the 6-pixel right margin, which
    // HorizontalMargins then subtracts from the text width. In the other order the text would be
    // measured too wide.
    if (m_params.arrow_first_ && m_direction == Left) {
        AdjustArrowIcon();
        AdjustTextBrowserWidth();
    } else {
        AdjustTextBrowserWidth();
        AdjustArrowIcon();
    }
    // The hide handler released the widths; the layout fixes the window to its own size again
    // before show() could give the expanding text browser a window-sized default width.
    m_layout->invalidate();
    m_layout->activate();
    setWindowOpacity(0);
    show();
    // Placement waits for the next turn of the event loop; until then the window is shown but has
    // opacity 0, so the move to its final place is not seen.
    QTimer::singleShot(0, this, &KiteArrowTip::SettleAfterShow);
}

// The order matters: AdjustArrowPosition puts the arrow on its edge, centred, and AdjustPosition
// then corrects its x if the window had to move sideways. Swapped, the centring would undo that
// correction. The mask comes last because it is cut from the finished picture, arrow included.
void KiteArrowTip::SettleAfterShow()
{
    AdjustArrowPosition();
    AdjustPosition();
    if (m_params.align_left_rect_)
        ApplyAlignLeftRectLayout();
    if (m_direction == Top) {
        // No room above the target inside the bound: the tip goes below it instead, once.
        const QRect bound = CurrentBoundRect();
        if (bound.isValid() && geometry().top() < bound.top()) {
            m_direction = Bottom;
            AdjustArrowIcon();
            AdjustArrowPosition();
            AdjustPosition();
        }
    }
    ApplyShape();
    setWindowOpacity(1);
}

void KiteArrowTip::ApplyShape()
{
    // The mask of an earlier show fits another text and size, so it is dropped even when
    // compositing makes a new one unnecessary.
    clearMask();
    if (CompositingWatch::Instance()->IsComposited())
        return;
    // Without a compositing manager the transparent parts (the rounded corners, the strip
    // beside the arrow) would show black: the window is cut to the pixels it paints.
    const QImage painted = grab().toImage();
    const QImage alpha = painted.createAlphaMask(Qt::ThresholdAlphaDither);
    if (!alpha.isNull())
        setMask(QBitmap::fromImage(alpha));
}

// Gives 24 with the plain margins (0 + 0 + 12 + 12) and 30 while the right margin holds the arrow;
// a max_width_ of 320 therefore leaves 296 or 290 for text.
int KiteArrowTip::HorizontalMargins() const
{
    const QMargins outer = m_layout->contentsMargins();
    const QMargins inner = m_frameLayout->contentsMargins();
    return outer.left() + outer.right() + inner.left() + inner.right();
}

// Lays the text out at the full width first, since only the resulting height tells whether it fits
// one line. One line with an ideal width of 80.4 then gets int(82.4) = 82 pixels; longer text
// keeps the full width. In rectangle mode the tip never shrinks, as it has to match the rectangle.
void KiteArrowTip::AdjustTextBrowserWidth()
{
    const bool rectMode = m_params.align_left_rect_ && m_params.target_rect_.isValid();
    const int outerWidth = rectMode ? m_params.target_rect_.width() : m_params.max_width_;
    const int textWidth = outerWidth - HorizontalMargins();
    m_textBrowser->SetTextWidth(textWidth, true);
    const qreal ideal = m_textBrowser->document()->idealWidth();
    const int height = m_textBrowser->CalcTextLayout();
    // A single line shrinks the tip to its text.
    const bool shrink = height <= kSingleLineHeight && !m_params.align_left_rect_;
    m_textBrowser->setFixedWidth(shrink ? int(ideal + 2.0) : textWidth);
    m_textBrowser->setFixedHeight(height);
    if (m_params.align_left_rect_ && outerWidth > 0)
        m_backgroundFrame->setFixedWidth(outerWidth);
    m_textBrowser->setAlignment(m_params.alignment_ == 1 ? Qt::AlignLeft : Qt::AlignCenter);
}

void KiteArrowTip::ClearArrow(const QSize &size)
{
    // Dropping the parameters first keeps the label from rebuilding the previous arrow.
    m_arrowLabel->SetIconParams(IconParams());
    m_arrowLabel->SetIconImage(QImage());
    m_arrowLabel->SetBaseIconSize(size);
    m_arrowLabel->setFixedSize(size);
}

// An arrow is drawn only for a tip below its target, or for one on the left with arrow_first_ set.
// For the other sides the label is emptied but keeps the arrow's size, which the position code
// still reads.
void KiteArrowTip::AdjustArrowIcon()
{
    const bool arrowOnLeft = m_params.arrow_first_ && m_direction == Left;
    QMargins margins = m_layout->contentsMargins();
    margins.setRight(arrowOnLeft ? kArrowMargin : 0);
    m_layout->setContentsMargins(margins);
    if (!m_arrowLabel)
        return;
    IconParams params;
    params.color_params_ = kBoxColor;
    if (m_direction == Bottom) {
        params.icon_path_ = kTopArrow;
        params.size_ = kHorizontalArrow;
        m_arrowLabel->SetIconParams(params);
    } else if (arrowOnLeft) {
        params.icon_path_ = kRightArrow;
        params.size_ = kVerticalArrow;
        m_arrowLabel->SetIconParams(params);
    } else if (m_direction == Left || m_direction == Right) {
        ClearArrow(kVerticalArrow);
    } else if (m_direction == Top) {
        ClearArrow(kHorizontalArrow);
    } else {
        m_arrowLabel->SetIconParams(IconParams());
        m_arrowLabel->SetIconImage(QImage());
    }
}

// The arrow sits on the edge facing the target: a tip on the left of its target carries it on the
// right edge, a tip below carries it on top.
void KiteArrowTip::AdjustArrowPosition()
{
    if (!m_arrowLabel)
        return;
    const int tw = width();
    const int th = height();
    const int aw = m_arrowLabel->width();
    const int ah = m_arrowLabel->height();
    switch (m_direction) {
    case Left:
        m_arrowLabel->move(tw - aw, (th - ah) / 2);
        break;
    case Top:
        m_arrowLabel->move((tw - aw) / 2, th - ah);
        break;
    case Right:
        m_arrowLabel->move(0, (th - ah) / 2);
        break;
    case Bottom:
        m_arrowLabel->move((tw - aw) / 2, 0);
        break;
    default:
        break;
    }
}

// A non-null target_rect_ takes precedence over the widget for placement, even when both are set.
// The bound is applied to Top and Bottom only, and only sideways.
void KiteArrowTip::AdjustPosition()
{
    const int s = m_params.spacing_;
    const int tw = width();
    const int th = height();
    const QRect target = m_params.target_rect_;
    if (m_params.target_widget_ && target.isNull()) {
        QWidget *widget = m_params.target_widget_;
        const QPoint g = widget->mapToGlobal(QPoint(0, 0));
        const int w = widget->width();
        const int h = widget->height();
        switch (m_direction) {
        case Left: move(g.x() - s - tw, g.y() + h / 2 - th / 2); break;
        case Top: move(g.x() + m_params.offset_x_ + w / 2 - tw / 2, g.y() - s - th); break;
        case Right: move(g.x() + w + s, g.y() + h / 2 - th / 2); break;
        case Bottom: move(g.x() + w / 2 - tw / 2, g.y() + h + s); break;
        default: break;
        }
    } else if (!target.isNull()) {
        const QPoint c = target.center();
        switch (m_direction) {
        case Left: move(target.left() - s - tw, c.y() - th / 2); break;
        case Top: move(c.x() - tw / 2, target.top() - s - th); break;
        case Right: move(target.right() + s, c.y() - th / 2); break;
        case Bottom:
            if (m_params.align_left_rect_)
                ApplyAlignLeftRectLayout();
            else
                move(c.x() - tw / 2, target.bottom() + s);
            break;
        default: break;
        }
    }
    if (m_direction != Top && m_direction != Bottom)
        return;
    const int aw = m_arrowLabel ? m_arrowLabel->width() : 0;
    if (m_params.align_left_rect_) {
        if (m_arrowLabel)
            ClampArrowX(target.center().x() - aw / 2 - x());
        return;
    }
    const QRect bound = CurrentBoundRect();
    if (!bound.isValid())
        return;
    // With a tip 200 wide at x 1800 and a bound ending at 1919, the right edge would be 1999, so
    // newX becomes 1920 - 200 = 1720. A 16-pixel arrow then goes to 1800 + 100 - 8 - 1720 = 172,
    // and its middle is still at 1900 on screen. The left test comes second, so a tip wider than
    // the bound keeps its left edge inside.
    const int oldX = x();
    int newX = oldX;
    if (oldX + tw - 1 > bound.right())
        newX = bound.right() + 1 - tw;
    if (newX < bound.left())
        newX = bound.left();
    if (newX != oldX)
        move(newX, y());
    // The arrow keeps pointing at the point the box was centred on.
    if (m_arrowLabel)
        ClampArrowX(oldX + tw / 2 - aw / 2 - newX);
}

// Takes x relative to the tip and keeps the arrow within the box. For a frame spanning 0 to 199
// and an arrow 16 wide the limit is 183. The left limit is applied last and wins when the box is
// narrower than the arrow.
void KiteArrowTip::ClampArrowX(int arrowX)
{
    const QRect frame = m_backgroundFrame->geometry();
    arrowX = std::min(arrowX, frame.right() - m_arrowLabel->width());
    arrowX = std::max(frame.left(), arrowX);
    m_arrowLabel->move(arrowX, m_arrowLabel->y());
}

// Makes the tip as wide as the target rectangle and puts it below, left edges aligned. If the
// window still ends beyond the rectangle, the width is cut by the excess: width 200, r 299 and an
// actual right edge of 309 give 190. That width is written back to m_params, so later passes
// measure against the narrowed rectangle, and the text is laid out again because its height may
// change.
void KiteArrowTip::ApplyAlignLeftRectLayout()
{
    const QRect target = m_params.target_rect_;
    if (!m_params.align_left_rect_ || !target.isValid())
        return;
    const int l = target.left();
    const int r = target.right();
    const int w = target.width();
    const int y = target.bottom() + m_params.spacing_;
    setMinimumWidth(w);
    setMaximumWidth(w);
    setFixedWidth(w);
    move(l, y);
    if (geometry().right() <= r)
        return;
    const int w2 = std::max(1, w + r - geometry().right());
    setMinimumWidth(w2);
    setMaximumWidth(w2);
    setFixedWidth(w2);
    move(l, y);
    m_params.target_rect_.setWidth(w2);
    m_params.max_width_ = w2;
    m_backgroundFrame->setFixedWidth(w2);
    AdjustTextBrowserWidth();
}

// The bound set by SetBoundRect goes first, then the available area of the tip's screen. An
// invalid result tells callers to skip both the sideways shift and the flip.
QRect KiteArrowTip::CurrentBoundRect() const
{
    if (s_boundRect.isValid())
        return s_boundRect;
    if (const QWindow *window = windowHandle())
        if (const QScreen *screen = window->screen())
            return screen->availableGeometry();
    return {};
}

// The pointer must be over the target and the target's window must be active. With
// check_under_mouse_, a target in a tool window also passes if an active window is found further
// up its parent chain.
bool KiteArrowTip::TargetCheck() const
{
    QWidget *target = m_params.target_widget_;
    if (!target || !IsUnderMouse(target))
        return false;
    const QWidget *active = QApplication::activeWindow();
    const QWidget *top = target->window();
    if (top && top == active)
        return true;
    // A target inside a tool window counts when the window that owns the tool window is active.
    if (!m_params.check_under_mouse_ || !top || top->windowType() != Qt::Tool)
        return false;
    for (const QWidget *w = target->parentWidget(); w; w = w->parentWidget())
        if (w->isWindow() && w == active)
            return true;
    return false;
}

// A tip with neither a target widget nor a valid rectangle is left alone here, so pointer movement
// does not close it.
void KiteArrowTip::HideIfShould()
{
    if (!isVisible())
        return;
    if (m_params.target_widget_) {
        if (!TargetCheck())
            hide();
    } else if (m_params.target_rect_.isValid()
               && !m_params.target_rect_.contains(QCursor::pos())) {
        hide();
    }
}

void KiteArrowTip::OnApplicationStateChanged()
{
    if (QGuiApplication::applicationState() & Qt::ApplicationInactive) {
        CancelShow();
        hide();
    }
}

// Removing both entries matters because they are keyed by address: a new object at the same
// address would otherwise inherit the old tip and never get its own destroyed() connection.
void KiteArrowTip::OnRegisteredDestroyed(QObject *object)
{
    m_registry.remove(object);
    m_connected.remove(object);
    if (object != m_currentTarget)
        return;
    m_currentTarget = nullptr;
    if (isVisible())
        hide();
}

} // namespace kite_components
