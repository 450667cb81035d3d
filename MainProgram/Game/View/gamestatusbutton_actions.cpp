// What a click on the status button does: the guard around the click, the dispatch on the
// state, and the get-game, pause, continue, start and update flows with their dialogs.
#include "Game/View/gamestatusbutton.h"

#include "Game/Model/gamestatusmodel.h"
#include "Game/View/selectpath/downloadselectpathdialog.h"
#include "GameEventSink.h"
#include "GameStateSource.h"
#include "LoginStateSource.h"
#include "NetWork/RequestSourceClient.h"
#include "NxSDKTools/NxSDKTools.h"
#include "Report/AppLifecycleReports.h"
#include "Report/DownloadEventReports.h"
#include "Report/SdkServerEventReports.h"
#include "Report/UpdateEventReports.h"
#include "veldmaklauncher.h"

#include "KiteIconTextButton.h"
#include "KiteSmallBlockingInformationDialog.h"
#include "KiteSmallInformationDialog.h"
#include "commontool/CommonSDKTools.h"
#include "commontool/OffThreadWait.h"
#include "log/NxSdkTraceLogManager.h"
#include "platform/PlatformPaths.h"
#include "platform/ProgramNames.h"
#include "translation/TranslationManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

using kite_components::KiteSmallBlockingInformationDialog;
using kite_components::KiteSmallInformationDialog;
using Module = TraceLogEnum::LogModule;

namespace {

// Divisions by this drop the remainder, so reports carry whole MiB: 1572864 bytes count as 1.
constexpr qint64 kMiB = 1048576;

// A template because the flows pass different step enums to the same log call.
template <typename Step>
QString prefix(Module module, Step step, const QString &traceId)
{
    return NxSdkTraceLogManager::instance()->makeTraceLogPrefix(module, step, traceId);
}

// The lines of a flow inside the dispatcher carry the click's tag first.
template <typename Step>
QString clickLine(Module module, Step step, const QString &traceId)
{
    return QStringLiteral("[GameStatusButtonClick] ") + prefix(module, step, traceId);
}

using GetGameStep = TraceLogEnum::GetGameStep;
using PauseStep = TraceLogEnum::GameDownloadPauseStep;
using ContinueStep = TraceLogEnum::GameDownloadContinueStep;
using StartStep = TraceLogEnum::StartGameStep;
using UpdateStep = TraceLogEnum::UpdateGameStep;
using ButtonStep = TraceLogEnum::GameStatusButtonStep;

QString translated(const QString &key)
{
    return TranslationManager::instance()->translate(key, QStringLiteral("Global"));
}

} // namespace

// The finder takes a non-const widget, hence the cast in a const method. The result may be null,
// so the dialog code checks it before centring on it.
QWidget *GameStatusButton::launcherWindow() const
{
    return NxSDKTools::findLauncherWindow(const_cast<GameStatusButton *>(this));
}

// Gate shared by the get-game, continue, start and update flows; pausing does not pass it. On
// false the caller returns before it sends an event, so the state machine hears nothing of the
// click. The process's login source is looked up at each call, so one installed after the button
// was built is still found.
bool GameStatusButton::keyActionAllowed(const QString &traceId, const QString &action)
{
    const std::shared_ptr<LoginStateSource> login = m_services.login ? m_services.login : LoginStateSource::current();
    return login->checkKeyActionAllowed(traceId, action, this);
}

// Borrowed from the button's maker and not deleted here. The flows and their queued continuations
// call through it directly, so it has to be set and to live as long as the button.
RequestSourceClient *GameStatusButton::requestSource() const
{
    return m_services.requestSource;
}

// Adds the bytes before dividing, so that two remainders can still make a whole unit: 1.5 MiB of
// package and 1.5 MiB of pak give 3, while dividing first would give 2.
qint64 GameStatusButton::packageSizeMiB() const
{
    const GameDataInfo data = requestSource()->getGameDataInfo();
    return (data.downloadInfo.totalBytes + data.pakDownloadBytes) / kMiB;
}

