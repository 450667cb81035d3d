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
    m_arrived.wait_for(lock, limit, [this] { return !m_done.empty(); });
}

void CommitQueue::Mailbox::expect()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_pending;
}

void CommitQueue::Mailbox::post(Outcome outcome)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_done.push_back(std::move(outcome));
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

void CommitQueue::submit(std::shared_ptr<CurlDownloadGameTask> task, Mailbox &mailbox)
{
    mailbox.expect();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_threads.empty() && !m_stopping) {
            m_jobs.push_back(Job{std::move(task), &mailbox});
            m_wake.notify_one();
            return;
        }
    }
    const bool committed = task->commitChecked();
    mailbox.post(Outcome{std::move(task), committed});
}

void CommitQueue::run()
{
    for (;;) {
        std::vector<Job> batch;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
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
        for (Job &job : batch) {
            bool committed = job.task->syncChecked();
            if (committed) {
                std::lock_guard<std::mutex> lock(downloadfs::folderChangeMutex());
                committed = job.task->moveChecked();
            }
            job.mailbox->post(Outcome{std::move(job.task), committed});
        }
    }
}
