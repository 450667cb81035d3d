/*
 * Shows a combo box's rows in a popup window and turns mouse input into calls on the box.
 * Measuring and painting work from a PopupLook fetched once per operation and passed down, so the
 * steps agree and the font is not looked up again for each row. Row height leads to content
 * height, then to the decision to scroll, then to row rectangles. Painting and hit testing share
 * those rectangles and m_scrollOffset, so a click lands on the row that is seen. LayoutPopup has
 * to run before ShowCurrentRow, which reads the window height.
 */
#include "KiteComboBoxPopup.h"

#include "CompositingWatch.h"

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

// With the indicator placed 6 pixels from the right edge, a width of 4 leaves a gap of 2. Its
// height is fixed and does not reflect how much of the list is visible.
constexpr int kIndicatorWidth = 4;
constexpr int kIndicatorHeight = 16;

} // namespace

// The box must not be null, as it is used without a check. Qt::Popup makes this a top-level window
// despite its parent, and lets it receive presses made outside it, which mousePressEvent depends
// on.
KiteComboBoxPopup::KiteComboBoxPopup(KiteComboBox *box)
    : QWidget(box, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), m_box(box)
{
    // Leaves the pixels outside the rounded outline transparent.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, move events arrive only while a button is held, and the hover highlight
    // would not follow the pointer.
    setAttribute(Qt::WA_MouseTracking);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
}

int KiteComboBoxPopup::RowHeight() const
{
    return RowHeight(m_box->GetPopupLook());
}

int KiteComboBoxPopup::RowHeight(const Look &look)
{
    if (look.item_fixed_height_ > 0)
        return look.item_fixed_height_;
    const QMargins padding = look.item_padding_;
    return QFontMetrics(look.item_font_).height() + padding.top() + padding.bottom();
}

int KiteComboBoxPopup::ContentHeight() const
{
    return ContentHeight(m_box->GetPopupLook());
}

int KiteComboBoxPopup::ContentHeight(const Look &look) const
{
    const int n = m_box->count();
    const QMargins padding = look.padding_;
    // Spacing counts only between rows. Five rows of 28 with spacing 2 and padding 4 above and
    // below give 140 + 8 + 8 = 156.
    return n * RowHeight(look) + (n - 1) * look.item_spacing_ + padding.top() + padding.bottom();
}

bool KiteComboBoxPopup::Scrolls() const
{
    return Scrolls(m_box->GetPopupLook());
}

bool KiteComboBoxPopup::Scrolls(const Look &look) const
{
    // Content exactly as tall as the limit still fits and does not scroll.
    return look.max_height_ > 0 && look.max_height_ < ContentHeight(look);
}

int KiteComboBoxPopup::MaxScrollOffset(const Look &look, int windowHeight) const
{
    // Content of 156 in a window of 100 can scroll by 56. The floor of 0 also keeps the range
    // valid for std::clamp, whose upper bound must not be below the lower one.
    return std::max(0, ContentHeight(look) - windowHeight);
}

QRect KiteComboBoxPopup::RowRect(int row) const
{
    const Look look = m_box->GetPopupLook();
    return RowRect(look, row, RowHeight(look));
}

QRect KiteComboBoxPopup::RowRect(const Look &look, int row, int rowHeight) const
{
    const QMargins padding = look.padding_;
    // The rectangle is in window coordinates and may lie outside the window for a scrolled row.
    // Row 2 with height 28, spacing 2, top padding 4 and offset 30 starts at 4 + 60 - 30 = 34.
    return {padding.left(),
            padding.top() + row * (rowHeight + look.item_spacing_) - m_scrollOffset,
            width() - padding.left() - padding.right(), rowHeight};
}

QRect KiteComboBoxPopup::RowClearRect(int row) const
{
    const Look look = m_box->GetPopupLook();
    return ClearRectIn(look, RowRect(look, row, RowHeight(look)));
}

QRect KiteComboBoxPopup::ClearRectIn(const Look &look, const QRect &r)
{
    const QSize size = look.item_clear_size_;
    // The empty rectangle is how callers learn there is no button, so they test isValid() before
    // using it.
    if (!look.item_clear_visible_ || !ColorStrings::IsDrawableSize(size))
        return {};
    // The button ends 8 pixels before the row's right edge and is centred vertically. A row at 4,
    // 192 wide, with a 20 pixel button puts it at 4 + 192 - 20 - 8 = 168.
    return {r.left() + r.width() - size.width() - 8, r.top() + (r.height() - size.height()) / 2,
            size.width(), size.height()};
}

int KiteComboBoxPopup::RowAt(const QPoint &point) const
{
    return RowAt(m_box->GetPopupLook(), point);
}