// Pairs the main client's name with the install folder itself and the other client names with the
// binaries folder below it, so the question is about this installation. Callers ask before they
// send their event, because files must not be changed under a running client.
bool GameStatusButton::isGameRunning(const QString &root) const
{
    QList<QPair<QString, QString>> images{{QLatin1String(programs::kGameClient), root}};
    const QString binaries = root + QDir::separator() + QStringLiteral("Veldmark/Binaries/Win64");
    for (const char *name : programs::kGameClientNames)
        images.append({QLatin1String(name), binaries});
    // The process table grows with the machine's processes: it is read off the GUI thread.
    bool running = false;
    // The lambda writes to locals of this call by reference, so the result can be read only once
    // run has returned.
    OffThreadWait::run([&running, &images] { running = NxSDKTools::isAnyProcessRunningFromDirs(images); });
    return running;
}

void GameStatusButton::mousePressEvent(QMouseEvent *event)
{
    KiteFrame::mousePressEvent(event);
}

// Handles one click from trace id to lag warning. The steps are begun in the log, the button is
// disabled, and the flow for the state runs within this call, including the dialogs it opens with
// exec. Such a dialog runs its own event loop, in which the guard's timer can fire and the button
// can even be destroyed. After handleButtonAction the code therefore works with locals and static
// calls, and needs self before it uses the base class.
void GameStatusButton::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        KiteFrame::mouseReleaseEvent(event);
        return;
    }
    NxSdkTraceLogManager *trace = NxSdkTraceLogManager::instance();
    const QString traceId = trace->generateTraceId();
    trace->beginOperation(Module::GameStatusButton, traceId);
    qInfo().noquote() << prefix(Module::GameStatusButton, ButtonStep::ButtonClick, traceId)
                      << "game status button click";
    openClickModule(traceId);

    // Only one of the click's end and the guard's timer enables the button again; neither
    // touches a button that has gone meanwhile.
    setEnabled(false);
    // The flag belongs to this click and is shared by both copies of the lambda. Say a click ends
    // after 1 second and another one is running when the first timer fires at 60 seconds: the flag
    // is already true, so the old timer doesn't enable the button under the newer click.
    const auto released = std::make_shared<bool>(false);
    const QPointer<GameStatusButton> self(this);
    const auto release = [released, self] {
        if (*released || !self)
            return;
        *released = true;
        self->setEnabled(true);
    };
    // With this as context Qt drops the timer when the button is destroyed. It has to be started
    // before the flow, since it serves flows that hold the click for longer than the guard time.
    QTimer::singleShot(m_services.clickGuardMs, this, release);
    QElapsedTimer elapsed;
    elapsed.start();
    handleButtonAction(traceId);
    // Enables the button as soon as the flow returns, even when a continuation from
    // queueContinuation is still waiting to run.
    release();
    CommonSDKTools::warnLag(CommonSDKTools::LagScene::GameStatusBtnClick, elapsed.elapsed(), 200, QString());
    if (self)
        KiteFrame::mouseReleaseEvent(event);
}

// Opens the log operation that belongs to the current state, under the click's trace id, before
// the flow writes its first line. It decides nothing: the login check named in these lines is made
// later, by the flow. States without a flow open no operation.
void GameStatusButton::openClickModule(const QString &traceId)
{
    NxSdkTraceLogManager *trace = NxSdkTraceLogManager::instance();
    switch (m_state) {
    case GetGame:
        trace->beginOperation(Module::GetGame, traceId);
        qInfo().noquote() << prefix(Module::GetGame, GetGameStep::Start, QString())
                          << "get game start, next step: check login";
        qInfo().noquote() << prefix(Module::GetGame, GetGameStep::CheckLogin, QString()) << "check login";
        break;
    case GameDownloading:
        trace->beginOperation(Module::GameDownloadPause, traceId);
        qInfo().noquote() << prefix(Module::GameDownloadPause, PauseStep::Start, QString()) << "pause game start";
        break;
    case GameDownloadContinue:
        trace->beginOperation(Module::GameDownloadContinue, traceId);
        qInfo().noquote() << prefix(Module::GameDownloadContinue, ContinueStep::Start, QString())
                          << "continue download game start, next step: check login";
        qInfo().noquote() << prefix(Module::GameDownloadContinue, ContinueStep::CheckLogin, QString()) << "check login";
        break;
    case StartGame:
        trace->beginOperation(Module::StartGame, traceId);
        qInfo().noquote() << prefix(Module::StartGame, StartStep::Start, QString())
                          << "start game start, next step: check login";
        qInfo().noquote() << prefix(Module::StartGame, StartStep::CheckLogin, QString()) << "check login";
        break;
    case UpdateGame:
        trace->beginOperation(Module::UpdateGame, traceId);
        qInfo().noquote() << prefix(Module::UpdateGame, UpdateStep::Start, QString())
                          << "update game start, next step: check login";
        qInfo().noquote() << prefix(Module::UpdateGame, UpdateStep::CheckLogin, QString()) << "check login";
        break;
    default:
        break;
    }
}

