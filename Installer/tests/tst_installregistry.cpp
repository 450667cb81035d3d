// The uninstall entry and the auto-start value an installation writes, and what a later
// installation keeps of them.
#include "Installer.h"
#include "InstallerTestAccess.h"

#include "InstallIdentity.h"
#include "commontool/CommonSDKTools.h"
#include "platform/PlatformPaths.h"
#include "translation/TranslationManager.h"

#include "DesktopEntryReader.h"
#include "InstallerTestWorld.h"
#include "RecordingEventSink.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

// Runs the closing step of an installation on a freshly laid out tree and reads back the values it
// left. A test takes an install root from its own InstallerTestWorld, unpacks a tree there, hands
// root and choices to an Installer through InstallerTestAccess and calls completeInstall directly,
// so no prompt or extraction is involved. Results are read through the keys that CommonSDKTools
// returns and, for auto-start, from the desktop entry under the config home. Two tests call
// completeInstall more than once, because what a repeated installation keeps or removes matters as
// much as what a first one writes.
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
    void autoStartForAnyInstallPath_data();
    void autoStartForAnyInstallPath();

private:
    // Held by pointer so that it can be built in init and destroyed in cleanup, giving each test
    // and each data row a world of its own.
    std::unique_ptr<InstallerTestWorld> m_world;
};

void InstallRegistryTest::init()
{
    m_world = std::make_unique<InstallerTestWorld>();
    fixInstallKey();
}

void InstallRegistryTest::cleanup()
{
    // Releasing the world here, not in the next init, keeps two worlds from overlapping: assigning
    // a new one there would build it before the old one is destroyed.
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
    // The command is stored in double quotes so that a root with blanks still reads as one
    // program, while DisplayIcon, InstallLocation and InstallPath hold the bare path.
    QCOMPARE(entry.value(QStringLiteral("UninstallString")).toString(), QLatin1Char('"') + root + QStringLiteral("/Uninstaller\""));
    QCOMPARE(entry.value(QStringLiteral("DisplayIcon")).toString(), root + QStringLiteral("/Launcher"));
    QCOMPARE(entry.value(QStringLiteral("InstallLocation")).toString(), root);
    QCOMPARE(entry.value(QStringLiteral("InstallPath")).toString(), root);
    QCOMPARE(entry.value(QStringLiteral("Publisher")).toString(), QStringLiteral("Nimbral"));
    QCOMPARE(entry.value(QStringLiteral("DisplayVersion")).toString(), kVersion);
    // A first installation writes 1; entryKeepsWhatThePlayerChanged relies on this when it stores
    // 0 as the differing value.
    QCOMPARE(entry.value(QStringLiteral("IsStartGameLauncher")).toInt(), 1);
    QCOMPARE(entry.value(QStringLiteral("language")).toString(), QStringLiteral("en_US"));
    // The test program's name carries no click id: the value is written empty.
    QVERIFY(entry.contains(QStringLiteral("click_id")));
    // An empty string alone could not tell a value written empty from one that is absent, which is
    // why contains is checked first.
    QCOMPARE(entry.value(QStringLiteral("click_id")).toString(), QString());
}

