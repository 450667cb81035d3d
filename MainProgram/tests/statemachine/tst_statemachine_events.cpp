// The machine's entry point: the hardware-check report of a failed device check, the reset of
// the state before the check, the one log line per event, the version-check reports of the
// start flow, and how init builds and replaces the chain.
#include "MachineFixture.h"
#include "MessageLog.h"
#include "RecordingEventSink.h"

#include "Game/Model/gamestatevalues.h"
#include "Game/Model/transition_handler/continuehandlers.h"
#include "Game/Model/transition_handler/devicecheckinghandlers.h"
#include "Game/Model/transition_handler/downloadhandlers.h"
#include "Game/Model/transition_handler/getgamehandlers.h"
#include "Game/Model/transition_handler/resourcefetchinghandlers.h"
#include "Game/Model/transition_handler/runninghandlers.h"
#include "Game/Model/transition_handler/startgamehandlers.h"
#include "Game/Model/transition_handler/startuphandlers.h"
#include "Game/Model/transition_handler/updategamehandlers.h"
#include "Game/Model/transition_handler/verifinghandlers.h"
#include "log/NxSdkTraceLogManager.h"

#include <QtTest>

#include <typeindex>
#include <vector>

namespace {

// The sdk_server reports as "<sub_category> <message>[ <op_step>]".
QStringList sdkReports(const RecordingEventSink &sink)
{
    // Keeps the order in which the sink got the events, so comparing the whole list checks the
    // number of reports and their sequence too.
    QStringList reports;
    for (const RecordingEventSink::Event &event : sink.events()) {
        if (event.name != QLatin1String("sdk_server"))
            continue;
        QString text = event.params.value("sub_category").toString() + ' ' + event.params.value("message").toString();
        // Not every report has a step. A failed check from the start flow reads
        // "hardware_check_end fail startgame", while a version check ends after its message, as in
        // "gameversion_check_end 2", with no trailing blank.
        if (event.params.contains("op_step"))
            text += ' ' + event.params.value("op_step").toString();
        reports.append(text);
    }
    return reports;
}

// Picks the per-event lines by the text they share, so other messages logged during the same event
// do not disturb the counts.
QStringList machineLines(const MessageLog &log)
{
    return log.messagesWith(QStringLiteral("change State form "));
}

const QString kTraceId = QStringLiteral("0123456789abcdef0123456789abcdef");

} // namespace

class TestStateMachineEvents : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void noEvent();
    void logLine_data();
    void logLine();
    void moduleTraceId();
    void failedDeviceCheck_data();
    void failedDeviceCheck();
    void passedDeviceCheck_data();
    void passedDeviceCheck();
    void versionCheck_data();
    void versionCheck();
    void acceptedVerifyFailureResetsTheSource_data();
    void acceptedVerifyFailureResetsTheSource();

    void chainOrder();
    void secondInitReleasesTheFirstChain();
    void beforeInit();
    void initTakesTheRootFromTheSettings();
    void forwarders();
    void gameStateSeam();
    void eventFedFromTheCallback();
    void initFromTheCallback();
};

// Qt Test calls this before each test function and each data row. The trace manager is one shared
// instance, so the id that moduleTraceId leaves in it would otherwise reach later tests.
void TestStateMachineEvents::init()
{
    NxSdkTraceLogManager::instance()->clearTraceId(TraceLogEnum::LogModule::GameStateMachine);
}

void TestStateMachineEvents::noEvent()
{
    MachineFixture f;
    f.startIn(GetGame);
    // A source other than None is planted so that a reset would show. Event 0 must leave it, the
    // state, the callback record, the sink and the log untouched.
    f.context().SetStatebeforeDeviceChecking(UpdateGame);
    RecordingEventSink sink;
    MessageLog log;

    f.machine().processEvent(eventOf(0), kTraceId);

    QVERIFY(log.messagesWith(QStringLiteral("[StateMachine]")).isEmpty());
    QCOMPARE(f.context().currentState(), GetGame);
    QCOMPARE(f.context().data().statebeforeDeviceChecking, UpdateGame);
    QVERIFY(f.calls().isEmpty());
    QVERIFY(sink.events().isEmpty());
}

