// The manager's queue and the course of a run: queueing, pre-processing, start, end and stop.
// The worker loop, the settling of transfers and the progress live beside it
// (DownloadGameManagerWorkers.cpp, DownloadGameManagerSettling.cpp, DownloadGameManagerProgress.cpp).
#include "DownloadGameManager.h"

#include "CurlDownloadGameTask.h"
#include "DownloadManagerLog.h"
#include "DownloadMd5.h"

#include <algorithm>
#include <shared_mutex>

using namespace managerlog;

// The manager is built by the first call and destroyed at process exit, when its destructor stops
// and waits for a run still going.
DownloadGameManager *DownloadGameManager::instance()
{
    static DownloadGameManager manager;
    return &manager;
}

DownloadGameManager::DownloadGameManager()
{
    curl_global_init(CURL_GLOBAL_ALL);
}

// The order matters: the stop flag lets the workers end, waitForExit returns once their threads
// are done with the members, and only then may libcurl's global state go, since no transfer may be
// using it.
DownloadGameManager::~DownloadGameManager()
{
    logInfo() << "[DownloadGameManager] stopDownload";
    stopDownload({});
    waitForExit();
    curl_global_cleanup();
    logInfo() << "[DownloadGameManager] waitForExit ~DownloadGameManager()";
}


// Builds the text shown to the user, with a negative number in brackets that tells the cause.
// Errors not listed, Stopped among them, give an empty string.
std::string DownloadGameManager::GetErrorStringByCode(DownloadGameError error, CURLcode curlCode, CURLMcode multiCode)
{
    const char *network = "Unable to connect to the network, please check your network settings";
    const char *saveFile = "Failed to open save file!";
    const char *text = nullptr;
    long code = -1;
    switch (error) {
    case DownloadGameError::InitCurlHandlerFailed: text = network; code = 2; break;
    case DownloadGameError::DirCreateFailed: text = saveFile; code = 3; break;
    // The code stays at -1 here, so this text gets no number.
    case DownloadGameError::SpaceNotEnough:
        text = "The current disk space is insufficient. Please clean up the disk space or uninstall the game "
               "then choose another installation directory";
        break;
    case DownloadGameError::OpenFileFailed: text = saveFile; code = 5; break;
    case DownloadGameError::FileCheckFailed: text = "Game download failed!"; code = 6; break;
    case DownloadGameError::AuthenticationFailed: text = "Download_url_error"; code = 8; break;
    case DownloadGameError::NetworkError:
        text = network;
        // A multi error takes precedence over the easy one, and the offsets keep the two ranges
        // apart: CURLE_OPERATION_TIMEDOUT (28) ends in "(-48)", CURLM_INTERNAL_ERROR (4) in
        // "(-224)".
        code = multiCode != CURLM_OK ? 220 + long(multiCode) : 20 + long(curlCode);
        break;
    default: return {};
    }
    std::string result = translateDownloadText("Global", text);
    if (code >= 0)
        result += "(-" + std::to_string(code) + ")";
    return result;
}

bool DownloadGameManager::preCheckServerSupport(const std::string &url, bool openCdnAuth, const std::string &udid)
{
    return CurlDownloadGameTask::preCheckServerSupport(url, openCdnAuth, udid);
}

// The connection counts come from libcurl's debug text alone, so the trace is also needed when
// nothing is logged but somebody has registered for the connection statistics.
bool DownloadGameManager::wantsCurlTrace() const
{
    return downloadLogWanted(DownloadLogLevel::Debug) || downloadLogWanted(DownloadLogLevel::Critical)
           || m_curlConnectionStatsCallbacks.size() != 0;
}

// Reads libcurl's debug lines to count new and reused connections for the run. The match depends
// on libcurl's wording, so a version that words these lines differently would leave the counts at
// zero without any error.
void DownloadGameManager::onCurlDebugMessage(const std::string &url, const std::string &text)
{
    if (text.empty())
        return;
    std::string lower = text;
    // Only ASCII letters are lowered, which keeps the result independent of the locale.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
    const auto has = [&lower](const char *needle) { return lower.find(needle) != std::string::npos; };
    // Each line raises at most one counter, and reuse is tested first.
    if (has("reusing existing") || has("re-using existing") || has("using existing"))
        reused_connection_cnt_.fetch_add(1);
    else if (has("connected to ") || has("established connection to "))
        new_connection_cnt_.fetch_add(1);
    else if (has("operation too slow"))
        logWarning() << "[ERROR] " << shown(url) << " will fail " << text;
}

