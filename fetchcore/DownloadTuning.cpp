/*
 * Keeps one process-wide set of transfer limits behind a mutex; current() hands out a whole copy,
 * so a later change never alters limits a caller already holds.
 */
#include "DownloadTuning.h"

#include <mutex>

namespace {

std::mutex &tuningMutex()
{
    static std::mutex mutex;
    return mutex;
}

DownloadTuning &tuningValue()
{
    static DownloadTuning tuning;
    return tuning;
}

} // namespace

DownloadTuning DownloadTuning::current()
{
    std::lock_guard<std::mutex> lock(tuningMutex());
    return tuningValue();
}

void DownloadTuning::setForTesting(const DownloadTuning &tuning)
{
    std::lock_guard<std::mutex> lock(tuningMutex());
    tuningValue() = tuning;
}

void DownloadTuning::resetForTesting()
{
    setForTesting(DownloadTuning{});
}
