// The launcher update manager against a recording client: when it asks, and which answers it
// passes on to the main window.
#include "Content/LauncherUpdate/launcherupdatemanager.h"

#include "LauncherConstants.h"
#include "log/NxSdkTraceLogManager.h"

#include "MainWindowCallLog.h"
#include "MessageLog.h"
#include "UpdateRequestSource.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Must stay above the running version, yet below the "1.2.10" used further down: the third number
// decides, 9 against 10, although as text "1.2.10" sorts first.
const QString kNewer = QStringLiteral("1.2.9.100");

// The trace id currently set for the update module. The first check and the timer's checks replace
// it, a check by hand does not.
QString moduleTraceId()
{
    return NxSdkTraceLogManager::instance()->getTraceId(TraceLogEnum::LogModule::LauncherUpdate);
}

// Accepts exactly 32 lowercase hex digits, without dashes or braces. The pattern is static, so it
// is compiled once.
bool isTraceId(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}$"));
    return form.match(text).hasMatch();
}

} // namespace

// The tests drive the manager by calling its slots and by emitting the client's answers. They
// never wait for the real timer, and the spies are read right after each answer.
class TestLauncherUpdate : public QObject
{
    Q_OBJECT

private slots:
    void firstCheckInRelease();
    void nothingOutsideRelease();
    void timerCheck();
    void manualCheck();
    void decisionTable_data();
    void decisionTable();
    void snoozeAndRestart();
    void laterIsNotOfferedAgainByTheTimer();
    void manualCheckWithoutAnswerStaysManual();
    void noUpdateAnswers_data();
    void noUpdateAnswers();
    void clientGoneFirst();
    void oneInstance();
};

void TestLauncherUpdate::firstCheckInRelease()
{
    MainWindowCallLog log;
    UpdateRequestSource client(log);
    // Must exist before the manager, which logs its first check while it is being constructed.
    MessageLog messages;
    LauncherUpdateManager manager(&client, true);
    // The constructor itself asks; no timer has to fire for the first check.
    QCOMPARE(client.checks().size(), 1);
    const QString traceId = client.checks().first();
    QVERIFY(isTraceId(traceId));
    QCOMPARE(moduleTraceId(), traceId);
    QVERIFY(manager.isTimerActive());
    const auto *timer = manager.findChild<QTimer *>(QStringLiteral("m_timer"));
    QVERIFY(timer);
    // In milliseconds, so the check repeats every two minutes.
    QCOMPARE(timer->interval(), 120000);
    QVERIFY(!timer->isSingleShot());
    // Before any answer, the version that later offers are compared with is the running one.
    QCOMPARE(manager.preUpdateVersion(), launcher::applicationVersion());
    QVERIFY(manager.isNotifyUpdate());
    QVERIFY(!manager.isManualCheck());
    QCOMPARE(messages.messagesWith(QStringLiteral("check from first init")),
             QStringList{QStringLiteral("[LauncherUpdate|CheckUpdate_ByInit] traceId=%1 check launcher update start, "
                                        "check from first init")
                             .arg(traceId)});

    // The first trace id is made once per process.
    UpdateRequestSource second(log);
    // A second manager still sends a first check of its own, but with the id the process already
    // has.
    LauncherUpdateManager again(&second, true);
    QCOMPARE(second.checks(), QStringList{traceId});
}

// Outside release the manager neither asks nor listens: even a forced offer of a newer version
// raises no signal and leaves the remembered version alone.
void TestLauncherUpdate::nothingOutsideRelease()
{
    MainWindowCallLog log;
    UpdateRequestSource client(log);
    LauncherUpdateManager manager(&client, false);
    QSignalSpy update(&manager, &LauncherUpdateManager::sigNotifyUpdate);
    QCOMPARE(client.checks(), QStringList());
    QVERIFY(!manager.isTimerActive());
    client.answerUpdate(true, kNewer, 100, QStringLiteral("t1"));
    QCOMPARE(update.size(), 0);
    QCOMPARE(manager.preUpdateVersion(), launcher::applicationVersion());
}

