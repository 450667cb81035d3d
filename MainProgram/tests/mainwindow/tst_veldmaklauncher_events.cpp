// The main window's tray, minimise, game exit, power codes, network statuses and memory log,
// offscreen with recording views.
#include "LauncherWindowKit.h"
#include "MessageLog.h"
#include "TestEnvironment.h"

#include "Setting/NxSDKSetting.h"

#include "KiteMenu.h"
#include "platform/RegistryKey.h"
#include "commontool/CommonSDKTools.h"
#include "translation/TranslationManager.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidgetAction>
#include <QtTest>

#include <thread>

using kite_components::KiteMenu;

namespace {

// Feeds a VeldmakLauncher the events that reach it from outside the top bar's close button and
// checks the reaction through signals, log lines and recorded media calls. Tests build their own
// kit and window, clear the call log once the set-up is done, send one stimulus and compare exact
// lists. The emitted signals and direct calls stand in for the tray, the system and the game
// process, so no real one is needed. Settings, the uninstall entry and the environment are shared
// by the process, so tests that depend on them set them first.
constexpr quint64 kGiB = 1073741824ULL;

QString translated(const QString &key)
{
    return TranslationManager::instance()->translate(key, QStringLiteral("Global"));
}

// The type and the address follow the flag, so a test can describe a whole sequence of statuses
// with booleans alone.
NetworkMonitor::NetworkStatus statusOf(bool connected)
{
    NetworkMonitor::NetworkStatus status;
    status.connected = connected;
    status.type = connected ? 1 : 0;
    status.ip = connected ? "192.168.1.20" : "";
    return status;
}

// Pauses are listed before resumes whatever their real order, so this is not a timeline: a resume
// followed by a pause also reads as pause, resume. The order within each group is kept.
QStringList mediaCalls(LauncherWindowKit &kit)
{
    return kit.log().callsStartingWith(QStringLiteral("media.Pause"))
           + kit.log().callsStartingWith(QStringLiteral("media.Resume"));
}

} // namespace

// Qt Test calls the _data slots to fill the tables and then runs the matching test once per row,
// with a fresh window in each row.
class TestVeldmakLauncherEvents : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void trayIcon();
    void trayActivation_data();
    void trayActivation();
    void trayRestoreItem();
    void trayQuitEndsTheEventLoop();
    void minimiseAndRestore();
    void gameExit_data();
    void gameExit();
    void powerCodes_data();
    void powerCodes();
    void resumeWhileMinimised();
    void nativeMessages_data();
    void nativeMessages();
    void networkStatuses_data();
    void networkStatuses();
    void networkStatusFromThePollThread();
    void memoryLog_data();
    void memoryLog();
};

void TestVeldmakLauncherEvents::initTestCase()
{
    LauncherWindowKit::prepareProcess();
}

void TestVeldmakLauncherEvents::trayIcon()
{
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    // Found as a child of the window, which therefore owns the icon and takes it along when it is
    // destroyed.
    auto *tray = window->findChild<QSystemTrayIcon *>();
    QVERIFY(tray);
    QVERIFY(tray->isVisible());
    QVERIFY(!tray->icon().isNull());
    QCOMPARE(tray->toolTip(), translated(QStringLiteral("Veldmark")));
    auto *menu = qobject_cast<KiteMenu *>(tray->contextMenu());
    QVERIFY(menu);
    QCOMPARE(menu->parent(), window.get());
    // Number and order both matter: the restore and quit tests below pick their items by index 0
    // and 1.
    QCOMPARE(menu->actions().size(), 2);
    QCOMPARE(menu->actions().at(0)->objectName(), QStringLiteral("restoreAction"));
    QCOMPARE(menu->actions().at(1)->objectName(), QStringLiteral("quitAction"));
    QCOMPARE(menu->GetItemText(QStringLiteral("restoreAction")), translated(QStringLiteral("show main window")));
    QCOMPARE(menu->GetItemText(QStringLiteral("quitAction")), translated(QStringLiteral("quit process")));
}

