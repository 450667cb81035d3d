// The completion of an installation: what an earlier installation leaves is carried over or
// removed, the start-menu links made or re-pointed, the event cache with its write-ahead log, and
// the install key.
#include "Installer.h"
#include "InstallerTestAccess.h"

#include "InstallIdentity.h"
#include "commontool/CommonSDKTools.h"
#include "platform/DesktopEntry.h"
#include "platform/ShellFolders.h"
#include "translation/TranslationManager.h"

#include "DesktopEntryReader.h"
#include "MessageLog.h"
#include "RecordingEventSink.h"
#include "InstallerTestWorld.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QJsonArray>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

// The name of the version folder that unpackFreshTree and completeInstall use. In carryOver_data a
// row with this value means the same version, any other an earlier one.
// tamperedEntryRemovesNothing spells the value out once more, so the two have to change together.
const QString kVersion = QStringLiteral("1.2.8.2345");

// Asked anew on each call, because the start-menu folder depends on the environment and every test
// row gets a new world.
QString menuFolder()
{
    return ShellFolders::startMenuDir() + QStringLiteral("/VeldmarkLauncherGlobal");
}

// A start-menu link an earlier installation left, aimed at a program of its root.
void writeEarlierLink(const QString &name, const QString &target)
{
    DesktopEntry entry;
    entry.name = name;
    // The program and its argument are separate items, so DesktopEntry does the quoting and the
    // target may hold blanks.
    entry.exec = QStringList{target, QStringLiteral("--from-startmenu")};
    QVERIFY(entry.write(menuFolder() + QLatin1Char('/') + name + QStringLiteral(".desktop"), 0755));
}

// The menu's links as "<file>|<target>", the target relative to root, read by the Python reader.
QStringList menuLinks(const QString &root)
{
    QStringList links;
    // Sorted by name, since the result is compared as a list and the order of the rows' expected
    // links counts.
    const QStringList files = QDir(menuFolder()).entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        const QJsonArray exec = readDesktopEntryWithPython(menuFolder() + QLatin1Char('/') + file)
                                    .value(QStringLiteral("ExecArgs")).toArray();
        // Relative to the new root, a re-pointed link ends in "|Launcher", while one still aimed
        // at a neighbouring folder "old" would end in "|../old/Launcher". first() needs a link
        // with at least a program in its command.
        links << file + QLatin1Char('|') + QDir(root).relativeFilePath(exec.first().toString());
    }
    return links;
}

// Runs Python's own sqlite3 on a database: code sees it as "db"; prints what code prints.
QByteArray withSqlite(const QString &database, const QString &code)
{
    // The code is put behind a prelude that imports os, sqlite3 and sys and opens the database
    // given as first argument. sqlite3.connect creates a missing file, so a wrong path shows up as
    // a missing table and not as a failure to open.
    return TestEnvironment::runPython(QStringLiteral("import os, sqlite3, sys\ndb = sqlite3.connect(sys.argv[1])\n") + code,
                                      {database});
}

} // namespace

class InstallCompleteTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void carryOver_data();
    void carryOver();
    void tamperedEntryRemovesNothing_data();
    void tamperedEntryRemovesNothing();
    void eventCacheWithItsLog();
    void installKeyKept();

private:
    std::unique_ptr<InstallerTestWorld> m_world;
};

void InstallCompleteTest::init()
{
    m_world = std::make_unique<InstallerTestWorld>();
    // Fixed again for each row, after its world is up. installKeyKept compares what
    // completeInstall stores with currentInstallKey().
    fixInstallKey();
}

void InstallCompleteTest::cleanup()
{
    // The old world has to go before init builds the next one; a plain assignment there would let
    // the two overlap.
    m_world.reset();
}

