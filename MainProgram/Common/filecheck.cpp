#include "Common/filecheck.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens path for reading only when it is a regular file. The open does not block: a FIFO or a
// device in the install folder must not hang the worker until someone writes to it.
int openRegularFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Fills buf up to size bytes, fewer only at the end of the file: the bytes read, or -1 on an
// error.
ssize_t readChunk(int fd, char *buf, qint64 size)
{
    qint64 filled = 0;
    while (filled < size) {
        const ssize_t got = ::read(fd, buf + filled, size_t(size - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        filled += got;
    }
    return ssize_t(filled);
}

} // namespace

bool FileCheck::fileMd5(const QString &path, const std::atomic_bool &cancel, QString *digest,
                        const std::function<void(qint64)> &onChunk)
{
    const int fd = openRegularFile(path);
    if (fd < 0)
        return false;
    // The file is read once from start to end: the kernel may read ahead further.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // One buffer for the whole file: a fresh chunk per read would cost an allocation and its
    // page faults every 2 MiB, a good part of the hashing's time on a file in the page cache.
    QByteArray buffer(kMd5ChunkBytes, Qt::Uninitialized);
    struct stat st;
    const qint64 expected = ::fstat(fd, &st) == 0 ? qint64(st.st_size) : 0;
    QCryptographicHash md5(QCryptographicHash::Md5);
    qint64 total = 0;
    bool complete = true;
    for (;;) {
        if (cancel.load()) {
            complete = false;
            break;
        }
        const ssize_t got = readChunk(fd, buffer.data(), buffer.size());
        if (got < 0) {
            complete = false;
            break;
        }
        if (got == 0) {
            // A file cut short while it is read has no digest.
            complete = total >= expected;
            break;
        }
        total += got;
        md5.addData(QByteArrayView(buffer.constData(), got));
        if (onChunk)
            onChunk(got);
    }
    ::close(fd);
    if (complete && digest)
        *digest = QString::fromLatin1(md5.result().toHex());
    return complete;
}

QString FileCheck::shortForLog(const QString &text)
{
    if (text.size() <= 120)
        return text;
    return text.left(57) + QStringLiteral("...") + text.right(60);
}
