// The start of the game client with real child processes: the fake game under the client's
// names in the test's game folder records what it was given (arguments, folder, environment,
// the decrypted launch data); the fake crash monitor in the program folder records its start.
#include "Game/View/gamecontrollerwidget.h"

#include "Game/Model/gamestatusmodel.h"
#include "NxSDKTools/NxSDKTools.h"
#include "Setting/NxSDKSetting.h"

#include "KiteStyleManager.h"
#include "commontool/CommonSDKTools.h"
#include "platform/RegistryKey.h"
#include "platform/SharedMemoryBlock.h"
#include "translation/TranslationManager.h"

#include "FakeGameInstall.h"
#include "ModalDialogDriver.h"
#include "GamePanelFixture.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>

namespace {

// An absent "arguments" value reads as an empty array, so a record that never came gives an empty
// list. Callers can take mid(2) of that and get an empty list again.
QStringList argumentsOf(const QJsonObject &record)
{
    QStringList list;
    for (const QJsonValue &value : record.value(QStringLiteral("arguments")).toArray())
        list << value.toString();
    return list;
}

} // namespace

// Each test function, and each data row, runs between init() and cleanup() with its own fixture,
// while the program folder is shared. A typical test fills the fixture's data, opens a panel with
// startPanel(), emits the start signal, directly or through startAndRecord(), and compares the
// client's record with the panel's events, log and process state. Data and environment have to be
// in place before the start, because the child process takes over its environment at that moment.
class TestGameStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void plainCommandLine();
    void oneTimeParams_data();
    void oneTimeParams();
    void clientThatCannotStart();
    void payload();
    void twoStarts();
    void blockWhileRunning();
    void blockReleasedAfterShortenedTime();
    void payloadSize_data();
    void payloadSize();
    void monitor();
    void withoutMonitor();
    void masking_data();
    void masking();
    void secretsReachClientUnchanged();
    void clientMissing();
    void destroyWhileRunning();

private:
    GameControllerWidget &startPanel(const std::function<void(GameControllerServices &)> &adjust = {});
    // Starts the client and waits for its record; empty when none came.
    QJsonObject startAndRecord();
    // Replaces the stored flag of the one-time launch parameters; a null value leaves no settings
    // file at all.
    void setFlag(const QString &value);

    // Lives as long as the test object, because initTestCase() hands its path to the program once.
    // Files that a test puts here stay for the next one unless init() removes them.
    QTemporaryDir m_programDir;
    std::unique_ptr<GamePanelFixture> m_fixture;
    // Lies inside the current fixture's folder, so init() sets it anew after making the fixture.
    QString m_record;
};

void TestGameStart::initTestCase()
{
    QVERIFY(m_programDir.isValid());
    // The launcher's settings file beside the program is fixed at its first use.
    qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(m_programDir.path()));
    QVERIFY(TranslationManager::instance()->init(QStringLiteral("en_US"), QString()));
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
}

void TestGameStart::init()
{
    // The signed-in account is kept in the registry, which outlives a test: each starts signed out.
    const RegistryKey registry = CommonSDKTools::uninstallRegistry();
    registry.remove(QStringLiteral("account"));
    registry.remove(QStringLiteral("accountHistory"));
    // cleanup() has already destroyed the previous fixture, so two of them do not exist at the
    // same time.
    m_fixture = std::make_unique<GamePanelFixture>();
    // Installed anew each time, since some tests delete the client or take away its execute
    // permission.
    QVERIFY(fakegame::installClient(m_fixture->gameRoot()));
    m_record = m_fixture->path(QStringLiteral("record.json"));
    // The record's path travels in the environment and not as an argument, so the recorded
    // argument list holds just what the launcher passed.
    qputenv("FAKEGAME_RECORD", QFile::encodeName(m_record));
    qputenv("FAKEMONITOR_RECORD", QFile::encodeName(m_fixture->path(QStringLiteral("monitor.txt"))));
    // Without steps the client would play until told to stop; these starts only need its record.
    qputenv("FAKEGAME_IPC", "exit:0");
    // A flag left by an earlier test would decide whether the next start passes its one-time
    // parameters.
    QFile::remove(NxSDKTools::appConfFilePath());
    // The program folder outlives the fixture, and withoutMonitor() depends on finding no monitor
    // there.
    QFile::remove(QDir(m_programDir.path()).filePath(QStringLiteral("VeldmarkMonitorGlobal")));
}

