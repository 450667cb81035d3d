// The game model's install after a download: the occupancy check, the extraction into the
// install root, the pak validation and the completion of the install.
#include "Game/Model/gamestatusmodel.h"

#include "Game/Model/gamedialoghost.h"
#include "Game/Model/gamestatusmodellog.h"
#include "Game/Model/updatestatemachine.h"
#include "Game/gamepaksvalidator.h"
#include "Game/gamesetting.h"
#include "NetWork/RequestSourceClient.h"
#include "Report/DownloadEventReports.h"
#include "Report/GameInstallEventReports.h"
#include "NxSDKTools/NxSDKTools.h"
#include "Report/UpdateEventReports.h"

#include "platform/MountTable.h"
#include "platform/ProcessTable.h"
#include "platform/ProgramNames.h"
#include "sevenzip/ExtractorRunner.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <QtConcurrent/QtConcurrentRun>

using Step = TraceLogEnum::GameStatusModelStep;

namespace {

// Number of scans before the unzip is refused. A pause follows each failed scan but the last, so
// three attempts sleep twice, 2 x 300 = 600 ms at most, on top of the scans themselves.
constexpr int kOccupancyAttempts = 3;
constexpr int kOccupancyPauseMs = 300;
// How many threads removeDownloadingRoot lets the recursive delete use. It bears on speed only, as
// the outcome is the same single success flag.
constexpr int kVolumeRemovalThreads = 4;
// Dialog name for an archive that could not be unpacked. A missing archive shows the dialog with
// an empty name and another title instead, so the two failures stay distinct.
const QString kExtractErrorDialogName = QStringLiteral("GameControllerState_ExtractError");

// Every file below folder, hidden ones included, links not followed.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

// The folder itself counts as under itself. A separator is added before the prefix test so that
// "/g/down2/a.zip" is not taken to be under "/g/down". Only path is cleaned here: the caller has
// to pass folder already cleaned and without a trailing slash.
bool isUnder(const QString &path, const QString &folder)
{
    const QString cleaned = QDir::cleanPath(path);
    return cleaned.compare(folder, Qt::CaseInsensitive) == 0
           || cleaned.startsWith(folder + QLatin1Char('/'), Qt::CaseInsensitive)
           || cleaned.startsWith(folder + QLatin1Char('\\'), Qt::CaseInsensitive);
}

// The candidates of one scan: the archives in the downloading root, and the install files that
// the pak manifest names outside it.
QStringList occupancyCandidates(const GameStatusModel::OccupancyInputs &inputs, const QSet<QString> &manifestNames)
{
    QStringList candidates;
    // A downloading root that is unset or does not exist adds no candidates, which is a normal
    // case and no reason to block the unzip.
    if (!inputs.downloadingRoot.isEmpty() && QFileInfo(inputs.downloadingRoot).isDir()) {
        for (const QString &file : filesBelow(inputs.downloadingRoot)) {
            const QString name = QFileInfo(file).fileName();
            if (name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)
                || name.endsWith(QLatin1String(".7z"), Qt::CaseInsensitive))
                candidates.append(file);
        }
    }
    // Without manifest names nothing in the install tree could match, so the walk over the whole
    // tree is skipped.
    if (!inputs.installPath.isEmpty() && QFileInfo(inputs.installPath).isDir() && !manifestNames.isEmpty()) {
        for (const QString &file : filesBelow(inputs.installPath)) {
            // The downloading root can lie inside the install path. Its archives were gathered
            // above, so its files are left out here to keep them from being listed twice or taken
            // for install files.
            if (!inputs.downloadingRoot.isEmpty() && isUnder(file, inputs.downloadingRoot))
                continue;
            // The match is by bare file name, folded on both sides, and ignores the folder. A
            // manifest name "A.pak" therefore selects "a.PAK" in whichever subfolder of the
            // install path it lies.
            if (manifestNames.contains(QFileInfo(file).fileName().toCaseFolded()))
                candidates.append(file);
        }
    }
    return candidates;
}

// The two packages are added up before the division, which drops the remainder: 1,572,864 bytes in
// total report as 1, and a total below 1,048,576 bytes reports as 0.
qint64 sizeInMiB(const UpdateContextData &data)
{
    return (data.mainPackage.totalBytes + data.pakPackage.totalBytes) / 1048576;
}

} // namespace

// ---- Occupancy ----

