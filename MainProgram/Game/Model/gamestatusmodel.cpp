/*
 * Sets up and tears down the download model, routes the launch server's answer to a button click,
 * and carries a failed run from its report to its dialog. An answer ends in the start signal, in
 * the update notice or in a download run. The game's state lives in the machine's context, read
 * through context(), and events reach the machine through feed(). A failure is reported at once,
 * but the machine hears of it only when the dialog has closed or could not be shown.
 */
#include "Game/Model/gamestatusmodel.h"

#include "Game/Model/gamedialoghost.h"
#include "Game/Model/gamestatusmodellog.h"
#include "Game/Model/updatestatemachine.h"
#include "NetWork/RequestSourceClient.h"
#include "Report/DownloadEventReports.h"
#include "Report/UpdateEventReports.h"

#include "DownloadGameManager.h"
#include "sevenzip/ExtractorRunner.h"
#include "commontool/CommonSDKTools.h"
#include "translation/TranslationManager.h"

#include <QDebug>

using Step = TraceLogEnum::GameStatusModelStep;

// The services are completed before anything else uses them, so the methods can call the clock,
// the machine and the dialog host without testing them.
GameStatusModel::GameStatusModel(QObject *parent, const GameModelServices &services)
    : QObject(parent)
    , m_services(services.completed())
    , m_speedTimer(this)
{
    m_speedTimer.setObjectName(QStringLiteral("speedTimer"));
    m_speedTimer.setInterval(1000);
    // Single shot: each timeout ends the timer, and it has to be started again for another.
    m_speedTimer.setSingleShot(true);
    connect(&m_speedTimer, &QTimer::timeout, this, &GameStatusModel::onSpeedUpdateTimeout);
    m_uninstallWatcher = new QFutureWatcher<GameUninstallWorkerResult>(this);
    connect(m_uninstallWatcher, &QFutureWatcher<GameUninstallWorkerResult>::finished, this,
            &GameStatusModel::onUninstallWorkFinished);
    DownloadGameManager::instance()->setUdid(CommonSDKTools::udid().toStdString());
}

GameStatusModel::~GameStatusModel()
{
    // The order matters: first nothing new may arrive, then the engine stops, then the pool work
    // is waited for, since those tasks may still use this object or what it owns.
    qInfo() << "~GameStatusModel()";
    // Callbacks still on their way from the engine's threads find the record closed; one
    // running right now is waited for before anything it could touch goes.
    closeWeakCalls();
    removeDownloadCallbacks();
    m_speedTimer.stop();
    DownloadGameManager *engine = DownloadGameManager::instance();
    engine->stopDownload(std::string());
    engine->waitForExit();
    if (m_uninstallWatcher->isRunning())
        m_uninstallWatcher->waitForFinished();
    // The occupancy task posts its result with this object as the receiver, so the object must
    // outlive the task.
    if (m_occupancyFuture.isRunning())
        m_occupancyFuture.waitForFinished();
    if (m_removalFuture.isRunning())
        m_removalFuture.waitForFinished();
    if (m_extractRunner) {
        m_extractRunner->cancel();
        delete m_extractRunner;
        m_extractRunner = nullptr;
    }
    // The cancel request comes before the wait below, so that the validation can end early instead
    // of holding up the destructor for its full length.
    if (m_validator)
        m_validator->requestCancel();
    if (m_validationWatcher && m_validationWatcher->isRunning())
        m_validationWatcher->waitForFinished();
    if (m_decisionFuture.isRunning())
        m_decisionFuture.waitForFinished();
    if (m_commitFuture.isRunning())
        m_commitFuture.waitForFinished();
}

UpdateContext &GameStatusModel::context() const
{
    return m_services.machine->context();
}

void GameStatusModel::feed(UpdateEvent event, const QString &traceId) const
{
    m_services.machine->processEvent(event, traceId);
}

