// logind's sleep and shutdown announcements and UPower's battery state reaching the main window,
// on a private session bus (dbus-run-session, VELDMARK_LOGIND_BUS=session,
// VELDMARK_UPOWER_BUS=session) where the test itself owns the names "org.freedesktop.login1" and
// "org.freedesktop.UPower" on connections of its own, and on a real X server (Xvfb) for the
// minimise and restore. Where UPower does not answer, /sys/class/power_supply of a fixture tree.
#include "LauncherWindowKit.h"
#include "MessageLog.h"

#include "MainWindow/LogindPowerWatcher.h"
#include "MainWindow/PowerSupplyStatus.h"
#include "MainWindow/UPowerWatcher.h"
#include "TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");

// Sends from whichever connection is passed in, so the same helper plays both logind and the
// impostor. The result says only that the bus answered, not who owns kService and not that the
// window has handled the signal, which is why callers poll with QTRY afterwards.
bool announce(QDBusConnection &bus, const QString &name, bool start)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, name);
    signal << start;
    if (!bus.send(signal))
        return false;
    // A round trip on the same connection: the bus has routed the signal once it answers.
    return bus.interface()->isServiceRegistered(kService).isValid();
}

const QString kUPower = QStringLiteral("org.freedesktop.UPower");
const QString kUPowerPath = QStringLiteral("/org/freedesktop/UPower");
const QString kDevicePath = QStringLiteral("/org/freedesktop/UPower/devices/DisplayDevice");

// UPower's daemon object: its "OnBattery" property.
class FakeUPowerDaemon : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UPower")
    Q_PROPERTY(bool OnBattery READ onBattery)

public:
    // Read through the exported property. Assigning value sends no signal, so a test that wants
    // the change noticed also calls changeProperty.
    bool onBattery() const { return value; }
    bool value = false;
};

// UPower's display device: its "Percentage" property.
class FakeDisplayDevice : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.UPower.Device")
    Q_PROPERTY(double Percentage READ percentage)

public:
    double percentage() const { return value; }
    double value = 80.0;
};

// Sets a property and announces it as UPower does, then waits until the bus has routed it.
bool changeProperty(QDBusConnection &bus, const QString &path, const QString &interface, const QString &name,
                    const QVariant &value)
{
    // Only the signal leaves from here. The fake object's own value is untouched, and the caller
    // assigns it separately where a later read should agree.
    QDBusMessage signal =
        QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    // The arguments are the interface that owns the property, the changed names with their new
    // values, and the names invalidated without a value, here none.
    signal << interface << QVariantMap{{name, value}} << QStringList();
    if (!bus.send(signal))
        return false;
    return bus.interface()->isServiceRegistered(kUPower).isValid();
}

// A /sys/class/power_supply tree: each supply a folder of one-line files.
bool writeSupply(const QString &root, const QString &name, const QMap<QString, QString> &files)
{
    // Each key becomes a file name and each value its single line, so a capacity of 42 is written
    // as "42" and a newline. The first file that fails ends the loop.
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (!TestEnvironment::writeFile(root + QStringLiteral("/sys/class/power_supply/") + name + QLatin1Char('/') + it.key(),
                                        it.value().toUtf8() + '\n'))
            return false;
    }
    return true;
}

} // namespace

// The slots share one window and run in the order declared, so each clears the call log or opens
// its own MessageLog before it looks at results. The slot that takes UPower off the bus comes last
// and gives the name back at its end.
class TestVeldmakLauncherPower : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sleepAndWake();
    void shutdownAnnouncement();
    void othersAreNotLogind();
    void batteryFromUPower();
    void sysfsStatus_data();
    void sysfsStatus();
    void withoutUPowerTheStatusComesFromSys();

private:
    QStringList mediaCalls() const;

    // Held by pointer because the connections are opened only in initTestCase; null tells
    // cleanupTestCase that there is nothing to disconnect.
    std::unique_ptr<QDBusConnection> m_logind;
    std::unique_ptr<QDBusConnection> m_upower;
    FakeUPowerDaemon m_daemon;
    FakeDisplayDevice m_device;
    std::unique_ptr<LauncherWindowKit> m_kit;
    std::unique_ptr<VeldmakLauncher> m_window;
};