void InstallRegistryTest::entryKeepsWhatThePlayerChanged()
{
    const QString root = m_world->path(QStringLiteral("root"));
    InstallerTestWorld::unpackFreshTree(root);
    // The language is set both as an application property and in the TranslationManager, and
    // before the window is built; the two are kept in step here and at the switch back to English.
    qApp->setProperty("currentLanguage", QStringLiteral("ja_JP"));
    TranslationManager::instance()->setCurrentLanguage(QStringLiteral("ja_JP"));
    {
        // The inner scope destroys the first window before the language changes, so the second
        // installation starts from a new Installer and can know the earlier values only from what
        // was stored.
        Installer window;
        InstallerTestAccess access(window);
        access.installPath() = root;
        access.completeInstall();
    }
    const RegistryKey entry = CommonSDKTools::uninstallRegistry();
    const QString japaneseName = entry.value(QStringLiteral("DisplayName")).toString();
    // The expected name comes from the same translation lookup instead of a literal, so the check
    // holds whatever the Japanese text is.
    QCOMPARE(japaneseName, TranslationManager::instance()->translate(QStringLiteral("Veldmark"), QStringLiteral("Global")));
    // Stands for a change made between two installations. The key is const, yet setValue works on
    // it, because it is a handle to the stored values and not a copy of them.
    entry.setValue(QStringLiteral("IsStartGameLauncher"), 0);
    qApp->setProperty("currentLanguage", QStringLiteral("en_US"));
    TranslationManager::instance()->setCurrentLanguage(QStringLiteral("en_US"));
    Installer window;
    InstallerTestAccess access(window);
    access.installPath() = root;
    access.completeInstall();
    // The second run is English but the name stays Japanese, whereas DisplayUninstallName and
    // language below follow the new run. So an existing DisplayName and IsStartGameLauncher are
    // kept, and the other two are written again.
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
    // Auto-start leaves two traces, the registry value and this desktop entry, and both have to
    // appear and disappear together.
    const QString file = PlatformPaths::configHome() + QStringLiteral("/autostart/VeldmarkLauncherGlobal.desktop");
    QVERIFY(QFileInfo(file).isFile());
    // A plain search for the path is enough because this root is called "root"; names that need
    // escaping in the entry are covered by autoStartForAnyInstallPath.
    QVERIFY(TestEnvironment::readFile(file).contains(QFile::encodeName(root + QStringLiteral("/Launcher"))));
    // The same window completes a second time with the choice turned round, so switching off has
    // to remove what the first pass wrote, not just skip writing it.
    access.setAutoStart(false);
    access.completeInstall();
    QVERIFY(!run.contains(QStringLiteral("VeldmarkLauncherGlobal")));
    QVERIFY(!QFileInfo::exists(file));
    // Off again with nothing there is no error.
    access.completeInstall();
    QVERIFY(!QFileInfo::exists(file));
}

void InstallRegistryTest::autoStartForAnyInstallPath_data()
{
    QTest::addColumn<QString>("rootName");
    // The slash makes this two folder levels: one named say "hi" 100% $HOME and below it Veldmark
    // Launcher. The dollar and percent signs must come through literally, without expansion.
    QTest::newRow("quote, percent, dollar, blank") << "say \"hi\" 100% $HOME/Veldmark Launcher";
    QTest::newRow("quotes at both ends") << "\"quoted\"";
    // After the C++ escape this is a\b `c` with one backslash, followed by a subfolder d.
    QTest::newRow("backslash and backquote") << "a\\b `c`/d";
}

// The session starts the auto-start entry's program: for any install path that program is
// the stub the installation wrote, and the entry is one the desktop tools accept.
void InstallRegistryTest::autoStartForAnyInstallPath()
{
    QFETCH(QString, rootName);
    const QString root = m_world->path(rootName);
    InstallerTestWorld::unpackFreshTree(root);
    Installer window;
    InstallerTestAccess access(window);
    access.installPath() = root;
    access.setAutoStart(true);
    access.completeInstall();
    const QString stub = root + QStringLiteral("/Launcher");
    // The registry value gets the surrounding quotes and nothing else: quotes or backslashes
    // inside the path are stored as they are. The escaping belongs to the desktop entry alone.
    QCOMPARE(CommonSDKTools::autoStartRegistry().value(QStringLiteral("VeldmarkLauncherGlobal")).toString(),
             QLatin1Char('"') + stub + QLatin1Char('"'));
    const QString file = PlatformPaths::configHome() + QStringLiteral("/autostart/VeldmarkLauncherGlobal.desktop");
    QStringList exec;
    // The entry is parsed by a separate reader in Python, so the test does not repeat the
    // installer's escaping rules to check them.
    for (const QJsonValue &token : readDesktopEntryWithPython(file).value(QStringLiteral("ExecArgs")).toArray())
        exec << token.toString();
    // Exactly one argument must come back. A path broken at its blank would give two or more, and
    // a lost or doubled escape would give a different string.
    QCOMPARE(exec, QStringList{stub});
    QVERIFY(QFileInfo(exec.first()).isFile());

    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // The skip comes after the installer's own checks, so those still run on a machine without the
    // validator.
    if (validator.isEmpty())
        QSKIP("desktop-file-validate is not installed (Debian package desktop-file-utils)");
    QProcess validate;
    // Merging both channels puts warnings and errors into the one text that the checks below read
    // and print.
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(validator, {file});
    QVERIFY(validate.waitForFinished(30000));
    const QByteArray said = validate.readAll();
    QVERIFY2(validate.exitStatus() == QProcess::NormalExit && validate.exitCode() == 0, said.constData());
    // A warning can come with exit code 0, so the output has to be empty as well.
    QVERIFY2(said.trimmed().isEmpty(), said.constData());
}

QTEST_MAIN(InstallRegistryTest)
#include "tst_installregistry.moc"
