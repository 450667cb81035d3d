#include "commontool/UserIpCache.h"

#include <QMutexLocker>

UserIpCache::UserIpCache(Probe probe, Clock clock)
    : m_probe(std::move(probe))
    , m_clock(std::move(clock))
{
}

QString UserIpCache::userip()
{
    const qint64 now = m_clock();
    QMutexLocker lock(&m_mutex);
    if (!m_address.isEmpty() && m_stamp >= 1 && now - m_stamp < TimeToLiveMs)
        return m_address;
    if (m_address.isEmpty() && m_lastAttempt > 0 && now - m_lastAttempt < RetryGapMs)
        return QString();
    m_lastAttempt = now;
    // Probing under the lock: concurrent callers wait for this probe instead of starting theirs.
    const QString probed = m_probe();
    if (!probed.isEmpty()) {
        m_address = probed;
        m_stamp = now;
    }
    return m_address;
}

void UserIpCache::refresh()
{
    const QString probed = m_probe();
    QMutexLocker lock(&m_mutex);
    m_address = probed;
    if (!probed.isEmpty())
        m_stamp = m_clock();
}

void UserIpCache::invalidate()
{
    QMutexLocker lock(&m_mutex);
    m_address.clear();
    m_stamp = 0;
    m_lastAttempt = 0;
}

QString UserIpCache::current()
{
    QMutexLocker lock(&m_mutex);
    return m_address;
}
