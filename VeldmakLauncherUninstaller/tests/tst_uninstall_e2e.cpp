// Install, then uninstall: the built installer's payload installed through its window, the
// player's data added, the stand-in running from the version folder, and the uninstaller's
// window driven in process through the run and the finishing steps, once per option set.
#include "UninstallerTestAccess.h"
#include "VeldmakLauncherUninstaller.h"

#include "cps/CpsInfoStore.h"
#include "platform/PlatformPaths.h"
#include "platform/ShellFolders.h"

#include "InstallHarness.h"
#include "ProcessFinder.h"
#include "UninstallFixture.h"

#include <QApplication>
#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>

#include <memory>

using namespace uninstall_fixture;

namespace {

QString selfDeletionLog()
{
    return QDir::tempPath() + QStringLiteral("/del_self_%1.log").arg(QCoreApplication::applicationPid());
}

// What a folder still holds, with each entry's time of change: a failure says what came back.
QString treeListing(const QString &folder)
{
    QStringList lines;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        lines << it.filePath().mid(folder.size()) + QLatin1Char('@')
                     + it.fileInfo().lastModified().toString(QStringLiteral("HH:mm:ss.zzz"));
    }
    return lines.isEmpty() ? QStringLiteral("(nothing)") : lines.join(QLatin1Char(' '));
}

} // namespace

class UninstallEndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void uninstall_data();
    void uninstall();
};

void UninstallEndToEndTest::uninstall_data()
{
    QTest::addColumn<bool>("userData");
    QTest::addColumn<bool>("game");
    // Whether the launcher's settings still name the game folder: a launcher that found no game
    // there writes an empty path, and the install binding (among the user data) is left to name it.
    QTest::addColumn<bool>("settingsNameGame");
    // QSettings's lock file beside "config.ini", as a launcher killed while reading it leaves it.
    QTest::addColumn<bool>("staleSettingsLock");
    QTest::newRow("neither option") << false << false << true << false;
    QTest::newRow("neither option, settings lock left") << false << false << true << true;
    QTest::newRow("user data") << true << false << true << false;
    QTest::newRow("game and user data") << true << true << true << false;
    QTest::newRow("game and user data, settings cleared") << true << true << false << false;
}