void TestVeldmakLauncherEvents::trayActivation_data()
{
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    QTest::addColumn<bool>("restores");
    QTest::newRow("single click") << QSystemTrayIcon::Trigger << false;
    QTest::newRow("context") << QSystemTrayIcon::Context << false;
    QTest::newRow("middle click") << QSystemTrayIcon::MiddleClick << false;
    QTest::newRow("unknown") << QSystemTrayIcon::Unknown << false;
    // Only a double click brings the window back. A context request in particular must leave it
    // hidden, since the menu offers its own restore item.
    QTest::newRow("double click") << QSystemTrayIcon::DoubleClick << true;
}

void TestVeldmakLauncherEvents::trayActivation()
{
    QFETCH(QSystemTrayIcon::ActivationReason, reason);
    QFETCH(bool, restores);
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    window->hide();
    // Showing and hiding the window may already have made media calls; clearing here leaves only
    // those caused by the activation.
    kit.log().clear();
    // Emitting the icon's own signal takes the place of a real click, which the offscreen platform
    // cannot deliver.
    emit window->findChild<QSystemTrayIcon *>()->activated(reason);
    QCOMPARE(window->isVisible(), restores);
    QCOMPARE(mediaCalls(kit), restores ? QStringList{QStringLiteral("media.Resume(resume)")} : QStringList());
}

void TestVeldmakLauncherEvents::trayRestoreItem()
{
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    window->hide();
    kit.log().clear();
    auto *menu = window->findChild<KiteMenu *>();
    menu->actions().at(0)->trigger();
    QVERIFY(window->isVisible());
    QCOMPARE(mediaCalls(kit), QStringList{QStringLiteral("media.Resume(resume)")});
    // Not a double click: the next show is an ordinary one.
    window->hide();
    window->show();
    // One entry per show: "0" for the first, "2" for the menu item and "2" for the plain hide and
    // show. Clearing the call log does not touch this list, so the first show is still in it.
    QCOMPARE(kit.loginTypes(), (QStringList{"0", "2", "2"}));
}

void TestVeldmakLauncherEvents::trayQuitEndsTheEventLoop()
{
    // The stored choice is the tray, so the loop ending below shows that the quit item does not
    // consult it.
    NxSDKSetting::instance()->setDirectClose(false);
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    window->hide();
    auto *quit = window->findChild<KiteMenu *>()->actions().at(1);
    // Triggered from inside the running loop, since a quit before exec() would be lost. The second
    // timer ends a hanging loop with 99, which fails the comparison with 0.
    QTimer::singleShot(0, window.get(), [quit] { quit->trigger(); });
    QTimer::singleShot(10000, this, [] { QCoreApplication::exit(99); });
    QCOMPARE(QCoreApplication::exec(), 0);
    // Past the close path: no close event, no exit report.
    QVERIFY(!kit.loadSteps().contains(-300));
    QVERIFY(!kit.log().contains(QStringLiteral("content.cleanupBeforeExit()")));
}

void TestVeldmakLauncherEvents::minimiseAndRestore()
{
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    kit.log().clear();
    emit kit.views().topBar()->WindowMiniumEvent();
    QVERIFY(window->isMinimized());
    // Minimising through the top bar records load step 290 as its latest step.
    QCOMPARE(kit.loadSteps().last(), 290);
    // A second state change that leaves it minimised changes nothing.
    window->setWindowState(window->windowState() | Qt::WindowMinimized);
    window->showNormal();
    // Exactly one pause and one resume, each with its own reason: "minimize" and "restore" here,
    // where the tray and power paths use "resume".
    QCOMPARE(mediaCalls(kit), (QStringList{QStringLiteral("media.Pause(minimize)"),
                                           QStringLiteral("media.Resume(restore)")}));
}

void TestVeldmakLauncherEvents::gameExit_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("shows");
    // An invalid QVariant stands for a missing value. Missing counts as yes, and of the numbers
    // tested only 0 keeps the window hidden after the game ends.
    QTest::newRow("absent") << QVariant() << true;
    QTest::newRow("0") << QVariant(0) << false;
    QTest::newRow("1") << QVariant(1) << true;
    QTest::newRow("2") << QVariant(2) << true;
}

