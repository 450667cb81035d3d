/*
 * Writes dump files and then sets their times, because writing itself would set the modification
 * time to now. The writers build on write(), and writeBornAfter() checks its result with
 * creationSeconds().
 */
#include "DumpFiles.h"

#include "TestEnvironment.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace DumpFiles {

bool write(const QString &path, const QByteArray &data, const QDateTime &modified)
{
    return TestEnvironment::writeFile(path, data) && setModified(path, modified);
}

bool writeAged(const QString &path, const QByteArray &data, int ageSeconds)
{
    return write(path, data, QDateTime::currentDateTime().addSecs(-ageSeconds));
}

bool setModified(const QString &path, const QDateTime &modified)
{
    QFile file(path);
    // ReadWrite keeps the content; WriteOnly alone would truncate the file.
    return file.open(QIODevice::ReadWrite) && file.setFileTime(modified, QFileDevice::FileModificationTime);
}

qint64 creationSeconds(const QString &path)
{
    const QFileInfo info(path);
    return (info.birthTime().isValid() ? info.birthTime() : info.lastModified()).toSecsSinceEpoch();
}

bool writeBornAfter(const QString &path, const QByteArray &data, const QDateTime &modified, qint64 previousSeconds)
{
    // The file system's clock is a coarse one of its own: only the file itself tells.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Removed first, since rewriting an existing file would keep its old birth time. A hundred
        // tries with 50 ms pauses make up the 5 s.
        QFile::remove(path);
        if (!write(path, data, modified))
            return false;
        if (creationSeconds(path) > previousSeconds)
            return true;
        QThread::msleep(50);
    }
    return false;
}

QByteArray sha256Hex(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

} // namespace DumpFiles
