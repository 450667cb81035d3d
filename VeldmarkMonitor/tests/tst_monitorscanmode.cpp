// Scan mode end to end: the built monitor follows tests/peers/fake_game_meta.py through its meta
// file, with short intervals and the services double as the crash service.
#include "CrashServiceDouble.h"
#include "MonitorTestKit.h"
#include "PeerProcess.h"
#include "TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

// The parts of all uploads go into one flat list, so its size counts parts across uploads. A part
// without a "file_name" adds an empty string and is counted as well.
QStringList fileNames(const QJsonArray &received)
{
    QStringList names;
    for (const QJsonValue &upload : received) {
        for (const QJsonValue &part : upload.toObject().value("parts").toArray())
            names << part.toObject().value("file_name").toString();
    }
    return names;
}

// A live process of the test that is not the game, for a "game_pid" that names another process.
bool startOtherProcess(QProcess &other)
{
    PeerProcess::tieToTest(other);
    // The process ends by itself after 120 s, so a test that needs it alive has to be done with it
    // by then.
    other.start(QStringLiteral("/bin/sleep"), {QStringLiteral("120")});
    return other.waitForStarted(30000);
}

} // namespace

class MonitorScanModeTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void noMetaFile();
    void notArmed_data();
    void notArmed();
    void gameExitLeadsToOneFinalScan();
    void finalScanWaitsForARunningUpload();
    void changedPidIsFollowed();
    void changedPidThatIsDeadEnds();
    void refusedRewriteIsNotActedOn_data();
    void refusedRewriteIsNotActedOn();
    void secondMonitorOverTheSamePaths();
    void worldGameCrashReachesTheService();
    void worldGameShutdownEndsTheMonitor();

private:
    void useTimings(int armMs, int recheckMs);
    bool startGame(QProcess &game, const QStringList &extra = {});
    // The demo world's game client, playing without a pipe and taking commands as files in
    // the test's "control" folder.
    bool startWorldGame(QProcess &game);
    void command(QProcess &game, const QByteArray &line);
    // Rewrites the game's meta file as another writer would: its "game_pid" replaced, the file
    // left with the given mode.
    bool rewriteMeta(const QJsonValue &pid, QFile::Permissions mode);
    void startMonitor(QProcess &monitor, const QStringList &metaPaths);
    // The monitor over the game's meta file and the game started (the scripted one or the demo
    // world's client); true once the monitor has armed its scan session.
    enum class Game { Scripted, World };
    bool startArmed(QProcess &monitor, QProcess &game, Game kind = Game::Scripted);
    QStringList logRecords() const { return monitor_test::logRecordsUnder(m_env->path("monitorlogs")); }
    // A record matches when the text occurs anywhere in it, with the same case. The records are
    // looked up again on each call, which is what lets the tests poll this until a line appears.
    bool logHas(const QString &text) const { return !logRecords().filter(text).isEmpty(); }
    QString meta() const { return m_env->path("game/nxsdk_monitor_meta.json"); }

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<CrashServiceDouble> m_double;
};

void MonitorScanModeTest::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_double = std::make_unique<CrashServiceDouble>();
    QVERIFY2(m_double->start(*m_env), qPrintable(m_double->errorText()));
    QVERIFY(QDir().mkpath(m_env->path("game")));
    // With 60 s between rechecks, a test that keeps these values does not depend on a recheck. The
    // tests that need one call useTimings() again with 200 or 300 ms.
    useTimings(100, 60000);
}

void MonitorScanModeTest::cleanup()
{
    // The double was started on the environment, so it goes before the environment does.
    m_double.reset();
    m_env.reset();
}

// Writes the double's settings plus the monitor's intervals into the environment. The tests that
// change the intervals do so before they start the monitor.
void MonitorScanModeTest::useTimings(int armMs, int recheckMs)
{
    QMap<QString, QString> settings = m_double->settings();
    settings.insert(QStringLiteral("monitorArmIntervalMs"), QString::number(armMs));
    settings.insert(QStringLiteral("monitorRecheckIntervalMs"), QString::number(recheckMs));
    settings.insert(QStringLiteral("monitorFinalWaitMs"), QStringLiteral("100"));
    settings.insert(QStringLiteral("monitorFinalDelayMs"), QStringLiteral("200"));
    settings.insert(QStringLiteral("monitorHardQuitMs"), QStringLiteral("20000"));
    m_env->setSettings(settings);
}