bool isFileLocked(const QString &path)
{
    const QFileInfo info(path);
    // A path that is missing, is no regular file or cannot be read counts as not locked, so it
    // does not hold up the unzip.
    if (!info.isFile() || !info.isReadable())
        return false;
    const QList<qint64> holders = ProcessTable::holdersOf(path);
    if (holders.isEmpty())
        return false;
    // Linux has no exclusive open to fail with an error code; the processes holding the file
    // are what that code would have stood for.
    QStringList pids;
    for (qint64 pid : holders)
        pids << QString::number(pid);
    qWarning().noquote() << "filePath " << path << " isFileLocked err " << pids.join(QStringLiteral(", "));
    return true;
}

// Writes to the log only and has no say in whether the unzip may go on. It asks for the holders
// anew, so a process that let go since isFileLocked looked leads to the "no holder" line.
void LogLockingProcess(const QString &path)
{
    const QList<qint64> holders = ProcessTable::holdersOf(path);
    if (holders.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[LogLockingProcess] 无法打开文件进行诊断:") << path << "err:"
                             << "no holder";
        return;
    }
    for (qint64 pid : holders) {
        const QString image = ProcessTable::imagePath(pid);
        // A holder whose image path cannot be told is left out of the log; the remaining holders
        // are still reported.
        if (image.isEmpty())
            continue;
        // The test is a substring search over the whole image path, in any case. A hit only raises
        // the entry to critical; such a holder blocks the unzip no more and no less than another
        // one.
        if (image.contains(QLatin1String("MsMpEng"), Qt::CaseInsensitive)
            || image.contains(QLatin1String("defender"), Qt::CaseInsensitive)
            || image.contains(QLatin1String("antimalware"), Qt::CaseInsensitive))
            qCritical().noquote() << QStringLiteral("[LogLockingProcess] ★★★ 被 Windows Defender 占用! ★★★ 文件:") << path
                                  << QStringLiteral("进程:") << image;
        else
            qInfo().noquote() << QStringLiteral("[LogLockingProcess] 文件被占用，进程:") << image << "PID:" << pid
                              << QStringLiteral("文件:") << path;
    }
}

// Copies what the scan needs out of the settings and the request source into plain values.
// CheckFilesOccupiedBeforeUnzip then works from this copy and reads neither of them itself.
GameStatusModel::OccupancyInputs GameStatusModel::occupancyInputs() const
{
    OccupancyInputs inputs;
    const GameSetting &setting = context().gameSetting();
    inputs.installPath = QDir::toNativeSeparators(setting.veldmarkPath());
    const QString downloading = setting.downloadingDir();
    // isUnder relies on this cleaned form: "/g/down/" becomes "/g/down", so adding one separator
    // gives a correct prefix. An empty setting stays empty, which the scan reads as no downloading
    // root.
    inputs.downloadingRoot = downloading.isEmpty() ? QString() : QDir::cleanPath(downloading);
    for (const RepaireFileInfo &entry : m_services.requestSource->getUpdatePakFiles()) {
        if (!entry.file_path.isEmpty())
            inputs.manifestPaths.append(entry.file_path);
    }
    return inputs;
}

