#pragma once

#include "fetchcore_global.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

// What a run has already learned about its target folders, so a thousand small files in one
// folder cost one folder walk, one listing and one free-space reading instead of one each. The
// free space of a folder is measured again once 256 MiB have been written into it since the
// last reading; in between, the bytes written are taken off the reading. The listing, read the
// first time a folder is asked about, spares the look-ups of files that are not there (a fresh
// download's target and temp file): a name it lacks is taken as absent unless the run has
// made a file of that name since. Shared by the run's workers.
class FETCHCORE_EXPORT RunFileCache
{
public:
    static constexpr int64_t kRemeasureBytes = 256LL * 1048576;

    // createDirectories once per folder and run; false when the folder cannot be made.
    bool ensureFolder(const std::string &folder);
    // Free bytes for the folder's file system (see above); -1 when unknown.
    int64_t availableSpace(const std::string &folder);
    void noteWritten(const std::string &folder, int64_t bytes);
    // False only when the file is known to be absent (see above); true means "look".
    bool mayExist(const std::string &path);
    // The run makes a file of this name (opens it for writing, moves a file onto it).
    void noteMade(const std::string &path);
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
    // Folder to the names in it when it was listed; no entry for a folder that could not be read.
    std::unordered_map<std::string, std::unordered_set<std::string>> m_listings;
    std::set<std::string> m_unlisted; // folders whose listing failed: every name is looked up
    std::unordered_set<std::string> m_made;
};
