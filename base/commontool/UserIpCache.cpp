#include "commontool/UserIpCache.h"

#include "groundkit_settings.h"

#include <QDateTime>
#include <QHostAddress>
#include <QMutexLocker>
#include <QNetworkProxy>
#include <QUdpSocket>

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

// Connecting a UDP socket sends nothing; it only makes the kernel pick the route, whose
// interface address is then the socket's local address.
QString UserIpCache::probeLocalIpv4Address()
{
    const QString target = QString::fromStdString(groundkit::settings::userIpProbeAddress()).trimmed();
    const QHostAddress resolver(target);
    if (resolver.protocol() != QAbstractSocket::IPv4Protocol)
        return QString();
    QUdpSocket socket;
    // Only the route is asked for, nothing is sent: no proxy stands in for it, and none is
    // looked up (a look-up of the system's proxy configuration on every probe).
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(resolver, 53, QIODevice::ReadWrite);
    if (!socket.waitForConnected(1000))
        return QString();
    const QHostAddress local = socket.localAddress();
    socket.close();
    if (local.protocol() != QAbstractSocket::IPv4Protocol)
        return QString();
    const QString text = local.toString();
    if (text.isEmpty() || text == QLatin1String("0.0.0.0") || text == QLatin1String("127.0.0.1"))
        return QString();
    return text;
}

qint64 UserIpCache::systemClock()
{
    return QDateTime::currentMSecsSinceEpoch();
}