void TestGameStart::cleanup()
{
    // QtTest calls cleanup() after a failed check too, so a test that returns early still gives up
    // its panel here.
    m_fixture.reset();
    qunsetenv("FAKEGAME_IPC");
}

// The panel stays with the fixture: the returned reference is good until destroyPanel() or
// cleanup(). An empty adjust leaves the fixture's services as they are.
GameControllerWidget &TestGameStart::startPanel(const std::function<void(GameControllerServices &)> &adjust)
{
    return m_fixture->makePanel(adjust);
}

QJsonObject TestGameStart::startAndRecord()
{
    // The wait below ends as soon as the file exists, so a record from an earlier start in the
    // same test would be taken for the new one.
    QFile::remove(m_record);
    // Needs a panel from startPanel() first, since the signal belongs to that panel's model.
    emit m_fixture->panel()->gameStatusModel()->sgExcuteStartGame(QStringLiteral("0123456789abcdef0123456789abcdef"));
    // qWaitFor keeps the event loop turning, so the panel goes on handling its process while the
    // test waits. After 30 seconds the caller gets an empty object and its isEmpty() check fails.
    if (!QTest::qWaitFor([&] { return QFileInfo::exists(m_record); }, 30000))
        return {};
    return fakegame::readRecord(m_record);
}

void TestGameStart::setFlag(const QString &value)
{
    QFile::remove(NxSDKTools::appConfFilePath());
    // QString() is null and writes nothing, which is how the "none" row gets its missing file.
    if (!value.isNull())
        QVERIFY(CommonSDKTools::updateInfoByString(NxSDKTools::appConfFilePath(),
                                                   QStringLiteral("oneTimeLaunchParamFlag"), value));
}

void TestGameStart::plainCommandLine()
{
    GameControllerWidget &panel = startPanel();
    const QJsonObject record = startAndRecord();
    QVERIFY(!record.isEmpty());
    const QStringList arguments = argumentsOf(record);
    // Without launch parameters from the server data there are exactly these two arguments. Other
    // tests rely on this when they skip them with mid(2).
    QCOMPARE(arguments.size(), 2);
    QVERIFY(arguments.at(0).startsWith(QStringLiteral("-Key=")));
    QCOMPARE(arguments.at(1), QStringLiteral("-ClickId="));
    // The pattern is anchored at both ends: the prefix, then exactly 32 lower-case hex digits and
    // nothing after them.
    QVERIFY(QRegularExpression(QStringLiteral("^Veldmark_[0-9a-f]{32}$"))
                .match(record.value(QStringLiteral("blockName")).toString())
                .hasMatch());
    // The shipping copy in the binaries folder ran, in the folder of the client it was started as.
    QCOMPARE(record.value(QStringLiteral("workingFolder")).toString(), m_fixture->gameRoot());
    QCOMPARE(record.value(QStringLiteral("NXSDK_LAUNCHER_DIR")).toString(), m_programDir.path());
    QTRY_COMPARE_WITH_TIMEOUT(panel.gameProcess()->state(), QProcess::NotRunning, 30000);
}

void TestGameStart::oneTimeParams_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("passed");
    // The data in oneTimeParams() carries update time 5, so a stored "5" means that these
    // parameters have already been passed.
    QTest::newRow("same time") << "5" << false;
    QTest::newRow("older") << "4" << true;
    // Text that is no number counts as not yet passed, just like a missing flag.
    QTest::newRow("not a number") << "abc" << true;
    QTest::newRow("none") << QString() << true;
}