void UninstallEndToEndTest::uninstall()
{
    QFETCH(bool, userData);
    QFETCH(bool, game);
    QFETCH(bool, settingsNameGame);
    QFETCH(bool, staleSettingsLock);
    TestEnvironment env;
    QVERIFY(env.isValid());
    env.setEnv("LOCALAPPDATA", env.path(QStringLiteral("localappdata")));
    env.setEnv("VELDMARK_DESKTOP_DIR", env.path(QStringLiteral("home/Desktop")));
    env.setSettings({{"deleteSelfRetryPauseSeconds", "0.1"}, {"deleteSelfRootPauseSeconds", "0.1"}});
    const QString root = env.path(QStringLiteral("programs/VeldmarkLauncherGlobal"));
    env.setEnv("VELDMARK_PROGRAM_DIR", root);
    const QString versionFolder = InstallHarness::versionFolder(root);
    {
        InstallHarness harness;
        InstallHarness::Options options;
        options.root = root;
        options.desktopShortcut = true;
        options.autoStart = true;
        QString error;
        QVERIFY2(harness.install(options, &error), qPrintable(error));
    }
    const QString menu = ShellFolders::startMenuDir() + QStringLiteral("/VeldmarkLauncherGlobal");
    const QString desktopLink = ShellFolders::desktopDir() + QStringLiteral("/Veldmark.desktop");
    const QString autoStartFile = PlatformPaths::configHome() + QStringLiteral("/autostart/VeldmarkLauncherGlobal.desktop");
    QVERIFY(present(menu) && present(desktopLink) && present(autoStartFile));

    // The player's data.
    const QString userFolder = PlatformPaths::appDataRoot() + QStringLiteral("/VeldmarkLauncherGlobal");
    const QString gamesParent = env.path(QStringLiteral("games/VeldmarkGamesGlobal"));
    const QString gameFolder = gamesParent + QStringLiteral("/Veldmark");
    makeFile(gameFolder + QStringLiteral("/game.conf.dat"));
    makeFile(gameFolder + QStringLiteral("/.dotfile"));
    makeFile(userFolder + QStringLiteral("/Logs/launcher/launcher.log"));
    makeFile(userFolder + QStringLiteral("/data/presistentData.db"));
    makeFile(userFolder + QStringLiteral("/game_install_binding.conf.dat"), hashedJson(pathRecord(gameFolder)));
    makeFile(versionFolder + QStringLiteral("/app.conf.dat"), hashedJson(pathRecord(settingsNameGame ? gameFolder : QString())));
    const QString sdkData = PlatformPaths::localAppDataRoot() + QStringLiteral("/Veldmark/Saved/NxSDK");
    const QString gameLocal = PlatformPaths::localAppDataRoot() + QStringLiteral("/Veldmark");
    makeFile(sdkData + QStringLiteral("/sdk.bin"));
    makeFile(gameLocal + QStringLiteral("/Config/user.ini"));
    QVERIFY(RegistryStore::setValue(RegistryHive::CurrentUser, kLoginKey, QStringLiteral("key"), QStringLiteral("x")));
    // The game's desktop link has the launcher's name in English ("Veldmark.desktop"): the one
    // file stands for both; the start-menu one is the game's own.
    const QString gameMenu = ShellFolders::startMenuDir() + QStringLiteral("/Veldmark/Veldmark.desktop");
    makeFile(gameMenu);
    makeFile(root + QStringLiteral("/config.ini"));
    if (staleSettingsLock)
        makeFile(root + QStringLiteral("/config.ini.lock"), QByteArray("999999\nVeldmarkLauncherGlobal\nhost\n"));
    QVERIFY(cps_info_store::WriteBackup(CpsInfo{QStringLiteral("1"), QStringLiteral("p"), QStringLiteral("s"),
                                                 QStringLiteral("t")}));

    // The main program runs from the version folder, which is its program folder as on a
    // player's machine: the test's own program folder (the uninstaller's) is not handed down,
    // or the launcher would write its settings into the install root.
    QProcess running;
    QProcessEnvironment launcherEnvironment = QProcessEnvironment::systemEnvironment();
    launcherEnvironment.remove(QStringLiteral("VELDMARK_PROGRAM_DIR"));
    running.setProcessEnvironment(launcherEnvironment);
    running.start(versionFolder + QStringLiteral("/VeldmarkLauncherGlobal"), {});
    QVERIFY(running.waitForStarted(30000));

    QFile::remove(selfDeletionLog());
    VeldmakLauncherUninstaller window;
    window.show();
    UninstallerTestAccess access(window);
    access.setRemoveUserData(userData);
    access.setRemoveGame(game);
    access.setProgramPath(root + QStringLiteral("/Uninstaller"));
    QVERIFY(answerConfirmation(window, 0));
    QTRY_VERIFY_WITH_TIMEOUT(access.deleteFinished(), 120000);
    window.onFinishedBtnClicked();
    QVERIFY(QTest::qWaitFor([] { return TestEnvironment::readFile(selfDeletionLog()).endsWith("delete self\n"); },
                            60000));
    // The stand-in has ended (a zombie has no image any more; its exit is reaped by whoever
    // waits for it first).
    const QString image = QStringLiteral("/proc/%1/exe").arg(running.processId());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(image).symLinkTarget().isEmpty(), 30000);

    // Gone with every option set.
    for (const QString &gone : {root, desktopLink, menu, autoStartFile, userFolder + QStringLiteral("/data/presistentData.db")})
        QVERIFY2(!present(gone), qPrintable(gone + QStringLiteral(" holds: ") + treeListing(gone)));
    QVERIFY(!RegistryStore::keyExists(RegistryHive::CurrentUser, kLoginKey));
    QVERIFY(!CommonSDKTools::installRegistry().contains(QStringLiteral("installKey")));
    QVERIFY(!CommonSDKTools::autoStartRegistry().contains(QStringLiteral("VeldmarkLauncherGlobal")));
    CpsInfo info;
    QVERIFY(!cps_info_store::ReadBackup(&info));
    const RegistryKey entry = CommonSDKTools::uninstallRegistry();
    QVERIFY(RegistryStore::keyExists(entry.hive(), entry.keyPath()));
    QVERIFY(RegistryStore::valueNames(entry.hive(), entry.keyPath()).isEmpty());
    // By option.
    QCOMPARE(present(userFolder), !userData);
    QCOMPARE(present(sdkData), !userData);
    QCOMPARE(present(gameFolder), !game);
    QCOMPARE(present(gamesParent), !game);
    QCOMPARE(present(gameLocal), !game);
    QCOMPARE(present(gameMenu), !game);
}

QTEST_MAIN(UninstallEndToEndTest)
#include "tst_uninstall_e2e.moc"
