/*
 * Shows a small card beside an anchor widget, with an optional button, image and text and an arrow
 * that points at the anchor. showAt ties the rest together: it watches the anchor through
 * eventFilter, lays the card out for the chosen side, places it and shows it. From then on,
 * pointer events from the anchor, the card and the button drive a short hide timer, whose timeout
 * checks the cursor's real position before hiding. Because the card is a window of its own,
 * syncHoverState sends hover events that the anchor and the button would miss.
 */
#include "nxsdktopbar_popuptipwidget.h"

#include "resources/launcherimages.h"

#include "CompositingWatch.h"
#include "KiteArrowTip.h"
#include "KiteDrawing.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include <algorithm>

using kite_components::IconParams;
using kite_components::KiteArrowTip;
using kite_components::KiteButton;
using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;

namespace {

constexpr int kCardWidth = 152;
// The card's 152 less a margin of 6 on either side; the 138 image centred in it leaves 1 pixel
// left and right.
constexpr int kContentWidth = 140;
constexpr int kImageSide = 138;
constexpr int kMargin = 6;
constexpr int kCornerRadius = 8;
constexpr int kHideDelayMs = 100;
const QString kArrowIcon = QStringLiteral(":/images/svgs/arrow-right.svg");

bool cursorOver(const QWidget *widget, const QPoint &cursor)
{
    return widget->rect().contains(widget->mapFromGlobal(cursor));
}

void sendEnter(QWidget *widget, const QPoint &cursor)
{
    const QPointF local = widget->mapFromGlobal(QPointF(cursor));
    const QPointF scene = widget->window()->mapFromGlobal(QPointF(cursor));
    QEnterEvent enter(local, scene, QPointF(cursor));
    // Sending runs the handlers before the call returns, and Qt updates underMouse() on the way,
    // so a later look finds the widget entered.
    QCoreApplication::sendEvent(widget, &enter);
}

void sendLeave(QWidget *widget)
{
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &leave);
}

// A button of the widget set takes its look from its state only when asked to; a plain widget
// just paints again.
void refreshLook(QWidget *widget)
{
    if (auto *button = qobject_cast<KiteButton *>(widget))
        button->UpdatePaintParams();
    else
        widget->update();
}

} // namespace

TopBarPopupWidget::TopBarPopupWidget(QWidget *parent) : KiteFrame(parent)
{
    LauncherImages::ensureRegistered();
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus
                   | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);

    m_imageLabel = new KiteLabel(this);
    m_imageLabel->setObjectName(QStringLiteral("TopBarPopupWidget_imageLabel"));
    m_imageLabel->setScaledContents(true);
    m_imageLabel->SetBorderRadiusParams(kite_components::BorderRadiusParams{4, 4, 4, 4});
    m_imageLabel->SetFixedSize(QSize(kImageSide, kImageSide));
    m_imageLabel->setFixedSize(kImageSide, kImageSide);

    m_textLabel = new KiteLabel(this);
    m_textLabel->setObjectName(QStringLiteral("TopBarPopupWidget_textLabel"));
    m_textLabel->SetTextColorParams(QStringLiteral("#FFFFFF"));
    m_textLabel->SetBaseFont(14, QFont::Medium);
    m_textLabel->SetMaxWidth(kContentWidth);

    m_jumpButton = new KiteIconTextButton(this);
    m_jumpButton->setObjectName(QStringLiteral("TopBarPopupWidget_texticon_btn"));
    styleJumpButton();
    connect(m_jumpButton, &KiteButton::clicked, this, [this] {
        // hide() follows on this object, so a slot connected directly must not delete the card.
        // Listeners get the click before sigHide.
        emit sJumpBtnClicked();
        hide();
    });

    m_hideTimer.setObjectName(QStringLiteral("TopBarPopupWidget_hideTimer"));
    m_hideTimer.setSingleShot(true);
    m_hideTimer.setInterval(kHideDelayMs);
    connect(&m_hideTimer, &QTimer::timeout, this, &TopBarPopupWidget::onHideTimeout);

    installEventFilter(this);
    m_jumpButton->installEventFilter(this);
    m_imageLabel->hide();
    m_textLabel->hide();
    m_jumpButton->hide();
    setFixedWidth(kCardWidth);
}