// Returns true when the unzip may start and false when files are still held after the last
// attempt. It sleeps between attempts on the calling thread, so the caller must be able to afford
// that wait.
bool GameStatusModel::CheckFilesOccupiedBeforeUnzip(const QString &traceId, const OccupancyInputs &inputs)
{
    const QString tag = QStringLiteral("[CheckFilesOccupiedBeforeUnzip]");
    QSet<QString> manifestNames;
    for (const QString &path : inputs.manifestPaths)
        manifestNames.insert(QFileInfo(QDir::fromNativeSeparators(path)).fileName().toCaseFolded());
    qInfo().noquote() << gameModelTag(Step::OccupancyCheck_Scan_Start, traceId, tag) << "occupancy start install_path"
                      << inputs.installPath << "downloading_root" << inputs.downloadingRoot << "manifest_entries"
                      << inputs.manifestPaths.size() << "max_attempts" << kOccupancyAttempts;
    QStringList occupied;
    for (int attempt = 1; attempt <= kOccupancyAttempts; ++attempt) {
        // The candidates are listed again on each attempt, since files may have appeared or gone
        // during the pause. The manifest names stay fixed for the whole call.
        const QStringList candidates = occupancyCandidates(inputs, manifestNames);
        // One query for the whole list narrows the candidates first. isFileLocked then asks again
        // for each file that is left, so a file released between the two queries is not counted.
        const QSet<QString> held = ProcessTable::heldOpen(candidates);
        // Only the current attempt counts: a file held in attempt 1 but free in attempt 2 must not
        // block the unzip.
        occupied.clear();
        for (const QString &file : candidates) {
            if (!held.contains(file) || !isFileLocked(file))
                continue;
            LogLockingProcess(file);
            // The location alone tells the two kinds apart, because occupancyCandidates takes
            // nothing but archives from the downloading root. The kind changes the log step and
            // wording, not the outcome.
            const bool archive = inputs.downloadingRoot.isEmpty() ? false : isUnder(file, inputs.downloadingRoot);
            qWarning().noquote() << gameModelTag(archive ? Step::OccupancyCheck_Archive_Occupied
                                                         : Step::OccupancyCheck_InstallFile_Occupied,
                                                 traceId, tag)
                                 << (archive ? "archive occupied:" : "install file occupied:") << file;
            occupied.append(file);
        }
        occupied.removeDuplicates();
        if (occupied.isEmpty()) {
            qInfo().noquote() << gameModelTag(Step::OccupancyCheck_Scan_AllowUnzip, traceId, tag)
                              << "no occupied files, allow unzip" << "attempt" << attempt;
            return true;
        }
        // No pause after the last attempt, as no scan would follow it.
        if (attempt < kOccupancyAttempts) {
            qInfo().noquote() << gameModelTag(Step::OccupancyCheck_Scan_Retry, traceId, tag) << "files occupied, retry"
                              << attempt << "/" << kOccupancyAttempts << "occupied:"
                              << occupied.join(QStringLiteral(", ")) << "occupied_count" << occupied.size();
            QThread::msleep(kOccupancyPauseMs);
        }
    }
    qWarning().noquote() << gameModelTag(Step::OccupancyCheck_Scan_BlockUnzip, traceId, tag)
                         << "still occupied after retries:" << occupied.join(QStringLiteral(", ")) << "allow_unzip"
                         << false << "attempts" << kOccupancyAttempts << "occupied_count" << occupied.size();
    return false;
}

// ---- Extraction ----

void GameStatusModel::StartExtra(const QString &traceId)
{
    const UpdateContextData &data = context().data();
    qInfo().noquote() << gameModelTag(Step::DownloadGame_Success, traceId) << " game download success, next start install"
                      << "downloadingZipExists: " << data.downloadingZipExists;
    // The path from the context replaces m_zipFilePath only if that file exists. Otherwise a path
    // kept in the member from earlier is tried, and the install fails only when that one is empty
    // or gone as well.
    const QString expected = data.downloadingZipFilePath;
    if (!expected.isEmpty() && QFileInfo(expected).isFile())
        m_zipFilePath = expected;
    if (m_zipFilePath.isEmpty() || !QFileInfo(m_zipFilePath).isFile()) {
        qWarning().noquote() << gameModelTag(Step::ExtractGameResource_Failed, traceId)
                             << " extract game resource failed, zip path: " << m_zipFilePath << " please check if exist"
                             << "expected_path" << expected;
        // The state machine learns of the failure before the report and the dialog. The rank 99
        // sets this report apart from a failed extraction, which onExtractFinished reports with
        // 100.
        feed(UnzipAndMovingFailed, traceId);
        reportInstallEnd(QStringLiteral("fail"), 99, QString());
        showInstallErrorDialog(QString(), tr("Game Install Failed"));
        return;
    }
    ensureExtractRunner();
    const QString installRoot = context().gameSetting().veldmarkPath();
    qInfo().noquote() << gameModelTag(Step::ExtractGameResource, traceId) << " start extract game resource zip path: "
                      << m_zipFilePath << " install path: " << installRoot << "expected_path" << expected;
    reportGameInstallEvent(QStringLiteral("game_progress"), QStringLiteral("install_unzip_start"));
    // Both flags must be reset before the extraction starts. With a stage left over from an
    // earlier run, removeDownloadingRootInBackground would return at once, and a stale success
    // flag could let validation start before this extraction has ended.
    m_removal = RemovalStage::NotStarted;
    m_extractSucceeded = false;
    m_extractRunner->extract(m_zipFilePath, installRoot, traceId);
}