void TestVeldmakLauncherEvents::gameExit()
{
    QFETCH(QVariant, value);
    QFETCH(bool, shows);
    const RegistryKey entry = CommonSDKTools::uninstallRegistry();
    // The entry outlives a row, so the "absent" row has to remove the value and cannot just leave
    // it unset; otherwise it would read what an earlier run stored.
    if (value.isValid())
        QVERIFY(entry.setValue(QStringLiteral("IsStartGameLauncher"), value));
    else
        entry.remove(QStringLiteral("IsStartGameLauncher"));
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    // The start of the game hides the window, which gives the exit signal below something to undo.
    emit kit.views().contentPage()->gameStarted();
    QVERIFY(!window->isVisible());
    kit.log().clear();
    emit kit.views().contentPage()->gameExit(0, QProcess::NormalExit);
    QCOMPARE(window->isVisible(), shows);
    // When the window stays hidden the media stays paused too: no resume without a visible window.
    QCOMPARE(mediaCalls(kit), shows ? QStringList{QStringLiteral("media.Resume(resume)")} : QStringList());
}

void TestVeldmakLauncherEvents::powerCodes_data()
{
    QTest::addColumn<quint64>("code");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("media");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("statusSignals");
    // The two suspend codes act alike, and so do the two resume codes. In each case there is one
    // signal, one media call and one log line.
    QTest::newRow("PBT_APMSUSPEND") << quint64(4) << "suspend" << "media.Pause(suspend)" << 1 << 0;
    QTest::newRow("PBT_APMSTANDBY") << quint64(5) << "suspend" << "media.Pause(suspend)" << 1 << 0;
    QTest::newRow("PBT_APMRESUMESUSPEND") << quint64(7) << "resumed" << "media.Resume(resume)" << 1 << 0;
    QTest::newRow("PBT_APMRESUMESTANDBY") << quint64(8) << "resumed" << "media.Resume(resume)" << 1 << 0;
    // The battery codes log the state they find besides their own line; a status change is
    // also announced.
    QTest::newRow("PBT_APMBATTERYLOW") << quint64(9) << "" << "" << 2 << 0;
    QTest::newRow("PBT_APMPOWERSTATUSCHANGE") << quint64(10) << "" << "" << 2 << 1;
    // This code is logged but triggers nothing; code 6 in the next row is not even logged.
    QTest::newRow("PBT_POWERSETTINGCHANGE") << quint64(0x8013) << "" << "" << 1 << 0;
    QTest::newRow("other") << quint64(6) << "" << "" << 0 << 0;
}