TopBarPopupWidget::~TopBarPopupWidget()
{
    if (m_anchor)
        m_anchor->removeEventFilter(this);
}

void TopBarPopupWidget::styleJumpButton()
{
    KiteIconTextButton *button = m_jumpButton;
    button->SetBaseFont(13, QFont::Medium);
    button->SetIconVisible(true);
    button->SetTextVisible(true);
    button->SetTextColorParams(QStringLiteral("#FFFFFF"));
    if (const QPointer<KiteLabel> label = button->GetTextLabel())
        label->SetContentsMargins(0, 0, 0, 1);

    IconParams icon;
    icon.icon_path_ = kArrowIcon;
    icon.size_ = QSize(16, 16);
    button->SetIconParams(icon);
    IconParams hot = icon;
    hot.color_params_ = QStringLiteral("#FFB61A");
    for (Qt::CheckState check : {Qt::Unchecked, Qt::Checked}) {
        const KiteButton::StateMap states{{KiteButton::Hover, check},
                                          {KiteButton::Pressed, check},
                                          {KiteButton::Disabled, check}};
        button->SetIconParams(states, hot);
        button->SetTextColorParams(states, QStringLiteral("#FFB61A"));
    }
    button->SetBaseIconSize(QSize(16, 16));
    button->SetIconShowLast();
    button->SetLayoutMargins(QMargins(6, 3, 0, 3));
    button->SetLayoutSpacing(8);
    button->SetTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    button->SetHoverSpecialJudge(true);
    button->SetMaxWidth(kContentWidth);
    button->SetLockedWidth(kContentWidth);
}

void TopBarPopupWidget::setImagePath(const QString &iconPath)
{
    IconParams icon;
    icon.icon_path_ = iconPath;
    icon.size_ = QSize(kImageSide, kImageSide);
    m_imageLabel->SetIconParams(icon);
    m_imageLabel->SetBaseIconSize(QSize(kImageSide, kImageSide));
    m_imageLabel->setFixedSize(kImageSide, kImageSide);
    m_imageShown = true;
}

void TopBarPopupWidget::setButtonText(const QString &text)
{
    m_jumpButton->SetText(text);
    m_buttonShown = true;
}

void TopBarPopupWidget::showAt(QWidget *targetWidget)
{
    if (m_anchor && m_anchor != targetWidget)
        m_anchor->removeEventFilter(this);
    m_anchor = targetWidget;
    if (m_anchor) {
        m_anchor->setMouseTracking(true);
        // hideEvent takes the filter off but keeps m_anchor, so it is installed again on every
        // call; for the same widget Qt moves an existing filter instead of adding another.
        m_anchor->installEventFilter(this);
    }
    // The button starts without a hover look; the hover sync below gives it one when due.
    sendLeave(m_jumpButton);
    m_hideTimer.stop();

    // The order matters: the position depends on the size the layout gives, placing before show()
    // keeps the card from flashing up elsewhere, and syncHoverState does nothing until the card is
    // visible.
    rebuildLayout();
    updatePosition();
    show();
    raise();
    syncHoverState();
}

int TopBarPopupWidget::side() const
{
    // Relies on the sides being numbered without a gap from Below to RightOf. Anything outside
    // counts as Below, which the default branches of the switches handle.
    return m_placement >= Below && m_placement <= RightOf ? m_placement : Below;
}

