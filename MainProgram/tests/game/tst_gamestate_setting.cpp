// The game settings: start-up over "app.conf.dat" and the install binding, the root kept in
// step, the game's folders and dates, and the shader cache clean-up. Fixtures are written and
// read by tests/peers/info_file.py.
#include "Common/gameinstallbindingstore.h"

#include "GameStateFixture.h"
#include "InfoFileLockHolder.h"
#include "InfoFilePeer.h"
#include "LoopGapWatch.h"
#include "MessageLog.h"
#include "RecordingEventSink.h"
#include "SysRootFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QtTest>

namespace {

// A file that can't be read gives its status in parentheses, so comparing with an empty string
// passes only when the file was read and the key's first value is empty or absent. Without the
// parentheses a lost file would look like an unbound root.
QString fileText(const QString &path, const QString &key)
{
    const InfoFilePeer::Reading reading = InfoFilePeer::read(path);
    return reading.status == "ok" ? InfoFilePeer::firstValue(reading.array, key).toString() : QStringLiteral("(%1)").arg(reading.status);
}

// Hidden and system entries are listed too, so a leftover of those kinds still shows up as not
// cleaned. The dot entries are left out, which makes an emptied folder compare equal to an empty
// list.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// The seven folders the clean-up empties, by label, under a LOCALAPPDATA of base and a root.
QMap<QString, QString> psoFolders(const QString &base, const QString &root)
{
    // cleanPath resolves the ".." in the text alone, so a base ending in "AppData/Local" gives
    // "AppData/LocalLow". The paths are later compared with log lines character by character, and
    // a remaining ".." would break that.
    const QString low = QDir::cleanPath(base + "/../LocalLow");
    // The keys are the labels the clean-up writes into its log lines, so renaming one there means
    // renaming it here and in the rows of clearPsoCache_data.
    return {{"NVIDIA DXCache", base + "/NVIDIA/DXCache"},
            {"NVIDIA PerDriverVersion DXCache", low + "/NVIDIA/PerDriverVersion/DXCache"},
            {"AMD DXCache", base + "/AMD/DXCache"},
            {"AMD DxcCache", base + "/AMD/DxcCache"},
            {"Intel ShaderCache", low + "/Intel/ShaderCache"},
            {"D3DSCache", base + "/D3DSCache"},
            {"Game PSOConfig", root + "/Veldmark/Saved/PSOConfig"}};
}

} // namespace

// The class has no members: each test builds its own GameStateFixture on the stack, and with it
// the settings object and context under test. The "_data" slots fill the rows that Qt Test feeds
// to the slot of the same name.
class TestGameStateSetting : public QObject
{
    Q_OBJECT

private slots:
    void startUp_data();
    void startUp();
    void removedFolderBindsAgain();
    void updateVeldmarkPathKeepsAllInStep();
    void updateVeldmarkPathBehindAHeldLock_data();
    void updateVeldmarkPathBehindAHeldLock();
    void emptyPathUnbindsEverywhere();
    void foldersAndDates();
    void withoutRoot();
    void clearPsoCache_data();
    void clearPsoCache();
};

// "$ROOT", "$OTHER" and "$GONE" are placeholders that FixtureFolders::expand replaces in the file
// bytes and in the expected values, as the real folders differ from run to run.
void TestGameStateSetting::startUp_data()
{
    QTest::addColumn<QByteArray>("binding");  // empty: no file
    QTest::addColumn<QByteArray>("settings"); // empty: no file
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("startTime");
    QTest::addColumn<QString>("bindingAfter"); // "kept": bytes unchanged; "": no file

    QTest::newRow("first start") << QByteArray() << QByteArray() << "" << "" << "";
    // The settings value ends in a slash and the expected root does not, so start-up has to
    // normalise the path before it stores it in both files.
    QTest::newRow("settings root without binding migrates")
        << QByteArray() << QByteArray(R"([{"VeldmarkrPath":"$ROOT/"}])") << "$ROOT" << "" << "$ROOT";
    // The root comes out empty and the settings file is rewritten with that, but the binding keeps
    // its bytes. removedFolderBindsAgain depends on this.
    QTest::newRow("binding to a removed folder")
        << QByteArray(R"([{"version":1,"VeldmarkrPath":"$GONE"}])") << QByteArray(R"([{"VeldmarkrPath":"$GONE"}])")
        << "" << "" << "kept";
    QTest::newRow("binding wins over the settings file")
        << QByteArray(R"([{"version":1,"VeldmarkrPath":"$ROOT"}])") << QByteArray(R"([{"VeldmarkrPath":"$OTHER"}])")
        << "$ROOT" << "" << "kept";
    // Two objects carry the key with another one between them. Taking the first match would give
    // 2024-01-01, so the row tells the two readings apart.
    QTest::newRow("the last GameStartTime object wins")
        << QByteArray()
        << QByteArray(R"([{"GameStartTime":"2024-01-01"},{"lang":"en"},{"GameStartTime":"2024-02-02","x":1}])")
        << "" << "2024-02-02" << "";
    QTest::newRow("GameStartTime is matched exactly")
        << QByteArray() << QByteArray(R"([{"gamestarttime":"2024-01-01"}])") << "" << "" << "";
}