// Returns true once the scripted game has printed "ready" as its first line. The extra arguments
// follow the standard ones, so the "http address" row of notArmed passes a second --upload-url
// after the double's.
bool MonitorScanModeTest::startGame(QProcess &game, const QStringList &extra)
{
    PeerProcess::tieToTest(game);
    game.start(TestEnvironment::python(),
               QStringList{TestEnvironment::peersDir() + QStringLiteral("/fake_game_meta.py"), "--meta", meta(),
                           "--scan-dir", m_env->path("game/crashes"), "--log-dir", m_env->path("game/logs"),
                           "--upload-url", m_double->url()}
                   + extra);
    // canReadLine() is asked before waitForReadyRead(), because a line that is already buffered
    // would not be announced again and the wait would run out.
    return game.waitForStarted(30000) && QTest::qWaitFor([&game] { return game.canReadLine() || (game.waitForReadyRead(100) && game.canReadLine()); }, 30000)
           && game.readLine().trimmed() == "ready";
}

// Sends one command and returns when the game has acknowledged it with "done" and the command's
// first word: "dump first" is answered by "done dump". The tests write "exit 0" directly instead
// and wait for the process to end.
void MonitorScanModeTest::command(QProcess &game, const QByteArray &line)
{
    game.write(line + '\n');
    // This wait is over as soon as some output arrives, which may be half a line; the next one
    // holds until the line is complete.
    QVERIFY(QTest::qWaitFor([&game] { return game.canReadLine() || game.waitForReadyRead(100); }, 30000));
    QVERIFY(QTest::qWaitFor([&game] { return game.canReadLine(); }, 30000));
    QCOMPARE(game.readLine().trimmed(), "done " + line.split(' ').first());
}

bool MonitorScanModeTest::rewriteMeta(const QJsonValue &pid, QFile::Permissions mode)
{
    QJsonObject object = QJsonDocument::fromJson(TestEnvironment::readFile(meta())).object();
    // A missing file or one that is not a JSON object gives an empty object. Stopping here keeps
    // the test from writing a file that holds nothing but a pid.
    if (object.isEmpty())
        return false;
    object.insert(QStringLiteral("game_pid"), pid);
    const QString temporary = meta() + QStringLiteral(".rewrite");
    QFile::remove(temporary);
    // The mode is set on the temporary file and the rename then replaces the meta file in one
    // step, so the monitor never reads half a file or the new content under the old mode.
    // std::rename replaces an existing target, which QFile::rename refuses to do.
    return TestEnvironment::writeFile(temporary, QJsonDocument(object).toJson())
           && QFile::setPermissions(temporary, mode) && std::rename(QFile::encodeName(temporary).constData(),
                                                                    QFile::encodeName(meta()).constData()) == 0;
}

void MonitorScanModeTest::startMonitor(QProcess &monitor, const QStringList &metaPaths)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // startWorldGame() gives the client the same value, so both processes use one local data
    // folder inside the test's environment.
    environment.insert(QStringLiteral("LOCALAPPDATA"), m_env->path("local"));
    monitor.setProcessEnvironment(environment);
    PeerProcess::tieToTest(monitor);
    // All meta paths travel in a single argument, separated by semicolons.
    monitor.start(monitor_test::monitorProgram(),
                  {"--scan-mode", "--log-dir", m_env->path("monitorlogs"), "--meta-json", metaPaths.join(';')});
    QVERIFY(monitor.waitForStarted(30000));
}

bool MonitorScanModeTest::startArmed(QProcess &monitor, QProcess &game, Game kind)
{
    // The monitor goes first, so the game writes its meta file after the monitor's start. A file
    // that is clearly older than the start is not armed on, as notArmed shows.
    startMonitor(monitor, {meta()});
    return (kind == Game::World ? startWorldGame(game) : startGame(game))
           && QTest::qWaitFor([this] { return logHas(QStringLiteral("Armed scan session")); }, 30000);
}

