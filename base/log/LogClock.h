#pragma once

#include "groundkit_global.h"

#include <QDateTime>

// Where the log workers read the time. File rotation depends on the local date, hour and
// second, so tests put a clock of their own in place of the system's.
class GROUNDKIT_EXPORT LogClock
{
public:
    LogClock() = default;
    virtual ~LogClock();
    LogClock(const LogClock &) = delete;
    LogClock &operator=(const LogClock &) = delete;

    // The current local time.
    virtual QDateTime now() const;

    // The current local time, as a fixed offset from UTC. Asking the time-zone database costs
    // a file check on every call, so the offset is looked up only when the second changes.
    static QDateTime localNow();
};
