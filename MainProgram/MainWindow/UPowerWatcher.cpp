/*
 * Keeps the last power source and charge that UPower reported, and signals when the source
 * switches or the charge falls below the low limit. The constructor subscribes to property changes
 * of the daemon and the display device, then asks both for their current properties. Replies and
 * later changes end in the same two take functions, which update the members and decide whether to
 * emit. Until one of them has found its property, status() reads sysfs instead.
 */
#include "UPowerWatcher.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>

#include <cmath>

namespace {

const QString kService = QStringLiteral("org.freedesktop.UPower");
const QString kDaemonPath = QStringLiteral("/org/freedesktop/UPower");
const QString kDaemonInterface = QStringLiteral("org.freedesktop.UPower");
const QString kDevicePath = QStringLiteral("/org/freedesktop/UPower/devices/DisplayDevice");
const QString kDeviceInterface = QStringLiteral("org.freedesktop.UPower.Device");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

QDBusConnection chosenBus()
{
    if (qEnvironmentVariable("VELDMARK_UPOWER_BUS") == QLatin1String("session"))
        return QDBusConnection::sessionBus();
    return QDBusConnection::systemBus();
}

// The changed properties of a PropertiesChanged signal for the interface, empty for another.
QVariantMap changedValues(const QDBusMessage &message, const QString &interface)
{
    const QList<QVariant> arguments = message.arguments();
    // The first argument names the interface and the second holds the changed values. An empty map
    // makes the take functions return without changing anything.
    if (arguments.size() < 2 || arguments.first().toString() != interface)
        return {};
    return qdbus_cast<QVariantMap>(arguments.at(1));
}

} // namespace

UPowerWatcher::UPowerWatcher(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = chosenBus();
    if (!bus.isConnected()) {
        qInfo() << "[power] no D-Bus connection to UPower's bus:" << bus.lastError().message()
                << "- the battery's state comes from /sys";
        return;
    }
    // Naming the service makes the bus library pass on only what the name's owner sends.
    const bool daemon = bus.connect(kService, kDaemonPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                                    SLOT(onDaemonChanged(QDBusMessage)));
    const bool device = bus.connect(kService, kDevicePath, kProperties, QStringLiteral("PropertiesChanged"), this,
                                    SLOT(onDeviceChanged(QDBusMessage)));
    if (!daemon || !device)
        qWarning() << "[power] could not listen to UPower:" << bus.lastError().message();
    // Asked without waiting: the window never blocks on the bus.
    askAll(kDaemonPath, kDaemonInterface, true);
    // Both questions follow the subscriptions, so a change that happens in between is not missed.
    askAll(kDevicePath, kDeviceInterface, false);
}

UPowerWatcher::~UPowerWatcher() = default;

void UPowerWatcher::askAll(const QString &path, const QString &interface, bool daemon)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, path, kProperties, QStringLiteral("GetAll"));
    call << interface;
    // The watcher is a child of this object, which is also the connection's context, so no reply
    // reaches the lambda after destruction.
    auto *pending = new QDBusPendingCallWatcher(chosenBus().asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending, daemon] {
        // The deletion waits for the event loop, so pending can still be read below.
        pending->deleteLater();
        const QDBusPendingReply<QVariantMap> reply = *pending;
        if (reply.isError()) {
            qInfo() << "[power] UPower does not answer:" << reply.error().message();
            return;
        }
        if (daemon)
            takeDaemonValues(reply.value());
        else
            takeDeviceValues(reply.value());
    });
}

PowerSupplyStatus UPowerWatcher::status() const
{
    // One answer from either object ends the sysfs reading. If only the device has answered, known
    // is still false although percent may be set.
    if (!m_answered)
        return PowerSupplyStatus::fromSysfs();
    PowerSupplyStatus status;
    status.known = m_onBatteryKnown;
    status.onBattery = m_onBattery;
    status.percent = m_percent;
    return status;
}

void UPowerWatcher::onDaemonChanged(const QDBusMessage &message)
{
    takeDaemonValues(changedValues(message, kDaemonInterface));
}

void UPowerWatcher::onDeviceChanged(const QDBusMessage &message)
{
    takeDeviceValues(changedValues(message, kDeviceInterface));
}

void UPowerWatcher::takeDaemonValues(const QVariantMap &values)
{
    const auto found = values.constFind(QStringLiteral("OnBattery"));
    if (found == values.constEnd())
        return;
    m_answered = true;
    const bool onBattery = found->toBool();
    // The first value only sets the baseline, so a switch is announced from the second one on. The
    // members are written before the signal, so a slot that calls status() sees the new source.
    const bool changed = m_onBatteryKnown && onBattery != m_onBattery;
    m_onBatteryKnown = true;
    m_onBattery = onBattery;
    if (changed)
        emit powerSourceChanged();
}

void UPowerWatcher::takeDeviceValues(const QVariantMap &values)
{
    const auto found = values.constFind(QStringLiteral("Percentage"));
    if (found == values.constEnd())
        return;
    m_answered = true;
    const double value = found->toDouble();
    // A value that is not finite or lies outside 0 to 100 is stored as unknown; 14.6 becomes 15.
    const int percent = std::isfinite(value) && value >= 0 && value <= 100 ? int(std::lround(value)) : -1;
    // Both flags describe the previous charge, so they must be taken before m_percent is
    // overwritten.
    const bool wasLow = m_percent >= 0 && m_percent < kLowBatteryPercent;
    const bool known = m_percent >= 0;
    m_percent = percent;
    // Only a step from a known charge at or above the limit to one below it counts. Were the limit
    // 20, 21 to 19 would emit, but 19 to 18 or a first reading of 15 would not.
    if (known && !wasLow && percent >= 0 && percent < kLowBatteryPercent)
        emit batteryLow();
}
