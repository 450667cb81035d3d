/*
 * Forwards each layer call to the home page found below the given window, looking the page up anew
 * every time, so no pointer to a page is kept that could dangle.
 */
#include "NetWork/BiosLayerPage.h"

#include "Content/contentwidget.h"

#include <QWidget>

namespace {

NxSDKLaunchContentWidget *homePage(QWidget *window)
{
    return window ? window->findChild<NxSDKLaunchContentWidget *>() : nullptr;
}

} // namespace

void BiosLayerPage::showBiosCheckLayer(QWidget *window, const QString &url)
{
    if (NxSDKLaunchContentWidget *page = homePage(window))
        page->showBiosCheckLayer(url);
}

void BiosLayerPage::hideBiosCheckLayer(QWidget *window)
{
    if (NxSDKLaunchContentWidget *page = homePage(window))
        page->hideBiosCheckLayer();
}

void BiosLayerPage::updateBiosGuideUrl(QWidget *window, const QString &url)
{
    if (NxSDKLaunchContentWidget *page = homePage(window))
        page->updateBiosGuideUrl(url);
}

BiosLayerPage &BiosLayerPage::standard()
{
    // Created on the first call and shared by all later callers.
    static BiosLayerPage page;
    return page;
}
