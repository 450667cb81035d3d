#pragma once

#include "widgetry_global.h"

#include <QPointer>
#include <QScrollArea>
#include <QString>

namespace kite_components {

class KiteScrollBar;

// A scroll area whose native bars are always off and replaced by overlay bars (KiteScrollBar)
// floating over its right and bottom edges. The native bars stay as hidden sources, so wheel and
// programmatic scrolling work unchanged. Only the vertical overlay is wanted by default.
class WIDGETRY_EXPORT KiteScrollArea : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KiteScrollArea)

public:
    explicit KiteScrollArea(QWidget *parent = nullptr);
    ~KiteScrollArea() override;

    void SetChromeBackgroundColorParams(const QString &color);
    void SetScrollBarBackgroundColorParams(const QString &color);
    void SetScrollBarHandleColorParams(const QString &color);
    void SetScrollBarHandleHoverColorParams(const QString &color);
    void SetScrollBarWidth(int width);
    void SetScrollBarHandleMinHeight(int height);
    void SetScrollBarHandleBorderRadius(int radius);
    void SetScrollBarMargins(int margins);
    void SetScrollBarOffset(int x, int y);
    // Recorded only: the overlay bars never draw arrows.
    void SetScrollBarHideArrows(bool hide) { m_hideArrows = hide; }

    // These hide QAbstractScrollArea's own: the native policy stays ScrollBarAlwaysOff and the
    // policy only says whether the overlay of that direction is wanted. ScrollBarAlwaysOn acts
    // as ScrollBarAsNeeded: an overlay shows only when there is something to scroll.
    void setVerticalScrollBarPolicy(Qt::ScrollBarPolicy policy);
    void setHorizontalScrollBarPolicy(Qt::ScrollBarPolicy policy);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void RebuildChromeStyleSheet();
    void EnsureOverlayBars();
    void EnsureOverlayBar(QPointer<KiteScrollBar> &bar, bool wanted, Qt::Orientation orientation);
    void ApplyStyleToOverlayBars();
    void RaiseOverlayBars();

    QPointer<KiteScrollBar> m_verticalBar;
    QPointer<KiteScrollBar> m_horizontalBar;
    bool m_verticalEnabled = true;
    bool m_horizontalEnabled = false;
    QString m_chromeBackgroundColorParams;
    int m_barWidth = 4;
    QString m_barBackgroundColorParams;
    QString m_handleColorParams = QStringLiteral("#3CFFFFFF");
    QString m_handleHoverColorParams = QStringLiteral("#66FFFFFF");
    int m_handleMinHeight = 20;
    int m_handleBorderRadius = 2;
    int m_barMargins = 2;
    int m_barOffsetX = 2;
    int m_barOffsetY = 2;
    bool m_hideArrows = true;
};

} // namespace kite_components
