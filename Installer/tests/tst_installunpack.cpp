// The unpacking of the carried archive: the built payload through real 7-Zip, the failure
// codes of the extraction, and what a failed attempt leaves behind.
#include "Installer.h"
#include "InstallerDialogs.h"
#include "InstallerTestAccess.h"
#include "payload/LauncherPayload.h"
#include "payload/PayloadSize.h"

#include "commontool/CommonSDKTools.h"
#include "translation/TranslationManager.h"

#include "RecordingEventSink.h"
#include "InstallerTestWorld.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using installer_dialogs::NoticeAnswer;

namespace {

// Runs extractions from payload files and checks the files, notices and events they lead to. One
// test unpacks the payload of the built Installer; the others build small ones with makePayload,
// whose 7-Zip program may be a shell script that fails on purpose. The payload has to be set with
// setCarriedPayloadFile before startInstall, which ticks the agreement and starts a quick
// installation. Extraction then runs on after that call, so tests wait for the page or the notice
// before they look at the disk.
const QString kVersion = QStringLiteral("1.2.8.2345");

// The folder in which the installer puts the archive and the 7-Zip program while it unpacks. It is
// worked out anew on each call, because the data location follows the environment of the moment.
QString tempFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/vmlTmps");
}

bool isExecutableFile(const QString &path)
{
    // A folder usually carries the execute permission too, so the test for a regular file is
    // needed as well.
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

class InstallUnpackTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void unpacksTheBuiltPayload();
    void failureCodes_data();
    void failureCodes();
    void rollback_data();
    void rollback();

private:
    // A payload of an archive of the given files (path relative to the archive's root, content)
    // and a 7-Zip program of the given script text (the real one when empty).
    QString makePayload(const QMap<QString, QByteArray> &tree, const QByteArray &sevenZipScript);
    // Starts a quick installation into path with the agreement ticked.
    void startInstall(Installer &window, const QString &path);

    std::unique_ptr<InstallerTestWorld> m_world;
};

void InstallUnpackTest::init()
{
    m_world = std::make_unique<InstallerTestWorld>();
}

void InstallUnpackTest::cleanup()
{
    m_world.reset();
}

