#include "DownloadGameManager.h"

#include "CurlDownloadGameTask.h"
#include "DownloadFiles.h"
#include "DownloadHooks.h"
#include "DownloadLogLine.h"
#include "DownloadMd5.h"
#include "DownloadTuning.h"
#include "DownloadWorkerSlot.h"
#include "LogRedaction.h"
#include "WorkerWaitSeam.h"

#include <algorithm>
#include <thread>

namespace {

int64_t nowNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

DownloadLogLine stepLine(DownloadLogLevel level, DownloadGameManagerStep step, const std::string &traceId)
{
    return DownloadLogLine(level, "[DownloadGameManager]: ", stepTag(step, traceId));
}

std::string shown(const std::string &url)
{
    return logredaction::maskQuery(url);
}

void traceHandleOp(const char *operation, const char *stage, const std::string &url, const void *multi,
                   const void *easy, const void *task, int code, const char *codeText)
{
    DownloadLogLine line(DownloadLogLevel::Info);
    line << "[DownloadGameManager][Trace]" << operation << stage << "url" << shown(url) << "easy" << easy << "multi"
         << multi << "task" << task;
    if (codeText)
        line << "code" << code << "codeStr" << codeText;
}

} // namespace

DownloadGameManager *DownloadGameManager::instance()
{
    static DownloadGameManager manager;
    return &manager;
}

DownloadGameManager::DownloadGameManager()
{
    curl_global_init(CURL_GLOBAL_ALL);
}

DownloadGameManager::~DownloadGameManager()
{
    logInfo() << "[DownloadGameManager] stopDownload";
    stopDownload({});
    waitForExit();
    curl_global_cleanup();
    logInfo() << "[DownloadGameManager] waitForExit ~DownloadGameManager()";
}


