// The game model's download run: its start, its pause and its end up to the hand-over to the
// install steps.
#include "Game/Model/gamestatusmodel.h"

#include "Game/Model/gamestatusmodellog.h"
#include "Game/Model/updatestatemachine.h"
#include "Game/gamesetting.h"
#include "NetWork/RequestSourceClient.h"
#include "Report/DownloadEventReports.h"
#include "Report/UpdateEventReports.h"
#include "Setting/NxSDKSetting.h"

#include "DownloadGameManager.h"
#include "LogRedaction.h"
#include "commontool/CommonSDKTools.h"
#include "commontool/OffThreadWait.h"
#include "platform/SafePath.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <string>
#include <vector>

using Step = TraceLogEnum::GameStatusModelStep;

namespace {

// A content host's base and a file's path below it, with exactly one "/" between them.
QString joinCdnUrl(const QString &base, const QString &url)
{
    // cdnBase gives an empty base for a host the map does not hold; the path is then returned
    // unchanged, without a "/" put in front.
    if (base.isEmpty())
        return url;
    const bool baseSlash = base.endsWith(QLatin1Char('/'));
    const bool urlSlash = url.startsWith(QLatin1Char('/'));
    // "host/a/" with "/b.pak" drops one slash and "host/a" with "b.pak" gains one; both give
    // "host/a/b.pak".
    if (baseSlash && urlSlash)
        return base + url.mid(1);
    if (!baseSlash && !urlSlash)
        return base + QLatin1Char('/') + url;
    return base + url;
}

// The name is joined on unchecked, which is why namesArePlain has to pass before a path made here
// is used for a download.
QString nativeJoin(const QString &folder, const QString &name)
{
    return QDir::toNativeSeparators(folder + QLatin1Char('/') + name);
}

// For log lines only; the engine is given the address unmasked.
QString shownUrl(const QString &url)
{
    return QString::fromStdString(logredaction::maskQuery(url.toStdString()));
}

QString cdnBase(const FastestCdnMap &cdns, CdnType type)
{
    // Looked up with find, so a missing type gives an empty base and adds no entry to the map.
    const auto found = cdns.find(type);
    return found == cdns.end() ? QString() : std::get<0>(found->second);
}

// The names that become save paths: every queued item's and, with a main file queued, the
// archive's. One that is not a plain name refuses the whole run.
bool namesArePlain(const GameDataInfo &gameData)
{
    // Items without an address are passed over here because the queueing passes them over too, and
    // their names never become paths. The two conditions must stay alike: an item queued but not
    // checked would bring an unchecked name to the disk.
    bool majorQueued = false;
    for (const DownloadItem &item : gameData.downloadInfo.chunks) {
        if (item.url.isEmpty())
            continue;
        majorQueued = true;
        if (!SafePath::isPlainName(item.filename))
            return false;
    }
    // The archive's path is stored only when a main file is queued, so its name matters only then.
    if (majorQueued && !SafePath::isPlainName(gameData.downloadInfo.firstChunkName))
        return false;
    for (const DownloadItem &item : gameData.pakDownloadItems) {
        if (!item.url.isEmpty() && !SafePath::isPlainName(item.filename))
            return false;
    }
    return true;
}

// One run's queue as the engine is to get it: the lists, where their files go and where from.
struct RunQueue
{
    // A reference, so the game data must live until the queueing thread has ended; both are locals
    // of startDownloadGameWithResumeSupport, which waits for that thread.
    const GameDataInfo &gameData;
    QString majorDir;
    QString mainCdn;
    QString zipFilePath; // the main archive's first volume
    QString pakDir;
    QString pakCdn;
    bool majorResumeSupport = false;
    bool pakResumeSupport = false;
    QString traceId;
};

// What the queueing did: the addresses queued, in order, and whether a main file was among them.
struct QueuedRun
{
    // The addresses exactly as the engine got them, kept so that the statistics session can be
    // told afterwards which ones to expect.
    std::vector<std::string> addresses;
    bool majorQueued = false;
};

// A negative size is raised to 0 before the cast, as -1 would otherwise become
// 18446744073709551615. The address is moved into the list only after the engine call that still
// needs it.
void queueFile(bool resumeSupport, const QString &url, const QString &savePath, const DownloadItem &item,
               const QString &traceId, QueuedRun *queued)
{
    std::string address = url.toStdString();
    DownloadGameManager::instance()->addDownload(resumeSupport, address, savePath.toStdString(),
                                                 item.md5.toStdString(), item.full_md5.toStdString(),
                                                 uint64_t(qMax<qint64>(0, item.size)), traceId.toStdString());
    queued->addresses.push_back(std::move(address));
}

// Runs on the queueing thread, so it takes its input from run, leaves its result in queued and
// must not reach into the model.
void queueMajorFiles(const RunQueue &run, QueuedRun *queued)
{
    const QString &traceId = run.traceId;
    qInfo().noquote() << gameModelTag(Step::StartDownloadGame_ResumeSupport_selectedMajorCdn, traceId)
                      << " pak major select " << shownUrl(run.mainCdn);
    for (const DownloadItem &item : run.gameData.downloadInfo.chunks) {
        // An item without an address is logged and left out while the rest go on: of three items
        // with the second one empty, two are queued.
        if (item.url.isEmpty()) {
            qWarning().noquote() << gameModelTag(Step::StartDownloadGame_ResumeSupport_InfoItems_Error, traceId)
                                 << " major item.url is empty, file name " << item.filename << item.size << item.md5
                                 << item.full_md5 << item.url;
            continue;
        }
        const QString savePath = nativeJoin(run.majorDir, item.filename);
        const QString url = joinCdnUrl(run.mainCdn, item.url);
        qInfo().noquote() << gameModelTag(Step::StartDownloadGame_ResumeSupport_MajorFullUrl, traceId)
                          << " download major full url " << shownUrl(url);
        queueFile(run.majorResumeSupport, url, savePath, item, traceId, queued);
        qInfo().noquote() << gameModelTag(Step::StartDownloadGame_ResumeSupport_MajorZipFilePath, traceId)
                          << " major zipfilePath " << savePath;
        // The archive's path is the same for every volume; the context stores it once.
        UpdateContext::logDownloadingZipFilePath(run.zipFilePath);
        // Set only when an item got this far. A list whose items have no addresses leaves it
        // false, and the context is then told that there is no archive.
        queued->majorQueued = true;
    }
}

// Called after queueMajorFiles with the same result, so the pak addresses follow the main ones. It
// leaves majorQueued alone, since paks have no archive to extract.
void queuePakFiles(const RunQueue &run, QueuedRun *queued)
{
    const QString &traceId = run.traceId;
    if (run.pakDir.isEmpty())
        qCritical().noquote() << gameModelTag(Step::StartDownloadGame_ResumeSupport_PakStoreDir_Error, traceId)
                              << " pakDownloadingPath is empty";
    qInfo().noquote() << gameModelTag(Step::StartDownloadGame_ResumeSupport_selectedPakCdn, traceId)
                      << " selected pak cdn " << shownUrl(run.pakCdn) << " pak file count "
                      << run.gameData.pakDownloadItems.size();
    for (const DownloadItem &item : run.gameData.pakDownloadItems) {
        if (item.url.isEmpty()) {
            qWarning().noquote() << gameModelTag(Step::StartDownloadGame_ResumeSupport_InfoItems_Error, traceId)
                                 << " pak item.url is empty, file name " << item.filename << item.size << item.md5
                                 << item.full_md5 << item.url;
            continue;
        }
        // Made inside the loop so that the folder appears only when a pak is really queued; for a
        // folder that exists already, mkpath simply succeeds.
        QDir().mkpath(run.pakDir);
        queueFile(run.pakResumeSupport, joinCdnUrl(run.pakCdn, item.url), nativeJoin(run.pakDir, item.filename),
                  item, traceId, queued);
    }
}

} // namespace