// Writes the files, packs them with the real 7-Zip and joins archive and program to a dummy
// installer. An empty result means that packing or joining failed, so callers check it before use.
// Meant for one call per test: the tree and the archive keep fixed names in the world, and a
// second call would add to them.
QString InstallUnpackTest::makePayload(const QMap<QString, QByteArray> &tree, const QByteArray &sevenZipScript)
{
    const QString source = m_world->path(QStringLiteral("payload-tree"));
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        TestEnvironment::writeFile(source + QLatin1Char('/') + it.key(), it.value());
    const QString archive = m_world->path(QStringLiteral("data.7z"));
    QProcess pack;
    // Packing from inside the tree by its top-level names gives paths relative to the archive's
    // root, for example Launcher and 1.2.8.2345/VeldmarkLauncherGlobal, with no leading
    // payload-tree.
    pack.setWorkingDirectory(source);
    QStringList args = {QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-bd"), archive};
    args += QDir(source).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    pack.start(QStringLiteral("/usr/bin/7zz"), args);
    // waitForFinished also returns false when 7-Zip could not be started, so a machine without it
    // ends up here.
    if (!pack.waitForFinished(60000) || pack.exitCode() != 0)
        return {};
    QString sevenZip = QStringLiteral("/usr/bin/7zz");
    if (!sevenZipScript.isEmpty()) {
        // The script takes the real program's place in the payload, so the installer carries it
        // and runs it as its 7-Zip.
        sevenZip = m_world->path(QStringLiteral("fake7zz"));
        TestEnvironment::writeFile(sevenZip, sevenZipScript);
    }
    const QString bare = m_world->path(QStringLiteral("bare"));
    TestEnvironment::writeFile(bare, "bare installer");
    const QString out = m_world->path(QStringLiteral("Installer"));
    // The archive goes in under number 1 and the 7-Zip program under number 3.
    return LauncherPayload::write(bare, {{1, archive}, {3, sevenZip}}, out) ? out : QString();
}

void InstallUnpackTest::startInstall(Installer &window, const QString &path)
{
    // A second accessor to the same window; the caller's own one sees the same state.
    InstallerTestAccess access(window);
    // Ticked beforehand so that no service prompt holds up the start.
    access.agreementCheck()->setChecked(true);
    access.installPath() = path;
    access.startInstall(Installer::Quick);
}

void InstallUnpackTest::unpacksTheBuiltPayload()
{
    // The payload comes from the Installer program of the build itself, so this test needs that
    // program to be built with its payload.
    setCarriedPayloadFile(TestEnvironment::binDir() + QStringLiteral("/Installer"));
    Installer window;
    window.show();
    InstallerTestAccess access(window);
    // Attached before the start, so that early progress values are not missed.
    QSignalSpy progress(access.progressBar(), &kite_components::KiteProgressBar::valueChanged);
    const QString root = m_world->path(QStringLiteral("programs/VeldmarkLauncherGlobal"));
    startInstall(window, root);
    // Page 2 is the one reached on success. The long limit leaves room for unpacking a full
    // launcher.
    QTRY_COMPARE_WITH_TIMEOUT(access.page(), 2, 120000);
    QVERIFY(isExecutableFile(root + QStringLiteral("/Launcher")));
    QVERIFY(isExecutableFile(root + QLatin1Char('/') + kVersion + QStringLiteral("/VeldmarkLauncherGlobal")));
    QVERIFY(isExecutableFile(root + QLatin1Char('/') + kVersion + QStringLiteral("/7zz")));
    QVERIFY(QFileInfo(root + QLatin1Char('/') + kVersion + QStringLiteral("/libgroundkit.so")).isFile());
    QVERIFY(!progress.isEmpty());
    // Just the last value is fixed; how many steps come before it depends on the run.
    QCOMPARE(progress.last().at(0).toInt(), 100);
    QCOMPARE(access.progressLabel()->GetText(), QStringLiteral("Installing: 100%"));
    bool ended = false;
    // Both parts must be in the same event: an install_end with another result does not count.
    for (const RecordingEventSink::Event &event : m_world->events().events())
        ended |= event.params.value(QStringLiteral("sub_category")) == QStringLiteral("install_end")
                 && event.params.value(QStringLiteral("result")) == QStringLiteral("success");
    QVERIFY(ended);
    QVERIFY(access.closeButton()->isEnabled());
}

void InstallUnpackTest::failureCodes_data()
{
    QTest::addColumn<QByteArray>("stderrText"); // what the fake 7-Zip says before it fails
    QTest::addColumn<bool>("tempIsAFile");
    QTest::addColumn<QString>("notice");
    const QString noSpace = QStringLiteral("Insufficient storage. Please free up some space or switch to another "
                                           "installation path.");
    const QString failed = QStringLiteral("File extraction failed. Please reinstall the game.");
    QTest::newRow("disk full") << QByteArray("ERROR: disk full") << false << noSpace;
    // Same notice as the row above despite the capitals and the other wording around it, so the
    // words are matched without regard to case.
    QTest::newRow("DISK FULL") << QByteArray("E_FAIL: DISK FULL on write") << false << noSpace;
    // These messages differ in wording, but the user gets the same general notice for each of
    // them.
    QTest::newRow("names 7z.exe") << QByteArray("cannot run 7z.exe here") << false << failed;
    QTest::newRow("archive missing") << QByteArray("Archive file not found") << false << failed;
    QTest::newRow("anything else") << QByteArray("ERROR: Data Error") << false << failed;
    QTest::newRow("vmlTmps is a file") << QByteArray() << true << failed;
}

void InstallUnpackTest::failureCodes()
{
    QFETCH(QByteArray, stderrText);
    QFETCH(bool, tempIsAFile);
    QFETCH(QString, notice);
    // The text goes into single quotes in the shell script, so a row must not contain a single
    // quote. The script writes to the error channel and ends with code 2 without unpacking
    // anything.
    const QByteArray script = "#!/bin/sh\necho '" + stderrText + "' >&2\nexit 2\n";
    const QString payload = makePayload({{QStringLiteral("Launcher"), "stub"}}, script);
    QVERIFY(!payload.isEmpty());
    setCarriedPayloadFile(payload);
    if (tempIsAFile) {
        // The parent folder may not exist yet in a new world. The file then takes the temporary
        // folder's name, so the installer cannot make that folder.
        QDir().mkpath(QFileInfo(tempFolder()).absolutePath());
        QVERIFY(TestEnvironment::writeFile(tempFolder(), "in the way"));
    }
    Installer window;
    window.show();
    InstallerTestAccess access(window);
    ExtractorRunner *runner = nullptr;
    // The second attempt in the same window shows that a failure leaves the installer able to
    // start again and that the notice is the same.
    for (int attempt = 0; attempt < 2; ++attempt) {
        startInstall(window, m_world->path(QStringLiteral("programs/VeldmarkLauncherGlobal")));
        // Built after the start, which is early enough because the failure notice appears once the
        // event loop runs again.
        NoticeAnswer answer(1);
        QVERIFY2(answer.waitUntilAnswered(), qPrintable(answer.failure()));
        QCOMPARE(answer.text(), notice);
        QCOMPARE(access.page(), 0);
        QVERIFY(access.closeButton()->isEnabled());
        if (tempIsAFile)
            break;
        if (attempt == 0)
            runner = access.extractor();
        // Without this check two null pointers would compare equal below.
        QVERIFY(runner);
        // Both attempts must use the same extractor object, so a retry does not create another
        // one.
        QCOMPARE(access.extractor(), runner);
    }
}

void InstallUnpackTest::rollback_data()
{
    QTest::addColumn<QString>("registeredVersion"); // empty: nothing registered
    // Also applied to the Uninstaller, which lies beside the Launcher in the root.
    QTest::addColumn<bool>("launcherKept");
    QTest::addColumn<bool>("versionFolderKept");
    QTest::addColumn<bool>("rootKept");
    // With nothing registered the whole root is taken away again.
    QTest::newRow("first install") << QString() << false << false << false;
    // The root belongs to an earlier installation, so it stays, together with the Launcher and
    // Uninstaller just unpacked over it. The new version's folder is removed.
    QTest::newRow("over another version") << "1.2.7.9999" << true << false << true;
    // Here the new version's folder is also the installed one, so removing it would destroy the
    // working installation and its settings.
    QTest::newRow("over the same version") << kVersion << true << true << true;
}

void InstallUnpackTest::rollback()
{
    QFETCH(QString, registeredVersion);
    QFETCH(bool, launcherKept);
    QFETCH(bool, versionFolderKept);
    QFETCH(bool, rootKept);
    const QString root = m_world->path(QStringLiteral("programs/VeldmarkLauncherGlobal"));
    const QString versionFolder = root + QLatin1Char('/') + kVersion;
    if (!registeredVersion.isEmpty()) {
        const RegistryKey entry = CommonSDKTools::uninstallRegistry();
        entry.setValue(QStringLiteral("InstallLocation"), root);
        entry.setValue(QStringLiteral("DisplayVersion"), registeredVersion);
        // Gives the earlier installation a settings file that is not in the archive; finding it
        // afterwards shows that the folder was kept, not removed and unpacked again.
        QVERIFY(TestEnvironment::writeFile(root + QLatin1Char('/') + registeredVersion + QStringLiteral("/app.conf.dat"),
                                           "settings"));
    }
    // 7-Zip unpacks everything, then reports a failure.
    const QByteArray script = "#!/bin/sh\n/usr/bin/7zz \"$@\"\necho 'ERROR: Data Error' >&2\nexit 2\n";
    // Two files in the root and one in the version folder, so that the rollback has something to
    // decide about at both levels.
    const QString payload = makePayload({{QStringLiteral("Launcher"), "stub"},
                                         {QStringLiteral("Uninstaller"), "remover"},
                                         {kVersion + QStringLiteral("/VeldmarkLauncherGlobal"), "main"}},
                                        script);
    QVERIFY(!payload.isEmpty());
    setCarriedPayloadFile(payload);
    Installer window;
    window.show();
    // The version folder of a same-version installation is there before the attempt.
    const bool sameVersion = registeredVersion == kVersion;
    // The same version brings up the "already installed" prompt inside startInstall, so its answer
    // must be ready first. Answer 1 continues. The extraction notice comes afterwards and gets an
    // answer of its own.
    std::unique_ptr<NoticeAnswer> alreadyInstalled;
    if (sameVersion)
        alreadyInstalled = std::make_unique<NoticeAnswer>(1);
    startInstall(window, root);
    if (alreadyInstalled)
        QVERIFY2(alreadyInstalled->finished(), qPrintable(alreadyInstalled->failure()));
    NoticeAnswer answer(1);
    QVERIFY2(answer.waitUntilAnswered(), qPrintable(answer.failure()));
    QCOMPARE(QFileInfo::exists(root + QStringLiteral("/Launcher")), launcherKept);
    QCOMPARE(QFileInfo::exists(root + QStringLiteral("/Uninstaller")), launcherKept);
    QCOMPARE(QFileInfo::exists(versionFolder), versionFolderKept);
    QCOMPARE(QFileInfo::exists(root), rootKept);
    // Applies to the same-version row alone, as the other rows expect this folder to be gone.
    if (sameVersion)
        QCOMPARE(TestEnvironment::readFile(versionFolder + QStringLiteral("/app.conf.dat")), QByteArray("settings"));
    // The temporary folder itself stays after a failure, but the archive and the program copied
    // into it are deleted.
    QVERIFY(QFileInfo(tempFolder()).isDir());
    QVERIFY(!QFileInfo::exists(tempFolder() + QStringLiteral("/data.7z")));
    QVERIFY(!QFileInfo::exists(tempFolder() + QStringLiteral("/7zz")));
}

QTEST_MAIN(InstallUnpackTest)
#include "tst_installunpack.moc"
