// The uninstall entry and the auto-start value an installation writes, and what a later
// installation keeps of them.
#include "Installer.h"
#include "InstallerTestAccess.h"

#include "InstallIdentity.h"
#include "commontool/CommonSDKTools.h"
#include "platform/PlatformPaths.h"
#include "translation/TranslationManager.h"

#include "InstallerTestWorld.h"
#include "RecordingEventSink.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QFileInfo>
#include <QtTest>

#include <memory>

namespace {

const QString kVersion = QStringLiteral("1.2.8.2345");

} // namespace

class InstallRegistryTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void uninstallEntry();
    void entryKeepsWhatThePlayerChanged();
    void autoStartValue();

private:
    std::unique_ptr<InstallerTestWorld> m_world;
};

void InstallRegistryTest::init()
{
    m_world = std::make_unique<InstallerTestWorld>();
    fixInstallKey();
}

void InstallRegistryTest::cleanup()
{
    m_world.reset();
}

void InstallRegistryTest::uninstallEntry()
{
    const QString root = m_world->path(QStringLiteral("Games/VeldmarkLauncherGlobal"));
    InstallerTestWorld::unpackFreshTree(root);
    Installer window;
    InstallerTestAccess access(window);
    access.installPath() = root;
    access.completeInstall();
    const RegistryKey entry = CommonSDKTools::uninstallRegistry();
    QCOMPARE(entry.value(QStringLiteral("DisplayName")).toString(), QStringLiteral("Veldmark"));
    QCOMPARE(entry.value(QStringLiteral("DisplayUninstallName")).toString(), QStringLiteral("Uninstall Veldmark"));
    QCOMPARE(entry.value(QStringLiteral("UninstallString")).toString(), QLatin1Char('"') + root + QStringLiteral("/Uninstaller\""));
    QCOMPARE(entry.value(QStringLiteral("DisplayIcon")).toString(), root + QStringLiteral("/Launcher"));
    QCOMPARE(entry.value(QStringLiteral("InstallLocation")).toString(), root);
    QCOMPARE(entry.value(QStringLiteral("InstallPath")).toString(), root);
    QCOMPARE(entry.value(QStringLiteral("Publisher")).toString(), QStringLiteral("Nimbral"));
    QCOMPARE(entry.value(QStringLiteral("DisplayVersion")).toString(), kVersion);
    QCOMPARE(entry.value(QStringLiteral("IsStartGameLauncher")).toInt(), 1);
    QCOMPARE(entry.value(QStringLiteral("language")).toString(), QStringLiteral("en_US"));
    // The test program's name carries no click id: the value is written empty.
    QVERIFY(entry.contains(QStringLiteral("click_id")));
    QCOMPARE(entry.value(QStringLiteral("click_id")).toString(), QString());
}

void InstallRegistryTest::entryKeepsWhatThePlayerChanged()
{
    const QString root = m_world->path(QStringLiteral("root"));
    InstallerTestWorld::unpackFreshTree(root);
    qApp->setProperty("currentLanguage", QStringLiteral("ja_JP"));
    TranslationManager::instance()->setCurrentLanguage(QStringLiteral("ja_JP"));
    {
        Installer window;
        InstallerTestAccess access(window);
        access.installPath() = root;
        access.completeInstall();
    }
    const RegistryKey entry = CommonSDKTools::uninstallRegistry();
    const QString japaneseName = entry.value(QStringLiteral("DisplayName")).toString();
    QCOMPARE(japaneseName, TranslationManager::instance()->translate(QStringLiteral("Veldmark"), QStringLiteral("Global")));
    entry.setValue(QStringLiteral("IsStartGameLauncher"), 0);
    qApp->setProperty("currentLanguage", QStringLiteral("en_US"));
    TranslationManager::instance()->setCurrentLanguage(QStringLiteral("en_US"));
    Installer window;
    InstallerTestAccess access(window);
    access.installPath() = root;
    access.completeInstall();
    QCOMPARE(entry.value(QStringLiteral("DisplayName")).toString(), japaneseName);
    QCOMPARE(entry.value(QStringLiteral("DisplayUninstallName")).toString(), QStringLiteral("Uninstall Veldmark"));
    QCOMPARE(entry.value(QStringLiteral("IsStartGameLauncher")).toInt(), 0);
    QCOMPARE(entry.value(QStringLiteral("language")).toString(), QStringLiteral("en_US"));
}

void InstallRegistryTest::autoStartValue()
{
    const QString root = m_world->path(QStringLiteral("root"));
    InstallerTestWorld::unpackFreshTree(root);
    const RegistryKey run = CommonSDKTools::autoStartRegistry();
    Installer window;
    InstallerTestAccess access(window);
    access.installPath() = root;
    access.setAutoStart(true);
    access.completeInstall();
    QCOMPARE(run.value(QStringLiteral("VeldmarkLauncherGlobal")).toString(),
             QLatin1Char('"') + root + QStringLiteral("/Launcher\""));
    const QString file = PlatformPaths::configHome() + QStringLiteral("/autostart/VeldmarkLauncherGlobal.desktop");
    QVERIFY(QFileInfo(file).isFile());
    QVERIFY(TestEnvironment::readFile(file).contains(QFile::encodeName(root + QStringLiteral("/Launcher"))));
    access.setAutoStart(false);
    access.completeInstall();
    QVERIFY(!run.contains(QStringLiteral("VeldmarkLauncherGlobal")));
    QVERIFY(!QFileInfo::exists(file));
    // Off again with nothing there is no error.
    access.completeInstall();
    QVERIFY(!QFileInfo::exists(file));
}

QTEST_MAIN(InstallRegistryTest)
#include "tst_installregistry.moc"
