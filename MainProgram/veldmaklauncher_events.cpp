// The main window's tray, close, minimise, game, power, network and memory handling.
#include "veldmaklauncher.h"

#include "CommonWidget/configclosedialog.h"
#include "GameStateSource.h"
#include "MainWindow/MainWindowViewFactory.h"
#include "MainWindow/BackgroundMediaControl.h"
#include "MainWindow/ContentPageView.h"
#include "MainWindow/UPowerWatcher.h"
#include "Report/AppLifecycleReports.h"
#include "Report/HomeEventReports.h"
#include "Setting/NxSDKSetting.h"

#include "KiteMenu.h"
#include "KiteSmallInformationDialog.h"
#include "ToastWidget.h"
#include "commontool/CommonSDKTools.h"
#include "log/NxSDKLogReport.h"
#include "log/NxSdkTraceLogManager.h"
#include "translation/TranslationManager.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QIcon>
#include <QThread>
#include <QWidgetAction>

using kite_components::KiteMenu;
using kite_components::KiteSmallInformationDialog;

namespace {

const QString kWindowName = QStringLiteral("VeldmakLauncher");
const QString kTrayIcon = QStringLiteral(":/images/imgs/topbar/AppIco.png");

// Game resource states whose progress an exit loses.
constexpr int kStateExtracting = 10;
constexpr int kStateResourceVerifing = 11;

// Windows message numbers the power and session handling speaks in.
constexpr quint32 kWmPowerBroadcast = 0x218;
constexpr quint32 kWmQueryEndSession = 0x11;
constexpr quint32 kWmEndSession = 0x16;

// Both limits are in bytes. logMemoryUsage compares them with the raw working set, before
// mebibytes rounds it for the log line.
constexpr quint64 kOneGiB = 1073741824ULL;
constexpr quint64 kTwoGiB = 2147483648ULL;

// Gives the tray menu its dark look. The eight-digit colours follow Qt's #AARRGGBB order, so
// #14FFFFFF is white with an alpha of 0x14, which is 20 of 255 or about 8 percent, laid over the
// #151515 background. Hover and pressed share their colours, so a press shows no further change.
void styleTrayMenu(KiteMenu &menu)
{
    menu.EnableAutoWidth(136);
    menu.EnableCustomBackground(true);
    menu.SetBackgroundColorParams(QStringLiteral("#151515"), true);
    menu.SetBorderColorParams(QStringLiteral("#656565"), true);
    menu.SetBorderWidth(1, true);
    menu.SetBorderRadius(8, true);
    menu.SetItemSpacing(4, true);
    menu.SetMenuPadding(QMargins(4, 4, 4, 4), true);
    menu.SetItemBackgroundColorParams(KiteMenu::Normal, QStringLiteral("#151515"), true);
    menu.SetItemBackgroundColorParams(KiteMenu::Hover, QStringLiteral("#14FFFFFF"), true);
    menu.SetItemBackgroundColorParams(KiteMenu::Pressed, QStringLiteral("#14FFFFFF"), true);
    menu.SetItemTextColorParams(KiteMenu::Normal, QStringLiteral("#FFFFFF"), true);
    menu.SetItemTextColorParams(KiteMenu::Hover, QStringLiteral("#FED171"), true);
    menu.SetItemTextColorParams(KiteMenu::Pressed, QStringLiteral("#FED171"), true);
    menu.SetItemBorderRadius(4, true);
    menu.SetItemMargins(QMargins(8, 4, 8, 4), true);
    menu.SetItemFontSize(14, true);
    menu.SetItemFontWeight(400, true);
    menu.SetItemTextCentered(false);
}

// Shifting by 20 bits divides by 1048576 and rounds down: 1610612736 bytes give 1536, and anything
// below one mebibyte gives 0. The log fields named MB carry these values.
quint64 mebibytes(quint64 bytes)
{
    return bytes >> 20;
}

} // namespace

// ---- Tray ----

