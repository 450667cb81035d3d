/*
 * Decides whether this process may go on, by asking the other program's server, then the lock,
 * then its own server. The lock stays held only after Outcome::Continue, until release.
 */
#include "InstallerSingleInstance.h"

#include <QtDebug>

InstallerSingleInstance::InstallerSingleInstance(InstallerRole role)
    : m_role(role)
    , m_lock(QString::fromLatin1(installer_protocol::kMutexName))
{
}

InstallerSingleInstance::Outcome InstallerSingleInstance::claim()
{
    if (notifyOtherProgramIfRunning(m_role))
        return Outcome::OtherProgramRunning;
    // A timeout of 0 means one attempt without waiting.
    if (!m_lock.tryLock(0)) {
        // An empty reason means a live process holds the lock: "already exists".
        if (!m_lock.errorString().isEmpty()) {
            qWarning().noquote() << "CreateMutex failed:" << m_lock.errorString();
            return Outcome::LockFailed;
        }
        notifyOwnProgramIfRunning(m_role);
        return Outcome::AlreadyRunning;
    }
    // A server can still answer although the lock was free; the lock is then given back.
    if (notifyOwnProgramIfRunning(m_role)) {
        m_lock.unlock();
        return Outcome::OwnServerAnswered;
    }
    return Outcome::Continue;
}

void InstallerSingleInstance::release()
{
    m_lock.unlock();
}
