// The game model's uninstall on real folders, with the fake game client running from the game
// folder.
#include "FakeGameInstall.h"
#include "GameModelFixture.h"
#include "SysRootFixture.h"
#include "TestEnvironment.h"

#include "platform/PlatformPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Upper limit for each wait on the uninstall or on the fake processes. The QTRY macros go on as
// soon as their condition holds, so the full minute is spent only when a test fails.
constexpr int kUninstallTimeoutMs = 60000;

// The tests plant and later look for the local data through the same platform lookup, so no fixed
// path is assumed.
QString localData()
{
    return PlatformPaths::localAppDataRoot() + QStringLiteral("/Veldmark");
}

} // namespace

class TestGameUninstall : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void removesTheGameAndItsLocalData_data();
    void removesTheGameAndItsLocalData();
    void missingFolderStillUnbindsTheGame();
    void refusedRoots_data();
    void refusedRoots();

private:
    // Uninstalls and waits for the end; a second call while the work runs is refused.
    void uninstall(GameModelFixture &fixture, bool *success, bool callTwice = false);
};

// Makes the model only now, after the caller has laid out folders, context and environment. A
// failing QVERIFY in here returns from this helper alone and leaves *success untouched, so callers
// preset it to the opposite of what they expect.
void TestGameUninstall::uninstall(GameModelFixture &fixture, bool *success, bool callTwice)
{
    GameStatusModel &model = fixture.makeModel();
    // The spy is attached before the call, so an end signalled from within the call would be
    // counted too.
    QSignalSpy done(&model, &GameStatusModel::sgUnInstallGame);
    QVERIFY(model.unInstallGame());
    if (callTwice)
        QVERIFY(!model.unInstallGame()); // the first one is still ending the client
    // The wait runs the event loop, which lets the work finish. The signal's first argument is the
    // outcome.
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, kUninstallTimeoutMs);
    *success = done.first().at(0).toBool();
}

// Qt Test runs this after every test function and data row, also after a failed one. Without it
// the sleep order and the record path would reach clients started by later tests.
void TestGameUninstall::cleanup()
{
    qunsetenv("FAKEGAME_IPC");
    qunsetenv("FAKEGAME_RECORD");
}

void TestGameUninstall::removesTheGameAndItsLocalData_data()
{
    // With a neighbour the games folder has to survive; without one it is empty once the game is
    // gone and has to go as well.
    QTest::addColumn<bool>("neighbour"); // another folder in the games folder
    QTest::newRow("games folder shared") << true;
    QTest::newRow("games folder empty afterwards") << false;
}