void VeldmakLauncher::initTray()
{
    // The window is the parent of both the icon and the menu. setContextMenu takes no ownership,
    // so the menu needs this parent to be destroyed with the window.
    m_trayIcon = new QSystemTrayIcon(QIcon(kTrayIcon), this);
    auto *menu = new KiteMenu(this);
    styleTrayMenu(*menu);
    m_restoreAction = menu->AddCustomItem(QStringLiteral("show main window"), QStringLiteral("restoreAction"));
    m_quitAction = menu->AddCustomItem(QStringLiteral("quit process"), QStringLiteral("quitAction"));
    connect(m_restoreAction, &QAction::triggered, this, &VeldmakLauncher::OnShowMainwindowByTrayIcon);
    // Ends the event loop directly. This path passes neither onCloseRequested nor closeEvent, so
    // it asks no question and shows no dialog.
    connect(m_quitAction, &QAction::triggered, this, [] { QCoreApplication::exit(0); });
    m_trayIcon->setContextMenu(menu);
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &VeldmakLauncher::onTrayIconActivated);
    retranslateTrayToolTip();
    m_trayIcon->show();
}

void VeldmakLauncher::retranslateTrayToolTip()
{
    // Before initTray has run there is no icon and the call does nothing. initTray calls this
    // method itself once the icon exists, which sets the first text.
    if (!m_trayIcon)
        return;
    m_trayIcon->setToolTip(
        TranslationManager::instance()->translate(QStringLiteral("Veldmark"), QStringLiteral("Global")));
}

void VeldmakLauncher::onTrayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    // A single click or the request for the context menu also arrives here as an activation and is
    // ignored.
    if (reason != QSystemTrayIcon::DoubleClick)
        return;
    // The double click alone sets this value. The menu's restore item reaches showFromTray through
    // OnShowMainwindowByTrayIcon and leaves m_loginType as it was.
    m_loginType = QStringLiteral("3");
    showFromTray();
}

void VeldmakLauncher::OnShowMainwindowByTrayIcon()
{
    showFromTray();
}

// The common way back for the double click and the menu item. showNormal also undoes a minimised
// state, in which case changeEvent resumes the background with "restore" as well, so the media
// controller can get two Resume calls for one return.
void VeldmakLauncher::showFromTray()
{
    showNormal();
    activateWindow();
    resumeBackground(QStringLiteral("resume"));
}

void VeldmakLauncher::pauseBackground(const QString &reason)
{
    // changeEvent and the tray handlers can call this pair without knowing whether a media
    // controller is set; with none, the request is dropped.
    if (m_mediaController)
        m_mediaController->Pause(reason);
}

void VeldmakLauncher::resumeBackground(const QString &reason)
{
    if (m_mediaController)
        m_mediaController->Resume(reason);
}

// ---- Close request ----

void VeldmakLauncher::onCloseRequested()
{
    qInfo().noquote() << QStringLiteral("m_topBarWidget  WindowCloseEvent ");
    // Without a content page there is nobody to ask about a running download, and the close
    // request is dropped.
    if (!m_contentWidget)
        return;
    // The extra question is for the one combination that would end a download: one is running and
    // closing means exit. If closing means hiding to the tray, the process and its download go on,
    // so runCloseChoice is called at once.
    if (m_contentWidget->isDownLoading() && NxSDKSetting::instance()->isDirectClose()) {
        showExitConfirmation();
        return;
    }
    runCloseChoice();
}

// Carries out the player's choice between exit and tray, asking for it first if it was never made.
// It is called directly from onCloseRequested, or after the player has confirmed the loss of a
// running download.
void VeldmakLauncher::runCloseChoice()
{
    NxSDKSetting *settings = NxSDKSetting::instance();
    if (settings->isFirstStart()) {
        reportHomeEvent(QStringLiteral("close_panel"), QStringLiteral("explore"));
        // exec runs a nested event loop in which the window can be destroyed, and the dialog with
        // it as its child. Both pointers are guarded for that: deleting a dialog that is already
        // gone is then a delete of null, and the test of self keeps the code below from touching
        // members of a dead window.
        const QPointer<VeldmakLauncher> self(this);
        const QPointer<NxConfigCloseDialog> dialog = new NxConfigCloseDialog(kWindowName, this);
        dialog->SetParentWindowMaskAutoShowOrHide(true, false);
        const int result = dialog->exec();
        delete dialog.data();
        if (!self)
            return;
        // Any result but 1 means that no choice was made, for instance because hideEvent closed
        // the dialog along with the window. The first-start mark stays set, so the next close
        // request asks again.
        if (result != 1) {
            qInfo() << "[VeldmakLauncher]" << "NxConfigCloseDialog closeClicked or mainwindow is not visible";
            return;
        }
        // The dialog has stored the choice itself.
        settings->setFirstStart(false);
    }
    // Read after the dialog, so a choice stored a moment ago already counts for this close.
    if (settings->isDirectClose())
        close();
    else
        hideToTray();
}

