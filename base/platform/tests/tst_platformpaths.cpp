/*
 * Pins how PlatformPaths turns environment variables into folders and what it falls back to when
 * one is unset or empty. Most tests create a TestEnvironment, change a variable or two and compare
 * the answer with a path under the test root. They share one process, so an answer must follow the
 * current environment and not an earlier call. The runtime folder tests go further and check the
 * folder itself: its owner, its mode and that it is no link.
 */
#include "platform/PlatformPaths.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class TestPlatformPaths : public QObject
{
    Q_OBJECT

private slots:
    void rootsFollowTheirVariables();
    void programDataFallsBackToAppData();
    void localAppDataRoot_data();
    void localAppDataRoot();
    void programFilesRoot_data();
    void programFilesRoot();
    void registryRootDefaultsUnderConfigHome();
    void runtimeDirIsPrivate();
    void runtimeDirRefusesALink();
    void runtimeDirTightensLooseMode();
    void programDirFollowsItsVariable();
    void programDirIsTheExecutablesFolder();
};

void TestPlatformPaths::rootsFollowTheirVariables()
{
    TestEnvironment env;
    QCOMPARE(PlatformPaths::appDataRoot(), env.path("appdata"));
    QCOMPARE(PlatformPaths::programDataRoot(), env.path("programdata"));
    QCOMPARE(PlatformPaths::registryRoot(), env.path("registry"));
    QCOMPARE(PlatformPaths::configHome(), env.path("config"));
}

void TestPlatformPaths::programDataFallsBackToAppData()
{
    TestEnvironment env;
    // With its own variable gone, the result is the same folder that appDataRoot gives.
    qunsetenv("ProgramData");
    QCOMPARE(PlatformPaths::programDataRoot(), env.path("appdata"));
}

void TestPlatformPaths::programFilesRoot_data()
{
    QTest::addColumn<QString>("programFiles"); // "-" leaves the variable unset
    QTest::addColumn<QString>("xdgDataHome");  // "-" leaves the variable unset
    QTest::addColumn<QString>("expected");     // relative to the test's root; "~" for $HOME

    QTest::newRow("set") << "Program Files" << "data" << "Program Files";
    // A variable that is set but empty counts as unset; taken literally, it would give an empty
    // path.
    QTest::newRow("set empty") << "" << "data" << "data/Programs";
    QTest::newRow("unset") << "-" << "data" << "data/Programs";
    // Without XDG_DATA_HOME the base is ~/.local/share, the default of the XDG base directory
    // standard, and "Programs" is added to it.
    QTest::newRow("unset without XDG_DATA_HOME") << "-" << "-" << "~/.local/share/Programs";
}

void TestPlatformPaths::programFilesRoot()
{
    QFETCH(QString, programFiles);
    QFETCH(QString, xdgDataHome);
    QFETCH(QString, expected);
    TestEnvironment env;
    // qgetenv returns an empty array both for an unset and for an empty variable, so this flag is
    // needed to put back the right one of the two.
    const bool wasSet = qEnvironmentVariableIsSet("ProgramFiles");
    const QByteArray saved = qgetenv("ProgramFiles");
    if (programFiles == "-")
        qunsetenv("ProgramFiles");
    else
        qputenv("ProgramFiles", programFiles.isEmpty() ? QByteArray() : QFile::encodeName(env.path(programFiles)));
    if (xdgDataHome == "-")
        qunsetenv("XDG_DATA_HOME");
    // "~/.local/share/Programs" turns into the test's home folder followed by
    // "/.local/share/Programs"; other rows are taken relative to the test root.
    const QString want = expected.startsWith('~') ? env.path("home") + expected.mid(1) : env.path(expected);
    const QString got = PlatformPaths::programFilesRoot();
    // Restored before the comparison, because a failing QCOMPARE returns from the function and
    // would leave the variable changed.
    if (wasSet)
        qputenv("ProgramFiles", saved);
    else
        qunsetenv("ProgramFiles");
    QCOMPARE(got, want);
    // Never the launcher's own data folder.
    QVERIFY(got != PlatformPaths::localAppDataRoot());
}

void TestPlatformPaths::localAppDataRoot_data()
{
    QTest::addColumn<QString>("localAppData"); // "-" leaves the variable unset
    QTest::addColumn<QString>("xdgDataHome");  // "-" leaves the variable unset
    QTest::addColumn<QString>("expected");     // relative to the test's root; "~" for $HOME

    // The trailing separator is dropped, so callers can append "/name" without doubling it.
    QTest::newRow("set") << "local/AppData/" << "data" << "local/AppData";
    QTest::newRow("set empty") << "" << "data" << "data";
    QTest::newRow("unset") << "-" << "data" << "data";
    // The same fallback as for the program files, but without the "Programs" folder below it.
    QTest::newRow("unset without XDG_DATA_HOME") << "-" << "-" << "~/.local/share";
}