// Plants game files, local data and a running client, uninstalls, then checks processes, folders,
// the fed event, the setting and the report in turn.
void TestGameUninstall::removesTheGameAndItsLocalData()
{
    QFETCH(bool, neighbour);
    GameModelFixture fixture;
    const QString games = fixture.machine().game().makeFolder(QStringLiteral("Programs/VeldmarkGamesGlobal"));
    const QString root = games + QStringLiteral("/Veldmark");
    if (neighbour)
        QVERIFY(TestEnvironment::writeFile(games + QStringLiteral("/Other/keep.txt"), "other"));
    QVERIFY(TestEnvironment::writeFile(root + QStringLiteral("/SDKGamedata/Paks/pak0.pak"), "pak"));
    QVERIFY(TestEnvironment::writeFile(localData() + QStringLiteral("/Saved/settings.ini"), "local"));
    QVERIFY(fakegame::installClient(root));
    fixture.machine().game().bind(root);
    // Started as the launcher starts it, with a key first (without one it only prints its usage
    // and ends); the key names no launch block, which the record notes. The client and the
    // shipping copy it starts only wait, far longer than the uninstall may take, and write nothing
    // into the folders it removes; the record, outside them, names the shipping copy.
    QTemporaryDir records;
    QVERIFY(records.isValid());
    const QString record = records.filePath(QStringLiteral("record.json"));
    // Both variables must be set before the start, because the child process takes its environment
    // at that moment.
    qputenv("FAKEGAME_IPC", "sleep:600000");
    qputenv("FAKEGAME_RECORD", QFile::encodeName(record));
    QProcess client;
    client.start(root + QStringLiteral("/VeldmarkClient"), {QStringLiteral("-Key=none")});
    QVERIFY(client.waitForStarted());
    // A readable record shows that the second process has really started. Uninstalling earlier
    // could pass without the running shipping copy ever being put to the test.
    QTRY_VERIFY_WITH_TIMEOUT(!fakegame::readRecord(record).isEmpty(), kUninstallTimeoutMs);
    // A missing pid reads as 0, which the next check turns down.
    const qint64 shipping = fakegame::readRecord(record).value(QStringLiteral("pid")).toInteger();
    // Two different processes run from the folder, so ending just the one started here would not
    // be enough.
    QVERIFY(shipping > 0 && shipping != client.processId());

    bool success = false;
    uninstall(fixture, &success, true);
    QVERIFY(success);
    // QProcess learns of its child's end through the event loop, so the state is polled rather
    // than read once.
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QProcess::NotRunning, kUninstallTimeoutMs);
    // The shipping copy is no child of this test, so /proc is watched instead. The exe link is
    // used because an ended process that nobody has reaped keeps its /proc folder, while its exe
    // link no longer resolves.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/%1/exe").arg(shipping)), kUninstallTimeoutMs);
    QVERIFY(!QFileInfo::exists(root));
    QVERIFY(!QFileInfo::exists(localData()));
    // One comparison serves both rows: the folder exists afterwards exactly when it had a
    // neighbour in it.
    QCOMPARE(QFileInfo::exists(games), neighbour);
    QCOMPARE(QFileInfo::exists(games + QStringLiteral("/Other/keep.txt")), neighbour);
    QCOMPARE(fixture.lastFed(), qMakePair(QStringLiteral("GameUninstallSucceed"), QString()));
    QVERIFY(fixture.machine().game().setting().veldmarkPath().isEmpty());
    QCOMPARE(fixture.reports().last().params.value(QStringLiteral("result")).toString(), QStringLiteral("success"));
}

// A game folder that is already gone counts as uninstalled for the player: the signal says true,
// the success event is fed and the stored path is cleared.
void TestGameUninstall::missingFolderStillUnbindsTheGame()
{
    GameModelFixture fixture;
    // Removed before the model is made, so the uninstall finds nothing at the root.
    QVERIFY(QDir(fixture.root()).removeRecursively());
    bool success = false;
    uninstall(fixture, &success);
    QVERIFY(success);
    QVERIFY(fixture.log().contains(QStringLiteral("error :dir not exist")));
    QCOMPARE(fixture.lastFed(), qMakePair(QStringLiteral("GameUninstallSucceed"), QString()));
    QVERIFY(fixture.machine().game().setting().veldmarkPath().isEmpty());
    // The report differs from the signal here: it says "fail" although the uninstall ended with
    // success.
    QCOMPARE(fixture.reports().last().params.value(QStringLiteral("result")).toString(), QStringLiteral("fail"));
}

// The column holds a case name, not a path; refusedRoots() turns it into a folder. A name without
// a branch there ends up as the relative root, so a new row needs its own branch.
void TestGameUninstall::refusedRoots_data()
{
    QTest::addColumn<QString>("root"); // "home", "mount point", "empty" or "relative"
    QTest::newRow("the home folder") << "home";
    QTest::newRow("a mount point") << "mount point";
    QTest::newRow("no root") << "empty";
    QTest::newRow("a relative root") << "relative";
    QTest::newRow("the user's documents") << "documents";
    QTest::newRow("the launcher's install root") << "launcher root";
}