void VeldmakLauncher::hideToTray()
{
    // Without a tray a hidden window could not be brought back: it is minimised instead.
    if (m_system.systemTrayAvailable())
        hide();
    else
        showMinimized();
}

void VeldmakLauncher::showExitConfirmation()
{
    // onCloseRequested calls this while the content page reports a download. States 10 and 11 get
    // the text about lost progress; every other state is treated as a plain download and gets the
    // text about stopping it.
    const int state = m_views->services().gameState->currentGameResourceState();
    QString body;
    if (state == kStateExtracting || state == kStateResourceVerifing) {
        body = QStringLiteral("Exiting now will not save the current download and installation progress. "
                              "Are you sure you want to exit?");
        qInfo() << "exit GameControllerState" << state;
    } else {
        body = QStringLiteral("Exiting the launcher now will stop the game download. Are you sure you want to exit?");
        qInfo() << "exit GameControllerState_GameDownloading";
    }

    auto *dialog = new KiteSmallInformationDialog(QStringLiteral("infodlg"), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetTitleText(QStringLiteral("Tip"));
    dialog->SetInformationText(body);
    // The labels are the reverse of the signal names: the "yes" button reads Cancel and keeps the
    // launcher open, the "no" button reads Confirm and goes on with the exit. Swapping the texts
    // without swapping the handlers below would turn both answers round.
    dialog->SetButtonYesText(QStringLiteral("Cancel"));
    dialog->SetButtonNoText(QStringLiteral("Confirm"));
    dialog->SetCloseWhenCloseButtonClicked(true);
    dialog->SetParentWindowMaskAutoShowOrHide(true, false);
    // The dialog is the context object, so the connection ends with it. close() on a widget with
    // WA_DeleteOnClose defers the deletion, and the dialog is closed first so that it is gone from
    // view before runCloseChoice may open its own.
    connect(dialog, &KiteSmallInformationDialog::sButtonNoClicked, dialog, [this, dialog] {
        reportHomeEvent(QStringLiteral("close_update_panel"), QStringLiteral("click_confirm"));
        dialog->close();
        runCloseChoice();
    });
    connect(dialog, &KiteSmallInformationDialog::sButtonYesClicked, dialog, [dialog] {
        reportHomeEvent(QStringLiteral("close_update_panel"), QStringLiteral("click_cancel"));
        dialog->close();
    });
    connect(dialog, &KiteSmallInformationDialog::sCloseButtonClicked, dialog, [] {
        reportHomeEvent(QStringLiteral("close_update_panel"), QStringLiteral("click_x"));
    });
    dialog->ShowToCenter(this, 0);
    reportHomeEvent(QStringLiteral("close_update_panel"), QStringLiteral("explore"));
}

// ---- Close, hide, minimise ----

void VeldmakLauncher::closeEvent(QCloseEvent *event)
{
    qInfo() << "VeldmakLauncher [closeEvent]";
    if (!event) {
        qWarning() << "[closeEvent]" << "closeEvent is nullptr";
        return;
    }
    // The order matters here: toasts are shut down first, then the exit step is reported, then the
    // events are flushed. An event reported after the flush would find no later flush in this
    // method.
    kite_components::ToastWidget::beginApplicationShutdown();
    reportAppLifecycleLoadStepOnExit(300);
    m_system.finalEventFlush();
    if (m_contentWidget)
        m_contentWidget->cleanupBeforeExit();
    event->accept();
    qDebug() << "[closeEvent]" << "closeEvent accept";
    KiteWindow::closeEvent(event);
    // The application does not quit on its last window closing, so this close ends the event
    // loop itself. Without a running loop there is nothing to end.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

void VeldmakLauncher::hideEvent(QHideEvent *event)
{
    // The close question belongs to a visible window. Closing it here also ends the nested loop
    // that runCloseChoice waits in, so hiding the window by another route does not leave that call
    // hanging.
    const QList<NxConfigCloseDialog *> dialogs = findChildren<NxConfigCloseDialog *>();
    for (NxConfigCloseDialog *dialog : dialogs)
        dialog->close();
    KiteWindow::hideEvent(event);
}

void VeldmakLauncher::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange) {
        const bool minimized = isMinimized();
        // Window state changes also arrive for maximising, so the last minimised state is kept and
        // only a real switch acts. Normal to maximised compares false with false and does nothing;
        // normal to minimised pauses the background, and the way back resumes it.
        if (minimized != m_isMinimized) {
            m_isMinimized = minimized;
            if (minimized)
                pauseBackground(QStringLiteral("minimize"));
            else
                resumeBackground(QStringLiteral("restore"));
        }
    }
    KiteWindow::changeEvent(event);
}

