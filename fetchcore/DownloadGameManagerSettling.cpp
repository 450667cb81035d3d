// Settling an ended transfer: the file check, the retries and the finished-file records.
#include "DownloadGameManager.h"

#include "CurlDownloadGameTask.h"
#include "DownloadManagerLog.h"
#include "DownloadWorkerSlot.h"

#include <shared_mutex>

using namespace managerlog;

// Ends one attempt of a transfer: reports it, takes the easy handle off the worker's multi handle,
// then picks one of four ways on. A complete file goes to handOverForCommit and is recorded later
// by settleCommitted, a file that needed no download is settled at once, a failure with tries left
// goes to retryTransfer, and the rest are recorded as failed through settleTransfer and
// FinishTask. Returns false only when a retry has put the transfer back on the multi handle; true
// means this slot has nothing more to receive for it.
bool DownloadGameManager::dealTaskResult(WorkerSlot &slot, const std::string &url, DownloadResult result,
                                         const DownloadGameError &error, CURLcode curlCode, CURLMcode multiCode)
{
    CURLM *multi = slot.multi;
    logInfo() << "[DownloadGameManager][dealTaskResult] url " << shown(url) << " status " << result << " errcode "
              << error << " curlcode " << curlCode << " mcode " << multiCode;
    std::shared_ptr<CurlDownloadGameTask> task;
    size_t runningCount = 0;
    {
        // The lock covers only the lookup and the count. The copied shared_ptr keeps the task
        // alive afterwards, so the callbacks and file work below run without holding up the other
        // workers.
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
    // Sent for each ended attempt that arrives here, including one that is about to be retried;
    // the final outcome is announced separately by FinishTask.
    notifyFileDownloadResult(url, result, error, curlCode, multiCode, speed);
    if (!task) {
        logCritical() << "[DownloadGameManager][error] url " << shown(url) << " cannot find in running task running_tasks size"
                      << runningCount;
        return true;
    }
    // The output is closed before checkComplete looks at the file and before a retry sets the
    // transfer up again.
    task->closeOutput(curlCode);
    if (CURL *easy = task->easyHandle()) {
        logInfo() << " curl_multi_remove_handle " << " task url " << shown(task->m_url);
        traceHandleOp("REMOVE", "begin", url, multi, easy, task.get(), 0, nullptr);
        // libcurl wants an easy handle taken off its multi handle before it is cleaned up or added
        // again, and each path below does one or the other. Without a multi handle the call is
        // skipped and logged as CURLM_BAD_HANDLE.
        const CURLMcode removed = multi ? curl_multi_remove_handle(multi, easy) : CURLM_BAD_HANDLE;
        traceHandleOp("REMOVE", removed == CURLM_OK ? "ok" : "fail", url, multi, easy, task.get(), removed,
                      curl_multi_strerror(removed));
    }
    detach(slot, task);
    // Set only when the transfer itself succeeded but the file did not pass its check. It then
    // replaces the error in the final record, which would otherwise show a failed download without
    // a reason.
    DownloadGameError mapped = DownloadGameError::None;
    bool retry = false;
    if (result == DownloadResult::DownloadSucceed) {
        if (task->checkComplete()) {
            // Recorded as finished once it is synced and renamed; the worker goes on meanwhile.
            handOverForCommit(slot, task);
            return true;
        }
        mapped = DownloadGameError::FileCheckFailed;
        logWarning() << "[DownloadGameManager] check file failed url " << shown(url) << " save file " << task->m_savePath;
        // retryTransfer raises the count by one each time, so a count of 0 or 1 allows another
        // attempt and 2 gives up. Failed commits draw on the same count in settleCommitted.
        retry = task->m_retryCount < 2;
    } else if (result == DownloadResult::NeednotDownload) {
        // The result is passed on unchanged, so FinishTask records a success but adds nothing to
        // the finished bytes, which grow only for DownloadSucceed.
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
        // The meaning flips here: retryTransfer returns true when the transfer runs again, while
        // this method returns true when it is over.
        return !retryTransfer(slot, task, error, curlCode, multiCode);
    }
    if (result == DownloadResult::DownloadSucceed || error != DownloadGameError::SpaceNotEnough)
        logWarning() << "[DownloadGameManager] failed too much times " << shown(url) << " save file " << task->m_savePath;
    settleTransfer(task, url, false, DownloadResult::DownloadFailed,
                   mapped != DownloadGameError::None ? mapped : error, curlCode, multiCode);
    return true;
}

void DownloadGameManager::handOverForCommit(WorkerSlot &slot, const std::shared_ptr<CurlDownloadGameTask> &task)
{
    // The worker's next transfer takes the handle; a failed commit's retry makes one again.
    cleanupHandle(*task, "begin/commit", "end/commit");
    // adjustSpeed divides the limit by the number of receiving transfers, so a file waiting for
    // its commit must not hold a share. With a limit of 900 and three receiving, each gets 300;
    // once one is out for its commit, the other two can get 450.
    setReceiving(*task, false);
    // The outcome comes back through this slot's own queue, so the same worker settles it and any
    // retry joins that worker's multi handle.
    commits_.submit(task, slot.commits);
}

// The files of this worker whose commit has ended. A committed file is finished as a success;
// a failed commit counts as a failed check (retried like one while retries may be made; after
// a stop it is left unrecorded, its handle cleaned up, as a stopped transfer is).
void DownloadGameManager::settleCommitted(WorkerSlot &slot, bool mayRetry)
{
    for (const CommitQueue::Outcome &outcome : slot.commits.take()) {
        const std::shared_ptr<CurlDownloadGameTask> &task = outcome.task;
        const std::string url = task->m_url;
        // Undoes the mark set by handOverForCommit before the outcome is acted on, because a retry
        // below receives data again and has to count when the limit is shared out.
        setReceiving(*task, true);
        if (outcome.committed) {
            settleTransfer(task, url, true, DownloadResult::DownloadSucceed, DownloadGameError::None, CURLE_OK, CURLM_OK);
            continue;
        }
        logWarning() << "[DownloadGameManager] check file failed url " << shown(url) << " save file " << task->m_savePath;
        // Tested before the retry, so a stop wins even when attempts are left.
        if (stop_requested_) {
            cleanupHandle(*task, "begin/finish", "end/finish");
            dropStoppedTask(task);
            continue;
        }
        if (mayRetry && task->m_retryCount < 2) {
            notifyFileRetry(url, DownloadGameError::None, CURLE_OK, CURLM_OK, task->m_speedKBps);
            // The return value needs no handling: the transfer is either attached again or already
            // recorded or dropped by retryTransfer.
            retryTransfer(slot, task, DownloadGameError::None, CURLE_OK, CURLM_OK);
            continue;
        }
        logWarning() << "[DownloadGameManager] failed too much times " << shown(url) << " save file " << task->m_savePath;
        settleTransfer(task, url, false, DownloadResult::DownloadFailed, DownloadGameError::FileCheckFailed, CURLE_OK,
                       CURLM_OK);
    }
}

// A worker leaves only when every file it handed over has come back and been settled.
void DownloadGameManager::awaitCommits(WorkerSlot &slot)
{
    while (slot.commits.pending() > 0) {
        slot.commits.waitForOutcome(std::chrono::milliseconds(50));
        // No retries here: the worker is leaving and would not drive a new transfer. A failed
        // commit is therefore recorded as FileCheckFailed even if its retry count is still 0, or
        // dropped after a stop.
        settleCommitted(slot, false);
    }
}

// Releases the handle and writes the final record. A success is stored with its target path and
// cleared error codes; a failure is stored as DownloadFailed with an empty path and the caller's
// codes.
void DownloadGameManager::settleTransfer(const std::shared_ptr<CurlDownloadGameTask> &task, const std::string &url,
                                         bool success, DownloadResult result, const DownloadGameError &error,
                                         CURLcode curlCode, CURLMcode multiCode)
{
    // Read before the cleanup and used only as a value in the log line; it must not be used as a
    // handle afterwards.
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

// Sets the task up again and attaches it to the worker's slot. True means it is running again.
// False means it has reached its end here, whether dropped by a stop, settled as already complete
// or recorded as failed, so a caller must not settle it a second time.
bool DownloadGameManager::retryTransfer(WorkerSlot &slot, const std::shared_ptr<CurlDownloadGameTask> &task,
                                        const DownloadGameError &error, CURLcode curlCode, CURLMcode multiCode)
{
    const std::string url = task->m_url;
    logInfo() << "[DownloadGameManager][retryrun] url " << shown(url) << " errcode " << error << " curlcode " << curlCode
              << " mcode " << multiCode;
    // Raised before the set-up, so the attempt is counted however the set-up turns out.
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
        // A stopped file bypasses FinishTask here, so this path adds neither a success nor a
        // failure to finished_tasks.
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
    // Reached when the set-up failed or when attach was refused after a good set-up.
    cleanupHandle(*task, "begin/retry_fail", "end/retry_fail");
    logInfo() << "[DownloadGameManager][error] retryok failed curl_easy_cleanup curl " << easy << " url " << shown(url);
    FinishTask(uint64_t(task->m_totalBytes.load()), {}, url, DownloadResult::DownloadFailed, error, curlCode, multiCode,
               task.get());
    return false;
}

// Announces a file's final outcome, stores it in finished_tasks, moves its bytes into the finished
// total on success, and last takes it off the running list.
void DownloadGameManager::FinishTask(uint64_t expectedSize, const std::string &targetPath, const std::string &url,
                                     DownloadResult result, const DownloadGameError &error, CURLcode curlCode,
                                     CURLMcode multiCode, const CurlDownloadGameTask *task)
{
    logInfo() << "[DownloadGameManager][finishedcb] url " << shown(url) << " status " << result << " errcode " << error
              << " curlcode " << curlCode << " mcode " << multiCode;
    // A failure comes with an empty target path, so the temp path can only be derived from
    // targetPath when there is no task to ask.
    const std::string tempPath = task ? task->tempPath() : getTempFilePathFromUrl(url, targetPath);
    // Goes out on every call, whereas notifyFileFinish below is sent only for the first record of
    // a URL.
    notifyFileDownloadFinish(url, result, error, curlCode, multiCode, tempPath);
    {
        std::unique_lock<std::shared_mutex> lock(record_lock_);
        const auto existing = finished_tasks.find(url);
        // A URL already on record gets its fields overwritten, without raising finished_count_ or
        // the byte totals again.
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
        // A plain pointer: the record does not keep the task alive.
        record.taskPtr = task;
        record.url = url;
        // notifyProgressNow adds these bytes for files that are not running. Left in place, a
        // finished 100-byte file that began with 40 bytes on disk would count as 140.
        const auto temp = temp_task_bytes_.find(url);
        if (temp != temp_task_bytes_.end()) {
            // Both values are unsigned, so taking 40 from 30 would wrap to a huge number; the
            // total stops at 0 instead.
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
    // Done after the record is stored, so a progress report in between may count the file twice,
    // which is clamped at the total, but does not miss it and jump back. record_lock_ is already
    // released, so the two locks are not nested here.
    std::lock_guard<std::mutex> lock(running_mutex_);
    logInfo() << "[DownloadGameManager][finishedcb] running_tasks remove url " << shown(url);
    forgetRunning(url);
}