void TestGameStateSetting::startUp()
{
    QFETCH(QByteArray, binding);
    QFETCH(QByteArray, settings);
    QFETCH(QString, root);
    QFETCH(QString, startTime);
    QFETCH(QString, bindingAfter);
    GameStateFixture game;
    const FixtureFolders folders(game);
    const QString bindingFile = GameInstallBindingStore::bindingFilePath();
    if (!binding.isEmpty())
        QVERIFY(InfoFilePeer::write(bindingFile, folders.expand(binding)));
    if (!settings.isEmpty())
        QVERIFY(InfoFilePeer::write(game.settingsPath(), folders.expand(settings)));
    // Taken before Init, because the "kept" rows compare the whole file byte for byte and would
    // notice even a rewrite with equal values.
    const QByteArray bindingBefore = TestEnvironment::readFile(bindingFile);
    // The sink and the log have to exist before Init runs, since its single event and its log line
    // are sent during that call.
    RecordingEventSink sink;
    MessageLog log;

    game.setting().Init();

    const QString expectedRoot = folders.expand(root);
    QCOMPARE(game.setting().veldmarkPath(), expectedRoot);
    QCOMPARE(game.setting().gameStartTime(), startTime);
    // The settings file holds the root start-up resolved, also when it is empty.
    QCOMPARE(fileText(game.settingsPath(), "VeldmarkrPath"), expectedRoot);
    // The state file path exists exactly when there is a root: both sides are true for an unbound
    // start and both false for a bound one.
    QCOMPARE(game.setting().GameFinalConfFilePath().isEmpty(), expectedRoot.isEmpty());
    // The three cases are an untouched file, no file at all, and a file written by start-up that
    // holds the expanded root.
    if (bindingAfter == "kept")
        QCOMPARE(TestEnvironment::readFile(bindingFile), bindingBefore);
    else if (bindingAfter.isEmpty())
        QVERIFY(!QFileInfo::exists(bindingFile));
    else
        QCOMPARE(fileText(bindingFile, "VeldmarkrPath"), folders.expand(bindingAfter));
    QCOMPARE(sink.events().size(), 1);
    QCOMPARE(sink.last().name, QStringLiteral("app_lifecycle"));
    QCOMPARE(sink.last().params.value("load_step").toInt(), 75);
    QVERIFY(log.contains("[GameSetting Init] game path:  " + expectedRoot + " m_gameStartTime: " + startTime));
}

// A root that is gone for one start must not be forgotten, as the folder may come back later. The
// test runs two starts over the same files and creates the folder between them.
void TestGameStateSetting::removedFolderBindsAgain()
{
    GameStateFixture game;
    const FixtureFolders folders(game);
    QVERIFY(InfoFilePeer::write(GameInstallBindingStore::bindingFilePath(),
                                folders.expand(QByteArray(R"([{"version":1,"VeldmarkrPath":"$GONE"}])"))));
    game.setting().Init();
    QCOMPARE(game.setting().veldmarkPath(), QString());

    QVERIFY(QDir().mkpath(folders.gone));
    // A second GameSetting over the same settings file plays the next start of the program. The
    // first start left an empty root there, so the path can only come from the binding. The
    // context is set before Init, as Init resolves the root.
    GameSetting next(game.settingsPath());
    next.setUpdateContext(&game.context());
    next.Init();
    QCOMPARE(next.veldmarkPath(), folders.gone);
}

