/*
 * Answers questions about folders from memory and goes to the file system only when the answer is
 * missing or out of date. One mutex guards all the tables. Writers keep the answers right by
 * reporting through noteWritten and noteMade; clear forgets everything.
 */
#include "RunFileCache.h"

#include "DownloadFiles.h"

#include <algorithm>
#include <vector>

// The walk and the reading are made under the lock: workers that start together in one new
// folder wait for the first one instead of walking the same folders at once.
bool RunFileCache::ensureFolder(const std::string &folder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_folders.count(folder))
        return true;
    // A failure is not remembered, so the next call for the folder tries again.
    if (!downloadfs::createDirectories(folder))
        return false;
    m_folders.insert(folder);
    return true;
}

int64_t RunFileCache::availableSpace(const std::string &folder)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_space.find(folder);
    // A reading of 1000 MiB with 100 MiB written since gives 900 MiB; at 256 MiB written it is
    // measured anew. An unknown (negative) reading is never reused.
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
    // Bytes written before the first reading need no entry, since that reading will already see
    // them.
    const auto it = m_space.find(folder);
    if (it != m_space.end())
        it->second.writtenSince += bytes;
}

bool RunFileCache::mayExist(const std::string &path)
{
    const std::string folder = downloadfs::parentPath(path);
    const std::string name = downloadfs::fileNamePart(path);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Made names come first because the listing is a snapshot that is not updated when the run
    // adds files.
    if (m_made.count(folder + '/' + name) || m_unlisted.count(folder))
        return true;
    auto listing = m_listings.find(folder);
    if (listing == m_listings.end()) {
        std::vector<std::string> names;
        if (!downloadfs::listFolder(folder, names)) {
            m_unlisted.insert(folder);
            return true;
        }
        listing = m_listings.emplace(folder, std::unordered_set<std::string>(names.begin(), names.end())).first;
    }
    return listing->second.count(name) > 0;
}

void RunFileCache::noteMade(const std::string &path)
{
    // The key must be built the same way as in mayExist, or a made file would be reported absent.
    const std::string key = downloadfs::parentPath(path) + '/' + downloadfs::fileNamePart(path);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_made.insert(key);
}

void RunFileCache::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_folders.clear();
    m_space.clear();
    m_listings.clear();
    m_unlisted.clear();
    m_made.clear();
}
