/*
 * Provides a named lock between processes by holding flock() on a file in the user's runtime
 * folder. The constructor only works out the path; tryLock() opens and locks the file, and the
 * open descriptor in m_fd is the sign that the lock is held. m_error separates a real failure from
 * a lock that is merely taken, and isHeld() depends on that.
 */
#include "platform/UserLock.h"

#include "platform/PlatformPaths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

int openLockFile(const QString &path, QString *error)
{
    // Close-on-exec matters for the lock: a started program that inherited the descriptor would
    // share the flock and could keep it held after this process ends.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && error)
        *error = QStringLiteral("open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return fd;
}

} // namespace

QString UserLock::lockFileFor(const QString &name)
{
    const QString dir = PlatformPaths::runtimeDir();
    if (dir.isEmpty())
        return {};
    QString safe = name;
    // Slashes would lead into other folders. "a/b" and "a_b" therefore share the file "a_b.lock".
    safe.replace(QLatin1Char('\\'), QLatin1Char('_')).replace(QLatin1Char('/'), QLatin1Char('_'));
    return dir + QLatin1Char('/') + safe + QStringLiteral(".lock");
}

UserLock::UserLock(const QString &name)
    : m_path(lockFileFor(name))
{
}

QString UserLock::runtimeFolderError()
{
    QString error;
    if (!PlatformPaths::runtimeDir(&error).isEmpty())
        return QString();
    return error.isEmpty() ? QStringLiteral("no private runtime folder") : error;
}

UserLock::~UserLock()
{
    unlock();
}

bool UserLock::tryLock(int timeoutMs)
{
    // Calls are not counted: after repeated successes a single unlock() frees the lock.
    if (m_fd >= 0)
        return true;
    m_error.clear();
    if (m_path.isEmpty()) {
        m_error = QStringLiteral("no private runtime folder: %1").arg(runtimeFolderError());
        return false;
    }
    const int fd = openLockFile(m_path, &m_error);
    if (fd < 0)
        return false;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            m_error = QStringLiteral("flock %1: %2").arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
            break;
        }
        // Timing out leaves m_error empty. With a timeout of 0 the lock is tried once, without
        // sleeping.
        if (timer.elapsed() >= timeoutMs)
            break;
        QThread::msleep(10);
    }
    ::close(fd);
    return false;
}

void UserLock::unlock()
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    // The lock file itself stays; removing it could let two processes lock different files under
    // one name.
    m_fd = -1;
}

bool UserLock::isHeld(const QString &name)
{
    // The probe opens its own descriptor, so it also notices a lock held by another UserLock in
    // this process. If it gets the lock, its destructor gives it back.
    UserLock probe(name);
    if (probe.tryLock(0))
        return false;
    // A failed probe with an error text could not find out, and that counts as not held.
    return probe.errorString().isEmpty();
}
