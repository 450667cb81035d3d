#pragma once

#include "fetchcore_global.h"

#include <cstdint>
#include <cstdio>
#include <string>

// The few operating-system calls through which the engine changes files or asks about them.
// The default forwards to POSIX; tests install a subclass to make a disk full, a move fail, a
// file look locked or the free space take a given value, and call the base class for the rest.
// Calls that fail return the errno value (or -1 and *error), never throw.
class FETCHCORE_EXPORT FileSeam
{
public:
    FileSeam() = default;
    virtual ~FileSeam();
    FileSeam(const FileSeam &) = delete;
    FileSeam &operator=(const FileSeam &) = delete;

    virtual int renameFile(const std::string &from, const std::string &to);
    virtual int removeFile(const std::string &path);
    virtual int makeDirectory(const std::string &path);
    // Bytes available to an unprivileged caller on the file system of an existing path.
    virtual int64_t freeSpace(const std::string &path, int *error);
    // Whether another holder keeps an advisory lock (flock or fcntl) on the file, or it cannot
    // be opened at all: the engine then must not replace or delete it yet.
    virtual bool isLockedByOther(const std::string &path);
    virtual FILE *openFile(const std::string &path, const char *mode, int *error);
    virtual size_t writeFile(FILE *file, const void *data, size_t size, int *error);
    // fdatasync of an open descriptor; 0 or errno.
    virtual int syncDescriptor(int fd);
    virtual void sleepMs(int milliseconds);

    static FileSeam &current();
    // nullptr puts the default back. The seam must outlive every engine call that may use it.
    static void install(FileSeam *seam);
};