void GameStatusModel::OnFetchingResourceSucceedWhenClick(int scene, FastestCdnMap fatestcdns, QString traceId)
{
    qInfo().noquote() << gameModelTag(Step::OnFetchingResourceSucceed, traceId) << " scene:" << scene;
    if (scene == 1) {
        // A start with either flag set ends at the notice: no start signal goes out and no event
        // is fed here.
        const UpdateContextData &data = context().data();
        if (data.needUpdateMajor || data.needUpdatePak) {
            qInfo().noquote() << gameModelTag(Step::StartGame_ShowDownloadView, traceId)
                              << "scene is start game, need update before start game ";
            showUpdateNeededDialog();
            return;
        }
        qInfo().noquote() << gameModelTag(Step::StartGame_EmitStartGameSig, traceId)
                          << "scene is start game, emit start game signal";
        emit sgExcuteStartGame(traceId);
        return;
    }
    if (scene == 2) {
        RequestSourceClient *source = m_services.requestSource;
        startDownloadGameWithResumeSupport(fatestcdns, source->supportResumeMajor(), source->supportResumePak(),
                                           traceId);
        return;
    }
    // A scene other than 1 or 2 counts as a failed download, so that the machine is told of an
    // end.
    qCritical().noquote() << gameModelTag(Step::OnFetchingResourceSucceed_DealFail, traceId)
                          << QStringLiteral("not dealed\uFF0C scene:") << scene;
    feed(DownloadFailed, QString());
}

void GameStatusModel::showUpdateNeededDialog()
{
    // The two callbacks capture nothing, so the dialog may call them even when the model is gone.
    m_services.dialogHost->showUpdateNeeded([] { reportUpdatePanelClickOk(); }, [] { reportUpdatePanelClickX(); });
    reportUpdatePanelExplore(context().curGamePackageVersion(), context().latestGamePackageVersion());
}

// Only the sentence is translated; the code is appended to it, so 3 gives the translated text
// followed by "(-3)".
QString GameStatusModel::installErrorText(int code)
{
    return TranslationManager::instance()->translate(QStringLiteral("An error occurred during game installation."),
                                                     QStringLiteral("Global"))
           + QStringLiteral("(-%1)").arg(code);
}

void GameStatusModel::OnFailedOnAlert(const QString &error, const QString &traceId, UpdateEvent event)
{
    UpdateContext &ctx = context();
    const UpdateContextData &data = ctx.data();
    const QString installed = ctx.curGamePackageVersion();
    const bool firstInstall = installed.isEmpty();
    // Whole MiB, rounded down: 3145728 bytes of main package and 524288 of paks make 3670016
    // bytes, reported as 3.
    const qint64 sizeMiB = (data.mainPackage.totalBytes + data.pakPackage.totalBytes) / 1048576;
    // No installed version means a first install, which has its own report; otherwise the end is
    // reported as an update's.
    if (firstInstall) {
        reportDownloadProgressDownloadEnd(installed, ctx.downloadingVersion(), sizeMiB, QStringLiteral("fail"),
                                          m_progressPercent, error);
        qCritical().noquote() << gameModelTag(Step::DownloadGame_Failed, traceId)
                              << " taskFailed, game download failed, needUpdateMainPackage " << data.needUpdateMajor
                              << " error " << error;
    } else {
        reportUpdateEvent(QStringLiteral("update_progress"), QStringLiteral("update_end"), installed,
                          ctx.downloadingVersion(), sizeMiB, m_progressPercent, QStringLiteral("fail"), error);
        qCritical().noquote() << gameModelTag(Step::DownloadGame_Failed, traceId)
                              << " taskFailed, game update failed, needUpdateMainPackage " << data.needUpdateMajor
                              << " error " << error;
    }
    // The wait for the window may outlast the model, hence the weak pointer. firstInstall is
    // captured as it was at the failure, so the dialog matches the report already sent.
    const QPointer<GameStatusModel> self(this);
    m_services.dialogHost->whenReady([self, error, traceId, event, firstInstall] {
        if (self)
            self->showFailureDialog(error, traceId, event, firstInstall);
    });
}

void GameStatusModel::showFailureDialog(const QString &error, const QString &traceId, UpdateEvent event,
                                        bool firstInstall)
{
    QString body = error;
    if (body.isEmpty())
        body = firstInstall ? tr("Game download failed!") : tr("Game update failed!");
    const QPointer<GameStatusModel> self(this);
    const bool shown = m_services.dialogHost->showDownloadFailure(firstInstall, body, [self, event, traceId] {
        if (self)
            self->feed(event, traceId);
    });
    // The host returned false, so its callback will not feed the event; without this the machine
    // would stay in the state of the failed step.
    if (!shown)
        feed(event, traceId);
}