void TestVeldmakLauncherPower::initTestCase()
{
    // A failed check in initTestCase keeps QtTest from running the test slots, so a wrong platform
    // or bus setting ends the run before any service name is claimed.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QCOMPARE(qEnvironmentVariable("VELDMARK_LOGIND_BUS"), QStringLiteral("session"));
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    LauncherWindowKit::prepareProcess();
    // A named connection has a unique bus name of its own, which makes the fake a separate peer on
    // the bus although it lives in the same process as the window.
    m_logind = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-logind")));
    QVERIFY(m_logind->isConnected());
    QVERIFY(m_logind->registerService(kService));
    QCOMPARE(qEnvironmentVariable("VELDMARK_UPOWER_BUS"), QStringLiteral("session"));
    m_upower = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-upower")));
    QVERIFY(m_upower->isConnected());
    // Both objects are exported before the name is taken, so whoever reacts to the name appearing
    // can already read the properties. The starting state is mains power and a charge of 80.
    QVERIFY(m_upower->registerObject(kUPowerPath, &m_daemon, QDBusConnection::ExportAllProperties));
    QVERIFY(m_upower->registerObject(kDevicePath, &m_device, QDBusConnection::ExportAllProperties));
    QVERIFY(m_upower->registerService(kUPower));

    m_kit = std::make_unique<LauncherWindowKit>();
    m_window = m_kit->makeWindow();
    auto *watcher = m_window->findChild<LogindPowerWatcher *>();
    QVERIFY(watcher);
    // Checked without polling: the watcher has to be listening by the time makeWindow returns, or
    // the first announcement could be lost.
    QVERIFY(watcher->isListening());
    QVERIFY(LauncherWindowKit::showAndExpose(*m_window));
}

void TestVeldmakLauncherPower::cleanupTestCase()
{
    // The window goes before the kit that made it, and both go before the connections are dropped.
    // QtTest calls this even after a failed initTestCase, hence the null checks below.
    m_window.reset();
    m_kit.reset();
    if (m_logind)
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
    if (m_upower)
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-upower"));
}

// Lists the pauses first and the resumes after them, whatever their order in time. A pause, a
// resume and another pause would read as pause, pause, resume, so the list shows order within each
// kind but not between the two.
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
    // The full list is compared, so a second pause for the same announcement would fail as well.
    QTRY_COMPARE(mediaCalls(), QStringList{QStringLiteral("media.Pause(suspend)")});

    // Woken while minimised: the video stays paused until the window is restored.
    m_window->showMinimized();
    QVERIFY(m_window->isMinimized());
    QVERIFY(announce(*m_logind, QStringLiteral("PrepareForSleep"), false));
    // The log line shows that the wake has been handled. Only after it does the absence of a
    // resume in the next comparison mean anything.
    QTRY_VERIFY(messages.contains(QStringLiteral("[power] the system woke up from sleep")));
    QCOMPARE(mediaCalls(), (QStringList{QStringLiteral("media.Pause(suspend)"),
                                        QStringLiteral("media.Pause(minimize)")}));
    m_window->showNormal();
    QTRY_COMPARE(mediaCalls(), (QStringList{QStringLiteral("media.Pause(suspend)"),
                                            QStringLiteral("media.Pause(minimize)"),
                                            QStringLiteral("media.Resume(restore)")}));

    // Woken while shown: the video resumes.
    m_kit->log().clear();
    // Sent back to back without waiting. Signals from one sender arrive in order, so the pause is
    // handled before the wake, and the resume reason is "resume" here rather than "restore"
    // because the window was not minimised.
    QVERIFY(announce(*m_logind, QStringLiteral("PrepareForSleep"), true));
    QVERIFY(announce(*m_logind, QStringLiteral("PrepareForSleep"), false));
    QTRY_COMPARE(mediaCalls(), (QStringList{QStringLiteral("media.Pause(suspend)"),
                                            QStringLiteral("media.Resume(resume)")}));
}