void TestGameStart::oneTimeParams()
{
    QFETCH(QString, stored);
    QFETCH(bool, passed);
    GameDataInfo data;
    data.oneTimeLaunchParamsValid = true;
    data.oneTimeLaunchParamsUpdateTime = 5;
    data.oneTimeLaunchParams = {QStringLiteral("-Once=1"), QStringLiteral("-Fresh")};
    data.persistentLaunchParams = {QStringLiteral("-Level=3")};
    // Set before the panel is made, so the panel finds the data from its beginning.
    m_fixture->requests().setGameDataInfo(data);
    setFlag(stored);
    GameControllerWidget &panel = startPanel();
    const QJsonObject record = startAndRecord();
    QVERIFY(!record.isEmpty());
    // The order matters in the comparison: one-time parameters come first, the persistent ones
    // follow. When the flag blocks the first group, the second is still passed.
    const QStringList expected = passed ? QStringList{QStringLiteral("-Once=1"), QStringLiteral("-Fresh"),
                                                      QStringLiteral("-Level=3")}
                                        : QStringList{QStringLiteral("-Level=3")};
    QCOMPARE(argumentsOf(record).mid(2), expected);
    QTRY_COMPARE_WITH_TIMEOUT(panel.gameProcess()->state(), QProcess::NotRunning, 30000);
    const QString after = CommonSDKTools::getInfoByString(NxSDKTools::appConfFilePath(),
                                                          QStringLiteral("oneTimeLaunchParamFlag"));
    // A start that passes the parameters stores their time: "4" becomes "5", and the next start
    // would then be the "same time" case. Otherwise the flag stays as it was.
    QCOMPARE(after, passed ? QStringLiteral("5") : stored);
}

