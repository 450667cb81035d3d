// The main window's part of the launcher's own update: the offer, its checks of the network,
// the game download and the disk, the hand-off to the updater, and the installation of newer
// translation data.
#include "veldmaklauncher.h"

#include "Content/LauncherUpdate/launcherupdatemanager.h"
#include "GameEventSink.h"
#include "GameStateSource.h"
#include "LauncherConstants.h"
#include "MainWindow/ContentPageView.h"
#include "MainWindow/MainWindowViewFactory.h"
#include "NetWork/RequestSourceClient.h"
#include "NxSDKTools/NxSDKTools.h"
#include "Report/AppLifecycleReports.h"
#include "Report/InstallerEventReports.h"
#include "Setting/NxSDKSetting.h"

#include "KiteSmallInformationDialog.h"
#include "ToastWidget.h"
#include "log/NxSdkTraceLogManager.h"
#include "platform/PlatformFiles.h"
#include "platform/PlatformPaths.h"
#include "platform/ProgramNames.h"
#include "translation/TranslationManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QNetworkInformation>
#include <QTimer>

#include <limits>

using kite_components::KiteSmallInformationDialog;
using kite_components::KiteWindow;
using kite_components::ToastWidget;

namespace {

using Step = TraceLogEnum::VeldmakLauncherStep;

// The pause between the decision to leave and the close, used after a refused forced update and
// after the updater's start.
constexpr int kQuitDelayMs = 300;
constexpr int kTranslationDelayMs = 300;
constexpr int kToastMs = 3000;
// The package is downloaded, unpacked and kept beside the running version while it installs.
constexpr qint64 kRoomFactor = 6;

const QString kUpdaterLaunchArg = QStringLiteral("--from-mainprogram");
const QString kNoNetworkText = QStringLiteral("Unable to connect to the network, please check your network settings");
// %1 takes the volume. checkDiskSpace looks up the translation with this whole text as the key and
// fills the placeholder afterwards, so a translation has to keep %1.
const QString kNoRoomText = QStringLiteral("Insufficient space on drive %1, please clean up disk space and update");
const QString kForcedConfirmText = QStringLiteral(
    "An update is required before use. Updating or exiting will automatically pause the current game download "
    "process; you can resume the download later by clicking Continue Download.");
const QString kOptionalConfirmText = QStringLiteral(
    "The update will automatically pause the current game download process. You can click Continue Download to "
    "resume the progress later.");

// Calls without a trace id, as in checkDiskSpace, get a prefix made with an empty one.
QString prefix(Step step, const QString &traceId = QString())
{
    return NxSdkTraceLogManager::instance()->makeTraceLogPrefix(TraceLogEnum::LogModule::VeldmakLauncher, step,
                                                                traceId);
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The value the update panel's reports carry: "1" for a forced update, "0" for an optional one.
QString updateType(bool bForceUpdate)
{
    return bForceUpdate ? QStringLiteral("1") : QStringLiteral("0");
}

// kRoomFactor times the package, held at the largest number for a size no volume can have; -1
// (refused by the space check) for a negative size, which is no size at all.
qint64 roomNeeded(qint64 launchFileSize)
{
    if (launchFileSize < 0)
        return -1;
    // The limit is divided instead of the size being multiplied, because a signed overflow would
    // be undefined. The largest size that still passes is 1537228672809129301, and six times that
    // is 9223372036854775806, one below the maximum. An ordinary package of 200 MiB needs 1200
    // MiB.
    if (launchFileSize > std::numeric_limits<qint64>::max() / kRoomFactor)
        return std::numeric_limits<qint64>::max();
    return launchFileSize * kRoomFactor;
}

void showToast(QWidget *host, const QString &text, ToastWidget::Type type)
{
    ToastWidget::instance(host)->showTip(text, type, kToastMs);
}

} // namespace

void VeldmakLauncher::connectLauncherUpdate()
{
    // Without a manager no offer arrives through this signal, and leaveWithoutUpdate has nothing
    // to snooze. The pointer is guarded, so a manager that is destroyed later reads as null there.
    m_updateManager = m_views->launcherUpdateManager();
    if (m_updateManager)
        connect(m_updateManager, &LauncherUpdateManager::sigNotifyUpdate, this, &VeldmakLauncher::onUpdateLauncher);
}

// Asks for newer translation data under a fresh trace id; the answer arrives in
// onUpdateLauncherTranslation. It needs m_requestSource to be set, and each further call would add
// another connection, so that one answer would run the slot several times.
void VeldmakLauncher::startTranslationCheck()
{
    const QString traceId = NxSdkTraceLogManager::instance()->generateTraceId();
    m_requestSource->checkLauncherTranslation(traceId);
    connect(m_requestSource, &RequestSourceClient::sigUpdateLauncherTranslation, this,
            &VeldmakLauncher::onUpdateLauncherTranslation);
}

// Picks the window that the offer belongs to. If another window lies over the main one as an
// overlay, the dialog becomes its child, so that it appears above the overlay and not behind it.
// The dialog then also shares that window's lifetime: it is destroyed with the overlay.
QWidget *VeldmakLauncher::updateDialogParent(const QString &traceId)
{
    KiteWindow *host = KiteWindow::FindTopmostOverlayHost(this);
    if (host && host != this) {
        qInfo().noquote() << prefix(Step::ShowLauncherUpdateView_ParentIsSettingView, traceId)
                                 + QStringLiteral(" show update view on top of overlay host: ") + host->objectName();
        return host;
    }
    qInfo().noquote() << prefix(Step::ShowLauncherUpdateView_ParentIsThisView, traceId)
                             + QStringLiteral(" show update view on main window");
    return this;
}

// Receives an offer from the update manager, decides whether to show it and wires the answers to
// onUpdateNowClicked and onUpdateDeclined. Nothing is downloaded or started here, and details is
// only logged. The two tests at the start apply to forced and optional updates alike.
void VeldmakLauncher::onUpdateLauncher(bool bForceUpdate, QString version, QString details, qint64 launchFileSize,
                                       QString traceId, QString encryptedUpdateInfo, bool storeUpdate)
{
    qInfo().noquote() << prefix(Step::UpdateLauncher, traceId)
                             + QStringLiteral(" on update launcher, bForceUpdate: %1, version: %2, details: %3, "
                                              "launchFileSize:%4, storeUpdate: %5")
                                   .arg(flag(bForceUpdate), version, details)
                                   .arg(launchFileSize)
                                   .arg(flag(storeUpdate));
    // One offer at a time: a further one is dropped, not queued. Because WA_DeleteOnClose defers
    // the deletion, a dialog that was just closed still counts as open until the event loop has
    // destroyed it.
    if (dlg_) {
        qWarning().noquote() << prefix(Step::UpdateLauncher_MultipleShow, traceId)
                                    + QStringLiteral(" multiple show update view return");
        return;
    }
    // With the silent setting on, the offer ends here without a dialog or a panel report.
    if (NxSDKSetting::instance()->isUpdateLauncherSilence()) {
        qInfo().noquote() << prefix(Step::UpdateLauncher_Silence, traceId) + QStringLiteral(" silence update");
        return;
    }
    qInfo().noquote() << prefix(Step::UpdateLauncher_NotSilence, traceId)
                             + QStringLiteral(" not silence update,next show update view, new KiteSmallInformationDialog");
    reportAppLifecycleLoadStep(47);
    reportLauncherUpdatePanel(QStringLiteral("explore"), version, updateType(bForceUpdate));

    QWidget *parent = updateDialogParent(traceId);
    dlg_ = new KiteSmallInformationDialog(QStringLiteral("updateDlg"), parent);
    dlg_->setAttribute(Qt::WA_DeleteOnClose);
    dlg_->SetCloseWhenCloseButtonClicked(true);
    dlg_->SetInformationText(QStringLiteral("LatestLauncher Version: V%1"), {version});
    dlg_->SetParentWindowMaskAutoShowOrHide(true, false);
    dlg_->SetTitleText(QStringLiteral("update launcher"));
    // Takes back the setting made above for a forced update: the close button then only sends its
    // signal, and onUpdateDeclined closes the dialog and has the launcher leave.
    if (bForceUpdate)
        dlg_->SetCloseWhenCloseButtonClicked(false);
    dlg_->SetButtonYesText(QStringLiteral("Update Now"));
    if (bForceUpdate) {
        dlg_->SetButtonNoText(QStringLiteral("quit"));
        // The line break puts the coloured notice on a line of its own below the version.
        dlg_->InsertInformationText(QStringLiteral("\r\n"), QStringLiteral("#FF9D2A"));
        dlg_->InsertInformationText(QStringLiteral("You need update and to use launcher"), QStringLiteral("#FF9D2A"));
    } else {
        dlg_->SetButtonNoText(QStringLiteral("later"));
    }
    // A window in the tray or minimised shows the offer when it is shown next (showEvent).
    if (isVisible() && !isMinimized())
        dlg_->ShowToCenter(parent, 0);

    KiteSmallInformationDialog *dialog = dlg_;
    // The answers come long after this method has returned, so the lambdas hold copies of the
    // parameters. The window is the context object, so no answer is delivered once it has been
    // destroyed.
    connect(dialog, &KiteSmallInformationDialog::sButtonYesClicked, this,
            [this, bForceUpdate, version, launchFileSize, traceId, encryptedUpdateInfo] {
                onUpdateNowClicked(bForceUpdate, version, launchFileSize, traceId, encryptedUpdateInfo);
            });
    connect(dialog, &KiteSmallInformationDialog::sButtonNoClicked, this,
            [this, bForceUpdate, version, traceId] { onUpdateDeclined(bForceUpdate, version, traceId, false); });
    connect(dialog, &KiteWindow::sCloseButtonClicked, this,
            [this, bForceUpdate, version, traceId] { onUpdateDeclined(bForceUpdate, version, traceId, true); });
    // Runs however the dialog ends, including together with its overlay parent, and frees dlg_ for
    // the next offer.
    connect(dialog, &QObject::destroyed, this, [this, traceId] {
        qInfo().noquote() << prefix(Step::HideLauncherUpdateView, traceId) + QStringLiteral(" dlg_ set null");
        dlg_ = nullptr;
    });
}

// The checks run in a fixed order: network, running game update, disk space, content page
// download. The first that fails ends the attempt. Only when all have passed does the updater
// start.
void VeldmakLauncher::onUpdateNowClicked(bool bForceUpdate, const QString &version, qint64 launchFileSize,
                                         const QString &traceId, const QString &encryptedUpdateInfo)
{
    qInfo().noquote() << prefix(Step::UpdateLauncher_ClickYes, traceId)
                             + QStringLiteral(" user click yes, next start pre check");
    const QString type = updateType(bForceUpdate);
    // In the report "0" means passed and "1" failed; a check that was not reached stays empty. No
    // network gives "1" and an empty disk value, a full disk gives "0" and "1", and a passed pair
    // gives "0" and "0".
    QString networkCheck = QStringLiteral("0");
    QString diskSpaceCheck;

    qInfo().noquote() << prefix(Step::UpdateLauncher_CheckNetwork, traceId) + QStringLiteral(" check network start");
    // Without a backend, or without an instance, nothing can be told: the check passes.
    const MainWindowSystem::Reachability network = m_system.networkReachability();
    // A negative reachability stands for a missing instance and passes. Otherwise Online is
    // required, so a connection that reaches just the local network is refused, since the package
    // could not be fetched over it.
    if (network.backendLoaded && network.reachability >= 0
        && network.reachability != int(QNetworkInformation::Reachability::Online)) {
        // Shown from the event loop, after this click handler has returned. This branch does not
        // close the offer, so the player can try again when the network is back.
        QTimer::singleShot(1, this, [this] { showToast(this, kNoNetworkText, ToastWidget::Error); });
        networkCheck = QStringLiteral("1");
        reportLauncherUpdatePanelClickStart(version, type, networkCheck, diskSpaceCheck);
        qWarning().noquote() << prefix(Step::UpdateLauncher_Failed_NetworkNotAvailable, traceId)
                                    + QStringLiteral(" network not available, return, loadDefaultBackend status:%1"
                                                     ", reachability status:%2")
                                          .arg(flag(network.backendLoaded), QString::number(network.reachability));
        return;
    }
    qInfo().noquote() << prefix(Step::UpdateLauncher_CheckNetwork_Pass, traceId)
                             + QStringLiteral(" Network check passed: loadDefaultBackend status %1")
                                   .arg(flag(network.backendLoaded));

    // A running game update needs the player's consent first. The offer gives way to the
    // confirmation dialog, and the disk check is left to onConfirmUpdateAccepted, so it is made
    // when the player agrees. The confirmation takes no version, and no click report is sent on
    // this path.
    if (m_views->services().gameState->updating()) {
        if (dlg_)
            dlg_->close();
        qInfo().noquote() << prefix(Step::UpdateLauncher_CheckGameUpdating_Updating, traceId)
                                 + QStringLiteral(" game is updating, next show confirm dlg");
        showConfirmUpdateLauncherDlg(bForceUpdate, launchFileSize, encryptedUpdateInfo, traceId);
        return;
    }
    qInfo().noquote() << prefix(Step::UpdateLauncher_CheckGameUpdating_Pass, traceId)
                             + QStringLiteral(" game is not updating, next check disk space");
    const QString targetDir = NxSDKTools::installRootDir();
    qInfo().noquote() << prefix(Step::UpdateLauncher_CheckDiskSpace, traceId)
                             + QStringLiteral(" check disk space, launchFileSize=%1 targetDir=%2")
                                   .arg(launchFileSize)
                                   .arg(targetDir);
    // Checked while the offer is still open: on failure it is not closed here, so the player can
    // free some space and press the button again.
    if (!checkDiskSpace(dlg_, launchFileSize, targetDir)) {
        qWarning().noquote() << prefix(Step::UpdateLauncher_Failed_DiskSpaceNotEnough, traceId)
                                    + QStringLiteral(" disk space not enough, return");
        diskSpaceCheck = QStringLiteral("1");
        reportLauncherUpdatePanelClickStart(version, type, networkCheck, diskSpaceCheck);
        return;
    }
    diskSpaceCheck = QStringLiteral("0");
    qInfo().noquote() << prefix(Step::UpdateLauncher_DiskSpaceEnough, traceId) + QStringLiteral(" disk space enough");
    reportLauncherUpdatePanelClickStart(version, type, networkCheck, diskSpaceCheck);
    if (dlg_)
        dlg_->close();
    // A separate question from gameState->updating() above: this one asks the content page. Going
    // on would end the launcher in the middle of that download, so the attempt stops with a toast,
    // although the offer has been closed and the click reported by then.
    if (m_contentWidget && m_contentWidget->isDownLoading()) {
        showToast(this, QStringLiteral("downloading"), ToastWidget::Error);
        qWarning().noquote() << prefix(Step::UpdateLauncher_Failed, traceId)
                                    + QStringLiteral("  m_contentWidget downloading, return");
        return;
    }
    reportAppLifecycleLoadStep(50);
    qInfo().noquote() << prefix(Step::UpdateLauncher_PreCheckSuccess, traceId)
                             + QStringLiteral(" pre check success, next start update.exe and quit");
    startUpdaterAndQuit(encryptedUpdateInfo, traceId);
}

// Both the no button and the close button end here; closeButton changes just the log line and the
// reported action. The no button is reported as click_later for a forced update too, where its
// label reads quit.
void VeldmakLauncher::onUpdateDeclined(bool bForceUpdate, const QString &version, const QString &traceId,
                                       bool closeButton)
{
    if (closeButton) {
        qInfo().noquote() << prefix(Step::UpdateLauncher_ClickClose, traceId)
                                 + QStringLiteral(" user click close, bForceUpdate:%1").arg(flag(bForceUpdate));
    } else {
        qInfo().noquote() << prefix(Step::UpdateLauncher_ClickNo, traceId)
                                 + QStringLiteral(" user click no, bForceUpdate:%1").arg(flag(bForceUpdate));
    }
    reportLauncherUpdatePanel(closeButton ? QStringLiteral("click_x") : QStringLiteral("click_later"), version,
                              updateType(bForceUpdate));
    // Needed for a forced update, whose close button does not close the dialog by itself.
    if (dlg_)
        dlg_->close();
    leaveWithoutUpdate(bForceUpdate);
}

// The common end of both dialogs when the player refuses. A forced update makes the launcher quit;
// an optional one snoozes the manager's timer and lets the launcher go on.
void VeldmakLauncher::leaveWithoutUpdate(bool bForceUpdate)
{
    if (bForceUpdate) {
        // The launcher may not be used without the update.
        pauseGameDownloadIfUpdating();
        // The event loop keeps running for 300 ms after the pause was sent, before closeEvent
        // starts its cleanup. close() is called directly, not through onCloseRequested, so neither
        // the exit question nor the tray choice can keep the launcher open.
        QTimer::singleShot(kQuitDelayMs, this, [this] { close(); });
        return;
    }
    if (m_updateManager)
        m_updateManager->snoozeTimer();
}

// Stands between the offer and the updater while a game update runs. Yes leads to
// onConfirmUpdateAccepted; no and the close button both lead to leaveWithoutUpdate, so refusing
// here has the same effect as refusing the offer itself.
void VeldmakLauncher::showConfirmUpdateLauncherDlg(bool bForceUpdate, qint64 launchFileSize,
                                                   QString encryptedUpdateInfo, QString traceId)
{
    qInfo().noquote() << prefix(Step::UpdateLauncher_ShowConfirmDlg, traceId)
                             + QStringLiteral(" game is updating, show confirm dlg, is force update=%1 launch file size=%2")
                                   .arg(flag(bForceUpdate))
                                   .arg(launchFileSize);
    QWidget *parent = this;
    KiteWindow *host = KiteWindow::FindTopmostOverlayHost(this);
    // The same choice of parent as in updateDialogParent, logged under this dialog's own step.
    if (host && host != this) {
        qInfo().noquote() << prefix(Step::UpdateLauncher_ShowConfirmDlg, traceId)
                                 + QStringLiteral(" overlay host is visible, show confirm dlg on top of overlay, host=")
                                 + host->objectName();
        parent = host;
    }
    auto *dialog = new KiteSmallInformationDialog(QStringLiteral("ConfirmUpdateLauncherDlg"), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Unlike the offer, this dialog closes by its close button even for a forced update. The
    // launcher still leaves then, because the handler below calls leaveWithoutUpdate.
    dialog->SetCloseWhenCloseButtonClicked(true);
    dialog->SetInformationText(bForceUpdate ? kForcedConfirmText : kOptionalConfirmText);
    dialog->SetButtonNoText(bForceUpdate ? QStringLiteral("quit") : QStringLiteral("later"));
    dialog->SetParentWindowMaskAutoShowOrHide(true, false);
    dialog->SetTitleText(QStringLiteral("Update confirmation"));
    dialog->SetButtonYesText(QStringLiteral("Update Now"));
    dialog->ShowToCenter(parent, 0);

    // With the dialog as context the handlers cannot outlive it. The captured pointer stays valid
    // through each handler, since close() merely schedules the deletion.
    connect(dialog, &KiteSmallInformationDialog::sButtonYesClicked, dialog,
            [this, dialog, launchFileSize, encryptedUpdateInfo, traceId] {
                onConfirmUpdateAccepted(dialog, launchFileSize, encryptedUpdateInfo, traceId);
            });
    connect(dialog, &KiteSmallInformationDialog::sButtonNoClicked, dialog, [this, dialog, bForceUpdate, traceId] {
        qInfo().noquote() << prefix(Step::UpdateLauncher_ClickNo, traceId)
                                 + QStringLiteral(" confirm dlg click no, bForceUpdate:%1").arg(flag(bForceUpdate));
        dialog->close();
        leaveWithoutUpdate(bForceUpdate);
    });
    connect(dialog, &KiteWindow::sCloseButtonClicked, dialog, [this, dialog, bForceUpdate, traceId] {
        qInfo().noquote() << prefix(Step::UpdateLauncher_ClickClose, traceId)
                                 + QStringLiteral(" confirm dlg click close, bForceUpdate:%1").arg(flag(bForceUpdate));
        dialog->close();
        leaveWithoutUpdate(bForceUpdate);
    });
}

// Takes up the path that onUpdateNowClicked left for the confirmation. The network was checked
// before this dialog opened and is not checked again; the disk is checked here for the first time.
void VeldmakLauncher::onConfirmUpdateAccepted(KiteSmallInformationDialog *dialog, qint64 launchFileSize,
                                              const QString &encryptedUpdateInfo, const QString &traceId)
{
    qInfo().noquote() << prefix(Step::UpdateLauncher_ClickYes, traceId) + QStringLiteral(" confirm dlg click yes");
    const QString targetDir = NxSDKTools::installRootDir();
    qInfo().noquote() << prefix(Step::UpdateLauncher_CheckDiskSpace, traceId)
                             + QStringLiteral(" check disk space, launchFileSize=%1 targetDir=%2")
                                   .arg(launchFileSize)
                                   .arg(targetDir);
    // Tested before anything is changed: if there is no room, the game download keeps running and
    // this method leaves the dialog open.
    if (!checkDiskSpace(dialog, launchFileSize, targetDir)) {
        qWarning().noquote() << prefix(Step::UpdateLauncher_Failed_DiskSpaceNotEnough, traceId)
                                    + QStringLiteral(" disk space not enough, return");
        return;
    }
    qInfo().noquote() << prefix(Step::UpdateLauncher_DiskSpaceEnough, traceId) + QStringLiteral(" disk space enough");
    // The download is paused before the updater starts, because startUpdaterAndQuit ends the
    // launcher shortly afterwards in any case.
    pauseGameDownloadIfUpdating();
    dialog->close();
    qInfo().noquote() << prefix(Step::UpdateLauncher_PreCheckSuccess, traceId)
                             + QStringLiteral(" pre check success, next start update.exe and quit");
    startUpdaterAndQuit(encryptedUpdateInfo, traceId);
}

// Measures the free space at targetDir and compares it with roomNeeded. The toast is shown on the
// main window whichever dialog asked, so parent has no influence.
bool VeldmakLauncher::checkDiskSpace(QWidget *parent, qint64 launchFileSize, QString targetDir)
{
    Q_UNUSED(parent);
    const qint64 available = PlatformFiles::freeBytes(targetDir);
    qInfo().noquote() << prefix(Step::UpdateLauncher_CheckDiskSpace)
                             + QStringLiteral(" targetDir:%1 launchFileSize:%2 availableSpace:%3")
                                   .arg(targetDir)
                                   .arg(launchFileSize)
                                   .arg(available);
    // A package of 150 MiB needs 900 MiB, so a volume with 800 MiB free is refused. A negative
    // package size becomes -1 in roomNeeded and is refused as well.
    if (PlatformFiles::hasRoomFor(available, roomNeeded(launchFileSize)))
        return true;
    // The volume by its mount point, where Windows names the drive letter.
    const QString volume = NxSDKTools::storageInfoForPath(targetDir).rootPath();
    // Translated first and filled afterwards: with the volume already inserted, the text would no
    // longer match its translation key.
    showToast(this, TranslationManager::instance()->translate(kNoRoomText, QStringLiteral("Global")).arg(volume),
              ToastWidget::Warning);
    return false;
}

// Hands the update over to a separate program, so that the launcher can be gone while its files
// are replaced. The update order is passed on exactly as it was received; nothing here reads or
// checks it.
void VeldmakLauncher::startUpdaterAndQuit(QString encryptedUpdateInfo, QString traceId)
{
    // filePath just joins the directory and the name and does not look at the disk. Whether the
    // file exists is asked later, for the log, if the start fails.
    const QString updaterPath = QDir(PlatformPaths::programDir()).filePath(QString::fromLatin1(programs::kUpdater));
    // Each argument is a name and a value joined by a colon, and the updater has to know these
    // names. They travel as separate list entries, so a space in a value does not split it.
    const QString versionArg = QStringLiteral("launcherVersion:") + launcher::applicationVersion();
    const QString traceArg = QStringLiteral("traceId:") + traceId;
    const QString orderArg = QStringLiteral("encryptedUpdateInfo:") + encryptedUpdateInfo;
    qInfo().noquote() << prefix(Step::UpdateLauncher_StartUpdaterAndQuit, traceId)
                             + QStringLiteral(" start update.exe and quit, updaterPath: %1, kUpdaterLaunchArg: %2, "
                                              "curVersionArg: %3, encryptedUpdateArg: %4")
                                   .arg(updaterPath, kUpdaterLaunchArg, versionArg, orderArg);
    if (NxSDKTools::executeProcess(updaterPath, {kUpdaterLaunchArg, versionArg, traceArg, orderArg}, false)) {
        qInfo().noquote() << prefix(Step::UpdateLauncher_StartUpdater_Success, traceId)
                                 + QStringLiteral(" start update.exe success");
    } else {
        qCritical().noquote() << prefix(Step::UpdateLauncher_StartUpdater_Failed, traceId)
                                     + QStringLiteral(" start update.exe failed, file exist: %1")
                                           .arg(flag(QFileInfo::exists(updaterPath)));
    }
    // The launcher ends whether or not the updater started.
    QTimer::singleShot(kQuitDelayMs, this, [this, traceId] {
        qInfo().noquote() << prefix(Step::UpdateLauncher_QuitLauncher, traceId) + QStringLiteral(" quit launcher");
        // close() comes first so that closeEvent does its reporting, flush and cleanup before
        // quit() asks the application to end.
        close();
        QCoreApplication::quit();
    });
}

// Sends the same event as a click on pause, so the game's own handling stops the download. The
// test keeps a pause from being sent when no update is running; callers need not ask beforehand.
void VeldmakLauncher::pauseGameDownloadIfUpdating()
{
    if (m_views->services().gameState->updating())
        m_views->services().gameEvents->processEvent(UserClickedPause, QString());
}

void VeldmakLauncher::onUpdateLauncherTranslation(bool bNeedTranslation, QString version, QString targetFile,
                                                  QString traceId)
{
    qInfo().noquote() << prefix(Step::UpdateLauncher_UpdateTranslation, traceId)
                             + QStringLiteral(" onUpdateLauncherTranslation, bNeedTranslation: %1, version: %2, "
                                              "targetFile: %3")
                                   .arg(flag(bNeedTranslation), version, targetFile);
    // The answer also arrives when the data is current, and then nothing is replaced.
    if (!bNeedTranslation)
        return;
    // The lambda holds copies of both strings, because the parameters are gone when it runs 300 ms
    // later. With the window as context, the update is dropped if the window is destroyed in the
    // meantime.
    QTimer::singleShot(kTranslationDelayMs, this, [version, targetFile] {
        TranslationManager::instance()->updateTranslationData(version, targetFile, true);
    });
}