void VeldmakLauncher::onWindowMinium()
{
    reportAppLifecycleLoadStep(290);
    // The background needs no call here: the state change reaches changeEvent, which pauses it.
    showMinimized();
}

void VeldmakLauncher::onWindowClose(bool bAskClose)
{
    qInfo() << "[onWindowClose]" << bAskClose;
    close();
}

void VeldmakLauncher::onProcessStarted(bool bCloseAsk)
{
    qDebug() << "[onExecuteProcessFinished]" << bCloseAsk;
    // Hidden, not closed: the process and its event loop go on, so OnGameExit can bring the window
    // back later.
    hide();
}

// ---- Game ----

void VeldmakLauncher::OnGameExit()
{
    // A missing value means on, as the installer writes it and the settings page shows it: a
    // player who never touched the box gets the launcher back that the box promises.
    const int showAgain =
        CommonSDKTools::uninstallRegistry().value(QStringLiteral("IsStartGameLauncher"), 1).toInt();
    // Any number other than 0 shows the window. Text that is not a number also becomes 0 through
    // toInt and keeps it hidden.
    if (showAgain == 0)
        return;
    showNormal();
    activateWindow();
    resumeBackground(QStringLiteral("resume"));
}

// ---- Power and session ----

bool VeldmakLauncher::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result)
{
    // Only Windows delivers these types; on Linux power and session news come from logind.
    if (eventType == "windows_generic_MSG" || eventType == "windows_dispatcher_MSG")
        return winEvent(static_cast<WindowMessage *>(message), result);
    // False leaves the event to Qt's normal handling.
    return false;
}

// Returning true stops the message here, with *result as the answer to the system. Only the power
// broadcast is answered this way; the session messages are logged and passed on, so Qt still
// handles them.
bool VeldmakLauncher::winEvent(WindowMessage *message, qintptr *result)
{
    if (!message)
        return false;
    switch (message->message) {
    case kWmPowerBroadcast:
        handlePowerBroadcast(message->wParam, message->lParam);
        if (result)
            *result = 1;
        return true;
    case kWmQueryEndSession:
        qDebug() << "[winEvent] the system is about to shut down or restart";
        return false;
    case kWmEndSession:
        // Windows sends a wParam of 0 when the announced end of the session was called off, so
        // nothing is logged then.
        if (message->wParam != 0)
            qDebug() << "[winEvent] the session ends";
        return false;
    default:
        return false;
    }
}

PowerSupplyStatus VeldmakLauncher::currentPowerStatus() const
{
    // Until a battery watcher is set, each call reads the state from sysfs instead.
    return m_batteryWatcher ? m_batteryWatcher->status() : PowerSupplyStatus::fromSysfs();
}

