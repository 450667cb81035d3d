/*
 * Times the space between ticks of a 10 ms timer, which a blocked event loop delivers late.
 */
#include "LoopGapWatch.h"

#include <algorithm>

LoopGapWatch::LoopGapWatch(QObject *parent) : QObject(parent)
{
    m_timer.setInterval(10);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &LoopGapWatch::tick);
}

void LoopGapWatch::start()
{
    m_largestMs = 0;
    m_ticks = 0;
    m_sinceTick.start();
    m_timer.start();
}

qint64 LoopGapWatch::largestMs() const
{
    // Counts the gap still running, so a block shows before the next tick; 0 before start().
    return m_sinceTick.isValid() ? std::max(m_largestMs, m_sinceTick.elapsed()) : 0;
}

void LoopGapWatch::tick()
{
    m_largestMs = std::max(m_largestMs, m_sinceTick.restart());
    ++m_ticks;
}
