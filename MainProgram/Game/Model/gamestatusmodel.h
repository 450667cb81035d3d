#pragma once

#include "Common/WeakCallSupport.h"
#include "Game/Model/gamemodelservices.h"
#include "Game/Model/gameresourcestate.h"
#include "Game/gamepaksvalidator.h"
#include "NetWork/GameDataRecords.h"

#include "DownloadTypes.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>

class ExtractorRunner;
class QWidget;
class UpdateContext;

// The outcome of the uninstall's filesystem work.
enum class GameUninstallWorkerResult : int {
    Removed = 0,      // the game folder was removed
    RemoveFailed = 1, // removing it failed, or it was refused
    FolderMissing = 2,
};
// Ends the game client, removes the game's local data and the game folder (and the games
// folder around it once that is empty). Runs on a pool thread.
GameUninstallWorkerResult runUninstallFilesystemWork(const QString &gamePath, const QString &localPath);

// True when another process holds the file open; a missing or unreadable file is not in use.
bool isFileLocked(const QString &path);
// Names the processes that hold the file open (diagnostic lines only).
void LogLockingProcess(const QString &path);

// The launcher's worker for the long steps of getting the game onto the disk: it turns the
// launch server's game data into a run of the download engine, passes progress and speed on
// to the game views, and tells the update state machine how each step ended. It lives on the
// GUI thread; the engine's callbacks reach it queued there and are dropped once it is gone.
//
// The views that use it hold it through a shared pointer; it has no QObject parent.
class GameStatusModel : public QObject, public WeakCallSupport<GameStatusModel>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GameStatusModel)

public:
    explicit GameStatusModel(QObject *parent = nullptr, const GameModelServices &services = {});
    ~GameStatusModel() override;

    // Queues and starts one download run of the game data's files.
    void startDownloadGameWithResumeSupport(FastestCdnMap fatestcdns, bool majorResumeSupport,
                                            bool pakResumeSupport, const QString &traceId);
    // Stops the running download; the run then ends on its cancelled branch.
    void pauseDownloadGame(const QString &traceId);

    // What the occupancy check looks at, taken on the GUI thread.
    struct OccupancyInputs
    {
        QString installPath;
        QString downloadingRoot; // cleaned; empty without an install root
        QStringList manifestPaths;
    };
    // True when extraction may start: no archive in the downloading root and no install file
    // the pak manifest names is held by another process, within three scans 300 ms apart.
    // Runs on a pool thread.
    static bool CheckFilesOccupiedBeforeUnzip(const QString &traceId, const OccupancyInputs &inputs);
    // Starts the extraction of the downloaded archive, or reports why it cannot.
    void StartExtra(const QString &traceId);
    // Whether the game client exists in the install root of the process's game settings, or
    // in the given one.
    static bool CheckGameRunnable(const QString &traceId);
    static bool CheckGameRunnable(const QString &installRoot, const QString &traceId);
    // Starts the uninstall of the bound game; false while one is running.
    bool unInstallGame();
    // Reports the failed run's end, shows the error dialog over the main window once it is on
    // screen and feeds event when the dialog has closed; without a window, feeds it at once.
    void OnFailedOnAlert(const QString &error, const QString &traceId, UpdateEvent event);
    // The last progress: downloaded x 100 / total, and the downloaded bytes.
    int lastProgressPercent() const { return m_progressPercent; }
    qint64 lastDownloadedBytes() const { return m_lastBytesReceived; }

    // "An error occurred during game installation." translated, with "(-code)": the body of the
    // install failure alerts (3 files held by another program, 4 no room, 5 validation failed).
    static QString installErrorText(int code);

    // What the validation after an update decides: complete the install, complete it with the
    // "resource check failed" toast, or fail it with the code-5 alert.
    enum class InstallValidationDecision { Success, ToastSuccess, Fail };
    // The decision on a validation result: bad or missing files fail the install unless the
    // strategy is "INCREMENTAL" and none of them is a main file (by path or by name); failed
    // removals alone complete it with the toast. May run on a pool thread.
    static InstallValidationDecision decideInstallValidation(const GamePaksValidateResult &result,
                                                             const QString &strategy, const QStringList &mainFiles,
                                                             const QString &traceId);

signals:
    void sgRefreshButtonStatus(GameResourceState state, QString statusInfo = QString());
    void downloadProgress(qint64 bytesReceived, qint64 bytesTotal);
    void extractProgress(int progress);
    void verifyProgress(int progress);
    void extractfinished(int progress);
    void downloadSpeed(qulonglong speed);
    void sgMovingFailed(int code, QString err);
    void sgMovingSucceed(QString err);
    void sgUnInstallGame(bool success);
    void sgExcuteStartGame(QString traceId = QString());

