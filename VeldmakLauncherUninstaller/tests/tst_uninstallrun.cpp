// The uninstall run over a launcher installed by hand: the confirmation, what each option
// removes, the folders it refuses, the launcher's hashed files it reads the game from, and
// what the window shows while the worker deletes.
#include "FileDeleter.h"
#include "UninstallChecks.h"
#include "UninstallerTestAccess.h"
#include "VeldmakLauncherUninstaller.h"

#include "platform/ShellFolders.h"
#include "translation/TranslationManager.h"

#include "FolderFdPath.h"
#include "ModalDialogDriver.h"
#include "RecordingEventSink.h"
#include "UninstallFixture.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
#include <memory>

using namespace uninstall_fixture;

namespace {

// Flattens the recorded events, in their order, to "category/sub_category", so a whole sequence
// can be compared in one go. A click on the start button reads "unload_panel/click_start"; a
// missing parameter leaves its side of the slash empty.
QStringList eventKeys(const RecordingEventSink &sink)
{
    QStringList keys;
    for (const RecordingEventSink::Event &event : sink.events())
        keys << event.params.value(QStringLiteral("category")).toString() + QLatin1Char('/')
                    + event.params.value(QStringLiteral("sub_category")).toString();
    return keys;
}

// Removal calls that fail for one path.
class FailingOperations : public SafeRemoval::FileOperations
{
public:
    // Full path of the entry that cannot be removed; it must equal the rebuilt path exactly.
    QString failing;
    int unlinkAt(int folderFd, const char *name, int flags) const override
    {
        // The call receives only a folder descriptor and a name relative to it, so the full path
        // is rebuilt before comparing.
        if (pathAtFolderFd(folderFd, name) == failing) {
            // Fails the way unlinkat() does, with -1 and errno set, and removes nothing. Other
            // paths go on to the real call.
            errno = EBUSY;
            return -1;
        }
        return SafeRemoval::FileOperations::unlinkAt(folderFd, name, flags);
    }
};

} // namespace

class UninstallRunTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void confirmation_data();
    void confirmation();
    void options_data();
    void options();
    void gameFolderRefused_data();
    void gameFolderRefused();
    void versionFolderRefused_data();
    void versionFolderRefused();
    void hashedJsonArray_data();
    void hashedJsonArray();
    void boundGamePath_data();
    void boundGamePath();
    void progressAndFirstError();
    void secondRunAfterAKilledOne_data();
    void secondRunAfterAKilledOne();

private:
    // Confirms, waits for the worker's end; false when the run did not finish.
    bool runToTheEnd(VeldmakLauncherUninstaller &window);

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<RecordingEventSink> m_events;
    Installed m_installed;
};

void UninstallRunTest::init()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    m_env->setEnv("LOCALAPPDATA", m_env->path(QStringLiteral("localappdata")));
    m_env->setEnv("VELDMARK_DESKTOP_DIR", m_env->path(QStringLiteral("home/Desktop")));
    m_env->setEnv("VELDMARK_PROGRAM_DIR", m_env->path(QStringLiteral("programs/VeldmarkLauncherGlobal")));
    m_events = std::make_unique<RecordingEventSink>();
    // The language is fixed before a window exists, since progressAndFirstError() compares a label
    // with its English text.
    qApp->setProperty("currentLanguage", QStringLiteral("en_US"));
    TranslationManager::instance()->init(QStringLiteral("en_US"), QString());
    // The user's documents in a folder of their own, as xdg-user-dir reports them.
    makeFile(m_env->path(QStringLiteral("config/user-dirs.dirs")), "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
    // xdg-user-dir answers with the home folder for a name that is not set up. Without this
    // separate folder the documents rows would only test the home folder again.
    QDir().mkpath(m_env->path(QStringLiteral("home/Documents")));
    m_installed = install(*m_env);
}

void UninstallRunTest::cleanup()
{
    // The sink was made after the environment and goes before it.
    m_events.reset();
    m_env.reset();
}

// Answer 0 confirms, 1 cancels and 2 closes the dialog. The result is false when the dialog could
// not be answered or the worker is not done within 60 seconds. qWaitFor() keeps processing events
// meanwhile, so the window can react to the worker.
bool UninstallRunTest::runToTheEnd(VeldmakLauncherUninstaller &window)
{
    if (!answerConfirmation(window, 0))
        return false;
    UninstallerTestAccess access(window);
    return QTest::qWaitFor([&access] { return access.deleteFinished(); }, 60000);
}

