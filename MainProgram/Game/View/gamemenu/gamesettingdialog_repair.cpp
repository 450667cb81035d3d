// The game settings window's one-click repair: the login gate, the game-state checks, and then
// either the update-first notice that hands the player to the update road or the repair window.
#include "Game/View/gamemenu/gamesettingdialog.h"

#include "Game/View/repair/gamerepairedialog.h"
#include "GameEventSink.h"
#include "GameStateSource.h"
#include "LoginStateSource.h"
#include "NetWork/RequestSourceClient.h"
#include "Report/SettingsEventReports.h"

#include "KiteIconTextButton.h"
#include "KiteSmallInformationDialog.h"
#include "ToastWidget.h"
#include "commontool/CommonSDKTools.h"
#include "log/NxSdkTraceLogManager.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QtDebug>

using kite_components::KiteSmallInformationDialog;
using kite_components::KiteWindow;
using kite_components::ToastWidget;
using RepairStep = TraceLogEnum::GameRepairStep;

namespace {

const QString kSeniorPanel = QStringLiteral("senior_panel");
// Category for what happens in the update-first notice: shown, accepted or closed.
const QString kUpdatePanel = QStringLiteral("update_panel");

// Gives the trace prefix for one step. Callers log with noquote(), since QDebug would otherwise
// put the prefix in quotes and escape it.
QString repairLine(RepairStep step)
{
    return NxSdkTraceLogManager::instance()->makeTraceLogPrefix(TraceLogEnum::LogModule::GameRepair, step);
}

// Closes the operation that onRepaireBtnClicked began. A road that stops here calls it itself; the
// road to the repair window does not.
void endRepair()
{
    NxSdkTraceLogManager::instance()->endOperation(TraceLogEnum::LogModule::GameRepair);
}

// Both users call through the result without a test, so requestSource has to be set before a
// repair is started.
RequestSourceClient *requestSourceOf(const GameSettingDialog::RepairServices &services)
{
    return services.requestSource;
}

void showWarning(const QString &key)
{
    ToastWidget::instance()->showTip(key, ToastWidget::Warning, 3000, false);
}

// "Update Now": the update road of the state machine, from a continuable download or not.
void startUpdateFirst(GameStateSource &game, GameEventSink &events, const GameSettingDialog::RepairServices &services,
                      const QString &traceId)
{
    if (game.currentGameResourceState() == GameDownloadContinue) {
        // The earlier state is recorded before the event goes out, so whatever handles the event
        // already finds it. The device check comes last on both branches and carries the repair's
        // trace id on.
        game.setStatebeforeDeviceChecking(GameDownloadContinue);
        events.processEvent(UserClickedContinue, QString());
    } else {
        game.setStatebeforeDeviceChecking(UpdateGame);
        events.processEvent(UserClickedUpdate, QString());
    }
    requestSourceOf(services)->checkDeviceValid(true, RequestSourceClient::LowSpace, traceId);
}

} // namespace

void GameSettingDialog::onRepaireBtnClicked()
{
    // Comes first because the trace id is needed by the login check and the later steps.
    const QString traceId = NxSdkTraceLogManager::instance()->beginOperation(TraceLogEnum::LogModule::GameRepair);
    qInfo().noquote() << repairLine(RepairStep::Start)
                      << "one-click repair start, from setting button click, next step: check login";
    // Swaps the buttons before the login check starts, so a second click cannot begin another
    // repair while the answer is pending.
    if (repaireBtn && repaireWaitingBtn) {
        repaireBtn->hide();
        repaireWaitingBtn->show();
        repaireWaitingBtn->setEnabled(false);
    }
    const QString action = QStringLiteral("repair_game");
    const QPointer<GameSettingDialog> dialog(this);
    // One ending for two cases, the refused pre-check and the cancelled login. The guarded pointer
    // covers the buttons alone: the log line and the end of the operation are due even if the
    // dialog is gone.
    const auto cancelled = [dialog] {
        if (dialog)
            dialog->restoreRepairButtons();
        qWarning().noquote() << repairLine(RepairStep::CheckLogin_Failed) << "login check failed or canceled";
        endRepair();
    };
    const std::shared_ptr<LoginStateSource> login = loginGate();
    // A refused pre-check ends the road as a cancelled gate does, so the waiting button goes.
    if (!login->checkKeyActionAllowed(QString(), action, this)) {
        cancelled();
        return;
    }
    login->keyActionLoginCheck(
        this, action,
        [dialog, traceId] {
            // The login succeeded but the window was destroyed meanwhile. Nothing is left to
            // repair from, so just the operation is closed.
            if (!dialog) {
                endRepair();
                return;
            }
            dialog->continueRepair(traceId);
        },
        cancelled, traceId);
}

// Undoes the swap made at the click. The version is read again, since it may have changed while
// the login was pending; with an empty version the button comes back disabled.
void GameSettingDialog::restoreRepairButtons()
{
    if (!repaireBtn || !repaireWaitingBtn)
        return;
    repaireWaitingBtn->hide();
    repaireBtn->show();
    repaireBtn->setEnabled(!m_game->curGamePackageVersion().isEmpty());
}

