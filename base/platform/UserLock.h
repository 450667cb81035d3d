#pragma once

#include "groundkit_global.h"

#include <QString>

// The Linux form of a named mutex: flock(2) on "<runtime dir>/<name>.lock" (mode 0600).
// The kernel releases it when the holder dies, so a lock is only ever "taken" by a live
// process. Names may carry a Windows namespace prefix ("Global\"); '\' and '/' become '_'.
class GROUNDKIT_EXPORT UserLock
{
public:
    explicit UserLock(const QString &name);
    ~UserLock();
    UserLock(const UserLock &) = delete;
    UserLock &operator=(const UserLock &) = delete;

    // Takes the lock, retrying for at most timeoutMs milliseconds (0: a single try).
    bool tryLock(int timeoutMs = 0);
    void unlock();
    bool isLocked() const { return m_fd >= 0; }
    // Why the last tryLock failed: empty when another process holds it, else the system error.
    QString errorString() const { return m_error; }
    QString lockFilePath() const { return m_path; }

    // True when a live process (this one included, through another UserLock) holds the lock.
    static bool isHeld(const QString &name);
    static QString lockFileFor(const QString &name);
    // Why there is no private runtime folder (its path and the reason); empty when there is one.
    static QString runtimeFolderError();

private:
    QString m_path;
    QString m_error;
    int m_fd = -1;
};