void UninstallRunTest::confirmation_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("last");
    QTest::newRow("Cancel") << 1 << "unload_panel_2/click_cancel";
    QTest::newRow("close button") << 2 << "unload_panel_2/click_x";
}

void UninstallRunTest::confirmation()
{
    QFETCH(int, answer);
    QFETCH(QString, last);
    VeldmakLauncherUninstaller window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Drops what was recorded while the window opened, so the list compared below starts with the
    // click.
    m_events->clear();
    QVERIFY(answerConfirmation(window, answer));
    QCOMPARE(eventKeys(*m_events), (QStringList{"unload_panel/click_start", "unload_panel_2/explore", last}));
    // The game option was left off, and the click event reports that as "0".
    QCOMPARE(m_events->events().first().params.value(QStringLiteral("unload_game_resource")).toString(),
             QStringLiteral("0"));
    UninstallerTestAccess access(window);
    QCOMPARE(access.page(), 0);
    // Without a confirmation no worker is created, the window stays on its first page, and the
    // files and the login key below are untouched.
    QVERIFY(!access.deleter());
    QVERIFY(present(m_installed.versionFolder));
    QVERIFY(present(m_installed.userData + QStringLiteral("/data/presistentData.db")));
    QVERIFY(RegistryStore::keyExists(RegistryHive::CurrentUser, kLoginKey));
}

void UninstallRunTest::options_data()
{
    QTest::addColumn<bool>("userData");
    QTest::addColumn<bool>("game");
    QTest::newRow("neither") << false << false;
    QTest::newRow("user data") << true << false;
    QTest::newRow("game and user data") << true << true;
}

void UninstallRunTest::options()
{
    QFETCH(bool, userData);
    QFETCH(bool, game);
    // The game is named in the launcher's settings file of the version folder and in the binding
    // file, which goes with the user data before the game is looked up.
    makeFile(m_installed.versionFolder + QStringLiteral("/app.conf.dat"), hashedJson(pathRecord(m_installed.game)));
    // Both places name the same game. Since this one is removed along with the user data, the last
    // row passes only if the game can still be found afterwards.
    bindGame(m_installed, pathRecord(m_installed.game));
    makeFile(ShellFolders::desktopDir() + QStringLiteral("/Veldmark.desktop"));
    makeFile(ShellFolders::startMenuDir() + QStringLiteral("/Veldmark/Veldmark.desktop"));
    VeldmakLauncherUninstaller window;
    window.show();
    UninstallerTestAccess access(window);
    access.setRemoveUserData(userData);
    access.setRemoveGame(game);
    m_events->clear();
    QVERIFY(runToTheEnd(window));

    QVERIFY(!present(m_installed.versionFolder));
    QVERIFY(!present(m_installed.root + QStringLiteral("/Launcher")));
    // The run never removes the program itself; that is left to the self-deletion after the window
    // is finished.
    QVERIFY(present(m_installed.root + QStringLiteral("/Uninstaller")));
    // The database and the login key go in all three rows, even with neither option ticked.
    QVERIFY(!present(m_installed.userData + QStringLiteral("/data/presistentData.db")));
    QVERIFY(!RegistryStore::keyExists(RegistryHive::CurrentUser, kLoginKey));
    // From here on each thing must be present exactly when its option is off. In the "user data"
    // row userData is true and game is false: the user data and the SDK data are gone, while the
    // game, its parent folder, its local data and both shortcuts stay.
    QCOMPARE(present(m_installed.userData), !userData);
    QCOMPARE(present(m_installed.sdkData), !userData);
    QCOMPARE(present(m_installed.game), !game);
    QCOMPARE(present(m_installed.gamesParent), !game);
    QCOMPARE(present(m_installed.gameLocalData), !game);
    QCOMPARE(present(ShellFolders::desktopDir() + QStringLiteral("/Veldmark.desktop")), !game);
    QCOMPARE(present(ShellFolders::startMenuDir() + QStringLiteral("/Veldmark/Veldmark.desktop")), !game);
    // Page 0 asks, page 1 shows the progress and page 2 the result.
    QCOMPARE(access.page(), 2);
    QVERIFY(access.closeButton()->isEnabled());
    QVERIFY(!CommonSDKTools::uninstallRegistry().contains(QStringLiteral("click_id")));
    QVERIFY(eventKeys(*m_events).contains(QStringLiteral("unload_progress/unload_end")));
    QCOMPARE(eventKeys(*m_events).last(), QStringLiteral("unload_over_panel/explore"));
    // Nothing of the uninstaller came back into the removed user data.
    if (userData)
        QVERIFY(!present(m_installed.userData));
}

