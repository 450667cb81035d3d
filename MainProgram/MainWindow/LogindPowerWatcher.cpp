/*
 * Turns two logind D-Bus signals into Qt signals. The constructor picks the bus and subscribes;
 * from then on the bus connection calls the private slots, which emit the flag on unchanged. The
 * slots are given as SLOT() strings, so a renamed slot or a changed argument type still compiles
 * but fails to connect at run time.
 */
#include "LogindPowerWatcher.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDebug>

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");

QDBusConnection chosenBus()
{
    if (qEnvironmentVariable("VELDMARK_LOGIND_BUS") == QLatin1String("session"))
        return QDBusConnection::sessionBus();
    return QDBusConnection::systemBus();
}

} // namespace

LogindPowerWatcher::LogindPowerWatcher(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = chosenBus();
    if (!bus.isConnected()) {
        qInfo() << "[power] no D-Bus connection to logind's bus:" << bus.lastError().message()
                << "- no power events";
        return;
    }
    // Naming the service makes the bus library pass on only what the name's owner sends.
    const bool sleep = bus.connect(kService, kPath, kInterface, QStringLiteral("PrepareForSleep"),
                                   this, SLOT(onPrepareForSleep(bool)));
    const bool shutdown = bus.connect(kService, kPath, kInterface,
                                      QStringLiteral("PrepareForShutdown"), this,
                                      SLOT(onPrepareForShutdown(bool)));
    // Both subscriptions must succeed to count as listening. If just one did, its announcements
    // still arrive although isListening() returns false.
    m_listening = sleep && shutdown;
    if (!m_listening)
        qWarning() << "[power] could not listen to logind:" << bus.lastError().message();
}

LogindPowerWatcher::~LogindPowerWatcher() = default;

void LogindPowerWatcher::onPrepareForSleep(bool start)
{
    emit sleepPreparing(start);
}

void LogindPowerWatcher::onPrepareForShutdown(bool start)
{
    emit shutdownPreparing(start);
}