// A start that fails must not use up the one-time parameters. The client exists but cannot be
// executed, the flag has to stay at "4", and a second start with a repaired client must still pass
// them.
void TestGameStart::clientThatCannotStart()
{
    GameDataInfo data;
    data.oneTimeLaunchParamsValid = true;
    data.oneTimeLaunchParamsUpdateTime = 5;
    data.oneTimeLaunchParams = {QStringLiteral("-Once=1")};
    m_fixture->requests().setGameDataInfo(data);
    setFlag(QStringLiteral("4"));
    const QString client = QDir(m_fixture->gameRoot()).filePath(QStringLiteral("VeldmarkClient"));
    // Read and write without execute: the file is still found, so the failure comes from starting
    // the process and not from the check that clientMissing() covers.
    QVERIFY(QFile::setPermissions(client, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    startPanel();
    // Drops what making the panel reported, so the list below holds the events of this start
    // alone.
    m_fixture->state().clearEvents();
    emit m_fixture->panel()->gameStatusModel()->sgExcuteStartGame(QString());
    QTRY_VERIFY_WITH_TIMEOUT(ModalDialogDriver::findDialog(QStringLiteral("gameisrunning")), 30000);
    // The check of the client's presence succeeds and the exit follows directly; there is no
    // GameStarted between them.
    QCOMPARE(m_fixture->state().events(), (QList<int>{ResourceVerifySucceed, GameExited}));
    QCOMPARE(m_fixture->state().runCalls(), QStringList{QStringLiteral("running:false")});
    // The update time must not be stored for a failed start, or the parameters would be lost to
    // the player.
    QCOMPARE(CommonSDKTools::getInfoByString(NxSDKTools::appConfFilePath(), QStringLiteral("oneTimeLaunchParamFlag")),
             QStringLiteral("4"));
    ModalDialogDriver::findDialog(QStringLiteral("gameisrunning"))->close();
    // Once the client can start again, the one-time parameters go with it.
    QVERIFY(fakegame::installClient(m_fixture->gameRoot()));
    const QJsonObject record = startAndRecord();
    QCOMPARE(argumentsOf(record).mid(2), QStringList{QStringLiteral("-Once=1")});
}

void TestGameStart::payload()
{
    // Added before the start, because the payload carries the account known at that moment.
    m_fixture->settings().addAccount(QStringLiteral("player@example.org"));
    // The stamp has whole seconds, so it is held between two readings taken around the start. Both
    // limits are inclusive, as all three can fall into the same second.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    GameControllerWidget &panel = startPanel();
    const QJsonObject record = startAndRecord();
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    const QJsonObject payload = record.value(QStringLiteral("payload")).toObject();
    // On failure the message shows why the client could not read the payload, taken from its own
    // record.
    QVERIFY2(!payload.isEmpty(), qPrintable(record.value(QStringLiteral("payloadError")).toString()));
    QCOMPARE(payload.value(QStringLiteral("account")).toString(), QStringLiteral("player@example.org"));
    QCOMPARE(payload.value(QStringLiteral("env")).toString(), QStringLiteral("official_global_release"));
    QCOMPARE(payload.value(QStringLiteral("Ticket")).toString(), NxSDKTools::gameTicketSource());
    QCOMPARE(payload.value(QStringLiteral("InstallDir")).toString(),
             QDir::toNativeSeparators(m_fixture->gameRoot() + QStringLiteral("/SDKGamedata/Paks")));
    const qint64 stamp = payload.value(QStringLiteral("Timestamp")).toInteger();
    QVERIFY(stamp >= before && stamp <= after);
    QCOMPARE(payload.value(QStringLiteral("SubPlatform")).toString(), CommonSDKTools::SubPlatform());
    QCOMPARE(payload.value(QStringLiteral("TrackId")).toString(), CommonSDKTools::TrackId());
    QCOMPARE(payload.value(QStringLiteral("DeviceUDID")).toString(), CommonSDKTools::udid());
    // With the C++ escapes removed the prefix reads \\.\pipe\VMLauncher_, the Windows form of a
    // pipe name, and it is expected on this platform as well.
    const QString pipe = payload.value(QStringLiteral("IpcPipeName")).toString();
    QVERIFY2(pipe.startsWith(QStringLiteral("\\\\.\\pipe\\VMLauncher_")), qPrintable(pipe));
    QCOMPARE(pipe, panel.ipcPipeName());
    // The nine fields are the ones compared above, so a field added to the payload fails here
    // until the test covers it.
    QCOMPARE(payload.size(), 9);
}

// Separates what is made anew for each start (block name, key argument, pipe name) from what stays
// the same (the ticket). Both starts go through one panel.
void TestGameStart::twoStarts()
{
    GameControllerWidget &panel = startPanel();
    const QJsonObject first = startAndRecord();
    // The first client has to be finished before the same panel is asked for another start.
    QTRY_COMPARE_WITH_TIMEOUT(panel.gameProcess()->state(), QProcess::NotRunning, 30000);
    const QJsonObject second = startAndRecord();
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    QVERIFY(first.value(QStringLiteral("blockName")) != second.value(QStringLiteral("blockName")));
    QVERIFY(argumentsOf(first).first() != argumentsOf(second).first());
    const QJsonObject one = first.value(QStringLiteral("payload")).toObject();
    const QJsonObject two = second.value(QStringLiteral("payload")).toObject();
    QCOMPARE(one.value(QStringLiteral("Ticket")), two.value(QStringLiteral("Ticket")));
    QVERIFY(one.value(QStringLiteral("IpcPipeName")) != two.value(QStringLiteral("IpcPipeName")));
}

void TestGameStart::blockWhileRunning()
{
    // Replaces the "exit:0" from init(), so the client stays up long enough to look at the block.
    // It has to be set before the start to reach the child process.
    qputenv("FAKEGAME_IPC", "sleep:4000");
    GameControllerWidget &panel = startPanel();
    const QJsonObject record = startAndRecord();
    const QString block = SharedMemoryBlock::pathOf(record.value(QStringLiteral("blockName")).toString());
    QCOMPARE(panel.gameProcess()->state(), QProcess::Running);
    // Plain stat() gives the raw mode; the mask 0777 drops the file type bits, leaving 0600: read
    // and write for the owner, nothing for group and others.
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(block).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
    QTRY_COMPARE_WITH_TIMEOUT(panel.gameProcess()->state(), QProcess::NotRunning, 30000);
    // The block may go a moment after the process state changes, hence the retry and not a single
    // look.
    QTRY_VERIFY(!QFileInfo::exists(block));
    QVERIFY(panel.memoryKey().isEmpty());
}

// The block can also be released by time while the client still plays. The three times have to
// keep their order: release at 300 ms, waiting up to 15000, client sleeping for 20000.
void TestGameStart::blockReleasedAfterShortenedTime()
{
    qputenv("FAKEGAME_IPC", "sleep:20000");
    GameControllerWidget &panel = startPanel([](GameControllerServices &services) {
        services.sharedMemoryReleaseMs = 300;
    });
    const QJsonObject record = startAndRecord();
    const QString block = SharedMemoryBlock::pathOf(record.value(QStringLiteral("blockName")).toString());
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(block), 15000);
    // Still running, so it was the timer and not the client's exit that released the block.
    QCOMPARE(panel.gameProcess()->state(), QProcess::Running);
}

void TestGameStart::payloadSize_data()
{
    QTest::addColumn<int>("cipherBytes");
    QTest::addColumn<bool>("starts");
    // True where the text takes up the whole block and leaves no room for a closing zero.
    QTest::addColumn<bool>("fills");
    // Base64 of 1520, 1536 and 1552 cipher bytes: 2028, 2048 and 2072 characters around the
    // block's 2048 bytes.
    QTest::newRow("2028 with its zero") << 1520 << true << false;
    // 1536 / 3 * 4 = 2048 characters, exactly the block. The misfit is logged, yet the start goes
    // on and the client can read the payload.
    QTest::newRow("2048 without a zero") << 1536 << true << true;
    // 1552 bytes make 518 groups of three, the last one padded: 518 * 4 = 2072, which is 24 more
    // than the block holds.
    QTest::newRow("2072 too long") << 1552 << false << false;
}

// Brings the encrypted payload to an exact size by the length of the account name. A first start
// measures everything else in the payload, then a second start through the same panel runs with
// the computed name.
void TestGameStart::payloadSize()
{
    QFETCH(int, cipherBytes);
    QFETCH(bool, starts);
    QFETCH(bool, fills);
    // The plain payload's length without the account's characters, from a first start's record.
    GameControllerWidget &panel = startPanel();
    const QJsonObject probe = startAndRecord();
    QTRY_COMPARE_WITH_TIMEOUT(panel.gameProcess()->state(), QProcess::NotRunning, 30000);
    const QJsonObject probePayload = probe.value(QStringLiteral("payload")).toObject();
    QVERIFY(!probePayload.isEmpty());
    // Compact JSON without the account's own bytes. The sum holds for the second start as long as
    // the other fields keep about the same length.
    const int base = int(QJsonDocument(probePayload).toJson(QJsonDocument::Compact).size()
                         - probePayload.value(QStringLiteral("account")).toString().toUtf8().size());
    // PKCS#7 pads n plain bytes to 16 * (n / 16 + 1): n = cipherBytes - 8 lies inside the band.
    const int plain = cipherBytes - 8;
    // For 1520 cipher bytes n is 1512: 16 * (1512 / 16 + 1) = 16 * 95 = 1520, and any n from 1504
    // to 1519 gives the same. The difference to base becomes the account's length, so it must be
    // positive.
    QVERIFY(plain > base);
    // The letter "a" is one byte in UTF-8 and needs no JSON escape, so each character adds exactly
    // one byte.
    m_fixture->settings().addAccount(QString(plain - base, QLatin1Char('a')));
    // The first start left events, log lines and a record behind; all three are cleared so the
    // checks below see the second start alone.
    m_fixture->state().clearEvents();
    m_fixture->log().clear();
    QFile::remove(m_record);
    emit panel.gameStatusModel()->sgExcuteStartGame(QString());
    const bool tooBig = m_fixture->log().contains(QStringLiteral("shared memory payload does not fit"));
    // Expected for 2048 (starts and fills) and 2072 (does not start), not for 2028. The log is
    // read right after the signal, so the message has to be written while the signal is handled.
    QCOMPARE(tooBig, !starts || fills);
    if (starts) {
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_record), 30000);
        const QJsonObject record = fakegame::readRecord(m_record);
        QVERIFY2(record.contains(QStringLiteral("payload")),
                 qPrintable(record.value(QStringLiteral("payloadError")).toString()));
        // The whole name came back, so nothing was cut off at the end of the block.
        QCOMPARE(record.value(QStringLiteral("payload")).toObject().value(QStringLiteral("account")).toString().size(),
                 plain - base);
    } else {
        QCOMPARE(m_fixture->state().events(), QList<int>{ResourceVerifyFailed});
        QCOMPARE(panel.gameProcess()->state(), QProcess::NotRunning);
        QVERIFY(panel.memoryKey().isEmpty());
        // Gives a client that was started against expectation some time to write its record before
        // its absence is checked.
        QTest::qWait(300);
        QVERIFY(!QFileInfo::exists(m_record));
    }
}

