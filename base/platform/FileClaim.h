#pragma once

#include "groundkit_global.h"

#include <QString>

// A claim on a file that several processes may find in the same folder (crash dumps): the file
// is locked with flock(LOCK_EX) and then renamed to its claimed name, and the lock is held for
// as long as the claim object lives, through the upload and the final rename or removal. The
// kernel drops the lock of a process that dies, so a claim whose lock can be taken is one that
// nobody works on any more; its age only guards claims of holders that take no lock.
class GROUNDKIT_EXPORT FileClaim
{
public:
    FileClaim() = default;
    ~FileClaim();
    FileClaim(const FileClaim &) = delete;
    FileClaim &operator=(const FileClaim &) = delete;

    // Locks path without waiting, stamps it with the current time (the claim's age counts from
    // now) and renames it to claimedPath without replacing anything. False, holding nothing,
    // when another process holds the file, it is gone, or claimedPath exists; errorNumber then
    // tells why (EWOULDBLOCK: held by another; ENOENT: gone; EEXIST: claimed name taken).
    bool take(const QString &path, const QString &claimedPath);
    bool isHeld() const { return m_fd >= 0; }
    int errorNumber() const { return m_error; }
    // Drops the lock; called after the claimed file was renamed back or removed.
    void release();

    // Gives an abandoned claim back to plainPath (never over an existing file): only when no
    // process holds the claim's lock and its time, read once the lock is held, is more than
    // staleSeconds old. True when it was renamed.
    static bool recoverAbandoned(const QString &claimedPath, const QString &plainPath, int staleSeconds);

private:
    int m_fd = -1;
    int m_error = 0;
};
