#pragma once

#include "KiteComboBox.h"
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
    using Look = KiteComboBox::PopupLook;
    // The same measures for a look read once by the caller.
    static int RowHeight(const Look &look);
    int ContentHeight(const Look &look) const;
    bool Scrolls(const Look &look) const;
    int MaxScrollOffset(const Look &look, int windowHeight) const;
    QRect RowRect(const Look &look, int row, int rowHeight) const;
    int RowAt(const Look &look, const QPoint &point) const;
    QRect ScrollIndicatorRect(const Look &look) const;
    // The clear button's rectangle inside a row's rectangle (empty when it is not shown).
    static QRect ClearRectIn(const Look &look, const QRect &rowRect);
    void PaintRow(class QPainter &painter, const Look &look, int row, int rowHeight);

    KiteComboBox *m_box = nullptr;
    int m_hoveredRow = -1;
    int m_scrollOffset = 0;
    int m_minimumWidth = 0;
};

} // namespace kite_components
