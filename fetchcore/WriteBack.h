#pragma once

#include "fetchcore_global.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

// Starts the disk's write-back of the files a run is writing, on a thread of its own. Starting
// it can wait for the device (its queue full with other writers' requests, tens of
// milliseconds), and a transfer that waited there lost what it could have received meanwhile:
// under a speed limit that time was never made up. The write-back is only begun early; the
// sync before a file's commit still decides that its bytes are on the disk.
class FETCHCORE_EXPORT WriteBack
{
public:
    // One file's turn: set while its last request waits, so a file has at most one queued.
    using Pending = std::shared_ptr<std::atomic<bool>>;

    WriteBack() = default;
    ~WriteBack();
    WriteBack(const WriteBack &) = delete;
    WriteBack &operator=(const WriteBack &) = delete;

    void start();
    // Serves what is still queued, then ends the thread.
    void stop();
    // Queues the write-back of the file open as fd (a descriptor of its own is kept until it
    // has run). Nothing is queued while the file's previous request still waits: that one
    // covers every page dirty when it runs. Without a started thread it runs here.
    void request(int fd, const Pending &pending);

private:
    struct Job
    {
        int fd = -1;
        Pending pending;
    };

    static void run(const Job &job);
    void serve();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};
