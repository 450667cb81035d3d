// The fake game as the demo world's launcher starts it, without scripted steps: launched through
// "<root>/VeldmarkClient" in a release tree with a block and a key made by Python's own AES, it
// records its launch, writes the crash monitor's meta file and its version and log, shakes hands
// on the launcher's pipe and obeys the command files. Its window's screenshot.
#include "FakeGame.h"
#include "GameFiles.h"
#include "PlaySession.h"
#include "PlayWindow.h"
#include "ScreenShots.h"
#include "ServerHost.h"
#include "TestEnvironment.h"

#include "pipelink_settings.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUuid>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

// init() writes this id to the settings as pipe_app_id, and windowShot() hands it to its session
// directly.
const char kAppId[] = "WorldPipeApp0042";
const QString kVersion = QStringLiteral("1.0.1.101");
// Relative to the release root. init() splits it into folder and file name to install the program,
// and playsOnThePipe() compares the running process's path with it.
const QString kShipping = QStringLiteral("Veldmark/Binaries/Win64/VeldmarkClient-Win64-Shipping");

// Encrypts the pipe's name into a block in /dev/shm as the launcher lays it out and prints the
// "-Key=" value, the block's name encrypted.
const char kMakeBlock[] = R"(
import json, sys
sys.path.insert(0, sys.argv[5])
from tov_crypto import conceal
payload = json.dumps({"IpcPipeName": sys.argv[3], "env": "official_global_release", "InstallDir": sys.argv[4]},
                     separators=(",", ":"))
with open("/dev/shm/" + sys.argv[2], "wb") as block:
    block.write(conceal(payload, sys.argv[1]).encode().ljust(2048, b"\0"))
print(conceal(sys.argv[2], sys.argv[1]))
)";

// Text that does not parse, or whose top level is not an object, gives an empty object, so a
// failure shows up as missing keys in the caller's checks.
QJsonObject readJson(const QString &path)
{
    return QJsonDocument::fromJson(TestEnvironment::readFile(path)).object();
}

} // namespace

// Each test gets its own environment, server and shared block from init(), while the AES pair is
// made once for the whole run. Apart from windowShot(), which plays a session in this process, the
// tests start the game as a separate process, drive it through files in the control folder and
// judge it by the files it writes, its exit and the state of the server, which runs in this
// process.
class FakeGameWorldTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void playsOnThePipe();
    void restartAsksTheLauncher();
    void crashLeavesItsReport();
    void windowShot();

private:
    QString path(const QString &relative) const { return m_env->path(relative); }
    void startGame();
    void command(const QString &name);
    bool waitForEnd();
    // Read afresh on each call; the handshake waits use it as their failure message, so a timeout
    // shows what the game had logged.
    QByteArray gameLog() const { return TestEnvironment::readFile(path(QStringLiteral("local/Veldmark/Saved/Logs/Veldmark.log"))); }

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<ServerHost> m_host;
    QString m_aesPair;
    // Names the current test's file under /dev/shm. It is kept past cleanup(), so that the next
    // init() or cleanupTestCase() can still remove that file.
    QString m_blockName;
    QString m_key;
    QProcess m_game;
};

void FakeGameWorldTest::initTestCase()
{
    // 24 and 16 random bytes in base64, 32 and 24 characters long, joined by a comma. Base64 has
    // no comma of its own, so the separator cannot be mistaken for data.
    m_aesPair = QString::fromLatin1(TestEnvironment::runPython(QStringLiteral(
        "import base64, os\nprint(base64.b64encode(os.urandom(24)).decode() + ',' + base64.b64encode(os.urandom(16)).decode())")));
    QVERIFY(m_aesPair.contains(QLatin1Char(',')));
}

void FakeGameWorldTest::cleanupTestCase()
{
    // init() removes the block of the test before it, so the last test's block is left for this
    // place.
    QFile::remove(QStringLiteral("/dev/shm/") + m_blockName);
}