int KiteComboBoxPopup::RowAt(const Look &look, const QPoint &point) const
{
    // The row height comes from the item font's metrics: measured once, not once a row.
    const int rowHeight = RowHeight(look);
    for (int row = 0; row < m_box->count(); ++row) {
        if (RowRect(look, row, rowHeight).contains(point))
            return row;
    }
    // Points in the spacing between rows belong to no row and also end up here.
    return -1;
}

void KiteComboBoxPopup::LayoutPopup(int minimumWidth)
{
    const Look look = m_box->GetPopupLook();
    m_minimumWidth = minimumWidth;
    const int windowHeight = Scrolls(look) ? look.max_height_ : ContentHeight(look);
    const QMargins popupPadding = look.padding_;
    const QMargins itemPadding = look.item_padding_;
    const QFontMetrics metrics(look.item_font_);
    int windowWidth = minimumWidth;
    for (const QString &item : m_box->Items()) {
        // The widest text wins over the given minimum. A text of 120 with popup padding 4 + 4,
        // item padding 10 + 10 and no reserve needs 148.
        windowWidth = std::max(windowWidth, metrics.horizontalAdvance(item) + popupPadding.left()
                                                + popupPadding.right() + itemPadding.left()
                                                + itemPadding.right()
                                                + look.item_clear_reserved_width_);
    }
    resize(windowWidth, windowHeight);
    // The list may have become shorter since it was scrolled. An offset of 56 drops to 26 when
    // content shrinks from 156 to 126 in a window of 100.
    m_scrollOffset = std::clamp(m_scrollOffset, 0, MaxScrollOffset(look, windowHeight));
}

void KiteComboBoxPopup::ShowCurrentRow()
{
    const Look look = m_box->GetPopupLook();
    const int index = m_box->currentIndex();
    if (!Scrolls(look) || index < 0) {
        m_scrollOffset = 0;
        return;
    }
    const QMargins padding = look.padding_;
    const int h = RowHeight(look);
    // Measured from the first row without the top padding, so it can be compared with the scroll
    // offset directly.
    const int top = index * (h + look.item_spacing_);
    // A row counts as visible only when all of it lies between the paddings. Otherwise it is moved
    // to the top as far as the end of the list allows: a top of 120 with a maximum offset of 56
    // gives 56.
    const bool visible = top >= m_scrollOffset
                         && top + h <= m_scrollOffset + height() - padding.top() - padding.bottom();
    if (!visible)
        m_scrollOffset = std::clamp(top, 0, MaxScrollOffset(look, height()));
}

QRect KiteComboBoxPopup::ScrollIndicatorRect() const
{
    return ScrollIndicatorRect(m_box->GetPopupLook());
}

QRect KiteComboBoxPopup::ScrollIndicatorRect(const Look &look) const
{
    if (!Scrolls(look))
        return {};
    const BorderRadiusParams radius = look.radius_;
    // The distance the indicator can travel. The inner maximum keeps it from going negative when
    // the radii take up most of the height.
    const int track = std::max(height() - radius.top_right_ - radius.bottom_right_, kIndicatorHeight)
                      - kIndicatorHeight;
    const int range = ContentHeight(look) - height();
    const double ratio = range > 0 ? double(m_scrollOffset) / range : 0.0;
    // Adding 0.5 rounds to the nearest pixel. Height 100 with radii of 8 gives a track of 68, so
    // halfway down the list y is 8 + 34 = 42.
    const int y = radius.top_right_ + int(track * ratio + 0.5);
    return {width() - 6, y, kIndicatorWidth, kIndicatorHeight};
}

void KiteComboBoxPopup::paintEvent(QPaintEvent *)
{
    const Look look = m_box->GetPopupLook();
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing
                           | QPainter::SmoothPixmapTransform);
    const BorderRadiusParams radius = look.radius_;
    // Without a compositing manager the transparent corners would show black: the list is
    // square then, in its own colour.
    if (!CompositingWatch::Instance()->IsComposited() && ColorStrings::Paints(look.background_)) {
        QColor square = ColorStrings::ComboColor(look.background_);
        // Alpha is forced to full because a translucent colour would still mix with the black
        // behind it.
        square.setAlpha(255);
        painter.fillRect(rect(), square);
    }
    if (ColorStrings::Paints(look.background_)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ColorStrings::ComboColor(look.background_));
        painter.drawPath(GetRoundedRectPath(QRectF(rect()), radius));
    }

    const QMargins padding = look.padding_;
    // The clip keeps partly scrolled rows out of the top and bottom padding. It is undone by
    // restore(), so the indicator and border can use the whole window.
    painter.save();
    painter.setClipRect(QRect(0, padding.top(), width(), height() - padding.top() - padding.bottom()));
    painter.setFont(look.item_font_);
    const int rowHeight = RowHeight(look);
    for (int row = 0; row < m_box->count(); ++row)
        PaintRow(painter, look, row, rowHeight);
    painter.restore();

    if (const QRect indicator = ScrollIndicatorRect(look); indicator.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(QStringLiteral("#7C7C7C")));
        painter.drawRoundedRect(indicator, 2, 2);
    }

    const int borderWidth = look.border_width_;
    if (borderWidth > 0 && !look.border_color_.isEmpty()) {
        // A pen is centred on its path, so the path moves inwards by half the width to keep the
        // whole stroke inside the window. A width of 2 moves it by 1.
        const qreal half = borderWidth * 0.5;
        QPen pen(ColorStrings::ComboColor(look.border_color_), borderWidth, Qt::SolidLine);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(GetRoundedRectPath(QRectF(rect()).adjusted(half, half, -half, -half), radius));
    }
}