void GameStatusModel::ensureExtractRunner()
{
    // The runner is created once and reused, so its signals are connected once. Connecting again
    // for each install would run onExtractFinished several times for one extraction.
    if (m_extractRunner)
        return;
    m_extractRunner = new ExtractorRunner();
    // With a direct connection this lambda runs on whichever thread emits progress. It reads and
    // writes no member of the model, and has to stay that way unless the member is guarded.
    connect(
        m_extractRunner, &ExtractorRunner::progress, this,
        [this](int percent, const QString &file) {
            qInfo().noquote() << "Progress:" << percent << "% File:" << file;
            emit extractProgress(qBound(0, percent, 100));
        },
        Qt::DirectConnection);
    connect(m_extractRunner, &ExtractorRunner::finished, this, &GameStatusModel::onExtractFinished);
    // The volumes are no longer needed once 7-Zip has ended well: their removal runs while the
    // display climbs to 100, and the validation still waits for both.
    connect(m_extractRunner, &ExtractorRunner::unpacked, this,
            [this] { removeDownloadingRootInBackground(m_extractRunner->getTraceId()); });
}

// On success this continues to the removal and the validation. On failure m_extractSucceeded stays
// false as StartExtra left it, so even a removal that ends later cannot start the validation.
void GameStatusModel::onExtractFinished(bool bSuccessful, QString error)
{
    const QString traceId = m_extractRunner ? m_extractRunner->getTraceId() : QString();
    qInfo().noquote() << gameModelTag(Step::ExtractGameResource_Finished, traceId) << "onExtractFinished, is success "
                      << bSuccessful << " error " << error;
    if (!bSuccessful) {
        reportGameInstallEventWithMessage(QStringLiteral("game_progress"), QStringLiteral("install_unzip_end"),
                                          QStringLiteral("fail"));
        qWarning().noquote() << gameModelTag(Step::ExtractGameResource_Failed, traceId)
                             << " extract game resource failed, error " << error;
        // The failure event is fed before the end of the install is reported and the dialog shown,
        // the same order as in StartExtra.
        feed(UnzipAndMovingFailed, traceId);
        reportInstallEnd(QStringLiteral("fail"), 100, QStringLiteral("extra failed") + error);
        reportGameInstallEventWithSource(QStringLiteral("game_install_fail"), QStringLiteral("explore"),
                                         QStringLiteral("1"));
        showInstallErrorDialog(kExtractErrorDialogName, tr("Error"));
        return;
    }
    qInfo().noquote() << gameModelTag(Step::ExtractGameResource_Success, traceId)
                      << " extract game resource success, next moving game";
    reportGameInstallEventWithMessage(QStringLiteral("game_progress"), QStringLiteral("install_unzip_end"),
                                      QStringLiteral("success"));
    removeDownloadingRootThenValidate(traceId);
}

// Success of the extraction and the end of the removal may come in either order. If the removal
// has ended already, the last call here starts the validation. If it is still running, that call
// returns and the one queued by the worker starts it. If it never began, it is started here.
void GameStatusModel::removeDownloadingRootThenValidate(const QString &traceId)
{
    m_extractSucceeded = true;
    removeDownloadingRootInBackground(traceId);
    validateOnceVolumesRemoved(traceId);
}

void GameStatusModel::removeDownloadingRootInBackground(const QString &traceId)
{
    // Thousands of volumes take seconds to unlink: the window must keep turning meanwhile, and
    // the next state still waits for the removal's end.
    if (m_removal != RemovalStage::NotStarted)
        return;
    // Set before the task is handed to the pool: the call that follows from onExtractFinished then
    // finds Running and does not start a second removal of the same folder.
    m_removal = RemovalStage::Running;
    // The setting is read here and handed over by value, so the worker does not touch the context.
    const QString root = context().gameSetting().downloadingDir();
    const QPointer<GameStatusModel> self(this);
    // The task holds its own share of the file operations, so they outlive the removal even if the
    // model goes away first.
    const std::shared_ptr<const SafeRemoval::FileOperations> operations = m_services.removal;
    m_removalFuture = QtConcurrent::run([self, root, traceId, operations] {
        removeDownloadingRoot(root, traceId, operations.get());
        // The worker does not write the stage itself. The change is queued to the model's thread,
        // where the other steps of the join run, so m_removal needs no lock.
        QMetaObject::invokeMethod(
            self.data(),
            [self, traceId] {
                if (!self)
                    return;
                // Ended means that the attempt is over, not that it worked. removeDownloadingRoot
                // returns nothing and logs its result, so volumes left on the disk do not stop the
                // install.
                self->m_removal = RemovalStage::Ended;
                self->validateOnceVolumesRemoved(traceId);
            },
            Qt::QueuedConnection);
    });
}

