#include "RunFileCache.h"

#include "DownloadFiles.h"

#include <algorithm>

// The walk and the reading are made under the lock: workers that start together in one new
// folder wait for the first one instead of walking the same folders at once.
bool RunFileCache::ensureFolder(const std::string &folder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_folders.count(folder))
        return true;
    if (!downloadfs::createDirectories(folder))
        return false;
    m_folders.insert(folder);
    return true;
}

int64_t RunFileCache::availableSpace(const std::string &folder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_space.find(folder);
    if (it != m_space.end() && it->second.free >= 0 && it->second.writtenSince < kRemeasureBytes)
        return std::max<int64_t>(0, it->second.free - it->second.writtenSince);
    const int64_t free = downloadfs::availableSpace(folder);
    m_space[folder] = SpaceReading{free, 0};
    return free;
}

void RunFileCache::noteWritten(const std::string &folder, int64_t bytes)
{
    if (bytes <= 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_space.find(folder);
    if (it != m_space.end())
        it->second.writtenSince += bytes;
}

void RunFileCache::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_folders.clear();
    m_space.clear();
}