void TestPlatformPaths::localAppDataRoot()
{
    QFETCH(QString, localAppData);
    QFETCH(QString, xdgDataHome);
    QFETCH(QString, expected);
    TestEnvironment env;
    const bool wasSet = qEnvironmentVariableIsSet("LOCALAPPDATA");
    const QByteArray saved = qgetenv("LOCALAPPDATA");
    if (localAppData == "-")
        qunsetenv("LOCALAPPDATA");
    else
        qputenv("LOCALAPPDATA", localAppData.isEmpty() ? QByteArray() : QFile::encodeName(env.path(localAppData)));
    if (xdgDataHome == "-")
        qunsetenv("XDG_DATA_HOME");
    const QString want = expected.startsWith('~') ? env.path("home") + expected.mid(1) : env.path(expected);
    const QString got = PlatformPaths::localAppDataRoot();
    if (wasSet)
        qputenv("LOCALAPPDATA", saved);
    else
        qunsetenv("LOCALAPPDATA");
    QCOMPARE(got, want);
}

void TestPlatformPaths::registryRootDefaultsUnderConfigHome()
{
    TestEnvironment env;
    qunsetenv("VELDMARK_REGISTRY_ROOT");
    // The default is built on configHome, which the environment places at "config", so no variable
    // of its own is needed.
    QCOMPARE(PlatformPaths::registryRoot(), env.path("config/Nimbral/registry"));
}

void TestPlatformPaths::runtimeDirIsPrivate()
{
    TestEnvironment env;
    qunsetenv("VELDMARK_RUNTIME_DIR");
    const QString dir = PlatformPaths::runtimeDir();
    // Without its own variable the folder sits one level below the XDG runtime folder, not in that
    // folder directly.
    QCOMPARE(dir, env.path("xdg-runtime/VeldmarkLauncherGlobal"));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(dir).constData(), &st), 0);
    // By the time runtimeDir returns, the folder must exist, be closed to group and others, and
    // belong to the effective user; lock files placed there depend on that.
    QCOMPARE(int(st.st_mode & 0777), 0700);
    QCOMPARE(st.st_uid, ::geteuid());
}

void TestPlatformPaths::runtimeDirRefusesALink()
{
    TestEnvironment env;
    QDir().mkpath(env.path("elsewhere"));
    // The link leads to a real, usable folder, so the refusal can only be due to the link itself.
    QVERIFY(QFile::link(env.path("elsewhere"), env.path("linked")));
    qputenv("VELDMARK_RUNTIME_DIR", env.path("linked").toLocal8Bit());
    QString error;
    QVERIFY(!PlatformPaths::ensurePrivateFolder(env.path("linked"), &error));
    // The refusal reaches callers as an empty path. They must check for it, or a name appended to
    // it would point at the file system root.
    QVERIFY(PlatformPaths::runtimeDir().isEmpty());
}

void TestPlatformPaths::runtimeDirTightensLooseMode()
{
    TestEnvironment env;
    const QString dir = env.path("loose");
    QVERIFY(QDir().mkpath(dir));
    // Set with chmod because the mode that mkpath gives is narrowed by the umask.
    QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 0777), 0);
    qputenv("VELDMARK_RUNTIME_DIR", dir.toLocal8Bit());
    QCOMPARE(PlatformPaths::runtimeDir(), dir);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(dir).constData(), &st), 0);
    // A folder of our own that is too open is tightened from 0777 to 0700 and then used, not
    // refused.
    QCOMPARE(int(st.st_mode & 0777), 0700);
}

void TestPlatformPaths::programDirFollowsItsVariable()
{
    TestEnvironment env;
    // The trailing separator goes here too: "install/1.2.8.2345/" comes back without it.
    qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(env.path("install/1.2.8.2345/")));
    QCOMPARE(PlatformPaths::programDir(), env.path("install/1.2.8.2345"));
    qunsetenv("VELDMARK_PROGRAM_DIR");
}

void TestPlatformPaths::programDirIsTheExecutablesFolder()
{
    qunsetenv("VELDMARK_PROGRAM_DIR");
    // canonicalPath resolves links and leaves out the file name, so starting the program through a
    // link still gives the real folder.
    const QString expected = QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
    QVERIFY(!expected.isEmpty());
    QCOMPARE(PlatformPaths::programDir(), expected);
    // Looks for the test's own executable, so renaming the test target means changing this name as
    // well.
    QVERIFY(QFileInfo::exists(PlatformPaths::programDir() + QStringLiteral("/tst_platformpaths")));
}

QTEST_GUILESS_MAIN(TestPlatformPaths)
#include "tst_platformpaths.moc"
