#include "CommitQueue.h"

#include "CurlDownloadGameTask.h"
#include "DownloadFiles.h"

#include <utility>

size_t CommitQueue::Mailbox::pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pending;
}

std::vector<CommitQueue::Outcome> CommitQueue::Mailbox::take()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Outcome> done;
    done.swap(m_done);
    m_pending -= done.size();
    return done;
}

void CommitQueue::Mailbox::waitForOutcome(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_waiting;
    m_arrived.wait_for(lock, limit, [this] { return !m_done.empty(); });
    --m_waiting;
}

void CommitQueue::Mailbox::expect()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_pending;
}

// The worker is woken only when it waits here; one busy with transfers finds the outcome on
// its next round. The wake is given under the lock: once the worker has taken its last outcome
// it may leave and the mailbox end with it.
void CommitQueue::Mailbox::post(Outcome outcome)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_done.push_back(std::move(outcome));
    if (m_waiting > 0)
        m_arrived.notify_all();
}

CommitQueue::~CommitQueue()
{
    stop();
}

void CommitQueue::start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_threads.empty())
        return;
    m_stopping = false;
    for (int i = 0; i < kThreads; ++i)
        m_threads.emplace_back([this] { run(); });
}

void CommitQueue::stop()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        threads.swap(m_threads);
    }
    m_wake.notify_all();
    for (std::thread &thread : threads)
        thread.join();
}

// A sleeping thread is woken only when no thread is awake (busy, or woken and not yet back), or
// when more files wait than the awake threads take in their next batches: a thread that ends
// its batch takes the waiting files before it sleeps again, and every wake-up costs the worker
// handing a file over a system call and the woken thread a switch (on many small files about
// one wake-up a file, for batches of one or two). The wake follows the unlock.
void CommitQueue::submit(std::shared_ptr<CurlDownloadGameTask> task, Mailbox &mailbox)
{
    mailbox.expect();
    bool queued = false;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_threads.empty() && !m_stopping) {
            m_jobs.push_back(Job{task, &mailbox});
            queued = true;
            const size_t awake = m_threads.size() - size_t(m_idle) + size_t(m_woken);
            wake = m_idle > m_woken && (awake == 0 || m_jobs.size() > kBatch * awake);
            if (wake)
                ++m_woken;
        }
    }
    if (wake)
        m_wake.notify_one();
    if (queued)
        return;
    const bool committed = task->commitChecked();
    mailbox.post(Outcome{std::move(task), committed});
}

void CommitQueue::run()
{
    for (;;) {
        std::vector<Job> batch;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            while (!m_stopping && m_jobs.empty()) {
                ++m_idle;
                m_wake.wait(lock);
                --m_idle;
                if (m_woken > 0)
                    --m_woken;
            }
            if (m_jobs.empty())
                return;
            while (!m_jobs.empty() && batch.size() < kBatch) {
                batch.push_back(std::move(m_jobs.front()));
                m_jobs.pop_front();
            }
        }
        if (batch.size() > 1) {
            for (const Job &job : batch)
                job.task->startWriteback();
        }
        std::vector<char> synced(batch.size());
        for (size_t i = 0; i < batch.size(); ++i)
            synced[i] = batch[i].task->syncChecked();
        // The batch's renames under one hold of the folder lock: threads that took it for each
        // file in turn slept and woke on it for every file.
        std::vector<char> committed(batch.size());
        {
            std::lock_guard<std::mutex> lock(downloadfs::folderChangeMutex());
            for (size_t i = 0; i < batch.size(); ++i)
                committed[i] = synced[i] && batch[i].task->moveChecked();
        }
        for (size_t i = 0; i < batch.size(); ++i)
            batch[i].mailbox->post(Outcome{std::move(batch[i].task), bool(committed[i])});
    }
}
