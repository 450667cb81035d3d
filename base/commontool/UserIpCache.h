#pragma once

#include "groundkit_global.h"

#include <QMutex>
#include <QString>

#include <functional>

// The cached local IP address behind CommonSDKTools::userip: a successful probe holds for
// 60 s; while there is no address, a probe is made at most every 2 s so callers in a loop do
// not each wait for the network. The probe and the clock are given, so the timing can be
// checked without a network.
class GROUNDKIT_EXPORT UserIpCache
{
public:
    using Probe = std::function<QString()>;
    using Clock = std::function<qint64()>; // ms since the epoch

    static constexpr qint64 TimeToLiveMs = 60000;
    static constexpr qint64 RetryGapMs = 2000;

    UserIpCache(Probe probe, Clock clock);

    // The local IPv4 address of the route to the probe resolver (setting
    // userIpProbeAddress); empty when there is none or it is a loopback or unset address.
    static QString probeLocalIpv4Address();
    static qint64 systemClock();

    QString userip();
    void refresh();
    void invalidate();
    QString current();

private:
    Probe m_probe;
    Clock m_clock;
    QMutex m_mutex;
    QString m_address;
    qint64 m_stamp = 0;
    qint64 m_lastAttempt = 0;
};