// Takes one run from the game data to the running engine: the data goes into the context, the
// names are checked, the files are queued on another thread, and the callbacks are registered
// before the start. A refused name list or a refused start feeds DownloadFailed, and a release
// with nothing to fetch goes straight to the success path.
void GameStatusModel::startDownloadGameWithResumeSupport(FastestCdnMap fatestcdns, bool majorResumeSupport,
                                                         bool pakResumeSupport, const QString &traceId)
{
    qInfo().noquote() << gameModelTag(Step::StartDownloadGame_ResumeSupport, traceId, QStringLiteral("[GameStatusModel]: "))
                      << " startDownloadGameWithResumeSupport start, majorResumeSupport:" << majorResumeSupport
                      << ", pakResumeSupport:" << pakResumeSupport;
    // onDownloadFinished decides by these flags. One left set by a paused or failed run would make
    // this run end the same way, even after a good download.
    m_isCanceled = false;
    m_isFailed = false;
    m_zipFilePath = QString();

    // A copy held for the whole call, because the queueing thread reads it while the GUI thread is
    // still at work.
    const GameDataInfo gameData = m_services.requestSource->getGameDataInfo();
    storeGameData(gameData);
    const bool hasTasks = !gameData.downloadInfo.chunks.isEmpty() || !gameData.pakDownloadItems.isEmpty();
    QDir().mkpath(context().gameSetting().veldmarkPath());
    // Names the downloading folder from this run's versions, and so comes before the context is
    // asked for the folder paths below.
    prepareDownloadingContext(gameData);

    // Puts the views back to zero, so that they do not go on showing the speed and extraction of
    // an earlier run.
    emit downloadSpeed(0);
    emit extractProgress(0);
    m_downloadedMetas.clear();
    m_lastSampleTime = 0;
    // Emptied first and stored again below only when a main file was queued, so a run of paks
    // alone does not keep the archive path of an earlier run.
    context().SetDownloadingZipFilePath(QString());

    const QString majorDir = context().downloadingMajordataDir(true);
    if (majorDir.isEmpty())
        qCritical().noquote() << gameModelTag(Step::StartDownloadGame_ResumeSupport_MajorStoreDir_Error, traceId)
                              << " maijorDownloadingPath empty";
    if (gameData.downloadInfo.chunks.isEmpty())
        qWarning().noquote() << gameModelTag(Step::StartDownloadGame_ResumeSupport_InfoItems_Error, traceId)
                             << " major download items is empty";
    const QString mainCdn = cdnBase(fatestcdns, CdnType::MainPackage);
    if (!fatestcdns.count(CdnType::MainPackage))
        qCritical().noquote() << gameModelTag(Step::StartDownloadGame_ResumeSupport_selectedMajorCdn_Error, traceId)
                              << " fatestcdns does not contains main cdn";
    qInfo().noquote() << gameModelTag(Step::StartDownloadGame_ResumeSupport_AddDownload, traceId)
                      << " major file count " << gameData.downloadInfo.chunks.size();

    // Checked before the first file is queued, so a refusal leaves nothing of this run in the
    // engine. One bad name is enough to refuse the whole run.
    if (!namesArePlain(gameData)) {
        qCritical().noquote() << gameModelTag(Step::StartDownloadGame_ResumeSupport_InfoItems_Error, traceId)
                              << " a file name of the download list is not a plain name, download refused";
        feed(DownloadFailed, QString());
        return;
    }

    // The session is optional: the factory may be empty and may return nothing, hence the test
    // before each later use.
    if (hasTasks && m_services.statsFactory)
        m_statsSession = m_services.statsFactory(gameData, context().latestGamePackageVersion());

    const QString pakCdn = cdnBase(fatestcdns, CdnType::Pak);
    // Folders and hosts are worked out here on the GUI thread, so that the queueing thread need
    // not ask the context for them.
    const RunQueue run{gameData,
                       majorDir,
                       mainCdn,
                       nativeJoin(majorDir, gameData.downloadInfo.firstChunkName),
                       context().downloadingPaksDir(),
                       pakCdn,
                       majorResumeSupport,
                       pakResumeSupport,
                       traceId};
    // Every file of the release is queued with its log lines, thousands for a large one: that
    // runs on a thread of its own while the window keeps painting, and it touches nothing of
    // the model. The engine is between runs, and nothing else queues meanwhile: user input
    // waits, and the run starts only when the queue is complete.
    QueuedRun queued;
    // The model may be destroyed while the window goes on working during the wait. Until the test
    // below only locals may be touched; a member used before it could belong to a deleted object.
    const QPointer<GameStatusModel> self(this);
    OffThreadWait::run([&run, &queued] {
        queueMajorFiles(run, &queued);
        queuePakFiles(run, &queued);
    });
    if (!self)
        return;
    // Done after the wait and not by the queueing thread, as the context is used on the GUI
    // thread.
    if (queued.majorQueued)
        context().storeDownloadingZipFilePath(run.zipFilePath);
    context().SetDownloadingZipExists(queued.majorQueued);
    if (m_statsSession) {
        for (const std::string &address : queued.addresses)
            m_statsSession->addExpectedUrl(address);
    }

    m_lastBytesReceived = 0;
    m_lastSpeedEmitTime = now();
    // A negative speed setting becomes 0 before the cast to unsigned, which would otherwise turn
    // it into an enormous limit.
    DownloadGameManager::instance()->setMaxDownloadSpeed(uint64_t(qMax<qint64>(0, m_services.settings->downloadSpeed())));

    // With both lists empty the engine is not started and no finished callback would ever come, so
    // the success path is entered directly from here.
    if (!hasTasks) {
        qInfo().noquote() << gameModelTag(Step::StartDownloadGame_ResumeSupport_NoDownloadTasks, traceId)
                          << " no download tasks, apply delete and continue";
        OnDownloadSucceed(QPointer<GameStatusModel>(this), context(), traceId);
        return;
    }
    if (m_statsSession)
        m_statsSession->attach();
    // Registered before the engine starts, so that a run that begins or ends at once still finds
    // its listeners.
    registerDownloadCallbacks();
    startEngine(mainCdn, pakCdn, traceId);
}

