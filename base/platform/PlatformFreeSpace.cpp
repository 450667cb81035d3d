/*
 * Measures the free space behind a path and compares it with a needed amount. freeBytes takes the
 * environment override first, else asks statvfs about the nearest existing folder, and answers -1
 * when the figure is unknown. hasRoomFor takes such a figure and reads a negative number as
 * unknown.
 */
#include "platform/PlatformFiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <limits>
#include <sys/statvfs.h>

namespace {

// The path itself when it exists, else its deepest existing ancestor (at worst the root).
QString deepestExistingPath(const QString &path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    while (!QFileInfo::exists(current)) {
        const QString parent = QFileInfo(current).dir().absolutePath();
        if (parent == current)
            break;
        current = parent;
    }
    return current;
}

// True means the variable is set, even when its text is no number: the value is then -1, so "lots"
// reads as unknown and the disk is not asked.
bool overriddenFreeBytes(qint64 *value)
{
    const QByteArray text = qgetenv("VELDMARK_FREE_BYTES");
    if (text.isEmpty())
        return false;
    bool ok = false;
    const qint64 parsed = text.trimmed().toLongLong(&ok);
    *value = ok ? parsed : -1;
    return true;
}

} // namespace

qint64 PlatformFiles::freeBytes(const QString &path)
{
    qint64 overridden = 0;
    if (overriddenFreeBytes(&overridden))
        return overridden;
    if (path.isEmpty())
        return -1;
    const QByteArray native = QFile::encodeName(deepestExistingPath(path));
    struct statvfs st {};
    int rc = 0;
    do {
        rc = ::statvfs(native.constData(), &st);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return -1;
    const unsigned long long unit = st.f_frsize ? st.f_frsize : st.f_bsize;
    const unsigned long long blocks = st.f_bavail;
    const unsigned long long limit = static_cast<unsigned long long>(std::numeric_limits<qint64>::max());
    // Dividing first keeps the product from overflowing: with a unit of 4096, more than
    // 2251799813685247 blocks are answered with the largest qint64.
    if (unit != 0 && blocks > limit / unit)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(blocks * unit);
}

// An unknown need is tested first, so it is refused even when the free space is unknown too.
bool PlatformFiles::hasRoomFor(qint64 free, qint64 need)
{
    if (need < 0) {
        qWarning().noquote() << "[PlatformFiles] space needed unknown, refused";
        return false;
    }
    if (free < 0) {
        qWarning().noquote() << "[PlatformFiles] free space unknown, assuming room for" << need << "bytes";
        return true;
    }
    return free >= need;
}
