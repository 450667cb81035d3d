// The game pipe with the real pipe server and the fake game as its client: a fresh name for
// every start, the pipe events at the recording sink, and the client's restart request carried
// out through the status button once the client has ended.
#include "Game/View/gamecontrollerwidget.h"

#include "Game/Model/gamestatusmodel.h"
#include "platform/ProgramNames.h"

#include "KiteStyleManager.h"
#include "commontool/CommonSDKTools.h"
#include "platform/RegistryKey.h"
#include "translation/TranslationManager.h"

#include "FakeGameInstall.h"
#include "GamePanelFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QtTest>

namespace {

// Must reach both sides unchanged: the settings file gives it to the pipe server and
// FAKEGAME_APP_ID to the client.
const char kAppId[] = "VELDMARK-TEST-01";

// The pipe events at the sink, as "<sub_category> <pipename>".
QStringList ipcEvents(const RecordingEventSink &sink)
{
    // Keeps the order of arrival, which twoStartsRecreateThePipe relies on when it compares the
    // two names.
    QStringList events;
    for (const RecordingEventSink::Event &event : sink.events()) {
        if (event.params.value(QStringLiteral("category")).toString() == QLatin1String("ipc"))
            events << event.params.value(QStringLiteral("sub_category")).toString() + QLatin1Char(' ')
                          + event.params.value(QStringLiteral("pipename")).toString();
    }
    return events;
}

// A file that can't be opened gives an empty list, the same as one without lines. Skipping empty
// parts drops the piece after the final line break.
QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// The tests steer the client through environment variables: FAKEGAME_IPC lists the steps it
// performs and FAKEGAME_RECORD names the file it leaves. Its pipe replies are read from a log
// beside that record.
class TestGameIpc : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void twoStartsRecreateThePipe();
    void connectedClientIsReported();
    void restartAfterExit();
    void secondRequestIsBusy();
    void restartWaitsForStartGame();
    void destroyWithPendingRestart();

private:
    GameControllerWidget &makePanel();
    void start();
    QString ipcLog() const { return m_record + QStringLiteral(".ipc"); }
    bool waitForExit(GameControllerWidget &panel);

    QTemporaryDir m_dir;
    // Rebuilt by init() for each test, so the panel, the state source, the reports and the game
    // folder start fresh.
    std::unique_ptr<GamePanelFixture> m_fixture;
    QString m_record;
};

void TestGameIpc::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(m_dir.filePath(QStringLiteral("program"))));
    QDir().mkpath(m_dir.filePath(QStringLiteral("program")));
    // The pipe accepts clients of this application id.
    const QString settings = m_dir.filePath(QStringLiteral("settings.ini"));
    QFile file(settings);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("pipe_app_id=") + kAppId + '\n');
    // Closed before the path is published, so the line is on disk when the settings are read.
    file.close();
    qputenv("VELDMARK_SETTINGS", QFile::encodeName(settings));
    qputenv("FAKEGAME_APP_ID", kAppId);
    QVERIFY(TranslationManager::instance()->init(QStringLiteral("en_US"), QString()));
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
    // The click id of the uninstall entry goes with every start of this process.
    QVERIFY(CommonSDKTools::uninstallRegistry().setValue(QStringLiteral("click_id"), QStringLiteral("ck-7")));
}

void TestGameIpc::init()
{
    m_fixture = std::make_unique<GamePanelFixture>();
    QVERIFY(fakegame::installClient(m_fixture->gameRoot()));
    m_record = m_fixture->path(QStringLiteral("record.json"));
    qputenv("FAKEGAME_RECORD", QFile::encodeName(m_record));
}

// The steps are unset so that one test's script can't drive the client of the next.
void TestGameIpc::cleanup()
{
    m_fixture.reset();
    qunsetenv("FAKEGAME_IPC");
}

GameControllerWidget &TestGameIpc::makePanel()
{
    GameControllerWidget &panel = m_fixture->makePanel();
    // The game is installed and may start: the button's start click passes its checks.
    m_fixture->state().pushState(StartGame);
    // Drops the events caused by building the panel and pushing the state, so later checks on
    // UserClickedStart see only what follows.
    m_fixture->state().clearEvents();
    return panel;
}

