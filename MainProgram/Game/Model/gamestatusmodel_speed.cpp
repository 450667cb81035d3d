// The game model's progress and speed: the engine's figures passed on, and a speed of its own
// over a sliding window of byte samples.
#include "Game/Model/gamestatusmodel.h"

#include <QDebug>

namespace {

constexpr qint64 kWindowMs = 4000;
constexpr qint64 kEmitIntervalMs = 400;
constexpr qsizetype kWindowWarnSize = 200;

} // namespace

void GameStatusModel::onDownloadStarted()
{
    qInfo() << "[GameStatusModel]" << "onDownloadStarted";
    m_lastSpeedEmitTime = now();
}

void GameStatusModel::onDownloadProgress(int64_t bytesReceived, int64_t bytesTotal)
{
    if (bytesTotal == 0 || bytesReceived < m_lastBytesReceived)
        return;
    // Until a byte count is stored there is no interval to measure, so this report only sets the
    // clock and its bytes stay out of the speed.
    if (m_lastBytesReceived <= 0) {
        m_lastSampleTime = now();
    } else {
        recordBytes(bytesReceived - m_lastBytesReceived);
        m_lastSampleTime = now();
    }
    emitWindowSpeedWhenDue();
    m_speedTimer.start();
    emit downloadProgress(bytesReceived, bytesTotal);
    m_lastBytesReceived = bytesReceived;
    m_bytesTotal = bytesTotal;
    m_progressPercent = int(bytesReceived * 100 / bytesTotal);
}

void GameStatusModel::recordBytes(qint64 bytes)
{
    // The sample is stamped with the previous report's time, the start of the interval its bytes
    // arrived in. Reports of 1000 bytes at 0 ms and 3000 at 500 ms give {0, 2000}.
    if (bytes != 0)
        m_downloadedMetas.append({m_lastSampleTime, bytes});
    const qint64 at = now();
    while (!m_downloadedMetas.isEmpty() && at - m_downloadedMetas.front().first > kWindowMs)
        m_downloadedMetas.removeFirst();
    if (m_downloadedMetas.size() > kWindowWarnSize)
        qWarning() << "[GameStatusModel]" << " m_downloadedMetas too much datas" << m_downloadedMetas.size();
}

qint64 GameStatusModel::currentSpeed() const
{
    if (m_downloadedMetas.isEmpty())
        return 0;
    qint64 sum = 0;
    for (const auto &sample : m_downloadedMetas)
        sum += sample.second;
    // Old samples leave only in recordBytes, so in a stall the sum stays while elapsed grows: 2000
    // bytes since 0 ms read as 4000 per second at 500 ms, 1000 at 2000 ms.
    const qint64 elapsed = now() - m_downloadedMetas.front().first;
    return elapsed > 0 ? qint64(double(sum) * 1000.0 / double(elapsed)) : 0;
}

void GameStatusModel::emitWindowSpeedWhenDue()
{
    const qint64 at = now();
    // Progress reports and timeouts share this limit, so together they emit at most once per
    // interval.
    if (at - m_lastSpeedEmitTime < kEmitIntervalMs)
        return;
    emit downloadSpeed(qulonglong(qMax<qint64>(0, currentSpeed())));
    m_lastSpeedEmitTime = at;
}

void GameStatusModel::onSpeedUpdateTimeout()
{
    emitWindowSpeedWhenDue();
}

void GameStatusModel::onUpdateSpeed(uint64_t speed)
{
    emit downloadSpeed(qulonglong(speed));
}