void TestGameStateSetting::updateVeldmarkPathKeepsAllInStep()
{
    GameStateFixture game;
    const FixtureFolders folders(game);
    game.setting().Init();
    // The space after the colon is deliberate: it makes the file non-compact, so finding it
    // compact further down proves that the context saved it again.
    QVERIFY(InfoFilePeer::write(GameStateFixture::finalConfOf(folders.root), R"([{"gamePackageVersion": "1.0"}])"));

    MessageLog log;
    game.setting().updateVeldmarkPath(folders.root);

    QVERIFY(log.contains(" updateVeldmarkPath  " + folders.root));
    QCOMPARE(game.setting().veldmarkPath(), folders.root);
    QCOMPARE(fileText(game.settingsPath(), "VeldmarkrPath"), folders.root);
    QCOMPARE(fileText(GameInstallBindingStore::bindingFilePath(), "VeldmarkrPath"), folders.root);
    QCOMPARE(game.context().data().installRootPath, folders.root);
    // The context read the new root's state file and saved it again.
    QVERIFY(log.contains("gameConfPath  " + GameStateFixture::finalConfOf(folders.root)));
    QVERIFY(InfoFilePeer::read(GameStateFixture::finalConfOf(folders.root)).compact);
    QCOMPARE(game.context().curGamePackageVersion(), QStringLiteral("1.0"));

    // No state file was written under this second root. The version must therefore turn empty,
    // which shows that "1.0" from the first root is not carried over in memory.
    game.setting().updateVeldmarkPath(folders.other);
    QCOMPARE(fileText(game.settingsPath(), "VeldmarkrPath"), folders.other);
    QCOMPARE(fileText(GameInstallBindingStore::bindingFilePath(), "VeldmarkrPath"), folders.other);
    QCOMPARE(game.context().data().installRootPath, folders.other);
    QCOMPARE(game.context().curGamePackageVersion(), QString());
}

// The flag picks which of the two files is locked. Each has its own writer lock, so both waits
// need a row.
void TestGameStateSetting::updateVeldmarkPathBehindAHeldLock_data()
{
    QTest::addColumn<bool>("settings");
    QTest::newRow("the settings file") << true;
    QTest::newRow("the install binding") << false;
}

// Another launcher holds one of the two files' writer lock for a while: the GUI thread keeps
// turning, and once the lock is free both files hold the new root as before.
void TestGameStateSetting::updateVeldmarkPathBehindAHeldLock()
{
    QFETCH(bool, settings);
    GameStateFixture game;
    const FixtureFolders folders(game);
    game.setting().Init();
    InfoFileLockHolder holder;
    // The lock is held for 1500 ms, well above the 500 ms gap allowed below. A plain blocking wait
    // on the GUI thread would exceed the limit and fail.
    QVERIFY2(holder.holdFor(settings ? game.settingsPath() : GameInstallBindingStore::bindingFilePath(), 1500),
             qPrintable(holder.errorText()));

    LoopGapWatch turns;
    turns.start();
    game.setting().updateVeldmarkPath(folders.root);
    QVERIFY2(turns.largestMs() < 500, qPrintable(QStringLiteral("the GUI thread stood still for %1 ms").arg(turns.largestMs())));
    // Nothing is waited for between the call and these checks, so updateVeldmarkPath may return
    // only after both files are written, even though the event loop turns in the meantime.
    QCOMPARE(game.setting().veldmarkPath(), folders.root);
    QCOMPARE(fileText(game.settingsPath(), "VeldmarkrPath"), folders.root);
    QCOMPARE(fileText(GameInstallBindingStore::bindingFilePath(), "VeldmarkrPath"), folders.root);
    QCOMPARE(game.context().data().installRootPath, folders.root);
}

// Clearing the game info has to empty the root in memory, in both files and in the context
// together. If one place kept it, the next start could bind the old folder again.
void TestGameStateSetting::emptyPathUnbindsEverywhere()
{
    GameStateFixture game;
    const FixtureFolders folders(game);
    game.bind(folders.root);
    // Storing a version gives the state file content before the snapshot on the next line, so the
    // later comparison has something to lose.
    game.context().updateCurGamePackageVersion(QStringLiteral("1.0"));
    const QByteArray state = TestEnvironment::readFile(GameStateFixture::finalConfOf(folders.root));

    game.setting().clearGameInfoDatas();

    QCOMPARE(game.setting().veldmarkPath(), QString());
    QCOMPARE(fileText(game.settingsPath(), "VeldmarkrPath"), QString());
    QCOMPARE(fileText(GameInstallBindingStore::bindingFilePath(), "VeldmarkrPath"), QString());
    QCOMPARE(game.context().data().installRootPath, QString());
    QCOMPARE(game.setting().GameFinalConfFilePath(), QString());
    // The binding file is still there and readable, as the fileText check above shows, but reading
    // the path reports failure: an empty root counts as no binding.
    QString bound;
    QVERIFY(!GameInstallBindingStore::readVeldmarkrPath(&bound));
    // The game state file itself stays.
    QCOMPARE(TestEnvironment::readFile(GameStateFixture::finalConfOf(folders.root)), state);

    // The next start finds no root either.
    GameSetting next(game.settingsPath());
    next.setUpdateContext(&game.context());
    next.Init();
    QCOMPARE(next.veldmarkPath(), QString());
}