// Runs after a successful login. The order of the tests decides what the player sees: a game that
// is both running and updating gives the running warning, and a needed update is considered after
// both.
void GameSettingDialog::continueRepair(const QString &traceId)
{
    requestSourceOf(m_repairServices)->checkTotalGameResourceData();
    // Done before the branches, so that no exit below leaves the waiting button showing.
    restoreRepairButtons();
    qInfo().noquote() << repairLine(RepairStep::CheckGameStatus) << "keyActionLoginCheck continue, check game status";
    const std::shared_ptr<GameStateSource> game = m_game;
    if (game->gameRunning()) {
        qWarning().noquote() << repairLine(RepairStep::CheckGameStatus_GameRunning) << "game is running, stop repair";
        endRepair();
        showWarning(QStringLiteral("Game is running, repair function is not supported."));
        return;
    }
    if (game->updating()) {
        qWarning().noquote() << repairLine(RepairStep::CheckGameStatus_Updating)
                             << "game update is incomplete, stop repair";
        endRepair();
        showWarning(QStringLiteral("The game update is incomplete and does not currently support repair functions."));
        return;
    }
    if (game->needUpdateMajor() || game->needUpdatePak()) {
        // The operation stays open here; the notice's handlers end it.
        offerUpdateFirst(traceId);
        return;
    }
    openRepairDialog();
}

// The settings window is closed first; the notice's handlers hold only the trace id and the
// services, so they still work once the window is deleted.
void GameSettingDialog::offerUpdateFirst(const QString &traceId)
{
    qInfo().noquote() << repairLine(RepairStep::NeedUpdate)
                      << " current game version is low, game update is required, show update dialog";
    // The last argument tells the two outcomes of a repair click apart: "1" here for the update
    // notice, "2" in openRepairDialog. A repair stopped by a running or updating game sends
    // neither.
    reportSettingsEventPanelExplore(kSeniorPanel, QStringLiteral("click_repair"), QStringLiteral("1"));
    reportSettingsEvent(kUpdatePanel, QStringLiteral("explore"));
    // The notice gets this window as its parent, not the settings dialog, so it does not disappear
    // with the dialog closed below.
    QWidget *window = launcherWindow();
    const RepairServices services = m_repairServices;
    close();

    auto *notice = new KiteSmallInformationDialog(QStringLiteral("gameupdatedlg"), window);
    notice->SetParentWindowMaskAutoShowOrHide(true, false);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->SetTitleText(QStringLiteral("Update Tip"));
    notice->SetInformationText(
        QStringLiteral("Detected that the current game version is low, one click repair is not available. Please "
                       "update the version first and then initiate the repair again."));
    notice->SetButtonYesText(QStringLiteral("Update Now"));
    if (auto no = notice->GetDefaultButtonNo())
        no->setVisible(false);
    notice->SetCloseWhenCloseButtonClicked(true);
    // The game and the event sink are copied from the dialog after close(), so closing must not
    // destroy the dialog at once; Qt's delete-on-close waits for the event loop.
    connect(notice, &KiteSmallInformationDialog::sButtonYesClicked, notice, [notice, game = m_game, events = m_events, services, traceId] {
        reportSettingsEvent(kUpdatePanel, QStringLiteral("click_update"));
        qInfo().noquote() << repairLine(RepairStep::ClickLowVersionUpdate)
                          << "click update button, next step: check device valid";
        // The repair ends before the update starts, so the update's steps do not fall inside the
        // repair operation.
        endRepair();
        notice->close();
        startUpdateFirst(*game, *events, services, traceId);
    });
    // Closing by the X is the refusal: it is reported and ends the operation, and no update is
    // started.
    connect(notice, &KiteWindow::sCloseButtonClicked, notice, [notice] {
        reportSettingsEvent(kUpdatePanel, QStringLiteral("click_x"));
        notice->close();
        qInfo().noquote() << repairLine(RepairStep::CancelLowVersionUpdate)
                          << "click cancel update button, next step: check device valid";
        endRepair();
    });
    notice->ShowToCenter(window, 0);
}

// The repair window carries the repair operation on; it is not ended here.
void GameSettingDialog::openRepairDialog()
{
    reportSettingsEventPanelExplore(kSeniorPanel, QStringLiteral("click_repair"), QStringLiteral("2"));
    QWidget *window = launcherWindow();
    qInfo().noquote() << repairLine(RepairStep::ShowRepairDialog) << "show repair confirmation dialog";
    // Copied before the dialog closes, so the factory and the request source come from a local
    // value.
    const RepairServices services = m_repairServices;
    close();
    QElapsedTimer built;
    // Started after close(), so the measured time covers the construction of the repair window and
    // not the closing of this one.
    built.start();
    const QString name = QStringLiteral("GameRepaireDialog");
    // An injected factory takes precedence; otherwise the standard window is built with the
    // request source as its one service.
    KiteWindow *repair = services.createRepairDialog ? services.createRepairDialog(name, window)
                                                     : new GameRepaireDialog(name, window, {services.requestSource});
    CommonSDKTools::warnLag(CommonSDKTools::LagScene::RepairBtnClick, built.elapsed(), 200, QString());
    // The factory may return null, in which case nothing is shown.
    if (repair)
        repair->ShowToCenter(window, 0);
}