// The pak list is wrapped in the same record type as the main package, so the end reports can add
// up the totalBytes of both. Only the file list and the total are filled in; the record's other
// fields keep their defaults.
void GameStatusModel::storeGameData(const GameDataInfo &gameData)
{
    UpdateContext &ctx = context();
    ctx.storeMainPackage(gameData.downloadInfo);
    ctx.storeUpdateStrategy(gameData.updateStrategyType);
    NxSDKDownloadInfoEx pak;
    pak.chunks = gameData.pakDownloadItems;
    pak.totalBytes = gameData.pakDownloadBytes;
    ctx.storePakPackage(pak);
    ctx.storePackageTextPairs(gameData.deletedFiles);
}

void GameStatusModel::prepareDownloadingContext(const GameDataInfo &gameData)
{
    UpdateContext &ctx = context();
    const QString latest = ctx.latestGamePackageVersion();
    ctx.updateDownloadingVersionToMemory(latest);
    ctx.updateDownloadingGamePackageRegionToMemory(gameData.region);
    ctx.updateDownloadingGamePackageEnvToMemory(gameData.env);
    // A platform that is empty or only blanks becomes "nx".
    const QString platform = gameData.launchPlatform.trimmed();
    ctx.updateDownloadingGamePackagePlatformToMemory(platform.isEmpty() ? QStringLiteral("nx") : platform);
    ctx.updateDownloadingMainPackageRVToMemory(ctx.latestGameMainResourceRV());
    ctx.updateDownloadingPakRVToMemory(ctx.latestGamePakRV());
    // The folder name joins the installed and the offered version: 1.0.0 and 1.1.0 give
    // "1.0.0_1.1.0", and a first install, with no installed version, gives "_1.1.0".
    ctx.updateCurDownloadingDirToMemory(QStringLiteral("%1_%2").arg(ctx.curGamePackageVersion(), latest));
    // A run without main files needs no folder for them; the pak folder is made when its files are
    // queued.
    if (gameData.downloadInfo.chunks.isEmpty())
        return;
    const QString majorDir = ctx.downloadingMajordataDir(false);
    qInfo().noquote() << gameModelTag(Step::StartDownloadGame_ResumeSupport_MajorStoreDir, QString())
                      << " DownloadingGameMajorFileStoreDir " << majorDir;
    if (!majorDir.isEmpty() && !QDir(majorDir).exists())
        QDir().mkpath(majorDir);
}