// The rows give the starting state, the event, its trace step and the full expected line. The
// lambda takes the numbers of both states and asks the machine for their names, so a row spells
// out just the codes and the event name.
void TestStateMachineEvents::logLine_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("event");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("line");

    // Items in order, one blank between them; "change State form " and " to " keep their own.
    const auto line = [](const char *stepKey, int from, int to, const char *event, int code, bool transitioned) {
        return QStringList{"[StateMachine]",
                           QStringLiteral("[GameStateMachine|%1] traceId=%2").arg(stepKey, kTraceId),
                           "change State form ", QString::number(from), " to ", QString::number(to),
                           "event=", event, "eventCode=", QString::number(code),
                           "oldState=", UpdateStateMachine::stateName(stateOf(from)),
                           "oldStateCode=", QString::number(from),
                           "newState=", UpdateStateMachine::stateName(stateOf(to)),
                           "newStateCode=", QString::number(to),
                           "transitioned=", transitioned ? "true" : "false"}
            .join(' ');
    };
    // "transitioned= true" means that a handler took the event, not that the state changed: here
    // it stays 3 on both sides.
    QTest::newRow("related game: accepted, no new state")
        << int(GetGame) << int(UserClickRelatedGame) << 12
        << line("StateEvent_UserClickRelatedGame", 3, 3, "UserClickRelatedGame", 12, true);
    // The trace step and the event code are separate numbers. This event has code 22 and step 20,
    // while the next row has code 20 and step 21, so one cannot stand in for the other.
    QTest::newRow("download failed, step 20")
        << int(GameDownloading) << int(DownloadFailed) << 20
        << line("StateEvent_DownloadFailed", 4, 5, "DownloadFailed", 22, true);
    QTest::newRow("unzip succeeded, step 21")
        << int(Extracting) << int(UnzipAndMovingSucceed) << 21
        << line("StateEvent_UnzipAndMovingSucceed", 10, 11, "UnzipAndMovingSucceed", 20, true);
    // An event that no handler takes in the current state still gets its line, with the same state
    // on both sides and "transitioned= false".
    QTest::newRow("unzip failed, step 22")
        << int(GameDownloading) << int(UnzipAndMovingFailed) << 22
        << line("StateEvent_UnzipAndMovingFailed", 4, 4, "UnzipAndMovingFailed", 21, false);
    // Code 40 has no name of its own, so the line falls back to "Other" while eventCode keeps the
    // raw number. The step for it is 34.
    QTest::newRow("unknown event")
        << int(StartGame) << 40 << 34 << line("StateEvent_Other", 6, 6, "Other", 40, false);
    QTest::newRow("declared, never taken")
        << int(GameDownloading) << int(DownloadProgress) << 18
        << line("StateEvent_DownloadProgress", 4, 4, "DownloadProgress", 18, false);
    QTest::newRow("network lost")
        << int(GameRunning) << int(NetworkLost) << 32 << line("StateEvent_NetworkLost", 14, 14, "NetworkLost", 32, false);
}

void TestStateMachineEvents::logLine()
{
    QFETCH(int, from);
    QFETCH(int, event);
    QFETCH(int, step);
    QFETCH(QString, line);
    MachineFixture f;
    f.startIn(stateOf(from));
    MessageLog log;

    f.machine().processEvent(eventOf(event), kTraceId);

    QCOMPARE(int(UpdateStateMachine::traceStep(eventOf(event))), step);
    // Comparing with a list of one also proves that the event wrote a single such line.
    QCOMPARE(machineLines(log), QStringList{line});
    // The stored line starts with "I ", which the message text compared above does not include.
    QCOMPARE(log.lines().filter(QStringLiteral("change State form ")).first().left(2), QStringLiteral("I "));
    // Accepting without a new state tells the callback nothing.
    if (event == UserClickRelatedGame)
        QVERIFY(f.calls().isEmpty());
}

