/*
 * Supplies the local time with a UTC offset cached for the current second, in one process-wide
 * atomic word shared by all calling threads.
 */
#include "log/LogClock.h"

#include <atomic>

namespace {

// Second since the epoch in the high bits, UTC offset (biased to stay positive) in the low 20.
std::atomic<qint64> g_cachedOffset{-1};
constexpr int kOffsetBits = 20;
constexpr qint64 kOffsetBias = qint64(1) << (kOffsetBits - 1);

} // namespace

LogClock::~LogClock() = default;

QDateTime LogClock::now() const
{
    return localNow();
}

QDateTime LogClock::localNow()
{
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    // Rounds down on both sides of the epoch: -1 ms belongs to second -1, where plain division
    // would give 0.
    const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    const qint64 cached = g_cachedOffset.load(std::memory_order_relaxed);
    int offset = 0;
    if (cached >= 0 && (cached >> kOffsetBits) == second) {
        offset = int((cached & ((qint64(1) << kOffsetBits) - 1)) - kOffsetBias);
    } else {
        offset = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).offsetFromUtc();
        // Second and offset travel in one word, so a racing thread cannot pair one second with
        // another's offset. An offset of 3600 is stored as 527888.
        g_cachedOffset.store((second << kOffsetBits) | (qint64(offset) + kOffsetBias),
                             std::memory_order_relaxed);
    }
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset);
}