void GameStatusModel::validateOnceVolumesRemoved(const QString &traceId)
{
    // Called from both sides, after the extraction and after the removal. The first caller finds
    // the other half open and returns; the second one goes on.
    if (!m_extractSucceeded || m_removal != RemovalStage::Ended)
        return;
    // Using up both marks lets the validation start once per extraction: a further call fails the
    // test above.
    m_extractSucceeded = false;
    m_removal = RemovalStage::NotStarted;
    feed(UnzipAndMovingSucceed, traceId);
    // Kept in a member because the watcher's finished signal carries no arguments;
    // onPostUpdatePakValidateFinished reads it back.
    m_validationTraceId = traceId;
    runPostUpdatePakValidateAfterManifest(traceId);
}

// Runs on a pool thread and therefore works from its arguments alone. A refusal or a failure ends
// in the log and is not handed to the caller.
void GameStatusModel::removeDownloadingRoot(const QString &root, const QString &traceId,
                                            const SafeRemoval::FileOperations *operations)
{
    const QString tag = QStringLiteral("[installing]");
    // An unset downloading folder must not reach the recursive delete, so it is refused here and
    // the install goes on.
    if (root.isEmpty()) {
        qWarning().noquote() << gameModelTag(Step::ExtractGameResource_DownloadingDirRemoval_SkippedEmptyPath, traceId, tag)
                             << "downloadingdir removed failed, path is empty";
        return;
    }
    // If the setting points at the root of a drive, a recursive delete would take everything on
    // it, not just the volumes.
    if (MountTable::isDriveRoot(root)) {
        qWarning().noquote() << gameModelTag(Step::ExtractGameResource_DownloadingDirRemoval_SkippedRoot, traceId, tag)
                             << "downloadingdir removed failed, path is root" << root;
        return;
    }
    // The volumes were synced as they arrived; on a disk that discards freed blocks at once each
    // unlink waits for it, so several go at a time.
    const bool removed = NxSDKTools::removeDirectoryLongPathRecursively(root, false, false, operations,
                                                                        kVolumeRemovalThreads);
    qInfo().noquote() << gameModelTag(removed ? Step::ExtractGameResource_DownloadingDirRemoval_Success
                                              : Step::ExtractGameResource_DownloadingDirRemoval_Failed,
                                      traceId, tag)
                      << "downloadingdir remove" << root << ", is remove success: " << removed;
}

// An empty installed version marks a first install, reported as the end of a download; otherwise
// it is the end of an update. The two report functions take result and rank in opposite order,
// which is easy to mix up when editing.
void GameStatusModel::reportInstallEnd(const QString &result, const QVariant &rank, const QString &message)
{
    UpdateContext &ctx = context();
    const QString installed = ctx.curGamePackageVersion();
    const qint64 size = sizeInMiB(ctx.data());
    if (installed.isEmpty())
        reportDownloadProgressDownloadEnd(installed, ctx.downloadingVersion(), size, result, rank, message);
    else
        reportUpdateEvent(QStringLiteral("update_progress"), QStringLiteral("update_end"), installed,
                          ctx.downloadingVersion(), size, rank, result, message);
}

void GameStatusModel::showInstallErrorDialog(const QString &name, const QString &title)
{
    m_services.dialogHost->showInstallError(name, title);
}

void GameStatusModel::completeInstallAfterUnZip(const QString &traceId)
{
    UpdateContext &ctx = context();
    // Read before the event is fed. The commit changes the context, and an installed version that
    // is no longer empty would make a first install look like an update. The target version and
    // the size are captured early too, so the report does not depend on what the commit leaves
    // behind.
    const bool firstInstall = ctx.curGamePackageVersion().isEmpty();
    const QString downloading = ctx.downloadingVersion();
    const qint64 size = sizeInMiB(ctx.data());
    // Each write of the state file syncs it and its folder: on a busy disk the commit's writes
    // take a few hundred ms, too long for the window to stand still. The commit's event moves
    // to StartGame and changes memory; its writes follow on the pool, in the commit's order,
    // and the install's end is reported once they have ended.
    const InstallCommitFiles files = ctx.installCommitFiles();
    // Has to come before the event: the commit runs inside feed and must already find its file
    // writes deferred. The files to write are likewise collected before it.
    ctx.deferInstallCommitFiles(downloading);
    feed(ResourceVerifySucceed, traceId);
    // Still deferred: no commit took the event, and there is nothing to write.
    if (ctx.takeInstallCommitDeferred(downloading)) {
        // With no writes to wait for, the end is reported at once on this thread.
        reportInstallCommitted(firstInstall, downloading, size, traceId);
        return;
    }
    const QPointer<GameStatusModel> self(this);
    const std::shared_ptr<const SafeRemoval::FileOperations> operations = m_services.removal;
    // The task gets the list of files and its own share of the file operations by value, so the
    // writes do not need the model or the context.
    m_commitFuture = QtConcurrent::run([self, files, operations, firstInstall, downloading, size, traceId] {
        UpdateContext::writeInstallCommit(files, operations.get());
        // Queued back to the model's thread because reportInstallCommitted reads the context, and
        // because the report must follow the last write.
        QMetaObject::invokeMethod(
            self.data(),
            [self, firstInstall, downloading, size, traceId] {
                if (self)
                    self->reportInstallCommitted(firstInstall, downloading, size, traceId);
            },
            Qt::QueuedConnection);
    });
}