void KiteComboBoxPopup::PaintRow(QPainter &painter, const Look &look, int row, int rowHeight)
{
    const QRect r = RowRect(look, row, rowHeight);
    // Index into the look's per-state colours: Normal, Hover, Selected.
    const int state = row == m_hoveredRow ? 1 : row == m_box->currentIndex() ? 2 : 0;
    const QString &background = look.item_backgrounds_[state];
    if (ColorStrings::Paints(background)) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ColorStrings::ComboColor(background));
        painter.drawPath(GetRoundedRectPath(QRectF(r), look.item_radius_));
    }
    const QString text = m_box->itemText(row);
    const QString &color = look.item_texts_[state];
    if (!text.isEmpty() && ColorStrings::Paints(color)) {
        const QMargins padding = look.item_padding_;
        const int reserve = look.item_clear_reserved_width_;
        // Reserved button width takes the place of the right padding. A row 200 wide with left
        // padding 10 and a reserve of 36 leaves 154 for text.
        const QRect area = r.adjusted(padding.left(), padding.top(),
                                      -(reserve > 0 ? reserve : padding.right()), -padding.bottom());
        painter.setPen(ColorStrings::ComboColor(color));
        painter.drawText(area, int(look.item_alignment_),
                         painter.fontMetrics().elidedText(text, Qt::ElideRight, area.width()));
    }
    const QRect clearRect = ClearRectIn(look, r);
    if (!look.item_clear_pixmap_.isNull() && clearRect.isValid())
        painter.drawPixmap(clearRect, look.item_clear_pixmap_);
}

void KiteComboBoxPopup::mouseMoveEvent(QMouseEvent *event)
{
    // A popup also gets moves from outside its window, where scrolled-off rows still have
    // rectangles. The window test comes first so that those are not highlighted.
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
    const Look look = m_box->GetPopupLook();
    if (!Scrolls(look)) {
        QWidget::wheelEvent(event);
        return;
    }
    const int delta = event->angleDelta().y();
    if (delta != 0) {
        const int step = RowHeight(look) + look.item_spacing_;
        // One wheel notch is 120 and moves one row. With a step of 30 and a maximum of 56, two
        // notches down go from 0 to 30 and then to 56.
        m_scrollOffset = std::clamp(m_scrollOffset - step * (delta / 120), 0,
                                    MaxScrollOffset(look, height()));
        // The rows moved under a pointer that stood still, so no move event will correct the
        // hover.
        m_hoveredRow = RowAt(look, event->position().toPoint());
        update();
    }
    event->accept();
}

void KiteComboBoxPopup::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    event->accept();
    // The popup is reused, so a flag left by an earlier closing press has to be cleared before
    // this press is judged.
    setAttribute(Qt::WA_NoMouseReplay, false);
    if (rect().contains(at)) {
        const Look look = m_box->GetPopupLook();
        // Presses on the scroll indicator's strip do nothing and leave the list open. The strip is
        // at least 6 pixels wide, which covers the indicator even with a small right padding.
        const int strip = std::max(look.padding_.right(), 6);
        if (Scrolls(look) && at.x() >= width() - strip)
            return;
        const int row = RowAt(look, at);
        if (row >= 0) {
            const QRect clear = ClearRectIn(look, RowRect(look, row, RowHeight(look)));
            // The target is 4 pixels larger on each side, so a 20 by 20 button reacts over 28 by
            // 28. It is tested before activation because it lies inside the row.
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
    // Reached after activating a row, and also by a press between rows or outside the window,
    // which closes the list without a choice.
    hide();
}

void KiteComboBoxPopup::hideEvent(QHideEvent *event)
{
    // Cleared before the box is told, so the next opening does not start with an old highlight or
    // scroll position.
    m_hoveredRow = -1;
    m_scrollOffset = 0;
    m_box->OnPopupHidden();
    QWidget::hideEvent(event);
}

} // namespace kite_components
