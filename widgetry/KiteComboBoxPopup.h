#pragma once

#include "widgetry_global.h"

#include <QRect>
#include <QWidget>

namespace kite_components {

class KiteComboBox;

// The list window of a combo box. It keeps no settings of its own: sizes, colours and fonts
// are read from the box at every layout and paint; it keeps only the hovered row and the
// scroll position, and reports choices back to the box.
class WIDGETRY_EXPORT KiteComboBoxPopup : public QWidget
{
public:
    explicit KiteComboBoxPopup(KiteComboBox *box);
    ~KiteComboBoxPopup() override = default;
    Q_DISABLE_COPY_MOVE(KiteComboBoxPopup)

    // Sizes the window for the rows, at least minimumWidth wide, and keeps the width for
    // later relayouts.
    void LayoutPopup(int minimumWidth);
    // Scrolls so that the box's current row is fully visible.
    void ShowCurrentRow();

    int MinimumWidth() const { return m_minimumWidth; }
    int HoveredRow() const { return m_hoveredRow; }
    int ScrollOffset() const { return m_scrollOffset; }
    int RowHeight() const;
    int ContentHeight() const;
    bool Scrolls() const;
    QRect RowRect(int row) const;
    QRect RowClearRect(int row) const;
    int RowAt(const QPoint &point) const;
    QRect ScrollIndicatorRect() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int MaxScrollOffset(int windowHeight) const;
    // The row's rectangle for a row height measured once by the caller.
    QRect RowRect(int row, int rowHeight) const;
    // The clear button's rectangle inside a row's rectangle (empty when it is not shown).
    QRect ClearRectIn(const QRect &rowRect) const;
    void PaintRow(class QPainter &painter, int row, int rowHeight);

    KiteComboBox *m_box = nullptr;
    int m_hoveredRow = -1;
    int m_scrollOffset = 0;
    int m_minimumWidth = 0;
};

} // namespace kite_components