void TestGameStart::monitor()
{
    // Installed before the start, since the start is what looks for the monitor in the program
    // folder.
    QVERIFY(fakegame::installMonitor(m_programDir.path()));
    const QString meta = QDir(m_programDir.path()).filePath(QStringLiteral("nxsdk_monitor_meta.json"));
    // An empty file is enough: the test asks whether an old one is removed, not what it holds.
    QFile stale(meta);
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();
    startPanel();
    QVERIFY(!startAndRecord().isEmpty());
    QVERIFY(!QFileInfo::exists(meta));
    const QString seen = m_fixture->path(QStringLiteral("monitor.txt"));
    // The file can exist before anything is in it, so its size is checked too. The short wait
    // after this leaves time for the remaining line.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(seen) && QFileInfo(seen).size() > 0, 30000);
    QTest::qWait(100);
    QFile record(seen);
    QVERIFY(record.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             (QStringList{QStringLiteral("cwd ") + m_programDir.path(), QStringLiteral("arg --scan-mode")}));
}

// A missing monitor is logged and does not keep the client from starting.
void TestGameStart::withoutMonitor()
{
    startPanel();
    QVERIFY(!startAndRecord().isEmpty());
    QVERIFY(m_fixture->log().contains(QStringLiteral("[GameCrashMonitor] exe not found:")));
}