// Points the context at a folder that must not be deleted, uninstalls, and checks that the files
// planted there are still present and that failure is signalled, fed and reported.
void TestGameUninstall::refusedRoots()
{
    QFETCH(QString, root);
    GameModelFixture fixture;
    const QString home = QDir::homePath();
    const QString marker = home + QStringLiteral("/marker.txt");
    QVERIFY(TestEnvironment::writeFile(marker, "mine"));
    UpdateContextData &data = fixture.context().data();
    // The mount table names the game's own folder as a mount point, as a separate disk would.
    SysRootFixture sys(fixture.machine().game().makeFolder(QStringLiteral("sysroot")));
    // In mountinfo the fifth field is the mount point. This line mounts just "/", so in the other
    // rows the game's folder is an ordinary one.
    QByteArray mounts = "22 1 254:1 / / rw - ext4 /dev/vda1 rw\n";
    if (root == QLatin1String("mount point")) {
        // The kernel lists resolved paths, so a temporary folder reached through a symbolic link
        // would not match without this.
        QByteArray point = QFile::encodeName(QFileInfo(fixture.root()).canonicalFilePath());
        // Fields are split at spaces, so mountinfo writes a space inside a path as octal: "/a b"
        // becomes "/a\040b".
        point.replace(" ", "\\040");
        mounts += "41 22 8:33 / " + point + " rw - ext4 /dev/sdc1 rw\n";
        QVERIFY(TestEnvironment::writeFile(fixture.root() + QStringLiteral("/SDKGamedata/Paks/pak0.pak"), "pak"));
    }
    QVERIFY(sys.write(QStringLiteral("/proc/self/mountinfo"), mounts));
    // A game marker in each: only the folder's kind refuses it.
    const QString documents = home + QStringLiteral("/Documents");
    // Made in every row, but used as the root only by the "launcher root" row.
    const QString launcherRoot = fixture.machine().game().makeFolder(QStringLiteral("launcher"));
    if (root == QLatin1String("documents")) {
        // Declares the documents folder the way a desktop does, through the XDG user-dirs file.
        QVERIFY(TestEnvironment::writeFile(fixture.machine().game().path(QStringLiteral("config/user-dirs.dirs")),
                                           "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"));
        QVERIFY(TestEnvironment::writeFile(documents + QStringLiteral("/VeldmarkClient"), "client"));
        QVERIFY(TestEnvironment::writeFile(documents + QStringLiteral("/thesis.txt"), "mine"));
        data.installRootPath = documents;
    } else if (root == QLatin1String("launcher root")) {
        QVERIFY(TestEnvironment::writeFile(launcherRoot + QStringLiteral("/VeldmarkClient"), "client"));
        QVERIFY(TestEnvironment::writeFile(launcherRoot + QStringLiteral("/1.2.8.2345/VeldmarkLauncherGlobal"), "x"));
        // The program runs from the version folder, so launcher/1.2.8.2345 makes its parent,
        // launcher, the install root.
        fixture.machine().game().env().setEnv("VELDMARK_PROGRAM_DIR", launcherRoot + QStringLiteral("/1.2.8.2345"));
        data.installRootPath = launcherRoot;
    } else if (root == QLatin1String("home"))
        data.installRootPath = home;
    else if (root == QLatin1String("mount point"))
        data.installRootPath = fixture.root();
    else if (root == QLatin1String("empty"))
        data.installRootPath.clear();
    else
        data.installRootPath = QStringLiteral("games/Veldmark");

    // Starts as true, so a helper that stops early cannot pass for a refusal.
    bool success = true;
    uninstall(fixture, &success);
    QVERIFY(!success);
    QVERIFY(QFileInfo::exists(marker));
    // The game's own folder must survive in every row, also where the root was another folder or
    // none.
    QVERIFY(QFileInfo::exists(fixture.root()));
    if (root == QLatin1String("mount point"))
        QVERIFY(QFileInfo::exists(fixture.root() + QStringLiteral("/SDKGamedata/Paks/pak0.pak")));
    if (root == QLatin1String("documents"))
        QVERIFY(QFileInfo::exists(documents + QStringLiteral("/thesis.txt")));
    if (root == QLatin1String("launcher root"))
        QVERIFY(QFileInfo::exists(launcherRoot + QStringLiteral("/1.2.8.2345/VeldmarkLauncherGlobal")));
    QCOMPARE(fixture.lastFed(), qMakePair(QStringLiteral("GameUninstalledFailed"), QString()));
    QCOMPARE(fixture.reports().last().params.value(QStringLiteral("result")).toString(), QStringLiteral("fail"));
}

QTEST_MAIN(TestGameUninstall)
#include "tst_gameuninstall.moc"