void TopBarPopupWidget::rebuildLayout()
{
    // A widget can hold one layout, so the old one must go before the new one is set; deleting a
    // layout leaves the widgets in it alive.
    delete layout();
    auto *column = new QVBoxLayout(this);
    column->setSpacing(6);
    column->addWidget(m_jumpButton);
    column->addWidget(m_imageLabel, 0, Qt::AlignHCenter);
    column->addWidget(m_textLabel, 0, Qt::AlignHCenter);
    m_jumpButton->setVisible(m_buttonShown);
    m_imageLabel->setVisible(m_imageShown);
    m_textLabel->setVisible(m_textShown);

    QMargins margins(kMargin, kMargin, kMargin, kMargin);
    if (m_arrowVisible) {
        // Room for the arrow goes on the side that faces the anchor: a card above it has the arrow
        // at its bottom. An arrow size of 8 gives 14 there and 6 elsewhere.
        const int deep = m_arrowSize + kMargin;
        switch (side()) {
        case Above:
            margins.setBottom(deep);
            break;
        case LeftOf:
            margins.setRight(deep);
            break;
        case RightOf:
            margins.setLeft(deep);
            break;
        default:
            margins.setTop(deep);
            break;
        }
    }
    column->setContentsMargins(margins);
    adjustPopupSize();
    update();
}

void TopBarPopupWidget::adjustPopupSize()
{
    m_imageLabel->setFixedSize(kImageSide, kImageSide);
    m_textLabel->SetMaxWidth(kContentWidth);
    m_jumpButton->SetLockedWidth(kContentWidth);
    setFixedWidth(kCardWidth);
    QLayout *column = layout();
    if (!column)
        return;
    // Visibility and text may have changed since the last pass; without a fresh layout the hint
    // could still be the old height.
    column->invalidate();
    column->activate();
    const QSize hint = column->sizeHint();
    if (hint.height() > 0)
        resize(kCardWidth, hint.height());
}

void TopBarPopupWidget::updatePosition()
{
    if (!m_anchor) {
        qCritical() << "[TopBarPopupWidget]" << "targetWidget is null";
        return;
    }
    // Sized again first, because the centring and the Above and LeftOf sides subtract the card's
    // own size.
    adjustPopupSize();
    const QPoint g = m_anchor->mapToGlobal(QPoint(0, 0));
    const QSize a = m_anchor->size();
    const QSize c = size();
    const int s = m_anchorSpacing;
    // Example for Below: an anchor of 32 x 32 at (1000, 20) with a spacing of 4 and a card 152
    // wide gives x = 1000 + (32 - 152) / 2 = 940 and y = 20 + 32 + 4 = 56.
    int x = g.x() + (a.width() - c.width()) / 2;
    int y = g.y() + a.height() + s;
    switch (side()) {
    case Above:
        y = g.y() - s - c.height();
        break;
    case LeftOf:
        x = g.x() - s - c.width();
        y = g.y();
        break;
    case RightOf:
        x = g.x() + a.width() + s;
        y = g.y();
        break;
    default:
        break;
    }
    const bool vertical = side() == LeftOf || side() == RightOf;
    // The anchor's middle in the card's own coordinates, along the edge that carries the arrow:
    // 1000 + 16 - 940 = 76 in the example above, half of 152.
    m_arrowPosition = vertical ? g.y() + a.height() / 2 - y : g.x() + a.width() / 2 - x;
    move(x, y);
}

