/*
 * Puts up the device, BIOS and GPU driver advisories for callers that know only the
 * AdvisoryDialogFactory interface. Each method creates its dialog under the parent, connects the
 * caller's callbacks and only then shows it, so that no signal can come before its connection. The
 * methods return without handing out the dialog; the callbacks are the caller's only news of it.
 */
#include "NetWork/AdvisoryDialogFactory.h"

#include "Game/View/gamemenu/bioscheckdialog.h"
#include "Game/View/gamemenu/devicecheckdialog.h"
#include "Game/View/gamemenu/gpudrivertipdialog.h"
#include "NxSDKTools/NxSDKTools.h"
#include "veldmaklauncher.h"

#include <QObject>

namespace {

// Mask on, centred over the launcher window the parent belongs to.
void showAdvisory(kite_components::KiteWindow *dialog, QWidget *parent)
{
    dialog->SetParentWindowMaskAutoShowOrHide(true, false);
    dialog->ShowToCenter(NxSDKTools::findLauncherWindow(parent), 0);
}

// The launcher's own advisory windows.
class StandardAdvisoryDialogs final : public AdvisoryDialogFactory
{
public:
    void showDeviceCheckDialog(QWidget *parent, QObject *context, std::function<void()> closed) override
    {
        auto *dialog = new DeviceCheckDialog(QStringLiteral("DeviceCheckDialog"), parent);
        // The callback runs at most once, and not at all if context is destroyed before the dialog
        // reports its closing.
        QObject::connect(dialog, &DeviceCheckDialog::sClosed, context, std::move(closed), Qt::SingleShotConnection);
        showAdvisory(dialog, parent);
    }

    void showBiosCheckDialog(const QString &recommendedVersion, const QString &guideUrl, QWidget *parent,
                             QObject *context, std::function<void()> continued,
                             std::function<void()> closed) override
    {
        auto *dialog = new BIOSCheckDialog(QStringLiteral("BIOSCheckDialog"), recommendedVersion, guideUrl, parent);
        // The two connections are independent: continuing does not cancel the closed callback, so
        // a dialog that emits both signals runs both callbacks, each once.
        QObject::connect(dialog, &BIOSCheckDialog::sContinueAfterBiosCheck, context, std::move(continued),
                         Qt::SingleShotConnection);
        QObject::connect(dialog, &BIOSCheckDialog::sClosed, context, std::move(closed), Qt::SingleShotConnection);
        showAdvisory(dialog, parent);
    }

    void showGpuDriverTipDialog(const QString &gpuModel, const QString &currentVersion,
                                const QString &recommendedVersion, const QString &guideUrl, QWidget *parent,
                                QObject *context, std::function<void()> continued) override
    {
        auto *dialog = new GPUDriverTipDialog(QStringLiteral("GPUDriverTipDialog"), gpuModel, currentVersion,
                                              recommendedVersion, guideUrl, parent);
        // This advisory takes no closed callback, so a caller is not told when the player closes
        // it without continuing.
        QObject::connect(dialog, &GPUDriverTipDialog::sContinueAfterGpuDriverTip, context, std::move(continued),
                         Qt::SingleShotConnection);
        showAdvisory(dialog, parent);
    }
};

} // namespace

AdvisoryDialogFactory &AdvisoryDialogFactory::standard()
{
    // Created on the first call and kept until the program ends, so callers may hold on to the
    // reference. It has no data members, so its users share no state through it.
    static StandardAdvisoryDialogs factory;
    return factory;
}
