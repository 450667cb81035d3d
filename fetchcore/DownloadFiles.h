#pragma once

#include "fetchcore_global.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The engine's own small file layer over POSIX (paths are UTF-8 byte strings, '/' separated).
// Helpers report failure through their result only and leave errno as the failing call set it,
// so a caller may read it right after. Everything that changes a file goes through FileSeam.
namespace downloadfs {

FETCHCORE_EXPORT bool fileExists(const std::string &path);
FETCHCORE_EXPORT bool isRegularFile(const std::string &path);
// -1 when the path cannot be examined or is not a regular file.
FETCHCORE_EXPORT int64_t fileSize(const std::string &path);
FETCHCORE_EXPORT bool deleteFile(const std::string &path);
// rename(2); across file systems the file is copied beside the target, synced and renamed over
// it, so the target never holds a half-copied file.
FETCHCORE_EXPORT bool moveFileReplace(const std::string &from, const std::string &to);
// Made absolute against the working folder and normalised ("." "..", repeated separators)
// without touching the disk.
FETCHCORE_EXPORT std::string absolutePath(const std::string &path);
FETCHCORE_EXPORT std::string parentPath(const std::string &path);
FETCHCORE_EXPORT std::string fileNamePart(const std::string &path);
FETCHCORE_EXPORT std::string joinPath(const std::string &a, const std::string &b);
FETCHCORE_EXPORT bool createDirectories(const std::string &path);
// The names in a folder ("." and ".." left out). A folder that does not exist has none (true);
// false when it cannot be read.
FETCHCORE_EXPORT bool listFolder(const std::string &folder, std::vector<std::string> &names);
// Writes the file's data to the disk (through FileSeam); false when it cannot be opened or synced.
FETCHCORE_EXPORT bool syncFile(const std::string &path);
// Free bytes for the caller on the file system of the path, measured on its nearest existing
// ancestor; -1 when unknown.
FETCHCORE_EXPORT int64_t availableSpace(const std::string &path);
// True as soon as nobody else holds a lock on the file, retrying with a growing back-off
// (20, 40, 80 ... 400 ms) until the time is used up.
FETCHCORE_EXPORT bool waitFileAvailable(const std::string &path, int milliseconds);
FETCHCORE_EXPORT bool canOpenForDelete(const std::string &path);
// Held while the engine adds a name to a folder (creates a temp file, moves a file onto its
// target). The kernel makes such changes to one folder one at a time; threads that wait for
// it there spin on the folder's lock, and waiting here instead leaves the CPU to others.
FETCHCORE_EXPORT std::mutex &folderChangeMutex();
// ENOSPC, EDQUOT and EFBIG: the disk (or the quota, or the file size limit) is full.
FETCHCORE_EXPORT bool isDiskFullError(int errorNumber);

} // namespace downloadfs
