/*
 * Gets an info file's folder and lock file ready in this process, then starts a Python peer on the
 * lock path that InfoFileLock derives, so both contend for the same file.
 */
#include "InfoFileLockHolder.h"

#include "platform/InfoFileLock.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

bool InfoFileLockHolder::hold(const QString &infoFile)
{
    // The first option is the holding time in ms, as in holdFor(): ten minutes at most, unless
    // release() comes first.
    return start(infoFile, {QStringLiteral("600000"), QStringLiteral("--release-on-stdin")});
}

bool InfoFileLockHolder::holdFor(const QString &infoFile, int ms)
{
    return start(infoFile, {QString::number(ms)});
}

bool InfoFileLockHolder::start(const QString &infoFile, const QStringList &options)
{
    if (!QDir().mkpath(QFileInfo(infoFile).absolutePath()))
        return false;
    {
        // The holder takes a lock file that exists; taking and leaving it once here makes it.
        const InfoFileLock lockFileMade(infoFile);
        if (!lockFileMade.isLocked())
            return false;
    }
    // The block above has already let go of the lock; held until here, it would keep the peer from
    // taking it.
    return m_holder.start(QStringLiteral("hold_lock.py"), QStringList{InfoFileLock::lockFileFor(infoFile)} + options);
}

void InfoFileLockHolder::release()
{
    m_holder.process().write("\n");
}
