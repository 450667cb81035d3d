#pragma once

#include <QMutex>
#include <QWaitCondition>

// The clock and the waits that pace a decoding run. The decoder always uses the wall clock;
// a measurement of the decode and conversion work alone can pass a clock that never sleeps.
class VideoPacingClock
{
public:
    virtual ~VideoPacingClock() = default;

    // Starts the run's time at 0.
    virtual void start() = 0;
    // Milliseconds since start().
    virtual double elapsedMs() const = 0;
    // Waits on the condition for at most the given milliseconds; the mutex is locked by the
    // caller and locked again when this returns.
    virtual void wait(QWaitCondition &condition, QMutex &lockedMutex, unsigned long ms) = 0;
    // Waits on the condition until it is woken, however long that takes; the time does not
    // move for it.
    virtual void waitUntilWoken(QWaitCondition &condition, QMutex &lockedMutex)
    {
        condition.wait(&lockedMutex);
    }
};