void TestLauncherUpdate::timerCheck()
{
    MainWindowCallLog log;
    UpdateRequestSource client(log);
    LauncherUpdateManager manager(&client, true);
    // Drops the constructor's check, so that the counts below cover the timer's checks alone.
    client.clearChecks();
    MessageLog messages;
    // Called directly in place of waiting two minutes for the timer.
    manager.onCheckUpdateTimeout();
    QCOMPARE(client.checks().size(), 1);
    const QString traceId = client.checks().first();
    QVERIFY(isTraceId(traceId));
    QCOMPARE(moduleTraceId(), traceId);
    QVERIFY(messages.contains(QStringLiteral("[LauncherUpdate|CheckUpdate_ByTimer] traceId=%1 check launcher update "
                                             "start, check from timeout")
                                  .arg(traceId)));
    manager.onCheckUpdateTimeout();
    QCOMPARE(client.checks().size(), 2);
    // Unlike the first check's id, the timer's id is made anew for each check.
    QVERIFY(client.checks().at(1) != traceId);
}

void TestLauncherUpdate::manualCheck()
{
    MainWindowCallLog log;
    UpdateRequestSource client(log);
    LauncherUpdateManager manager(&client, true);
    // Taken after construction, so it is the id that the first check set.
    const QString before = moduleTraceId();
    client.clearChecks();
    MessageLog messages;
    manager.manualCheck();
    QCOMPARE(client.checks().size(), 1);
    const QString traceId = client.checks().first();
    QVERIFY(isTraceId(traceId));
    QVERIFY(traceId != before);
    // Not the module's current trace id.
    QCOMPARE(moduleTraceId(), before);
    QVERIFY(manager.isManualCheck());
    QVERIFY(messages.contains(QStringLiteral("[LauncherUpdate|CheckUpdate_ByUserClick] traceId=%1 check launcher "
                                             "update start, check from user click")
                                  .arg(traceId)));
}

// Builds all 32 combinations of the five flags, one bit for each. Row 13 is 1 + 4 + 8, for
// example: an update is needed, it is newer and the player may be notified, but it is neither
// forced nor asked for by hand.
void TestLauncherUpdate::decisionTable_data()
{
    QTest::addColumn<bool>("needUpdate");
    QTest::addColumn<bool>("forceUpdate");
    QTest::addColumn<bool>("newer");
    QTest::addColumn<bool>("notify");
    QTest::addColumn<bool>("manual");
    for (int bits = 0; bits < 32; ++bits) {
        const bool need = bits & 1;
        const bool force = bits & 2;
        const bool newer = bits & 4;
        const bool notify = bits & 8;
        const bool manual = bits & 16;
        const QString name = QStringLiteral("need %1 force %2 newer %3 notify %4 manual %5")
                                 .arg(need)
                                 .arg(force)
                                 .arg(newer)
                                 .arg(notify)
                                 .arg(manual);
        QTest::newRow(qPrintable(name)) << need << force << newer << notify << manual;
    }
}

// Brings a fresh manager into the row's state, sends one answer and compares the outcome with the
// rule written out below.
void TestLauncherUpdate::decisionTable()
{
    QFETCH(bool, needUpdate);
    QFETCH(bool, forceUpdate);
    QFETCH(bool, newer);
    QFETCH(bool, notify);
    QFETCH(bool, manual);
    MainWindowCallLog log;
    UpdateRequestSource client(log);
    LauncherUpdateManager manager(&client, true);
    // A new manager notifies by default, and snoozing is what switches that off.
    if (!notify)
        manager.snoozeTimer();
    // Comes after the snooze, and the check below shows that asking by hand does not switch
    // notifying back on.
    if (manual)
        manager.manualCheck();
    QCOMPARE(manager.isNotifyUpdate(), notify);
    QSignalSpy update(&manager, &LauncherUpdateManager::sigNotifyUpdate);
    QSignalSpy noUpdate(&manager, &LauncherUpdateManager::sigNotifyNoUpdate);

    const QString version = newer ? kNewer : launcher::applicationVersion();
    const QString order = needUpdate ? QStringLiteral("ORDER") : QStringLiteral(R"({"launchVersion":"x"})");
    // Emitted directly instead of through answerUpdate(), which fixes the notes and sends false as
    // the last argument. Here true must arrive unchanged.
    emit client.sigUpdateLauncher(needUpdate, forceUpdate, version, QStringLiteral("notes"), 4096,
                                  QStringLiteral("trace-1"), order, true);

    // Without a needed update nothing is offered. With one, a single reason is enough: forced,
    // newer, notifying or asked by hand. A needed update of the running version, after a snooze
    // and from the timer, has none of these and is dropped.
    const bool passed = needUpdate && (forceUpdate || newer || notify || manual);
    QCOMPARE(update.size(), passed ? 1 : 0);
    if (passed) {
        const QList<QVariant> args = update.first();
        QCOMPARE(args.at(0).toBool(), forceUpdate);
        QCOMPARE(args.at(1).toString(), version);
        QCOMPARE(args.at(2).toString(), QStringLiteral("notes"));
        QCOMPARE(args.at(3).toLongLong(), 4096);
        QCOMPARE(args.at(4).toString(), QStringLiteral("trace-1"));
        QCOMPARE(args.at(5).toString(), QStringLiteral("ORDER"));
        QCOMPARE(args.at(6).toBool(), true);
    }
    // An offer stops the timer until the player has decided; without one it runs on to the next
    // check.
    QCOMPARE(manager.isTimerActive(), !passed);
    // An offered version becomes the one that later offers are measured against.
    QCOMPARE(manager.preUpdateVersion(), needUpdate ? version : launcher::applicationVersion());
    // Only a player who asked by hand is told that there is nothing new.
    QCOMPARE(noUpdate.size(), !needUpdate && manual ? 1 : 0);
    // One answer of either kind uses up the manual state.
    QVERIFY(!manager.isManualCheck());
}

