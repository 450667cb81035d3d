/*
 * Tests how the updater replaces installed version 1.2.9 with 1.2.10, and what remains when that
 * fails or is cut short. Each test gets a fresh environment from init(); makeInstallation() builds
 * the old version there and stageNewVersion() the unpacked new one. A test then either reports a
 * finished extraction directly to an Update window or lets it run a fake or real 7-Zip, and
 * examines files, registry, log and events. Further tests cover recovery at the next start,
 * removal of the old folder by a detached script, and the rewriting of desktop entries.
 * makeInstallation() has to come before prepare(), which passes on the archive path it sets.
 */
#include "Update.h"
#include "UpdateTestAccess.h"

#include "KiteSmallInformationDialog.h"
#include "KiteTextBrowser.h"
#include "commontool/CommonSDKTools.h"
#include "translation/TranslationManager.h"

#include "DesktopEntryReader.h"
#include "MessageLog.h"
#include "ModalDialogDriver.h"
#include "RecordingEventSink.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QJsonArray>
#include <QtTest>

#include <memory>

#include <cstdio>
#include <unistd.h>

namespace {

const QString kYes = QStringLiteral("dialog_default_buttons_default_yes_");

// The file steps of the installation, each either real or failing.
Update::FileOperations failing(bool settings, bool cache, bool remove)
{
    // An operation not replaced below keeps what a default FileOperations holds.
    Update::FileOperations operations;
    if (settings)
        operations.copySettings = [](const QString &, const QString &) { return false; };
    if (cache)
        operations.copyCache = [](const QString &, const QString &) { return false; };
    // Reports failure without deleting anything, so install() expects the archive to be still
    // there.
    if (remove)
        operations.removeFile = [](const QString &) { return false; };
    return operations;
}

// Returns the fields of the first update_end event. Without one the hash is empty, so the caller's
// comparison with a code fails on an empty string.
QHash<QString, QVariant> updateEnd(const RecordingEventSink &sink)
{
    for (const RecordingEventSink::Event &event : sink.events()) {
        if (event.params.value(QStringLiteral("sub_category")).toString() == QLatin1String("update_end"))
            return event.params;
    }
    return {};
}

QString dialogText(QWidget *dialog)
{
    // A dialog of another class gives an empty text, which then fails the caller's comparison.
    auto *information = qobject_cast<kite_components::KiteSmallInformationDialog *>(dialog);
    return information ? information->GetTextBrowser()->toPlainText() : QString();
}

QString desktopEntry(const QString &exec)
{
    // The space in Path is deliberate input: pins() reads the value back to see that rewriting
    // Exec left it whole.
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=Veldmark\nExec=%1\nPath=/srv/work dir\n").arg(exec);
}

} // namespace

// Qt Test runs init() and cleanup() around every data row, so no row sees files of another. The
// path helpers read m_env and are valid only between those two calls.
class UpdateInstallTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void install_data();
    void install();
    void extractionFailure_data();
    void extractionFailure();
    void failedUnpackingLeavesTheOldVersion_data();
    void failedUnpackingLeavesTheOldVersion();
    void interruptedUpdateSettled_data();
    void interruptedUpdateSettled();
    void removalGuard_data();
    void removalGuard();
    void armedRemovalTakesTheOldFolder();
    void removalScriptRunsInASessionOfItsOwn();
    void pins_data();
    void pins();
    void noApplicationsFolder();

private:
    QString root() const { return m_env->path(QStringLiteral("install")); }
    QString oldFolder() const { return root() + QStringLiteral("/1.2.9"); }
    QString newFolder() const { return root() + QStringLiteral("/1.2.10"); }
    // The old version with the stand-in as its main program, the new folder as the archive
    // unpacked it, the stub in the root and a downloaded archive.
    void makeInstallation(bool withStub);
    // The new version as the archive unpacks it into the staging folder beside installRoot; its
    // stub an executable that cannot start unless stubStarts.
    void stageNewVersion(const QString &installRoot, const QString &version, bool stubStarts = true);
    void prepare(Update &window);
    // Runs an extraction with sevenZip that fails: answers the error dialog with Yes, waits
    // for the window to close and returns the dialog's text.
    QString failExtraction(Update &window, const QString &sevenZip);

    // Everything under the root, path and bytes, to see that a failure left it as it was.
    QMap<QString, QByteArray> rootContents() const;

    // Replaced for each row, which gives every installation an empty folder to start from.
    std::unique_ptr<TestEnvironment> m_env;
    // Set by makeInstallation() and handed to the window by prepare().
    QString m_archive;
    // Empty unless a tmpfs was mounted over the root; cleanup() then has to unmount it.
    QString m_mountPoint;
};

void UpdateInstallTest::initTestCase()
{
    // The tests compare dialog texts in English, so the language is fixed once before the first of
    // them.
    TranslationManager::instance()->init(QStringLiteral("en_US"), QString());
}

