/*
 * Passes duplicated descriptors through a locked queue to one thread, which starts the write-back
 * and closes them. request falls back to doing the work itself when no thread serves the queue.
 */
#include "WriteBack.h"

#include <fcntl.h>
#include <unistd.h>

WriteBack::~WriteBack()
{
    stop();
}

void WriteBack::start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thread.joinable())
        return;
    m_stopping = false;
    m_thread = std::thread([this] { serve(); });
}

void WriteBack::stop()
{
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        // Taken out under the lock but joined outside it, since serve needs the lock to finish the
        // queue.
        thread.swap(m_thread);
    }
    m_wake.notify_all();
    if (thread.joinable())
        thread.join();
}

// Offset and length 0: every dirty page of the file; pages already on their way are skipped.
void WriteBack::run(const Job &job)
{
    ::sync_file_range(job.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(job.fd);
    if (job.pending)
        job.pending->store(false, std::memory_order_release);
}

void WriteBack::request(int fd, const Pending &pending)
{
    if (fd < 0 || (pending && pending->exchange(true, std::memory_order_acq_rel)))
        return;
    // The caller may close its descriptor before the job runs, so the job owns a duplicate, which
    // run closes.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        // Without this the flag would stay set and block the file's later requests.
        if (pending)
            pending->store(false, std::memory_order_release);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_thread.joinable() && !m_stopping) {
            m_jobs.push_back(Job{own, pending});
            m_wake.notify_one();
            return;
        }
    }
    run(Job{own, pending});
}

void WriteBack::serve()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        // The wait ends with an empty queue only when stopping, so queued jobs are served first.
        if (m_jobs.empty())
            return;
        const Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        run(job);
        lock.lock();
    }
}
