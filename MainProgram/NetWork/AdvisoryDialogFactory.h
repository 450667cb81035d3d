#pragma once

#include <QString>

#include <functional>

class QObject;
class QWidget;

// Makes and shows the device check's three advisory windows: the hardware advisory, the BIOS
// advisory and the graphics driver tip. Each is made with parent as its parent (null when the
// main window is gone), turns its parent's mask on and is shown centred over the launcher
// window of parent; the call returns without waiting. The callbacks run on the GUI thread, at
// most once each and only while context exists. Tests hand the client a recording one.
class AdvisoryDialogFactory
{
public:
    virtual ~AdvisoryDialogFactory() = default;

    // "DeviceCheckDialog"; closed runs when it has closed.
    virtual void showDeviceCheckDialog(QWidget *parent, QObject *context, std::function<void()> closed) = 0;
    // "BIOSCheckDialog" with the recommended microcode revision and the guide address;
    // continued runs when the player has answered, closed when the window has gone after it.
    virtual void showBiosCheckDialog(const QString &recommendedVersion, const QString &guideUrl, QWidget *parent,
                                     QObject *context, std::function<void()> continued,
                                     std::function<void()> closed) = 0;
    // "GPUDriverTipDialog" for the adapter model with the local and the recommended driver
    // version; continued runs when the player has dismissed it, however.
    virtual void showGpuDriverTipDialog(const QString &gpuModel, const QString &currentVersion,
                                        const QString &recommendedVersion, const QString &guideUrl, QWidget *parent,
                                        QObject *context, std::function<void()> continued) = 0;

    // The factory of the real windows, which the views provide.
    static AdvisoryDialogFactory &standard();
};
