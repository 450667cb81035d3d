#pragma once

#include "groundkit_global.h"

#include <QString>

#include <functional>

// Whether a file can be renamed now, and the patient wait for it. Linux never refuses a rename
// because a file is open, but a program still writing or mapping the file would see it vanish,
// so "available" means that no other process holds the file open.
class GROUNDKIT_EXPORT RenameAvailability
{
public:
    enum Result { Available = 0, TimedOut = 1, InvalidRequest = 2 };

    // The polling's clock, pause and test; the real ones use a monotonic timer, a thread sleep
    // and canOpenForRename.
    struct Hooks
    {
        std::function<bool()> probe;
        std::function<qint64()> elapsedMs;
        std::function<void(int)> sleepMs;
    };

    // Available, TimedOut, or InvalidRequest for an empty path, a negative time-out, or a path
    // that is not an existing regular file.
    static Result waitFor(const QString &path, int timeoutMs);
    static bool canOpenForRename(const QString &path);
    // Tries at once, then after pauses of 20, 40, 80, 160, 320 and then 400 ms, each cut to the
    // time left, until the probe succeeds or timeoutMs (>= 0) has passed.
    static Result poll(int timeoutMs, const Hooks &hooks);
};