void TestGameStateSetting::foldersAndDates()
{
    GameStateFixture game;
    const FixtureFolders folders(game);
    game.bind(folders.root);
    GameSetting &setting = game.setting();
    QCOMPARE(setting.GameFinalConfFilePath(), folders.root + "/SDKGamedata/Version/game.conf.dat");
    QCOMPARE(setting.downloadingDir(), folders.root + "/Downloading");
    // With false the call only works out the path, and the next line checks that nothing was
    // created. With true it returns the same path and also makes the folder.
    QCOMPARE(setting.gamePaksDir(false), folders.root + "/SDKGamedata/Paks");
    QVERIFY(!QFileInfo::exists(folders.root + "/SDKGamedata/Paks"));
    QCOMPARE(setting.gamePaksDir(true), folders.root + "/SDKGamedata/Paks");
    QVERIFY(QFileInfo(folders.root + "/SDKGamedata/Paks").isDir());

    // The two dates live in different files: the install date goes straight into the game state
    // file under the root, the start date into the settings file.
    QCOMPARE(setting.gameInstallTime(), QString());
    setting.updateGameInstallTime(QStringLiteral("2024-04-01"));
    QCOMPARE(setting.gameInstallTime(), QStringLiteral("2024-04-01"));
    QCOMPARE(fileText(setting.GameFinalConfFilePath(), "GameInstallTime"), QStringLiteral("2024-04-01"));

    setting.updateGameStartTime(QStringLiteral("2024-05-06"));
    QCOMPARE(setting.gameStartTime(), QStringLiteral("2024-05-06"));
    QCOMPARE(fileText(game.settingsPath(), "GameStartTime"), QStringLiteral("2024-05-06"));
    // The start date reaches the game state file only with the next commit.
    QCOMPARE(fileText(setting.GameFinalConfFilePath(), "GameStartTime"), QString());
}

// With no root bound, each path must come back empty and not as a path built on an empty root,
// such as "/SDKGamedata/Paks", which would point at the top of the file system.
void TestGameStateSetting::withoutRoot()
{
    GameStateFixture game;
    GameSetting &setting = game.setting();
    MessageLog log;
    QCOMPARE(setting.GameFinalConfFilePath(), QString());
    QCOMPARE(setting.gamePaksDir(true), QString());
    QCOMPARE(setting.downloadingDir(), QString());
    QCOMPARE(setting.gameInstallTime(), QString());
    setting.updateGameInstallTime(QStringLiteral("2024-04-01"));
    // The log is opened before the first call, so the count covers everything this test has asked
    // for up to here.
    QCOMPARE(log.messagesWith(" version save failed confPath empty").size(), 2);
    QVERIFY(log.contains("[GameSetting] game install path is not set"));
    // gamePaksDir(true) was asked to create its folder above, and even so nothing may appear in
    // the fixture's folder.
    QVERIFY(QDir(game.path(QString())).entryList({"SDKGamedata"}, QDir::Dirs).isEmpty());
}

// The counts cover only folders the clean-up could reach. LOCALAPPDATA gives six and the root
// gives one, so "root only" expects 1 removed and 0 skipped, not 6 skipped. With both set, the
// three numbers add up to 7.
void TestGameStateSetting::clearPsoCache_data()
{
    QTest::addColumn<bool>("localAppData");
    QTest::addColumn<bool>("bound");
    QTest::addColumn<QStringList>("present"); // folders made with content; the others are missing
    QTest::addColumn<QString>("failing");     // a folder holding another file system
    QTest::addColumn<QString>("counts");

    const QStringList all = {"NVIDIA DXCache", "NVIDIA PerDriverVersion DXCache", "AMD DXCache", "AMD DxcCache",
                             "Intel ShaderCache", "D3DSCache", "Game PSOConfig"};
    QTest::newRow("neither LOCALAPPDATA nor root") << false << false << all << "" << "removed: 0 skipped: 0 failed: 0";
    QTest::newRow("all present") << true << true << all << "" << "removed: 7 skipped: 0 failed: 0";
    QTest::newRow("some missing") << true << true << QStringList{"NVIDIA DXCache", "AMD DxcCache", "Game PSOConfig"}
                                  << "" << "removed: 3 skipped: 4 failed: 0";
    QTest::newRow("one cannot be emptied") << true << true << all << "AMD DXCache" << "removed: 6 skipped: 0 failed: 1";
    QTest::newRow("root only") << false << true << all << "" << "removed: 1 skipped: 0 failed: 0";
    QTest::newRow("LOCALAPPDATA only") << true << false << all << "" << "removed: 6 skipped: 0 failed: 0";
}

