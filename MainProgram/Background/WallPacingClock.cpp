/*
 * Measures a run in fractional milliseconds from a monotonic timer, and limits each timed wait by
 * a precise deadline counted from the call.
 */
#include "Background/WallPacingClock.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>

void WallPacingClock::start()
{
    m_timer.start();
}

double WallPacingClock::elapsedMs() const
{
    return static_cast<double>(m_timer.nsecsElapsed()) / 1e6;
}

void WallPacingClock::wait(QWaitCondition &condition, QMutex &lockedMutex, unsigned long ms)
{
    condition.wait(&lockedMutex, QDeadlineTimer(static_cast<qint64>(ms), Qt::PreciseTimer));
}