// Emits the model's start signal directly instead of clicking the button. This start therefore
// feeds no UserClickedStart, and such an event in a test stems from a restart. The old record goes
// first, or waitForExit could accept it for the new run.
void TestGameIpc::start()
{
    QFile::remove(m_record);
    emit m_fixture->panel()->gameStatusModel()->sgExcuteStartGame(QString());
}

// Both conditions are needed: a process that hasn't started yet is also NotRunning, and the record
// proves that the client really ran.
bool TestGameIpc::waitForExit(GameControllerWidget &panel)
{
    return QTest::qWaitFor([&] { return panel.gameProcess()->state() == QProcess::NotRunning
                                        && QFileInfo::exists(m_record); },
                           30000);
}

void TestGameIpc::twoStartsRecreateThePipe()
{
    qputenv("FAKEGAME_IPC", "handshake");
    GameControllerWidget &panel = makePanel();
    start();
    QVERIFY(waitForExit(panel));
    const QString first = panel.ipcPipeName();
    start();
    QVERIFY(waitForExit(panel));
    const QString second = panel.ipcPipeName();
    QVERIFY(!first.isEmpty() && !second.isEmpty() && first != second);
    // Other pipe events may lie in between, so the list is narrowed to the token requests: one per
    // start, each carrying the name of its own pipe.
    const QStringList events = ipcEvents(m_fixture->reports()).filter(QStringLiteral("identity_token_request"));
    QCOMPARE(events, (QStringList{QStringLiteral("identity_token_request ") + first,
                                  QStringLiteral("identity_token_request ") + second}));
    for (const RecordingEventSink::Event &event : m_fixture->reports().events()) {
        if (event.params.value(QStringLiteral("sub_category")) == QStringLiteral("identity_token_request"))
            QCOMPARE(event.params.value(QStringLiteral("result")).toString(), QStringLiteral("success"));
    }
    // Both clients shook hands, the second on the new name.
    const QStringList replies = readLines(ipcLog());
    // start() removes only the record and not the reply log, so the lines of both clients are
    // still here.
    QCOMPARE(replies.size(), 2);
    for (const QString &reply : replies)
        QVERIFY2(reply.startsWith(QStringLiteral("handshake frame 2 ")), qPrintable(reply));
    // The record, unlike the log, is that of the second client alone.
    const QJsonObject record = fakegame::readRecord(m_record);
    QCOMPARE(record.value(QStringLiteral("arguments")).toArray().at(1).toString(), QStringLiteral("-ClickId=ck-7"));
}

void TestGameIpc::connectedClientIsReported()
{
    qputenv("FAKEGAME_IPC", "handshake,ping");
    GameControllerWidget &panel = makePanel();
    start();
    QVERIFY(waitForExit(panel));
    // Polls with the event loop running, since the report may reach the sink after the client has
    // ended.
    QTRY_VERIFY(ipcEvents(m_fixture->reports()).contains(QStringLiteral("pipe_connected ") + panel.ipcPipeName()));
    QVERIFY(readLines(ipcLog()).last().startsWith(QStringLiteral("ping frame 4 ")));
}

// Follows a request through all its stages: the client asks and gets frame 6, the panel holds the
// request until the client exits, and then the button's start runs.
void TestGameIpc::restartAfterExit()
{
    qputenv("FAKEGAME_IPC", "handshake,restart,exit:0");
    GameControllerWidget &panel = makePanel();
    start();
    QVERIFY(waitForExit(panel));
    // Taken from the payload the client itself was handed, so the check ties the reported name to
    // the one really delivered.
    const QString pipe = fakegame::readRecord(m_record).value(QStringLiteral("payload")).toObject()
                             .value(QStringLiteral("IpcPipeName")).toString();
    QVERIFY(readLines(ipcLog()).filter(QStringLiteral("restart ")).first().startsWith(QStringLiteral("restart frame 6 ")));
    QVERIFY(ipcEvents(m_fixture->reports()).contains(QStringLiteral("restart_request ") + pipe));
    // The client's end carried the restart out through the button's start, once, without a click.
    QTRY_VERIFY_WITH_TIMEOUT(m_fixture->state().events().contains(UserClickedStart), 30000);
    QCOMPARE(m_fixture->state().events().count(UserClickedStart), 1);
    for (const FakeGameStateSource::FedEvent &event : m_fixture->state().fedEvents()) {
        if (event.event == UserClickedStart)
            QCOMPARE(event.traceId, QString());
    }
    QVERIFY(!panel.ipcRestartPending());
    QVERIFY(m_fixture->log().contains(QStringLiteral("[GameControllerWidget] ipc restart entered start button")));
}

