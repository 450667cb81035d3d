#pragma once

#include "InstallerProtocol.h"
#include "platform/UserLock.h"

// The start-up decision of the installer and the uninstaller: at most one of the two runs. The
// other program's server is asked first (it shows its tip), then the shared lock is tried once,
// then the program's own server (an earlier instance comes to the front).
class InstallerSingleInstance
{
public:
    enum class Outcome {
        Continue,            // the lock is held by this process
        OtherProgramRunning, // the other program's server took the message
        AlreadyRunning,      // a live process holds the lock
        OwnServerAnswered,   // the lock was free, but a server of our name still answers
        LockFailed,          // the lock could not be tried at all
    };

    explicit InstallerSingleInstance(InstallerRole role);
    InstallerSingleInstance(const InstallerSingleInstance &) = delete;
    InstallerSingleInstance &operator=(const InstallerSingleInstance &) = delete;

    // Every outcome but Continue ends the program with 0; the lock is then not held.
    Outcome claim();
    // The shutdown step that closes the lock.
    void release();
    bool isHeld() const { return m_lock.isLocked(); }

private:
    InstallerRole m_role;
    UserLock m_lock;
};