void TestVeldmakLauncherPower::shutdownAnnouncement()
{
    m_kit->log().clear();
    MessageLog messages;
    // False is sent first and must log nothing. It is handled before the true that follows, so
    // exactly one [winEvent] line afterwards proves that it stayed silent.
    QVERIFY(announce(*m_logind, QStringLiteral("PrepareForShutdown"), false));
    QVERIFY(announce(*m_logind, QStringLiteral("PrepareForShutdown"), true));
    QTRY_VERIFY(messages.contains(QStringLiteral("[winEvent] the system is about to shut down or restart")));
    QCOMPARE(messages.messagesWith(QStringLiteral("[winEvent]")).size(), 1);
    QCOMPARE(mediaCalls(), QStringList());
    // The announcement is only logged: playback was not touched and the window stays open.
    QVERIFY(m_window->isVisible());
}

void TestVeldmakLauncherPower::othersAreNotLogind()
{
    m_kit->log().clear();
    MessageLog messages;
    // This connection never asks for logind's name, so its signals carry the right path, interface
    // and member but come from the wrong sender.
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
    // The single resume comes from the genuine wake, although no pause went before it. A wake
    // resumes a shown window without checking for an earlier suspend.
    QCOMPARE(mediaCalls(), QStringList{QStringLiteral("media.Resume(resume)")});
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
}

// UPower switches to the battery and back and the charge falls below the low mark: each change
// of the power source logs the source and the charge and emits powerStatusChanged once; the
// low battery logs its charge once; an announcement that changes nothing stays silent.
void TestVeldmakLauncherPower::batteryFromUPower()
{
    auto *watcher = m_window->findChild<UPowerWatcher *>();
    QVERIFY(watcher);
    // Polled because the answer may arrive after the window was built. The spy and the message log
    // are created afterwards, so the initial status is not counted.
    QTRY_VERIFY(watcher->hasUPower());
    QSignalSpy changes(m_window.get(), &VeldmakLauncher::powerStatusChanged);
    MessageLog messages;
    const QString daemon = QStringLiteral("org.freedesktop.UPower");
    const QString device = QStringLiteral("org.freedesktop.UPower.Device");

    m_daemon.value = true;
    m_device.value = 55;
    // The charge goes first, so the source change that follows is logged with 55% and not with the
    // earlier 80%. The charge alone emits no powerStatusChanged, which is why one emission is
    // expected after both signals.
    QVERIFY(changeProperty(*m_upower, kDevicePath, device, QStringLiteral("Percentage"), 55.0));
    QVERIFY(changeProperty(*m_upower, kUPowerPath, daemon, QStringLiteral("OnBattery"), true));
    QTRY_COMPARE(changes.size(), 1);
    QCOMPARE(changes.first().first().toBool(), true);
    QCOMPARE(messages.messagesWith(QStringLiteral("[power] power status: on battery, 55%")).size(), 1);

    // The same value again is no change.
    QVERIFY(changeProperty(*m_upower, kUPowerPath, daemon, QStringLiteral("OnBattery"), true));
    // From 55 to 8 while on battery crosses the low mark, which brings the warning and one charge
    // line.
    m_device.value = 8;
    QVERIFY(changeProperty(*m_upower, kDevicePath, device, QStringLiteral("Percentage"), 8.0));
    QTRY_VERIFY(messages.contains(QStringLiteral("[power] the battery is low")));
    QCOMPARE(messages.messagesWith(QStringLiteral("[power] battery charge: 8%")).size(), 1);
    // The device object still holds 8 and the daemon still holds true. The expected "on mains, 7%"
    // can therefore come only from the values carried in the signals, not from reading the
    // properties again.
    QVERIFY(changeProperty(*m_upower, kDevicePath, device, QStringLiteral("Percentage"), 7.0));
    QVERIFY(changeProperty(*m_upower, kUPowerPath, daemon, QStringLiteral("OnBattery"), false));
    QTRY_COMPARE(changes.size(), 2);
    QCOMPARE(changes.last().first().toBool(), false);
    QCOMPARE(messages.messagesWith(QStringLiteral("[power] power status: on mains, 7%")).size(), 1);
    // Falling further from 8 to 7 does not repeat the warning.
    QCOMPARE(messages.messagesWith(QStringLiteral("[power] the battery is low")).size(), 1);
    // Two in all, one for the switch to battery and one for the return to mains; the repeated
    // OnBattery and the charge signals add none.
    QCOMPARE(messages.messagesWith(QStringLiteral("[power] the power status changed")).size(), 2);
}

