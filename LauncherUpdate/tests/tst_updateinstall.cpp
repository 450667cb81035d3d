#include "Update.h"
#include "UpdateTestAccess.h"

#include "KiteSmallInformationDialog.h"
#include "KiteTextBrowser.h"
#include "translation/TranslationManager.h"

#include "DesktopEntryReader.h"
#include "MessageLog.h"
#include "ModalDialogDriver.h"
#include "RecordingEventSink.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QJsonArray>
#include <QtTest>

#include <memory>

#include <unistd.h>

namespace {

const QString kYes = QStringLiteral("dialog_default_buttons_default_yes_");

// The file steps of the installation, each either real or failing.
Update::FileOperations failing(bool settings, bool cache, bool remove)
{
    Update::FileOperations operations;
    if (settings)
        operations.copySettings = [](const QString &, const QString &) { return false; };
    if (cache)
        operations.copyCache = [](const QString &, const QString &) { return false; };
    if (remove)
        operations.removeFile = [](const QString &) { return false; };
    return operations;
}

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
    auto *information = qobject_cast<kite_components::KiteSmallInformationDialog *>(dialog);
    return information ? information->GetTextBrowser()->toPlainText() : QString();
}

QString desktopEntry(const QString &exec)
{
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=Veldmark\nExec=%1\nPath=/srv/work dir\n").arg(exec);
}

} // namespace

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
    void prepare(Update &window);

    std::unique_ptr<TestEnvironment> m_env;
    QString m_archive;
};

void UpdateInstallTest::initTestCase()
{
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
    m_env.reset();
}

void UpdateInstallTest::makeInstallation(bool withStub)
{
    const QString standin = TestEnvironment::testBinDir() + QStringLiteral("/veldmark_standin");
    QVERIFY(QDir().mkpath(oldFolder()));
    QVERIFY(QDir().mkpath(newFolder()));
    QVERIFY(QFile::copy(standin, oldFolder() + QStringLiteral("/VeldmarkLauncherGlobal")));
    QVERIFY(QFile::copy(standin, newFolder() + QStringLiteral("/VeldmarkLauncherGlobal")));
    if (withStub)
        QVERIFY(QFile::copy(standin, root() + QStringLiteral("/Launcher")));
    QVERIFY(TestEnvironment::writeFile(oldFolder() + QStringLiteral("/app.conf.dat"), "[]\n"));
    m_archive = m_env->path(QStringLiteral("Tmp/launcher_1.2.10.7z"));
    QVERIFY(TestEnvironment::writeFile(m_archive, "archive"));
    m_env->setEnv("VELDMARK_PROGRAM_DIR", oldFolder());
}

void UpdateInstallTest::prepare(Update &window)
{
    window.setCurrentVersion(QStringLiteral("1.2.9"));
    UpdateTestAccess(window).setNewVersion(QStringLiteral("1.2.10"));
    UpdateTestAccess(window).setArchivePath(m_archive);
}

void UpdateInstallTest::install_data()
{
    QTest::addColumn<bool>("settingsFails");
    QTest::addColumn<bool>("cacheFails");
    QTest::addColumn<bool>("removeFails");
    QTest::addColumn<bool>("withCache");
    QTest::addColumn<bool>("withStub");
    QTest::addColumn<QString>("code");
    QTest::newRow("all well") << false << false << false << true << true << "0";
    QTest::newRow("no cache in the old folder") << false << false << false << false << true << "0";
    QTest::newRow("settings copy fails") << true << false << false << true << true << "4";
    QTest::newRow("cache copy fails") << false << true << false << true << true << "5";
    QTest::newRow("both fail") << true << true << false << true << true << "4";
    QTest::newRow("archive not deleted") << false << false << true << true << true << "1";
    QTest::newRow("stub missing") << false << false << false << true << false << "2";
}

