// The flows that end the launcher: the hand-off to a fake updater in a program folder of the
// test's own, a missing updater, and a forced update refused. Each runs the application's event
// loop until the window's close ends it.
#include "Content/LauncherUpdate/launcherupdatemanager.h"

#include "KiteSmallInformationDialog.h"

#include "MessageLog.h"
#include "UpdateDialogs.h"
#include "UpdateWindowKit.h"

#include <QNetworkInformation>
#include <QtTest>

using kite_components::KiteSmallInformationDialog;

namespace {

// Presses the buttons of the update dialogs and follows what happens until the launcher process
// would end. Each test builds an UpdateWindowKit, sets its game, network and disk state, gets a
// window with the offer already open, clicks by button name and then enters the event loop through
// runUntilLauncherEnds(). The outcome is read back from the kit and the log: reported events, load
// steps, pause requests and the arguments the fake updater received. The clicks must come before
// the loop is entered, because the loop returns only when the launcher ends or the guard fires.
const QString kNewer = QStringLiteral("1.2.9.100");
constexpr qint64 kSize = 1048576;
const QString kTraceId = QStringLiteral("trace-quit");
// The slash, plus and equals signs are there because quoting or URL encoding could alter them; the
// tests expect the updater to receive this text unchanged.
const QString kOrder = QStringLiteral("U2FsdGVkX1+order/with+Base64=");

// Runs the application's event loop; 0 when the launcher ended it, 1 when it did not within
// the guard's time.
int runUntilLauncherEnds()
{
    // Without the guard a launcher that fails to end would hang the whole test run. After 30000 ms
    // exit(1) makes exec() return 1, and the callers' comparison with 0 fails instead.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(30000);
    // Qt ignores a quit requested while no loop is running, so a 0 here also shows that the end
    // was requested from within this loop and not during the click before it.
    const int result = QCoreApplication::exec();
    guard.stop();
    return result;
}

QStringList installerSubCategories(UpdateWindowKit &kit)
{
    // Keeps the order of recording, so last() is the newest report. An event without a
    // sub_category adds an empty string and is not skipped, which keeps exact list comparisons
    // strict.
    QStringList found;
    for (const RecordingEventSink::Event &event : kit.installerEvents())
        found << event.params.value(QStringLiteral("sub_category")).toString();
    return found;
}

} // namespace

class TestLauncherUpdateQuit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void updateNowStartsTheUpdater();
    void updaterMissing();
    void forcedRefusalPausesAndCloses_data();
    void forcedRefusalPausesAndCloses();
    void confirmYesPausesAndStarts();
    void confirmForcedQuit();

private:
    std::unique_ptr<VeldmakLauncher> windowWithOffer(UpdateWindowKit &kit, bool forced);
};

void TestLauncherUpdateQuit::initTestCase()
{
    LauncherWindowKit::prepareProcess();
}

std::unique_ptr<VeldmakLauncher> TestLauncherUpdateQuit::windowWithOffer(UpdateWindowKit &kit, bool forced)
{
    // Online and with just enough room: accepting goes all the way.
    kit.reachability = {true, int(QNetworkInformation::Reachability::Online)};
    // 6 * 1048576 = 6291456 bytes is the smallest amount that passes for the offered package; one
    // byte less is refused.
    kit.setFreeBytes(6 * kSize);
    return kit.makeWindowWithOffer(forced, kTraceId, kOrder);
}

