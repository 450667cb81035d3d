/*
 * Subscribes to nine kinds of manager callback and stores what they deliver, under one mutex, for
 * a test to read. The constructor registers and the destructor removes, so a recorder must exist
 * before the run it observes. The finished callback also wakes waitFinished(), on which
 * startAndWait() is built. Run-level events share one ordered list, while per-file events go to
 * lists of their own, so the order between the two groups is not kept.
 */
#include "RunRecorder.h"

RunRecorder::RunRecorder()
{
    // The order of these registrations is fixed: the destructor removes each id by its position in
    // m_ids, so a new callback belongs at the end of both.
    auto *manager = DownloadGameManager::instance();
    m_ids.push_back(manager->addDownloadStartedCallback(DownloadStartedCallback([this] {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back("started");
    })));
    m_ids.push_back(manager->addAlreadyExistFileCallback(AlreadyExistFileCallback([this](uint64_t n) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back("exist:" + std::to_string(n));
    })));
    m_ids.push_back(manager->addDownloadProgressCallback(DownloadProgressCallback([this](int64_t done, int64_t total) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back("progress");
        // A steady clock keeps the gaps between reports right even if the system time is changed.
        progress.push_back({done, total, std::chrono::steady_clock::now()});
    })));
    m_ids.push_back(manager->addCurlConnectionStatsCallback(CurlConnectionStatsCallback([this](int fresh, int reused) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back("stats:" + std::to_string(fresh) + ":" + std::to_string(reused));
    })));
    m_ids.push_back(manager->addFileStartCallback(FileStartCallback([this](const std::string &url) {
        std::lock_guard<std::mutex> lock(mutex);
        fileStarts.push_back(url);
        fileStartThreads.push_back(std::this_thread::get_id());
    })));
    m_ids.push_back(manager->addFileFinishCallback(FileFinishCallback([this](const std::string &url) {
        std::lock_guard<std::mutex> lock(mutex);
        fileFinishes.push_back(url);
        fileFinishTimes.push_back(std::chrono::steady_clock::now());
    })));
    m_ids.push_back(manager->addFileRetryCallback(FileRetryCallback(
        [this](const std::string &url, const DownloadGameError &error, const CURLcode &, const CURLMcode &, uint64_t) {
            std::lock_guard<std::mutex> lock(mutex);
            // The first retry of a url creates its entry at zero, so a url without retries has no
            // entry at all.
            ++retries[url];
            retryErrors.emplace_back(url, error);
        })));
    m_ids.push_back(manager->addFileDownloadResultCallback(FileDownloadResultCallback(
        [this](const std::string &url, DownloadResult, const DownloadGameError &error, const CURLcode &, const CURLMcode &,
               uint64_t) {
            std::lock_guard<std::mutex> lock(mutex);
            results.emplace_back(url, error);
        })));
    m_ids.push_back(manager->addDownloadFinishedCallback(
        DownloadFinishedCallback([this](bool success, ResultInfo info, const std::string &text) {
            std::lock_guard<std::mutex> lock(mutex);
            events.push_back(std::string("finished:") + (success ? "1" : "0"));
            // The count and the outcome fields change under one lock, so a waiter that sees the
            // count above zero also reads the matching result.
            ++finishedCount;
            finishedSuccess = success;
            finishedInfo = info;
            finishedText = text;
            m_finished.notify_all();
        })));
}

RunRecorder::~RunRecorder()
{
    auto *manager = DownloadGameManager::instance();
    // The callbacks hold a pointer to this object, so they are removed before its members go away.
    manager->removeDownloadStartedCallback(m_ids[0]);
    manager->removeAlreadyExistFileCallback(m_ids[1]);
    manager->removeDownloadProgressCallback(m_ids[2]);
    manager->removeCurlConnectionStatsCallback(m_ids[3]);
    manager->removeFileStartCallback(m_ids[4]);
    manager->removeFileFinishCallback(m_ids[5]);
    manager->removeFileRetryCallback(m_ids[6]);
    manager->removeFileDownloadResultCallback(m_ids[7]);
    manager->removeDownloadFinishedCallback(m_ids[8]);
}

bool RunRecorder::waitFinished(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate makes a finish that came before the wait count at once. Nothing here resets
    // finishedCount, so after one finished run the wait no longer blocks.
    return m_finished.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return finishedCount > 0; });
}

bool RunRecorder::startAndWait(const std::string &traceId, int timeoutMs)
{
    auto *manager = DownloadGameManager::instance();
    // A refused start returns at once, since there may be no finished callback to wait for.
    if (!manager->startDownloads(false, traceId))
        return false;
    const bool finished = waitFinished(timeoutMs);
    // Called after a timeout too, so timeoutMs limits only the wait for the callback and not the
    // whole call.
    manager->waitForExit();
    return finished;
}
