/*
 * A repeating timer measures the time between its own ticks: a busy event loop delivers a tick
 * late, and the delay appears as a gap. A reset clears the record and starts the timer; each tick
 * then updates it, and a report turns it into JSON.
 */
#include "GapProbe.h"

#include <QDateTime>
#include <QJsonArray>

namespace {

constexpr int kTickMs = 10;
constexpr qint64 kLongGapMs = 50;
constexpr qsizetype kLongGapsKept = 4096;

} // namespace

GapProbe::GapProbe(QObject *parent)
    : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &GapProbe::tick);
}

void GapProbe::reset()
{
    m_largestMs = 0;
    m_largestEndedAt = 0;
    m_ticks = 0;
    m_long.clear();
    m_sinceReset.start();
    // Restarted here so that idle time before the reset is not taken for a gap.
    m_sinceTick.start();
    m_timer.start();
}

QJsonObject GapProbe::report() const
{
    // The stretch since the last tick counts too: a thread stuck right now shows.
    const qint64 current = m_timer.isActive() ? m_sinceTick.elapsed() : 0;
    QJsonArray stalls;
    for (const auto &[ms, endedAt] : m_long)
        stalls.append(QJsonObject{{QStringLiteral("ms"), ms}, {QStringLiteral("endedAt"), endedAt}});
    // A stretch still under way can raise only largestMs; largestEndedAt and the list describe
    // finished gaps.
    return {{QStringLiteral("long"), stalls},
            {QStringLiteral("running"), m_timer.isActive()},
            {QStringLiteral("largestMs"), qMax(m_largestMs, current)},
            {QStringLiteral("largestEndedAt"), m_largestEndedAt},
            {QStringLiteral("ticks"), m_ticks},
            {QStringLiteral("sinceResetMs"), m_sinceReset.isValid() ? m_sinceReset.elapsed() : 0}};
}

void GapProbe::tick()
{
    const qint64 gap = m_sinceTick.restart();
    // With a largest gap of 200, a gap of 12 is merely counted, while one of 60 goes on to be
    // listed.
    if (gap <= kLongGapMs && gap <= m_largestMs) {
        ++m_ticks;
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (gap > m_largestMs) {
        m_largestMs = gap;
        m_largestEndedAt = now;
    }
    if (gap > kLongGapMs && m_long.size() < kLongGapsKept)
        m_long.append({gap, now});
    ++m_ticks;
}
