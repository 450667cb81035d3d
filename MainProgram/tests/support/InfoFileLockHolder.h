#pragma once

#include "PeerProcess.h"

#include <QString>

// Another writer of an info file (a second launcher, as it were) holding the file's lock in a
// process of its own until it is released: tests/peers/hold_lock.py.
class InfoFileLockHolder
{
public:
    // Makes the file's folder and lock file, then has the holder take the lock; false, with
    // errorText(), when it cannot.
    bool hold(const QString &infoFile);
    // The same, but the holder lets go by itself after ms, whatever this process does.
    bool holdFor(const QString &infoFile, int ms);
    // The line the holder waits for before it lets go.
    void release();
    QString errorText() const { return m_holder.errorText(); }

private:
    bool start(const QString &infoFile, const QStringList &options);

    PeerProcess m_holder;
};