// The body and its arrow as one outline, so the translucent fill is laid once where they meet.
QPainterPath TopBarPopupWidget::cardShape() const
{
    QRectF body = QRectF(rect());
    const int placementSide = side();
    if (m_arrowVisible) {
        switch (placementSide) {
        case Above:
            body.adjust(0, 0, 0, -m_arrowSize);
            break;
        case LeftOf:
            body.adjust(0, 0, -m_arrowSize, 0);
            break;
        case RightOf:
            body.adjust(m_arrowSize, 0, 0, 0);
            break;
        default:
            body.adjust(0, m_arrowSize, 0, 0);
            break;
        }
    }
    // Half a pixel in on each side puts the one-pixel outline on pixel centres, where its straight
    // edges stay crisp and inside the window.
    body.adjust(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(body, kCornerRadius, kCornerRadius);
    if (!m_arrowVisible)
        return shape;

    const bool vertical = placementSide == LeftOf || placementSide == RightOf;
    const int edge = vertical ? height() : width();
    // Keeps the arrow's base, which reaches m_arrowSize to each side of its middle, clear of the
    // corners' radius of 8.
    const int keep = m_arrowSize + 8;
    int centre = m_arrowPosition == -1 ? edge / 2 : m_arrowPosition;
    // With an arrow size of 8 the middle stays between 16 and edge - 16. An edge shorter than 32
    // would turn these bounds round, which std::clamp does not allow, so the arrow goes to the
    // middle instead.
    centre = edge < 2 * keep ? edge / 2 : std::clamp(centre, keep, edge - keep);
    const qreal c = centre;
    const qreal half = m_arrowSize;
    // The base lies a pixel inside the body so the two shapes overlap and unite cleanly.
    QPolygonF arrow;
    switch (placementSide) {
    case Above:
        arrow << QPointF(c - half, body.bottom() - 1) << QPointF(c + half, body.bottom() - 1)
              << QPointF(c, height() - 0.5);
        break;
    case LeftOf:
        arrow << QPointF(body.right() - 1, c - half) << QPointF(body.right() - 1, c + half)
              << QPointF(width() - 0.5, c);
        break;
    case RightOf:
        arrow << QPointF(body.left() + 1, c - half) << QPointF(body.left() + 1, c + half)
              << QPointF(0.5, c);
        break;
    default:
        arrow << QPointF(c - half, body.top() + 1) << QPointF(c + half, body.top() + 1)
              << QPointF(c, 0.5);
        break;
    }
    QPainterPath tip;
    tip.addPolygon(arrow);
    tip.closeSubpath();
    return shape.united(tip);
}

void TopBarPopupWidget::paintEvent(QPaintEvent *)
{
    const QPainterPath shape = cardShape();
    // Without a compositing manager what is transparent shows black and the card's see-through
    // body shows dark: the window is cut to the card's shape and the body painted solid.
    const bool composited = kite_components::CompositingWatch::Instance()->IsComposited();
    const QRegion wanted = composited ? QRegion() : QRegion(shape.toFillPolygon().toPolygon());
    // mask() is empty when none is set, so an empty region means no mask. Changing the mask can
    // itself cause a repaint; the comparison keeps one paint from leading to the next without end.
    if (wanted != mask()) {
        if (wanted.isEmpty())
            clearMask();
        else
            setMask(wanted);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, QColor(0x15, 0x15, 0x15, composited ? 0xCC : 0xFF));
    QPen pen(QColor(0x65, 0x65, 0x65), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}

bool TopBarPopupWidget::eventFilter(QObject *watched, QEvent *event)
{
    const bool ours = watched == this || (m_anchor && watched == m_anchor.data())
                      || watched == m_jumpButton.data();
    if (ours) {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::HoverEnter:
        case QEvent::MouseMove:
            m_hideTimer.stop();
            syncHoverState();
            // The filter runs before the button gets the event, so the check for shortened text is
            // put off until the button has handled its Enter.
            if (event->type() == QEvent::Enter && watched == m_jumpButton.data())
                QTimer::singleShot(0, this, &TopBarPopupWidget::showElidedButtonText);
            break;
        case QEvent::Leave:
        case QEvent::HoverLeave:
            // The button lies inside the card, so leaving it does not mean that the card was left.
            if (watched != m_jumpButton.data())
                m_hideTimer.start();
            break;
        default:
            break;
        }
    }
    return KiteFrame::eventFilter(watched, event);
}

void TopBarPopupWidget::enterEvent(QEnterEvent *event)
{
    KiteFrame::enterEvent(event);
    m_hideTimer.stop();
    syncHoverState();
}

void TopBarPopupWidget::hideEvent(QHideEvent *event)
{
    KiteFrame::hideEvent(event);
    m_hideTimer.stop();
    // While hidden the card ignores the anchor; showAt puts the filter back. sigHide goes out
    // last, when this is done.
    if (m_anchor)
        m_anchor->removeEventFilter(this);
    emit sigHide();
}

// The card stays while the cursor is within reach of it or of its anchor: the gap between them
// is covered by growing the area on every side.
void TopBarPopupWidget::onHideTimeout()
{
    QRect area;
    if (isVisible())
        area = frameGeometry();
    // united() ignores a null rectangle, so with the card hidden the area is just the anchor's.
    if (m_anchor && m_anchor->isVisible())
        area = area.united(QRect(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size()));
    const int grow = m_anchorSpacing + kMargin;
    if (area.adjusted(-grow, -grow, grow, grow).contains(QCursor::pos()))
        return;
    hide();
}

// The card's window takes the cursor from the anchor, so the anchor and the button would miss
// the enter and leave events that keep their hover looks right; the card sends them instead.
void TopBarPopupWidget::syncHoverState()
{
    // The events sent below pass through eventFilter, which calls this again; m_syncing ends that
    // second call at once, and the guard resets it on every way out.
    if (m_syncing || !isVisible() || !m_anchor)
        return;
    const QScopedValueRollback<bool> guard(m_syncing, true);
    const QPoint cursor = QCursor::pos();
    if (m_jumpButton->isVisible()) {
        const bool over = cursorOver(m_jumpButton, cursor);
        if (over && !m_jumpButton->underMouse())
            sendEnter(m_jumpButton, cursor);
        else if (!over && m_jumpButton->underMouse())
            sendLeave(m_jumpButton);
        refreshLook(m_jumpButton);
    }
    // Handlers run by the events above may have destroyed the anchor, so the QPointer is looked at
    // again.
    if (!m_anchor)
        return;
    if (cursorOver(m_anchor, cursor) && !m_anchor->underMouse()) {
        sendEnter(m_anchor, cursor);
        refreshLook(m_anchor);
    } else if (cursorOver(this, cursor) && m_anchor->underMouse()) {
        // This Leave makes eventFilter start the hide timer; if the cursor is still over the card
        // at the timeout, the card stays up.
        sendLeave(m_anchor);
        refreshLook(m_anchor);
    }
}

bool TopBarPopupWidget::isButtonTextElided() const
{
    if (!m_jumpButton || !m_jumpButton->isVisible())
        return false;
    const QPointer<KiteLabel> label = m_jumpButton->GetTextLabel();
    if (!label || !label->isVisible())
        return false;
    const QString text = label->text();
    const int width = label->contentsRect().width();
    if (text.isEmpty() || width < 1)
        return false;
    // Wrapped text counts as shortened; otherwise the text is cut to the label's inner width in
    // the label's own font and compared with the whole.
    if (label->IsTextWrapped())
        return true;
    return QFontMetrics(label->GetFont()).elidedText(text, Qt::ElideRight, width) != text;
}

// A shortened button text is shown whole in the arrow tip, left of the button.
void TopBarPopupWidget::showElidedButtonText()
{
    // This runs from a zero timer, so the cursor may have left or the text changed since the
    // Enter; both are checked now.
    if (!m_jumpButton || !isButtonTextElided()
        || !kite_components::IsUnderMouse(m_jumpButton.data()))
        return;
    KiteArrowTip::UiParams params;
    params.text_ = m_jumpButton->GetText();
    params.max_width_ = 320;
    params.alignment_ = 1;
    params.direction_ = KiteArrowTip::Left;
    params.target_widget_ = m_jumpButton.data();
    params.spacing_ = 14;
    params.check_under_mouse_ = true;
    params.arrow_first_ = true;
    KiteArrowTip::GetInstance()->Show(params);
}
