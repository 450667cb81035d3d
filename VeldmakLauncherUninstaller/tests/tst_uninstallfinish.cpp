// The finishing steps over a launcher installed by hand: the links, the uninstall entry, the
// install key, the auto-start value, the channel backup and "config.ini" go; then the detached
// script removes the program and, when it ran from the registered root, the emptied root.
#include "UninstallerTestAccess.h"
#include "VeldmakLauncherUninstaller.h"

#include "cps/CpsInfoStore.h"
#include "platform/AutoStart.h"
#include "platform/ShellFolders.h"
#include "translation/TranslationManager.h"

#include "UninstallFixture.h"

#include <QApplication>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using namespace uninstall_fixture;

namespace {

// The name depends only on the process id, so all tests of this program share one log path:
// process 4242 would use del_self_4242.log in the temporary folder. DeleteSelf() runs in this same
// process, which is why the id taken here matches the file the script writes.
QString selfDeletionLog()
{
    return QDir::tempPath() + QStringLiteral("/del_self_%1.log").arg(QCoreApplication::applicationPid());
}

QStringList logLines()
{
    // The text ends with a line feed, so a plain split would leave an empty last element; dropping
    // empty parts makes the last element the last line written.
    return QString::fromUtf8(TestEnvironment::readFile(selfDeletionLog())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Waits until the script has written its last line.
bool scriptEnded()
{
    // Before the first line arrives the list is empty and the index is -1; value() then gives an
    // empty string where last() would assert. Only the end of the log is looked at, so an older
    // log that already ends this way would count as finished at once.
    return QTest::qWaitFor([] { return logLines().value(logLines().size() - 1) == QLatin1String("delete self"); },
                           60000);
}

} // namespace

// Qt Test calls init() and cleanup() around each test and each data row, so no row sees the files
// or registry values of another. The log in the temporary folder lies outside that environment and
// is handled separately.
class UninstallFinishTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void registeredThingsGo();
    void selfDeletion_data();
    void selfDeletion();
    void selfDeletionLogIsOurOwnFile();
    void plantedLinkAtTheLogPath();

private:
    std::unique_ptr<TestEnvironment> m_env;
    Installed m_installed;
};

void UninstallFinishTest::init()
{
    // Comes first because the variables and the installed tree below are all given as paths inside
    // this environment.
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    m_env->setEnv("LOCALAPPDATA", m_env->path(QStringLiteral("localappdata")));
    m_env->setEnv("VELDMARK_DESKTOP_DIR", m_env->path(QStringLiteral("home/Desktop")));
    m_env->setEnv("VELDMARK_PROGRAM_DIR", m_env->path(QStringLiteral("programs/VeldmarkLauncherGlobal")));
    m_env->setSettings({{"deleteSelfRetryPauseSeconds", "0.1"}, {"deleteSelfRootPauseSeconds", "0.1"}});
    qApp->setProperty("currentLanguage", QStringLiteral("en_US"));
    TranslationManager::instance()->init(QStringLiteral("en_US"), QString());
    m_installed = install(*m_env);
    // An earlier row's log ends with "delete self" and would make scriptEnded() return before the
    // new script has written anything. On a symbolic link this removes the link and not its
    // target. A missing file is fine, so the result is not checked.
    QFile::remove(selfDeletionLog());
}

void UninstallFinishTest::cleanup()
{
    // Destroyed here and not by the assignment in init(), which would build the next environment
    // while the old one still exists.
    m_env.reset();
}

void UninstallFinishTest::registeredThingsGo()
{
    const QString menu = ShellFolders::startMenuDir() + QStringLiteral("/VeldmarkLauncherGlobal");
    makeFile(menu + QStringLiteral("/Veldmark.desktop"));
    makeFile(menu + QStringLiteral("/Uninstall Veldmark.desktop"));
    // An entry the launcher did not make. The start menu folder is expected to go as a whole, this
    // file included, while on the desktop only Veldmark.desktop goes and keep.desktop stays.
    makeFile(menu + QStringLiteral("/other.desktop"));
    makeFile(ShellFolders::desktopDir() + QStringLiteral("/Veldmark.desktop"));
    makeFile(ShellFolders::desktopDir() + QStringLiteral("/keep.desktop"));
    makeFile(m_installed.root + QStringLiteral("/config.ini"));
    QVERIFY(AutoStart::setValue(QStringLiteral("VeldmarkLauncherGlobal"), {m_installed.root + QStringLiteral("/Launcher")}));
    QVERIFY(CommonSDKTools::installRegistry().setValue(QStringLiteral("installKey"), QStringLiteral("k")));
    // Lies in the same registry key as installKey and must survive, which shows that single values
    // are removed and not the whole key.
    QVERIFY(CommonSDKTools::installRegistry().setValue(QStringLiteral("DeviceUDID"), QStringLiteral("u")));
    QVERIFY(cps_info_store::WriteBackup(CpsInfo{QStringLiteral("1"), QStringLiteral("p"), QStringLiteral("s"),
                                                 QStringLiteral("t")}));
    // A subkey of the uninstall entry.
    const RegistryKey entry = CommonSDKTools::uninstallRegistry();
    QVERIFY(RegistryStore::setValue(entry.hive(), entry.keyPath() + QStringLiteral("\\Sub"), QStringLiteral("a"), 1));

    VeldmakLauncherUninstaller window;
    window.show();
    UninstallerTestAccess access(window);
    // A dummy file outside the install root takes the place of the running program, so the script
    // started by the click has something harmless to delete and leaves the root alone.
    access.setProgramPath(m_env->path(QStringLiteral("elsewhere/Uninstaller")));
    makeFile(m_env->path(QStringLiteral("elsewhere/Uninstaller")));
    window.onFinishedBtnClicked();

    QVERIFY(!present(menu));
    QVERIFY(!present(ShellFolders::desktopDir() + QStringLiteral("/Veldmark.desktop")));
    QVERIFY(present(ShellFolders::desktopDir() + QStringLiteral("/keep.desktop")));
    // The key itself stays, but without values and without the subkey made above.
    QVERIFY(RegistryStore::keyExists(entry.hive(), entry.keyPath()));
    QVERIFY(RegistryStore::valueNames(entry.hive(), entry.keyPath()).isEmpty());
    QVERIFY(!RegistryStore::keyExists(entry.hive(), entry.keyPath() + QStringLiteral("\\Sub")));
    QVERIFY(!CommonSDKTools::installRegistry().contains(QStringLiteral("installKey")));
    QVERIFY(CommonSDKTools::installRegistry().contains(QStringLiteral("DeviceUDID")));
    QVERIFY(!CommonSDKTools::autoStartRegistry().contains(QStringLiteral("VeldmarkLauncherGlobal")));
    QVERIFY(!present(PlatformPaths::configHome() + QStringLiteral("/autostart/VeldmarkLauncherGlobal.desktop")));
    CpsInfo info;
    QVERIFY(!cps_info_store::ReadBackup(&info));
    QVERIFY(!present(m_installed.root + QStringLiteral("/config.ini")));
    QVERIFY(!window.isVisible());
    // The script is detached and outlives the click. Waiting for its last line keeps it from
    // writing into the log path after the next test has cleared it.
    QVERIFY(scriptEnded());
}

void UninstallFinishTest::selfDeletion_data()
{
    QTest::addColumn<QString>("where"); // "root", "root with a stray file", "outside"
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("rootGone");
    // Each row begins with these three lines; what follows depends on where the program lay. From
    // the root the full log has five lines, from outside only four, because no removal of the root
    // is tried.
    const QStringList start{"===== START =====", "try delete", "delete success"};
    QTest::newRow("from the root") << "root" << (start + QStringList{"remove install root success", "delete self"})
                                   << true;
    QTest::newRow("a stray file in the root")
        << "stray"
        << (start + QStringList{"remove install root failed, directory not empty or in use", "delete self"}) << false;
    QTest::newRow("a copy outside the root") << "outside" << (start + QStringList{"delete self"}) << false;
}

void UninstallFinishTest::selfDeletion()
{
    QFETCH(QString, where);
    QFETCH(QStringList, lines);
    QFETCH(bool, rootGone);
    // The root as the run leaves it: nothing but the program (and, in one row, a stray file).
    QVERIFY(QDir(m_installed.versionFolder).removeRecursively());
    // Together with the version folder this empties the root down to the program. Anything left
    // over would turn the "from the root" row into the "not empty" case.
    QVERIFY(QFile::remove(m_installed.root + QStringLiteral("/Launcher")));
    if (where == QLatin1String("stray"))
        makeFile(m_installed.root + QStringLiteral("/notes.txt"));
    const QString program = where == QLatin1String("outside") ? m_env->path(QStringLiteral("copy/Uninstaller"))
                                                              : m_installed.root + QStringLiteral("/Uninstaller");
    makeFile(program);

    VeldmakLauncherUninstaller window;
    // The install path carries a trailing slash while the program path is built without one, so
    // the first two rows also need the root to be recognised in that form.
    UninstallerTestAccess(window).registryInstallPath() = m_installed.root + QLatin1Char('/');
    window.DeleteSelf(program);
    QVERIFY(scriptEnded());
    // Compares the complete log, so an additional line, such as one for a failed attempt, fails
    // the test too.
    QCOMPARE(logLines(), lines);
    QVERIFY(!present(program));
    QCOMPARE(present(m_installed.root), !rootGone);
    if (where == QLatin1String("outside"))
        QVERIFY(present(m_installed.root + QStringLiteral("/Uninstaller")));
}

void UninstallFinishTest::selfDeletionLogIsOurOwnFile()
{
    const QString program = m_env->path(QStringLiteral("copy/Uninstaller"));
    makeFile(program);
    VeldmakLauncherUninstaller window;
    window.DeleteSelf(program);
    QVERIFY(scriptEnded());
    struct stat info {};
    // lstat() describes the path itself; stat() would follow a link and report a regular file
    // behind it.
    QCOMPARE(::lstat(QFile::encodeName(selfDeletionLog()).constData(), &info), 0);
    QVERIFY(S_ISREG(info.st_mode));
    // The mask keeps the set-id and sticky bits in the comparison, so the mode has to be exactly
    // read and write for the owner.
    QCOMPARE(info.st_mode & 07777, mode_t(0600));
}

// Another user of the shared temporary folder plants a link where the log will be: the
// script's lines never reach the link's target, and the log is kept where only we can write.
void UninstallFinishTest::plantedLinkAtTheLogPath()
{
    const QString victim = m_env->path(QStringLiteral("victim/thesis.txt"));
    makeFile(victim, "chapter one");
    // The link has to be in place before DeleteSelf() runs, so that the log path is already taken
    // when the log is opened.
    QVERIFY(QFile::link(victim, selfDeletionLog()));
    const QString program = m_env->path(QStringLiteral("copy/Uninstaller"));
    makeFile(program);
    VeldmakLauncherUninstaller window;
    window.DeleteSelf(program);
    // scriptEnded() is of no use here: it would read the victim through the link, where the last
    // line never appears. The program's disappearance is the sign of progress instead.
    QVERIFY(QTest::qWaitFor([&] { return !present(program); }, 60000));
    QCOMPARE(TestEnvironment::readFile(victim), QByteArray("chapter one"));

    const QString pattern = QStringLiteral("del_self_%1.*").arg(QCoreApplication::applicationPid());
    // The pattern matches the planted link as well, but that leads to a file and the Dirs filter
    // drops it. Only the private folder is left.
    const QStringList folders = QDir(QDir::tempPath()).entryList({pattern}, QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(folders.size(), 1);
    const QString folder = QDir::tempPath() + QLatin1Char('/') + folders.first();
    // Qt's permission flags use one hexadecimal digit per class: owner, current user, group,
    // others. The expected value is 0x7700, so group and others have no rights at all.
    QCOMPARE(QFileInfo(folder).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                           | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    const QString log = folder + QStringLiteral("/del_self_%1.log").arg(QCoreApplication::applicationPid());
    // The last line is written after the program has gone, so the log needs a wait of its own. The
    // victim is then compared again to cover the lines written since the first check.
    QVERIFY(QTest::qWaitFor([&] { return TestEnvironment::readFile(log).endsWith("delete self\n"); }, 60000));
    QCOMPARE(TestEnvironment::readFile(victim), QByteArray("chapter one"));
    QVERIFY(QFileInfo(selfDeletionLog()).isSymLink());
    // The folder lies in the shared temporary folder, which cleanup() does not clear; left behind,
    // it could upset the count of one in a later run with the same process id.
    QVERIFY(QDir(folder).removeRecursively());
}

QTEST_MAIN(UninstallFinishTest)
#include "tst_uninstallfinish.moc"
