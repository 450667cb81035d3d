#include "KiteComboBoxPopup.h"

#include "ColorStrings.h"
#include "KiteComboBox.h"
#include "KiteDrawing.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace kite_components {

namespace {

bool paints(const QString &color)
{
    return !color.isEmpty() && color != QLatin1String("transparent");
}

constexpr int kIndicatorWidth = 4;
constexpr int kIndicatorHeight = 16;

} // namespace

KiteComboBoxPopup::KiteComboBoxPopup(KiteComboBox *box)
    : QWidget(box, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), m_box(box)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_MouseTracking);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
}

int KiteComboBoxPopup::RowHeight() const
{
    if (m_box->ItemFixedHeight() > 0)
        return m_box->ItemFixedHeight();
    const QMargins padding = m_box->ItemPadding();
    return QFontMetrics(m_box->ItemDrawFont()).height() + padding.top() + padding.bottom();
}

int KiteComboBoxPopup::ContentHeight() const
{
    const int n = m_box->count();
    const QMargins padding = m_box->PopupPadding();
    return n * RowHeight() + (n - 1) * m_box->ItemSpacing() + padding.top() + padding.bottom();
}

bool KiteComboBoxPopup::Scrolls() const
{
    const int maxHeight = m_box->PopupMaxHeight();
    return maxHeight > 0 && maxHeight < ContentHeight();
}

int KiteComboBoxPopup::MaxScrollOffset(int windowHeight) const
{
    return std::max(0, ContentHeight() - windowHeight);
}

QRect KiteComboBoxPopup::RowRect(int row) const
{
    return RowRect(row, RowHeight());
}

QRect KiteComboBoxPopup::RowRect(int row, int rowHeight) const
{
    const QMargins padding = m_box->PopupPadding();
    return {padding.left(),
            padding.top() + row * (rowHeight + m_box->ItemSpacing()) - m_scrollOffset,
            width() - padding.left() - padding.right(), rowHeight};
}

QRect KiteComboBoxPopup::RowClearRect(int row) const
{
    return ClearRectIn(RowRect(row));
}

QRect KiteComboBoxPopup::ClearRectIn(const QRect &r) const
{
    const QSize size = m_box->ItemClearButtonSize();
    if (!m_box->ItemClearButtonVisible() || !size.isValid() || size.isEmpty())
        return {};
    return {r.left() + r.width() - size.width() - 8, r.top() + (r.height() - size.height()) / 2,
            size.width(), size.height()};
}

int KiteComboBoxPopup::RowAt(const QPoint &point) const
{
    // The row height comes from the item font's metrics: measured once, not once a row.
    const int rowHeight = RowHeight();
    for (int row = 0; row < m_box->count(); ++row) {
        if (RowRect(row, rowHeight).contains(point))
            return row;
    }
    return -1;
}

void KiteComboBoxPopup::LayoutPopup(int minimumWidth)
{
    m_minimumWidth = minimumWidth;
    const int windowHeight = Scrolls() ? m_box->PopupMaxHeight() : ContentHeight();
    const QMargins popupPadding = m_box->PopupPadding();
    const QMargins itemPadding = m_box->ItemPadding();
    const QFontMetrics metrics(m_box->ItemDrawFont());
    int windowWidth = minimumWidth;
    for (const QString &item : m_box->Items()) {
        windowWidth = std::max(windowWidth, metrics.horizontalAdvance(item) + popupPadding.left()
                                                + popupPadding.right() + itemPadding.left()
                                                + itemPadding.right()
                                                + m_box->ItemClearButtonReservedWidth());
    }
    resize(windowWidth, windowHeight);
    m_scrollOffset = std::clamp(m_scrollOffset, 0, MaxScrollOffset(windowHeight));
}

void KiteComboBoxPopup::ShowCurrentRow()
{
    const int index = m_box->currentIndex();
    if (!Scrolls() || index < 0) {
        m_scrollOffset = 0;
        return;
    }
    const QMargins padding = m_box->PopupPadding();
    const int h = RowHeight();
    const int top = index * (h + m_box->ItemSpacing());
    const bool visible = top >= m_scrollOffset
                         && top + h <= m_scrollOffset + height() - padding.top() - padding.bottom();
    if (!visible)
        m_scrollOffset = std::clamp(top, 0, MaxScrollOffset(height()));
}

QRect KiteComboBoxPopup::ScrollIndicatorRect() const
{
    if (!Scrolls())
        return {};
    const BorderRadiusParams radius = m_box->PopupBorderRadiusParams();
    const int track = std::max(height() - radius.top_right_ - radius.bottom_right_, kIndicatorHeight)
                      - kIndicatorHeight;
    const int range = ContentHeight() - height();
    const double ratio = range > 0 ? double(m_scrollOffset) / range : 0.0;
    const int y = radius.top_right_ + int(track * ratio + 0.5);
    return {width() - 6, y, kIndicatorWidth, kIndicatorHeight};
}