void TestVeldmakLauncherEvents::powerCodes()
{
    QFETCH(quint64, code);
    QFETCH(QString, signal);
    QFETCH(QString, media);
    QFETCH(int, lines);
    QFETCH(int, statusSignals);
    // A machine on mains with a charging battery, whatever this machine has.
    QTemporaryDir sysroot;
    QVERIFY(sysroot.isValid());
    // A small copy of the Linux power supply tree, with one mains adapter online and one battery
    // at 80 percent. The battery codes read it to log the state they find, so their line count
    // does not depend on the machine.
    const QString supplies = sysroot.path() + QStringLiteral("/sys/class/power_supply/");
    QVERIFY(TestEnvironment::writeFile(supplies + QStringLiteral("AC/type"), "Mains\n"));
    QVERIFY(TestEnvironment::writeFile(supplies + QStringLiteral("AC/online"), "1\n"));
    QVERIFY(TestEnvironment::writeFile(supplies + QStringLiteral("BAT0/type"), "Battery\n"));
    QVERIFY(TestEnvironment::writeFile(supplies + QStringLiteral("BAT0/capacity"), "80\n"));
    QVERIFY(TestEnvironment::writeFile(supplies + QStringLiteral("BAT0/status"), "Charging\n"));
    // Set before the window is built and still set when the broadcast is handled, so reads of the
    // power state in between see the prepared tree.
    qputenv("VELDMARK_SYSROOT", QFile::encodeName(sysroot.path()));
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    QSignalSpy suspend(window.get(), &VeldmakLauncher::systemAboutToSuspend);
    QSignalSpy resumed(window.get(), &VeldmakLauncher::systemResumed);
    QSignalSpy power(window.get(), &VeldmakLauncher::powerStatusChanged);
    MessageLog messages;
    kit.log().clear();
    window->handlePowerBroadcast(code, 0);
    // Taken back before the comparisons, because a failing one returns at once and would leave the
    // variable set for the next row.
    qunsetenv("VELDMARK_SYSROOT");
    QCOMPARE(suspend.size(), signal == QLatin1String("suspend") ? 1 : 0);
    QCOMPARE(resumed.size(), signal == QLatin1String("resumed") ? 1 : 0);
    QCOMPARE(power.size(), statusSignals);
    QCOMPARE(mediaCalls(kit), media.isEmpty() ? QStringList() : QStringList{media});
    // Counts the lines by their tag. For code 9 that makes two: the code's own line and the one
    // with the battery state.
    QCOMPARE(messages.messagesWith(QStringLiteral("[power]")).size(), lines);
}

void TestVeldmakLauncherEvents::resumeWhileMinimised()
{
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    QVERIFY(LauncherWindowKit::showAndExpose(*window));
    // Minimising already pauses the media; the log is cleared next, so that pause is not part of
    // the lists below.
    window->showMinimized();
    kit.log().clear();
    window->handlePowerBroadcast(4, 0);
    window->handlePowerBroadcast(7, 0);
    // The resume code adds nothing while the window is minimised, because playing media nobody can
    // see would undo the minimise pause. Media starts again only when the window is restored, with
    // "restore" as the reason.
    QCOMPARE(mediaCalls(kit), QStringList{QStringLiteral("media.Pause(suspend)")});
    window->showNormal();
    QCOMPARE(mediaCalls(kit), (QStringList{QStringLiteral("media.Pause(suspend)"),
                                           QStringLiteral("media.Resume(restore)")}));
}

void TestVeldmakLauncherEvents::nativeMessages_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<quint32>("message");
    QTest::addColumn<quint64>("wParam");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<QString>("log");
    QTest::newRow("power, generic") << QByteArray("windows_generic_MSG") << 0x218u << quint64(4) << true << "[power]";
    QTest::newRow("power, dispatcher") << QByteArray("windows_dispatcher_MSG") << 0x218u << quint64(7) << true << "[power]";
    // The power message counts as handled whatever its code, even one that is neither logged nor
    // acted on.
    QTest::newRow("power, unknown code") << QByteArray("windows_generic_MSG") << 0x218u << quint64(6) << true << "";
    QTest::newRow("query end session") << QByteArray("windows_generic_MSG") << 0x11u << quint64(0) << false
                                       << "about to shut down";
    // wParam tells whether the session really ends: 1 is logged, 0 means it was cancelled and
    // leaves no line. Neither is claimed as handled, so Qt still gets to see the message.
    QTest::newRow("end session") << QByteArray("windows_generic_MSG") << 0x16u << quint64(1) << false
                                 << "the session ends";
    QTest::newRow("end session cancelled") << QByteArray("windows_generic_MSG") << 0x16u << quint64(0) << false << "";
    QTest::newRow("other message") << QByteArray("windows_generic_MSG") << 0x10u << quint64(0) << false << "";
    // The same numbers as the first row under another event type. The filter has to look at the
    // type before it reads the pointer as a window message, since other platforms pass different
    // structures.
    QTest::newRow("xcb event") << QByteArray("xcb_generic_event_t") << 0x218u << quint64(4) << false << "";
}