void UpdateInstallTest::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_env->setEnv("VELDMARK_STANDIN_EXIT", QStringLiteral("1"));
    m_env->setEnv("VELDMARK_STANDIN_LOG", m_env->path(QStringLiteral("standin.log")));
}

void UpdateInstallTest::cleanup()
{
    // The mount lies inside the environment's folder, so it is detached before the environment
    // goes. The -l option detaches it even while a process started from there still has files
    // open.
    if (!m_mountPoint.isEmpty()) {
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint});
        m_mountPoint.clear();
    }
    m_env.reset();
}

QMap<QString, QByteArray> UpdateInstallTest::rootContents() const
{
    QMap<QString, QByteArray> contents;
    // Hidden entries are included because a staging folder left behind, such as .update-1.2.10,
    // begins with a dot.
    QDirIterator walk(root(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QFileInfo entry(walk.next());
        // Keys are relative to the root: the old settings file appears as "/1.2.9/app.conf.dat"
        // with its bytes, a folder under its path with the fixed value "folder".
        contents.insert(entry.filePath().mid(root().size()), entry.isFile() ? TestEnvironment::readFile(entry.filePath())
                                                                            : QByteArray("folder"));
    }
    return contents;
}

// The QVERIFY macros return from this helper alone, so after a failure here the calling test still
// goes on unless it checks for itself.
void UpdateInstallTest::makeInstallation(bool withStub)
{
    const QString standin = TestEnvironment::testBinDir() + QStringLiteral("/veldmark_standin");
    QVERIFY(QDir().mkpath(oldFolder()));
    QVERIFY(QFile::copy(standin, oldFolder() + QStringLiteral("/VeldmarkLauncherGlobal")));
    if (withStub)
        QVERIFY(QFile::copy(standin, root() + QStringLiteral("/Launcher")));
    // Old and new uninstaller differ in their text, which lets the tests tell which of them stands
    // in the root.
    QVERIFY(TestEnvironment::writeFile(root() + QStringLiteral("/Uninstaller"), "#!/bin/sh\necho old uninstaller\n"));
    QVERIFY(TestEnvironment::writeFile(oldFolder() + QStringLiteral("/app.conf.dat"), "[]\n"));
    m_archive = m_env->path(QStringLiteral("Tmp/launcher_1.2.10.7z"));
    // Placeholder bytes are enough where the extraction is skipped or faked; the test with a real
    // 7-Zip packs its own archive under this path.
    QVERIFY(TestEnvironment::writeFile(m_archive, "archive"));
    // Makes the old version's folder the one the updater takes as its own; tests that need another
    // folder set the variable again afterwards.
    m_env->setEnv("VELDMARK_PROGRAM_DIR", oldFolder());
}

void UpdateInstallTest::stageNewVersion(const QString &installRoot, const QString &version, bool stubStarts)
{
    const QString standin = TestEnvironment::testBinDir() + QStringLiteral("/veldmark_standin");
    // The staging folder lies in the install root itself, for example install/.update-1.2.10, and
    // holds Launcher, Uninstaller and the folder 1.2.10.
    const QString staging = installRoot + QStringLiteral("/.update-") + version;
    QVERIFY(QDir().mkpath(staging + QLatin1Char('/') + version));
    QVERIFY(QFile::copy(standin, staging + QLatin1Char('/') + version + QStringLiteral("/VeldmarkLauncherGlobal")));
    const QString stub = staging + QStringLiteral("/Launcher");
    if (stubStarts)
        QVERIFY(QFile::copy(standin, stub));
    else
        QVERIFY(TestEnvironment::writeFile(stub, "not a program"));
    // The execute bit is set in both cases, so an unstartable stub fails because of its content
    // and not its permissions.
    QVERIFY(QFile::setPermissions(stub, QFile::permissions(stub) | QFile::ExeOwner));
    QVERIFY(TestEnvironment::writeFile(staging + QStringLiteral("/Uninstaller"), "#!/bin/sh\necho new uninstaller\n"));
}

// Gives the window what it needs for an update from 1.2.9 to 1.2.10. The archive path is empty
// unless makeInstallation() ran first.
void UpdateInstallTest::prepare(Update &window)
{
    window.setCurrentVersion(QStringLiteral("1.2.9"));
    UpdateTestAccess(window).setNewVersion(QStringLiteral("1.2.10"));
    UpdateTestAccess(window).setArchivePath(m_archive);
}

QString UpdateInstallTest::failExtraction(Update &window, const QString &sevenZip)
{
    prepare(window);
    window.setSevenZipProgram(sevenZip);
    QString shown;
    ModalDialogDriver driver(QStringLiteral("LauncherUpdate_ExtractError"), 60000);
    // Reads the text before the click on Yes, while the dialog is still open.
    driver.then([&shown](QWidget *dialog) { shown = dialogText(dialog); });
    driver.click(kYes);
    // The driver has to be watching before the extraction starts, as the modal dialog would
    // otherwise wait for an answer nobody gives.
    driver.start();
    window.startExtraction(true);
    // These macros expand to a plain return, which a function returning QString cannot contain,
    // hence the lambda. A failure leaves only the lambda, so callers check
    // QTest::currentTestFailed() before they go on.
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(window.hasClosed(), 60000);
        QVERIFY2(driver.finished(), qPrintable(driver.failure()));
    }();
    return shown;
}