void TestVeldmakLauncherPower::sysfsStatus_data()
{
    QTest::addColumn<QStringList>("supplies");
    QTest::addColumn<bool>("onBattery");
    QTest::addColumn<int>("percent");
    // Each supply: name, type, online or capacity, battery status.
    QTest::newRow("mains off, battery") << QStringList{"AC|Mains|0|", "BAT0|Battery|42|Discharging"} << true << 42;
    QTest::newRow("mains on, battery") << QStringList{"AC|Mains|1|", "BAT0|Battery|97|Charging"} << false << 97;
    // One mains supply online is enough to count as mains power. A percent of -1 means that no
    // usable charge was found.
    QTest::newRow("two mains, one on") << QStringList{"ADP0|Mains|0|", "ADP1|Mains|1|"} << false << -1;
    // With no mains supply listed, a discharging battery counts as running on battery.
    QTest::newRow("battery alone") << QStringList{"BAT1|Battery|12|Discharging"} << true << 12;
    // An empty tree reads as mains power without a charge, and the status is still marked known.
    QTest::newRow("no supply") << QStringList{} << false << -1;
    // 250 is not a percentage, so the charge is dropped to -1 while the power source is still
    // reported.
    QTest::newRow("capacity out of range") << QStringList{"AC|Mains|0|", "BAT0|Battery|250|Discharging"} << true << -1;
}

void TestVeldmakLauncherPower::sysfsStatus()
{
    QFETCH(QStringList, supplies);
    QFETCH(bool, onBattery);
    QFETCH(int, percent);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Created here because the row without supplies never calls writeSupply, yet still needs an
    // empty folder to read.
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("sys/class/power_supply"))));
    for (const QString &supply : std::as_const(supplies)) {
        // split keeps empty parts, so "AC|Mains|0|" gives four: AC, Mains, 0 and an empty status.
        // Index 3 therefore exists for every row.
        const QStringList parts = supply.split(QLatin1Char('|'));
        QMap<QString, QString> files{{QStringLiteral("type"), parts.at(1)}};
        if (parts.at(1) == QLatin1String("Mains"))
            files.insert(QStringLiteral("online"), parts.at(2));
        else
            files.insert(QStringLiteral("capacity"), parts.at(2)), files.insert(QStringLiteral("status"), parts.at(3));
        QVERIFY(writeSupply(root.path(), parts.at(0), files));
    }
    // The variable is set only around the read and removed before the checks, because a failing
    // check returns from the slot at once.
    qputenv("VELDMARK_SYSROOT", QFile::encodeName(root.path()));
    const PowerSupplyStatus status = PowerSupplyStatus::fromSysfs();
    qunsetenv("VELDMARK_SYSROOT");
    QVERIFY(status.known);
    QCOMPARE(status.onBattery, onBattery);
    QCOMPARE(status.percent, percent);
}

// UPower gone from the bus: the status the codes log is read from /sys.
void TestVeldmakLauncherPower::withoutUPowerTheStatusComesFromSys()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Mains offline and 33% match none of the charges the fake UPower has reported, so a 33 below
    // can come only from these files.
    QVERIFY(writeSupply(root.path(), QStringLiteral("AC"), {{"type", "Mains"}, {"online", "0"}}));
    QVERIFY(writeSupply(root.path(), QStringLiteral("BAT0"), {{"type", "Battery"}, {"capacity", "33"}, {"status", "Discharging"}}));
    QVERIFY(m_upower->unregisterService(kUPower));
    qputenv("VELDMARK_SYSROOT", QFile::encodeName(root.path()));
    // Opened before the watcher so that a message from its constructor is caught too.
    MessageLog messages;
    {
        // A fresh watcher that meets a bus without UPower from the start. The inner scope destroys
        // it before the fixture root is unset and the name returns.
        UPowerWatcher watcher;
        QTRY_VERIFY(messages.contains(QStringLiteral("[power] UPower does not answer:")));
        QVERIFY(!watcher.hasUPower());
        const PowerSupplyStatus status = watcher.status();
        QVERIFY(status.known);
        QVERIFY(status.onBattery);
        QCOMPARE(status.percent, 33);
    }
    qunsetenv("VELDMARK_SYSROOT");
    QVERIFY(m_upower->registerService(kUPower));
}

QTEST_MAIN(TestVeldmakLauncherPower)
#include "tst_veldmaklauncher_power.moc"