void TestGameStart::masking_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("logged");
    // The length counts the characters after "=": "abcdefghijk" has 11. The name stays readable
    // and the value is replaced.
    QTest::newRow("password") << "-AUTH_PASSWORD=abcdefghijk" << "-AUTH_PASSWORD=***(len=11)";
    QTest::newRow("key") << "-Key=c2VjcmV0" << "-Key=***(len=8)";
    QTest::newRow("token") << "-Token=x" << "-Token=***(len=1)";
    QTest::newRow("ticket") << "-gameTicket=abc" << "-gameTicket=***(len=3)";
    // An empty value is masked too, with length 0.
    QTest::newRow("secret") << "-client_secret=" << "-client_secret=***(len=0)";
    QTest::newRow("level") << "-Level=3" << "-Level=3";
    // Names without a secret word keep their value, and an argument without "=" passes through
    // unchanged.
    QTest::newRow("click id") << "-ClickId=77" << "-ClickId=77";
    QTest::newRow("flag") << "-Fresh" << "-Fresh";
}

void TestGameStart::masking()
{
    QFETCH(QString, argument);
    QFETCH(QString, logged);
    // A static function, so no panel is needed; each row passes a list of one argument.
    QCOMPARE(GameControllerWidget::maskSensitiveArgs({argument}), QStringList{logged});
}