void UpdateInstallTest::install_data()
{
    QTest::addColumn<bool>("settingsFails");
    QTest::addColumn<bool>("cacheFails");
    QTest::addColumn<bool>("removeFails");
    QTest::addColumn<bool>("withCache");
    QTest::addColumn<bool>("withStub");
    // The message field expected in the update_end event, which tells the outcomes apart.
    QTest::addColumn<QString>("code");
    QTest::newRow("all well") << false << false << false << true << true << "0";
    QTest::newRow("no cache in the old folder") << false << false << false << false << true << "0";
    QTest::newRow("settings copy fails") << true << false << false << true << true << "4";
    QTest::newRow("cache copy fails") << false << true << false << true << true << "5";
    // With both copies failing, the settings code 4 is reported and not the cache code 5.
    QTest::newRow("both fail") << true << true << false << true << true << "4";
    QTest::newRow("archive not deleted") << false << false << true << true << true << "1";
    QTest::newRow("stub cannot start") << false << false << false << true << false << "2";
}

void UpdateInstallTest::install()
{
    QFETCH(bool, settingsFails);
    QFETCH(bool, cacheFails);
    QFETCH(bool, removeFails);
    QFETCH(bool, withCache);
    QFETCH(bool, withStub);
    QFETCH(QString, code);
    makeInstallation(true);
    // withStub decides whether the staged stub can start; the root has its old stub in every row.
    stageNewVersion(root(), QStringLiteral("1.2.10"), withStub);
    if (withCache) {
        QVERIFY(TestEnvironment::writeFile(oldFolder() + QStringLiteral("/event_cache.db"), "main"));
        // SQLite keeps rows not yet checkpointed in the -wal file, so copying the database file
        // alone would lose the newest ones.
        QVERIFY(TestEnvironment::writeFile(oldFolder() + QStringLiteral("/event_cache.db-wal"), "newest rows"));
    }
    RecordingEventSink sink;
    // Held by pointer so that the test can destroy the window midway and see what its end cleans
    // up.
    auto owned = std::make_unique<Update>();
    Update &window = *owned;
    prepare(window);
    window.setFileOperations(failing(settingsFails, cacheFails, removeFails));
    ModalDialogDriver driver(QStringLiteral("Update"));
    // A wrong text is passed to the driver as a failure, which surfaces in the finished() check
    // below.
    driver.then([&driver](QWidget *dialog) {
        if (dialogText(dialog) != QLatin1String("Failed to start launcher!"))
            driver.fail(QStringLiteral("text: ") + dialogText(dialog));
    });
    driver.click(kYes);
    // The dialog is expected only when the new stub cannot start, so the driver is left idle in
    // the other rows.
    if (!withStub)
        driver.start();
    // Enters the installation where a successful extraction would, without running 7-Zip; the
    // checks follow at once, so the work must be done when the call returns.
    window.onExtractZipFinished(true, QString());
    if (!withStub)
        QVERIFY2(driver.finished(), qPrintable(driver.failure()));

    const QHash<QString, QVariant> end = updateEnd(sink);
    // A failed copy of settings or cache does not undo the update: code 5 still goes with result
    // "1" and rank "99", while codes 1 and 2 go with result "0" and no rank.
    const bool done = code == QLatin1String("0") || code == QLatin1String("4") || code == QLatin1String("5");
    QCOMPARE(end.value(QStringLiteral("message")).toString(), code);
    QCOMPARE(end.value(QStringLiteral("result")).toString(), done ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(end.value(QStringLiteral("rank")).toString(), done ? QStringLiteral("99") : QString());
    QVERIFY(window.hasClosed());
    // Armed also when the new version could not be started: it is installed.
    QVERIFY(UpdateTestAccess(window).oldDataArmed());
    // The archive may remain only in the row where deleting it was made to fail.
    QCOMPARE(QFileInfo::exists(m_archive), removeFails);
    if (withCache && !cacheFails) {
        QCOMPARE(TestEnvironment::readFile(newFolder() + QStringLiteral("/event_cache.db")), QByteArray("main"));
        QCOMPARE(TestEnvironment::readFile(newFolder() + QStringLiteral("/event_cache.db-wal")), QByteArray("newest rows"));
    }
    if (!settingsFails)
        QVERIFY(QFileInfo::exists(newFolder() + QStringLiteral("/app.conf.dat")));
    // Switched: the new version and its stub in place, and once the updater has gone nothing is
    // left beside them (the staging folder stays as its journal until then).
    QVERIFY(QFileInfo::exists(root() + QStringLiteral("/.update-1.2.10/.switching")));
    // Destroying the window ends the updater's part, after which the staging folder must be gone.
    owned.reset();
    QVERIFY(QFileInfo(newFolder() + QStringLiteral("/VeldmarkLauncherGlobal")).isExecutable());
    QCOMPARE(TestEnvironment::readFile(root() + QStringLiteral("/Uninstaller")), QByteArray("#!/bin/sh\necho new uninstaller\n"));
    // The list is sorted by name, so 1.2.10 comes before 1.2.9. The old folder is still there
    // because deleteOldData() was not called.
    QCOMPARE(QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"1.2.10", "1.2.9", "Launcher", "Uninstaller"}));
    QCOMPARE(CommonSDKTools::uninstallRegistry().value(QStringLiteral("DisplayVersion")).toString(), QStringLiteral("1.2.10"));
}

