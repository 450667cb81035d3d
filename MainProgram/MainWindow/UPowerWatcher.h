#pragma once

#include "PowerSupplyStatus.h"

#include <QObject>

class QDBusMessage;
class QDBusPendingCallWatcher;

// The battery's state from UPower on the system bus ("org.freedesktop.UPower": the daemon's
// "OnBattery", the display device's "Percentage"), or on the session bus when the environment
// variable VELDMARK_UPOWER_BUS is "session" (a private bus in tests). Only what the name's owner
// sends arrives. Where no UPower answers, status() reads /sys/class/power_supply instead and no
// change is announced.
class UPowerWatcher : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UPowerWatcher)

public:
    // A charge below this many percent is a low battery.
    static constexpr int kLowBatteryPercent = 10;

    explicit UPowerWatcher(QObject *parent = nullptr);
    ~UPowerWatcher() override;

    // UPower's values once it has answered, else the status read from /sys.
    PowerSupplyStatus status() const;
    // Whether UPower has answered.
    bool hasUPower() const { return m_answered; }

signals:
    // "OnBattery" took another value.
    void powerSourceChanged();
    // The charge fell below kLowBatteryPercent.
    void batteryLow();

private slots:
    void onDaemonChanged(const QDBusMessage &message);
    void onDeviceChanged(const QDBusMessage &message);

private:
    void askAll(const QString &path, const QString &interface, bool daemon);
    void takeDaemonValues(const QVariantMap &values);
    void takeDeviceValues(const QVariantMap &values);

    bool m_answered = false;
    bool m_onBatteryKnown = false;
    bool m_onBattery = false;
    int m_percent = -1;
};