// Only one request can be held at a time. Frame 6 answers the one that was taken and frame 7 the
// one refused.
void TestGameIpc::secondRequestIsBusy()
{
    // The button is elsewhere: the first request stays pending, the second is turned away.
    qputenv("FAKEGAME_IPC", "handshake,restart,restart,exit:0");
    GameControllerWidget &panel = makePanel();
    m_fixture->state().pushState(GameRunning);
    start();
    QVERIFY(waitForExit(panel));
    const QStringList replies = readLines(ipcLog()).filter(QStringLiteral("restart "));
    QCOMPARE(replies.size(), 2);
    QVERIFY2(replies.at(0).startsWith(QStringLiteral("restart frame 6 ")), qPrintable(replies.at(0)));
    // RestartRejected with the code 1 as its payload.
    QVERIFY2(replies.at(1).startsWith(QStringLiteral("restart frame 7 ")), qPrintable(replies.at(1)));
    // The payload is printed in hex with the lowest byte first, so the number 1 reads 01000000.
    QVERIFY2(replies.at(1).endsWith(QStringLiteral(" 01000000")), qPrintable(replies.at(1)));
    QVERIFY(m_fixture->log().contains(QStringLiteral("[GameControllerWidget] ipc restart busy, requestId:")));
}

// The client's end alone isn't enough: with the button in GameRunning the start is skipped, but
// the request is kept for the next exit instead of being dropped.
void TestGameIpc::restartWaitsForStartGame()
{
    qputenv("FAKEGAME_IPC", "handshake,restart,exit:0");
    GameControllerWidget &panel = makePanel();
    m_fixture->state().pushState(GameRunning);
    start();
    QVERIFY(waitForExit(panel));
    QTRY_VERIFY(m_fixture->log().contains(QStringLiteral("ipc simulate start skipped, state:")));
    QVERIFY(panel.ipcRestartPending());
    QVERIFY(!m_fixture->state().events().contains(UserClickedStart));
    // The next client, started by the player, asks again and is answered busy; its end, with
    // the button back in StartGame, carries the pending restart out.
    qputenv("FAKEGAME_IPC", "handshake,restart,exit:0");
    // Cleared so that first() below finds the second client's answer and not the frame 6 of the
    // first.
    QFile::remove(ipcLog());
    m_fixture->state().pushState(StartGame);
    start();
    QVERIFY(waitForExit(panel));
    QVERIFY(readLines(ipcLog()).filter(QStringLiteral("restart ")).first().startsWith(QStringLiteral("restart frame 7 ")));
    QTRY_VERIFY_WITH_TIMEOUT(m_fixture->state().events().contains(UserClickedStart), 30000);
    QVERIFY(!panel.ipcRestartPending());
}

// The client sleeps for 60 seconds, so it is still running when the panel goes. Destruction must
// not wait for it to finish by itself, hence the limit of 20 seconds.
void TestGameIpc::destroyWithPendingRestart()
{
    qputenv("FAKEGAME_IPC", "handshake,restart,sleep:60000");
    GameControllerWidget &panel = makePanel();
    start();
    QTRY_VERIFY_WITH_TIMEOUT(panel.ipcRestartPending(), 30000);
    QElapsedTimer elapsed;
    elapsed.start();
    m_fixture->destroyPanel();
    QVERIFY2(elapsed.elapsed() < 20000, qPrintable(QString::number(elapsed.elapsed())));
    // Gives late or queued calls a chance to run. The state source belongs to the fixture and
    // outlives the panel, so a restart carried out after all would show up there.
    QCoreApplication::processEvents();
    QTest::qWait(100);
    QVERIFY(!m_fixture->state().events().contains(UserClickedStart));
}

QTEST_MAIN(TestGameIpc)
#include "tst_gameipc.moc"