void TestLauncherUpdateQuit::updateNowStartsTheUpdater()
{
    UpdateWindowKit kit;
    QVERIFY(kit.installFakeUpdater());
    const auto window = windowWithOffer(kit, false);
    QVERIFY(window);
    // Created before the click, so it holds what is logged during the click as well as during the
    // event loop.
    MessageLog messages;
    QVERIFY(updatedialogs::click(*updatedialogs::find(*window, QStringLiteral("updateDlg")), QStringLiteral("yes")));
    QCOMPARE(runUntilLauncherEnds(), 0);

    // The updater is a process of its own and may record its arguments only after the loop has
    // ended, so the comparison is retried. The order of the four arguments is part of the check.
    QTRY_COMPARE(kit.updaterArguments(),
                 QStringList({QStringLiteral("--from-mainprogram"), QStringLiteral("launcherVersion:1.2.8.2345"),
                              QStringLiteral("traceId:") + kTraceId, QStringLiteral("encryptedUpdateInfo:") + kOrder}));
    QList<int> steps = kit.loadSteps();
    // indexOf() gives -1 for an absent step. Without this line a missing 47 would still satisfy
    // the next check, since any position of 50 is greater than -1.
    QVERIFY(steps.indexOf(47) >= 0);
    QVERIFY(steps.indexOf(50) > steps.indexOf(47));
    QVERIFY(steps.contains(-300));
    QCOMPARE(installerSubCategories(kit), QStringList({QStringLiteral("explore"), QStringLiteral("click_start")}));
    const RecordingEventSink::Event clickStart = kit.installerEvents().last();
    QCOMPARE(clickStart.params.value(QStringLiteral("category")).toString(), QStringLiteral("update_panel"));
    // In these reports "0" means that the check passed and "1" that it failed. In the type field
    // "0" marks an optional update and "1" a forced one.
    QCOMPARE(clickStart.params.value(QStringLiteral("network_check")).toString(), QStringLiteral("0"));
    QCOMPARE(clickStart.params.value(QStringLiteral("disk_space_check")).toString(), QStringLiteral("0"));
    QCOMPARE(clickStart.params.value(QStringLiteral("update_version")).toString(), kNewer);
    QCOMPARE(clickStart.params.value(QStringLiteral("type")).toString(), QStringLiteral("0"));
    QVERIFY(messages.contains(QStringLiteral("[VeldmakLauncher|UpdateLauncher_StartUpdater_Success] traceId=%1 "
                                             "start update.exe success")
                                  .arg(kTraceId)));
    QVERIFY(messages.contains(QStringLiteral("[VeldmakLauncher|UpdateLauncher_QuitLauncher] traceId=%1 quit launcher")
                                  .arg(kTraceId)));
    QVERIFY(!window->isVisible());
    // No game download ran: nothing was paused.
    QVERIFY(kit.game().events().isEmpty());
}

void TestLauncherUpdateQuit::updaterMissing()
{
    UpdateWindowKit kit;
    // No fake updater is installed here, so the start must fail. The launcher is still expected to
    // end normally, with result 0.
    const auto window = windowWithOffer(kit, true);
    QVERIFY(window);
    MessageLog messages;
    QVERIFY(updatedialogs::click(*updatedialogs::find(*window, QStringLiteral("updateDlg")), QStringLiteral("yes")));
    QCOMPARE(runUntilLauncherEnds(), 0);
    // Compares a whole log line, including its leading C, and not just a part of it as
    // messages.contains() does below.
    QVERIFY(messages.lines().contains(QStringLiteral("C [VeldmakLauncher|UpdateLauncher_StartUpdater_Failed] "
                                                     "traceId=%1 start update.exe failed, file exist: false")
                                          .arg(kTraceId)));
    QVERIFY(messages.contains(QStringLiteral("quit launcher")));
    QVERIFY(!window->isVisible());
}

void TestLauncherUpdateQuit::forcedRefusalPausesAndCloses_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("event");
    // On a forced offer the "no" button reads quit, yet it reports the same click_later as the
    // later button of an optional offer.
    QTest::newRow("quit") << "no" << "click_later";
    QTest::newRow("title close button") << "close" << "click_x";
}