void UninstallRunTest::gameFolderRefused_data()
{
    QTest::addColumn<QString>("game"); // "home", "documents", "root", "unmarked", "unmarked-veldmark", "/"
    QTest::newRow("filesystem root") << "/";
    QTest::newRow("home folder") << "home";
    QTest::newRow("documents") << "documents";
    QTest::newRow("install root") << "root";
    QTest::newRow("no game in it") << "unmarked";
    // The path has the usual ending of a game folder but holds no game. The file watched is
    // keep.txt in the parent, because removing a game can take its parent folder along, as
    // options() shows.
    QTest::newRow("unmarked Veldmark in VeldmarkGamesGlobal") << "unmarked-veldmark";
}

void UninstallRunTest::gameFolderRefused()
{
    QFETCH(QString, game);
    QString folder;
    QString keep;
    if (game == QLatin1String("/")) {
        // Nothing can be created here, so an existing system folder serves as the witness.
        folder = QStringLiteral("/");
        keep = QStringLiteral("/usr");
    } else if (game == QLatin1String("home")) {
        folder = QDir::homePath();
        // With game.conf.dat inside, the folder cannot be turned down for holding no game. Only
        // its being the home folder is left as the reason; the documents and install root rows
        // work the same way.
        makeFile(folder + QStringLiteral("/game.conf.dat"));
        keep = folder + QStringLiteral("/game.conf.dat");
    } else if (game == QLatin1String("documents")) {
        folder = ShellFolders::xdgUserDir(QStringLiteral("DOCUMENTS"));
        // An empty answer would turn the next path into /game.conf.dat at the top of the
        // filesystem.
        QVERIFY(!folder.isEmpty());
        makeFile(folder + QStringLiteral("/game.conf.dat"));
        keep = folder + QStringLiteral("/game.conf.dat");
    } else if (game == QLatin1String("root")) {
        folder = m_installed.root;
        makeFile(folder + QStringLiteral("/game.conf.dat"));
        keep = folder + QStringLiteral("/Uninstaller");
    } else if (game == QLatin1String("unmarked")) {
        folder = m_env->path(QStringLiteral("photos"));
        makeFile(folder + QStringLiteral("/holiday.jpg"));
        keep = folder + QStringLiteral("/holiday.jpg");
    } else {
        folder = m_env->path(QStringLiteral("other/VeldmarkGamesGlobal/Veldmark"));
        makeFile(folder + QStringLiteral("/notes.txt"));
        makeFile(m_env->path(QStringLiteral("other/VeldmarkGamesGlobal/keep.txt")));
        keep = m_env->path(QStringLiteral("other/VeldmarkGamesGlobal/keep.txt"));
    }
    // The folder is named only in the launcher's settings file; no binding file offers a second
    // choice.
    makeFile(m_installed.versionFolder + QStringLiteral("/app.conf.dat"), hashedJson(pathRecord(folder)));
    VeldmakLauncherUninstaller window;
    window.show();
    UninstallerTestAccess access(window);
    access.setRemoveUserData(true);
    access.setRemoveGame(true);
    QVERIFY(runToTheEnd(window));
    QVERIFY(present(keep));
    // The rest of the run is done.
    QVERIFY(!present(m_installed.versionFolder));
    // Refusing the game folder stops neither the removal of the game's local data nor that of the
    // user data.
    QVERIFY(!present(m_installed.gameLocalData));
    QVERIFY(!present(m_installed.userData));
}

void UninstallRunTest::versionFolderRefused_data()
{
    QTest::addColumn<QString>("displayVersion");
    QTest::addColumn<QString>("installPath"); // "root": the installed one; "none": empty; "home"
    QTest::addColumn<QString>("userFile");    // a file in the named folder that must stay; empty: none
    // Joined to the root, an empty version would name the root itself and ".." its parent, so
    // either would take far more than one version.
    QTest::newRow("empty version") << "" << "root" << "";
    QTest::newRow("parent") << ".." << "root" << "";
    QTest::newRow("two components") << "x/y" << "root" << "";
    QTest::newRow("empty install path") << version() << "none" << "";
    // A safe name, a real folder, but no launcher in it.
    QTest::newRow("home and a folder without the launcher") << "Notes" << "home" << "Notes/notes.txt";
    // This folder does contain the launcher's file, so the missing-launcher reason does not apply
    // and the refusal has to come from its being the user's documents.
    QTest::newRow("the user's documents holding a launcher")
        << "Documents" << "home" << "Documents/VeldmarkLauncherGlobal";
}