void TestStateMachineEvents::moduleTraceId()
{
    MachineFixture f;
    NxSdkTraceLogManager::instance()->setModuleTraceId(TraceLogEnum::LogModule::GameStateMachine, kTraceId);
    MessageLog log;

    // The two events cover both sources of the id: an empty argument falls back to the one set for
    // the module, and a given argument wins over it.
    f.machine().processEvent(AppInited, QString());
    f.machine().processEvent(GameExited, QStringLiteral("fedcba9876543210fedcba9876543210"));

    const QStringList lines = machineLines(log);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].startsWith("[StateMachine] [GameStateMachine|StateEvent_AppInited] traceId=" + kTraceId
                                + " change State form "));
    QVERIFY(lines[1].startsWith("[StateMachine] [GameStateMachine|StateEvent_GameExited] "
                                "traceId=fedcba9876543210fedcba9876543210 change State form "));
}

void TestStateMachineEvents::failedDeviceCheck_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("sb");
    QTest::addColumn<QStringList>("reports");
    QTest::addColumn<bool>("transitioned");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("sbAfter");

    // Just two sources have a report: StartGame names the step "startgame" and GetGame names it
    // "download". The update and continue rows therefore expect an empty list even though their
    // event is taken.
    const QStringList start = {"hardware_check_end fail startgame"};
    const QStringList download = {"hardware_check_end fail download"};
    // Reported whatever the state, and whether or not a handler takes the event; the source
    // is forgotten only when one does.
    QTest::newRow("start, not taken in StartGame") << int(StartGame) << int(StartGame) << start << false
                                                   << int(StartGame) << int(StartGame);
    // When the failure is taken, the machine goes back to the state the check was started from, so
    // the target equals the source in the accepted rows.
    QTest::newRow("start") << int(DeviceValidChecking) << int(StartGame) << start << true << int(StartGame) << int(None);
    QTest::newRow("first install") << int(DeviceValidChecking) << int(GetGame) << download << true << int(GetGame)
                                   << int(None);
    QTest::newRow("first install, not taken in GetGame")
        << int(GetGame) << int(GetGame) << download << false << int(GetGame) << int(GetGame);
    QTest::newRow("update") << int(DeviceValidChecking) << int(UpdateGame) << QStringList() << true << int(UpdateGame)
                            << int(None);
    QTest::newRow("continue") << int(DeviceValidChecking) << int(GameDownloadContinue) << QStringList() << true
                              << int(GameDownloadContinue) << int(None);
    // Without a source there is no state to go back to: the event is refused and the machine stays
    // in DeviceValidChecking.
    QTest::newRow("no source") << int(DeviceValidChecking) << int(None) << QStringList() << false
                               << int(DeviceValidChecking) << int(None);
}

void TestStateMachineEvents::failedDeviceCheck()
{
    QFETCH(int, from);
    QFETCH(int, sb);
    QFETCH(QStringList, reports);
    QFETCH(bool, transitioned);
    QFETCH(int, to);
    QFETCH(int, sbAfter);
    MachineFixture f;
    f.startIn(stateOf(from));
    f.machine().setStatebeforeDeviceChecking(stateOf(sb));
    // The flag starts as true so that its clearing can be seen. An accepted failure ends the
    // update and makes it false, a refused one leaves it true, hence the comparison with
    // !transitioned at the end.
    f.context().SetUpdating(true);
    RecordingEventSink sink;
    MessageLog log;

    f.machine().processEvent(DeviceValidCheckFailed, kTraceId);

    QCOMPARE(sdkReports(sink), reports);
    // value(0) yields an empty string when no line was logged, so the check fails cleanly where an
    // index would read outside the list.
    QVERIFY(machineLines(log).value(0).endsWith(transitioned ? "transitioned= true" : "transitioned= false"));
    QCOMPARE(int(f.context().currentState()), to);
    QCOMPARE(int(f.context().data().statebeforeDeviceChecking), sbAfter);
    QCOMPARE(f.context().data().updating, !transitioned);
}

