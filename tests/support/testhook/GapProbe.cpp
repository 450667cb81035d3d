#include "GapProbe.h"

#include <QDateTime>

namespace {

constexpr int kTickMs = 10;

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
    m_sinceReset.start();
    m_sinceTick.start();
    m_timer.start();
}

QJsonObject GapProbe::report() const
{
    // The stretch since the last tick counts too: a thread stuck right now shows.
    const qint64 current = m_timer.isActive() ? m_sinceTick.elapsed() : 0;
    return {{QStringLiteral("running"), m_timer.isActive()},
            {QStringLiteral("largestMs"), qMax(m_largestMs, current)},
            {QStringLiteral("largestEndedAt"), m_largestEndedAt},
            {QStringLiteral("ticks"), m_ticks},
            {QStringLiteral("sinceResetMs"), m_sinceReset.isValid() ? m_sinceReset.elapsed() : 0}};
}

void GapProbe::tick()
{
    const qint64 gap = m_sinceTick.restart();
    if (gap > m_largestMs) {
        m_largestMs = gap;
        m_largestEndedAt = QDateTime::currentMSecsSinceEpoch();
    }
    ++m_ticks;
}
