#include "InfoFileLockHolder.h"

#include "platform/InfoFileLock.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

bool InfoFileLockHolder::hold(const QString &infoFile)
{
    if (!QDir().mkpath(QFileInfo(infoFile).absolutePath()))
        return false;
    {
        // The holder takes a lock file that exists; taking and leaving it once here makes it.
        const InfoFileLock lockFileMade(infoFile);
        if (!lockFileMade.isLocked())
            return false;
    }
    return m_holder.start(QStringLiteral("hold_lock.py"), {InfoFileLock::lockFileFor(infoFile), QStringLiteral("600000"),
                                                           QStringLiteral("--release-on-stdin")});
}

void InfoFileLockHolder::release()
{
    m_holder.process().write("\n");
}
