/*
 * Carries out the engine's file operations with POSIX calls behind virtual methods. Callers reach
 * them through current(), which gives the installed seam or, when none is set, a built-in default.
 * The release store in install() pairs with the acquire load in current(), so a thread that sees a
 * new seam also sees it fully constructed.
 */
#include "FileSeam.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

FileSeam &defaultSeam()
{
    // Never freed, so threads still running during static destruction can go on using it.
    static auto *seam = new FileSeam;
    return *seam;
}

std::atomic<FileSeam *> &installedSeam()
{
    static std::atomic<FileSeam *> seam{nullptr};
    return seam;
}

// Asks whether a write lock on the whole file would be blocked, a length of 0 meaning up to its
// end. The query takes no lock, and if it fails the file counts as not held.
bool heldByFcntlLock(int fd)
{
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0;
    if (fcntl(fd, F_GETLK, &probe) != 0)
        return false;
    return probe.l_type != F_UNLCK && probe.l_pid != getpid();
}

} // namespace

FileSeam::~FileSeam() = default;

int FileSeam::renameFile(const std::string &from, const std::string &to)
{
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int FileSeam::removeFile(const std::string &path)
{
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int FileSeam::makeDirectory(const std::string &path)
{
    return ::mkdir(path.c_str(), 0755) == 0 ? 0 : errno;
}

int64_t FileSeam::freeSpace(const std::string &path, int *error)
{
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) {
        if (error)
            *error = errno;
        return -1;
    }
    // Blocks times fragment size: 1000 available blocks of 4096 bytes give 4096000.
    return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

bool FileSeam::isLockedByOther(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return true;
    bool held = heldByFcntlLock(fd);
    // An flock lock may not show up in the fcntl query, so it is tested by trying to take one
    // without waiting. Only EWOULDBLOCK counts as held; a lock that was obtained is released at
    // once.
    if (!held) {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            held = (errno == EWOULDBLOCK);
        else
            ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return held;
}

FILE *FileSeam::openFile(const std::string &path, const char *mode, int *error)
{
    FILE *file = std::fopen(path.c_str(), mode);
    if (!file && error)
        *error = errno;
    return file;
}

size_t FileSeam::writeFile(FILE *file, const void *data, size_t size, int *error)
{
    // Cleared first so that a short write does not report an errno left over from an earlier call.
    errno = 0;
    const size_t written = std::fwrite(data, 1, size, file);
    if (written < size && error)
        *error = errno;
    return written;
}

int FileSeam::syncDescriptor(int fd)
{
    if (fd < 0)
        return EBADF;
    return ::fdatasync(fd) == 0 ? 0 : errno;
}

void FileSeam::sleepMs(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

FileSeam &FileSeam::current()
{
    FileSeam *seam = installedSeam().load(std::memory_order_acquire);
    return seam ? *seam : defaultSeam();
}

void FileSeam::install(FileSeam *seam)
{
    installedSeam().store(seam, std::memory_order_release);
}
