// logind's sleep and shutdown announcements reaching the main window, on a private session bus
// (dbus-run-session, VELDMARK_LOGIND_BUS=session) where the test itself owns the name
// "org.freedesktop.login1" on a connection of its own, and on a real X server (Xvfb) for the
// minimise and restore.
#include "LauncherWindowKit.h"
#include "MessageLog.h"

#include "MainWindow/LogindPowerWatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QtTest>

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");

bool announce(QDBusConnection &bus, const QString &name, bool start)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, name);
    signal << start;
    if (!bus.send(signal))
        return false;
    // A round trip on the same connection: the bus has routed the signal once it answers.
    return bus.interface()->isServiceRegistered(kService).isValid();
}

} // namespace

class TestVeldmakLauncherPower : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sleepAndWake();
    void shutdownAnnouncement();
    void othersAreNotLogind();

private:
    QStringList mediaCalls() const;

    std::unique_ptr<QDBusConnection> m_logind;
    std::unique_ptr<LauncherWindowKit> m_kit;
    std::unique_ptr<VeldmakLauncher> m_window;
};

void TestVeldmakLauncherPower::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QCOMPARE(qEnvironmentVariable("VELDMARK_LOGIND_BUS"), QStringLiteral("session"));
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    LauncherWindowKit::prepareProcess();
    m_logind = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-logind")));
    QVERIFY(m_logind->isConnected());
    QVERIFY(m_logind->registerService(kService));

    m_kit = std::make_unique<LauncherWindowKit>();
    m_window = m_kit->makeWindow();
    auto *watcher = m_window->findChild<LogindPowerWatcher *>();
    QVERIFY(watcher);
    QVERIFY(watcher->isListening());
    QVERIFY(LauncherWindowKit::showAndExpose(*m_window));
}

void TestVeldmakLauncherPower::cleanupTestCase()
{
    m_window.reset();
    m_kit.reset();
    if (m_logind)
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
}

QStringList TestVeldmakLauncherPower::mediaCalls() const
{
    return m_kit->log().callsStartingWith(QStringLiteral("media.Pause"))
           + m_kit->log().callsStartingWith(QStringLiteral("media.Resume"));
}

void TestVeldmakLauncherPower::sleepAndWake()
{
    m_kit->log().clear();
    MessageLog messages;
    QVERIFY(announce(*m_logind, QStringLiteral("PrepareForSleep"), true));
    QTRY_COMPARE(mediaCalls(), QStringList{QStringLiteral("media.Pause(suspend)")});

    // Woken while minimised: the video stays paused until the window is restored.
    m_window->showMinimized();
    QVERIFY(m_window->isMinimized());
    QVERIFY(announce(*m_logind, QStringLiteral("PrepareForSleep"), false));
    QTRY_VERIFY(messages.contains(QStringLiteral("[power] the system woke up from sleep")));
    QCOMPARE(mediaCalls(), (QStringList{QStringLiteral("media.Pause(suspend)"),
                                        QStringLiteral("media.Pause(minimize)")}));
    m_window->showNormal();
    QTRY_COMPARE(mediaCalls(), (QStringList{QStringLiteral("media.Pause(suspend)"),
                                            QStringLiteral("media.Pause(minimize)"),
                                            QStringLiteral("media.Resume(restore)")}));

    // Woken while shown: the video resumes.
    m_kit->log().clear();
    QVERIFY(announce(*m_logind, QStringLiteral("PrepareForSleep"), true));
    QVERIFY(announce(*m_logind, QStringLiteral("PrepareForSleep"), false));
    QTRY_COMPARE(mediaCalls(), (QStringList{QStringLiteral("media.Pause(suspend)"),
                                            QStringLiteral("media.Resume(resume)")}));
}

void TestVeldmakLauncherPower::shutdownAnnouncement()
{
    m_kit->log().clear();
    MessageLog messages;
    QVERIFY(announce(*m_logind, QStringLiteral("PrepareForShutdown"), false));
    QVERIFY(announce(*m_logind, QStringLiteral("PrepareForShutdown"), true));
    QTRY_VERIFY(messages.contains(QStringLiteral("[winEvent] the system is about to shut down or restart")));
    QCOMPARE(messages.messagesWith(QStringLiteral("[winEvent]")).size(), 1);
    QCOMPARE(mediaCalls(), QStringList());
    QVERIFY(m_window->isVisible());
}

void TestVeldmakLauncherPower::othersAreNotLogind()
{
    m_kit->log().clear();
    MessageLog messages;
    QDBusConnection impostor =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("impostor"));
    QVERIFY(impostor.isConnected());
    QVERIFY(announce(impostor, QStringLiteral("PrepareForSleep"), true));
    QVERIFY(announce(impostor, QStringLiteral("PrepareForShutdown"), true));
    // logind's own announcement comes after the impostor's on the bus.
    QVERIFY(announce(*m_logind, QStringLiteral("PrepareForSleep"), false));
    QTRY_VERIFY(messages.contains(QStringLiteral("[power] the system woke up from sleep")));
    QVERIFY(!messages.contains(QStringLiteral("[power] the system is going to sleep")));
    QVERIFY(!messages.contains(QStringLiteral("[winEvent]")));
    QCOMPARE(mediaCalls(), QStringList{QStringLiteral("media.Resume(resume)")});
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
}

QTEST_MAIN(TestVeldmakLauncherPower)
#include "tst_veldmaklauncher_power.moc"