void GameStatusModel::startEngine(const QString &mainCdn, const QString &pakCdn, const QString &traceId)
{
    RequestSourceClient *source = m_services.requestSource;
    // One switch covers the whole run, so it is on as soon as either of the two hosts asks for it.
    const bool openCdnAuth = source->IsCdnAuthHost(pakCdn) || source->IsCdnAuthHost(mainCdn);
    qInfo().noquote() << gameModelTag(Step::StartDownloadGame_ResumeSupport, traceId) << "openauth" << openCdnAuth;
    // The start is timed because it runs on the GUI thread, where a slow call holds up the window.
    QElapsedTimer timer;
    timer.start();
    const bool started = DownloadGameManager::instance()->startDownloads(openCdnAuth, traceId.toStdString());
    CommonSDKTools::warnLag(CommonSDKTools::LagScene::GameStatusBtnClick, timer.elapsed(), 1000,
                            QStringLiteral("startDownloads"));
    if (started) {
        qInfo().noquote() << gameModelTag(Step::StartDownloadGame_ResumeSupport_StartDownload_Success, traceId,
                                          QStringLiteral("[GameStatusModel] "))
                          << " resume support success, download has start, max download speed "
                          << m_services.settings->downloadSpeed();
        return;
    }
    qCritical().noquote() << gameModelTag(Step::StartDownloadGame_ResumeSupport_StartDownload_Error, traceId)
                          << " startDownloads failed ";
    // No finished callback of this run will come to close the session, so it is dropped here
    // without an outcome.
    m_statsSession.reset();
    // A refused start must not leave this run's callbacks listening: the run that is still
    // active would end through them as if it were this one.
    removeDownloadCallbacks();
    feed(DownloadFailed, QString());
}