// Both calls start the timer again after an offer, but restartTimer() leaves notifying on while
// snoozeTimer() turns it off.
void TestLauncherUpdate::snoozeAndRestart()
{
    MainWindowCallLog log;
    UpdateRequestSource client(log);
    LauncherUpdateManager manager(&client, true);
    client.answerUpdate(false, kNewer, 1, QStringLiteral("t1"));
    QVERIFY(!manager.isTimerActive());
    manager.restartTimer();
    QVERIFY(manager.isTimerActive());
    QVERIFY(manager.isNotifyUpdate());
    // The same version as in t1 is offered again, since notifying is still on.
    client.answerUpdate(false, kNewer, 1, QStringLiteral("t2"));
    QVERIFY(!manager.isTimerActive());
    manager.snoozeTimer();
    QVERIFY(manager.isTimerActive());
    QCOMPARE(manager.findChild<QTimer *>(QStringLiteral("m_timer"))->interval(), 120000);
    QVERIFY(!manager.isNotifyUpdate());
}

void TestLauncherUpdate::laterIsNotOfferedAgainByTheTimer()
{
    MainWindowCallLog log;
    UpdateRequestSource client(log);
    LauncherUpdateManager manager(&client, true);
    QSignalSpy update(&manager, &LauncherUpdateManager::sigNotifyUpdate);
    // The first check offers even the running version.
    client.answerUpdate(false, launcher::applicationVersion(), 1, QStringLiteral("t1"));
    // Nothing is newer here; the offer passes because notifying is still on.
    QCOMPARE(update.size(), 1);
    client.answerUpdate(false, kNewer, 1, QStringLiteral("t2"));
    QCOMPARE(update.size(), 2);
    // After t2 the version to beat is 1.2.9.100. With notifying off, t3 brings the same version
    // unforced and from the timer, so no reason is left to offer it.
    manager.snoozeTimer();
    // "later": the same version is not offered again by the timer...
    client.answerUpdate(false, kNewer, 1, QStringLiteral("t3"));
    QCOMPARE(update.size(), 2);
    QVERIFY(manager.isTimerActive());
    // ...a forced one is, a newer one is, and so is any after a check by hand.
    client.answerUpdate(true, kNewer, 1, QStringLiteral("t4"));
    QCOMPARE(update.size(), 3);
    // Restarts the timer that t4's offer stopped and keeps notifying off, so t5 can pass only by
    // being newer.
    manager.snoozeTimer();
    client.answerUpdate(false, QStringLiteral("1.2.10"), 1, QStringLiteral("t5"));
    QCOMPARE(update.size(), 4);
    manager.snoozeTimer();
    // t6 repeats the version of t5 after a snooze, so the check by hand is its only reason to
    // pass.
    manager.manualCheck();
    client.answerUpdate(false, QStringLiteral("1.2.10"), 1, QStringLiteral("t6"));
    QCOMPARE(update.size(), 5);
    QCOMPARE(update.last().at(4).toString(), QStringLiteral("t6"));
}