void InstallCompleteTest::carryOver_data()
{
    QTest::addColumn<QString>("earlierRoot");    // relative to the test's root; empty: nothing registered
    // Serves twice: as "DisplayVersion" in the uninstall entry and as the name of the folder that
    // holds the earlier files.
    QTest::addColumn<QString>("earlierVersion");
    QTest::addColumn<QString>("spelling");       // how the entry names the earlier root: "", "/" or "link"
    // True where settings are expected to move from the earlier version folder into the new one.
    QTest::addColumn<bool>("carried");
    QTest::addColumn<bool>("earlierFolderKept");
    // True where a Launcher and an Uninstaller must still lie in the earlier root afterwards, be
    // they the old or the freshly unpacked ones.
    QTest::addColumn<bool>("earlierStubsKept");
    // Every registered row finds two links in the menu aimed at the earlier root as it is named:
    // they are re-pointed at the new root and no other is made.
    QTest::addColumn<QStringList>("links");
    const QStringList made{"Uninstall Veldmark.desktop|Uninstaller", "Veldmark.desktop|Launcher"};
    const QStringList repointed{"Old launcher.desktop|Launcher", "Old remover.desktop|Uninstaller"};
    QTest::newRow("first install") << "" << "" << "" << false << false << false << made;
    // The earlier and the new version folder are one and the same here, so there is nothing to
    // carry, and removing the "earlier" folder would delete the new installation.
    QTest::newRow("same version, same folder") << "root" << kVersion << "" << false << true << true << repointed;
    // The root is shared but the version folders differ: 1.2.7.9999 is emptied into 1.2.8.2345 and
    // removed, while the stubs stay because they are already the new ones.
    QTest::newRow("older version, same folder") << "root" << "1.2.7.9999" << "" << true << false << true << repointed;
    // This row and the next name the same root differently. Compared as plain text, it would pass
    // for another folder, and the freshly unpacked Launcher and Uninstaller would be removed as
    // earlier stubs.
    QTest::newRow("same folder with a trailing slash") << "root" << "1.2.7.9999" << "/" << true << false << true
                                                       << repointed;
    QTest::newRow("same folder through a link") << "root" << "1.2.7.9999" << "link" << true << false << true
                                                << repointed;
    // The one row with two roots: the earlier version folder and its stubs go, but the earlier
    // root keeps its other files. Its main program is also running while the installation
    // completes.
    QTest::newRow("another folder") << "old" << "1.2.7.9999" << "" << true << false << false << repointed;
}

