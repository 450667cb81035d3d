#include "FetchTestSupport.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

size_t FullDiskSeam::writeFile(FILE *file, const void *data, size_t size, int *error)
{
    // A negative budget means no limit; zero means the disk is already full.
    const int64_t budget = writeBudget.load();
    if (budget < 0)
        return FileSeam::writeFile(file, data, size, error);
    // With a budget of 10, a write of 16 bytes puts 10 in the file, leaves a budget of 0 and
    // reports ENOSPC; the next write puts nothing.
    const size_t allowed = size_t(std::min<int64_t>(budget, int64_t(size)));
    const size_t put = allowed ? FileSeam::writeFile(file, data, allowed, error) : 0;
    writeBudget -= int64_t(put);
    if (put < size && error)
        *error = ENOSPC;
    return put;
}

int64_t FullDiskSeam::freeSpace(const std::string &path, int *error)
{
    const int64_t real = FileSeam::freeSpace(path, error);
    const int64_t fixed = fixedFree.load();
    // A real failure passes through unchanged; the fixed value replaces only a successful answer.
    return (real >= 0 && fixed >= 0) ? fixed : real;
}

void RecordingSeam::note(std::string event)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(std::move(event));
}

int RecordingSeam::renameFile(const std::string &from, const std::string &to)
{
    // Noted before the call, so a rename that fails is in the list too.
    note("rename:" + to);
    return FileSeam::renameFile(from, to);
}

int RecordingSeam::makeDirectory(const std::string &path)
{
    note("mkdir:" + path);
    return FileSeam::makeDirectory(path);
}

int64_t RecordingSeam::freeSpace(const std::string &path, int *error)
{
    note("statfs:" + path);
    return FileSeam::freeSpace(path, error);
}

bool RecordingSeam::isLockedByOther(const std::string &path)
{
    note("lock:" + path);
    return FileSeam::isLockedByOther(path);
}

namespace {

std::string pathOf(int descriptor)
{
    char link[4096];
    const std::string fd = "/proc/self/fd/" + std::to_string(descriptor);
    // readlink adds no terminator, so the string is built from the returned length.
    const ssize_t n = ::readlink(fd.c_str(), link, sizeof link - 1);
    return n > 0 ? std::string(link, size_t(n)) : std::string("?");
}

} // namespace

int RecordingSeam::syncDescriptor(int fd)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_waiting;
        // Waiting gives up the mutex, so events() and waitingSyncs() still work while syncs are
        // held.
        m_released.wait(lock, [this] { return !m_held; });
        --m_waiting;
    }
    int failing = failSyncs.load();
    // Takes one failure by compare-and-swap, so two syncs at once cannot both use up the same one;
    // the count stops at zero.
    while (failing > 0 && !failSyncs.compare_exchange_weak(failing, failing - 1)) {
    }
    const std::string path = pathOf(fd);
    if (failing > 0) {
        note("syncfail:" + path);
        return EIO;
    }
    const int error = FileSeam::syncDescriptor(fd);
    note((error == 0 ? "sync:" : "syncfail:") + path);
    return error;
}

void RecordingSeam::hold()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = true;
}

void RecordingSeam::release()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
    }
    m_released.notify_all();
}

int RecordingSeam::waitingSyncs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiting;
}

std::vector<std::string> RecordingSeam::events() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

int RecordingSeam::count(const std::string &kind) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Matches by prefix: "sync:" counts good syncs only, while "sync" would count "syncfail:" as
    // well.
    return int(std::count_if(m_events.begin(), m_events.end(),
                             [&kind](const std::string &event) { return event.rfind(kind, 0) == 0; }));
}

CURLMcode FailingWaitSeam::poll(int workerIndex, CURLM *multi, int timeoutMs)
{
    if (workerIndex == m_worker)
        return CURLM_INTERNAL_ERROR;
    return WorkerWaitSeam::poll(workerIndex, multi, timeoutMs);
}

LogCapture::LogCapture()
{
    // The callback holds its own reference to the store, so a line logged while the capture is
    // being destroyed still has a valid store to write to.
    std::shared_ptr<Store> store = m_store;
    setDownloadLogCallback([store](DownloadLogLevel, const std::string &text) {
        std::function<void(const std::string &)> trigger;
        {
            std::lock_guard<std::mutex> lock(store->mutex);
            store->lines << QString::fromStdString(text);
            trigger = store->trigger;
        }
        if (trigger)
            trigger(text);
    });
}

LogCapture::~LogCapture()
{
    setDownloadLogCallback({});
}

QStringList LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(m_store->mutex);
    return m_store->lines;
}

QString LogCapture::text() const
{
    return lines().join('\n');
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(m_store->mutex);
    m_store->lines.clear();
    // Clearing drops the trigger as well as the lines, so set it again afterwards if it is still
    // needed.
    m_store->trigger = nullptr;
}

void LogCapture::setTrigger(std::function<void(const std::string &)> trigger)
{
    std::lock_guard<std::mutex> lock(m_store->mutex);
    m_store->trigger = std::move(trigger);
}