void TestVeldmakLauncherEvents::nativeMessages()
{
    QFETCH(QByteArray, type);
    QFETCH(quint32, message);
    QFETCH(quint64, wParam);
    QFETCH(bool, handled);
    QFETCH(QString, log);
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    MessageLog messages;
    VeldmakLauncher::WindowMessage msg;
    msg.message = message;
    msg.wParam = wParam;
    // Starts at 0, so a 1 afterwards was written by the filter, and a 0 shows that it left
    // unhandled messages alone.
    qintptr result = 0;
    QCOMPARE(window->nativeEventFilter(type, &msg, &result), handled);
    QCOMPARE(result, handled ? 1 : 0);
    // With no text expected, both tags must be missing; a check for one alone would miss a line
    // from the other branch.
    if (log.isEmpty())
        QVERIFY(messages.messagesWith(QStringLiteral("[power]")).isEmpty()
                && messages.messagesWith(QStringLiteral("[winEvent]")).isEmpty());
    else
        QVERIFY(messages.contains(log));
    // Without a result pointer the power message still counts as handled.
    QCOMPARE(window->nativeEventFilter(type, &msg, nullptr), handled);
}

void TestVeldmakLauncherEvents::networkStatuses_data()
{
    QTest::addColumn<QList<bool>>("statuses");
    QTest::addColumn<int>("disconnections");
    QTest::addColumn<int>("changeLines");
    // Only a change from connected to disconnected is passed on, so a start without a network is
    // not reported as a loss. The log line is written only on becoming connected.
    QTest::newRow("first disconnected") << QList<bool>{false} << 0 << 0;
    QTest::newRow("two disconnected") << QList<bool>{false, false} << 0 << 0;
    QTest::newRow("first connected") << QList<bool>{true} << 0 << 1;
    QTest::newRow("connected, disconnected") << QList<bool>{true, false} << 1 << 1;
    QTest::newRow("connected, two disconnected") << QList<bool>{true, false, false} << 1 << 1;
    QTest::newRow("connected twice, disconnected") << QList<bool>{true, true, false} << 1 << 1;
    // Two losses and two returns: true logs, false relays, true logs again, false relays again.
    // That gives 2 and 2, while a repeated status in the rows above adds nothing.
    QTest::newRow("flapping") << QList<bool>{true, false, true, false} << 2 << 2;
}

void TestVeldmakLauncherEvents::networkStatuses()
{
    QFETCH(QList<bool>, statuses);
    QFETCH(int, disconnections);
    QFETCH(int, changeLines);
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    // The monitor's own first (disconnected) status is out of the way.
    QTest::qWait(20);
    // Attached after the wait, so nothing the monitor reported by itself is counted.
    QSignalSpy relayed(NxSDKSetting::instance(), &NxSDKSetting::sigNetworkdisconnected);
    MessageLog messages;
    for (const bool connected : statuses)
        emit window->networkchange(statusOf(connected));
    // Checked without another turn of the event loop: a status emitted on the window's own thread
    // is handled before the emit returns.
    QCOMPARE(relayed.size(), disconnections);
    QCOMPARE(messages.messagesWith(QStringLiteral(" network status changed ")).size(), changeLines);
}

void TestVeldmakLauncherEvents::networkStatusFromThePollThread()
{
    LauncherWindowKit kit;
    // Set before the window is built, so that its monitor finds a connection on the first poll.
    kit.networkConnected = true;
    MessageLog messages;
    const auto window = kit.makeWindow();
    QTRY_VERIFY(messages.contains(QStringLiteral("[network] status true")));
    // The window has to know it is connected before the next step, because a disconnected status
    // is relayed only after a connected one.
    QTRY_COMPARE(messages.messagesWith(QStringLiteral(" network status changed ")).size(), 1);

    // Emitted on another thread, a status arrives on the window's.
    QSignalSpy relayed(NxSDKSetting::instance(), &NxSDKSetting::sigNetworkdisconnected);
    // Joined straight away, so the window captured by reference outlives the thread. By then the
    // status has been emitted but only queued for the window's thread.
    std::thread other([&window] { emit window->networkchange(statusOf(false)); });
    other.join();
    // Still 0 because this thread has not run its event loop since the emit. The retrying
    // comparison below runs it, and the queued status arrives.
    QCOMPARE(relayed.size(), 0);
    QTRY_COMPARE(relayed.size(), 1);
}

