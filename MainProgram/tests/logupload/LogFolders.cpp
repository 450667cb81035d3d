/*
 * Builds file names, contents and folders for the log-upload tests and reads the result back. A
 * relative name such as "update/a.log" lands below root(), while filesBelow() takes a full folder
 * path. dated() and noise() only prepare names and bytes, and touch no file.
 */
#include "LogFolders.h"

#include "LauncherConstants.h"
#include "TestEnvironment.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>

namespace LogFolders {

QString root()
{
    return launcher::logsRootDir();
}

bool write(const QString &relative, const QByteArray &data, const QDateTime &modified)
{
    const QString path = root() + relative;
    if (!TestEnvironment::writeFile(path, data))
        return false;
    if (!modified.isValid())
        return true;
    // setFileTime() needs an open file, and ReadWrite keeps the bytes just written where WriteOnly
    // would truncate them.
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(modified, QFileDevice::FileModificationTime);
}

QByteArray noise(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    // Only whole 32-bit words are filled: with size 5, the fifth byte stays unset.
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

QString dated(QString text)
{
    const QDate today = QDate::currentDate();
    text.replace(QStringLiteral("{today}"), today.toString(QStringLiteral("yyyyMMdd")));
    text.replace(QStringLiteral("{yesterday}"), today.addDays(-1).toString(QStringLiteral("yyyyMMdd")));
    return text;
}

QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order, so sorting makes the list comparable.
    files.sort();
    return files;
}

} // namespace LogFolders
