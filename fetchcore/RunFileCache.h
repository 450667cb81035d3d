#pragma once

#include "fetchcore_global.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

// What a run has already learned about its target folders, so a thousand small files in one
// folder cost one folder walk and one free-space reading instead of one each. The free space
// of a folder is measured again once 256 MiB have been written into it since the last reading;
// in between, the bytes written are taken off the reading. Shared by the run's workers.
class FETCHCORE_EXPORT RunFileCache
{
public:
    static constexpr int64_t kRemeasureBytes = 256LL * 1048576;

    // createDirectories once per folder and run; false when the folder cannot be made.
    bool ensureFolder(const std::string &folder);
    // Free bytes for the folder's file system (see above); -1 when unknown.
    int64_t availableSpace(const std::string &folder);
    void noteWritten(const std::string &folder, int64_t bytes);
    void clear();

private:
    struct SpaceReading
    {
        int64_t free = -1;
        int64_t writtenSince = 0;
    };

    std::mutex m_mutex;
    std::set<std::string> m_folders;
    std::unordered_map<std::string, SpaceReading> m_space;
};
