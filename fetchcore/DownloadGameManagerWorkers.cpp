// The worker loop of a run: each worker's multi handle, taking queued files, reading what
// libcurl reports and sweeping its handles at the end.
#include "DownloadGameManager.h"

#include "CurlDownloadGameTask.h"
#include "DownloadManagerLog.h"
#include "DownloadFiles.h"
#include "DownloadWorkerSlot.h"
#include "WorkerWaitSeam.h"

#include <algorithm>
#include <shared_mutex>
#include <thread>

using namespace managerlog;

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
        settleCommitted(slot, true);
        if (slot.attached.empty() && slot.commits.pending() == 0) {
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
        resumePacedTransfers(slot);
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
            if (slot.commits.pending() > 0)
                slot.commits.waitForOutcome(std::chrono::milliseconds(10));
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (!waitForActivity(slot, traceId))
            break;
    }
    awaitCommits(slot);
    return processResults(slot);
}

// Transfers the pacer paused go on once their tokens are back.
void DownloadGameManager::resumePacedTransfers(WorkerSlot &slot)
{
    const auto now = TransferPacer::Clock::now();
    // Resuming may end in the write callback of the same transfer; the list itself is not touched.
    for (const auto &task : slot.attached)
        task->resumeWhenPaid(now);
}

// The soonest a transfer the pacer paused (during the last perform, say) may go on; the wait
// for socket activity ends then, so the transfer is resumed on time rather than at the next
// poll. Zero when one may go on at once, or none is paused (then the wait is libcurl's).
bool DownloadGameManager::pacedWait(WorkerSlot &slot, std::chrono::steady_clock::duration &wait)
{
    wait = {};
    bool paused = false;
    const auto now = TransferPacer::Clock::now();
    for (const auto &task : slot.attached) {
        if (!task->pausedByPacer())
            continue;
        const auto left = task->pacerWait(now);
        if (!paused || left < wait)
            wait = left;
        paused = true;
    }
    return paused;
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
    // libcurl has work to do at once (a handle just added, data already buffered), or a paused
    // transfer may go on: no wait.
    std::chrono::steady_clock::duration paced{};
    const bool paused = pacedWait(slot, paced);
    if (paused ? paced == std::chrono::steady_clock::duration::zero() : timeoutMs == 0)
        return true;
    // Short enough that progress keeps its cadence and a stop is seen promptly.
    const long maxWait = long(std::min<uint64_t>(m_speed_refresh_interval.load(), 200));
    // libcurl may ask for no wait while it holds a paused transfer; the pacer's wait rules then.
    int waitMs = int(std::clamp(timeoutMs <= 0 ? maxWait : timeoutMs, paused ? 1L : 10L, maxWait));
    if (paused)
        waitMs = int(std::clamp<int64_t>(std::chrono::ceil<std::chrono::milliseconds>(paced).count(), 1, waitMs));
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
        task->leavePacer();
        if (slot.endedEarly && !stop_requested_) {
            FinishTask(uint64_t(task->m_totalBytes.load()), {}, task->m_url, DownloadResult::DownloadFailed,
                       DownloadGameError::NetworkError, CURLE_OK, slot.failure, task.get());
        } else {
            std::lock_guard<std::mutex> running(running_mutex_);
            forgetRunning(task->m_url);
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

void DownloadGameManager::GetTasks(WorkerSlot &slot, int count)
{
    if (stop_requested_) {
        logInfo() << "[DownloadGameManager] stopped manualy ";
        return;
    }
    // A file that needs no transfer (already there) or could not start leaves the count as it
    // was, and the next are claimed.
    while (count > 0) {
        const std::vector<std::shared_ptr<CurlDownloadGameTask>> claimed = claimQueuedTasks(count);
        if (claimed.empty())
            break;
        for (const auto &task : claimed)
            takeTask(slot, task, count);
    }
    logInfo() << "[DownloadGameManager] GetTasks end";
}

// Up to count queued files that may run now, out of the queue and claimed as running in one
// pass over it. Their starts are announced here, with the queue locked, so they follow the
// queue's order whichever worker took them; the set-up of each (the look-ups of its files, the
// folder, the free space, the handle) comes after the lock is let go, where it no longer holds
// up the other workers taking their next file.
std::vector<std::shared_ptr<CurlDownloadGameTask>> DownloadGameManager::claimQueuedTasks(int count)
{
    std::vector<std::shared_ptr<CurlDownloadGameTask>> claimed;
    std::lock_guard<std::mutex> lock(task_mutex_);
    for (auto it = task_list_.begin(); int(claimed.size()) < count && it != task_list_.end();) {
        const std::shared_ptr<CurlDownloadGameTask> task = *it;
        if (!task) {
            it = task_list_.erase(it);
            continue;
        }
        if (!claimRunningSlot(task)) {
            ++it;
            continue;
        }
        it = task_list_.erase(it);
        notifyFileStart(task->m_url);
        claimed.push_back(task);
    }
    return claimed;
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
    if (running_temps_.count(task->tempPath())) {
        if (!task->m_waitWarned) {
            task->m_waitWarned = true;
            std::string holder;
            for (const auto &entry : running_tasks) {
                if (entry.second && entry.second->tempPath() == task->tempPath())
                    holder = entry.first;
            }
            logWarning() << "[DownloadGameManager] url shares its temp file with a running url, it waits:"
                         << shown(task->m_url) << " running:" << shown(holder) << " tmp:" << task->tempPath();
        }
        return false;
    }
    running_tasks[task->m_url] = task;
    running_temps_.insert(task->tempPath());
    receiving_tasks_.insert(task.get());
    return true;
}

void DownloadGameManager::forgetRunning(const std::string &url)
{
    const auto it = running_tasks.find(url);
    if (it == running_tasks.end())
        return;
    if (it->second) {
        running_temps_.erase(it->second->tempPath());
        receiving_tasks_.erase(it->second.get());
    }
    running_tasks.erase(it);
}

// A running transfer out for its commit receives nothing more and takes no share of the limit;
// one whose commit failed receives again when it is retried.
void DownloadGameManager::setReceiving(CurlDownloadGameTask &task, bool receiving)
{
    std::lock_guard<std::mutex> lock(running_mutex_);
    task.m_committing = !receiving;
    const auto it = running_tasks.find(task.m_url);
    if (receiving && it != running_tasks.end() && it->second.get() == &task)
        receiving_tasks_.insert(&task);
    else
        receiving_tasks_.erase(&task);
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
    task->setRunTools(&slot.hasher, &run_files_, &slot.handles, &write_back_);
    DownloadGameError code = DownloadGameError::None;
    CURL *easy = task->CreateHandle(code);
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
    forgetRunning(task->m_url);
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
    task->joinPacer(&run_pacer_);
    slot.attached.push_back(task);
    return true;
}

void DownloadGameManager::detach(WorkerSlot &slot, const std::shared_ptr<CurlDownloadGameTask> &task)
{
    task->leavePacer();
    auto &attached = slot.attached;
    attached.erase(std::remove(attached.begin(), attached.end(), task), attached.end());
}

void DownloadGameManager::cleanupHandle(CurlDownloadGameTask &task, const char *beginStage, const char *endStage)
{
    CURL *easy = task.easyHandle();
    if (!easy)
        return;
    traceHandleOp("CLEANUP", beginStage, task.m_url, nullptr, easy, &task, 0, nullptr);
    task.releaseEasyHandle();
    traceHandleOp("CLEANUP", endStage, task.m_url, nullptr, easy, &task, 0, nullptr);
}
