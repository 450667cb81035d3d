// The run's aggregated progress and the speed limit shared over the running transfers.
#include "DownloadGameManager.h"

#include "CurlDownloadGameTask.h"
#include "DownloadManagerLog.h"

#include <algorithm>
#include <set>
#include <shared_mutex>

using namespace managerlog;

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
    run_pacer_.setLimit(bytesPerSecond, TransferPacer::Clock::now());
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
    // Files out for their commit receive nothing any more.
    const size_t receiving = receiving_tasks_.size();
    if (receiving == 0)
        return;
    const uint64_t limit = max_download_speed_;
    const uint64_t share = speedShare(limit, receiving);
    const uint64_t bufferShare = speedShare(limit, std::max<size_t>(receiving, planned_workers_.load()));
    const long buffer = CurlDownloadGameTask::receiveBufferFor(bufferShare);
    for (CurlDownloadGameTask *task : receiving_tasks_) {
        task->setReceiveBuffer(buffer);
        task->setMaxSpeed(share);
    }
}
