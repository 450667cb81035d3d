/*
 * Replaces files through a temporary one and holds the rename, sync and touch operations around
 * that; FileClaim builds on renameNoReplace. replaceFile takes the path's lock, writes and syncs
 * "<path>.tmp", then lets renameOver swap it in and sync the folder. The order matters: syncing
 * the data before the rename keeps a crash from leaving the final name on unwritten bytes.
 */
#include "platform/PlatformFiles.h"

#include "platform/InfoFileLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

bool writeAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        // write may take fewer bytes than asked: with 4096 of 10000 taken, the loop goes on with
        // the remaining 5904.
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

bool PlatformFiles::renameNoReplace(const QString &from, const QString &to, QString *error)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // Only these two errors lead to the fallback, as they can mean that the call or its flag is
    // unsupported; any other, such as EEXIST, is already the answer.
    if (errno != EINVAL && errno != ENOSYS)
        return setError(error, errnoText());
    // A filesystem without RENAME_NOREPLACE: link(2) refuses an existing target just as well;
    // both names exist for a moment, which a claim tolerates (the source name is then taken).
    if (::link(source.constData(), target.constData()) != 0)
        return setError(error, errnoText());
    if (::unlink(source.constData()) != 0) {
        // Kept before the second unlink, which may change errno. That unlink takes the new name
        // back, so the file stays under its old one.
        const QString text = errnoText();
        ::unlink(target.constData());
        return setError(error, text);
    }
    return true;
}

bool PlatformFiles::touch(const QString &path)
{
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0) == 0;
}

bool PlatformFiles::syncFile(QFileDevice &file)
{
    // Qt's own buffer must reach the kernel first, since fsync only covers what the kernel already
    // has.
    if (!file.flush())
        return false;
    const int fd = file.handle();
    return fd >= 0 && ::fsync(fd) == 0;
}

bool PlatformFiles::syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool PlatformFiles::renameOver(const QString &from, const QString &to, QString *error)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return setError(error, QStringLiteral("rename %1 -> %2: %3").arg(from, to, errnoText()));
    // The rename has already taken effect here, so the result of the sync does not change the
    // answer.
    syncFolder(QFileInfo(to).absolutePath());
    return true;
}

bool PlatformFiles::replaceFileAtomically(const QString &path, const QByteArray &data, QString *error,
                                          unsigned newFileMode)
{
    return replaceFile(path, data, newFileMode, error) == ReplaceResult::Replaced;
}

PlatformFiles::ReplaceResult PlatformFiles::replaceFile(const QString &path, const QByteArray &data,
                                                        unsigned newFileMode, QString *error)
{
    // Held until the function returns, so reading the old mode, filling the shared ".tmp" name and
    // renaming are one step to others that take this lock.
    const InfoFileLock lock(path);
    if (!lock.isLocked()) {
        setError(error, QStringLiteral("another writer holds %1").arg(path));
        return ReplaceResult::LockTimedOut;
    }
    const QString tmpPath = path + QStringLiteral(".tmp");
    const QByteArray nativeTmp = QFile::encodeName(tmpPath);
    mode_t mode = static_cast<mode_t>(newFileMode & 07777);
    struct stat st {};
    // The mask drops the file type bits: 0100600 becomes 0600.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        mode = st.st_mode & 07777;
    const int fd = ::open(nativeTmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        setError(error, QStringLiteral("open %1: %2").arg(tmpPath, errnoText()));
        return ReplaceResult::OpenFailed;
    }
    // The umask and a ".tmp" left by an earlier run must not decide the final mode.
    const bool written = ::fchmod(fd, mode) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
    // Read before close and unlink, which may overwrite errno.
    const QString writeError = errnoText();
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(nativeTmp.constData());
        setError(error, QStringLiteral("write %1: %2").arg(tmpPath, writeError));
        return ReplaceResult::WriteFailed;
    }
    if (!renameOver(tmpPath, path, error)) {
        ::unlink(nativeTmp.constData());
        return ReplaceResult::RenameFailed;
    }
    return ReplaceResult::Replaced;
}