void TestStateMachineEvents::passedDeviceCheck_data()
{
    QTest::addColumn<int>("sb");
    QTest::addColumn<QStringList>("reports");

    // The reports mirror those of a failed check with "success" in place of "fail", and again the
    // update and continue sources have none.
    QTest::newRow("start") << int(StartGame) << QStringList{"hardware_check_end success startgame"};
    QTest::newRow("first install") << int(GetGame) << QStringList{"hardware_check_end success download"};
    QTest::newRow("update") << int(UpdateGame) << QStringList();
    QTest::newRow("continue") << int(GameDownloadContinue) << QStringList();
}

void TestStateMachineEvents::passedDeviceCheck()
{
    QFETCH(int, sb);
    QFETCH(QStringList, reports);
    MachineFixture f;
    f.startIn(DeviceValidChecking);
    f.machine().setStatebeforeDeviceChecking(stateOf(sb));
    RecordingEventSink sink;

    f.machine().processEvent(DeviceValidCheckSucceed, kTraceId);

    QCOMPARE(sdkReports(sink), reports);
    QCOMPARE(f.context().currentState(), ResourceFetching);
    // Unlike a failed check, a passed one keeps the source, which later steps still read: the
    // outcome of a failed verify depends on it.
    QCOMPARE(int(f.context().data().statebeforeDeviceChecking), sb);
}

void TestStateMachineEvents::versionCheck_data()
{
    // Message "1" means that no update is flagged, "2" that one is flagged and the latest version
    // is higher than the installed one, and "3" that one is flagged though the latest is not
    // higher.
    QTest::addColumn<QString>("latest");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<bool>("update");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("to");

    // The parts compare as numbers: 10 is above 9, so the message is "2". Compared as text, "10"
    // would sort before "9" and give "3".
    QTest::newRow("1.0.10 over 1.0.9") << "1.0.10" << "1.0.9" << true << "2" << int(UpdateGame);
    QTest::newRow("same") << "1.0.9" << "1.0.9" << true << "3" << int(UpdateGame);
    QTest::newRow("older") << "1.0.9" << "1.0.10" << true << "3" << int(UpdateGame);
    // The first differing part decides: 1 against 0 in second place makes 1.1 the higher one,
    // although it has fewer parts.
    QTest::newRow("1.1 over 1.0.9") << "1.1" << "1.0.9" << true << "2" << int(UpdateGame);
    QTest::newRow("1.0 and 1.0.0") << "1.0" << "1.0.0" << true << "3" << int(UpdateGame);
    QTest::newRow("blanks around numbers") << " 1.0.10 " << "1.0.9" << true << "2" << int(UpdateGame);
    QTest::newRow("texts") << "b" << "a" << true << "2" << int(UpdateGame);
    // "10-rc" is not a number, so this part does not count as 10 against 9. The result "3" agrees
    // with text order, where "1" comes before "9".
    QTest::newRow("text and number") << "1.0.10-rc" << "1.0.9" << true << "3" << int(UpdateGame);
    // The versions equal those of the "same" row; the cleared flag alone changes the message to
    // "1" and sends the machine on to ResourceVerifing.
    QTest::newRow("nothing due") << "1.0.9" << "1.0.9" << false << "1" << int(ResourceVerifing);
}

void TestStateMachineEvents::versionCheck()
{
    QFETCH(QString, latest);
    QFETCH(QString, installed);
    QFETCH(bool, update);
    QFETCH(QString, message);
    QFETCH(int, to);
    MachineFixture f;
    f.writeInstalled(installed);
    f.context().updateLatestGamePackageVersion(latest);
    // This flag, not the comparison of versions, picks the next state: with it set, even an older
    // latest version leads to UpdateGame. The versions affect just the message.
    f.context().SetNeedUpdateMajor(update);
    f.startIn(ResourceFetching);
    // The source is set to StartGame because the version report belongs to the start flow.
    f.machine().setStatebeforeDeviceChecking(StartGame);
    RecordingEventSink sink;

    f.machine().processEvent(UserFetchingResourceDiffReturned, kTraceId);

    QCOMPARE(sdkReports(sink), QStringList{"gameversion_check_end " + message});
    QCOMPARE(int(f.context().currentState()), to);
}