void KiteComboBoxPopup::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                           | QPainter::SmoothPixmapTransform);
    const BorderRadiusParams radius = m_box->PopupBorderRadiusParams();
    const QString background = m_box->PopupBgColorParams();
    if (paints(background)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ColorStrings::ComboColor(background));
        painter.drawPath(GetRoundedRectPath(QRectF(rect()), radius));
    }

    const QMargins padding = m_box->PopupPadding();
    painter.save();
    painter.setClipRect(QRect(0, padding.top(), width(), height() - padding.top() - padding.bottom()));
    painter.setFont(m_box->ItemDrawFont());
    const int rowHeight = RowHeight();
    for (int row = 0; row < m_box->count(); ++row)
        PaintRow(painter, row, rowHeight);
    painter.restore();

    if (const QRect indicator = ScrollIndicatorRect(); indicator.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(QStringLiteral("#7C7C7C")));
        painter.drawRoundedRect(indicator, 2, 2);
    }

    const int borderWidth = m_box->PopupBorderWidth();
    const QString border = m_box->PopupBorderColorParams();
    if (borderWidth > 0 && !border.isEmpty()) {
        const qreal half = borderWidth * 0.5;
        QPen pen(ColorStrings::ComboColor(border), borderWidth, Qt::SolidLine);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(GetRoundedRectPath(QRectF(rect()).adjusted(half, half, -half, -half), radius));
    }
}

void KiteComboBoxPopup::PaintRow(QPainter &painter, int row, int rowHeight)
{
    const QRect r = RowRect(row, rowHeight);
    const int state = row == m_hoveredRow                ? KiteComboBox::Hover
                      : row == m_box->currentIndex() ? KiteComboBox::Selected
                                                      : KiteComboBox::Normal;
    const QString background = m_box->ItemBgColorParams(state);
    if (paints(background)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ColorStrings::ComboColor(background));
        painter.drawPath(GetRoundedRectPath(QRectF(r), m_box->ItemBorderRadiusParams()));
    }
    const QString text = m_box->itemText(row);
    const QString color = m_box->ItemTextColorParams(state);
    if (!text.isEmpty() && paints(color)) {
        const QMargins padding = m_box->ItemPadding();
        const int reserve = m_box->ItemClearButtonReservedWidth();
        const QRect area = r.adjusted(padding.left(), padding.top(),
                                      -(reserve > 0 ? reserve : padding.right()), -padding.bottom());
        painter.setPen(ColorStrings::ComboColor(color));
        painter.drawText(area, int(m_box->ItemTextAlignment()),
                         painter.fontMetrics().elidedText(text, Qt::ElideRight, area.width()));
    }
    const QPixmap clear = m_box->ItemClearButtonPixmap();
    const QRect clearRect = ClearRectIn(r);
    if (!clear.isNull() && clearRect.isValid())
        painter.drawPixmap(clearRect, clear);
}

void KiteComboBoxPopup::mouseMoveEvent(QMouseEvent *event)
{
    const int row = rect().contains(event->position().toPoint()) ? RowAt(event->position().toPoint())
                                                                   : -1;
    if (row != m_hoveredRow) {
        m_hoveredRow = row;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void KiteComboBoxPopup::leaveEvent(QEvent *event)
{
    m_hoveredRow = -1;
    update();
    QWidget::leaveEvent(event);
}

void KiteComboBoxPopup::wheelEvent(QWheelEvent *event)
{
    if (!Scrolls()) {
        QWidget::wheelEvent(event);
        return;
    }
    const int delta = event->angleDelta().y();
    if (delta != 0) {
        const int step = RowHeight() + m_box->ItemSpacing();
        m_scrollOffset = std::clamp(m_scrollOffset - step * (delta / 120), 0, MaxScrollOffset(height()));
        m_hoveredRow = RowAt(event->position().toPoint());
        update();
    }
    event->accept();
}

void KiteComboBoxPopup::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    event->accept();
    setAttribute(Qt::WA_NoMouseReplay, false);
    if (rect().contains(at)) {
        const int strip = std::max(m_box->PopupPadding().right(), 6);
        if (Scrolls() && at.x() >= width() - strip)
            return;
        const int row = RowAt(at);
        if (row >= 0) {
            const QRect clear = RowClearRect(row);
            if (clear.isValid() && clear.adjusted(-4, -4, 4, 4).contains(at)) {
                m_box->OnPopupItemClearClicked(row);
                return;
            }
            m_box->OnPopupItemActivated(row);
        }
    } else if (m_box->rect().contains(m_box->mapFromGlobal(event->globalPosition().toPoint()))) {
        // The press that closes the list over its own box is not handed on to the box, or its
        // release would open the list again.
        setAttribute(Qt::WA_NoMouseReplay);
    }
    hide();
}

void KiteComboBoxPopup::hideEvent(QHideEvent *event)
{
    m_hoveredRow = -1;
    m_scrollOffset = 0;
    m_box->OnPopupHidden();
    QWidget::hideEvent(event);
}

} // namespace kite_components