void UpdateInstallTest::extractionFailure_data()
{
    QTest::addColumn<QByteArray>("stderrText");
    QTest::addColumn<bool>("diskFull");
    // The same exit code comes with both texts, so it is the error output that has to select the
    // dialog's message.
    QTest::newRow("disk full") << QByteArray("ERROR: Disk full") << true;
    QTest::newRow("data error") << QByteArray("ERROR: Data Error") << false;
}

void UpdateInstallTest::extractionFailure()
{
    QFETCH(QByteArray, stderrText);
    QFETCH(bool, diskFull);
    makeInstallation(true);
    const QString fake = m_env->path(QStringLiteral("fake7zz"));
    // Prints the row's error and ends with code 2 whatever its arguments are.
    QVERIFY(TestEnvironment::writeFile(fake, "#!/bin/sh\necho '" + stderrText + "' >&2\nexit 2\n"));
    QVERIFY(QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Climbs from the old folder to the nearest mount point, which the disk-full text has to name.
    // If /tmp is a mount of its own, a folder below it gives "/tmp"; with no closer mount the
    // result is "/".
    const QString mountPoint = QString::fromUtf8(TestEnvironment::runPython(
        QStringLiteral("import os, sys\np = os.path.realpath(sys.argv[1])\n"
                       "while not os.path.ismount(p): p = os.path.dirname(p)\nprint(p)"),
        {oldFolder()}));
    MessageLog log;
    Update window;
    const QString shown = failExtraction(window, fake);
    // A failure inside the helper does not end this function, and the text returned would then
    // mean nothing.
    if (QTest::currentTestFailed())
        return;
    if (diskFull)
        QCOMPARE(shown, QStringLiteral("Not enough space on %1 drive. Please free up space and try again.").arg(mountPoint));
    else
        QCOMPARE(shown, QStringLiteral("File extraction failed. Please reinstall the game."));
    QVERIFY(log.contains(QStringLiteral("processFailed, restart launcher success")));
    // The old version was started again and is still needed, so its removal must not be armed.
    QVERIFY(!UpdateTestAccess(window).oldDataArmed());
    QVERIFY(QFileInfo::exists(oldFolder()));
}

namespace {

// A 7-Zip that lists nothing and, asked to unpack, writes the new stub and part of the version
// folder into its output folder and then ends with the error text and code given.
QByteArray partialSevenZip(const QByteArray &errorText)
{
    // Any command but x ends at once with success. For x the output folder is cut from its switch,
    // so -o/a/b gives /a/b. The error text sits in single quotes in the script and must therefore
    // contain none itself.
    return "#!/bin/sh\n"
           "[ \"$1\" = x ] || exit 0\n"
           "for a; do case \"$a\" in -o*) out=\"${a#-o}\";; esac; done\n"
           "printf 'new stub' > \"$out/Launcher\"\n"
           "chmod 755 \"$out/Launcher\"\n"
           "mkdir -p \"$out/1.2.10\"\n"
           "printf 'part of the main program' > \"$out/1.2.10/VeldmarkLauncherGlobal\"\n"
           "echo 'ERROR: " + errorText + "' >&2\n"
           "exit 2\n";
}

// A small tmpfs over folder, of size bytes; false where mounting is not allowed.
bool mountTmpfs(const QString &folder, qint64 size)
{
    // A mount program that cannot be started also gives a nonzero result and counts as not
    // allowed. The folder is created first and remains even then.
    return QDir().mkpath(folder)
           && QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                          QStringLiteral("size=%1").arg(size), QStringLiteral("tmpfs"), folder})
                  == 0;
}

} // namespace