void TestStateMachineEvents::acceptedVerifyFailureResetsTheSource_data()
{
    QTest::addColumn<int>("sb");
    QTest::addColumn<int>("to");

    // A failed verify returns to StartGame just when the check began there. The first-install row
    // and the row without a source both end in GameDownloadContinue.
    QTest::newRow("start") << int(StartGame) << int(StartGame);
    QTest::newRow("first install") << int(GetGame) << int(GameDownloadContinue);
    QTest::newRow("none") << int(None) << int(GameDownloadContinue);
}

void TestStateMachineEvents::acceptedVerifyFailureResetsTheSource()
{
    QFETCH(int, sb);
    QFETCH(int, to);
    MachineFixture f;
    f.startIn(ResourceVerifing);
    f.machine().setStatebeforeDeviceChecking(stateOf(sb));
    MessageLog log;

    f.machine().processEvent(ResourceVerifyFailed, kTraceId);

    QCOMPARE(int(f.context().currentState()), to);
    // The source is used to choose the target and then forgotten, so it cannot steer a later run.
    // This holds for both targets in the table.
    QCOMPARE(f.context().data().statebeforeDeviceChecking, None);
    QVERIFY(machineLines(log).value(0).endsWith("transitioned= true"));
}

void TestStateMachineEvents::chainOrder()
{
    // The expected chain from head to tail. A handler added, dropped or moved in init has to be
    // changed here at the same place, and the count below with it.
    const std::vector<std::type_index> order = {
        typeid(NoneToDetectingHandler), typeid(ResourceWaitToMaintainingHandler),
        typeid(ResourceWaitToContinueHandler), typeid(ResourceWaitToUpdateGameHandler),
        typeid(ResourceWaitToGetGameHandler), typeid(ResourceWaitToStartGameHandler),
        typeid(MaintainingToContinueHandler), typeid(MaintainingToUpdateGameHandler),
        typeid(MainTainingToGetGameHandler), typeid(MaintainingToStartGameHandler),
        typeid(GetGameToMaintainingHandler), typeid(GetGameToWaitingHandler),
        typeid(UpdateGameToMaintainingHandler), typeid(UpdateGameToWaitingHandler),
        typeid(ReadyToUpdateGameHandler), typeid(ReadyToGetGameHandler),
        typeid(GetGameToStartGameHandler), typeid(GetGameToDeviceCheckingHandler),
        typeid(UpdateGameToGetGameHandler), typeid(UpdateGameToDeviceCheckingHandler),
        typeid(ContinueToDeviceCheckingHandler), typeid(ReadyToDeviceCheckingHandler),
        typeid(DeviceCheckingToStartGameHandler), typeid(DeviceCheckingToContinueHandler),
        typeid(DeviceCheckingToFetchingHandler), typeid(DeviceCheckingToGetGameHandler),
        typeid(DeviceCheckingToUpdateGameHandler), typeid(ResourceFetchingToDownloadingHandler),
        typeid(ResourceFetchingToUpdateGameHandler), typeid(ResourceFetchingToStartGameHandler),
        typeid(ResourceFetchingToContinueHandler), typeid(ResourceFetchingToVerifingHandler),
        typeid(DownloadingToContinueHandler), typeid(DownloadingToPausingHandler),
        typeid(PausingToContinueHandler), typeid(DownloadingToInstallingHandler),
        typeid(InstallingToVerifingHandler), typeid(InstallingToContinueDownloadHandler),
        typeid(VerifingToStartGameHandler), typeid(VerifingToContinueDownloadHandler),
        typeid(VerifingToGameRunningHandler), typeid(GameExecutingToRunningHandler),
        typeid(UpdateGameToUninstallingHandler), typeid(GameRunningToReadyHandler),
        typeid(ContinueToGetGameHandler), typeid(UpdateGameToStartGameHandler),
        typeid(ContinueToStartGameHandler), typeid(StartGameToMaintainingHandler),
        typeid(StartGameToWaitingHandler), typeid(ContinueToMaintainingHandler),
        typeid(ContinueToWaitingHandler), typeid(ResourceFetchingToGetGameHandler),
        typeid(DownloadingToVerifingHandler), typeid(ResourceFetchingToDetectingHandler),
    };
    // Checks the table itself first, so that a slip in this list is not taken for a fault in the
    // chain.
    QCOMPARE(order.size(), size_t(54));
    MachineFixture f;
    std::vector<std::type_index> chain;
    // Dereferencing the handler makes typeid give the class of the real object and not
    // TransitionHandler, the type of the pointer.
    for (std::shared_ptr<TransitionHandler> handler = f.machine().head(); handler; handler = handler->next())
        chain.push_back(typeid(*handler));
    // The sizes must match before the loop, which indexes both vectors by the same number. On a
    // mismatch it prints the place counted from 1.
    QCOMPARE(chain.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i)
        QVERIFY2(chain[i] == order[i], qPrintable(QString::number(i + 1)));
}