void GameStatusModel::registerDownloadCallbacks()
{
    // Clears earlier registrations first: their ids would be overwritten below, and callbacks
    // without a known id could no longer be removed.
    removeDownloadCallbacks();
    DownloadGameManager *engine = DownloadGameManager::instance();
    m_startedCallbackId = engine->addDownloadStartedCallback(toQueuedWeak(&GameStatusModel::onDownloadStarted));
    m_finishedCallbackId = engine->addDownloadFinishedCallback(toQueuedWeak(&GameStatusModel::onDownloadFinished));
    m_progressCallbackId = engine->addDownloadProgressCallback(toQueuedWeak(&GameStatusModel::onDownloadProgress));
    m_speedCallbackId = engine->addUpdateSpeedCallback(toQueuedWeak(&GameStatusModel::onUpdateSpeed));
}

void GameStatusModel::removeDownloadCallbacks()
{
    DownloadGameManager *engine = DownloadGameManager::instance();
    // An id of 0 means not registered. The ids are set back to 0 at the end, so a second call,
    // such as the destructor's after a finished run, does nothing.
    if (m_startedCallbackId)
        engine->removeDownloadStartedCallback(m_startedCallbackId);
    if (m_finishedCallbackId)
        engine->removeDownloadFinishedCallback(m_finishedCallbackId);
    if (m_progressCallbackId)
        engine->removeDownloadProgressCallback(m_progressCallbackId);
    if (m_speedCallbackId)
        engine->removeUpdateSpeedCallback(m_speedCallbackId);
    m_startedCallbackId = m_finishedCallbackId = m_progressCallbackId = m_speedCallbackId = 0;
}

void GameStatusModel::pauseDownloadGame(const QString &traceId)
{
    qInfo().noquote() << gameModelTag(Step::PauseDownload, traceId) << " pause download ";
    // Set before the engine is asked to stop, because onDownloadFinished reads it to tell a pause
    // from a failure.
    m_isCanceled = true;
    if (m_statsSession)
        m_statsSession->markManualCancel();
    // After an accepted stop nothing is fed here: the run's finished callback reports the
    // cancelled end and feeds DownloadFailed. After a refused one no such callback can be counted
    // on, so the event is fed below.
    if (DownloadGameManager::instance()->stopDownload(traceId.toStdString())) {
        qInfo().noquote() << gameModelTag(Step::PauseDownload_Success, traceId) << " pause download success";
        return;
    }
    qWarning().noquote() << gameModelTag(Step::PauseDownload_Failed, traceId)
                         << " pause download failed,DownloadGameManager return is false";
    feed(DownloadFailed, QString());
}