public slots:
    // The launch-server client has the resources of a button click: scene 1 start, 2 download.
    void OnFetchingResourceSucceedWhenClick(int scene, FastestCdnMap fatestcdns, QString traceId);

private slots:
    void onDownloadProgress(int64_t bytesReceived, int64_t bytesTotal);
    void onDownloadFinished(bool succeed, ResultInfo info, const std::string &errstr);
    void onUpdateSpeed(uint64_t speed);
    void onDownloadStarted();
    void onSpeedUpdateTimeout();
    void onExtractFinished(bool bSuccessful, QString error);
    void onPostUpdatePakValidateFinished();
    void onInstallPakValidateProgress(int pakPhasePercent);
    void onUninstallWorkFinished();

private:
    UpdateContext &context() const;
    void feed(UpdateEvent event, const QString &traceId) const;
    qint64 now() const { return m_services.clock(); }

    void showUpdateNeededDialog();
    void showFailureDialog(const QString &error, const QString &traceId, UpdateEvent event, bool firstInstall);
    // Step by step, the start of a run.
    void storeGameData(const GameDataInfo &gameData);
    void prepareDownloadingContext(const GameDataInfo &gameData);
    void startEngine(const QString &mainCdn, const QString &pakCdn, const QString &traceId);
    void registerDownloadCallbacks();
    void removeDownloadCallbacks();
    void reportCancelledEnd();
    // The success path of a finished run and of a start with nothing to fetch.
    void OnDownloadSucceed(QPointer<GameStatusModel> weakSelf, UpdateContext &context, const QString &traceId);
    void startOccupancyCheck(const QString &traceId);
    OccupancyInputs occupancyInputs() const;
    // The install after the download.
    void ensureExtractRunner();
    // Removes the downloaded volumes on the pool (begun already when 7-Zip ended well); the
    // state moves on once they are gone.
    void removeDownloadingRootThenValidate(const QString &traceId);
    void removeDownloadingRootInBackground(const QString &traceId);
    void validateOnceVolumesRemoved(const QString &traceId);
    static void removeDownloadingRoot(const QString &root, const QString &traceId,
                                      const SafeRemoval::FileOperations *operations);
    void reportInstallEnd(const QString &result, const QVariant &rank, const QString &message);
    void showInstallErrorDialog(const QString &name, const QString &title);
    // Feeds the commit, writes its files on the pool, then reports the install's end.
    void completeInstallAfterUnZip(const QString &traceId);
    void reportInstallCommitted(bool firstInstall, const QString &downloading, qint64 size, const QString &traceId);
    void runPostUpdatePakValidateAfterManifest(const QString &traceId);
    void decideOnValidation(const GamePaksValidateResult &result, const QString &traceId);
    void applyInstallValidationDecision(InstallValidationDecision decision, const QString &traceId);
    // The decision on bad or missing files: true fails the install.
    static bool badFilesFailInstall(const GamePaksValidateResult &result, const QString &strategy,
                                    const QStringList &mainFiles, const QString &traceId);
    void showResourceCheckToast();

    void recordBytes(qint64 bytes);
    qint64 currentSpeed() const;
    void emitWindowSpeedWhenDue();

    GameModelServices m_services;

    ExtractorRunner *m_extractRunner = nullptr;

    QString m_zipFilePath;
    QString m_lastError;
    qint64 m_lastBytesReceived = 0;
    qint64 m_bytesTotal = 0;
    int m_progressPercent = 0;
    bool m_isCanceled = false;
    bool m_isFailed = false;
    uint64_t m_startedCallbackId = 0;
    uint64_t m_finishedCallbackId = 0;
    uint64_t m_progressCallbackId = 0;
    uint64_t m_speedCallbackId = 0;
    std::unique_ptr<GameDownloadStats> m_statsSession;
    QList<QPair<qint64, qint64>> m_downloadedMetas;
    qint64 m_lastSampleTime = 0;
    qint64 m_lastSpeedEmitTime = 0;
    QTimer m_speedTimer;
    // The occupancy check, the removal of the volumes, the validation's decision and the
    // commit's files on the pool, waited for by the destructor.
    QFuture<void> m_occupancyFuture;
    QFuture<void> m_decisionFuture;
    QFuture<void> m_removalFuture;
    QFuture<void> m_commitFuture;
    enum class RemovalStage { NotStarted, Running, Ended };
    RemovalStage m_removal = RemovalStage::NotStarted;
    bool m_extractSucceeded = false;
    QFutureWatcher<GamePaksValidateResult> *m_validationWatcher = nullptr;
    QPointer<GamePaksValidator> m_validator;
    QString m_validationTraceId;
    QFutureWatcher<GameUninstallWorkerResult> *m_uninstallWatcher = nullptr;
    // The installed game when its uninstall started.
    QString m_uninstallVersion;
    QString m_uninstallInstallTime;
};