// The installed version is read afresh, after the commit, while firstInstall still describes the
// time before it. Testing the version for emptiness here instead would pick the update report for
// a first install whose version has just been set.
void GameStatusModel::reportInstallCommitted(bool firstInstall, const QString &downloading, qint64 size,
                                             const QString &traceId)
{
    UpdateContext &ctx = context();
    const QString installed = ctx.curGamePackageVersion();
    const TraceLogEnum::LogModule module =
        firstInstall ? TraceLogEnum::LogModule::GetGame : TraceLogEnum::LogModule::UpdateGame;
    if (firstInstall)
        reportDownloadProgressDownloadEnd(installed, downloading, size, QStringLiteral("success"), QVariant(), QString());
    else
        reportUpdateEvent(QStringLiteral("update_progress"), QStringLiteral("update_end"), installed, downloading, size,
                          QVariant(), QStringLiteral("success"), QString());
    qInfo().noquote() << NxSdkTraceLogManager::instance()->makeTraceLogPrefix(module, Step::Success, traceId)
                      << " all step successfully, game_version " << installed << " update_version " << downloading;
}

// ---- Validation after an update ----

void GameStatusModel::runPostUpdatePakValidateAfterManifest(const QString &traceId)
{
    const QList<RepaireFileInfo> manifest = m_services.requestSource->getUpdatePakFiles();
    // With no manifest there is nothing to compare against, and the install is completed as a
    // success without any toast.
    if (manifest.isEmpty()) {
        qWarning().noquote() << gameModelTag(Step::InstallValidation_SkippedNoManifest, traceId)
                             << "post-update pak validate skipped, no manifest entries; decision success";
        completeInstallAfterUnZip(traceId);
        return;
    }
    qInfo().noquote() << gameModelTag(Step::InstallValidation_Start, traceId)
                      << "post-update pak validate start, files in manifest:" << manifest.size();
    // One watcher serves all runs. It is connected when created, before a future is set, so that
    // even a run that ends at once is noticed and one run does not call the slot twice.
    if (!m_validationWatcher) {
        m_validationWatcher = new QFutureWatcher<GamePaksValidateResult>(this);
        connect(m_validationWatcher, &QFutureWatcher<GamePaksValidateResult>::finished, this,
                &GameStatusModel::onPostUpdatePakValidateFinished);
    }
    // The earlier validator is asked to stop but not deleted, since its pool task may still be
    // using it. Each run gets a new validator, so the cancel request does not carry over to it.
    if (m_validator)
        m_validator->requestCancel();
    m_validator = new GamePaksValidator(this);
    const GamePaksExpectIndex index = buildGamePaksExpectIndex(manifest, traceId);
    const QString installRoot = context().gameSetting().veldmarkPath();
    const QPointer<GameStatusModel> self(this);
    // The task takes this run's validator by value. Reading m_validator from the pool could give
    // the validator of a later run.
    GamePaksValidator *validator = m_validator;
    // The validator may call this from the pool thread, so each percentage is queued to the
    // model's thread before verifyProgress is emitted.
    auto progress = [self](int percent) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, percent] {
                if (self)
                    self->onInstallPakValidateProgress(percent);
            },
            Qt::QueuedConnection);
    };
    m_validationWatcher->setFuture(QtConcurrent::run([validator, index, installRoot, progress, traceId] {
        // The install root is listed here too, not on the GUI thread.
        const QList<QString> scanRoots = collectInstallScanRoots(installRoot);
        return validator->validateAndCleanEx(index, installRoot, scanRoots, false, progress, traceId);
    }));
}