// Ends a run in one of three ways. A pause is reported and fed without a dialog, a failure goes
// through the alert, and a success goes on to the manifest and the install.
void GameStatusModel::onDownloadFinished(bool succeed, ResultInfo info, const std::string &errstr)
{
    const QString traceId = QString::fromStdString(info.traceId);
    if (m_statsSession) {
        // The session gets the outcome as the engine gave it, together with the cancel flag, and
        // is let go before the next step can begin another run.
        m_statsSession->finish(m_isCanceled, succeed, info, errstr);
        m_statsSession.reset();
    }
    if (succeed) {
        qInfo().noquote() << gameModelTag(Step::DownloadGameFinished_Success, traceId) << " onDownloadFinished success "
                          << succeed << "error " << QString::fromStdString(errstr) << "is Canceled " << m_isCanceled;
    } else {
        qCritical().noquote() << gameModelTag(Step::DownloadGameFinished_Error, traceId) << " onDownloadFinished result"
                              << QString::fromStdString(errstr) << " error " << int(info.error) << " curl code "
                              << int(info.curlcode) << " mcurlcode " << int(info.mcurlcode) << "is Canceled "
                              << m_isCanceled;
        m_lastError = QString::fromStdString(errstr);
        m_isFailed = true;
    }
    // Removed before any event is fed, so that a run begun in answer to the event does not share
    // its callbacks with this one.
    removeDownloadCallbacks();
    m_services.machine->setGameRunning(false);

    // Tested before the failure flag: a stopped run can also come back as not succeeded, and the
    // user who paused it must not get an error dialog.
    if (m_isCanceled) {
        qInfo().noquote() << gameModelTag(Step::DownloadGameFinished_Canceled, traceId) << " taskCanceled";
        reportCancelledEnd();
        feed(DownloadFailed, traceId);
        return;
    }
    if (m_isFailed) {
        OnFailedOnAlert(m_lastError, traceId, DownloadFailed);
        return;
    }
    feed(DownloadSucceed, traceId);
    OnDownloadSucceed(QPointer<GameStatusModel>(this), context(), traceId);
}

// Uses the same two reports as OnFailedOnAlert, with "cancel" as the result and no error text, and
// gives the percentage at which the run stood.
void GameStatusModel::reportCancelledEnd()
{
    UpdateContext &ctx = context();
    const UpdateContextData &data = ctx.data();
    const qint64 sizeMiB = (data.mainPackage.totalBytes + data.pakPackage.totalBytes) / 1048576;
    const QString installed = ctx.curGamePackageVersion();
    if (installed.isEmpty())
        reportDownloadProgressDownloadEnd(installed, ctx.downloadingVersion(), sizeMiB, QStringLiteral("cancel"),
                                          m_progressPercent, QString());
    else
        reportUpdateEvent(QStringLiteral("update_progress"), QStringLiteral("update_end"), installed,
                          ctx.downloadingVersion(), sizeMiB, m_progressPercent, QStringLiteral("cancel"), QString());
}

// Reached from a finished run and from a start with nothing to fetch, so it must not rely on a
// download having taken place. The answer to the manifest request may come after the model is
// gone, hence the weak pointer.
void GameStatusModel::OnDownloadSucceed(QPointer<GameStatusModel> weakSelf, UpdateContext &context,
                                        const QString &traceId)
{
    Q_UNUSED(context);
    // Fed before the manifest is asked for: the client may answer from its cache before the
    // request returns, and what the answer leads to belongs to the state after the download.
    feed(DownloadSucceed, traceId);
    m_services.requestSource->fetchUpdatePakManifestList(
        [weakSelf, traceId](bool fetched) {
            if (!weakSelf)
                return;
            // The occupancy check needs the manifest for the names of the install files to look
            // at, so without it the install ends in the alert and no extraction begins.
            if (!fetched) {
                weakSelf->OnFailedOnAlert(installErrorText(4), traceId, UnzipAndMovingFailed);
                return;
            }
            weakSelf->startOccupancyCheck(traceId);
        },
        traceId);
}

// The check can pause between its scans, so it runs on the pool. Its inputs are collected
// beforehand on the GUI thread and copied into the task, which then has no need of the context.
void GameStatusModel::startOccupancyCheck(const QString &traceId)
{
    QPointer<GameStatusModel> self(this);
    const OccupancyInputs inputs = occupancyInputs();
    // The future is kept so that the destructor can wait for the task.
    m_occupancyFuture = QtConcurrent::run([self, traceId, inputs] {
        const bool allowed = CheckFilesOccupiedBeforeUnzip(traceId, inputs);
        // Brings the answer back to the GUI thread, where the extraction and the alert have to
        // start. The pointer is tested again on arrival, as the model may have gone in between.
        QMetaObject::invokeMethod(
            self.data(),
            [self, traceId, allowed] {
                if (!self)
                    return;
                // A file still held by another program stops the install before extraction: the
                // alert's text ends in "(-3)" and UnzipAndMovingFailed follows when it closes.
                if (allowed)
                    self->StartExtra(traceId);
                else
                    self->OnFailedOnAlert(installErrorText(3), traceId, UnzipAndMovingFailed);
            },
            Qt::QueuedConnection);
    });
}
