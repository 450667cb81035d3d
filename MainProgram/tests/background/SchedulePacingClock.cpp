/*
 * Advances by the time asked for, even when a wake-up cuts the wait short, and adds the one leap
 * on reaching its mark.
 */
#include "SchedulePacingClock.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>

void SchedulePacingClock::wait(QWaitCondition &condition, QMutex &lockedMutex, unsigned long ms)
{
    condition.wait(&lockedMutex, QDeadlineTimer(static_cast<qint64>(ms), Qt::PreciseTimer));
    m_elapsedMs += static_cast<double>(ms);
    if (m_jumpAtMs >= 0 && m_elapsedMs >= m_jumpAtMs) {
        m_elapsedMs += m_jumpByMs;
        m_jumpAtMs = -1;
    }
}
