/*
 * Sets up a QListView whose native scroll bars are hidden while an overlay bar works from the
 * native vertical one. Height adaptation makes both size hints report the size of the contents.
 */
#include "KiteListView.h"

#include "KiteScrollBar.h"

#include <QScrollBar>

namespace kite_components {

KiteListView::KiteListView(QWidget *parent)
    : QListView(parent)
{
    m_overlayScrollBar = new KiteScrollBar(Qt::Vertical, this);
    setStyleSheet(QStringLiteral("QListView{background-color:transparent;}"));
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAttribute(Qt::WA_MouseTracking);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Hides the native bar, but verticalScrollBar() still exists and holds the range and position
    // that the overlay is attached to.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_overlayScrollBar->SetOriginalScrollBar(verticalScrollBar());
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void KiteListView::SetHeightAdaptive(bool adaptive)
{
    m_heightAdaptive = adaptive;
    setSizeAdjustPolicy(adaptive ? QAbstractScrollArea::AdjustToContents
                                 : QAbstractScrollArea::AdjustIgnored);
    updateGeometry();
}

void KiteListView::SetOverlayScrollBarEnabled(bool enabled)
{
    // The QPointer turns null if the bar has been destroyed elsewhere.
    if (!m_overlayScrollBar)
        return;
    if (enabled) {
        m_overlayScrollBar->SetOriginalScrollBar(verticalScrollBar());
    } else {
        m_overlayScrollBar->hide();
        m_overlayScrollBar->SetOriginalScrollBar(nullptr);
    }
}

QSize KiteListView::sizeHint() const
{
    return m_heightAdaptive ? viewportSizeHint() : QAbstractScrollArea::sizeHint();
}

QSize KiteListView::minimumSizeHint() const
{
    // Having the minimum match the hint keeps a layout from squeezing the view below its rows.
    return m_heightAdaptive ? viewportSizeHint() : QAbstractScrollArea::minimumSizeHint();
}

} // namespace kite_components