void InstallCompleteTest::carryOver()
{
    QFETCH(QString, earlierRoot);
    QFETCH(QString, earlierVersion);
    QFETCH(QString, spelling);
    QFETCH(bool, carried);
    QFETCH(bool, earlierFolderKept);
    QFETCH(bool, earlierStubsKept);
    QFETCH(QStringList, links);
    const QString root = m_world->path(QStringLiteral("root"));
    const QString newFolder = root + QLatin1Char('/') + kVersion;
    const QString earlier = earlierRoot.isEmpty() ? QString() : m_world->path(earlierRoot);
    // With nothing registered both parts are empty and this is just "/", so it may be used only
    // where earlier is not empty.
    const QString earlierFolder = earlier + QLatin1Char('/') + earlierVersion;
    std::unique_ptr<QProcess> oldLauncher;
    if (!earlier.isEmpty()) {
        TestEnvironment::writeFile(earlier + QStringLiteral("/Launcher"), "old stub");
        TestEnvironment::writeFile(earlier + QStringLiteral("/Uninstaller"), "old remover");
        TestEnvironment::writeFile(earlier + QStringLiteral("/other.txt"), "kept");
        TestEnvironment::writeFile(earlierFolder + QStringLiteral("/app.conf.dat"), "old settings");
        TestEnvironment::writeFile(earlierFolder + QStringLiteral("/event_cache.db"), "old cache");
        TestEnvironment::writeFile(earlierFolder + QStringLiteral("/event_cache.db-wal"), "old log");
        // The "old" row must not get this text file, because it copies a real program to the same
        // path below and QFile::copy refuses to overwrite.
        if (earlierRoot != QLatin1String("old"))
            TestEnvironment::writeFile(earlierFolder + QStringLiteral("/VeldmarkLauncherGlobal"), "old main");
        if (earlierRoot == QLatin1String("old")) {
            const QString copy = earlierFolder + QStringLiteral("/VeldmarkLauncherGlobal");
            // QFile::copy creates no folders; the version folder exists by now because the
            // settings and cache files were written into it first.
            QVERIFY(QFile::copy(TestEnvironment::testBinDir() + QStringLiteral("/veldmark_standin"), copy));
            oldLauncher = std::make_unique<QProcess>();
            oldLauncher->start(copy, {});
            QVERIFY(oldLauncher->waitForStarted(10000));
        }
        QString named = earlier;
        if (spelling == QLatin1String("/"))
            named += QLatin1Char('/');
        if (spelling == QLatin1String("link")) {
            named = m_world->path(QStringLiteral("link-to-root"));
            QVERIFY(QFile::link(earlier, named));
        }
        // The links use the same spelling as the registry entry, so the refresh has to match them
        // by that spelling, for instance through link-to-root.
        writeEarlierLink(QStringLiteral("Old launcher"), named + QStringLiteral("/Launcher"));
        writeEarlierLink(QStringLiteral("Old remover"), named + QStringLiteral("/Uninstaller"));
        const RegistryKey entry = CommonSDKTools::uninstallRegistry();
        entry.setValue(QStringLiteral("InstallLocation"), named);
        entry.setValue(QStringLiteral("DisplayVersion"), earlierVersion);
    }
    // Comes after the earlier files on purpose: in a shared root the fresh stubs replace "old
    // stub", as unpacking a payload over an installation does, and the check further down expects
    // "fresh stub".
    InstallerTestWorld::unpackFreshTree(root);
    // An existing target is never overwritten.
    if (carried)
        TestEnvironment::writeFile(newFolder + QStringLiteral("/event_cache.db"), "new cache");

    // Has to exist before completeInstall runs, or the removal line counted below would be missed.
    MessageLog log;
    Installer window;
    InstallerTestAccess access(window);
    // completeInstall works on this root, so it must be set first.
    access.installPath() = root;
    access.completeInstall();

    // Every removal of an earlier version folder is logged.
    QCOMPARE(log.messagesWith(QStringLiteral("[Installer] removing the earlier version folder")).size(),
             !earlier.isEmpty() && !earlierFolderKept ? 1 : 0);
    // "old settings" is expected in two cases: carried over from another version folder, or never
    // moved because the version is the same. On a first install there is no such file, and a
    // missing file reads as empty.
    QCOMPARE(TestEnvironment::readFile(newFolder + QStringLiteral("/app.conf.dat")),
             carried ? QByteArray("old settings") : earlierVersion == kVersion ? QByteArray("old settings") : QByteArray());
    if (carried) {
        // The earlier log belongs to the earlier database, which did not come.
        QCOMPARE(TestEnvironment::readFile(newFolder + QStringLiteral("/event_cache.db")), QByteArray("new cache"));
        // SQLite pairs a log with a database by file name alone, so a stray "-wal" would be taken
        // for the log of the new cache.
        QVERIFY(!QFileInfo::exists(newFolder + QStringLiteral("/event_cache.db-wal")));
    }
    if (!earlier.isEmpty()) {
        QCOMPARE(QFileInfo::exists(earlierFolder), earlierFolderKept);
        // Three outcomes: the fresh stub in a shared root, the old stub in a separate root that
        // keeps its stubs, or nothing. earlier is the plain path and not the spelling in the
        // entry, so the slash and link rows count as a shared root too.
        QCOMPARE(TestEnvironment::readFile(earlier + QStringLiteral("/Launcher")),
                 earlierStubsKept ? (earlier == root ? QByteArray("fresh stub") : QByteArray("old stub")) : QByteArray());
        QCOMPARE(QFileInfo::exists(earlier + QStringLiteral("/Uninstaller")), earlierStubsKept);
        // A file the installer did not put there outlives the removal of the stubs around it.
        QVERIFY(QFileInfo::exists(earlier + QStringLiteral("/other.txt")));
    }
    // The copy started from the earlier folder has to end within 20 seconds; the test itself does
    // nothing to stop it.
    if (oldLauncher)
        QVERIFY(oldLauncher->waitForFinished(20000));
    QVERIFY(QFileInfo::exists(root + QStringLiteral("/Launcher")));
    QVERIFY(QFileInfo::exists(newFolder + QStringLiteral("/VeldmarkLauncherGlobal")));
    QCOMPARE(menuLinks(root), links);
}