void FakeGameWorldTest::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->setSettings({{"pipe_app_id", kAppId}, {"aesOpenApi", m_aesPair}, {"logServiceHost", "127.0.0.1:4443"}});
    // The settings have just been replaced under this process, so they are read again before the
    // server starts in it.
    pipelink::settings::reload();
    // The release tree: the start program at its top, the game program in the binaries folder.
    const QString root = path(QStringLiteral("game"));
    QVERIFY(!FakeGame::install(root, QStringLiteral("VeldmarkClient")).isEmpty());
    // absolutePath() gives the folder .../game/Veldmark/Binaries/Win64 and fileName() the
    // program's name, VeldmarkClient-Win64-Shipping.
    QVERIFY(!FakeGame::install(QFileInfo(root + QLatin1Char('/') + kShipping).absolutePath(),
                               QFileInfo(kShipping).fileName()).isEmpty());
    // The game's version is planted here; the meta file, Version.txt and the log are later
    // expected to carry the same one.
    QVERIFY(TestEnvironment::writeFile(root + QStringLiteral("/Veldmark/Config/DefaultGame.ini"),
                                       "[/Script/EngineSettings.GeneralProjectSettings]\nProjectName=Veldmark\n"
                                       "ProjectVersion=" + kVersion.toUtf8() + "\n"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("launcher"))) && QDir().mkpath(path(QStringLiteral("control"))));
    m_host = std::make_unique<ServerHost>();
    // The fresh name goes two ways: to the server here, and into the encrypted block below, from
    // which the game learns which pipe to open.
    const QString pipe = ServerHost::freshName();
    QCOMPARE(m_host->start(pipe, QFileInfo(root + QLatin1Char('/') + kShipping).absolutePath()), 1);
    QFile::remove(QStringLiteral("/dev/shm/") + m_blockName);
    m_blockName = QStringLiteral("Veldmark_") + QUuid::createUuid().toString(QUuid::Id128);
    // The script sees these as sys.argv[1] to sys.argv[5]: the AES pair, the block's name, the
    // pipe's name, the install folder and the folder from which tov_crypto is imported.
    m_key = QString::fromLatin1(TestEnvironment::runPython(QString::fromLatin1(kMakeBlock),
                                                           {m_aesPair, m_blockName, pipe, root, TestEnvironment::peersDir()}));
    // The script prints the key last, after the block is written, so a key here means that the
    // block is in place too.
    QVERIFY(!m_key.isEmpty());
}

void FakeGameWorldTest::cleanup()
{
    // A failed check returns from its test at once and can leave the start program running.
    // QProcess does not start a second program while the first still runs, so the next startGame()
    // would fail without this.
    if (m_game.state() != QProcess::NotRunning) {
        m_game.kill();
        m_game.waitForFinished(10000);
    }
    // The server goes first, while the folders it was started with still exist.
    m_host.reset();
    m_env.reset();
}

// Returns once the start program runs, which is before the game is up. The tests therefore wait
// for the meta file or the handshake before they send a command.
void FakeGameWorldTest::startGame()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A value inherited from the caller's environment would otherwise reach the game.
    environment.remove(QStringLiteral("FAKEGAME_IPC"));
    environment.insert(QStringLiteral("FAKEGAME_RECORD"), path(QStringLiteral("record.json")));
    environment.insert(QStringLiteral("FAKEGAME_CONTROL"), path(QStringLiteral("control")));
    environment.insert(QStringLiteral("NXSDK_LAUNCHER_DIR"), path(QStringLiteral("launcher")));
    environment.insert(QStringLiteral("LOCALAPPDATA"), path(QStringLiteral("local")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_game.setProcessEnvironment(environment);
    m_game.setWorkingDirectory(path(QStringLiteral("game")));
    // The game's output goes straight to the test's own streams, where it can be read beside a
    // failure.
    m_game.setProcessChannelMode(QProcess::ForwardedChannels);
    // "-Key=" has to be the first argument: fakegame's main() looks for it in argv[1] alone and
    // would otherwise print its usage and end with 2.
    m_game.start(path(QStringLiteral("game/VeldmarkClient")),
                 {QStringLiteral("-Key=") + m_key, QStringLiteral("-ClickId=ck-1")});
    QVERIFY(m_game.waitForStarted(30000));
}

void FakeGameWorldTest::command(const QString &name)
{
    // The file's name is the command and its content is empty. The game removes the file when it
    // takes the command, which playsOnThePipe() checks for "quit".
    QVERIFY(TestEnvironment::writeFile(path(QStringLiteral("control/")) + name, QByteArray()));
}

bool FakeGameWorldTest::waitForEnd()
{
    // m_game is the start program, which waits for the game program, so its end stands for the end
    // of both.
    return m_game.waitForFinished(60000);
}

void FakeGameWorldTest::playsOnThePipe()
{
    startGame();
    const QString metaPath = path(QStringLiteral("launcher/nxsdk_monitor_meta.json"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(metaPath) && QFileInfo::exists(path(QStringLiteral("record.json"))), 30000);
    const QJsonObject record = readJson(path(QStringLiteral("record.json")));
    // A record without a payload is reported with the text of its payloadError.
    QVERIFY2(record.contains(QStringLiteral("payload")), record.value(QStringLiteral("payloadError")).toString().toUtf8());
    // The meta file names the game program, not the start program that waits for it.
    const QJsonObject meta = readJson(metaPath);
    const qint64 pid = meta.value(QStringLiteral("game_pid")).toInteger();
    QCOMPARE(pid, record.value(QStringLiteral("pid")).toInteger());
    QVERIFY(pid != m_game.processId());
    // This has to be looked up while the game still plays, since the /proc entry goes away with
    // the process.
    QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget(), path(QStringLiteral("game/")) + kShipping);
    const QString saved = path(QStringLiteral("local/Veldmark/Saved"));
    QCOMPARE(meta.value(QStringLiteral("upload_url")).toString(), QStringLiteral("https://127.0.0.1:4443/crash/crashreport/v2"));
    QCOMPARE(meta.value(QStringLiteral("scan_dir")).toString(), saved + QStringLiteral("/Crashes"));
    QCOMPARE(meta.value(QStringLiteral("log_dir")).toString(), saved + QStringLiteral("/Logs"));
    QCOMPARE(meta.value(QStringLiteral("bundle_name")).toString(), QStringLiteral("com.nimbral.veldmark"));
    QCOMPARE(meta.value(QStringLiteral("version")).toString(), kVersion);
    // The default is true, so a missing or non-boolean entry fails just as a true one does.
    QCOMPARE(meta.value(QStringLiteral("shutdown")).toBool(true), false);
    QVERIFY(!meta.value(QStringLiteral("app_id")).toString().isEmpty());
    QVERIFY(!meta.value(QStringLiteral("lang")).toString().isEmpty());
    // The monitor reads only a file that no one but its owner may change.
    QCOMPARE(QFileInfo(metaPath).permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther), QFileDevice::Permissions());
    QCOMPARE(TestEnvironment::readFile(saved + QStringLiteral("/Version/Version.txt")).trimmed(), kVersion.toUtf8());
    QVERIFY(TestEnvironment::readFile(saved + QStringLiteral("/Logs/Veldmark.log"))
                .contains("NXSDK_META_INFO <com.nimbral.veldmark||" + kVersion.toUtf8() + ">"));
    // The handshake carries the settings file's application id: the server accepts it.
    QTRY_VERIFY2_WITH_TIMEOUT(PipelinkIsAuthenticated() == 1, gameLog().constData(), 30000);
    command(QStringLiteral("quit"));
    QVERIFY(waitForEnd());
    QCOMPARE(m_game.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_game.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("control/quit"))));
}