// Masking belongs to the log line alone: the client must get the real values, or it could not use
// them.
void TestGameStart::secretsReachClientUnchanged()
{
    GameDataInfo data;
    data.persistentLaunchParams = {QStringLiteral("-AUTH_PASSWORD=abcdefghijk"), QStringLiteral("-Level=3")};
    m_fixture->requests().setGameDataInfo(data);
    startPanel();
    const QJsonObject record = startAndRecord();
    QCOMPARE(argumentsOf(record).mid(2), data.persistentLaunchParams);
    const QStringList lines = m_fixture->log().messagesWith(QStringLiteral("start game args:"));
    QCOMPARE(lines.size(), 1);
    // The inner quotes are part of the logged text, where each argument stands in quotes.
    QVERIFY(lines.first().contains(QStringLiteral("\"-AUTH_PASSWORD=***(len=11)\"")));
    QVERIFY(!lines.first().contains(QStringLiteral("abcdefghijk")));
    // mid(5) cuts off "-Key=", so the bare key value is searched for in the line.
    QVERIFY(!lines.first().contains(argumentsOf(record).first().mid(5)));
}

void TestGameStart::clientMissing()
{
    QVERIFY(QFile::remove(QDir(m_fixture->gameRoot()).filePath(QStringLiteral("VeldmarkClient"))));
    startPanel();
    m_fixture->state().clearEvents();
    emit m_fixture->panel()->gameStatusModel()->sgExcuteStartGame(QString());
    // Compared without waiting: the failure has to be reported while the signal is still being
    // handled.
    QCOMPARE(m_fixture->state().events(), QList<int>{ResourceVerifyFailed});
    QVERIFY(m_fixture->log().contains(QStringLiteral("game exe not exist ")));
}

void TestGameStart::destroyWhileRunning()
{
    // The client would stay up far longer than this test needs, so its end below comes from
    // destroying the panel.
    qputenv("FAKEGAME_IPC", "sleep:60000");
    GameControllerWidget &panel = startPanel();
    m_fixture->state().clearEvents();
    const QJsonObject record = startAndRecord();
    const QString block = SharedMemoryBlock::pathOf(record.value(QStringLiteral("blockName")).toString());
    QTRY_COMPARE(m_fixture->state().events(), (QList<int>{ResourceVerifySucceed, GameStarted}));
    QCOMPARE(m_fixture->state().runCalls().last(), QStringLiteral("running:true"));
    // Read now, because the panel reference is no longer valid after destroyPanel().
    const qint64 pid = panel.gameProcess()->processId();
    const qint64 shipping = record.value(QStringLiteral("pid")).toInteger();
    // Two processes are involved: the one the panel started and the shipping copy that wrote the
    // record. Both ids are needed to see that neither is left over.
    QVERIFY(pid > 0 && shipping > 0 && shipping != pid);
    QCOMPARE(m_fixture->reports().events().first().name, QStringLiteral("app_lifecycle"));
    QCOMPARE(m_fixture->reports().events().first().params.value(QStringLiteral("load_step")).toInt(), 190);
    m_fixture->destroyPanel();
    // The starter and the shipping copy it waits for are gone, and so is the block.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/%1/exe").arg(pid)), 30000);
    // The exe link is checked and not the process folder: a process that has ended but has not
    // been collected by its parent keeps the folder, while the link no longer leads to a file.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/%1/exe").arg(shipping)), 30000);
    QVERIFY(!QFileInfo::exists(block));
}

// The panel is a widget and needs an application object with a user interface, which this macro
// makes.
QTEST_MAIN(TestGameStart)
#include "tst_gamestart.moc"