// Turns the power codes into the window's signals. Sleep and stand-by share one signal, and so do
// the two kinds of waking, so receivers cannot tell them apart; the log lines can.
void VeldmakLauncher::handlePowerBroadcast(quintptr wParam, qintptr lParam)
{
    Q_UNUSED(lParam);
    switch (wParam) {
    case 4: // PBT_APMSUSPEND
        qInfo() << "[power] the system is going to sleep";
        emit systemAboutToSuspend();
        break;
    case 5: // PBT_APMSTANDBY
        qInfo() << "[power] the system is going to stand by";
        emit systemAboutToSuspend();
        break;
    case 7: // PBT_APMRESUMESUSPEND
        qInfo() << "[power] the system woke up from sleep";
        emit systemResumed();
        break;
    case 8: // PBT_APMRESUMESTANDBY
        qInfo() << "[power] the system woke up from stand-by";
        emit systemResumed();
        break;
    case 9: { // PBT_APMBATTERYLOW
        qInfo() << "[power] the battery is low";
        const PowerSupplyStatus status = currentPowerStatus();
        // A negative percent means that the source is known but the charge is not. Code 9 is only
        // logged and emits no signal.
        if (status.known)
            qInfo().noquote() << "[power] battery charge:"
                              << (status.percent < 0 ? QStringLiteral("unknown") : QStringLiteral("%1%").arg(status.percent));
        break;
    }
    case 10: { // PBT_APMPOWERSTATUSCHANGE
        qInfo() << "[power] the power status changed";
        const PowerSupplyStatus status = currentPowerStatus();
        // If the status cannot be read, no signal goes out and receivers keep what they last
        // heard, rather than being told a guessed power source.
        if (status.known) {
            qInfo().noquote() << "[power] power status:" << status.text();
            emit powerStatusChanged(status.onBattery);
        }
        break;
    }
    case 0x8013: // PBT_POWERSETTINGCHANGE
        qInfo() << "[power] a power setting changed";
        break;
    default:
        break;
    }
}

// ---- Network ----

void VeldmakLauncher::onNetworkChanged(NetworkMonitor::NetworkStatus status)
{
    // The addresses are refreshed on each notification, even if the connected flag stays the same,
    // because a switch from one network to another can change them without a disconnection in
    // between.
    CommonSDKTools::refreshIpCache();
    CommonSDKTools::refreshNetworkPriority();
    NxSDKLogReport::invalidateUserIpCache();
    if (status.connected && !m_networkStatus.connected) {
        qInfo() << " network status changed " << " old status " << m_networkStatus.connected
                << " new status " << status.connected;
    }
    // Only the step from connected to disconnected is announced. A second notification with
    // connected still false finds the old status false too and emits nothing.
    if (!status.connected && m_networkStatus.connected)
        emit NxSDKSetting::instance()->sigNetworkdisconnected();
    // Stored last, because both tests above compare the new status with the previous one.
    m_networkStatus = status;
}

// ---- Memory ----

void VeldmakLauncher::logMemoryUsage()
{
    const SystemMemoryUsage machine = m_system.systemMemory();
    const ProcessMemoryUsage process = m_system.processMemory();
    const QString prefix = NxSdkTraceLogManager::instance()->makeTraceLogPrefix(
        TraceLogEnum::LogModule::VeldmakLauncher, TraceLogEnum::VeldmakLauncherStep::CollectMemoryUsage);
    // A working set or a machine total of 0 cannot be real for a running process, so it counts as
    // a failed reading and no figures are logged.
    if (process.workingSetBytes == 0 || machine.totalBytes == 0) {
        qWarning().noquote() << prefix + QStringLiteral(" collect failed");
        return;
    }
    // The arg calls bind to the literal alone and the prefix is joined afterwards, so a percent
    // sign in the prefix cannot be taken for a placeholder.
    const QString line =
        prefix + QStringLiteral(" processWorkingSetMB=%1 processPrivateMB=%2 systemUsedMB=%3 systemAvailMB=%4"
                                " systemTotalMB=%5 systemLoadPercent=%6 processPeakWorkingSetMB=%7")
                     .arg(mebibytes(process.workingSetBytes))
                     .arg(mebibytes(process.privateBytes))
                     .arg(mebibytes(machine.usedBytes))
                     .arg(mebibytes(machine.availableBytes))
                     .arg(mebibytes(machine.totalBytes))
                     .arg(machine.memoryLoadPercent)
                     .arg(mebibytes(process.peakWorkingSetBytes));
    qInfo().noquote() << line;
    // The larger limit is tested first, so one reading gives at most one extra line. With 1.5 GiB
    // the line appears as info and as a warning; with exactly 2 GiB it is still a warning, since
    // the comparison is strict.
    if (process.workingSetBytes > kTwoGiB)
        qCritical().noquote() << line;
    else if (process.workingSetBytes > kOneGiB)
        qWarning().noquote() << line;
}