// Defines the add and remove methods for one kind of callback. The id that add returns is what
// remove expects, and it belongs to that kind's own registry.
#define FETCHCORE_REGISTRY(Kind, member)                                                                     \
    uint64_t DownloadGameManager::add##Kind##Callback(Kind##Callback callback)                               \
    {                                                                                                        \
        return member.add(std::move(callback));                                                              \
    }                                                                                                        \
    void DownloadGameManager::remove##Kind##Callback(uint64_t id) { member.remove(id); }

// This line, for instance, yields addDownloadProgressCallback and removeDownloadProgressCallback.
// A new kind needs a line here as well as its declarations and registry member in the class.
FETCHCORE_REGISTRY(DownloadProgress, m_downloadProgressCallbacks)
FETCHCORE_REGISTRY(DownloadFinished, m_downloadFinishedCallbacks)
FETCHCORE_REGISTRY(UpdateSpeed, m_updateSpeedCallbacks)
FETCHCORE_REGISTRY(DownloadStarted, m_downloadStartedCallbacks)
FETCHCORE_REGISTRY(TaskNeedStop, m_taskNeedStopCallbacks)
FETCHCORE_REGISTRY(FileDownloadFinish, m_fileDownloadFinishCallbacks)
FETCHCORE_REGISTRY(FileDownloadResult, m_fileDownloadResultCallbacks)
FETCHCORE_REGISTRY(FileRetry, m_fileRetryCallbacks)
FETCHCORE_REGISTRY(FileStart, m_fileStartCallbacks)
FETCHCORE_REGISTRY(FileFinish, m_fileFinishCallbacks)
FETCHCORE_REGISTRY(AlreadyExistFile, m_alreadyExistFileCallbacks)
FETCHCORE_REGISTRY(CurlConnectionStats, m_curlConnectionStatsCallbacks)
#undef FETCHCORE_REGISTRY

void DownloadGameManager::notifyDownloadProgress(int64_t downloaded, int64_t total)
{
    m_downloadProgressCallbacks.fire(downloaded, total);
}

void DownloadGameManager::notifyDownloadFinished(bool success, const ResultInfo &info, const std::string &errorText)
{
    m_downloadFinishedCallbacks.fire(success, info, errorText);
}

void DownloadGameManager::notifyUpdateSpeed(uint64_t speed)
{
    m_updateSpeedCallbacks.fire(speed);
}

void DownloadGameManager::notifyDownloadStarted()
{
    m_downloadStartedCallbacks.fire();
}

void DownloadGameManager::notifyTaskNeedStop()
{
    m_taskNeedStopCallbacks.fire();
}

void DownloadGameManager::notifyFileDownloadFinish(const std::string &url, DownloadResult result,
                                                   const DownloadGameError &error, const CURLcode &curlCode,
                                                   const CURLMcode &multiCode, const std::string &tempPath)
{
    m_fileDownloadFinishCallbacks.fire(url, result, error, curlCode, multiCode, tempPath);
}

void DownloadGameManager::notifyFileDownloadResult(const std::string &url, DownloadResult result,
                                                   const DownloadGameError &error, const CURLcode &curlCode,
                                                   const CURLMcode &multiCode, uint64_t speedKBps)
{
    m_fileDownloadResultCallbacks.fire(url, result, error, curlCode, multiCode, speedKBps);
}

void DownloadGameManager::notifyFileRetry(const std::string &url, const DownloadGameError &error,
                                          const CURLcode &curlCode, const CURLMcode &multiCode, uint64_t speedKBps)
{
    m_fileRetryCallbacks.fire(url, error, curlCode, multiCode, speedKBps);
}

void DownloadGameManager::notifyFileStart(const std::string &url)
{
    m_fileStartCallbacks.fire(url);
}

void DownloadGameManager::notifyFileFinish(const std::string &url)
{
    m_fileFinishCallbacks.fire(url);
}

void DownloadGameManager::notifyAlreadyExistFile(uint64_t count)
{
    m_alreadyExistFileCallbacks.fire(count);
}

void DownloadGameManager::notifyCurlConnectionStats(int newConnections, int reusedConnections)
{
    m_curlConnectionStatsCallbacks.fire(newConnections, reusedConnections);
}

// ---- queue and pre-processing ----