// Keeps the signal within 0 to 100: a value of 104 is sent as 100, and -1 as 0.
void GameStatusModel::onInstallPakValidateProgress(int pakPhasePercent)
{
    emit verifyProgress(qBound(0, pakPhasePercent, 100));
}

void GameStatusModel::onPostUpdatePakValidateFinished()
{
    const QString traceId = m_validationTraceId;
    if (!m_validationWatcher) {
        qWarning().noquote() << gameModelTag(Step::InstallValidation_WatcherMissing, traceId)
                             << "post-update pak validate finished but watcher is null, complete install; decision success";
        completeInstallAfterUnZip(traceId);
        return;
    }
    // result() waits for a future that is still running. Here the finished signal has already
    // come, so it returns at once.
    const GamePaksValidateResult result = m_validationWatcher->result();
    qInfo().noquote() << gameModelTag(Step::InstallValidation_Finished, traceId)
                      << "post-update pak validate finished scanned:" << result.scanned
                      << "deletedExtra:" << result.deleted_extra << "deletedBadMd5:" << result.deleted_invalid
                      << "deleteFailed:" << result.delete_failed_manifest.size()
                      << "badFiles:" << result.bad_files.size() << " missingFile" << result.missing_files.size();
    decideOnValidation(result, traceId);
}

// Works from its arguments alone, because decideOnValidation calls it on its own thread or on the
// pool. With no bad or missing files and two failed deletions the result is ToastSuccess; with all
// three lists empty it is Success.
GameStatusModel::InstallValidationDecision GameStatusModel::decideInstallValidation(
    const GamePaksValidateResult &result, const QString &strategy, const QStringList &mainFiles,
    const QString &traceId)
{
    // Bad and missing files are judged first. When there are some, failed deletions no longer
    // affect the decision.
    if (!result.bad_files.isEmpty() || !result.missing_files.isEmpty())
        return badFilesFailInstall(result, strategy, mainFiles, traceId) ? InstallValidationDecision::Fail
                                                                         : InstallValidationDecision::ToastSuccess;
    if (!result.delete_failed_manifest.isEmpty()) {
        qWarning().noquote() << gameModelTag(Step::InstallValidation_WarningDeleteFailed, traceId)
                             << "post-update pak validate delete failed" << result.delete_failed_manifest.size()
                             << "decision toast_success";
        return InstallValidationDecision::ToastSuccess;
    }
    qInfo().noquote() << gameModelTag(Step::InstallValidation_Success, traceId) << "validation decision success";
    return InstallValidationDecision::Success;
}

void GameStatusModel::applyInstallValidationDecision(InstallValidationDecision decision, const QString &traceId)
{
    // A failed validation ends here and never reaches completeInstallAfterUnZip, so
    // ResourceVerifySucceed is not fed and no commit follows.
    if (decision == InstallValidationDecision::Fail) {
        OnFailedOnAlert(installErrorText(5), traceId, UnzipAndMovingFailed);
        return;
    }
    // ToastSuccess differs from Success by the toast alone; both complete the install in the same
    // way.
    if (decision == InstallValidationDecision::ToastSuccess)
        showResourceCheckToast();
    completeInstallAfterUnZip(traceId);
}