// The manual state belongs to the manager and not to one trace id, so the next answer takes it
// over, whichever check it came from.
void TestLauncherUpdate::manualCheckWithoutAnswerStaysManual()
{
    MainWindowCallLog log;
    UpdateRequestSource client(log);
    LauncherUpdateManager manager(&client, true);
    QSignalSpy noUpdate(&manager, &LauncherUpdateManager::sigNotifyNoUpdate);
    manager.manualCheck();
    // The manual check's answer never comes; the timer's check is answered as a manual one.
    manager.onCheckUpdateTimeout();
    QVERIFY(manager.isManualCheck());
    const QString timerTrace = client.checks().last();
    client.answerNoUpdate(launcher::applicationVersion(), timerTrace);
    QCOMPARE(noUpdate.size(), 1);
    // The signal carries the trace id of the check that was answered, not that of the manual one.
    QCOMPARE(noUpdate.first().at(0).toString(), timerTrace);
    QVERIFY(!manager.isManualCheck());
    // The state was used up by the first answer, so this one stays silent and the count remains 1.
    client.answerNoUpdate(launcher::applicationVersion(), QStringLiteral("later"));
    QCOMPARE(noUpdate.size(), 1);
}

// A failed check and an up-to-date launcher are announced alike; what decides is whether the
// player asked.
void TestLauncherUpdate::noUpdateAnswers_data()
{
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<int>("announced");
    QTest::newRow("manual, latest") << true << false << 1;
    QTest::newRow("manual, failed") << true << true << 1;
    QTest::newRow("periodic, latest") << false << false << 0;
    QTest::newRow("periodic, failed") << false << true << 0;
}

void TestLauncherUpdate::noUpdateAnswers()
{
    QFETCH(bool, manual);
    QFETCH(bool, failed);
    QFETCH(int, announced);
    MainWindowCallLog log;
    UpdateRequestSource client(log);
    LauncherUpdateManager manager(&client, true);
    QSignalSpy update(&manager, &LauncherUpdateManager::sigNotifyUpdate);
    QSignalSpy noUpdate(&manager, &LauncherUpdateManager::sigNotifyNoUpdate);
    if (manual)
        manager.manualCheck();
    // Made after the manual check, so that it listens just for what the answer logs.
    MessageLog messages;
    if (failed)
        client.answerFailure(QStringLiteral("t1"));
    else
        client.answerNoUpdate(launcher::applicationVersion(), QStringLiteral("t1"));
    QCOMPARE(update.size(), 0);
    QCOMPARE(noUpdate.size(), announced);
    if (announced) {
        QCOMPARE(noUpdate.first().at(0).toString(), QStringLiteral("t1"));
        // The second argument tells the two cases apart: true when the check failed, false when
        // the launcher is up to date.
        QCOMPARE(noUpdate.first().at(1).toBool(), failed);
        QVERIFY(messages.contains(QStringLiteral("emit no update signal, because m_bManualCheck is:true")));
    } else {
        QVERIFY(messages.contains(QStringLiteral("no emit signal, because m_bManualCheck is:false")));
    }
    // Neither answer is an offer, so the timer keeps running and the next check can still find an
    // update.
    QVERIFY(manager.isTimerActive());
    QCOMPARE(manager.preUpdateVersion(), launcher::applicationVersion());
}

// The manager does not own its client and may outlive it. Both kinds of check must then get by
// without one, and a check by hand still sets the manual state.
void TestLauncherUpdate::clientGoneFirst()
{
    MainWindowCallLog log;
    auto client = std::make_unique<UpdateRequestSource>(log);
    LauncherUpdateManager manager(client.get(), true);
    client.reset();
    manager.onCheckUpdateTimeout();
    manager.manualCheck();
    QVERIFY(manager.isManualCheck());
}

// The first call makes the shared manager with the client it is given; later calls return that
// manager and ignore their argument, so the other client is never asked.
void TestLauncherUpdate::oneInstance()
{
    MainWindowCallLog log;
    UpdateRequestSource client(log);
    LauncherUpdateManager *made = LauncherUpdateManager::instance(&client);
    QVERIFY(made);
    // This build's environment is a release one: the first check went to the client given.
    QCOMPARE(client.checks().size(), 1);
    UpdateRequestSource other(log);
    QCOMPARE(LauncherUpdateManager::instance(&other), made);
    QCOMPARE(LauncherUpdateManager::instance(), made);
    QCOMPARE(other.checks(), QStringList());
}

// The class with Q_OBJECT sits in this source file, so its moc output has to be included here as
// well.
QTEST_MAIN(TestLauncherUpdate)
#include "tst_launcherupdate.moc"
