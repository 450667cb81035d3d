#pragma once

#include "fetchcore_global.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CurlDownloadGameTask;

// Makes checked downloads durable away from the workers. A worker hands over a file whose
// checks passed and takes its next transfer at once; one of the queue's threads syncs the
// file's data to the disk and only then renames it onto its target. Several syncs run at once,
// so the file system can commit them together rather than one journal commit after another;
// a thread takes up to kBatch waiting files and, when it has several, starts the writeback of
// all of them before it waits for the first. The renames are made one at a time
// (downloadfs::folderChangeMutex). The outcome goes back to the worker that handed the file over (its mailbox),
// and only the worker records the file as finished.
class FETCHCORE_EXPORT CommitQueue
{
public:
    struct Outcome
    {
        std::shared_ptr<CurlDownloadGameTask> task;
        bool committed = false; // synced and renamed onto its target
    };

    // One worker's side: how many of its files are out for commit, and the outcomes that came
    // back. A worker with transfers running finds them when it next wakes for its transfers
    // (within its poll interval); one without waits for them here.
    class FETCHCORE_EXPORT Mailbox
    {
    public:
        // Handed over and not yet taken back.
        size_t pending() const;
        std::vector<Outcome> take();
        // Returns when an outcome is waiting or the time is up.
        void waitForOutcome(std::chrono::milliseconds limit);

    private:
        friend class CommitQueue;
        void expect();
        void post(Outcome outcome);

        mutable std::mutex m_mutex;
        std::condition_variable m_arrived;
        std::vector<Outcome> m_done;
        size_t m_pending = 0;
        int m_waiting = 0; // threads in waitForOutcome
    };

    static constexpr int kThreads = 8;
    static constexpr size_t kBatch = 4;

    CommitQueue() = default;
    ~CommitQueue();
    CommitQueue(const CommitQueue &) = delete;
    CommitQueue &operator=(const CommitQueue &) = delete;

    void start();
    // Commits what is still queued, then ends the thread. Not from the queue's own thread.
    void stop();
    // Without a started thread the file is committed on the caller's thread.
    void submit(std::shared_ptr<CurlDownloadGameTask> task, Mailbox &mailbox);

private:
    struct Job
    {
        std::shared_ptr<CurlDownloadGameTask> task;
        Mailbox *mailbox = nullptr;
    };

    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    int m_idle = 0;  // threads asleep on m_wake
    int m_woken = 0; // of those, woken and not yet back
    std::vector<std::thread> m_threads;
};
