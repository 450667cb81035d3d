/*
 * Turns a target path into a canonical key, hashes the key into a lock name and holds the UserLock
 * of that name while the object lives. The per-thread table t_heldLocks decides whether a take
 * opens a lock or only raises a count. Objects must be destroyed on the thread that built them,
 * inner ones before the outer one that owns the lock.
 */
#include "platform/InfoFileLock.h"

#include "platform/PlatformPaths.h"
#include "platform/UserLock.h"

#include "groundkit_settings.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace {

// Locks of this thread by canonical target, with how often each is taken: flock conflicts
// between two descriptors of one process, so a nested take must not open a second one.
thread_local QHash<QString, int> t_heldLocks;

QString lockName(const QString &canonicalPath)
{
    const QByteArray digest = QCryptographicHash::hash(canonicalPath.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("infofile-") + QString::fromLatin1(digest.left(16));
}

} // namespace

QString InfoFileLock::canonicalTarget(const QString &path)
{
    const QFileInfo info(path);
    const QString existing = info.canonicalFilePath();
    if (!existing.isEmpty())
        return existing;
    // A file not created yet is keyed by its resolved folder plus its name: with /a linking to
    // /data, /a/x.ini gives /data/x.ini both before and after the plain file appears, so all its
    // writers meet on one lock.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (!folder.isEmpty())
        return folder + QLatin1Char('/') + info.fileName();
    return QDir::cleanPath(info.absoluteFilePath());
}

QString InfoFileLock::lockFileFor(const QString &targetPath)
{
    return UserLock::lockFileFor(lockName(canonicalTarget(targetPath)));
}

int InfoFileLock::waitMs()
{
    bool ok = false;
    const int value = QString::fromStdString(groundkit::settings::infoFileLockWaitMs()).trimmed().toInt(&ok);
    // Text that is no number, or a negative one, falls back to 5000 ms; 0 is accepted.
    return ok && value >= 0 ? value : 5000;
}

InfoFileLock::InfoFileLock(const QString &targetPath)
    : InfoFileLock(targetPath, waitMs())
{
}

InfoFileLock::InfoFileLock(const QString &targetPath, int waitMs)
    : m_key(canonicalTarget(targetPath))
{
    take(waitMs);
}

void InfoFileLock::take(int waitMs)
{
    auto held = t_heldLocks.find(m_key);
    if (held != t_heldLocks.end()) {
        ++held.value();
        m_counted = true;
        m_locked = true;
        return;
    }
    m_lock = std::make_unique<UserLock>(lockName(m_key));
    if (m_lock->lockFilePath().isEmpty()) {
        qWarning() << "infoFile: no private runtime folder, writing without the file lock:" << m_key;
        m_lock.reset();
        // Counts as locked but stays out of the table, so m_counted remains false and the
        // destructor has nothing to undo.
        m_locked = true;
        return;
    }
    if (!m_lock->tryLock(waitMs)) {
        qWarning() << "infoFile: lock wait ran out, nothing written:" << m_key << m_lock->errorString();
        m_lock.reset();
        return;
    }
    t_heldLocks.insert(m_key, 1);
    m_counted = true;
    m_locked = true;
}

InfoFileLock::~InfoFileLock()
{
    if (!m_counted)
        return;
    auto held = t_heldLocks.find(m_key);
    if (held != t_heldLocks.end() && --held.value() == 0)
        t_heldLocks.erase(held);
    // m_lock (when this is the outer holder) unlocks on destruction.
}
