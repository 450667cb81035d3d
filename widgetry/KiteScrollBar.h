#pragma once

#include "widgetry_global.h"

#include <QPointer>
#include <QRect>
#include <QScrollBar>
#include <QString>

namespace kite_components {

// A thin overlay scroll bar that floats over the right (vertical) or bottom (horizontal) edge of
// its parent, above the content: a translucent rounded handle, an optional groove, no arrows.
// It mirrors a hidden native bar (the source bar): range, steps and value flow from the source
// to the overlay and dragging the overlay moves the source, so wheel and programmatic scrolling
// keep working through the hidden bar. It is visible exactly while the source has something to
// scroll.
class WIDGETRY_EXPORT KiteScrollBar : public QScrollBar
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteScrollBar)

public:
    KiteScrollBar(Qt::Orientation orientation, QWidget *parent);
    ~KiteScrollBar() override;

    void SetOriginalScrollBar(QScrollBar *source);
    QScrollBar *GetOriginalScrollBar() const { return m_sourceBar; }

    void SetThickness(int thickness);
    void SetMargins(int margins);
    void SetHandleMinLength(int length);
    void SetHandleBorderRadius(int radius);
    void SetHandleColorParams(const QString &color);
    void SetHandleHoverColorParams(const QString &color);
    void SetGrooveColorParams(const QString &color);
    void SetHorizontalOffset(int offset);
    void SetVerticalOffset(int offset);

    int GetThickness() const { return m_thickness; }
    QRect GrooveRect() const;
    QRect HandleRect() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private slots:
    void OnOriginalScrollBarRangeChanged(int minimum, int maximum);
    void OnOriginalScrollBarValueChanged(int value);
    void OnCurrentScrollBarValueChanged(int value);
    void OnOriginalScrollBarDestroyed(QObject *object);

private:
    // The area re-reads the page step after its own layout pass: a native bar gets its new
    // range before its new page step, so the range signal alone leaves a stale page step.
    friend class KiteScrollArea;

    void UpdateStep();
    void UpdateVisibility();
    void SyncGeometryToParent();
    void ApplyFixedThickness();
    int ValueFromHandlePos(int position) const;
    int AlongBar(const QPoint &point) const;

    QPointer<QScrollBar> m_sourceBar;
    QPointer<QWidget> m_filteredParent;
    Qt::Orientation m_orientation;
    int m_thickness = 4;
    int m_handleMinLength = 20;
    int m_handleBorderRadius = 2;
    int m_margins = 2;
    int m_horizontalOffset = 2;
    int m_verticalOffset = 2;
    QString m_handleColorParams = QStringLiteral("#3CFFFFFF");
    QString m_handleHoverColorParams = QStringLiteral("#66FFFFFF");
    QString m_grooveColorParams;
    bool m_hovered = false;
    bool m_dragging = false;
    int m_dragOffset = 0;
};

} // namespace kite_components
