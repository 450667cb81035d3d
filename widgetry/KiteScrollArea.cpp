/*
 * Scrolls content with the native scroll bars kept hidden and KiteScrollBar overlays shown in
 * their place. The native bars still hold the range and position, and each enabled overlay is
 * given its native bar as source. Setters store bar styling in members and push the whole set to
 * whichever overlays exist, so values set before an overlay is created reach it later. Resizing
 * and showing raise the overlays again.
 */
#include "KiteScrollArea.h"

#include "KiteScrollBar.h"

#include <QResizeEvent>
#include <QScrollBar>
#include <QShowEvent>

#include <algorithm>

namespace kite_components {

KiteScrollArea::KiteScrollArea(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setViewportMargins(0, 0, 0, 0);
    setAttribute(Qt::WA_StyledBackground, true);
    // The calls name the base class because this class's own setters, given ScrollBarAlwaysOff,
    // would switch the overlays off as well.
    QScrollArea::setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScrollArea::setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RebuildChromeStyleSheet();
    EnsureOverlayBars();
}

KiteScrollArea::~KiteScrollArea() = default;

void KiteScrollArea::SetChromeBackgroundColorParams(const QString &color)
{
    m_chromeBackgroundColorParams = color;
    RebuildChromeStyleSheet();
}

void KiteScrollArea::SetScrollBarBackgroundColorParams(const QString &color)
{
    m_barBackgroundColorParams = color;
    ApplyStyleToOverlayBars();
}

void KiteScrollArea::SetScrollBarHandleColorParams(const QString &color)
{
    m_handleColorParams = color;
    ApplyStyleToOverlayBars();
}

void KiteScrollArea::SetScrollBarHandleHoverColorParams(const QString &color)
{
    m_handleHoverColorParams = color;
    ApplyStyleToOverlayBars();
}

void KiteScrollArea::SetScrollBarWidth(int width)
{
    // Negative input is stored as 0, and ApplyStyleToOverlayBars then raises that to 1, so a width
    // of -3 or 0 gives a bar of thickness 1. To remove a bar, use the scroll bar policy.
    m_barWidth = std::max(0, width);
    ApplyStyleToOverlayBars();
}

void KiteScrollArea::SetScrollBarHandleMinHeight(int height)
{
    m_handleMinHeight = std::max(0, height);
    ApplyStyleToOverlayBars();
}

void KiteScrollArea::SetScrollBarHandleBorderRadius(int radius)
{
    m_handleBorderRadius = std::max(0, radius);
    ApplyStyleToOverlayBars();
}

void KiteScrollArea::SetScrollBarMargins(int margins)
{
    m_barMargins = std::max(0, margins);
    ApplyStyleToOverlayBars();
}

void KiteScrollArea::SetScrollBarOffset(int x, int y)
{
    m_barOffsetX = x;
    m_barOffsetY = y;
    ApplyStyleToOverlayBars();
}

// The policy only decides whether the overlay is wanted; the native bar stays off whatever is
// passed. ScrollBarAsNeeded and ScrollBarAlwaysOn therefore have the same effect here. The base
// method is not virtual, so a call through a QScrollArea pointer bypasses this one and would bring
// the native bar back.
void KiteScrollArea::setVerticalScrollBarPolicy(Qt::ScrollBarPolicy policy)
{
    QScrollArea::setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_verticalEnabled = policy != Qt::ScrollBarAlwaysOff;
    EnsureOverlayBars();
}

void KiteScrollArea::setHorizontalScrollBarPolicy(Qt::ScrollBarPolicy policy)
{
    QScrollArea::setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_horizontalEnabled = policy != Qt::ScrollBarAlwaysOff;
    EnsureOverlayBars();
}

// Replaces the area's entire style sheet, so rules set on it from outside are lost at the next
// colour change. The colour goes into the rule as given and must be in a form style sheets accept.
void KiteScrollArea::RebuildChromeStyleSheet()
{
    const QString color = m_chromeBackgroundColorParams.isEmpty()
        ? QStringLiteral("transparent")
        : m_chromeBackgroundColorParams;
    // Style sheets name a class in a namespace with "--" for "::"; the bare class name would
    // match nothing and the colour would never show.
    setStyleSheet(
        QStringLiteral("kite_components--KiteScrollArea{background:%1;border:none;}").arg(color));
}

// Creates the overlay on first need, with this area as its parent. The QPointer turns null if the
// bar is destroyed elsewhere, and the next call then makes a new one.
void KiteScrollArea::EnsureOverlayBar(QPointer<KiteScrollBar> &bar, bool wanted,
                                      Qt::Orientation orientation)
{
    if (wanted) {
        if (!bar)
            bar = new KiteScrollBar(orientation, this);
        // Passed on every call, so an overlay that was switched off gets its source back, and a
        // native bar replaced in the meantime is picked up.
        bar->SetOriginalScrollBar(orientation == Qt::Vertical ? verticalScrollBar()
                                                              : horizontalScrollBar());
    } else if (bar) {
        // An unwanted overlay is detached and hidden but kept, ready for the policy to enable it
        // again.
        bar->SetOriginalScrollBar(nullptr);
        bar->hide();
    }
}

void KiteScrollArea::EnsureOverlayBars()
{
    EnsureOverlayBar(m_verticalBar, m_verticalEnabled, Qt::Vertical);
    EnsureOverlayBar(m_horizontalBar, m_horizontalEnabled, Qt::Horizontal);
    ApplyStyleToOverlayBars();
}

void KiteScrollArea::ApplyStyleToOverlayBars()
{
    // Either pointer is null while its direction has never been enabled.
    for (KiteScrollBar *bar : {m_verticalBar.data(), m_horizontalBar.data()}) {
        if (!bar)
            continue;
        bar->SetThickness(std::max(1, m_barWidth));
        bar->SetHandleMinLength(std::max(1, m_handleMinHeight));
        bar->SetHandleBorderRadius(std::max(0, m_handleBorderRadius));
        bar->SetHandleColorParams(m_handleColorParams);
        bar->SetHandleHoverColorParams(m_handleHoverColorParams);
        bar->SetGrooveColorParams(m_barBackgroundColorParams);
        bar->SetMargins(m_barMargins);
        bar->SetHorizontalOffset(m_barOffsetX);
        bar->SetVerticalOffset(m_barOffsetY);
    }
}

// The overlays are siblings of the viewport, so one lying below it in the stacking order would be
// covered by the content.
void KiteScrollArea::RaiseOverlayBars()
{
    for (KiteScrollBar *bar : {m_verticalBar.data(), m_horizontalBar.data()}) {
        if (bar)
            bar->raise();
    }
}

void KiteScrollArea::resizeEvent(QResizeEvent *event)
{
    // The base class must run first, since it recalculates the native bars' range and page step
    // for the new size.
    QScrollArea::resizeEvent(event);
    // The native bars got their new page step after their new range; read it again.
    for (KiteScrollBar *bar : {m_verticalBar.data(), m_horizontalBar.data()}) {
        if (bar)
            bar->UpdateStep();
    }
    RaiseOverlayBars();
}

void KiteScrollArea::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    EnsureOverlayBars();
    RaiseOverlayBars();
}

} // namespace kite_components