void TestGameStateSetting::clearPsoCache()
{
    QFETCH(bool, localAppData);
    QFETCH(bool, bound);
    QFETCH(QStringList, present);
    QFETCH(QString, failing);
    QFETCH(QString, counts);
    GameStateFixture game;
    const FixtureFolders folders(game);
    const QString base = game.path("win/AppData/Local");
    const QMap<QString, QString> cacheFolders = psoFolders(base, folders.root);
    // Each present folder gets two entries, the file cache.bin and the folder sub. An untouched
    // folder therefore counts 2 further down, and emptying one needs a recursive removal.
    for (const QString &label : present) {
        QVERIFY(TestEnvironment::writeFile(cacheFolders.value(label) + "/cache.bin", "cache"));
        QVERIFY(TestEnvironment::writeFile(cacheFolders.value(label) + "/sub/more.bin", "more"));
    }
    SysRootFixture sys(game.makeFolder("sysroot"));
    // Lines in the format of Linux's mountinfo: mount id, parent id, device, root, mount point,
    // options, then the file system after the dash. This first one is the root mount.
    QByteArray mounts = "22 1 254:1 / / rw - ext4 /dev/vda1 rw\n";
    if (!failing.isEmpty()) {
        // The mount table makes "sub" a mount point on device 8:33 while everything else is on
        // 254:1, so the clean-up must not descend into it. canonicalFilePath gives an empty string
        // for a path that does not exist, so this has to come after the folders are written.
        const QString point = cacheFolders.value(failing) + "/sub";
        mounts += "41 22 8:33 / " + QFile::encodeName(QFileInfo(point).canonicalFilePath()) + " rw - ext4 /dev/sdc1 rw\n";
    }
    QVERIFY(sys.write("/proc/self/mountinfo", mounts));
    // The value ends in a slash while the expected paths have single slashes, so the clean-up must
    // join them cleanly. The variable belongs to the whole process, and the rows without it expect
    // it to be empty, so it must not outlive its row.
    if (localAppData)
        qputenv("LOCALAPPDATA", QFile::encodeName(base + "/"));
    if (bound)
        game.bind(folders.root);

    MessageLog log;
    game.setting().clearPsoCache(QStringLiteral("trace-1"));

    QVERIFY(log.contains("[ClearPsoCache] traceId: trace-1 start clear PSO cache"));
    // The text is matched only up to the duration, which changes from run to run. Exactly one such
    // line may appear.
    const QStringList finished = log.messagesWith("[ClearPsoCache] traceId: trace-1 finished, " + counts + " duration_ms: ");
    QCOMPARE(finished.size(), 1);
    QCOMPARE(log.contains("LOCALAPPDATA is empty, skip GPU cache cleanup"), !localAppData);
    QCOMPARE(log.contains("game install path is empty, skip PSOConfig cleanup"), !bound);
    for (auto it = cacheFolders.cbegin(); it != cacheFolders.cend(); ++it) {
        // The PSOConfig folder hangs on the bound root, the other six on LOCALAPPDATA. A folder
        // that is not reached must be neither touched nor reported as absent.
        const bool reached = it.key() == "Game PSOConfig" ? bound : localAppData;
        const QString shown = "[ClearPsoCache] traceId: trace-1 cache directory does not exist, skip: " + it.key()
                              + " path: " + it.value();
        QCOMPARE(log.contains(shown), reached && !present.contains(it.key()));
        if (!present.contains(it.key())) {
            QVERIFY(!QFileInfo::exists(it.value()));
            continue;
        }
        // The folders stay; only what they hold goes.
        QVERIFY(QFileInfo(it.value()).isDir());
        // Three outcomes for a folder with content: not reached keeps both entries, the failing
        // one loses cache.bin but keeps the mounted "sub", and the others end up empty. One
        // failure must not stop the rest.
        if (!reached)
            QCOMPARE(entriesOf(it.value()).size(), 2);
        else if (it.key() == failing)
            QCOMPARE(entriesOf(it.value()), QStringList{"sub"});
        else
            QCOMPARE(entriesOf(it.value()), QStringList());
    }
    if (!failing.isEmpty())
        QVERIFY(log.contains("[ClearPsoCache] traceId: trace-1 remove cache directory failed: " + failing
                             + " path: " + cacheFolders.value(failing)));
}

// The guiless main makes a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestGameStateSetting)
#include "tst_gamestate_setting.moc"
