#pragma once

#include "DownloadHooks.h"
#include "FileSeam.h"
#include "WorkerWaitSeam.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Test helpers shared by the engine's tests: fault-making file seams, the guards that install
// them for one scope, and a capture of the engine's log.

// A disk that fills after a number of bytes, or that reports a fixed free space.
class FullDiskSeam : public FileSeam
{
public:
    std::atomic<int64_t> writeBudget{-1};
    std::atomic<int64_t> fixedFree{-1};

    size_t writeFile(FILE *file, const void *data, size_t size, int *error) override;
    int64_t freeSpace(const std::string &path, int *error) override;
};

// Records, in order, every call that changes or probes the file system through the seam.
class RecordingSeam : public FileSeam
{
public:
    int renameFile(const std::string &from, const std::string &to) override;
    int makeDirectory(const std::string &path) override;
    int64_t freeSpace(const std::string &path, int *error) override;
    bool isLockedByOther(const std::string &path) override;
    int syncDescriptor(int fd) override;

    // "rename:<to>", "mkdir:<path>", "statfs:<path>", "lock:<path>", "sync:<path>" once a sync
    // has ended well, "syncfail:<path>" for one that failed.
    std::vector<std::string> events() const;
    int count(const std::string &kind) const;
    // The next n syncs fail with EIO.
    std::atomic<int> failSyncs{0};
    // While held, every sync waits until release().
    void hold();
    void release();
    int waitingSyncs() const;

private:
    void note(std::string event);
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::vector<std::string> m_events;
    bool m_held = false;
    int m_waiting = 0;
};

template <typename Seam>
class ScopedSeam
{
public:
    explicit ScopedSeam(Seam *seam) { Seam::install(seam); }
    ~ScopedSeam() { Seam::install(nullptr); }
    ScopedSeam(const ScopedSeam &) = delete;
    ScopedSeam &operator=(const ScopedSeam &) = delete;
};
using SeamGuard = ScopedSeam<FileSeam>;
using WaitSeamGuard = ScopedSeam<WorkerWaitSeam>;

// The given worker's wait fails as soon as it holds a transfer.
class FailingWaitSeam : public WorkerWaitSeam
{
public:
    explicit FailingWaitSeam(int worker) : m_worker(worker) {}
    CURLMcode poll(int workerIndex, CURLM *multi, int timeoutMs) override;

private:
    int m_worker;
};

// Installs a log sink for its lifetime and keeps every line (any thread).
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    QString text() const; // the lines joined by line feeds
    bool contains(const QString &part) const { return text().contains(part); }
    void clear();
    // Called with every line, on the logging thread, outside the capture's lock (so it may
    // call into the engine, which logs again).
    void setTrigger(std::function<void(const std::string &)> trigger);

private:
    struct Store
    {
        std::mutex mutex;
        QStringList lines;
        std::function<void(const std::string &)> trigger;
    };
    std::shared_ptr<Store> m_store = std::make_shared<Store>();
};
