// The built installer end to end: its payload installed through the window into a folder of
// the test's, what that leaves (tree, registry values, links, auto-start), the launcher the
// finish button starts, and a second install of the same version.
#include "Installer.h"
#include "InstallerTestAccess.h"

#include "commontool/CommonSDKTools.h"
#include "commontool/LauncherVersion.h"
#include "platform/PlatformPaths.h"
#include "platform/ShellFolders.h"

#include "InstallHarness.h"
#include "InstallerTestWorld.h"
#include "ProcessFinder.h"

#include <QDirIterator>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

// Every entry under the folders, relative to the test's root, with the size of each file.
QStringList listing(const QString &root, const QStringList &folders)
{
    QStringList entries;
    for (const QString &folder : folders) {
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            entries << QDir(root).relativeFilePath(info.filePath())
                           + (info.isFile() ? QStringLiteral(" ") + QString::number(info.size()) : QString());
        }
    }
    entries.sort();
    return entries;
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

class InstallEndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void installAndStart();

private:
    std::unique_ptr<InstallerTestWorld> m_world;
};

void InstallEndToEndTest::init()
{
    m_world = std::make_unique<InstallerTestWorld>();
    m_world->env().setEnv("VELDMARK_DESKTOP_DIR", m_world->path(QStringLiteral("desktop")));
}

void InstallEndToEndTest::cleanup()
{
    m_world.reset();
}

void InstallEndToEndTest::installAndStart()
{
    const QString root = m_world->path(QStringLiteral("programs/Veldmark Launcher"));
    const QString versionFolder = InstallHarness::versionFolder(root);
    const QString main = versionFolder + QStringLiteral("/VeldmarkLauncherGlobal");
    InstallHarness::Options options;
    options.root = root;
    options.desktopShortcut = true;
    options.autoStart = true;
    {
        InstallHarness harness;
        QString error;
        QVERIFY2(harness.install(options, &error), qPrintable(error));

        // The tree.
        QVERIFY(isExecutableFile(root + QStringLiteral("/Launcher")));
        QVERIFY(isExecutableFile(root + QStringLiteral("/Uninstaller")));
        QVERIFY(QFileInfo(root + QStringLiteral("/AppIco.png")).isFile());
        QVERIFY(isExecutableFile(main));
        QVERIFY(!QFileInfo::exists(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                   + QStringLiteral("/vmlTmps")));
        // The registry values.
        const RegistryKey entry = CommonSDKTools::uninstallRegistry();
        QCOMPARE(entry.value(QStringLiteral("UninstallString")).toString(),
                 QLatin1Char('"') + root + QStringLiteral("/Uninstaller\""));
        QCOMPARE(entry.value(QStringLiteral("InstallPath")).toString(), root);
        QCOMPARE(entry.value(QStringLiteral("DisplayVersion")).toString(), veldmark::launcherVersion());
        QVERIFY(!CommonSDKTools::installRegistry().value(QStringLiteral("installKey")).toString().isEmpty());
        QCOMPARE(CommonSDKTools::autoStartRegistry().value(QStringLiteral("VeldmarkLauncherGlobal")).toString(),
                 QLatin1Char('"') + root + QStringLiteral("/Launcher\""));
        // The links and the auto-start file.
        QVERIFY(QFileInfo(ShellFolders::desktopDir() + QStringLiteral("/Veldmark.desktop")).isFile());
        const QString menu = ShellFolders::startMenuDir() + QStringLiteral("/VeldmarkLauncherGlobal");
        QCOMPARE(QDir(menu).entryList(QDir::Files, QDir::Name),
                 (QStringList{"Uninstall Veldmark.desktop", "Veldmark.desktop"}));
        QVERIFY(QFileInfo(PlatformPaths::configHome() + QStringLiteral("/autostart/VeldmarkLauncherGlobal.desktop")).isFile());

        // The finish button starts the stub, which starts the main program of its version folder.
        QVERIFY(harness.pressFinish());
        const FoundProcess started = waitForProcess(main, {}, 60000);
        QVERIFY2(started.pid != 0, "the installed main program did not start");
        QCOMPARE(started.workingFolder, QFileInfo(versionFolder).canonicalFilePath());
        terminateProcesses({started});
    }

    // A start from the desktop link's command line hands its argument on.
    QVERIFY(QProcess::startDetached(root + QStringLiteral("/Launcher"), {QStringLiteral("--from-shortcut")}, root));
    const FoundProcess fromShortcut = waitForProcess(main, {QStringLiteral("--from-shortcut")}, 60000);
    QVERIFY2(fromShortcut.pid != 0, "the argument did not arrive");
    terminateProcesses({fromShortcut});

    // A second install of the same version into the same root leaves the same things.
    const QStringList folders{root, ShellFolders::desktopDir(), ShellFolders::startMenuDir(),
                              PlatformPaths::configHome() + QStringLiteral("/autostart")};
    const QStringList before = listing(m_world->env().root(), folders);
    {
        InstallHarness harness;
        QString error;
        QVERIFY2(harness.install(options, &error), qPrintable(error));
    }
    QCOMPARE(listing(m_world->env().root(), folders), before);
    terminateProcesses(processesRunning(main));
}

QTEST_MAIN(InstallEndToEndTest)
#include "tst_install_e2e.moc"