void TestStateMachineEvents::secondInitReleasesTheFirstChain()
{
    MachineFixture f;
    // Weak pointers watch the handlers without owning them; shared ones would keep the first chain
    // alive and make the check below fail. A handler that still had an owner after the second init
    // would show up as not expired.
    std::vector<std::weak_ptr<TransitionHandler>> first;
    for (std::shared_ptr<TransitionHandler> handler = f.machine().head(); handler; handler = handler->next())
        first.push_back(handler);
    QCOMPARE(first.size(), size_t(54));

    f.machine().init();

    for (const std::weak_ptr<TransitionHandler> &handler : first)
        QVERIFY(handler.expired());
    QVERIFY(f.machine().head());
    // The new chain works.
    f.machine().processEvent(AppInited, kTraceId);
    // Having a head is not enough: the event has to travel through the new links and move the
    // machine from None to Detecting.
    QCOMPARE(f.context().currentState(), Detecting);
}

void TestStateMachineEvents::beforeInit()
{
    // The plain game fixture is used because MachineFixture already calls init in its constructor.
    // Without a chain the event is refused and logged, and the state stays None.
    GameStateFixture game;
    QVERIFY(!game.machine().head());
    MessageLog log;

    game.machine().processEvent(AppInited, kTraceId);

    QCOMPARE(game.context().currentState(), None);
    QVERIFY(machineLines(log).value(0).endsWith("transitioned= false"));
}

void TestStateMachineEvents::initTakesTheRootFromTheSettings()
{
    GameStateFixture game;
    const QString root = game.makeFolder(QStringLiteral("games/Veldmark"));
    game.bind(root);
    // A wrong root is planted first, so the later comparison can pass just when init has replaced
    // it with the bound one.
    game.context().SetInstallRootPath(QStringLiteral("/elsewhere"));
    // The recorder has to exist before init, since the two messages looked for below are written
    // while init runs.
    MessageLog log;

    game.machine().init();

    QCOMPARE(game.context().data().installRootPath, root);
    QVERIFY(log.contains("gameConfPath  " + GameStateFixture::finalConfOf(root)));
    QVERIFY(log.contains(QStringLiteral("m_curGamePackageVersion:")));
    // Building the chain does not start the machine; it waits in None for AppInited.
    QCOMPARE(game.context().currentState(), None);
}

