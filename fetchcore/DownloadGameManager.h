#pragma once

#include "CallbackList.h"
#include "CommitQueue.h"
#include "WriteBack.h"
#include "DownloadCallbacks.h"
#include "DownloadTypes.h"
#include "RunFileCache.h"
#include "TransferPacer.h"

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CurlDownloadGameTask;
struct TransferTrace;

// Workers of one run at most.
constexpr uint64_t MAX_THREAD_CNT = 4;

// What pre-processing leaves for the workers.
struct TaskInfo
{
    uint64_t taskCount = 0;      // files still to fetch (fresh and resumable)
    uint64_t remainingBytes = 0; // expected bytes minus the starting progress
};

// Downloads a queued list of files in parallel. One instance per process.
class FETCHCORE_EXPORT DownloadGameManager
{
public:
    static DownloadGameManager *instance();

    // Queues one file; refused while a run is active. The URL identifies the file.
    void addDownload(bool supportResume, const std::string &url, const std::string &savePath, const std::string &md5,
                     const std::string &fullMd5, const uint64_t &size, const std::string &traceId);
    // Starts a run of everything queued; false while a run is still active (nothing changes then).
    bool startDownloads(bool openCdnAuth, const std::string &traceId);
    // Asks the run to stop; returns whether a run is active. Does not wait.
    bool stopDownload(const std::string &traceId);
    // Blocks until every thread of every started run has ended.
    void waitForExit();
    void setUdid(const std::string &udid);
    // A worker's own multi handle and transfers (DownloadWorkerSlot.h).
    struct WorkerSlot;
    // Only the workers call this (on their own thread, with their own slot).
    void GetTasks(WorkerSlot &slot, int count);

    void setMaxDownloadSpeed(uint64_t bytesPerSecond);
    uint64_t maxDownloadSpeed() const { return max_download_speed_.load(); }
    void applyCurrentSpeedLimitToRunningTasks();
    // Each running transfer's part of the limit (0 = no limit).
    static uint64_t speedShare(uint64_t limit, size_t runningCount);

    // The temp file of a queued file: the MD5 of the URL's path, ".tmp", beside the target.
    static std::string getTempFilePathFromUrl(const std::string &url, const std::string &savePath);

    // The user text of an error, translated, with its code appended where it has one.
    static std::string GetErrorStringByCode(DownloadGameError error, CURLcode curlCode, CURLMcode multiCode);

    uint64_t addDownloadProgressCallback(DownloadProgressCallback callback);
    void removeDownloadProgressCallback(uint64_t id);
    uint64_t addDownloadFinishedCallback(DownloadFinishedCallback callback);
    void removeDownloadFinishedCallback(uint64_t id);
    uint64_t addUpdateSpeedCallback(UpdateSpeedCallback callback);
    void removeUpdateSpeedCallback(uint64_t id);
    uint64_t addDownloadStartedCallback(DownloadStartedCallback callback);
    void removeDownloadStartedCallback(uint64_t id);
    uint64_t addTaskNeedStopCallback(TaskNeedStopCallback callback);
    void removeTaskNeedStopCallback(uint64_t id);
    uint64_t addFileDownloadFinishCallback(FileDownloadFinishCallback callback);
    void removeFileDownloadFinishCallback(uint64_t id);
    uint64_t addFileDownloadResultCallback(FileDownloadResultCallback callback);
    void removeFileDownloadResultCallback(uint64_t id);
    uint64_t addFileRetryCallback(FileRetryCallback callback);
    void removeFileRetryCallback(uint64_t id);
    uint64_t addFileStartCallback(FileStartCallback callback);
    void removeFileStartCallback(uint64_t id);
    uint64_t addFileFinishCallback(FileFinishCallback callback);
    void removeFileFinishCallback(uint64_t id);
    uint64_t addAlreadyExistFileCallback(AlreadyExistFileCallback callback);
    void removeAlreadyExistFileCallback(uint64_t id);
    uint64_t addCurlConnectionStatsCallback(CurlConnectionStatsCallback callback);
    void removeCurlConnectionStatsCallback(uint64_t id);