void UninstallRunTest::versionFolderRefused()
{
    QFETCH(QString, displayVersion);
    QFETCH(QString, installPath);
    QFETCH(QString, userFile);
    // Puts a launcher file into x/y, so the "two components" row can only be refused for the slash
    // in its version.
    makeFile(m_installed.root + QStringLiteral("/x/y/VeldmarkLauncherGlobal"));
    const QString kept = userFile.isEmpty() ? QString() : QDir::homePath() + QLatin1Char('/') + userFile;
    if (!kept.isEmpty())
        makeFile(kept, "the user's");
    const RegistryKey entry = CommonSDKTools::uninstallRegistry();
    // Replaces the values written by install() before the window is built, so the run can only
    // meet the changed ones.
    entry.setValue(QStringLiteral("DisplayVersion"), displayVersion);
    if (installPath == QLatin1String("none"))
        entry.setValue(QStringLiteral("InstallPath"), QString());
    else if (installPath == QLatin1String("home"))
        entry.setValue(QStringLiteral("InstallPath"), QDir::homePath());
    VeldmakLauncherUninstaller window;
    window.show();
    QVERIFY(runToTheEnd(window));
    QVERIFY(present(m_installed.versionFolder));
    QVERIFY(present(m_installed.root + QStringLiteral("/x/y/VeldmarkLauncherGlobal")));
    QVERIFY(present(m_installed.root + QStringLiteral("/Uninstaller")));
    // The start stub is looked for under the registered install path, whatever becomes of the
    // version folder. With ".." and "root" it is gone; with "none" or "home" the path no longer
    // leads to the installed root and the stub stays.
    QCOMPARE(present(m_installed.root + QStringLiteral("/Launcher")), installPath != QLatin1String("root"));
    // The user's database still goes, so a refused version folder does not end the run.
    QVERIFY(!present(m_installed.userData + QStringLiteral("/data/presistentData.db")));
    if (!kept.isEmpty())
        QCOMPARE(TestEnvironment::readFile(kept), QByteArray("the user's"));
}

void UninstallRunTest::hashedJsonArray_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("warning");
    // A valid file is the JSON text, a line feed and a digest of the text. This array has two
    // elements, hence the size 2 of the good row; the other rows each break one rule and must give
    // an empty array.
    const QByteArray json = "[{\"version\":1},{\"a\":2}]";
    QTest::newRow("good") << hashedJson(json) << 2 << "";
    QTest::newRow("no line feed") << json << 0 << "file format error, can't find hash!";
    QTest::newRow("wrong digest") << QByteArray(json + "\n" + QByteArray(64, 'a')) << 0
                                  << "warning!data may be modified!";
    // The digest matches here, so the reader gets past that check and fails on the object in place
    // of an array.
    QTest::newRow("not an array") << hashedJson("{\"a\":1}") << 0 << "JSON format error";
}

void UninstallRunTest::hashedJsonArray()
{
    QFETCH(QByteArray, content);
    QFETCH(int, size);
    QFETCH(QString, warning);
    const QString file = m_env->path(QStringLiteral("hashed.dat"));
    makeFile(file, content);
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QLatin1String("^") + QRegularExpression::escape(warning)));
    // The expected warning has to be announced before this call, and Qt Test fails the row if it
    // never comes. The pattern is tied only to the start of the message, so more text may follow.
    QCOMPARE(readHashedJsonArray(file).size(), size);
}

void UninstallRunTest::boundGamePath_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("found");
    // GAME is a placeholder: Qt Test calls the data function before init(), when this row's
    // installed paths do not exist yet.
    QTest::newRow("bound") << pathRecord(QStringLiteral("GAME")) << true;
    QTest::newRow("version 0") << pathRecord(QStringLiteral("GAME"), 0) << false;
    QTest::newRow("no version") << QByteArray("[{\"VeldmarkrPath\":\"GAME\"}]") << false;
    // Becomes the path of a file inside the game folder: it is absolute and has a valid version,
    // but it is not a folder.
    QTest::newRow("a file") << pathRecord(QStringLiteral("GAME/game.conf.dat")) << false;
    QTest::newRow("dot") << pathRecord(QStringLiteral(".")) << false;
    QTest::newRow("relative") << pathRecord(QStringLiteral("games/VeldmarkGamesGlobal/Veldmark")) << false;
}

