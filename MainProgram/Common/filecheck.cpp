#include "Common/filecheck.h"

#include <QCryptographicHash>
#include <QFile>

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

} // namespace

bool FileCheck::fileMd5(const QString &path, const std::atomic_bool &cancel, QString *digest,
                        const std::function<void(qint64)> &onChunk)
{
    const int fd = openRegularFile(path);
    if (fd < 0)
        return false;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    QCryptographicHash md5(QCryptographicHash::Md5);
    while (!file.atEnd()) {
        if (cancel.load())
            return false;
        const QByteArray chunk = file.read(kMd5ChunkBytes);
        if (chunk.isEmpty())
            return false;
        md5.addData(chunk);
        if (onChunk)
            onChunk(chunk.size());
    }
    if (digest)
        *digest = QString::fromLatin1(md5.result().toHex());
    return true;
}

QString FileCheck::shortForLog(const QString &text)
{
    if (text.size() <= 120)
        return text;
    return text.left(57) + QStringLiteral("...") + text.right(60);
}
