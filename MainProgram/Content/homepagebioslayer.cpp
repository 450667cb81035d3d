/*
 * Routes BIOS layer calls that name only a window to the home page found below that window. The
 * page is looked up anew on each call, so no pointer to it is kept that could outlive it. A null
 * window, or one without a home page, makes the call do nothing.
 */
#include "NetWork/BiosLayerPage.h"

#include "Content/contentwidget.h"

#include <QWidget>

namespace {

NxSDKLaunchContentWidget *homePage(QWidget *window)
{
    return window ? window->findChild<NxSDKLaunchContentWidget *>() : nullptr;
}

// The layer of the first home page below the window.
class HomePageBiosLayer final : public BiosLayerPage
{
public:
    void showBiosCheckLayer(QWidget *window, const QString &url) override
    {
        if (NxSDKLaunchContentWidget *page = homePage(window))
            page->showBiosCheckLayer(url);
    }
    void hideBiosCheckLayer(QWidget *window) override
    {
        if (NxSDKLaunchContentWidget *page = homePage(window))
            page->hideBiosCheckLayer();
    }
    void updateBiosGuideUrl(QWidget *window, const QString &url) override
    {
        if (NxSDKLaunchContentWidget *page = homePage(window))
            page->updateBiosGuideUrl(url);
    }
};

} // namespace

BiosLayerPage &BiosLayerPage::standard()
{
    static HomePageBiosLayer page;
    return page;
}
