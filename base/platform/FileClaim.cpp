#include "platform/FileClaim.h"

#include "platform/PlatformFiles.h"

#include <QFile>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int openForLock(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

// Whether the name still refers to the locked file: between the open and the lock another
// process may have renamed the file away and put another one in its place.
bool nameRefersTo(int fd, const QString &path)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0
           && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

FileClaim::~FileClaim()
{
    release();
}

void FileClaim::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool FileClaim::take(const QString &path, const QString &claimedPath)
{
    release();
    m_error = 0;
    const int fd = openForLock(path);
    if (fd < 0) {
        m_error = errno;
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_error = errno;
        ::close(fd);
        return false;
    }
    if (!nameRefersTo(fd, path)) {
        m_error = ENOENT;
        ::close(fd);
        return false;
    }
    // Stamped before the rename, so no process ever sees this claim with the file's old time.
    if (::futimens(fd, nullptr) != 0) {
        m_error = errno;
        ::close(fd);
        return false;
    }
    if (!PlatformFiles::renameNoReplace(path, claimedPath)) {
        m_error = QFile::exists(claimedPath) ? EEXIST : ENOENT;
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool FileClaim::recoverAbandoned(const QString &claimedPath, const QString &plainPath, int staleSeconds)
{
    const int fd = openForLock(claimedPath);
    if (fd < 0)
        return false;
    bool recovered = false;
    struct stat info {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && nameRefersTo(fd, claimedPath) && ::fstat(fd, &info) == 0
        && std::time(nullptr) - info.st_mtime > staleSeconds)
        recovered = PlatformFiles::renameNoReplace(claimedPath, plainPath);
    ::close(fd);
    return recovered;
}