// Goes straight to the dispatcher, so there is no trace id, no disabled button and no guard timer.
// The result true says that the start flow was run, not that the game starts: the flow may still
// have stopped at the login, the runtime or the missing executable.
bool GameStatusButton::triggerStartFromIpc()
{
    qInfo().noquote() << "[GameStatusButton] ipc simulate start, state:" << int(m_state);
    if (m_state != StartGame) {
        qWarning().noquote() << "[GameStatusButton] ipc simulate start skipped, state:" << int(m_state);
        return false;
    }
    handleButtonAction(QString());
    return true;
}

// Picks the flow from the state at the time of the call; a flow that changes the state does not
// lead into a second one. States without a case ignore the click, and Wating leaves a log line as
// well.
void GameStatusButton::handleButtonAction(const QString &traceId)
{
    qInfo().noquote() << prefix(Module::GameStatusButton, ButtonStep::HandleButtonAction, traceId)
                      << " handle button action start, current state: " << int(m_state);
    switch (m_state) {
    case Wating:
        qCritical().noquote() << prefix(Module::GameStatusButton, ButtonStep::HandleButtonAction_Waitting, traceId)
                              << " handle button action waitting, return";
        break;
    case GetGame:
        getGameFlow(traceId);
        break;
    case GameDownloading:
        pauseFlow(traceId);
        break;
    case GameDownloadContinue:
        continueFlow(traceId);
        break;
    case StartGame:
        startFlow(traceId);
        break;
    case UpdateGame:
        updateFlow(traceId);
        break;
    default:
        break;
    }
}

// Lets the rest of a flow run from the GUI thread's event loop instead of inside the click. The
// work receives the button as its argument, checked just before the call, and so should capture
// values such as the trace id but not the button itself. If the button has gone, the work is
// dropped without a trace.
void GameStatusButton::queueContinuation(std::function<void(GameStatusButton *)> work)
{
    // The pool task only posts: the button is looked at on the GUI thread, where it may have
    // gone by the time the posted call runs.
    const QPointer<GameStatusButton> self(this);
    QThreadPool::globalInstance()->start([self, work = std::move(work)] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, work] {
                if (self)
                    work(self.data());
            },
            Qt::QueuedConnection);
    });
}