std::string DownloadGameManager::GetErrorStringByCode(DownloadGameError error, CURLcode curlCode, CURLMcode multiCode)
{
    const char *network = "Unable to connect to the network, please check your network settings";
    const char *saveFile = "Failed to open save file!";
    const char *text = nullptr;
    long code = -1;
    switch (error) {
    case DownloadGameError::InitCurlHandlerFailed: text = network; code = 2; break;
    case DownloadGameError::DirCreateFailed: text = saveFile; code = 3; break;
    case DownloadGameError::SpaceNotEnough:
        text = "The current disk space is insufficient. Please clean up the disk space or uninstall the game "
               "then choose another installation directory";
        break;
    case DownloadGameError::OpenFileFailed: text = saveFile; code = 5; break;
    case DownloadGameError::FileCheckFailed: text = "Game download failed!"; code = 6; break;
    case DownloadGameError::AuthenticationFailed: text = "Download_url_error"; code = 8; break;
    case DownloadGameError::NetworkError:
        text = network;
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

void DownloadGameManager::onCurlDebugMessage(const std::string &url, const std::string &text)
{
    if (text.empty())
        return;
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
    const auto has = [&lower](const char *needle) { return lower.find(needle) != std::string::npos; };
    if (has("reusing existing") || has("re-using existing") || has("using existing"))
        reused_connection_cnt_.fetch_add(1);
    else if (has("connected to ") || has("established connection to "))
        new_connection_cnt_.fetch_add(1);
    else if (has("operation too slow"))
        logWarning() << "[ERROR] " << shown(url) << " will fail " << text;
}

#define FETCHCORE_REGISTRY(Kind, member)                                                                     \
    uint64_t DownloadGameManager::add##Kind##Callback(Kind##Callback callback)                               \
    {                                                                                                        \
        return member.add(std::move(callback));                                                              \
    }                                                                                                        \
    void DownloadGameManager::remove##Kind##Callback(uint64_t id) { member.remove(id); }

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

void DownloadGameManager::addDownload(bool supportResume, const std::string &url, const std::string &savePath,
                                      const std::string &md5, const std::string &fullMd5, const uint64_t &size,
                                      const std::string &traceId)
{
    logDebug() << "[DownloadGameManager]: " << stepTag(DownloadGameManagerStep::AddDownload, traceId) << " addDownload: "
               << " destination:" << savePath
               << (url.find("sign=") != std::string::npos ? "use signed url " : "use unsigned url");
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
    if (!added_urls_.insert(url).second) {
        stepLine(DownloadLogLevel::Warning, DownloadGameManagerStep::AddDownload_SkipDuplicate, traceId)
            << " addDownload skip duplicate url:" << shown(url);
        return;
    }
    task_total_bytesz_ += size;
    task_list_.push_back(std::move(task));
}

TaskInfo DownloadGameManager::preProcess(const std::string &traceId)
{
    std::set<std::string> reused;
    std::list<std::shared_ptr<CurlDownloadGameTask>> resumable;
    uint64_t needDownloadCount = 0;
    {
        std::lock_guard<std::mutex> lock(task_mutex_);
        for (auto it = task_list_.begin(); it != task_list_.end();) {
            const auto &task = *it;
            if (DownloadMd5::checkFileHeadTailMd5(task->m_savePath, task->m_md5, uint64_t(task->m_totalBytes.load()))) {
                finished_task_total_bytesz_ += uint64_t(task->m_totalBytes.load());
                reused.insert(task->m_url);
                it = task_list_.erase(it);
            } else if (const int64_t temp = task->existingTempSize(); temp > 0) {
                std::unique_lock<std::shared_mutex> records(record_lock_);
                temp_task_bytes_[task->m_url] = uint64_t(temp);
                resumable.push_back(task);
                it = task_list_.erase(it);
            } else {
                ++it;
            }
        }
        needDownloadCount = task_list_.size();
        std::unique_lock<std::shared_mutex> records(record_lock_);
        for (const auto &entry : temp_task_bytes_)
            temp_task_total_bytesz_ += entry.second;
        const size_t resumeCount = resumable.size();
        task_list_.splice(task_list_.begin(), resumable);
        stepLine(DownloadLogLevel::Info, DownloadGameManagerStep::PreProcess_Summary, traceId)
            << " [preProcess] total_task_ " << total_task_ << " needdownloadcnt " << needDownloadCount
            << " reusedUniqueUrls=" << reused.size() << " resumeTasks=" << resumeCount;
        for (const std::string &url : reused)
            finished_tasks[url] = ResultInfo{};
    }
    notifyAlreadyExistFile(reused.size());
    const uint64_t total = task_total_bytesz_;
    uint64_t start = finished_task_total_bytesz_ + temp_task_total_bytesz_;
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
        notifyCurlConnectionStats(new_connection_cnt_, reused_connection_cnt_);
        stepLine(DownloadLogLevel::Info, DownloadGameManagerStep::PreProcess_NeednotDownload_Notify, traceId)
            << " [preProcess] sgDownloadFinished" << " result=NeednotDownload callbackTraceIdPresent=" << 0;
        ResultInfo info;
        info.resultcode = DownloadResult::NeednotDownload;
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
    stop_requested_ = false;
    run_files_.clear();
    new_connection_cnt_ = 0;
    reused_connection_cnt_ = 0;
    notifyDownloadStarted();
    last_progress_time_ = nowNanos();
    {
        std::lock_guard<std::mutex> lock(task_mutex_);
        total_task_ = task_list_.size();
    }
    std::lock_guard<std::mutex> lock(futures_mutex_);
    worker_futures_.push_back(std::async(std::launch::async, [this, traceId] {
        const TaskInfo info = preProcess(traceId);
        continueStartDownloads(info, traceId);
    }));
    return true;
}

void DownloadGameManager::continueStartDownloads(const TaskInfo &info, const std::string &traceId)
{
    const uint64_t threadCount = std::min<uint64_t>(info.taskCount, MAX_THREAD_CNT);
    if (info.taskCount != 0)
        everytask_concurrent_cnt_ = std::min<uint64_t>(1, info.taskCount / threadCount);
    finished_thread_ = 0;
    logInfo() << " downloading_ set true";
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
    for (uint64_t index = 0; index < threadCount; ++index) {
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
    if (uint64_t(finished_thread_.fetch_add(1) + 1) != threadCount)
        return;
    finishRun(threadCount, traceId);
}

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
        FinishTask(0, {}, url, DownloadResult::DownloadFailed, DownloadGameError::NetworkError, CURLE_OK,
                   CURLM_INTERNAL_ERROR, nullptr);
    }
}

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

void DownloadGameManager::clearTaskData(const std::string &traceId)
{
    stepLine(DownloadLogLevel::Info, DownloadGameManagerStep::ClearTaskDatas, traceId) << " clearing task datas";
    finished_task_total_bytesz_ = 0;
    task_total_bytesz_ = 0;
    {
        std::lock_guard<std::mutex> lock(running_mutex_);
        running_tasks.clear();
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
    downloading_ = false;
    stepLine(DownloadLogLevel::Info, DownloadGameManagerStep::ClearTaskDatas_Finished, traceId)
        << " clear task datas finished, downloading_ set false";
}

bool DownloadGameManager::stopDownload(const std::string &traceId)
{
    stop_requested_ = true;
    logInfo() << "[DownloadGameManager] " << stepTag(DownloadGameManagerStep::StopDownload, traceId)
              << " stopDownload, manager" << static_cast<const void *>(this);
    return downloading_;
}

void DownloadGameManager::waitForExit()
{
    for (;;) {
        std::future<void> next;
        {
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

// ---- the worker loop ----

std::vector<ResultInfo> DownloadGameManager::workerThreadFunc(int index, const std::string &traceId)
{
    stepLine(DownloadLogLevel::Info, DownloadGameManagerStep::WorkerThreadFunc_Start, traceId) << "workerThreadFunc begin";
    WorkerSlot slot;
    slot.index = index;
    slot.multi = curl_multi_init();
    if (slot.multi) {
        curl_multi_setopt(slot.multi, CURLMOPT_MAX_HOST_CONNECTIONS, 8L);
        curl_multi_setopt(slot.multi, CURLMOPT_MAXCONNECTS, 16L);
        curl_multi_setopt(slot.multi, CURLMOPT_PIPELINING, 0L);
    }
    GetTasks(slot, int(everytask_concurrent_cnt_));
    for (;;) {
        if (slot.attached.empty()) {
            size_t finished = 0;
            {
                std::shared_lock<std::shared_mutex> lock(record_lock_);
                finished = finished_tasks.size();
            }
            if (finished >= total_task_)
                break;
        }
        if (stop_requested_)
            break;
        if (!slot.multi) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        for (const auto &task : slot.attached)
            task->applyPendingSpeed();
        int stillRunning = 0;
        const CURLMcode performed = curl_multi_perform(slot.multi, &stillRunning);
        maybeNotifyProgress();
        if (performed != CURLM_OK) {
            stepLine(DownloadLogLevel::Critical, DownloadGameManagerStep::WorkerThreadFunc_PerformError, traceId)
                << "curl_multi_perform failed:" << curl_multi_strerror(performed) << ", mc:" << performed;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        int queued = 0;
        while (!stop_requested_) {
            CURLMsg *message = curl_multi_info_read(slot.multi, &queued);
            if (!message)
                break;
            if (message->msg == CURLMSG_DONE)
                handleDone(slot, message, traceId);
            else
                stepLine(DownloadLogLevel::Critical, DownloadGameManagerStep::WorkerThreadFunc_UnknownMsgError, traceId)
                    << " curl_multi_info_read failed  unknown msg->msg: " << int(message->msg);
        }
        // A worker whose transfers are done helps with what is still queued.
        if (slot.attached.empty() && !stop_requested_)
            GetTasks(slot, 1);
        if (slot.attached.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (!waitForActivity(slot, traceId))
            break;
    }
    return processResults(slot);
}

// Waits for socket activity with curl_multi_poll: unlike select() on an fd_set it has no
// descriptor limit, and it never busy-waits.
bool DownloadGameManager::waitForActivity(WorkerSlot &slot, const std::string &traceId)
{
    long timeoutMs = -1;
    const CURLMcode timed = curl_multi_timeout(slot.multi, &timeoutMs);
    if (timed != CURLM_OK) {
        stepLine(DownloadLogLevel::Critical, DownloadGameManagerStep::WorkerThreadFunc_TimeoutError, traceId)
            << " curl_multi_timeout failed " << curl_multi_strerror(timed);
        slot.endedEarly = true;
        slot.failure = timed;
        return false;
    }
    // Short enough that progress keeps its cadence and a stop is seen promptly.
    const long maxWait = long(std::min<uint64_t>(m_speed_refresh_interval.load(), 200));
    const int waitMs = int(std::clamp(timeoutMs < 0 ? maxWait : timeoutMs, 10L, maxWait));
    const auto started = std::chrono::steady_clock::now();
    const CURLMcode polled = WorkerWaitSeam::current().poll(slot.index, slot.multi, waitMs);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    if (elapsed > waitMs + 500)
        stepLine(DownloadLogLevel::Warning, DownloadGameManagerStep::WorkerThreadFunc_SelectSlowWarning, traceId)
            << " select cost too much time " << elapsed << " timeout_ms " << waitMs << " running_handles cnt"
            << slot.attached.size();
    if (polled != CURLM_OK) {
        stepLine(DownloadLogLevel::Critical, DownloadGameManagerStep::WorkerThreadFunc_SelectError, traceId)
            << "  select failed running_handles cnt" << slot.attached.size() << " ret " << polled;
        slot.endedEarly = true;
        slot.failure = polled;
        return false;
    }
    return true;
}

void DownloadGameManager::handleDone(WorkerSlot &slot, CURLMsg *message, const std::string &traceId)
{
    CURL *easy = message->easy_handle;
    const CURLcode transferResult = message->data.result;
    char *effective = nullptr;
    long status = 0;
    curl_off_t size = 0;
    char *priv = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &size);
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &priv);
    auto *task = reinterpret_cast<CurlDownloadGameTask *>(priv);
    const std::string effectiveUrl = effective ? effective : "unknown";
    const std::string url = (task && !task->m_url.empty()) ? task->m_url : effectiveUrl;
    stepLine(DownloadLogLevel::Info, DownloadGameManagerStep::WorkerThreadFunc_TaskFinished, traceId)
        << " download finished  is curl succeed " << (transferResult == CURLE_OK) << " current running_handles cnt"
        << slot.attached.size() << " url: " << shown(url) << ",downloadsize : " << int64_t(size) << " bytes"
        << ",taskPtr: " << static_cast<const void *>(task);
    DownloadResult result = DownloadResult::DownloadFailed;
    DownloadGameError error = DownloadGameError::NetworkError;
    CURLcode curlCode = CURLE_OK;
    if (transferResult != CURLE_OK) {
        curlCode = transferResult;
        if (task && task->file_open_failed_)
            error = DownloadGameError::OpenFileFailed;
        else if (task && task->hash_failed_)
            error = DownloadGameError::FileCheckFailed;
        else if (task && downloadfs::isDiskFullError(task->m_lastSysError))
            error = DownloadGameError::SpaceNotEnough;
        stepLine(DownloadLogLevel::Critical, DownloadGameManagerStep::WorkerThreadFunc_TaskFailed_CurlError, traceId)
            << " task failed with curl error: " << curl_easy_strerror(transferResult) << " current running_handles cnt"
            << slot.attached.size() << " url: " << shown(url) << " mappedError: " << error << ",response_code : "
            << status << ",downloadsize : " << int64_t(size) << " bytes" << ",error: "
            << curl_easy_strerror(transferResult) << ",taskPtr: " << static_cast<const void *>(task);
    } else if (status == 403) {
        error = DownloadGameError::AuthenticationFailed;
        logCritical() << "[DownloadGameManager][auth]: "
                      << stepTag(DownloadGameManagerStep::WorkerThreadFunc_TaskFailed_AuthenticationError, traceId)
                      << " task failed with http error, response_code: 403 auth access failed " << status << " url:"
                      << shown(effectiveUrl) << " download_size:" << int64_t(size);
    } else if (status < 400) {
        result = DownloadResult::DownloadSucceed;
        error = DownloadGameError::None;
        stepLine(DownloadLogLevel::Info, DownloadGameManagerStep::WorkerThreadFunc_TaskSucceed, traceId)
            << " task downloadsuccess, response_code:" << status << " current running_handles cnt"
            << slot.attached.size() << " url:" << shown(effectiveUrl) << " download_size:" << int64_t(size)
            << " taskPtr: " << static_cast<const void *>(task);
    } else {
        stepLine(DownloadLogLevel::Critical, DownloadGameManagerStep::WorkerThreadFunc_TaskFailed_HttpError, traceId)
            << " task failed with http error, response_code:" << status << " url:" << shown(effectiveUrl)
            << " download_size:" << int64_t(size);
    }
    if (transferResult == CURLE_TOO_MANY_REDIRECTS)
        logCritical() << "[DownloadGameManager] redirect limit reached, more than "
                      << int64_t(CurlDownloadGameTask::kMaxRedirects) << " redirects, url: " << shown(url);
    const bool takeAnother = dealTaskResult(slot, url, result, error, curlCode, CURLM_OK);
    if (takeAnother || status == 403)
        GetTasks(slot, 1);
}

// Removes and cleans up only the handles this worker attached. After a stop the transfers are
// left unrecorded (their temp files stay for the next run); a worker that ended early records
// them as failed, so the other workers' end condition is still reached.
std::vector<ResultInfo> DownloadGameManager::processResults(WorkerSlot &slot)
{
    std::lock_guard<std::mutex> lock(process_results_mutex_);
    std::vector<ResultInfo> failed = failedRecords();
    for (const ResultInfo &record : failed)
        logInfo() << "[DownloadGameManager][failed] manual stopped is " << stop_requested_.load() << " error_str "
                  << GetErrorStringByCode(record.error, record.curlcode, record.mcurlcode) << " task.second.error "
                  << record.error << " task.second.curlcode " << record.curlcode << " task.second.mcurlcode "
                  << record.mcurlcode;
    if (!slot.multi) {
        logInfo() << "[DownloadGameManager][error] stopDownload failed";
        logInfo() << "[DownloadGameManager]workerThreadFunc end";
        return failed;
    }
    logInfo() << "[DownloadGameManager][Trace][processResults] begin sweep" << "multi"
              << static_cast<const void *>(slot.multi) << "snapshot_size" << slot.attached.size();
    size_t removed = 0;
    const auto attached = slot.attached;
    for (const auto &task : attached) {
        CURL *easy = task->easyHandle();
        if (easy) {
            traceHandleOp("REMOVE", "begin/processResults", task->m_url, slot.multi, easy, task.get(), 0, nullptr);
            const CURLMcode code = curl_multi_remove_handle(slot.multi, easy);
            traceHandleOp("REMOVE", code == CURLM_OK ? "ok/processResults" : "skip/processResults", task->m_url,
                          slot.multi, easy, task.get(), code, curl_multi_strerror(code));
            cleanupHandle(*task, "begin/processResults", "end/processResults");
            ++removed;
        }
        task->closeOutput(CURLE_ABORTED_BY_CALLBACK);
        task->setRunTools(nullptr, nullptr);
        if (slot.endedEarly && !stop_requested_) {
            FinishTask(uint64_t(task->m_totalBytes.load()), {}, task->m_url, DownloadResult::DownloadFailed,
                       DownloadGameError::NetworkError, CURLE_OK, slot.failure, task.get());
        } else {
            std::lock_guard<std::mutex> running(running_mutex_);
            running_tasks.erase(task->m_url);
        }
    }
    slot.attached.clear();
    logInfo() << "[DownloadGameManager][Trace][processResults] end sweep" << "multi"
              << static_cast<const void *>(slot.multi) << "remove_ok_cnt" << removed << "remove_skip_cnt" << 0;
    curl_multi_cleanup(slot.multi);
    slot.multi = nullptr;
    logInfo() << "[DownloadGameManager]workerThreadFunc end";
    return slot.endedEarly ? failedRecords() : failed;
}

// ---- taking, settling and retrying transfers ----

void DownloadGameManager::GetTasks(WorkerSlot &slot, int count)
{
    if (stop_requested_) {
        logInfo() << "[DownloadGameManager] stopped manualy ";
        return;
    }
    std::lock_guard<std::mutex> lock(task_mutex_);
    for (auto it = task_list_.begin(); count > 0 && it != task_list_.end();) {
        const std::shared_ptr<CurlDownloadGameTask> task = *it;
        if (!task) {
            it = task_list_.erase(it);
            continue;
        }
        if (!claimRunningSlot(task)) {
            ++it;
            continue;
        }
        takeTask(slot, task, count);
        it = task_list_.erase(it);
    }
    logInfo() << "[DownloadGameManager] GetTasks end";
}

// Queued files are told apart by their whole URL, but the temp file is named after the URL's
// path alone (so a freshly signed query resumes the same partial file). Two queued URLs that
// differ only in their query therefore share one temp file: they run one after the other,
// never at once, or one would write into the file the other has just committed.
bool DownloadGameManager::claimRunningSlot(const std::shared_ptr<CurlDownloadGameTask> &task)
{
    std::lock_guard<std::mutex> running(running_mutex_);
    if (running_tasks.count(task->m_url)) {
        logWarning() << "[DownloadGameManager] skip duplicate url already running:" << shown(task->m_url);
        return false;
    }
    for (const auto &entry : running_tasks) {
        if (entry.second && entry.second->tempPath() == task->tempPath()) {
            if (!task->m_waitWarned) {
                task->m_waitWarned = true;
                logWarning() << "[DownloadGameManager] url shares its temp file with a running url, it waits:"
                             << shown(task->m_url) << " running:" << shown(entry.first) << " tmp:" << task->tempPath();
            }
            return false;
        }
    }
    running_tasks[task->m_url] = task;
    return true;
}

void DownloadGameManager::takeTask(WorkerSlot &slot, const std::shared_ptr<CurlDownloadGameTask> &task, int &count)
{
    const std::string url = task->m_url;
    if (openCdnAuth_ && !udid_.empty()) {
        task->setHeaders({"sdk-appid: veld", "sdk-udid: " + udid_});
        logInfo() << "[DownloadGameManager][GetTasks] will use signed url for curl request:" << "original url:"
                  << shown(url) << "headers: sdk-appid:" << "veld" << " sdk-udid:" << "***";
    } else if (openCdnAuth_) {
        logCritical() << "[DownloadGameManager] cdn resource download need auth but uuid is empty";
    }
    // The share is made before the handle, so the handle starts with its receive buffer.
    adjustSpeed(0);
    task->setRunTools(&slot.hasher, &run_files_);
    DownloadGameError code = DownloadGameError::None;
    CURL *easy = task->CreateHandle(code);
    notifyFileStart(url);
    if (easy) {
        logInfo() << "[DownloadGameManager] curl_multi_add_handle task " << static_cast<const void *>(task.get()) << " url "
                  << shown(url);
        CURLMcode added = CURLM_OK;
        if (attach(slot, task, "begin", "ok", "fail", added))
            --count;
        else
            dealTaskResult(slot, url, DownloadResult::DownloadFailed, code, CURLE_OK, added);
        return;
    }
    if (code == DownloadGameError::Stopped) {
        dropStoppedTask(task);
        return;
    }
    dealTaskResult(slot, url,
                   code == DownloadGameError::Downloaded ? DownloadResult::NeednotDownload : DownloadResult::DownloadFailed,
                   code, CURLE_OK, CURLM_OK);
    logInfo() << "[DownloadGameManager] CreateHandle failed task " << static_cast<const void *>(task.get()) << " url "
              << shown(url) << " code " << code;
}

// A transfer stopped while it was being prepared (hashing its partial file) was not attempted:
// it is neither retried nor recorded, and its temp file stays for the next run.
void DownloadGameManager::dropStoppedTask(const std::shared_ptr<CurlDownloadGameTask> &task)
{
    logInfo() << "[DownloadGameManager] stopped while preparing url " << shown(task->m_url) << ", not recorded";
    task->closeOutput(CURLE_ABORTED_BY_CALLBACK);
    std::lock_guard<std::mutex> lock(running_mutex_);
    running_tasks.erase(task->m_url);
}

bool DownloadGameManager::attach(WorkerSlot &slot, const std::shared_ptr<CurlDownloadGameTask> &task,
                                 const char *stage, const char *doneStage, const char *failStage, CURLMcode &code)
{
    CURL *easy = task->easyHandle();
    CURLM *multi = slot.multi;
    traceHandleOp("ADD", stage, task->m_url, multi, easy, task.get(), 0, nullptr);
    code = multi ? curl_multi_add_handle(multi, easy) : CURLM_BAD_HANDLE;
    traceHandleOp("ADD", code == CURLM_OK ? doneStage : failStage, task->m_url, multi, easy, task.get(), code,
                  curl_multi_strerror(code));
    if (code != CURLM_OK)
        return false;
    slot.attached.push_back(task);
    return true;
}

void DownloadGameManager::detach(WorkerSlot &slot, const std::shared_ptr<CurlDownloadGameTask> &task)
{
    auto &attached = slot.attached;
    attached.erase(std::remove(attached.begin(), attached.end(), task), attached.end());
}

void DownloadGameManager::cleanupHandle(CurlDownloadGameTask &task, const char *beginStage, const char *endStage)
{
    CURL *easy = task.easyHandle();
    if (!easy)
        return;
    traceHandleOp("CLEANUP", beginStage, task.m_url, nullptr, easy, &task, 0, nullptr);
    curl_easy_cleanup(easy);
    task.forgetEasyHandle();
    traceHandleOp("CLEANUP", endStage, task.m_url, nullptr, easy, &task, 0, nullptr);
}

bool DownloadGameManager::dealTaskResult(WorkerSlot &slot, const std::string &url, DownloadResult result,
                                         const DownloadGameError &error, CURLcode curlCode, CURLMcode multiCode)
{
    CURLM *multi = slot.multi;
    logInfo() << "[DownloadGameManager][dealTaskResult] url " << shown(url) << " status " << result << " errcode "
              << error << " curlcode " << curlCode << " mcode " << multiCode;
    std::shared_ptr<CurlDownloadGameTask> task;
    size_t runningCount = 0;
    {
        std::lock_guard<std::mutex> lock(running_mutex_);
        const auto it = running_tasks.find(url);
        if (it != running_tasks.end())
            task = it->second;
        runningCount = running_tasks.size();
    }
    uint64_t speed = 0;
    if (task) {
        const TransferTrace trace = task->collectTrace();
        speed = task->m_speedKBps;
        if (result == DownloadResult::DownloadFailed)
            task->logCdnFailure(trace, error, curlCode, multiCode, stop_requested_);
    }
    notifyFileDownloadResult(url, result, error, curlCode, multiCode, speed);
    if (!task) {
        logCritical() << "[DownloadGameManager][error] url " << shown(url) << " cannot find in running task running_tasks size"
                      << runningCount;
        return true;
    }
    task->closeOutput(curlCode);
    if (CURL *easy = task->easyHandle()) {
        logInfo() << " curl_multi_remove_handle " << " task url " << shown(task->m_url);
        traceHandleOp("REMOVE", "begin", url, multi, easy, task.get(), 0, nullptr);
        const CURLMcode removed = multi ? curl_multi_remove_handle(multi, easy) : CURLM_BAD_HANDLE;
        traceHandleOp("REMOVE", removed == CURLM_OK ? "ok" : "fail", url, multi, easy, task.get(), removed,
                      curl_multi_strerror(removed));
    }
    detach(slot, task);
    DownloadGameError mapped = DownloadGameError::None;
    bool retry = false;
    if (result == DownloadResult::DownloadSucceed) {
        if (task->verifyAndCommit()) {
            settleTransfer(task, url, true, result, error, curlCode, multiCode);
            return true;
        }
        mapped = DownloadGameError::FileCheckFailed;
        logWarning() << "[DownloadGameManager] check file failed url " << shown(url) << " save file " << task->m_savePath;
        retry = task->m_retryCount < 2;
    } else if (result == DownloadResult::NeednotDownload) {
        settleTransfer(task, url, true, result, error, curlCode, multiCode);
        return true;
    } else if (error == DownloadGameError::SpaceNotEnough) {
        logWarning() << "[DownloadGameManager] no retry for SpaceNotEnough url " << shown(url) << " save file "
                     << task->m_savePath;
    } else {
        retry = task->m_retryCount < 2;
    }
    if (retry) {
        notifyFileRetry(url, error, curlCode, multiCode, speed);
        return !retryTransfer(slot, task, error, curlCode, multiCode);
    }
    if (result == DownloadResult::DownloadSucceed || error != DownloadGameError::SpaceNotEnough)
        logWarning() << "[DownloadGameManager] failed too much times " << shown(url) << " save file " << task->m_savePath;
    settleTransfer(task, url, false, DownloadResult::DownloadFailed,
                   mapped != DownloadGameError::None ? mapped : error, curlCode, multiCode);
    return true;
}

void DownloadGameManager::settleTransfer(const std::shared_ptr<CurlDownloadGameTask> &task, const std::string &url,
                                         bool success, DownloadResult result, const DownloadGameError &error,
                                         CURLcode curlCode, CURLMcode multiCode)
{
    const void *easy = task->easyHandle();
    cleanupHandle(*task, "begin/finish", "end/finish");
    logInfo() << "[DownloadGameManager]  curl_easy_cleanup curl" << easy << " url " << shown(url)
              << (success ? " succeed " : " failed ");
    if (success)
        FinishTask(uint64_t(task->m_totalBytes.load()), task->m_savePath, url, result, DownloadGameError::None, CURLE_OK,
                   CURLM_OK, task.get());
    else
        FinishTask(uint64_t(task->m_totalBytes.load()), {}, url, DownloadResult::DownloadFailed, error, curlCode,
                   multiCode, task.get());
}

bool DownloadGameManager::retryTransfer(WorkerSlot &slot, const std::shared_ptr<CurlDownloadGameTask> &task,
                                        const DownloadGameError &error, CURLcode curlCode, CURLMcode multiCode)
{
    const std::string url = task->m_url;
    logInfo() << "[DownloadGameManager][retryrun] url " << shown(url) << " errcode " << error << " curlcode " << curlCode
              << " mcode " << multiCode;
    ++task->m_retryCount;
    DownloadGameError prepared = DownloadGameError::None;
    if (task->resetHanlder(prepared)) {
        logInfo() << "[DownloadGameManager] curl_multi_add_handle task " << static_cast<const void *>(task.get())
                  << " url " << shown(url);
        CURLMcode added = CURLM_OK;
        if (attach(slot, task, "begin/retry", "ok/retry", "fail/retry", added)) {
            logWarning() << "[DownloadGameManager][error]retry curl_multi_add_handle ok url" << shown(url) << " code "
                         << prepared << " error " << GetErrorStringByCode(prepared, CURLE_OK, CURLM_OK);
            logCritical() << "[DownloadGameManager][error][retry] url " << shown(url) << " retry cnt "
                          << task->m_retryCount;
            return true;
        }
        logCritical() << "[DownloadGameManager][error] curl_multi_add_handle failed" << " error string "
                      << curl_multi_strerror(added);
    } else if (prepared == DownloadGameError::Stopped) {
        const void *easy = task->easyHandle();
        cleanupHandle(*task, "begin/retry_fail", "end/retry_fail");
        logInfo() << "[DownloadGameManager][error] retryok failed curl_easy_cleanup curl " << easy << " url " << shown(url);
        dropStoppedTask(task);
        return false;
    } else if (prepared == DownloadGameError::Downloaded) {
        // The set-up found the file complete (the earlier attempt's move had failed, say).
        settleTransfer(task, url, true, DownloadResult::DownloadSucceed, DownloadGameError::None, CURLE_OK, CURLM_OK);
        return false;
    } else {
        logCritical() << "[DownloadGameManager][error] resetHanlder failed " << shown(url);
    }
    // The set-up may already have released the handle (disk space); clean up only what is left.
    const void *easy = task->easyHandle();
    cleanupHandle(*task, "begin/retry_fail", "end/retry_fail");
    logInfo() << "[DownloadGameManager][error] retryok failed curl_easy_cleanup curl " << easy << " url " << shown(url);
    FinishTask(uint64_t(task->m_totalBytes.load()), {}, url, DownloadResult::DownloadFailed, error, curlCode, multiCode,
               task.get());
    return false;
}

void DownloadGameManager::FinishTask(uint64_t expectedSize, const std::string &targetPath, const std::string &url,
                                     DownloadResult result, const DownloadGameError &error, CURLcode curlCode,
                                     CURLMcode multiCode, const CurlDownloadGameTask *task)
{
    logInfo() << "[DownloadGameManager][finishedcb] url " << shown(url) << " status " << result << " errcode " << error
              << " curlcode " << curlCode << " mcode " << multiCode;
    const std::string tempPath = getTempFilePathFromUrl(url, task ? task->m_savePath : targetPath);
    notifyFileDownloadFinish(url, result, error, curlCode, multiCode, tempPath);
    {
        std::unique_lock<std::shared_mutex> lock(record_lock_);
        const auto existing = finished_tasks.find(url);
        if (existing != finished_tasks.end()) {
            ResultInfo &record = existing->second;
            record.resultcode = result;
            record.error = error;
            record.curlcode = curlCode;
            record.mcurlcode = multiCode;
            record.tagert_filepath = targetPath;
            record.filesz = expectedSize;
            logCritical() << "[DownloadGameManager][finishedcb] url succeed twice " << shown(url);
            return;
        }
        notifyFileFinish(url);
        ResultInfo record;
        record.tagert_filepath = targetPath;
        record.resultcode = result;
        record.error = error;
        record.curlcode = curlCode;
        record.mcurlcode = multiCode;
        record.filesz = expectedSize;
        record.taskPtr = task;
        record.url = url;
        const auto temp = temp_task_bytes_.find(url);
        if (temp != temp_task_bytes_.end()) {
            if (temp->second > temp_task_total_bytesz_) {
                logWarning() << "[DownloadGameManager][FinishTask] temp_task_total_bytesz_ underflow" << "current"
                             << temp_task_total_bytesz_ << "minus" << temp->second << "url" << shown(url);
                temp_task_total_bytesz_ = 0;
            } else {
                temp_task_total_bytesz_ -= temp->second;
            }
            temp_task_bytes_.erase(temp);
        }
        finished_tasks.emplace(url, std::move(record));
        if (result == DownloadResult::DownloadSucceed)
            finished_task_total_bytesz_ += expectedSize;
        ++finished_count_;
    }
    std::lock_guard<std::mutex> lock(running_mutex_);
    logInfo() << "[DownloadGameManager][finishedcb] running_tasks remove url " << shown(url);
    running_tasks.erase(url);
}

// ---- progress and the speed limit ----

void DownloadGameManager::maybeNotifyProgress()
{
    const int64_t now = nowNanos();
    int64_t last = last_progress_time_.load();
    const int64_t interval = int64_t(m_speed_refresh_interval.load()) * 1000000;
    if (now - last < interval)
        return;
    // One worker per interval reports; the others see the new time and skip.
    if (!last_progress_time_.compare_exchange_strong(last, now))
        return;
    notifyProgressNow();
}

void DownloadGameManager::notifyProgressNow()
{
    uint64_t running = 0;
    std::set<std::string> runningUrls;
    {
        std::lock_guard<std::mutex> lock(running_mutex_);
        for (const auto &entry : running_tasks) {
            const auto &task = entry.second;
            uint64_t bytes = uint64_t(std::max<int64_t>(0, task->m_existingSize.load()));
            const int64_t received = task->m_maxReceived.load();
            if (received > 0)
                bytes += uint64_t(received);
            const int64_t total = task->m_totalBytes.load();
            if (total > 0)
                bytes = std::min(bytes, uint64_t(total));
            running += bytes;
            runningUrls.insert(entry.first);
        }
    }
    uint64_t pendingTemp = 0;
    {
        std::shared_lock<std::shared_mutex> lock(record_lock_);
        for (const auto &entry : temp_task_bytes_) {
            if (!runningUrls.count(entry.first))
                pendingTemp += entry.second;
        }
    }
    const uint64_t finished = finished_task_total_bytesz_;
    const uint64_t total = task_total_bytesz_;
    uint64_t done = finished + running + pendingTemp;
    if (done > total) {
        stepLine(DownloadLogLevel::Warning, DownloadGameManagerStep::WorkerThreadFunc_ProgressWarning, {})
            << " sz > total, clamp: sz" << done << "total" << total << "finished" << finished << "running" << running
            << "pendingTemp" << pendingTemp;
        done = total;
    }
    notifyDownloadProgress(int64_t(done), int64_t(total));
    last_progress_time_ = nowNanos();
}

uint64_t DownloadGameManager::speedShare(uint64_t limit, size_t runningCount)
{
    return runningCount == 0 ? 0 : limit / runningCount;
}

void DownloadGameManager::setMaxDownloadSpeed(uint64_t bytesPerSecond)
{
    max_download_speed_ = bytesPerSecond;
}

void DownloadGameManager::applyCurrentSpeedLimitToRunningTasks()
{
    adjustSpeed(0);
}

// Each transfer stores its share atomically; the worker that owns the handle hands it to
// libcurl before its next perform, so no handle is ever touched from two threads.
// The receive buffer follows the share the run settles at (one transfer per worker): libcurl
// fixes a handle's buffer while a transfer is in progress, so a handle made while the first
// transfers are still being taken must not keep a buffer sized for the whole limit.
void DownloadGameManager::adjustSpeed(uint64_t)
{
    std::lock_guard<std::mutex> lock(running_mutex_);
    if (running_tasks.empty())
        return;
    const uint64_t limit = max_download_speed_;
    const uint64_t share = speedShare(limit, running_tasks.size());
    const uint64_t bufferShare = speedShare(limit, std::max<size_t>(running_tasks.size(), planned_workers_.load()));
    const long buffer = CurlDownloadGameTask::receiveBufferFor(bufferShare);
    for (const auto &entry : running_tasks) {
        if (!entry.second)
            continue;
        entry.second->setReceiveBuffer(buffer);
        entry.second->setMaxSpeed(share);
    }
}
