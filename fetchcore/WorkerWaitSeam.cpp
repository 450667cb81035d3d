/*
 * Routes a worker's wait through one atomic pointer; while it is null, current falls back to a
 * shared default object.
 */
#include "WorkerWaitSeam.h"

#include <atomic>

namespace {

WorkerWaitSeam &defaultSeam()
{
    static auto *seam = new WorkerWaitSeam;
    return *seam;
}

std::atomic<WorkerWaitSeam *> &installedSeam()
{
    static std::atomic<WorkerWaitSeam *> seam{nullptr};
    return seam;
}

} // namespace

WorkerWaitSeam::~WorkerWaitSeam() = default;

// The default ignores the worker index, which is there for subclasses.
CURLMcode WorkerWaitSeam::poll(int, CURLM *multi, int timeoutMs)
{
    return curl_multi_poll(multi, nullptr, 0, timeoutMs, nullptr);
}

WorkerWaitSeam &WorkerWaitSeam::current()
{
    WorkerWaitSeam *seam = installedSeam().load(std::memory_order_acquire);
    return seam ? *seam : defaultSeam();
}

void WorkerWaitSeam::install(WorkerWaitSeam *seam)
{
    // Release pairs with the acquire in current, so a worker sees the seam fully built.
    installedSeam().store(seam, std::memory_order_release);
}
