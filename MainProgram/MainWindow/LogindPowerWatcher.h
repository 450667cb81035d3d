#pragma once

#include <QObject>
#include <QString>

// Listens to logind's sleep and shutdown announcements ("PrepareForSleep", "PrepareForShutdown"
// of org.freedesktop.login1.Manager) on the system bus, or on the session bus when the
// environment variable VELDMARK_LOGIND_BUS is "session" (a private bus in tests). Only
// announcements sent by the owner of the name "org.freedesktop.login1" arrive. Without a bus
// there are no announcements.
class LogindPowerWatcher : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogindPowerWatcher)

public:
    explicit LogindPowerWatcher(QObject *parent = nullptr);
    ~LogindPowerWatcher() override;

    // Whether the watcher listens on a connected bus.
    bool isListening() const { return m_listening; }

signals:
    // true before the machine sleeps, false after it woke up.
    void sleepPreparing(bool start);
    // true before the machine shuts down or restarts.
    void shutdownPreparing(bool start);

private slots:
    void onPrepareForSleep(bool start);
    void onPrepareForShutdown(bool start);

private:
    bool m_listening = false;
};