void InstallCompleteTest::tamperedEntryRemovesNothing_data()
{
    // The uninstall entry is a file the user can write: whatever it names, only a version
    // folder of an earlier installation of ours goes, and its stubs with it.
    QTest::addColumn<QString>("location");   // "InstallLocation": "home" or relative to the test's root
    QTest::addColumn<QString>("version");    // "DisplayVersion"
    QTest::addColumn<QString>("userFile");   // a file that must stay, relative to the location
    QTest::addColumn<bool>("mainProgram");   // the named folder holds a file named like the main program
    QTest::addColumn<QString>("newRoot");    // where this installation goes, relative to the test's root
    QTest::newRow("home and Documents") << "home" << "Documents" << "Documents/thesis/chapter1.txt" << false << "root";
    // Here the named folder does hold a file called like the main program, so the lack of one
    // cannot be the reason for leaving it alone.
    QTest::newRow("Documents as the user's documents folder")
        << "home" << "Documents" << "Documents/notes.txt" << true << "root";
    // old/inner joined with ".." is old itself, so the version would lead out of the folder the
    // entry names.
    QTest::newRow("parent") << "old/inner" << ".." << "../keep.txt" << true << "root";
    QTest::newRow("two components") << "old" << "x/y" << "x/y/keep.txt" << true << "root";
    // The version looks right, but without the main program the folder does not count as an
    // earlier installation.
    QTest::newRow("no main program") << "old" << "1.2.7.9999" << "1.2.7.9999/notes.txt" << false << "root";
    // The new root lies inside the named version folder, old/1.2.7.9999/root, so removing that
    // folder would take the new installation along.
    QTest::newRow("holding the new install root")
        << "old" << "1.2.7.9999" << "1.2.7.9999/notes.txt" << true << "old/1.2.7.9999/root";
}

void InstallCompleteTest::tamperedEntryRemovesNothing()
{
    QFETCH(QString, location);
    QFETCH(QString, version);
    QFETCH(QString, userFile);
    QFETCH(bool, mainProgram);
    QFETCH(QString, newRoot);
    const QString earlier = location == QLatin1String("home") ? QDir::homePath() : m_world->path(location);
    // The documents folder the desktop knows, in the second row.
    if (QTest::currentDataTag() == QByteArray("Documents as the user's documents folder"))
        QVERIFY(TestEnvironment::writeFile(m_world->path(QStringLiteral("config/user-dirs.dirs")),
                                           "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n"));
    // Cleaned so that the "parent" row works: old/inner/../keep.txt becomes old/keep.txt, which
    // can be written before old/inner exists.
    const QString kept = QDir::cleanPath(earlier + QLatin1Char('/') + userFile);
    QVERIFY(TestEnvironment::writeFile(kept, "the user's"));
    const QString named = QDir::cleanPath(earlier + QLatin1Char('/') + version);
    if (mainProgram)
        QVERIFY(TestEnvironment::writeFile(named + QStringLiteral("/VeldmarkLauncherGlobal"), "main"));
    QVERIFY(TestEnvironment::writeFile(earlier + QStringLiteral("/Launcher"), "the user's launcher"));
    QVERIFY(TestEnvironment::writeFile(earlier + QStringLiteral("/Uninstaller"), "the user's uninstaller"));
    const RegistryKey entry = CommonSDKTools::uninstallRegistry();
    entry.setValue(QStringLiteral("InstallLocation"), earlier);
    // The version goes in raw, unlike the cleaned path above, so that completeInstall itself meets
    // "..", "x/y" or "Documents".
    entry.setValue(QStringLiteral("DisplayVersion"), version);
    const QString root = m_world->path(newRoot);
    InstallerTestWorld::unpackFreshTree(root);

    MessageLog log;
    Installer window;
    InstallerTestAccess access(window);
    access.installPath() = root;
    access.completeInstall();

    QCOMPARE(TestEnvironment::readFile(kept), QByteArray("the user's"));
    // Compared with mainProgram rather than with true: where the row made no such file, none may
    // have appeared either.
    QCOMPARE(QFileInfo::exists(named + QStringLiteral("/VeldmarkLauncherGlobal")), mainProgram);
    QCOMPARE(TestEnvironment::readFile(earlier + QStringLiteral("/Launcher")), QByteArray("the user's launcher"));
    QCOMPARE(TestEnvironment::readFile(earlier + QStringLiteral("/Uninstaller")), QByteArray("the user's uninstaller"));
    // One warning line says why, and nothing else is tried.
    const QStringList refusals = log.lines(QStringLiteral("[Installer] the earlier installation is left"));
    QVERIFY2(refusals.size() == 1 && refusals.first().startsWith(QLatin1String("W ")),
             qPrintable(log.lines().join(QLatin1Char('\n'))));
    // This prefix is shorter than the one counted in carryOver, so it covers any line that begins
    // so, not just those about a version folder.
    QVERIFY(log.messagesWith(QStringLiteral("[Installer] removing the earlier")).isEmpty());
    QVERIFY(log.messagesWith(QStringLiteral("[RemoveDir]")).isEmpty());
    // This installation itself is complete.
    QVERIFY(QFileInfo::exists(root + QStringLiteral("/1.2.8.2345/VeldmarkLauncherGlobal")));
    // The same key object that wrote the tampered location now reads the new root: the completed
    // installation replaces the entry even when it refuses to act on the old one.
    QCOMPARE(entry.value(QStringLiteral("InstallLocation")).toString(), root);
}

