#pragma once

#include <QString>

class QWidget;

// The device check's way to the BIOS advisory layer of the home page: the first
// NxSDKLaunchContentWidget anywhere below the main window. Each call does nothing when window
// is null or holds no home page. Tests hand the client a recording one.
class BiosLayerPage
{
public:
    virtual ~BiosLayerPage() = default;

    virtual void showBiosCheckLayer(QWidget *window, const QString &url) = 0;
    virtual void hideBiosCheckLayer(QWidget *window) = 0;
    virtual void updateBiosGuideUrl(QWidget *window, const QString &url) = 0;

    // The home page's own layer, which the views provide.
    static BiosLayerPage &standard();
};