std::string DownloadGameManager::getTempFilePathFromUrl(const std::string &url, const std::string &savePath)
{
    return CurlDownloadGameTask::makeTempPath(url, savePath);
}

// Queues one file for the next run. It returns nothing, so a refusal while a run is active and a
// skipped duplicate show up in the log only.
void DownloadGameManager::addDownload(bool supportResume, const std::string &url, const std::string &savePath,
                                      const std::string &md5, const std::string &fullMd5, const uint64_t &size,
                                      const std::string &traceId)
{
    logDebug() << "[DownloadGameManager]: " << stepTag(DownloadGameManagerStep::AddDownload, traceId) << " addDownload: "
               << " destination:" << savePath
               << (url.find("sign=") != std::string::npos ? "use signed url " : "use unsigned url");
    // The end of a run empties the queue and zeroes the sums, so a file added during the run would
    // be lost or spoil its totals.
    if (downloading_) {
        stepLine(DownloadLogLevel::Critical, DownloadGameManagerStep::AddDownload_HasRunning_Error, traceId)
            << " addDownload failed because tasks is running";
        return;
    }
    auto task = std::make_shared<CurlDownloadGameTask>(url, savePath);
    task->setManager(this);
    task->setMd5(md5, fullMd5);
    task->setTotalBytes(size);
    task->setSupportsRange(supportResume);
    std::lock_guard<std::mutex> lock(task_mutex_);
    // URLs are compared as whole strings and the first entry wins: a second call with another save
    // path or size changes nothing, and its size is not added to the total. This uniqueness lets
    // finishRun compare the number of records, which are keyed by URL, with the number of tasks.
    if (!added_urls_.insert(url).second) {
        stepLine(DownloadLogLevel::Warning, DownloadGameManagerStep::AddDownload_SkipDuplicate, traceId)
            << " addDownload skip duplicate url:" << shown(url);
        return;
    }
    task_total_bytesz_ += size;
    task_list_.push_back(std::move(task));
}