void UpdateInstallTest::install()
{
    QFETCH(bool, settingsFails);
    QFETCH(bool, cacheFails);
    QFETCH(bool, removeFails);
    QFETCH(bool, withCache);
    QFETCH(bool, withStub);
    QFETCH(QString, code);
    makeInstallation(withStub);
    if (withCache) {
        QVERIFY(TestEnvironment::writeFile(oldFolder() + QStringLiteral("/event_cache.db"), "main"));
        QVERIFY(TestEnvironment::writeFile(oldFolder() + QStringLiteral("/event_cache.db-wal"), "newest rows"));
    }
    RecordingEventSink sink;
    Update window;
    prepare(window);
    window.setFileOperations(failing(settingsFails, cacheFails, removeFails));
    ModalDialogDriver driver(QStringLiteral("Update"));
    driver.then([&driver](QWidget *dialog) {
        if (dialogText(dialog) != QLatin1String("Failed to start launcher!"))
            driver.fail(QStringLiteral("text: ") + dialogText(dialog));
    });
    driver.click(kYes);
    if (!withStub)
        driver.start();
    window.onExtractZipFinished(true, QString());
    if (!withStub)
        QVERIFY2(driver.finished(), qPrintable(driver.failure()));

    const QHash<QString, QVariant> end = updateEnd(sink);
    const bool done = code == QLatin1String("0") || code == QLatin1String("4") || code == QLatin1String("5");
    QCOMPARE(end.value(QStringLiteral("message")).toString(), code);
    QCOMPARE(end.value(QStringLiteral("result")).toString(), done ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(end.value(QStringLiteral("rank")).toString(), done ? QStringLiteral("99") : QString());
    QVERIFY(window.hasClosed());
    // Armed also when the new version could not be started: it is installed.
    QVERIFY(UpdateTestAccess(window).oldDataArmed());
    QCOMPARE(QFileInfo::exists(m_archive), removeFails);
    if (withCache && !cacheFails) {
        QCOMPARE(TestEnvironment::readFile(newFolder() + QStringLiteral("/event_cache.db")), QByteArray("main"));
        QCOMPARE(TestEnvironment::readFile(newFolder() + QStringLiteral("/event_cache.db-wal")), QByteArray("newest rows"));
    }
    if (!settingsFails)
        QVERIFY(QFileInfo::exists(newFolder() + QStringLiteral("/app.conf.dat")));
}

void UpdateInstallTest::extractionFailure_data()
{
    QTest::addColumn<QByteArray>("stderrText");
    QTest::addColumn<bool>("diskFull");
    QTest::newRow("disk full") << QByteArray("ERROR: Disk full") << true;
    QTest::newRow("data error") << QByteArray("ERROR: Data Error") << false;
}

void UpdateInstallTest::extractionFailure()
{
    QFETCH(QByteArray, stderrText);
    QFETCH(bool, diskFull);
    makeInstallation(true);
    const QString fake = m_env->path(QStringLiteral("fake7zz"));
    QVERIFY(TestEnvironment::writeFile(fake, "#!/bin/sh\necho '" + stderrText + "' >&2\nexit 2\n"));
    QVERIFY(QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString mountPoint = QString::fromUtf8(TestEnvironment::runPython(
        QStringLiteral("import os, sys\np = os.path.realpath(sys.argv[1])\n"
                       "while not os.path.ismount(p): p = os.path.dirname(p)\nprint(p)"),
        {oldFolder()}));
    MessageLog log;
    Update window;
    prepare(window);
    window.setSevenZipProgram(fake);
    QString shown;
    ModalDialogDriver driver(QStringLiteral("LauncherUpdate_ExtractError"), 60000);
    driver.then([&shown](QWidget *dialog) { shown = dialogText(dialog); });
    driver.click(kYes);
    driver.start();
    window.startExtraction(true);
    QTRY_VERIFY_WITH_TIMEOUT(window.hasClosed(), 60000);
    QVERIFY2(driver.finished(), qPrintable(driver.failure()));
    if (diskFull)
        QCOMPARE(shown, QStringLiteral("Not enough space on %1 drive. Please free up space and try again.").arg(mountPoint));
    else
        QCOMPARE(shown, QStringLiteral("File extraction failed. Please reinstall the game."));
    QVERIFY(log.contains(QStringLiteral("processFailed, restart launcher success")));
    QVERIFY(!UpdateTestAccess(window).oldDataArmed());
    QVERIFY(QFileInfo::exists(oldFolder()));
}

void UpdateInstallTest::removalGuard_data()
{
    QTest::addColumn<QString>("programDir");
    QTest::addColumn<QString>("newVersion");
    QTest::addColumn<bool>("armed");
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
    Update window;
    prepare(window);
    UpdateTestAccess(window).setNewVersion(newVersion);
    window.onExtractZipFinished(true, QString());
    QCOMPARE(UpdateTestAccess(window).oldDataArmed(), armed);
}

void UpdateInstallTest::armedRemovalTakesTheOldFolder()
{
    makeInstallation(true);
    QVERIFY(QFile::link(newFolder(), oldFolder() + QStringLiteral("/link to the new folder")));
    MessageLog log;
    {
        Update window;
        prepare(window);
        window.onExtractZipFinished(true, QString());
        window.deleteOldData();
    }
    QVERIFY(log.contains(QStringLiteral(" delete old data success")));
    QVERIFY(qEnvironmentVariableIsEmpty("VM_TARGET"));
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(oldFolder()), 60000);
    // Links are removed, never followed.
    QVERIFY(QFileInfo::exists(newFolder() + QStringLiteral("/VeldmarkLauncherGlobal")));
    QVERIFY(QFileInfo::exists(root() + QStringLiteral("/Launcher")));
}

namespace {

// The removal shell for target: the process running "/bin/sh -c" whose environment names it.
qint64 removalShell(const QString &target)
{
    const QByteArray wanted = "VM_TARGET=" + QFile::encodeName(target);
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QString folder = QStringLiteral("/proc/") + entry;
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
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 3 ? fields.at(3).toLongLong() : -1;
}

} // namespace

// The script outlives the updater: it runs in a session of its own, its output discarded.
void UpdateInstallTest::removalScriptRunsInASessionOfItsOwn()
{
    makeInstallation(true);
    {
        Update window;
        prepare(window);
        window.onExtractZipFinished(true, QString());
        window.deleteOldData();
    }
    qint64 shell = 0;
    // Found during the script's pause of 3 s.
    QTRY_VERIFY_WITH_TIMEOUT((shell = removalShell(oldFolder())) != 0, 2500);
    const qint64 session = sessionOf(shell);
    QVERIFY(session > 0);
    QVERIFY(session != qint64(::getsid(0)));
    QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/fd/1").arg(shell)).symLinkTarget(), QStringLiteral("/dev/null"));
    QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/fd/2").arg(shell)).symLinkTarget(), QStringLiteral("/dev/null"));
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(oldFolder()), 60000);
}