void TestStateMachineEvents::forwarders()
{
    MachineFixture f;
    f.machine().setGameRunning(true);
    f.machine().setStatebeforeDeviceChecking(UpdateGame);
    f.machine().setDownloadingZipExists(true);
    f.machine().setDownloadingZipFilePath(QStringLiteral("/games/Veldmark/Downloading/_1.0/Majordata/game.zip"));

    // This is a reference to the live data, so the checks after the second round of calls see the
    // new values without fetching it again.
    const UpdateContextData &data = f.context().data();
    QVERIFY(data.gameRunning);
    QCOMPARE(data.statebeforeDeviceChecking, UpdateGame);
    QVERIFY(data.downloadingZipExists);
    QCOMPARE(data.downloadingZipFilePath, QStringLiteral("/games/Veldmark/Downloading/_1.0/Majordata/game.zip"));
    // Both flags are turned off again to show that the argument is passed on and that the calls do
    // not simply set true.
    f.machine().setGameRunning(false);
    f.machine().setDownloadingZipExists(false);
    QVERIFY(!data.gameRunning);
    QVERIFY(!data.downloadingZipExists);
}

void TestStateMachineEvents::gameStateSeam()
{
    MachineFixture f;
    // The object works on the fixture's own setting, context and machine, so events fed through it
    // move the same state that the fixture holds.
    GameStateValues values(&f.game().setting(), &f.context(), &f.machine());

    values.processEvent(AppInited, kTraceId);
    QCOMPARE(values.currentGameResourceState(), int(Detecting));
    // The version and the flag must be in place before ResourceFetchSuccess. With nothing
    // installed they lead from Detecting to GetGame, and the download click then goes to
    // DeviceValidChecking with GetGame remembered as the source.
    values.updateLatestGamePackageVersion(QStringLiteral("1.0"));
    values.SetNeedUpdateMajor(true);
    values.processEvent(ResourceFetchSuccess, kTraceId);
    QCOMPARE(values.currentGameResourceState(), int(GetGame));
    values.processEvent(UserClickedDownload, kTraceId);
    QCOMPARE(values.currentGameResourceState(), int(DeviceValidChecking));
    QVERIFY(values.updating());
    QCOMPARE(values.statebeforeDeviceChecking(), GetGame);
}

void TestStateMachineEvents::eventFedFromTheCallback()
{
    MachineFixture f;
    f.context().updateLatestGamePackageVersion(QStringLiteral("1.0"));
    f.context().SetNeedUpdateMajor(true);
    f.startIn(Detecting);
    f.onStatus = [&f](GameResourceState state) {
        // The condition keeps the nesting to one level: the inner event reports
        // DeviceValidChecking, which feeds nothing further.
        if (state == GetGame)
            f.machine().processEvent(UserClickedDownload, kTraceId);
    };
    MessageLog log;

    f.machine().processEvent(ResourceFetchSuccess, kTraceId);

    // The inner event ran to its end inside the outer one, whose line comes last.
    QCOMPARE(f.calls(), (QList<int>{GetGame, DeviceValidChecking}));
    const QStringList lines = machineLines(log);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].contains("eventCode= 6 "));
    // The outer event itself led to GetGame, state 3, but its line is written after the inner
    // event has moved on. It therefore shows 8, the state at that moment, as its target.
    QVERIFY(lines[1].contains("change State form  1  to  8 event= ResourceFetchSuccess"));
}

void TestStateMachineEvents::initFromTheCallback()
{
    MachineFixture f;
    std::weak_ptr<TransitionHandler> first = f.machine().head();
    // The second init runs while a handler of the first chain is still at work. If replacing the
    // head freed that chain at once, the call would return into a destroyed object.
    f.onStatus = [&f](GameResourceState) { f.machine().init(); };

    f.machine().processEvent(AppInited, kTraceId);

    // The running chain stayed alive until its event was done.
    QCOMPARE(f.context().currentState(), Detecting);
    // The old head must also be gone once processEvent is back: keeping it alive is meant to last
    // for the event and no longer.
    QVERIFY(first.expired());
    QVERIFY(f.machine().head());
}

// Runs the tests under a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestStateMachineEvents)
#include "tst_statemachine_events.moc"