void UpdateInstallTest::failedUnpackingLeavesTheOldVersion_data()
{
    QTest::addColumn<QByteArray>("errorText");
    QTest::addColumn<bool>("realDiskFull");
    QTest::addColumn<bool>("diskFull");
    QTest::newRow("data error after a partial write") << QByteArray("Data Error : 1.2.10/libgroundkit.so") << false << false;
    QTest::newRow("member cannot be written")
        << QByteArray("Can not open output file : Permission denied : Uninstaller") << false << false;
    // A second wording for a full disk, beside "Disk full" above; both must lead to the message
    // about missing space.
    QTest::newRow("disk full after a partial write")
        << QByteArray("No space left on device : 1.2.10/libgroundkit.so") << false << true;
    // No error text is given, as the message comes from the real program.
    QTest::newRow("real 7-Zip fills the disk") << QByteArray() << true << true;
}

// Whatever part of the archive 7-Zip wrote before it failed, the root is as it was: the old
// stub, the old version with its settings, the registry's version, and no staging folder.
void UpdateInstallTest::failedUnpackingLeavesTheOldVersion()
{
    QFETCH(QByteArray, errorText);
    QFETCH(bool, realDiskFull);
    QFETCH(bool, diskFull);
    QString sevenZip = m_env->path(QStringLiteral("fake7zz"));
    if (realDiskFull) {
        // The archive's members take more room than the root has left.
        const QString stage = m_env->path(QStringLiteral("stage"));
        QVERIFY(QDir().mkpath(stage + QStringLiteral("/1.2.10")));
        QVERIFY(QFile::copy(TestEnvironment::testBinDir() + QStringLiteral("/veldmark_standin"), stage + QStringLiteral("/Launcher")));
        QVERIFY(TestEnvironment::writeFile(stage + QStringLiteral("/Uninstaller"), "new uninstaller"));
        // 6 << 20 is 6291456 random bytes, which cannot be packed noticeably smaller.
        TestEnvironment::runPython(QStringLiteral("import os, sys\nopen(sys.argv[1], 'wb').write(os.urandom(6 << 20))"),
                                   {stage + QStringLiteral("/1.2.10/big.pak")});
        QVERIFY(QFile::copy(TestEnvironment::testBinDir() + QStringLiteral("/veldmark_standin"),
                            stage + QStringLiteral("/1.2.10/VeldmarkLauncherGlobal")));
        // Room for the old installation and the new stub, not for the version folder.
        const qint64 program = QFileInfo(stage + QStringLiteral("/Launcher")).size();
        if (!mountTmpfs(root(), 2 * program + (3 << 20)))
            QSKIP("no tmpfs can be mounted here (not root)");
        // Remembered only after a successful mount, and before the installation is built so that
        // its files land on the tmpfs; a later mount would hide them.
        m_mountPoint = root();
        makeInstallation(true);
        // The 7-Zip command a extends an existing archive, and the placeholder bytes are not one.
        QFile::remove(m_archive);
        QProcess pack;
        // Member names become relative to this folder, so the archive has Launcher, Uninstaller
        // and 1.2.10 at its top level.
        pack.setWorkingDirectory(stage);
        pack.start(QStringLiteral("7zz"), {QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-mx=0"),
                                           QStringLiteral("-bd"), m_archive, QStringLiteral("Launcher"),
                                           QStringLiteral("Uninstaller"), QStringLiteral("1.2.10")});
        QVERIFY(pack.waitForFinished(120000) && pack.exitCode() == 0);
        sevenZip = QStandardPaths::findExecutable(QStringLiteral("7zz"));
    } else {
        makeInstallation(true);
        QVERIFY(TestEnvironment::writeFile(sevenZip, partialSevenZip(errorText)));
        QVERIFY(QFile::setPermissions(sevenZip, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // Gives the registry a known version, so that a failed update which changed it would show.
    CommonSDKTools::uninstallRegistry().setValue(QStringLiteral("DisplayVersion"), QStringLiteral("1.2.9"));
    // Taken after the installation is complete and before the updater touches it.
    const QMap<QString, QByteArray> before = rootContents();
    const QByteArray oldStub = TestEnvironment::readFile(root() + QStringLiteral("/Launcher"));

    MessageLog log;
    Update window;
    const QString shown = failExtraction(window, sevenZip);
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(TestEnvironment::readFile(root() + QStringLiteral("/Launcher")), oldStub);
    QCOMPARE(TestEnvironment::readFile(oldFolder() + QStringLiteral("/app.conf.dat")), QByteArray("[]\n"));
    // Compares every path and its bytes, so a leftover staging folder or a half-written version
    // folder fails here.
    QCOMPARE(rootContents(), before);
    QCOMPARE(CommonSDKTools::uninstallRegistry().value(QStringLiteral("DisplayVersion")).toString(), QStringLiteral("1.2.9"));
    if (diskFull)
        QVERIFY2(shown.startsWith(QLatin1String("Not enough space on")), qPrintable(shown));
    else
        QCOMPARE(shown, QStringLiteral("File extraction failed. Please reinstall the game."));
    QVERIFY(log.contains(QStringLiteral("processFailed, restart launcher success")));
    QVERIFY(!UpdateTestAccess(window).oldDataArmed());
}

// The rows follow the order of the switch: marker written, version folder moved, uninstaller
// replaced, stub replaced. Each stands for a kill right after the step it is named for.
void UpdateInstallTest::interruptedUpdateSettled_data()
{
    QTest::addColumn<QStringList>("staged");      // entries left in the staging folder
    QTest::addColumn<bool>("marker");             // the switch had begun
    QTest::addColumn<bool>("folderMoved");        // the new version folder stands in the root
    QTest::addColumn<bool>("uninstallerMoved");
    QTest::addColumn<QString>("logText");
    QTest::addColumn<bool>("newVersionStays");
    // Without the marker the switch had not begun, so there is nothing to roll back and the
    // staging folder is simply dropped.
    QTest::newRow("unpacking cut short") << QStringList{"Launcher", "1.2.10"} << false << false << false
                                         << "removed the staging folder of an interrupted update:" << false;
    QTest::newRow("version folder moved") << QStringList{"Launcher", "Uninstaller"} << true << true << false
                                          << "rolled back the interrupted switch to" << false;
    QTest::newRow("uninstaller moved") << QStringList{"Launcher"} << true << true << true
                                       << "rolled back the interrupted switch to" << false;
    // The stub is the last to move, so once it is in place the switch is completed and not undone.
    QTest::newRow("stub moved") << QStringList{} << true << true << true
                                << "completed the interrupted switch to" << true;
}

// What a kill at each step of the switch leaves, settled by the next updater's start: before the
// stub's rename the old version is put back whole, after it the new one stays.
void UpdateInstallTest::interruptedUpdateSettled()
{
    QFETCH(QStringList, staged);
    QFETCH(bool, marker);
    QFETCH(bool, folderMoved);
    QFETCH(bool, uninstallerMoved);
    QFETCH(QString, logText);
    QFETCH(bool, newVersionStays);
    // Builds both versions in full first; the steps below then move files as far as the row says
    // the switch had come.
    makeInstallation(true);
    const QByteArray oldStub = TestEnvironment::readFile(root() + QStringLiteral("/Launcher"));
    const QByteArray oldUninstaller = TestEnvironment::readFile(root() + QStringLiteral("/Uninstaller"));
    CommonSDKTools::uninstallRegistry().setValue(QStringLiteral("DisplayVersion"), QStringLiteral("1.2.9"));
    stageNewVersion(root(), QStringLiteral("1.2.10"));
    const QString staging = root() + QStringLiteral("/.update-1.2.10");
    const QByteArray newStub = TestEnvironment::readFile(staging + QStringLiteral("/Launcher"));
    if (marker)
        QVERIFY(TestEnvironment::writeFile(staging + QStringLiteral("/.switching"), "1.2.10\n1.2.9\n"));
    if (folderMoved)
        QVERIFY(QDir().rename(staging + QStringLiteral("/1.2.10"), newFolder()));
    if (uninstallerMoved) {
        // A copy of the old uninstaller is kept in the staging folder before it is overwritten,
        // which gives the rollback something to restore.
        QVERIFY(QFile::copy(root() + QStringLiteral("/Uninstaller"), staging + QStringLiteral("/.Uninstaller.old")));
        // The system's rename() replaces an existing file in one step, whereas QFile::rename()
        // refuses when the target exists.
        QVERIFY(::rename(QFile::encodeName(staging + QStringLiteral("/Uninstaller")).constData(),
                         QFile::encodeName(root() + QStringLiteral("/Uninstaller")).constData()) == 0);
    }
    // True only for the row where the stub had already moved.
    if (!staged.contains(QStringLiteral("Launcher")))
        QVERIFY(::rename(QFile::encodeName(staging + QStringLiteral("/Launcher")).constData(),
                         QFile::encodeName(root() + QStringLiteral("/Launcher")).constData()) == 0);
    if (!staged.contains(QStringLiteral("1.2.10")) && !folderMoved)
        QVERIFY(QDir(staging + QStringLiteral("/1.2.10")).removeRecursively());
    // The next updater is the one the stub starts.
    m_env->setEnv("VELDMARK_PROGRAM_DIR", newVersionStays ? newFolder() : oldFolder());

    {
        MessageLog log;
        Update::recoverInterruptedUpdate();
        // On failure all recorded messages are printed, showing which way the recovery took
        // instead.
        QVERIFY2(log.contains(logText), qPrintable(log.messages().join(QLatin1Char('\n'))));
    }
    QVERIFY(!QFileInfo::exists(staging));
    QCOMPARE(TestEnvironment::readFile(root() + QStringLiteral("/Launcher")), newVersionStays ? newStub : oldStub);
    QCOMPARE(QFileInfo::exists(newFolder()), newVersionStays);
    // The old version goes only when the new one stays.
    QCOMPARE(QFileInfo::exists(oldFolder() + QStringLiteral("/app.conf.dat")), !newVersionStays);
    // The registry said 1.2.9 before, so a completed switch has to bring it up to date as well.
    QCOMPARE(CommonSDKTools::uninstallRegistry().value(QStringLiteral("DisplayVersion")).toString(),
             newVersionStays ? QStringLiteral("1.2.10") : QStringLiteral("1.2.9"));
    if (!newVersionStays)
        QCOMPARE(TestEnvironment::readFile(root() + QStringLiteral("/Uninstaller")), oldUninstaller);
    // Settled once: a second start finds nothing.
    MessageLog again;
    Update::recoverInterruptedUpdate();
    // Each expected text of the first start contains this word, so its absence shows that none of
    // the three actions ran again.
    QVERIFY(!again.contains(QStringLiteral("interrupted")));
}

void UpdateInstallTest::removalGuard_data()
{
    QTest::addColumn<QString>("programDir");
    QTest::addColumn<QString>("newVersion");
    QTest::addColumn<bool>("armed");
    // Removal is armed only for a folder that has a version's name and is not the new version's
    // own; the other rows each break one of these conditions.
    QTest::newRow("version folder") << "install/1.2.9" << "1.2.10" << true;
    QTest::newRow("run from the install root") << "install" << "1.2.10" << false;
    QTest::newRow("old folder is the new one") << "install/1.2.9" << "1.2.9" << false;
    QTest::newRow("no version name") << "install/my folder" << "1.2.10" << false;
}

void UpdateInstallTest::removalGuard()
{
    QFETCH(QString, programDir);
    QFETCH(QString, newVersion);
    QFETCH(bool, armed);
    makeInstallation(true);
    const QString folder = m_env->path(programDir);
    QVERIFY(QDir().mkpath(folder));
    m_env->setEnv("VELDMARK_PROGRAM_DIR", folder);
    // A stub above the install root too, so that a run from there starts one.
    QVERIFY(QFile::copy(TestEnvironment::testBinDir() + QStringLiteral("/veldmark_standin"), m_env->path("Launcher")));
    // Staged in the parent of the program folder, which for the row "install" is the environment's
    // top folder and not the install root.
    stageNewVersion(QFileInfo(folder).absolutePath(), newVersion);
    Update window;
    prepare(window);
    // Overrides the 1.2.10 set by prepare(), so it has to come after it.
    UpdateTestAccess(window).setNewVersion(newVersion);
    // A new version named as the running folder is refused; the old one is started again.
    ModalDialogDriver driver(QStringLiteral("LauncherUpdate_ExtractError"), 60000);
    driver.click(kYes);
    // Started in every row so that a refusal cannot block the test; whether the dialog appeared is
    // not checked.
    driver.start();
    window.onExtractZipFinished(true, QString());
    QCOMPARE(UpdateTestAccess(window).oldDataArmed(), armed);
    // Arming alone deletes nothing; the folder must still be there in every row.
    QVERIFY(QFileInfo(folder).isDir());
}

void UpdateInstallTest::armedRemovalTakesTheOldFolder()
{
    makeInstallation(true);
    stageNewVersion(root(), QStringLiteral("1.2.10"));
    // The link dangles until the switch puts the new folder in place. A removal that followed it
    // would then empty the new version.
    QVERIFY(QFile::link(newFolder(), oldFolder() + QStringLiteral("/link to the new folder")));
    MessageLog log;
    {
        Update window;
        prepare(window);
        window.onExtractZipFinished(true, QString());
        window.deleteOldData();
    }
    QVERIFY(log.contains(QStringLiteral(" delete old data success")));
    // The target's path belongs in the script's environment alone and must not stay in this
    // process.
    QVERIFY(qEnvironmentVariableIsEmpty("VM_TARGET"));
    // The removal runs in another process after a pause, so the folder's end is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(oldFolder()), 60000);
    // Links are removed, never followed.
    QVERIFY(QFileInfo::exists(newFolder() + QStringLiteral("/VeldmarkLauncherGlobal")));
    QVERIFY(QFileInfo::exists(root() + QStringLiteral("/Launcher")));
}

namespace {

// The removal shell for target: the process running "/bin/sh -c" whose environment names it.
qint64 removalShell(const QString &target)
{
    // Compared below with whole environment entries, so a search for .../1.2.9 does not match
    // .../1.2.90.
    const QByteArray wanted = "VM_TARGET=" + QFile::encodeName(target);
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QString folder = QStringLiteral("/proc/") + entry;
        // Arguments in cmdline are separated by NUL bytes. The length 11 is given explicitly (7
        // for /bin/sh, 2 for -c and 2 NULs), since a plain C string would end at the first NUL.
        if (!TestEnvironment::readFile(folder + QStringLiteral("/cmdline")).startsWith(QByteArray("/bin/sh\0-c\0", 11)))
            continue;
        if (TestEnvironment::readFile(folder + QStringLiteral("/environ")).split('\0').contains(wanted))
            return pid;
    }
    return 0;
}

// The session field of /proc/<pid>/stat (the fourth after the program's name in brackets).
qint64 sessionOf(qint64 pid)
{
    const QByteArray stat = TestEnvironment::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // Starts after the last closing bracket, because the program's name may itself contain spaces
    // or brackets. From "412 (sh) S 1 412 412 0" the fields are S, 1, 412, 412, and index 3 is the
    // session. Empty input gives one field and so -1.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 3 ? fields.at(3).toLongLong() : -1;
}

} // namespace

// The script outlives the updater: it runs in a session of its own, its output discarded.
void UpdateInstallTest::removalScriptRunsInASessionOfItsOwn()
{
    makeInstallation(true);
    stageNewVersion(root(), QStringLiteral("1.2.10"));
    {
        Update window;
        prepare(window);
        window.onExtractZipFinished(true, QString());
        // Starts the script; the window is then destroyed while the script is still in its pause.
        window.deleteOldData();
    }
    qint64 shell = 0;
    // Found during the script's pause of 3 s.
    QTRY_VERIFY_WITH_TIMEOUT((shell = removalShell(oldFolder())) != 0, 2500);
    const qint64 session = sessionOf(shell);
    // Rules out the -1 of an unreadable stat, which would pass the comparison with this process's
    // session below.
    QVERIFY(session > 0);
    QVERIFY(session != qint64(::getsid(0)));
    QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/fd/1").arg(shell)).symLinkTarget(), QStringLiteral("/dev/null"));
    QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/fd/2").arg(shell)).symLinkTarget(), QStringLiteral("/dev/null"));
    // Waits for the script to finish, so that it does not run on into the end of the environment.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(oldFolder()), 60000);
}

void UpdateInstallTest::pins_data()
{
    QTest::addColumn<QStringList>("execs");
    QTest::addColumn<int>("rewritten");
    const QString old = QStringLiteral("/opt/Veldmark/1.2.9/VeldmarkLauncherGlobal");
    // Both files hold the same command, yet one rewritten entry is expected: a call changes a
    // single pin.
    QTest::newRow("two pins") << QStringList{old + " --tray", old + " --tray"} << 1;
    // The paths differ only in the case of one letter, which on Linux makes them different
    // programs.
    QTest::newRow("case differs") << QStringList{QStringLiteral("/opt/veldmark/1.2.9/VeldmarkLauncherGlobal --tray")} << 0;
    QTest::newRow("other program") << QStringList{QStringLiteral("/usr/bin/true --tray")} << 0;
}

void UpdateInstallTest::pins()
{
    QFETCH(QStringList, execs);
    QFETCH(int, rewritten);
    const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
    QStringList files;
    for (int i = 0; i < execs.size(); ++i) {
        files << folder + QStringLiteral("/pin%1.desktop").arg(i);
        QVERIFY(TestEnvironment::writeFile(files.last(), desktopEntry(execs.at(i)).toUtf8()));
    }
    const QString newProgram = QStringLiteral("/opt/Veldmark/1.2.10/VeldmarkLauncherGlobal");
    Update window;
    window.fixTaskbarShortcut(QStringLiteral("/opt/Veldmark/1.2.9/VeldmarkLauncherGlobal"), newProgram);
    int changed = 0;
    for (const QString &file : files) {
        // Read back with a separate parser, so the check does not depend on the updater's own
        // handling of quoting and escapes.
        const QJsonObject entry = readDesktopEntryWithPython(file);
        const QJsonArray args = entry.value(QStringLiteral("ExecArgs")).toArray();
        // Arguments and Path must survive in every file, rewritten or not.
        QCOMPARE(args.last().toString(), QStringLiteral("--tray"));
        QCOMPARE(entry.value(QStringLiteral("Path")).toString(), QStringLiteral("/srv/work dir"));
        if (args.first().toString() == newProgram)
            ++changed;
    }
    QCOMPARE(changed, rewritten);
}

void UpdateInstallTest::noApplicationsFolder()
{
    // Confirms the starting point: a fresh environment has no such folder, and the call below must
    // log that and return.
    QVERIFY(!QFileInfo::exists(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications")));
    MessageLog log;
    Update window;
    window.fixTaskbarShortcut(QStringLiteral("/a/VeldmarkLauncherGlobal"), QStringLiteral("/b/VeldmarkLauncherGlobal"));
    QVERIFY(log.contains(QStringLiteral("taskbar folder not found:")));
}

QTEST_MAIN(UpdateInstallTest)
#include "tst_updateinstall.moc"