void InstallCompleteTest::eventCacheWithItsLog()
{
    const QString earlier = m_world->path(QStringLiteral("old"));
    const QString earlierFolder = earlier + QStringLiteral("/1.2.7.9999");
    const QString root = m_world->path(QStringLiteral("root"));
    // Needed for the carry-over to happen at all: without the main program the earlier
    // installation is left alone, as the "no main program" row shows.
    QVERIFY(TestEnvironment::writeFile(earlierFolder + QStringLiteral("/VeldmarkLauncherGlobal"), "old main"));
    // The writer ends without closing, as a killed launcher does: the last rows stay in "-wal".
    QCOMPARE(withSqlite(earlierFolder + QStringLiteral("/event_cache.db"),
                        QStringLiteral("db.execute('PRAGMA journal_mode=WAL')\n"
                                       "db.execute('CREATE TABLE event_cache (id INTEGER PRIMARY KEY, key TEXT)')\n"
                                       "db.commit()\n"
                                       "db.execute('PRAGMA wal_checkpoint(TRUNCATE)')\n"
                                       "db.execute('PRAGMA wal_autocheckpoint=0')\n"
                                       "db.executemany('INSERT INTO event_cache(key) VALUES (?)', [('a',), ('b',), ('c',)])\n"
                                       "db.commit()\n"
                                       "print('written', flush=True)\n"
                                       "os._exit(0)\n")),
             QByteArray("written"));
    QVERIFY(QFileInfo(earlierFolder + QStringLiteral("/event_cache.db-wal")).size() > 0);
    // The database alone does not hold them.
    const QString alone = m_world->path(QStringLiteral("alone/event_cache.db"));
    QVERIFY(QDir().mkpath(m_world->path(QStringLiteral("alone"))));
    // A copy without its log is opened instead of the original, because closing the last
    // connection to a database in WAL mode normally writes the log back and deletes it, and the
    // case under test would be gone.
    QVERIFY(QFile::copy(earlierFolder + QStringLiteral("/event_cache.db"), alone));
    const QString count = QStringLiteral("print(db.execute('SELECT group_concat(key) FROM event_cache').fetchone()[0])\n");
    // The checkpoint had put the empty table into the database file before the rows were added.
    // group_concat over no rows is NULL, which Python prints as None.
    QCOMPARE(withSqlite(alone, count), QByteArray("None"));
    const RegistryKey entry = CommonSDKTools::uninstallRegistry();
    entry.setValue(QStringLiteral("InstallLocation"), earlier);
    entry.setValue(QStringLiteral("DisplayVersion"), QStringLiteral("1.2.7.9999"));
    InstallerTestWorld::unpackFreshTree(root);

    Installer window;
    InstallerTestAccess access(window);
    access.installPath() = root;
    access.completeInstall();

    QVERIFY(!QFileInfo::exists(earlierFolder));
    // The database file alone gave None, so "a,b,c" proves that the log came along under the
    // matching name. With the earlier folder gone, the rows cannot be read from there.
    QCOMPARE(withSqlite(root + QLatin1Char('/') + kVersion + QStringLiteral("/event_cache.db"), count), QByteArray("a,b,c"));
}

void InstallCompleteTest::installKeyKept()
{
    const RegistryKey product = CommonSDKTools::installRegistry();
    const QString root = m_world->path(QStringLiteral("root"));
    InstallerTestWorld::unpackFreshTree(root);
    {
        // The block ends the first window before the second one is made, so the two completions do
        // not share an installer object.
        Installer window;
        InstallerTestAccess access(window);
        access.installPath() = root;
        access.completeInstall();
    }
    QCOMPARE(product.value(QStringLiteral("installKey")).toString(), currentInstallKey());
    // A value that differs from currentInstallKey(), so that a second completion writing its own
    // key again would be noticed.
    product.setValue(QStringLiteral("installKey"), QStringLiteral("kept-key"));
    Installer window;
    InstallerTestAccess access(window);
    access.installPath() = root;
    access.completeInstall();
    QCOMPARE(product.value(QStringLiteral("installKey")).toString(), QStringLiteral("kept-key"));
}

QTEST_MAIN(InstallCompleteTest)
#include "tst_installcomplete.moc"