    // Whether the content host answers a range request as a range. Blocks for one small
    // request; needs no run.
    static bool preCheckServerSupport(const std::string &url, bool openCdnAuth, const std::string &udid);

    bool isStopRequested() const { return stop_requested_.load(); }

    // Whether libcurl's trace is wanted for a transfer: its texts are logged (debug), the failure
    // block names the resolved addresses (critical), or someone counts the connections.
    bool wantsCurlTrace() const;
    // Counts new and reused connections from libcurl's informational texts.
    void onCurlDebugMessage(const std::string &url, const std::string &text);
    int newConnectionCount() const { return new_connection_cnt_.load(); }
    int reusedConnectionCount() const { return reused_connection_cnt_.load(); }

private:

    DownloadGameManager();
    ~DownloadGameManager();
    DownloadGameManager(const DownloadGameManager &) = delete;
    DownloadGameManager &operator=(const DownloadGameManager &) = delete;

    void notifyDownloadProgress(int64_t downloaded, int64_t total);
    void notifyDownloadFinished(bool success, const ResultInfo &info, const std::string &errorText);
    void notifyUpdateSpeed(uint64_t speed);
    void notifyDownloadStarted();
    void notifyTaskNeedStop();
    void notifyFileDownloadFinish(const std::string &url, DownloadResult result, const DownloadGameError &error,
                                  const CURLcode &curlCode, const CURLMcode &multiCode, const std::string &tempPath);
    void notifyFileDownloadResult(const std::string &url, DownloadResult result, const DownloadGameError &error,
                                  const CURLcode &curlCode, const CURLMcode &multiCode, uint64_t speedKBps);
    void notifyFileRetry(const std::string &url, const DownloadGameError &error, const CURLcode &curlCode,
                         const CURLMcode &multiCode, uint64_t speedKBps);
    void notifyFileStart(const std::string &url);
    void notifyFileFinish(const std::string &url);
    void notifyAlreadyExistFile(uint64_t count);
    void notifyCurlConnectionStats(int newConnections, int reusedConnections);

    TaskInfo preProcess(const std::string &traceId);
    void continueStartDownloads(const TaskInfo &info, const std::string &traceId);
    void runWorker(int index, uint64_t threadCount, const std::string &traceId);
    std::vector<ResultInfo> workerThreadFunc(int index, const std::string &traceId);
    bool waitForActivity(WorkerSlot &slot, const std::string &traceId);
    void resumePacedTransfers(WorkerSlot &slot);
    bool pacedWait(WorkerSlot &slot, std::chrono::steady_clock::duration &wait);
    void handleDone(WorkerSlot &slot, CURLMsg *message, const std::string &traceId);
    std::vector<ResultInfo> processResults(WorkerSlot &slot);
    void handOverForCommit(WorkerSlot &slot, const std::shared_ptr<CurlDownloadGameTask> &task);
    void settleCommitted(WorkerSlot &slot, bool mayRetry);
    void awaitCommits(WorkerSlot &slot);
    std::vector<ResultInfo> failedRecords();
    void finishRun(uint64_t threadCount, const std::string &traceId);
    void recordMissingFiles(const std::string &traceId);
    void clearTaskData(const std::string &traceId);
    std::vector<std::shared_ptr<CurlDownloadGameTask>> claimQueuedTasks(int count);
    bool claimRunningSlot(const std::shared_ptr<CurlDownloadGameTask> &task);
    void takeTask(WorkerSlot &slot, const std::shared_ptr<CurlDownloadGameTask> &task, int &count);
    void dropStoppedTask(const std::shared_ptr<CurlDownloadGameTask> &task);
    bool dealTaskResult(WorkerSlot &slot, const std::string &url, DownloadResult result, const DownloadGameError &error,
                        CURLcode curlCode, CURLMcode multiCode);
    bool retryTransfer(WorkerSlot &slot, const std::shared_ptr<CurlDownloadGameTask> &task,
                       const DownloadGameError &error, CURLcode curlCode, CURLMcode multiCode);
    void settleTransfer(const std::shared_ptr<CurlDownloadGameTask> &task, const std::string &url, bool success,
                        DownloadResult result, const DownloadGameError &error, CURLcode curlCode, CURLMcode multiCode);
    void FinishTask(uint64_t expectedSize, const std::string &targetPath, const std::string &url, DownloadResult result,
                    const DownloadGameError &error, CURLcode curlCode, CURLMcode multiCode,
                    const CurlDownloadGameTask *task);
    void adjustSpeed(uint64_t unused);
    void forgetRunning(const std::string &url); // running_mutex_ held
    void setReceiving(CurlDownloadGameTask &task, bool receiving);
    void maybeNotifyProgress();
    void notifyProgressNow();
    bool attach(WorkerSlot &slot, const std::shared_ptr<CurlDownloadGameTask> &task, const char *stage,
                const char *doneStage, const char *failStage, CURLMcode &code);
    void detach(WorkerSlot &slot, const std::shared_ptr<CurlDownloadGameTask> &task);
    void cleanupHandle(CurlDownloadGameTask &task, const char *beginStage, const char *endStage);