void MonitorScanModeTest::noMetaFile()
{
    QProcess monitor;
    startMonitor(monitor, {meta()});
    // The monitor gives up after 30 s by its own log text, so this test takes about that long and
    // the wait allows twice as much.
    QVERIFY(monitor.waitForFinished(60000));
    // Exit code 2 stands for a monitor that never armed; a session that ran to its end gives 0.
    QCOMPARE(monitor.exitCode(), 2);
    QVERIFY(logHas(QStringLiteral("[Monitor] Scan-mode not armed within 30 s, exiting:")));
}

// Each row spoils one property of an otherwise usable meta file: its age, its shutdown state, its
// permissions or its upload address.
void MonitorScanModeTest::notArmed_data()
{
    QTest::addColumn<QStringList>("gameArguments");
    QTest::addColumn<int>("ageSeconds");
    QTest::newRow("older than the start") << QStringList{} << 30;
    QTest::newRow("shutdown from the start") << QStringList{"--shutdown"} << 0;
    QTest::newRow("writable by others") << QStringList{"--mode", "0666"} << 0;
    QTest::newRow("http address") << QStringList{"--upload-url", "http://127.0.0.1:9/crash/crashreport/v2"} << 0;
}

void MonitorScanModeTest::notArmed()
{
    QFETCH(QStringList, gameArguments);
    QFETCH(int, ageSeconds);
    QProcess game;
    // The game is not told to exit, so a dead process is not the reason the monitor refuses the
    // file.
    QVERIFY(startGame(game, gameArguments));
    if (ageSeconds > 0) {
        QFile file(meta());
        // setFileTime() needs an open file, and ReadWrite keeps the content that WriteOnly would
        // truncate.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    }
    QProcess monitor;
    startMonitor(monitor, {meta()});
    QVERIFY(monitor.waitForFinished(60000));
    QCOMPARE(monitor.exitCode(), 2);
    QVERIFY(!logHas(QStringLiteral("Armed scan session")));
}

void MonitorScanModeTest::gameExitLeadsToOneFinalScan()
{
    QProcess monitor;
    // Same order as in startArmed(), written out because that helper has no way to pass extra
    // arguments to the game.
    startMonitor(monitor, {meta()});
    QProcess game;
    QVERIFY(startGame(game, {"--extra", "gameHotfixVersion=7"}));
    QTRY_VERIFY_WITH_TIMEOUT(logHas(QStringLiteral("Armed scan session")), 30000);
    // The recheck interval is still 60 s here, so the dump is left for the final scan that follows
    // the game's exit.
    command(game, "dump first");
    game.write("exit 0\n");
    QVERIFY(game.waitForFinished(30000));
    QVERIFY(monitor.waitForFinished(60000));
    QCOMPARE(monitor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(monitor.exitCode(), 0);

    const QJsonArray received = m_double->received();
    // One dump has to give exactly one upload with three parts. The metadata checked below comes
    // with that upload, including the hotfix version 7 given to the game on its command line.
    QCOMPARE(received.size(), 1);
    QCOMPARE(fileNames(received).size(), 3);
    QVERIFY(fileNames(received).contains(QStringLiteral("Game.log")));
    QVERIFY(fileNames(received).contains(QStringLiteral("CrashContext.runtime-xml")));
    const QJsonObject metadata = received.first().toObject().value("metadata").toObject();
    QCOMPARE(metadata.value("bundle_name").toString(), QStringLiteral("com.nimbral.veldmark"));
    QCOMPARE(metadata.value("version").toString(), QStringLiteral("0.9.1"));
    QCOMPARE(metadata.value("sessionId").toString(), QStringLiteral("s-42"));
    QCOMPARE(metadata.value("gameHotfixVersion").toString(), QStringLiteral("7"));
    QVERIFY(QFileInfo::exists(m_env->path("game/logs/com.nimbrel.sdk.logs/CrashTimestamp.ini")));
    QVERIFY(logHas(QStringLiteral("final scan then exit")));
}

void MonitorScanModeTest::finalScanWaitsForARunningUpload()
{
    // With a recheck every 300 ms, a periodic scan finds the dump while the game is still running.
    useTimings(100, 300);
    QVERIFY(m_double->script(0, 4000, 1));
    QProcess monitor;
    QProcess game;
    QVERIFY(startArmed(monitor, game));
    // Either sign that follows is enough to go on: the upload recorded by the double, or the dump
    // renamed to "held.dmp.uploading".
    command(game, "dump held");
    // A periodic scan takes the dump; the double holds its answer.
    QTRY_VERIFY_WITH_TIMEOUT(m_double->received().size() == 1 || QFileInfo::exists(
                                 m_env->path("game/crashes/held/held.dmp.uploading")), 30000);
    // The game ends while the answer is still held back, so the final scan comes due during the
    // upload.
    game.write("exit 0\n");
    QVERIFY(game.waitForFinished(30000));
    QVERIFY(monitor.waitForFinished(60000));
    QCOMPARE(monitor.exitCode(), 0);
    // The deferral is logged once and the dump is sent once: the final scan that runs after the
    // wait must not upload it again.
    QCOMPARE(logRecords().filter(QStringLiteral("Final scan deferred, upload in progress")).size(), 1);
    QCOMPARE(m_double->received().size(), 1);
}

void MonitorScanModeTest::changedPidIsFollowed()
{
    useTimings(100, 300);
    QProcess other;
    QVERIFY(startOtherProcess(other));
    QProcess monitor;
    QProcess game;
    QVERIFY(startArmed(monitor, game));
    // The scripted game now names the other process in its meta file, while it goes on running
    // itself.
    command(game, "pid " + QByteArray::number(other.processId()));
    QTRY_VERIFY_WITH_TIMEOUT(logHas(QStringLiteral("[Monitor] Game PID changed")), 30000);
    game.write("exit 0\n");
    QVERIFY(game.waitForFinished(30000));
    // 1500 ms is five rechecks of 300 ms. A monitor still tied to the first game would have
    // noticed its exit by then and ended.
    QTest::qWait(1500);
    QCOMPARE(monitor.state(), QProcess::Running);
    // The monitor may end only now, when the process it switched to is gone.
    other.kill();
    QVERIFY(monitor.waitForFinished(60000));
    QCOMPARE(monitor.exitCode(), 0);
}

void MonitorScanModeTest::changedPidThatIsDeadEnds()
{
    useTimings(100, 300);
    QProcess gone;
    gone.start(QStringLiteral("/bin/sleep"), {QStringLiteral("0.2")});
    QVERIFY(gone.waitForStarted(30000));
    const qint64 gonePid = gone.processId();
    // waitForFinished() also reaps the process, so its pid no longer names even a zombie.
    QVERIFY(gone.waitForFinished(30000));
    QProcess monitor;
    QProcess game;
    QVERIFY(startArmed(monitor, game));
    command(game, "pid " + QByteArray::number(gonePid));
    // The scripted game is still running, so it is the dead pid that ends the monitor. It exits
    // with 0, as after a normal game exit.
    QVERIFY(monitor.waitForFinished(60000));
    QCOMPARE(monitor.exitCode(), 0);
    QVERIFY(logHas(QStringLiteral("[Monitor] Game PID changed but new pid is not live:")));
}

void MonitorScanModeTest::refusedRewriteIsNotActedOn_data()
{
    QTest::addColumn<QString>("pid"); // "other": a live process of the test
    QTest::addColumn<bool>("othersMayWrite");
    // The pid is a live one, so the file's permissions are the one reason to refuse this row.
    QTest::newRow("writable by others, another live pid") << "other" << true;
    QTest::newRow("game_pid 1e300") << "1e300" << false;
    QTest::newRow("game_pid 0") << "0" << false;
    QTest::newRow("game_pid -5") << "-5" << false;
    // 4294967297 is 2^32 + 1. Cut to 32 bits it would become 1, which is a live process, so the
    // range has to be checked before the conversion.
    QTest::newRow("game_pid above 32 bits") << "4294967297" << false;
}

// A meta file that fails its checks, or a "game_pid" that is no process id, changes nothing:
// the monitor follows the game it armed on and ends when that one ends.
void MonitorScanModeTest::refusedRewriteIsNotActedOn()
{
    QFETCH(QString, pid);
    QFETCH(bool, othersMayWrite);
    useTimings(100, 300);
    QProcess other;
    QVERIFY(startOtherProcess(other));
    QProcess monitor;
    QProcess game;
    QVERIFY(startArmed(monitor, game));

    // JSON numbers are doubles, and both 4294967297 and a real pid are represented exactly in one.
    const QJsonValue written = pid == QLatin1String("other") ? QJsonValue(double(other.processId()))
                                                             : QJsonValue(pid.toDouble());
    // Owner-only access corresponds to 0600. The rows with a bad pid keep it, so that the pid and
    // not the mode is what gets refused; the other row ends up with 0666.
    QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner;
    if (othersMayWrite)
        mode |= QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    QVERIFY(rewriteMeta(written, mode));
    // A refused mode leaves a log record to wait for. For a refused pid the test expects no change
    // at all, so it can only let time pass.
    if (othersMayWrite)
        QTRY_VERIFY_WITH_TIMEOUT(logHas(QStringLiteral("meta file not trusted")), 30000);
    else
        QTest::qWait(1500); // a few rechecks read the rewritten file
    QCOMPARE(monitor.state(), QProcess::Running);
    QVERIFY(!logHas(QStringLiteral("Game PID changed")));

    game.write("exit 0\n");
    QVERIFY(game.waitForFinished(30000));
    // The other process is still alive here. A monitor that had taken over its pid would keep
    // running and fail this wait.
    QVERIFY(monitor.waitForFinished(60000));
    QCOMPARE(monitor.exitCode(), 0);
    // Asked again after the end, so that a pid change picked up during the shutdown also fails the
    // test.
    QVERIFY(!logHas(QStringLiteral("Game PID changed")));
    QVERIFY(logHas(QStringLiteral("final scan then exit")));
    other.kill();
    other.waitForFinished(10000);
}

void MonitorScanModeTest::secondMonitorOverTheSamePaths()
{
    useTimings(1000, 60000);
    const QString a = m_env->path("game/a.json");
    const QString b = m_env->path("game/b.json");
    QProcess first;
    // The test creates neither file, so the first monitor stays in its waiting phase while the
    // second one starts.
    startMonitor(first, {a, b});
    // The second monitor may start only after this record, when the first is known to be up and
    // waiting.
    QTRY_VERIFY_WITH_TIMEOUT(logHas(QStringLiteral("Scan mode waiting for live game meta:")), 30000);
    // The same two paths in reverse order, one of them in upper case, must still count as the same
    // set. The separate log folder keeps the second monitor's records out of logRecords().
    const monitor_test::MonitorRun second = monitor_test::runMonitor(
        {"--scan-mode", "--log-dir", m_env->path("monitorlogs2"), "--meta-json", b.toUpper() + ";" + a});
    QVERIFY(second.ended);
    // Giving way to a running instance is a success, unlike the exit code 2 for a monitor that did
    // not arm.
    QCOMPARE(second.exitCode, 0);
    QVERIFY(second.standardError.contains("Another scan-mode instance already monitors meta:"));
    QCOMPARE(first.state(), QProcess::Running);
    // Without a meta file the first monitor would otherwise wait on until its arming time runs
    // out.
    first.kill();
    first.waitForFinished(10000);
}

bool MonitorScanModeTest::startWorldGame(QProcess &game)
{
    // Builds a small release tree around a copy of the client. The ProjectVersion written to its
    // ini file is the version that worldGameCrashReachesTheService expects in the upload.
    const QString release = m_env->path("release");
    const QString program = release + QStringLiteral("/Veldmark/Binaries/Win64/VeldmarkClient-Win64-Shipping");
    if (!QDir().mkpath(QFileInfo(program).absolutePath()) || !QDir().mkpath(m_env->path("control"))
        || !QFile::copy(TestEnvironment::testBinDir() + QStringLiteral("/fakegame_client"), program)
        || !TestEnvironment::writeFile(release + QStringLiteral("/Veldmark/Config/DefaultGame.ini"),
                                       "[/Script/EngineSettings.GeneralProjectSettings]\nProjectVersion=1.0.1.101\n"))
        return false;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A value inherited from the test's own environment is dropped, since the client is meant to
    // play without a pipe.
    environment.remove(QStringLiteral("FAKEGAME_IPC"));
    // This is the folder in which meta() expects the client's meta file.
    environment.insert(QStringLiteral("NXSDK_LAUNCHER_DIR"), m_env->path("game"));
    environment.insert(QStringLiteral("LOCALAPPDATA"), m_env->path("local"));
    environment.insert(QStringLiteral("FAKEGAME_CONTROL"), m_env->path("control"));
    game.setProcessEnvironment(environment);
    PeerProcess::tieToTest(game);
    // Without launch data the game plays without a pipe.
    game.start(program, {QStringLiteral("-Key=none")});
    // The client gives no "ready" line to wait for, so true means only that it was started.
    // startArmed() then waits for the monitor's log record.
    return game.waitForStarted(30000);
}

// The demo world's game client (tests/fakegame) arms the monitor with its own meta file, and its
// crash folder reaches the service when it ends by the crash.
void MonitorScanModeTest::worldGameCrashReachesTheService()
{
    QProcess monitor;
    QProcess game;
    QVERIFY(startArmed(monitor, game, Game::World));
    // The file's name is the command; its content is empty.
    QVERIFY(TestEnvironment::writeFile(m_env->path("control/crash"), QByteArray()));
    QVERIFY(game.waitForFinished(30000));
    // QProcess reports CrashExit for a process ended by a signal, so this confirms a real crash
    // rather than an exit with an error code.
    QCOMPARE(game.exitStatus(), QProcess::CrashExit);
    QVERIFY(monitor.waitForFinished(60000));
    QCOMPARE(monitor.exitCode(), 0);
    const QJsonArray received = m_double->received();
    QCOMPARE(received.size(), 1);
    QCOMPARE(fileNames(received).size(), 3);
    QVERIFY(fileNames(received).contains(QStringLiteral("Veldmark.log")));
    QVERIFY(fileNames(received).contains(QStringLiteral("CrashContext.runtime-xml")));
    const QJsonObject metadata = received.first().toObject().value("metadata").toObject();
    QCOMPARE(metadata.value("bundle_name").toString(), QStringLiteral("com.nimbral.veldmark"));
    QCOMPARE(metadata.value("version").toString(), QStringLiteral("1.0.1.101"));
    QCOMPARE(metadata.value("runtimeCrashType").toString(), QStringLiteral("Crash"));
}

// A meta file that says "shutdown" once the monitor has armed ends the monitor after its last
// scan, while the game plays on.
void MonitorScanModeTest::worldGameShutdownEndsTheMonitor()
{
    // The shutdown is expected to be noticed at a recheck, hence 200 ms instead of the 60 s set by
    // init().
    useTimings(100, 200);
    QProcess monitor;
    QProcess game;
    QVERIFY(startArmed(monitor, game, Game::World));
    QVERIFY(TestEnvironment::writeFile(m_env->path("control/shutdown"), QByteArray()));
    QVERIFY(monitor.waitForFinished(60000));
    QCOMPARE(monitor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(monitor.exitCode(), 0);
    QVERIFY(logHas(QStringLiteral("[Monitor] Shutdown requested, final scan then exit")));
    // The game has to outlive the monitor, which shows that the meta file and not a game exit
    // ended the session.
    QCOMPARE(game.state(), QProcess::Running);
    // The client is then told to quit, and exit code 0 shows that the monitor's end did not
    // disturb it.
    QVERIFY(TestEnvironment::writeFile(m_env->path("control/quit"), QByteArray()));
    QVERIFY(game.waitForFinished(30000));
    QCOMPARE(game.exitCode(), 0);
}

QTEST_GUILESS_MAIN(MonitorScanModeTest)
#include "tst_monitorscanmode.moc"
