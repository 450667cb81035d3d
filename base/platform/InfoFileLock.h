#pragma once

#include "groundkit_global.h"

#include <QString>

#include <memory>

class UserLock;

// Serialises every writer of one file across processes, from the load of a load-modify-save to
// the rename that publishes the result: flock(2) on
// "<runtime dir>/infofile-<16 hex digits of SHA-256 of the canonical path>.lock".
// Readers take no lock (the rename is atomic). A thread that already holds the lock for a file
// may take it again (the inner holder then owns nothing); other threads and processes wait at
// most waitMs() (setting infoFileLockWaitMs).
class GROUNDKIT_EXPORT InfoFileLock
{
public:
    explicit InfoFileLock(const QString &targetPath);
    InfoFileLock(const QString &targetPath, int waitMs);
    ~InfoFileLock();
    InfoFileLock(const InfoFileLock &) = delete;
    InfoFileLock &operator=(const InfoFileLock &) = delete;

    // False when the wait ran out (another writer holds the file); true when the lock is held,
    // and also when no private runtime folder exists to hold lock files (the write then goes
    // ahead unserialised, as it did before such locks existed, after one warning).
    bool isLocked() const { return m_locked; }

    static QString canonicalTarget(const QString &path);
    static QString lockFileFor(const QString &targetPath);
    static int waitMs();

private:
    void take(int waitMs);

    QString m_key;
    std::unique_ptr<UserLock> m_lock;
    bool m_locked = false;
    bool m_counted = false;
};