// Returns true when the install must fail. decideInstallValidation calls it only when at least one
// file is bad or missing.
bool GameStatusModel::badFilesFailInstall(const GamePaksValidateResult &result, const QString &strategy,
                                          const QStringList &mainFiles, const QString &traceId)
{
    // The comparison is exact and case-sensitive, so an empty or unknown strategy is treated as
    // non-incremental and a single bad file is enough to fail.
    if (strategy != QLatin1String("INCREMENTAL")) {
        qWarning().noquote() << gameModelTag(Step::InstallValidation_FailedNonIncremental, traceId)
                             << "post-update pak validate has bad/missing files under non-incremental strategy"
                             << "badMd5:" << result.bad_files.size() << "missing:" << result.missing_files.size()
                             << "decision fail";
        return true;
    }
    // Manifest paths come with Windows separators: both kinds count as "/".
    const auto normalised = [](const QString &path) {
        // Both sides of the comparison go through this one function, or equal paths would miss
        // each other. For example " Game\Paks\A.pak " becomes "game/paks/a.pak".
        return QString(path.trimmed()).replace(QLatin1Char('\\'), QLatin1Char('/')).toCaseFolded();
    };
    QSet<QString> mainSet;
    for (const QString &file : mainFiles) {
        const QString path = normalised(file);
        // An empty path in the set would match a manifest entry whose own path is empty and fail
        // the install for no main file.
        if (path.isEmpty())
            continue;
        // Each main file goes in by full path and by bare name. "Game/Bin/Core.pak" adds
        // "game/bin/core.pak" and "core.pak", so a bad "Other/Core.pak" counts as a hit through
        // its name. Same-named files in different folders thus lean towards failing.
        mainSet.insert(path);
        mainSet.insert(QFileInfo(path).fileName());
    }
    qWarning().noquote() << gameModelTag(Step::InstallValidation_CheckMainFiles, traceId)
                         << "post-update pak validate has bad/missing files; checking main_files"
                         << "badMd5:" << result.bad_files.size() << "missing:" << result.missing_files.size();
    const auto matches = [&mainSet, &normalised](const GamePaksExpectEntry &entry) {
        const QString path = normalised(entry.relativePath);
        return mainSet.contains(path) || mainSet.contains(QFileInfo(path).fileName());
    };
    // One hit in either list decides. If the package names no main files the set is empty, nothing
    // matches, and the install goes on with a toast.
    const bool mainFileHit = std::any_of(result.bad_files.begin(), result.bad_files.end(), matches)
                             || std::any_of(result.missing_files.begin(), result.missing_files.end(), matches);
    if (mainFileHit) {
        qWarning().noquote() << gameModelTag(Step::InstallValidation_FailedMainFiles, traceId)
                             << "post-update pak validate has bad/missing files matching main_files" << "decision fail";
        return true;
    }
    qWarning().noquote() << gameModelTag(Step::InstallValidation_WarningNonMainFiles, traceId)
                         << "validation decision toast_success: bad/missing did not match main_files";
    return false;
}

void GameStatusModel::decideOnValidation(const GamePaksValidateResult &result, const QString &traceId)
{
    // The context has no lock: what the decision needs of it is copied here.
    const QString strategy = context().data().updateStrategy;
    QStringList mainFiles;
    for (const NxSDKMainFile &file : context().data().mainPackage.mainFiles)
        mainFiles.append(file.file_path);
    // Without bad or missing files there is nothing to match, so the decision is cheap enough to
    // take and apply directly on this thread.
    if (result.bad_files.isEmpty() && result.missing_files.isEmpty()) {
        applyInstallValidationDecision(decideInstallValidation(result, strategy, mainFiles, traceId), traceId);
        return;
    }
    // Matching many bad files against the main files can take a while: off the GUI thread.
    const QPointer<GameStatusModel> self(this);
    m_decisionFuture = QtConcurrent::run([self, result, strategy, mainFiles, traceId] {
        const InstallValidationDecision decision = decideInstallValidation(result, strategy, mainFiles, traceId);
        // Only the decision is worked out on the pool. Applying it shows dialogs and feeds the
        // state machine, so it is queued to the model's thread.
        QMetaObject::invokeMethod(
            self.data(),
            [self, decision, traceId] {
                if (self)
                    self->applyInstallValidationDecision(decision, traceId);
            },
            Qt::QueuedConnection);
    });
}

void GameStatusModel::showResourceCheckToast()
{
    m_services.dialogHost->showErrorToast(tr("resource check failed"));
}

// ---- The game client ----

bool GameStatusModel::CheckGameRunnable(const QString &traceId)
{
    // Takes the install root from the state machine's singleton and leaves the check to the
    // overload below.
    return CheckGameRunnable(UpdateStateMachine::instance()->context().gameSetting().veldmarkPath(), traceId);
}

// Runnable means here that the game client exists under the given install root; nothing is
// started. Passing the root as an argument lets a caller test a folder other than the one in the
// settings.
bool GameStatusModel::CheckGameRunnable(const QString &installRoot, const QString &traceId)
{
    const QString path = QDir::toNativeSeparators(installRoot + QLatin1Char('/') + QLatin1String(programs::kGameClient));
    if (QFileInfo::exists(path)) {
        qInfo().noquote() << gameModelTag(Step::CheckGameRunnable_Success, traceId)
                          << " check game runnable success, file exists, exePath: " << path;
        return true;
    }
    qWarning().noquote() << gameModelTag(Step::CheckGameRunnable_Fail, traceId)
                         << " check game runnable failed, file not exists, exePath: " << path;
    return false;
}