void TestVeldmakLauncherEvents::memoryLog_data()
{
    QTest::addColumn<quint64>("workingSet");
    QTest::addColumn<quint64>("total");
    QTest::addColumn<QString>("levels");
    // A zero working set or a zero total means the measurement failed. That gives a single warning
    // and no line with figures.
    QTest::newRow("no working set") << quint64(0) << 16 * kGiB << "W";
    // The brackets keep the shift apart from the stream operator, so the value is 100 MiB. Sums
    // and products in the other rows need none, as they bind more tightly than <<.
    QTest::newRow("no total") << 100 * (quint64(1) << 20) << quint64(0) << "W";
    QTest::newRow("ordinary") << 512 * (quint64(1) << 20) << 16 * kGiB << "I";
    QTest::newRow("1 GiB") << kGiB << 16 * kGiB << "I";
    // The limits are exclusive: exactly 1 GiB is still ordinary and one byte more adds a warning.
    // In the same way 2 GiB only warns, and one byte more gives a critical line in place of the
    // warning, not in addition to it.
    QTest::newRow("1 GiB + 1") << kGiB + 1 << 16 * kGiB << "IW";
    QTest::newRow("2 GiB") << 2 * kGiB << 16 * kGiB << "IW";
    QTest::newRow("2 GiB + 1") << 2 * kGiB + 1 << 16 * kGiB << "IC";
}

void TestVeldmakLauncherEvents::memoryLog()
{
    QFETCH(quint64, workingSet);
    QFETCH(quint64, total);
    QFETCH(QString, levels);
    LauncherWindowKit kit;
    const auto window = kit.makeWindow();
    // Working set, private bytes and peak, in that order; the 300 MiB and 3 GiB come back as 300
    // and 3072 in the expected line.
    kit.processMemory = {workingSet, 300ULL << 20, 3 * kGiB};
    // Total, available, used and load percent. The log line names used before available, so 10 GiB
    // appears as 10240 ahead of 6144.
    kit.systemMemory = {total, 6 * kGiB, 10 * kGiB, 62};
    MessageLog messages;
    window->logMemoryUsage();
    const QStringList lines = messages.lines(QStringLiteral("[VeldmakLauncher|CollectMemoryUsage]"));
    QString found;
    // Each captured line starts with a letter for its level, so "IC" means an information line
    // followed by a critical one. Comparing the joined letters checks number, order and level
    // together.
    for (const QString &line : lines)
        found += line.at(0);
    QCOMPARE(found, levels);
    if (levels == QLatin1String("W")) {
        QCOMPARE(lines.first(), QStringLiteral("W [VeldmakLauncher|CollectMemoryUsage] collect failed"));
        return;
    }
    // Shifting by 20 turns bytes into whole MiB and drops the rest: 1 GiB + 1 prints as 1024, the
    // same as 1 GiB, although only the former warns. The level is therefore decided on bytes.
    const QString expected =
        QStringLiteral("[VeldmakLauncher|CollectMemoryUsage] processWorkingSetMB=%1 processPrivateMB=300 "
                       "systemUsedMB=10240 systemAvailMB=6144 systemTotalMB=%2 systemLoadPercent=62 "
                       "processPeakWorkingSetMB=3072")
            .arg(workingSet >> 20)
            .arg(total >> 20);
    // Skips the level letter and the space after it. The warning or critical line repeats the
    // information line's text, so one expected string fits them all.
    for (const QString &line : lines)
        QCOMPARE(line.mid(2), expected);
}

// Provides main() with a QApplication, which the widgets and the tray icon need. The moc output
// follows because the test class is declared in this source file.
QTEST_MAIN(TestVeldmakLauncherEvents)
#include "tst_veldmaklauncher_events.moc"