    std::unordered_map<std::string, ResultInfo> finished_tasks;
    std::list<std::shared_ptr<CurlDownloadGameTask>> task_list_;
    std::set<std::string> added_urls_;
    std::mutex task_mutex_;
    std::mutex process_results_mutex_;
    mutable std::shared_mutex record_lock_;
    uint32_t finished_count_ = 0;
    std::mutex futures_mutex_;
    std::vector<std::future<void>> worker_futures_;
    uint64_t total_task_ = 0;
    std::atomic<bool> stop_requested_{false};
    std::atomic<uint64_t> task_total_bytesz_{0};
    std::atomic<uint64_t> finished_task_total_bytesz_{0};
    uint64_t temp_task_total_bytesz_ = 0;
    std::unordered_map<std::string, uint64_t> temp_task_bytes_;
    std::atomic<int64_t> last_progress_time_{0}; // steady clock, nanoseconds
    std::atomic<bool> downloading_{false};
    std::mutex running_mutex_;
    std::unordered_map<std::string, std::shared_ptr<CurlDownloadGameTask>> running_tasks;
    // Beside running_tasks, under running_mutex_: the temp files of the running URLs, and those
    // of the running transfers that still receive (not out for their commit). Many checked
    // files may wait for their sync; taking a file and sharing the limit must not walk them.
    std::unordered_set<std::string> running_temps_;
    std::unordered_set<CurlDownloadGameTask *> receiving_tasks_;
    uint64_t everytask_concurrent_cnt_ = 1;
    std::atomic<int> finished_thread_{0};
    std::atomic<uint64_t> max_download_speed_{0};
    std::atomic<uint64_t> m_speed_refresh_interval{500};
    std::string udid_;
    std::atomic<bool> openCdnAuth_{false};
    std::atomic<int> new_connection_cnt_{0};
    std::atomic<int> reused_connection_cnt_{0};
    std::atomic<size_t> planned_workers_{0};
    RunFileCache run_files_;
    TransferPacer run_pacer_; // the limit, over every worker's transfers
    CommitQueue commits_;     // the syncs and renames of the run's checked files
    WriteBack write_back_;    // the early write-back of the files being written

    CallbackList<DownloadProgressSignature> m_downloadProgressCallbacks;
    CallbackList<DownloadFinishedSignature> m_downloadFinishedCallbacks;
    CallbackList<UpdateSpeedSignature> m_updateSpeedCallbacks;
    CallbackList<DownloadStartedSignature> m_downloadStartedCallbacks;
    CallbackList<TaskNeedStopSignature> m_taskNeedStopCallbacks;
    CallbackList<FileDownloadFinishSignature> m_fileDownloadFinishCallbacks;
    CallbackList<FileDownloadResultSignature> m_fileDownloadResultCallbacks;
    CallbackList<FileRetrySignature> m_fileRetryCallbacks;
    CallbackList<FileStartSignature> m_fileStartCallbacks;
    CallbackList<FileFinishSignature> m_fileFinishCallbacks;
    CallbackList<AlreadyExistFileSignature> m_alreadyExistFileCallbacks;
    CallbackList<CurlConnectionStatsSignature> m_curlConnectionStatsCallbacks;
};