// Splits the queue into files already complete on disk, files with a usable temp file and files to
// fetch from the start. The first group leaves the queue and is recorded as finished, the second
// moves to the front, and the starting progress is reported from both. With nothing left to fetch
// it also reports the end of the run.
TaskInfo DownloadGameManager::preProcess(const std::string &traceId)
{
    std::set<std::string> reused;
    std::set<std::string> countedTemps; // query twins share one temp file: its bytes count once
    std::list<std::shared_ptr<CurlDownloadGameTask>> resumable;
    uint64_t needDownloadCount = 0;
    {
        // task_mutex_ is taken before record_lock_, the same order as in recordMissingFiles;
        // taking them the other way round somewhere could deadlock.
        std::lock_guard<std::mutex> lock(task_mutex_);
        for (auto it = task_list_.begin(); it != task_list_.end();) {
            const auto &task = *it;
            // A target or temp file the folder's listing lacks is not looked up (RunFileCache).
            if (run_files_.mayExist(task->m_savePath)
                && DownloadMd5::checkFileHeadTailMd5(task->m_savePath, task->m_md5, uint64_t(task->m_totalBytes.load()))) {
                finished_task_total_bytesz_ += uint64_t(task->m_totalBytes.load());
                reused.insert(task->m_url);
                it = task_list_.erase(it);
            } else if (const int64_t temp = run_files_.mayExist(task->tempPath()) ? task->existingTempSize() : 0;
                       temp > 0 && countedTemps.insert(task->tempPath()).second) {
                // Held for this branch only. It must be free again before the sum below locks
                // record_lock_, because a std::shared_mutex cannot be locked twice by one thread.
                std::unique_lock<std::shared_mutex> records(record_lock_);
                temp_task_bytes_[task->m_url] = uint64_t(temp);
                resumable.push_back(task);
                it = task_list_.erase(it);
            } else {
                // A twin whose temp file is already counted lands here and stays an ordinary task:
                // if two URLs share a temp file of 300 bytes, the first is credited with 300 and
                // the second with none.
                ++it;
            }
        }
        needDownloadCount = task_list_.size();
        std::unique_lock<std::shared_mutex> records(record_lock_);
        // This adds to the old value, so it relies on clearTaskData having set the sum to 0 after
        // the previous run.
        for (const auto &entry : temp_task_bytes_)
            temp_task_total_bytesz_ += entry.second;
        // The size is read first because the splice leaves the list empty.
        const size_t resumeCount = resumable.size();
        task_list_.splice(task_list_.begin(), resumable);
        stepLine(DownloadLogLevel::Info, DownloadGameManagerStep::PreProcess_Summary, traceId)
            << " [preProcess] total_task_ " << total_task_ << " needdownloadcnt " << needDownloadCount
            << " reusedUniqueUrls=" << reused.size() << " resumeTasks=" << resumeCount;
        // total_task_ was taken before these files left the queue, so each needs a record, or
        // finishRun would see fewer records than tasks and report the run as stopped.
        for (const std::string &url : reused)
            finished_tasks[url] = ResultInfo{};
    }
    // Both locks are released before the callbacks are fired, so one that calls back into the
    // manager does not wait for a lock held here.
    notifyAlreadyExistFile(reused.size());
    const uint64_t total = task_total_bytesz_;
    uint64_t start = finished_task_total_bytesz_ + temp_task_total_bytesz_;
    // Temp files can hold more than the announced sizes leave room for: with a total of 1000, 800
    // finished and 300 in temp files, start becomes 1000 instead of 1100. Unclamped, the unsigned
    // total - start at the end would wrap to a huge number.
    if (start > total) {
        logWarning() << "[DownloadGameManager][preProcess] sgDownloadProgress sz > total, clamp: sz" << start << "total"
                     << total;
        start = total;
    }
    logInfo() << "[DownloadGameManager][preProcess] start begin progress size" << start << "total" << total;
    notifyDownloadProgress(int64_t(start), int64_t(total));
    uint64_t taskCount = 0;
    {
        std::lock_guard<std::mutex> lock(task_mutex_);
        taskCount = task_list_.size();
    }
    // "Nothing to fetch" is decided by the queue itself: byte sums can agree by accident (files
    // of size 0, temp files), and a run whose workers start must not also be reported here.
    if (taskCount > 0) {
        logInfo() << "[DownloadGameManager][preProcess] remain " << needDownloadCount << " file need download  "
                  << " miss bytesize  " << total - std::min(total, finished_task_total_bytesz_.load())
                  << " temp_task_total_bytesz " << temp_task_total_bytesz_;
    } else {
        logInfo() << "[DownloadGameManager][preProcess] all files is ok task_total_bytesz_ " << total
                  << " finished_task_total_bytesz_ " << finished_task_total_bytesz_.load() << " temp_task_total_bytesz "
                  << temp_task_total_bytesz_;
        // The statistics go out before the finish, as they do in finishRun, so a listener has them
        // when the end is announced.
        notifyCurlConnectionStats(new_connection_cnt_, reused_connection_cnt_);
        stepLine(DownloadLogLevel::Info, DownloadGameManagerStep::PreProcess_NeednotDownload_Notify, traceId)
            << " [preProcess] sgDownloadFinished" << " result=NeednotDownload callbackTraceIdPresent=" << 0;
        ResultInfo info;
        info.resultcode = DownloadResult::NeednotDownload;
        // downloading_ is still true at this point and falls only in clearTaskData, so files added
        // or a run started before that are refused.
        notifyDownloadFinished(true, info, {});
    }
    return TaskInfo{taskCount, total - start};
}

// ---- the run ----

bool DownloadGameManager::startDownloads(bool openCdnAuth, const std::string &traceId)
{
    stepLine(DownloadLogLevel::Info, DownloadGameManagerStep::StartDownloads, traceId)
        << " startDownloads, openCdnAuth:" << openCdnAuth;
    // A refused start must leave the running run exactly as it is.
    if (downloading_.exchange(true)) {
        stepLine(DownloadLogLevel::Critical, DownloadGameManagerStep::StartDownloads_HasRunning_Error, traceId)
            << " startDownloads failed because tasks is running";
        return false;
    }
    openCdnAuth_ = openCdnAuth;
    std::vector<std::future<void>> previous;
    {
        std::lock_guard<std::mutex> lock(futures_mutex_);
        // The futures are moved out under the lock but waited for without it. downloading_ falls
        // before the last thread of a run has returned, so threads of the previous run may still
        // be on their way out here.
        previous.swap(worker_futures_);
    }
    if (!previous.empty()) {
        stepLine(DownloadLogLevel::Info, DownloadGameManagerStep::StartDownloads_ClearPreviousTasks, traceId)
            << " startDownloads clear previous tasks, worker_futures_ size:" << previous.size();
        for (auto &future : previous)
            future.wait();
        stepLine(DownloadLogLevel::Info, DownloadGameManagerStep::StartDownloads_ClearPreviousTasks_Finished, traceId)
            << " startDownloads clear previous tasks finished, next notify download started";
    }
    // Per-run state is reset only now that the earlier threads have ended, since they use the same
    // members.
    stop_requested_ = false;
    run_files_.clear();
    new_connection_cnt_ = 0;
    reused_connection_cnt_ = 0;
    // Fired on the caller's thread before the run's first thread exists, so the start is announced
    // ahead of any progress or finish.
    notifyDownloadStarted();
    last_progress_time_ = nowNanos();
    {
        std::lock_guard<std::mutex> lock(task_mutex_);
        // Counts the whole queue, including files that preProcess will find complete on disk.
        total_task_ = task_list_.size();
    }
    std::lock_guard<std::mutex> lock(futures_mutex_);
    // The disk checks run on a thread of their own, so true means only that the run was accepted.
    // The lock is held while launching, which puts this future in the list before the new thread
    // can add those of its workers.
    worker_futures_.push_back(std::async(std::launch::async, [this, traceId] {
        const TaskInfo info = preProcess(traceId);
        continueStartDownloads(info, traceId);
    }));
    return true;
}