// Tells the player why a flow was refused; the caller still has to return by itself. The dialog is
// made on the heap and deletes itself when closed, so nobody keeps a pointer to it.
void GameStatusButton::showGameRunningDialog()
{
    QWidget *window = launcherWindow();
    auto *dialog = new KiteSmallInformationDialog(QStringLiteral("gameisrunning"), window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetTitleText(QStringLiteral("Tip"));
    dialog->SetParentWindowMaskAutoShowOrHide(true, false);
    dialog->SetInformationText(QStringLiteral("The game is currently running!"));
    dialog->SetDialogDeafultButtonVisible(true);
    dialog->SetButtonYesText(QStringLiteral("Ok"));
    dialog->SetButtonNoText(QString());
    dialog->SetCloseWhenCloseButtonClicked(true);
    // The dialog may already have been deleted by its close, so the handler holds a guarded
    // pointer and not a plain one.
    connect(dialog, &KiteSmallInformationDialog::sButtonYesClicked, this, [guard = QPointer(dialog)] {
        if (guard)
            guard->close();
    });
    if (window)
        dialog->ShowToCenter(window, 0);
    else
        dialog->ShowToCenter();
}

// Gives the install folder through root and returns true when the flow may go on. A folder already
// known is taken without a dialog. On false, root holds nothing useful and the button may have
// been destroyed while the dialog was open, so the caller must return without touching a member.
bool GameStatusButton::chooseInstallRoot(const QString &traceId, QString *root)
{
    *root = m_stateSource->veldmarkPath();
    if (!root->isEmpty()) {
        qInfo().noquote() << clickLine(Module::GetGame, GetGameStep::SelectInstallPath_Existed, traceId)
                          << "install path existed, path is : " << *root;
        return true;
    }
    qInfo().noquote() << clickLine(Module::GetGame, GetGameStep::SelectInstallPath, traceId)
                      << "show select install path dialog";
    reportInstallPanelExplore();
    DownloadSelectPathDialog dialog(QStringLiteral("GetGameSelectPathDialog"), launcherWindow(), requestSource(),
                                    m_services.locateOpener.get(), m_services.selectPathEnvironment);
    dialog.SetParentWindowMaskAutoShowOrHide(true, false);
    const QPointer<GameStatusButton> self(this);
    const int result = dialog.exec();
    // exec ran an event loop in which the button may have been deleted; the reports and
    // m_stateSource below must not be reached in that case.
    if (!self)
        return false;
    // Closing the dialog counts as a refusal too, since anything but 1 ends here. No path is
    // stored, so the next click asks again.
    if (result != 1) {
        reportInstallPanelClickX();
        qInfo().noquote() << clickLine(Module::GetGame, GetGameStep::SelectInstallPath_Refuse, traceId)
                          << "refuse select install path";
        return false;
    }
    reportInstallPanelClickStart(QStringLiteral("0"));
    *root = dialog.selectedPath();
    // Handed to the state source before the flow continues, because the later steps and the other
    // flows read the folder from there.
    m_stateSource->updateVeldmarkPath(*root);
    qInfo().noquote() << clickLine(Module::GetGame, GetGameStep::SelectInstallPath_Confirm, traceId)
                      << "path is selected, path: " << *root;
    return true;
}

// Runs the checks that can refuse first: login, folder, running client. UserClickedDownload is
// sent after the last of them, so a refused click leaves the state machine where it was. The
// device check is then queued and runs after the event has been handed over.
void GameStatusButton::getGameFlow(const QString &traceId)
{
    qInfo().noquote() << clickLine(Module::GetGame, GetGameStep::SelectInstallPath, traceId) << "start";
    if (!keyActionAllowed(traceId, QStringLiteral("get_game")))
        return;
    QString root;
    if (!chooseInstallRoot(traceId, &root))
        return;
    // mkpath also creates missing parent folders, which a freshly chosen path may need.
    if (!QFileInfo::exists(root))
        QDir().mkpath(root);
    if (isGameRunning(root)) {
        showGameRunningDialog();
        qInfo().noquote() << clickLine(Module::GetGame, GetGameStep::GameRuningCheck, traceId)
                          << "refuse download because game is running";
        return;
    }
    m_events->processEvent(UserClickedDownload, traceId);
    qInfo().noquote() << clickLine(Module::GetGame, GetGameStep::CheckDeviceValid, traceId) << "start check device";
    reportHardwareCheckStart(QStringLiteral("download"));
    queueContinuation([traceId](GameStatusButton *button) {
        reportHardwareCheckStart(QStringLiteral("download"));
        // The first two arguments differ between the flows: true and 0 here, false and 0 for a
        // start, false and 1 for continue and update. Keep them apart when moving this call into
        // shared code.
        button->requestSource()->checkDeviceValid(true, 0, traceId);
        const std::shared_ptr<GameStateSource> state = button->m_stateSource;
        reportDownloadProgressDownloadStart(state->curGamePackageVersion(), state->latestGamePackageVersion(),
                                            button->packageSizeMiB());
    });
}

// Needs neither login nor a running-client check. The machine gets its event first, then the
// report is made from the model's last progress, and the model is told to pause at the end, so the
// numbers are those from before the pause.
void GameStatusButton::pauseFlow(const QString &traceId)
{
    qInfo().noquote() << clickLine(Module::GameDownloadPause, PauseStep::PauseClick, traceId)
                      << "pause download click, before state is GameDownloading";
    m_events->processEvent(UserClickedPause, traceId);
    const QString installed = m_stateSource->curGamePackageVersion();
    const QString latest = m_stateSource->latestGamePackageVersion();
    // Without a model the report gets an invalid QVariant instead of a percentage, which keeps
    // "not known" apart from 0 percent.
    const QVariant rank = m_gameStatusModel ? QVariant(m_gameStatusModel->lastProgressPercent()) : QVariant();
    const qint64 downloadedMiB = m_gameStatusModel ? m_gameStatusModel->lastDownloadedBytes() / kMiB : 0;
    // No installed version means that this is a first download; otherwise the same button state
    // belongs to an update and is reported as one. continueFlow makes the same distinction.
    if (installed.isEmpty())
        reportDownloadProgressDownloadPause(installed, latest, packageSizeMiB(), rank, downloadedMiB);
    else
        reportUpdateProgressUpdatePause(installed, latest, packageSizeMiB(), rank, downloadedMiB);
    if (m_gameStatusModel)
        m_gameStatusModel->pauseDownloadGame(traceId);
    else
        qInfo().noquote() << clickLine(Module::GameDownloadPause, PauseStep::Fail, traceId)
                          << "pause download fail, m_gameStatusModel is null";
}

// Resumes a download after the login and running-client checks. It offers no folder dialog and
// takes the folder from the state source. The device check is called directly here, so it starts
// within the click and not through queueContinuation.
void GameStatusButton::continueFlow(const QString &traceId)
{
    if (!keyActionAllowed(traceId, QStringLiteral("get_game_continue")))
        return;
    const QString root = m_stateSource->veldmarkPath();
    qInfo().noquote() << clickLine(Module::GameDownloadContinue, ContinueStep::GameRunningCheck, traceId)
                      << QStringLiteral("start check game running\uFF0C veldmarkrPath: ") << root;
    if (isGameRunning(root)) {
        showGameRunningDialog();
        qWarning().noquote() << clickLine(Module::GameDownloadContinue, ContinueStep::GameRuningError, traceId)
                             << "refuse download because game is running, return";
        return;
    }
    qInfo().noquote() << clickLine(Module::GameDownloadContinue, ContinueStep::GameRunningCheck_NotRunning, traceId)
                      << "game is not running, next check device is valid";
    // Stored ahead of the event, so that the state the check started from is in place by the time
    // the machine handles the click.
    m_stateSource->setStatebeforeDeviceChecking(GameDownloadContinue);
    m_events->processEvent(UserClickedContinue, traceId);
    const QString installed = m_stateSource->curGamePackageVersion();
    const QString latest = m_stateSource->latestGamePackageVersion();
    if (installed.isEmpty())
        reportDownloadProgressDownloadContinue(installed, latest, packageSizeMiB());
    else
        reportUpdateEvent(QStringLiteral("update_progress"), QStringLiteral("update_continue"), installed, latest,
                          packageSizeMiB());
    qInfo().noquote() << clickLine(Module::GameDownloadContinue, ContinueStep::CheckDeviceValid, traceId)
                      << "start check device";
    requestSource()->checkDeviceValid(false, 1, traceId);
}

// Checks login, then the runtime, then the client's executable, and leaves at the first that
// fails. UserClickedStart is sent after these, so a start that was turned down does not move the
// machine into device checking.
void GameStatusButton::startFlow(const QString &traceId)
{
    reportAppLifecycleLoadStep(180);
    qInfo().noquote() << clickLine(Module::StartGame, StartStep::VCInstalledCheck, traceId)
                      << "start check VC runtime installed, from operation == GameOperation::GameOperation_StartGame";
    if (!keyActionAllowed(traceId, QStringLiteral("start_game")))
        return;
    // A check given by the maker replaces the system's one, which lets a caller decide the answer
    // without a real runtime.
    const bool vcInstalled =
        m_services.vcRuntimeInstalled ? m_services.vcRuntimeInstalled() : NxSDKTools::IsVCRuntimeInstalled();
    if (!vcInstalled) {
        // The start ends here whatever the player answers; after installing, the player has to
        // click again.
        offerVcRuntime(traceId);
        return;
    }
    qInfo().noquote() << clickLine(Module::StartGame, StartStep::VCInstalledCheck_Installed, traceId)
                      << "VC runtime installed check result is installed, next is check game runnable";
    if (!m_gameStatusModel) {
        qWarning().noquote() << clickLine(Module::StartGame, StartStep::Fail, traceId) << "m_gameStatusModel is null";
    } else if (!GameStatusModel::CheckGameRunnable(m_stateSource->veldmarkPath(), traceId)) {
        // Sends ResourceVerifyFailed in place of UserClickedStart, so the flow has to stop here
        // and not send the second event after it.
        notRunnableBranch();
        return;
    } else {
        qInfo().noquote() << clickLine(Module::StartGame, StartStep::CheckGameRunnable_Success, traceId)
                          << "game runnable success, next is check device is valid";
    }
    m_stateSource->setStatebeforeDeviceChecking(StartGame);
    m_events->processEvent(UserClickedStart, traceId);
    qInfo().noquote() << clickLine(Module::StartGame, StartStep::CheckDeviceValid, traceId) << "start check device";
    reportHardwareCheckStart(QStringLiteral("startgame"));
    requestSource()->checkDeviceValid(false, 0, traceId);
}

// Asks in a blocking dialog whether to run the installer that lies in the program folder, and says
// so in a second dialog when the file is not there. The start counts as failed on each of these
// paths, as the last log line records. Nothing after the question reads a member, because the
// button may have gone while the dialog was open.
void GameStatusButton::offerVcRuntime(const QString &traceId)
{
    qInfo().noquote() << clickLine(Module::StartGame, StartStep::VCInstalledCheck_UnInstalled, traceId)
                      << "VC runtime installed check result is not installed, next is show warning dialog";
    QWidget *window = launcherWindow();
    const QPointer<GameStatusButton> self(this);
    KiteSmallBlockingInformationDialog question(QStringLiteral("GameControllerWidget"), window);
    question.SetParentWindowMaskAutoShowOrHide(true, false);
    question.SetTitleText(QStringLiteral("Warning"));
    question.SetInformationText(QStringLiteral("Lack of necessary dependencies, do I need to help you install?"));
    question.SetDialogDeafultButtonVisible(true);
    question.SetButtonOkText(QStringLiteral("Ok"));
    question.SetButtonCancelText(QStringLiteral("Cancel"));
    question.SetCloseWhenCloseButtonClicked(true);
    // Cancel and the close button both count as a refusal, since only 1 is taken as consent.
    if (question.exec() == 1) {
        const QString installer = QDir::toNativeSeparators(PlatformPaths::programDir() + QDir::separator()
                                                           + QStringLiteral("vc_redist.x64.exe"));
        const bool exists = QFile::exists(installer);
        qInfo().noquote() << clickLine(Module::StartGame, StartStep::InstallVCRuntime_Agree, traceId)
                          << "user agree to install VC runtime, file path: " << installer
                          << "is file.exists():" << exists;
        if (exists) {
            NxSDKTools::executeProcess(installer, {}, false);
        } else {
            KiteSmallBlockingInformationDialog missing(QStringLiteral("GameControllerWidget"), window);
            missing.SetParentWindowMaskAutoShowOrHide(true, false);
            missing.SetTitleText(QStringLiteral("Error"));
            missing.SetInformationText(QStringLiteral("vc_redist.x64.exe not exist, please check it!"));
            missing.SetDialogDeafultButtonVisible(true);
            missing.SetButtonOkText(QStringLiteral("Ok"));
            missing.SetButtonCancelText(QString());
            missing.SetCloseWhenCloseButtonClicked(true);
            if (window)
                missing.MoveToCenter(window);
            missing.exec();
        }
    } else {
        qInfo().noquote() << clickLine(Module::StartGame, StartStep::InstallVCRuntime_Refuse, traceId)
                          << "user refuse to install VC runtime";
    }
    qWarning().noquote() << clickLine(Module::StartGame, StartStep::Fail, traceId)
                         << "start game fail, refuse start game because VCRuntime is missing,return";
}

// Moves the machine on with ResourceVerifyFailed, explains the missing executable and asks for a
// check of the whole game data. The check is requested here and not from the Confirm handler, so
// it does not depend on the player's answer; Confirm just closes the dialog.
void GameStatusButton::notRunnableBranch()
{
    m_events->processEvent(ResourceVerifyFailed, QString());
    auto *dialog = new KiteSmallInformationDialog(QStringLiteral("execFaileddlg"), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetParentWindowMaskAutoShowOrHide(true, false);
    dialog->SetTitleText(QStringLiteral("Tip"));
    const QString key = QStringLiteral("Failed to locate the file VeldmarkClient.exe. Please try one-click repair");
    const QString name = QStringLiteral("VeldmarkClient.exe");
    const QString text = translated(key);
    // Finds the file name in the translated sentence, wherever the language puts it, to colour it.
    // In the English text it starts at 26 and is 18 long, so the three pieces are the first 26
    // characters, the name, and the rest from 44 on.
    const int at = text.indexOf(name);
    if (at >= 0) {
        dialog->InsertInformationText(text.left(at), QStringLiteral("#FFFFFF"));
        dialog->InsertInformationText(name, QStringLiteral("#FED171"));
        dialog->InsertInformationText(text.mid(at + name.size()), QStringLiteral("#FFFFFF"));
    } else {
        // A translation that doesn't contain the file name is shown in one piece, without the
        // highlight. The dialog gets the key, as the other dialogs here do.
        dialog->SetInformationText(key);
    }
    dialog->SetButtonYesText(QStringLiteral("Confirm"));
    if (dialog->GetDefaultButtonNo())
        dialog->GetDefaultButtonNo()->hide();
    dialog->SetCloseWhenCloseButtonClicked(true);
    // The dialog is its own receiver, so the connection ends with it and needs no guard.
    connect(dialog, &KiteSmallInformationDialog::sButtonYesClicked, dialog, &QWidget::close);
    if (QWidget *window = launcherWindow())
        dialog->ShowToCenter(window, 0);
    else
        dialog->ShowToCenter();
    qWarning().noquote() << clickLine(Module::StartGame, StartStep::CheckGameRunnable_Fail, QString())
                         << "game is not runnable,  VeldmarkClient.exe is missing, next check total game resource and return";
    requestSource()->checkTotalGameResourceData();
}

// Like continueFlow up to the running-client check, but it also needs a folder: an empty path is
// refused, since choosing one belongs to getGameFlow. As there, the event comes after the last
// refusal and the device check is queued behind it.
void GameStatusButton::updateFlow(const QString &traceId)
{
    qInfo().noquote() << clickLine(Module::UpdateGame, UpdateStep::GameRunningCheck, traceId)
                      << "start check game is running";
    if (!keyActionAllowed(traceId, QStringLiteral("update_game")))
        return;
    const QString root = m_stateSource->veldmarkPath();
    if (isGameRunning(root)) {
        qInfo().noquote() << clickLine(Module::UpdateGame, UpdateStep::GameRunningCheck_Running, traceId)
                          << "game is running, refuse update";
        showGameRunningDialog();
        qWarning().noquote() << clickLine(Module::UpdateGame, UpdateStep::Fail, traceId)
                             << "game is running, refuse update and return";
        return;
    }
    qInfo().noquote() << clickLine(Module::UpdateGame, UpdateStep::GameRunningCheck_NotRunning, traceId)
                      << "game is not running";
    if (root.isEmpty()) {
        qWarning().noquote() << clickLine(Module::UpdateGame, UpdateStep::Fail, traceId)
                             << "refuse download because veldmarkrPath is empty, return";
        return;
    }
    // mkdir creates just the last folder of the path and needs its parent to exist, unlike the
    // mkpath in getGameFlow.
    if (!QFileInfo::exists(root))
        QDir().mkdir(root);
    m_stateSource->setStatebeforeDeviceChecking(UpdateGame);
    m_events->processEvent(UserClickedUpdate, traceId);
    // Captures the trace id by value, because the click's own string is gone when this runs.
    queueContinuation([traceId](GameStatusButton *button) {
        qInfo().noquote() << clickLine(Module::UpdateGame, UpdateStep::CheckDeviceValid, traceId)
                          << "start check device";
        button->requestSource()->checkDeviceValid(false, 1, traceId);
    });
}