void UninstallRunTest::boundGamePath()
{
    QFETCH(QByteArray, record);
    QFETCH(bool, found);
    // Works on the raw JSON text; records without the placeholder, such as the one with ".", pass
    // through unchanged.
    record.replace("GAME", m_installed.game.toUtf8());
    bindGame(m_installed, record);
    QCOMPARE(readBoundGamePath(), found ? m_installed.game : QString());
}

void UninstallRunTest::progressAndFirstError()
{
    // Declared before the window, so it is destroyed after it. The window holds only a pointer to
    // it.
    FailingOperations operations;
    operations.failing = m_installed.versionFolder + QStringLiteral("/VeldmarkLauncherGlobal");
    VeldmakLauncherUninstaller window;
    window.show();
    UninstallerTestAccess access(window);
    access.setFileOperations(&operations);
    QVERIFY(answerConfirmation(window, 0));
    // Read before the wait below processes events again: the progress page is showing and the
    // window cannot be closed from its button.
    QCOMPARE(access.page(), 1);
    QVERIFY(!access.closeButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(access.deleteFinished(), 60000);
    QCOMPARE(access.page(), 2);
    QVERIFY(access.closeButton()->isEnabled());
    // The failing file kept its folder; the stub went on after it.
    QVERIFY(present(operations.failing));
    QVERIFY(!present(m_installed.root + QStringLiteral("/Launcher")));

    // Called directly to check the arithmetic: 21 of 50 is 42 percent, shown with two decimals in
    // the label and kept as 42.0 by the bar.
    window.onDeleteProgress(21, 50, QString());
    QCOMPARE(access.progressLabel()->text(), QStringLiteral("Uninstalling 42.00%"));
    QCOMPARE(access.progressBar()->DoubleValue(), 42.0);
    // The finished run has already left page 2 with the button enabled. Going back to the running
    // state by hand makes sure that the two checks below depend on onDeleteError().
    access.showPage(1);
    access.closeButton()->setEnabled(false);
    window.onDeleteError(QStringLiteral("/x"), QStringLiteral("Failed to delete file"));
    QCOMPARE(access.page(), 2);
    QVERIFY(access.closeButton()->isEnabled());
}

void UninstallRunTest::secondRunAfterAKilledOne_data()
{
    // The worker's removals in this tree: the version folder's .hidden, VeldmarkLauncherGlobal
    // and zz.dat, the folder, then the start stub.
    QTest::addColumn<int>("killAt");
    // The kill comes just before the counted removal: at 1 nothing has been removed yet, at 5 the
    // version folder is gone and only the stub remains to be deleted.
    for (int removal = 1; removal <= 5; ++removal)
        QTest::addRow("killed before removal %d", removal) << removal;
}

void UninstallRunTest::secondRunAfterAKilledOne()
{
    QFETCH(int, killAt);
    // The third file of the version folder. Three files, the folder and the stub make the five
    // removals counted by the rows, so a change to the installed tree changes that range too.
    makeFile(m_installed.versionFolder + QStringLiteral("/zz.dat"));
    QProcess killed;
    // A separate process, because SIGKILL would end the test program as well. It inherits this
    // process's environment.
    killed.start(TestEnvironment::testBinDir() + QStringLiteral("/uninstall_killed_helper"), {QString::number(killAt)});
    QVERIFY(killed.waitForFinished(120000));
    // Proves that the kill took place: a helper that gets through, or gives up with 2 or 3, ends
    // normally.
    QCOMPARE(killed.exitStatus(), QProcess::CrashExit);
    // The stub is the last thing removed, so it is still there after a kill at any of the five
    // points.
    QVERIFY(present(m_installed.root + QStringLiteral("/Launcher")));

    VeldmakLauncherUninstaller window;
    window.show();
    // The second run starts from whatever the first one left, and each row has to arrive at the
    // same end state.
    QVERIFY(runToTheEnd(window));
    // Only the program itself is left, which its self-deletion removes before the root.
    QCOMPARE(QDir(m_installed.root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("Uninstaller")});
}

// Creates the application object before init() runs, which sets a property on it.
QTEST_MAIN(UninstallRunTest)
#include "tst_uninstallrun.moc"