// Turns the result of preProcess into worker threads, one per file up to MAX_THREAD_CNT. It still
// runs on the thread that startDownloads launched.
void DownloadGameManager::continueStartDownloads(const TaskInfo &info, const std::string &traceId)
{
    const uint64_t threadCount = std::min<uint64_t>(info.taskCount, MAX_THREAD_CNT);
    if (info.taskCount != 0)
        everytask_concurrent_cnt_ = std::min<uint64_t>(1, info.taskCount / threadCount);
    finished_thread_ = 0;
    logInfo() << " downloading_ set true";
    // preProcess has already reported the finish in this case. What remains is to clear the data
    // and, with it, let downloading_ fall.
    if (info.taskCount == 0) {
        stepLine(DownloadLogLevel::Info, DownloadGameManagerStep::StartDownloads_Error, traceId)
            << " startDownloads failed because threadcnt is 0";
        clearTaskData(traceId);
        return;
    }
    m_speed_refresh_interval = threadCount == 1 ? 300 : (threadCount == 2 ? 500 : 600);
    planned_workers_ = threadCount;
    stepLine(DownloadLogLevel::Info, DownloadGameManagerStep::StartDownloads_StartTask, traceId)
        << " startDownloads start task, threadcnt " << threadCount << ", total_task_ " << total_task_
        << ", everytask_concurrent_cnt_ " << everytask_concurrent_cnt_ << ", m_speed_refresh_interval "
        << m_speed_refresh_interval.load();
    // Both helpers must be running before the first worker can hand them anything; finishRun stops
    // them again once all workers are through.
    commits_.start();
    write_back_.start();
    for (uint64_t index = 0; index < threadCount; ++index) {
        // The lock covers both launch and insertion, so even a worker that ends at once has its
        // future in the list before another thread can take the list over.
        std::lock_guard<std::mutex> lock(futures_mutex_);
        worker_futures_.push_back(std::async(std::launch::async, [this, index, threadCount, traceId] {
            runWorker(int(index), threadCount, traceId);
        }));
    }
    stepLine(DownloadLogLevel::Info, DownloadGameManagerStep::StartDownloads_Success, traceId)
        << " startDownloads success, threadcnt:" << threadCount << ", total_task_ " << total_task_
        << ", everytask_concurrent_cnt_ " << everytask_concurrent_cnt_ << ", m_speed_refresh_interval "
        << m_speed_refresh_interval.load();
}

