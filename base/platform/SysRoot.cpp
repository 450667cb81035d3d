/*
 * Maps absolute system paths onto a configurable root and reads files and folders there. The
 * readers all go through path(), which asks root() again on each call, so a change of the
 * environment variable takes effect at once.
 */
#include "platform/SysRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString SysRoot::root()
{
    const QString env = qEnvironmentVariable("VELDMARK_SYSROOT");
    return env.isEmpty() ? QStringLiteral("/") : QDir::cleanPath(env);
}

// With the root "/fixture", "/proc/meminfo" becomes "/fixture/proc/meminfo"; cleanPath() folds the
// doubled slash from the join.
QString SysRoot::path(const QString &systemPath)
{
    const QString base = root();
    if (base == QLatin1String("/"))
        return QDir::cleanPath(QLatin1Char('/') + systemPath);
    return QDir::cleanPath(base + QLatin1Char('/') + systemPath);
}

QByteArray SysRoot::read(const QString &systemPath, qint64 maxBytes)
{
    // Files under /proc and /sys report a size of 0 or 4096 whatever they hold, so read until
    // the end rather than trusting the size.
    QFile file(path(systemPath));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return QByteArray();
    QByteArray data;
    // With maxBytes 100000 the reads ask for at most 65536 and then 34464 bytes. An error midway
    // ends the loop like the end of the file and keeps what was read.
    while (data.size() < maxBytes) {
        const QByteArray chunk = file.read(qMin<qint64>(65536, maxBytes - data.size()));
        if (chunk.isEmpty())
            break;
        data += chunk;
    }
    return data;
}

QString SysRoot::readTrimmed(const QString &systemPath)
{
    return QString::fromUtf8(read(systemPath, 65536)).trimmed();
}

QStringList SysRoot::entries(const QString &systemFolder)
{
    QDir dir(path(systemFolder));
    if (!dir.exists())
        return {};
    // QDir::System adds device files, sockets and broken links; names with a leading dot are left
    // out, as QDir::Hidden is not given.
    return dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
}

bool SysRoot::exists(const QString &systemPath)
{
    return QFileInfo::exists(path(systemPath));
}