void FakeGameWorldTest::restartAsksTheLauncher()
{
    // Set before the game starts, so that the answer is ready whenever the request arrives.
    m_host->answerWith(ServerHost::Answer::Accept);
    startGame();
    QTRY_VERIFY2_WITH_TIMEOUT(PipelinkIsAuthenticated() == 1, gameLog().constData(), 30000);
    // The request travels over the pipe, so the command is held back until the handshake is
    // through.
    command(QStringLiteral("restart"));
    QVERIFY(m_host->waitForRequests(1, 30000));
    QCOMPARE(m_host->requests().first().second, quint32(0));
    // Accepted, the game ends so that the launcher can start it again.
    QVERIFY(waitForEnd());
    QCOMPARE(m_game.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_game.exitCode(), 0);
}

void FakeGameWorldTest::crashLeavesItsReport()
{
    startGame();
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path(QStringLiteral("launcher/nxsdk_monitor_meta.json"))), 30000);
    command(QStringLiteral("crash"));
    QVERIFY(waitForEnd());
    // The start program ends by the game's own signal.
    QCOMPARE(m_game.exitStatus(), QProcess::CrashExit);
    // On Unix, QProcess gives the signal's number as the exit code of a process that a signal
    // ended, so abort() shows as SIGABRT.
    QCOMPARE(m_game.exitCode(), SIGABRT);
    const QString crashes = path(QStringLiteral("local/Veldmark/Saved/Crashes"));
    // Without NoDotAndDotDot the list would also hold "." and "..", and a single report would
    // count as three folders.
    const QStringList folders = QDir(crashes).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(folders.size(), 1);
    const QDir folder(crashes + QLatin1Char('/') + folders.first());
    QCOMPARE(folder.entryList({QStringLiteral("*.dmp")}, QDir::Files).size(), 1);
    QVERIFY(TestEnvironment::readFile(folder.filePath(QStringLiteral("CrashContext.runtime-xml"))).contains("<CrashType>"));
    const QStringList logs = folder.entryList({QStringLiteral("*.log")}, QDir::Files);
    QCOMPARE(logs.size(), 1);
    QVERIFY(TestEnvironment::readFile(folder.filePath(logs.first())).contains("NXSDK_META_INFO <com.nimbral.veldmark||"));
    // abort() can leave a core file in the working folder, which startGame() sets to the top of
    // the release tree; none may be left there.
    QVERIFY(QDir(path(QStringLiteral("game"))).entryList({QStringLiteral("core*")}, QDir::Files).isEmpty());
}

void FakeGameWorldTest::windowShot()
{
    GameFiles files(path(QStringLiteral("game/")) + kShipping);
    // The server from init() listens on a fresh name and not on this one, so the session here
    // plays without it.
    PlaySession session(files, "\\\\.\\pipe\\shot", kAppId);
    PlayWindow window(session, files.version());
    // Set before start(), so that a change of state made during the first attempt already reaches
    // the label.
    session.onChanged = [&window] { window.showPipeState(); };
    session.start();
    window.show();
    // The size and the picture are taken only after the window is exposed, when its layout has
    // been applied.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), QSize(360, 200));
    QVERIFY(screens::save(screens::pictureOf(window), QStringLiteral("fakegame_window")));
}

// With Qt Widgets in use this macro creates a QApplication, without which windowShot() could not
// build its window.
QTEST_MAIN(FakeGameWorldTest)
#include "fakegame_world.moc"