// Runs one worker to its end. Failures are only logged here; the outcome of the run is built from
// the shared records by whichever worker ends last.
void DownloadGameManager::runWorker(int index, uint64_t threadCount, const std::string &traceId)
{
    stepLine(DownloadLogLevel::Info, DownloadGameManagerStep::WorkerThread_Start, traceId)
        << "worker[" << index << "] start, threadcnt:" << threadCount;
    const std::vector<ResultInfo> failed = workerThreadFunc(index, traceId);
    stepLine(DownloadLogLevel::Info, DownloadGameManagerStep::WorkerThread_TaskFinish, traceId)
        << "worker[" << index << "] workerThreadFunc finish,finished_thread_ " << finished_thread_.load()
        << " errinfos size:" << failed.size();
    for (const ResultInfo &info : failed) {
        stepLine(DownloadLogLevel::Critical, DownloadGameManagerStep::WorkerThread_TaskFinish_Error, traceId)
            << " error info tagert_filepath" << info.tagert_filepath << " info " << info.error << " resultcode "
            << info.resultcode << " curlcode " << info.curlcode << " mcurlcode " << info.mcurlcode << " filesz "
            << info.filesz << " url " << shown(info.url) << " task ptr " << info.taskPtr;
    }
    // fetch_add returns the value before the addition, so three workers see 1, 2 and 3 after the +
    // 1, and only the one that reaches threadCount goes on. The count is atomic, so finishRun runs
    // once per run, after every workerThreadFunc has returned.
    if (uint64_t(finished_thread_.fetch_add(1) + 1) != threadCount)
        return;
    finishRun(threadCount, traceId);
}

