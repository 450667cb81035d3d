/*
 * Paints a push button entirely from lookup tables and drives its hover, press, tooltip and
 * repeat-click behaviour. The colour, gradient and image setters write into hashes and then
 * resolve the entry for the current state into plain members; painting reads only those members.
 * Code that changes the state, such as a press, a leave or a toggle, has to update its flags first
 * and call UpdatePaintParams after, or the button keeps its old look. A filter the button installs
 * on itself can hold back a leave event before leaveEvent sees it.
 */
#include "KiteButton.h"

#include "ColorStrings.h"
#include "KiteDrawing.h"

#include <QCursor>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

namespace kite_components {

KiteButton::KiteButton(QWidget *parent)
    : QPushButton(parent)
{
    setAttribute(Qt::WA_LayoutUsesWidgetRect);
    setFocusPolicy(Qt::NoFocus);
    // The signal also fires for setChecked from code, so a check state changed without a click
    // gets its new look too.
    connect(this, &QAbstractButton::toggled, this, &KiteButton::OnToggled);
    // The button filters its own events: eventFilter runs ahead of leaveEvent and can stop a leave
    // entirely.
    installEventFilter(this);
}

KiteButton::~KiteButton()
{
    ClearBackground();
}

void KiteButton::SetBorderColorParams(const QString &color)
{
    // Overwrites the entries of all states, so a caller that mixes both overloads must set the
    // general colour first and the per-state ones after it.
    WriteAllKeys(m_borderColorHash, color);
    UpdateBorderColor();
}

void KiteButton::SetBorderColorParams(const StateMap &states, const QString &color)
{
    WriteKeys(m_borderColorHash, states, color);
    UpdateBorderColor();
}

void KiteButton::SetBackgroundColorParams(const QString &color)
{
    WriteAllKeys(m_backgroundColorHash, color);
    UpdateBackgroundColor();
}

void KiteButton::SetBackgroundColorParams(const StateMap &states, const QString &color)
{
    WriteKeys(m_backgroundColorHash, states, color);
    UpdateBackgroundColor();
}

void KiteButton::SetBackgroundGradientParams(const QString &gradient)
{
    WriteAllKeys(m_backgroundGradientHash, gradient);
    UpdateBackgroundColor();
}

void KiteButton::SetBackgroundGradientParams(const StateMap &states, const QString &gradient)
{
    WriteKeys(m_backgroundGradientHash, states, gradient);
    UpdateBackgroundColor();
}

void KiteButton::SetBackgroundImg(const StateMap &states, const QImage &image)
{
    // The first image given for a key stays: callers set the images once at construction and
    // a later call must not swap a picture that may be on screen.
    for (auto it = states.cbegin(); it != states.cend(); ++it) {
        // The map holds one check state for each CommonState, so giving Hover a picture both
        // checked and unchecked takes two calls.
        const QString key = GetPaintParamsKey(it.key(), it.value());
        if (!m_backgroundImgHash.contains(key))
            m_backgroundImgHash.insert(key, new QImage(image));
    }
    UpdateBackgroundColor();
    update();
}

void KiteButton::SetBorderWidth(int width)
{
    m_borderWidth = width;
    update();
}

int KiteButton::GetBorderWidth() const
{
    return m_borderWidth;
}

void KiteButton::SetBorderRadius(const BorderRadiusParams &radius)
{
    m_borderRadius = radius;
    update();
}

BorderRadiusParams KiteButton::GetBorderRadius() const
{
    return m_borderRadius;
}

// Zero or a negative value turns the cooldown off, because mousePressEvent tests for a value above
// 0.
void KiteButton::SetClickCooldown(int milliseconds)
{
    m_clickCooldown = milliseconds;
}

void KiteButton::SetForceShowTooltip(bool force)
{
    m_forceShowTooltip = force;
}

void KiteButton::SetHoverSpecialJudge(bool on)
{
    m_hoverSpecialJudge = on;
}

void KiteButton::SetButtonInfo(const QVariant &info)
{
    // The variant is allocated on first use; until then GetButtonInfo returns an invalid QVariant.
    if (!m_buttonInfo)
        m_buttonInfo = std::make_unique<QVariant>();
    *m_buttonInfo = info;
}

QVariant KiteButton::GetButtonInfo() const
{
    return m_buttonInfo ? *m_buttonInfo : QVariant();
}

// Keeps a single widget: a later call replaces the earlier one, and null is ignored rather than
// clearing it. The QPointer turns null when the widget is destroyed, which switches the check in
// eventFilter off.
void KiteButton::AddRelativeWidget(QWidget *widget)
{
    if (widget)
        m_relativeWidget = widget;
}

void KiteButton::SetTooltip(const KiteArrowTip::UiParams &params)
{
    if (!m_tooltipParams)
        m_tooltipParams = std::make_shared<KiteArrowTip::UiParams>();
    *m_tooltipParams = params;
    // Set after the copy, so whatever target the caller put into the parameters is replaced by
    // this button.
    m_tooltipParams->target_widget_ = this;
}

void KiteButton::SetTooltip(const QString &text, KiteArrowTip::RelativeDirection direction)
{
    KiteArrowTip::UiParams params;
    params.text_ = text;
    params.direction_ = direction;
    SetTooltip(params);
}

void KiteButton::UpdatePaintParams()
{
    UpdateBorderColor();
    UpdateBackgroundColor();
}

// Joins the two enum values: Hover with Qt::Checked gives "1_2". Writing and reading both go
// through this method, so an override changes both sides together.
QString KiteButton::GetPaintParamsKey(CommonState state, Qt::CheckState check) const
{
    return QStringLiteral("%1_%2").arg(int(state)).arg(int(check));
}

// Picks the first state that applies, in the order disabled, inactive window, pressed, hovered. A
// button in an inactive window therefore looks Normal even under the pointer. The check part is
// only Unchecked or Checked, so entries written for PartiallyChecked are not looked up here.
QString KiteButton::CurrentStyleKey() const
{
    const QWidget *win = window();
    const bool active = win && win->isActiveWindow();
    const Qt::CheckState check = isChecked() ? Qt::Checked : Qt::Unchecked;
    CommonState state = Normal;
    if (!isEnabled())
        state = Disabled;
    else if (!active)
        state = Normal;
    else if (m_pressed)
        state = Pressed;
    else if (underMouse())
        state = Hover;
    // Compares the real cursor position with the rectangle instead of relying on Qt's under-mouse
    // flag. As it runs after the window test, it can also give Hover in an inactive window.
    if (state == Normal && m_hoverSpecialJudge && rect().contains(mapFromGlobal(QCursor::pos())))
        state = Hover;
    return GetPaintParamsKey(state, check);
}

// Hook for subclasses: enterEvent asks it last, once there is a tip text and the left button is
// up.
bool KiteButton::NeedShowTooltips() const
{
    return true;
}

// Draws one background, the first available of image, gradient and plain colour, and then the
// border over it. The outer save and restore hand the painter back unchanged to a subclass that
// goes on drawing.
void KiteButton::DrawBorderBackground(QPainter &painter)
{
    painter.save();
    QPen pen = painter.pen();
    // A pen is centred on its path, so insetting by half the width keeps the whole stroke inside
    // the widget: a border of 3 moves the rectangle in by 1.5 on each side.
    const double half = m_borderWidth / 2.0;
    const QRectF borderRect = QRectF(rect()).adjusted(half, half, -half, -half);
    const QColor borderColor = ColorStrings::ToColor(m_borderColorParams);
    // An invalid colour becomes a transparent pen, so no border shows.
    pen.setColor(borderColor.isValid() ? borderColor : QColor(Qt::transparent));
    pen.setWidth(m_borderWidth);
    painter.setPen(pen);
    QBrush brush(Qt::transparent, Qt::SolidPattern);
    if (m_backgroundImg && !m_backgroundImg->isNull()) {
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const QImage &image = m_scaledBackground.Get(*m_backgroundImg, size(), ratio);
        painter.save();
        painter.setPen(Qt::NoPen);
        // The clip rounds the picture's corners. It sits in its own save and restore, because a
        // clip left active would also cut the border drawn below.
        painter.setClipPath(GetRoundedRectPath(QRectF(rect()), m_borderRadius), Qt::ReplaceClip);
        painter.drawImage(rect().topLeft(), image);
        painter.restore();
    } else if (!m_backgroundGradientParams.isEmpty()) {
        // Fewer than two stops paint nothing, not even the plain background colour.
        QLinearGradient gradient;
        if (ColorStrings::MakeVerticalGradient(m_backgroundGradientParams, borderRect, gradient))
            brush = QBrush(gradient);
    } else if (!m_backgroundColorParams.isEmpty()) {
        const QColor color = ColorStrings::ToColor(m_backgroundColorParams);
        if (color.isValid())
            brush = QBrush(color, Qt::SolidPattern);
    }
    painter.setBrush(brush);
    // With an image the brush is still transparent here, so this call adds just the border on top
    // of the picture.
    DrawRoundedRect(&painter, borderRect, m_borderRadius);
    painter.restore();
}

bool KiteButton::eventFilter(QObject *watched, QEvent *event)
{
    const bool leave = event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave;
    if (leave && watched == this && m_relativeWidget) {
        // The band between the button's bottom and the related widget's bottom, as wide as the
        // related widget: the pointer travelling down into a drop-down keeps the hover look.
        const QPoint topLeft = m_relativeWidget->mapToGlobal(QPoint(0, 0));
        const int top = mapToGlobal(rect().bottomRight()).y();
        const int bottom = m_relativeWidget->mapToGlobal(m_relativeWidget->rect().bottomRight()).y();
        // With the button's last row at global y 39 and a related widget at x 100, 120 wide,
        // ending at y 200, the band covers x 100 to 219 and y 39 to 200, including a gap between
        // the two.
        const QRect band(QPoint(topLeft.x(), top),
                         QPoint(topLeft.x() + m_relativeWidget->width() - 1, bottom));
        if (m_relativeWidget->isVisible() && band.contains(QCursor::pos())) {
            event->accept();
            // Returning true stops the event, so leaveEvent does not run: the hover flag and the
            // tip stay and hoverLeave is not emitted.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void KiteButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractButton::mousePressEvent(event);
        return;
    }
    // The timer is invalid until the first accepted press, so that one always passes. A rejected
    // press does not restart it: with 500 ms, presses at 0, 300 and 600 ms are taken, dropped and
    // taken. A dropped press never reaches the base class and so causes no click.
    if (m_clickCooldown > 0 && m_clickTimer.isValid()
        && m_clickTimer.elapsed() < m_clickCooldown) {
        event->accept();
        return;
    }
    m_clickTimer.start();
    m_pressed = true;
    UpdatePaintParams();
    QAbstractButton::mousePressEvent(event);
}

void KiteButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Cleared before the base class runs, since that emits clicked and its slots should find
        // the pressed look already gone.
        m_pressed = false;
        UpdatePaintParams();
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void KiteButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    setCursor(Qt::PointingHandCursor);
    UpdatePaintParams();
    // No tip appears while the left button is held, for instance when a drag passes over the
    // button.
    if (m_tooltipParams && !m_tooltipParams->text_.isEmpty()
        && !(QGuiApplication::mouseButtons() & Qt::LeftButton) && NeedShowTooltips())
        KiteArrowTip::GetInstance()->Show(*m_tooltipParams);
    Q_EMIT hoverEnter();
    QWidget::enterEvent(event);
}

void KiteButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    unsetCursor();
    // Leaving also drops the pressed look, as the pointer is no longer on the button.
    m_pressed = false;
    UpdatePaintParams();
    // A button nested inside another KiteButton leaves the tip to the outer one; and a tip
    // another widget is showing is that widget's to end.
    KiteArrowTip *tip = KiteArrowTip::GetInstance();
    if (parentWidget() && !HasKiteButtonAncestor() && tip->IsTargeting(this))
        tip->hide();
    Q_EMIT hoverLeave();
    QWidget::leaveEvent(event);
}

void KiteButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    DrawBorderBackground(painter);
}

void KiteButton::hideEvent(QHideEvent *event)
{
    // Qt sends no leave to a widget hidden under the pointer; without this a hidden button
    // would keep its hover state and its tooltip. A button that was never entered has no
    // hover to end (a page switch hides many of them).
    if (m_hovered)
        QCoreApplication::postEvent(this, new QEvent(QEvent::Leave));
    QWidget::hideEvent(event);
}

void KiteButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        UpdatePaintParams();
    QAbstractButton::changeEvent(event);
}

void KiteButton::UpdateBorderColor()
{
    // A missing key yields an empty string; no other state's entry is tried.
    m_borderColorParams = m_borderColorHash.value(CurrentStyleKey());
    update();
}

void KiteButton::UpdateBackgroundColor()
{
    const QString key = CurrentStyleKey();
    m_backgroundColorParams = m_backgroundColorHash.value(key);
    m_backgroundGradientParams = m_backgroundGradientHash.value(key);
    // Borrowed from the hash, which keeps ownership. The pointer stays valid because entries are
    // never replaced and are deleted only in ClearBackground.
    m_backgroundImg = m_backgroundImgHash.value(key, nullptr);
    update();
}

void KiteButton::ClearBackground()
{
    m_backgroundColorHash.clear();
    m_backgroundGradientHash.clear();
    // The hash holds raw pointers, so the images are deleted before the entries go, and the
    // borrowed pointer is reset after them.
    qDeleteAll(m_backgroundImgHash);
    m_backgroundImgHash.clear();
    m_backgroundImg = nullptr;
    m_backgroundColorParams.clear();
    m_backgroundGradientParams.clear();
}

void KiteButton::OnToggled()
{
    UpdatePaintParams();
}

// The cast also matches subclasses, and the walk covers the whole parent chain, not just the
// direct parent.
bool KiteButton::HasKiteButtonAncestor() const
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (qobject_cast<KiteButton *>(w))
            return true;
    return false;
}

} // namespace kite_components