void UpdateInstallTest::pins_data()
{
    QTest::addColumn<QStringList>("execs");
    QTest::addColumn<int>("rewritten");
    const QString old = QStringLiteral("/opt/Veldmark/1.2.9/VeldmarkLauncherGlobal");
    QTest::newRow("two pins") << QStringList{old + " --tray", old + " --tray"} << 1;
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
        const QJsonObject entry = readDesktopEntryWithPython(file);
        const QJsonArray args = entry.value(QStringLiteral("ExecArgs")).toArray();
        QCOMPARE(args.last().toString(), QStringLiteral("--tray"));
        QCOMPARE(entry.value(QStringLiteral("Path")).toString(), QStringLiteral("/srv/work dir"));
        if (args.first().toString() == newProgram)
            ++changed;
    }
    QCOMPARE(changed, rewritten);
}

void UpdateInstallTest::noApplicationsFolder()
{
    QVERIFY(!QFileInfo::exists(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications")));
    MessageLog log;
    Update window;
    window.fixTaskbarShortcut(QStringLiteral("/a/VeldmarkLauncherGlobal"), QStringLiteral("/b/VeldmarkLauncherGlobal"));
    QVERIFY(log.contains(QStringLiteral("taskbar folder not found:")));
}

QTEST_MAIN(UpdateInstallTest)
#include "tst_updateinstall.moc"