// Copies the failed records under a shared lock and sorts the copies without it. finishRun reports
// the last one, so of failures at URLs ending in a, c and b it is c that reaches the listeners,
// whichever failed first.
std::vector<ResultInfo> DownloadGameManager::failedRecords()
{
    std::vector<std::pair<std::string, ResultInfo>> failed;
    {
        std::shared_lock<std::shared_mutex> lock(record_lock_);
        for (const auto &entry : finished_tasks) {
            if (entry.second.resultcode == DownloadResult::DownloadFailed)
                failed.push_back(entry);
        }
    }
    // Ordered by URL so the report record does not depend on the hash map's order.
    std::sort(failed.begin(), failed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<ResultInfo> records;
    for (auto &entry : failed)
        records.push_back(std::move(entry.second));
    return records;
}

// Files that no worker finished: after a stop they are simply not there; otherwise every
// worker ended without them (its wait failed), and they are recorded as failed so the run
// never reports success with files missing.
void DownloadGameManager::recordMissingFiles(const std::string &traceId)
{
    std::vector<std::string> missing;
    {
        // The missing URLs are copied out so that both locks are free again when FinishTask is
        // called for them.
        std::lock_guard<std::mutex> lock(task_mutex_);
        std::shared_lock<std::shared_mutex> records(record_lock_);
        for (const std::string &url : added_urls_) {
            if (!finished_tasks.count(url))
                missing.push_back(url);
        }
    }
    for (const std::string &url : missing) {
        stepLine(DownloadLogLevel::Critical, DownloadGameManagerStep::WorkerThreadFunc_Error, traceId)
            << " file left unfinished by the workers url " << shown(url);
        // The pair of NetworkError and CURLM_INTERNAL_ERROR makes GetErrorStringByCode give the
        // network text with "(-224)".
        FinishTask(0, {}, url, DownloadResult::DownloadFailed, DownloadGameError::NetworkError, CURLE_OK,
                   CURLM_INTERNAL_ERROR, nullptr);
    }
}

// Closes the run on the last worker's thread: stop the helpers, settle files nobody finished,
// derive one result from the records, announce it and clear the data. The records must be complete
// before they are counted, and the clearing comes last because everything before it reads them.
void DownloadGameManager::finishRun(uint64_t threadCount, const std::string &traceId)
{
    {
        std::lock_guard<std::mutex> lock(running_mutex_);
        for (const auto &entry : running_tasks) {
            if (entry.second && entry.second->easyHandle())
                logWarning() << "easy is created but not remove and cleanup url " << shown(entry.first) << " easy "
                             << static_cast<const void *>(entry.second->easyHandle());
        }
    }
    // Every worker has taken back what it handed over: the queue is empty.
    commits_.stop();
    write_back_.stop();
    // Read once, after the workers have ended. A stop that comes later no longer affects whether
    // missing files are recorded as failed.
    const bool stopped = stop_requested_;
    if (!stopped)
        recordMissingFiles(traceId);
    size_t finishedCount = 0;
    {
        std::shared_lock<std::shared_mutex> lock(record_lock_);
        finishedCount = finished_tasks.size();
    }
    const std::vector<ResultInfo> failed = failedRecords();
    size_t running = 0;
    {
        std::lock_guard<std::mutex> lock(running_mutex_);
        running = running_tasks.size();
    }
    stepLine(DownloadLogLevel::Info, DownloadGameManagerStep::WorkerThread_AllTasksFinished, traceId)
        << "new connecting cnt is " << new_connection_cnt_.load() << "reusing connection cnt is "
        << reused_connection_cnt_.load() << "running tasks cnt " << running << " failedcnt " << failed.size()
        << " workers " << threadCount;
    // A recorded failure outranks a stop. Without one, fewer records than tasks means stopped: 7
    // of 10 gives DownloadFailed with Stopped and an empty error text. A stop that comes after all
    // 10 are recorded is still a success, which rests on a default ResultInfo not carrying
    // DownloadFailed.
    ResultInfo report;
    if (!failed.empty())
        report = failed.back();
    else if (finishedCount < total_task_) {
        report.resultcode = DownloadResult::DownloadFailed;
        report.error = DownloadGameError::Stopped;
    }
    if (report.resultcode == DownloadResult::DownloadFailed) {
        const std::string errorText = GetErrorStringByCode(report.error, report.curlcode, report.mcurlcode);
        notifyCurlConnectionStats(new_connection_cnt_, reused_connection_cnt_);
        stepLine(DownloadLogLevel::Warning, DownloadGameManagerStep::WorkerThread_AllTasksFinished_Error, traceId)
            << "work failed,next notify download finished failedcnt " << failed.size() << " reportinfo.error "
            << report.error << " reportinfo.curlcode " << report.curlcode << " reportinfo.mcurlcode "
            << report.mcurlcode << " error_str " << errorText << " taskPtr " << report.taskPtr << " url "
            << shown(report.url);
        report.traceId = traceId;
        notifyDownloadFinished(false, report, errorText);
    } else {
        stepLine(DownloadLogLevel::Info, DownloadGameManagerStep::WorkerThread_AllTasksFinished_Success, traceId)
            << "all work success, next notify download finished";
        notifyCurlConnectionStats(new_connection_cnt_, reused_connection_cnt_);
        report.traceId = traceId;
        notifyDownloadFinished(true, report, {});
    }
    clearTaskData(traceId);
}

// Empties what the run shared, taking each lock by itself so that no lock order is involved.
// Clearing added_urls_ is what allows the same URLs to be queued for a later run.
void DownloadGameManager::clearTaskData(const std::string &traceId)
{
    stepLine(DownloadLogLevel::Info, DownloadGameManagerStep::ClearTaskDatas, traceId) << " clearing task datas";
    finished_task_total_bytesz_ = 0;
    task_total_bytesz_ = 0;
    {
        std::lock_guard<std::mutex> lock(running_mutex_);
        running_tasks.clear();
        running_temps_.clear();
        receiving_tasks_.clear();
    }
    {
        std::lock_guard<std::mutex> lock(task_mutex_);
        task_list_.clear();
        added_urls_.clear();
    }
    {
        std::unique_lock<std::shared_mutex> lock(record_lock_);
        finished_tasks.clear();
        temp_task_bytes_.clear();
        temp_task_total_bytesz_ = 0;
        finished_count_ = 0;
    }
    // This comes last: once it is false, addDownload and startDownloads are admitted again, and a
    // file queued any earlier would be wiped by the clearing above.
    downloading_ = false;
    stepLine(DownloadLogLevel::Info, DownloadGameManagerStep::ClearTaskDatas_Finished, traceId)
        << " clear task datas finished, downloading_ set false";
}

// Only raises the flag and does not wait for the workers; waitForExit does that. The result tells
// whether a run was active. Without one the flag has no lasting effect, as the next startDownloads
// lowers it.
bool DownloadGameManager::stopDownload(const std::string &traceId)
{
    stop_requested_ = true;
    logInfo() << "[DownloadGameManager] " << stepTag(DownloadGameManagerStep::StopDownload, traceId)
              << " stopDownload, manager" << static_cast<const void *>(this);
    return downloading_;
}

// Waits until no thread of a run is left. It must not be called on one of those threads, which
// would then wait for its own end.
void DownloadGameManager::waitForExit()
{
    for (;;) {
        std::future<void> next;
        {
            // The lock is held only to take one future out, because the starting thread needs it
            // to add its workers. That thread's future comes first and its workers are in the list
            // by the time it ends, so the next rounds find them.
            std::lock_guard<std::mutex> lock(futures_mutex_);
            if (worker_futures_.empty())
                return;
            next = std::move(worker_futures_.front());
            worker_futures_.erase(worker_futures_.begin());
        }
        next.wait();
    }
}

void DownloadGameManager::setUdid(const std::string &udid)
{
    udid_ = udid;
}