void TestLauncherUpdateQuit::forcedRefusalPausesAndCloses()
{
    QFETCH(QString, button);
    QFETCH(QString, event);
    UpdateWindowKit kit;
    QVERIFY(kit.installFakeUpdater());
    // Gives the refusal a running game update to pause; with none running no pause event would be
    // recorded.
    kit.game().setUpdating(true);
    const auto window = windowWithOffer(kit, true);
    QVERIFY(window);
    QVERIFY(updatedialogs::click(*updatedialogs::find(*window, QStringLiteral("updateDlg")), button));
    // Checked before the event loop runs: the pause has to be requested during the click itself,
    // ahead of the launcher's end.
    QCOMPARE(kit.game().events().size(), 1);
    QCOMPARE(kit.game().events().first().first, UserClickedPause);
    QCOMPARE(installerSubCategories(kit).last(), event);
    QCOMPARE(kit.installerEvents().last().params.value(QStringLiteral("type")).toString(), QStringLiteral("1"));
    QCOMPARE(runUntilLauncherEnds(), 0);
    QVERIFY(!window->isVisible());
    QVERIFY(kit.loadSteps().contains(-300));
    // Refused: nothing was started.
    QVERIFY(kit.updaterArguments().isEmpty());
    QVERIFY(!kit.loadSteps().contains(50));
}

void TestLauncherUpdateQuit::confirmYesPausesAndStarts()
{
    UpdateWindowKit kit;
    QVERIFY(kit.installFakeUpdater());
    // With a game update running, "yes" on the offer opens a second dialog instead of starting the
    // updater.
    kit.game().setUpdating(true);
    const auto window = windowWithOffer(kit, false);
    QVERIFY(window);
    QVERIFY(updatedialogs::click(*updatedialogs::find(*window, QStringLiteral("updateDlg")), QStringLiteral("yes")));
    KiteSmallInformationDialog *confirm = updatedialogs::find(*window, QStringLiteral("ConfirmUpdateLauncherDlg"));
    QVERIFY(confirm);
    QVERIFY(kit.game().events().isEmpty());
    QVERIFY(updatedialogs::click(*confirm, QStringLiteral("yes")));
    QCOMPARE(kit.game().events().size(), 1);
    QCOMPARE(kit.game().events().first().first, UserClickedPause);
    QCOMPARE(kit.game().events().first().second, QString());
    QCOMPARE(runUntilLauncherEnds(), 0);
    QTRY_COMPARE(kit.updaterArguments().value(0), QStringLiteral("--from-mainprogram"));
    // Index 3 is the last of the four arguments. value() gives an empty string for a short list,
    // so a missing argument fails the comparison without an out-of-range access.
    QCOMPARE(kit.updaterArguments().value(3), QStringLiteral("encryptedUpdateInfo:") + kOrder);
    // The confirmation runs no network check and reports nothing of its own.
    QCOMPARE(installerSubCategories(kit), QStringList{QStringLiteral("explore")});
    // The updater has been started, yet step 50 is not recorded on this path, unlike when "yes" on
    // the offer starts it directly.
    QVERIFY(!kit.loadSteps().contains(50));
}

void TestLauncherUpdateQuit::confirmForcedQuit()
{
    UpdateWindowKit kit;
    QVERIFY(kit.installFakeUpdater());
    kit.game().setUpdating(true);
    const auto window = windowWithOffer(kit, true);
    QVERIFY(window);
    QVERIFY(updatedialogs::click(*updatedialogs::find(*window, QStringLiteral("updateDlg")), QStringLiteral("yes")));
    KiteSmallInformationDialog *confirm = updatedialogs::find(*window, QStringLiteral("ConfirmUpdateLauncherDlg"));
    QVERIFY(confirm);
    QVERIFY(updatedialogs::click(*confirm, QStringLiteral("no")));
    // Refusing a forced update in the confirmation still pauses the game once before the launcher
    // ends, and the updater is not started.
    QCOMPARE(kit.game().events().size(), 1);
    QCOMPARE(runUntilLauncherEnds(), 0);
    QVERIFY(!window->isVisible());
    QVERIFY(kit.updaterArguments().isEmpty());
}

QTEST_MAIN(TestLauncherUpdateQuit)
#include "tst_launcherupdate_quit.moc"
