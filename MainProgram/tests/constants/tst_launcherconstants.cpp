/*
 * Pins down the launcher's fixed identity strings and the values it works out at startup: version,
 * launch source, data folders and language. The first two tests compare constants, while the
 * others feed in arguments, an environment variable or a registry value and compare what comes
 * back. A new TestEnvironment is set up before each test and each data row and dropped afterwards,
 * so a value stored by one row is not there for the next.
 */
#include "LauncherConstants.h"

#include "commontool/CommonSDKTools.h"
#include "platform/RegistryKey.h"

#include "TestEnvironment.h"

#include <QLocale>
#include <QtTest>

#include <memory>

// The tests share nothing but m_env, which init() replaces, so they can run in any order or alone.
class TestLauncherConstants : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void identity();
    void version();
    void launchSource_data();
    void launchSource();
    void folders_data();
    void folders();
    void startupLanguage_data();
    void startupLanguage();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

void TestLauncherConstants::init()
{
    // Runs before each data row as well, not just once per test function. The "no value" row of
    // startupLanguage() depends on that, because the rows before it store a language.
    m_env = std::make_unique<TestEnvironment>();
}

void TestLauncherConstants::cleanup()
{
    m_env.reset();
}

void TestLauncherConstants::identity()
{
    // These literals are written out on purpose rather than taken from the header, so that an
    // accidental change of a constant fails here. The application id is also the folder name that
    // folders() expects.
    QCOMPARE(QString(launcher::kApplicationId), QStringLiteral("VeldmarkLauncherGlobal"));
    QCOMPARE(QString(launcher::kApplicationName), QStringLiteral("VeldmakLauncher"));
    QCOMPARE(QString(launcher::kOrganizationName), QStringLiteral("Nimbral"));
    QCOMPARE(QString(launcher::kWindowIcon), QStringLiteral(":/images/imgs/topbar/AppIco.png"));
    QCOMPARE(QString(launcher::kBuildEnvironment), QStringLiteral("official_global_release"));
    QCOMPARE(QString(launcher::kChannel), QStringLiteral("official"));
    QCOMPARE(QString(launcher::kAppId), QStringLiteral("veld"));
    QCOMPARE(QString(launcher::kBundleId), QStringLiteral("com.nimbral.vmlaunchervg"));
    QCOMPARE(QString(launcher::kBundleIdOfficial), QStringLiteral("com.nimbral.vmlaunchervg_official"));
    // No deployment address is built in.
    QCOMPARE(launcher::organizationDomain(), QString());
}

// The version comes from the build's one cache value; the build number is its last part.
void TestLauncherConstants::version()
{
    // The build defines this macro as a string literal, so the expected text doesn't come from the
    // header under test.
    const QString expected = QStringLiteral(EXPECTED_LAUNCHER_VERSION);
    QCOMPARE(launcher::applicationVersion(), expected);
    QVERIFY2(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$").match(expected).hasMatch(), qPrintable(expected));
    QCOMPARE(launcher::buildNumber(), expected.split('.').last());
}

void TestLauncherConstants::launchSource_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("source");
    // "2" is the answer when neither flag is found, whether the list is empty or holds only the
    // program.
    QTest::newRow("no arguments") << QStringList{} << "2";
    QTest::newRow("program only") << QStringList{"/opt/veld/VeldmarkLauncherGlobal"} << "2";
    QTest::newRow("start menu") << QStringList{"/opt/veld/VeldmarkLauncherGlobal", "--from-startmenu"} << "1";
    QTest::newRow("shortcut") << QStringList{"/opt/veld/VeldmarkLauncherGlobal", "--from-shortcut"} << "3";
    QTest::newRow("flag inside a longer text") << QStringList{"x", "a--from-shortcut=yes"} << "3";
    // The first argument, the program's own path, is searched like the others, so a folder with
    // such a name counts as a flag.
    QTest::newRow("flag in the program path") << QStringList{"/tmp/--from-startmenu/prog"} << "1";
    // Each argument that holds a flag replaces the earlier answer: "--from-shortcut" sets "3",
    // then "--from-startmenu" sets "1", and "1" remains.
    QTest::newRow("later argument wins") << QStringList{"p", "--from-shortcut", "--from-startmenu"} << "1";
    QTest::newRow("later argument wins, other order") << QStringList{"p", "--from-startmenu", "--from-shortcut"} << "3";
    // Within a single argument the order of the flags doesn't matter: the shortcut flag wins in
    // this row and in the next.
    QTest::newRow("both in one argument") << QStringList{"p", "--from-startmenu--from-shortcut"} << "3";
    QTest::newRow("both in one argument, other order") << QStringList{"p", "--from-shortcut --from-startmenu"} << "3";
    QTest::newRow("case matters") << QStringList{"p", "--FROM-SHORTCUT"} << "2";
}

void TestLauncherConstants::launchSource()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, source);
    QCOMPARE(launcher::launchSourceFromArguments(arguments), source);
}

void TestLauncherConstants::folders_data()
{
    QTest::addColumn<bool>("appDataSet");
    QTest::newRow("APPDATA set") << true;
    QTest::newRow("APPDATA empty") << false;
}

void TestLauncherConstants::folders()
{
    QFETCH(bool, appDataSet);
    const QString roaming = m_env->path("roaming");
    // With no APPDATA the root is the generic data location, here the test's XDG_DATA_HOME.
    const QString root = appDataSet ? roaming : m_env->path("data");
    // An empty value has to behave like a missing one, otherwise the root would become "" and the
    // paths would start at "/VeldmarkLauncherGlobal".
    qputenv("APPDATA", appDataSet ? roaming.toLocal8Bit() : QByteArray());
    QCOMPARE(launcher::launcherDataDir(), root + "/VeldmarkLauncherGlobal");
    // The trailing slash is part of the expected value for the two log folders, while the data
    // folder and the dump folder have none. Code that appends a file name has to know which kind
    // it holds.
    QCOMPARE(launcher::logsRootDir(), root + "/VeldmarkLauncherGlobal/Logs/");
    QCOMPARE(launcher::mainAppLogDir(), root + "/VeldmarkLauncherGlobal/Logs/MainApp/");
    QCOMPARE(launcher::crashDumpDir(), root + "/VeldmarkLauncherGlobal/Logs/MainApp/dmps");
}

void TestLauncherConstants::startupLanguage_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("registryValue");
    QTest::addColumn<QString>("language");
    QTest::newRow("supported value") << true << "ja_JP" << "ja_JP";
    QTest::newRow("another supported value") << true << "es_LA" << "es_LA";
    // The stored value equals the run's system locale, so this row also shows that an unsupported
    // language falls back to en_US and not to the system's.
    QTest::newRow("unsupported value") << true << "sv_SE" << "en_US";
    QTest::newRow("empty value") << true << "" << "en_US";
    QTest::newRow("no value") << false << "" << "en_US";
}

void TestLauncherConstants::startupLanguage()
{
    QFETCH(bool, stored);
    QFETCH(QString, registryValue);
    // Fixes the starting point: with a system locale that the launcher supports, a fallback to it
    // could pass for the en_US default.
    QFETCH(QString, language);
    // The run's locale (LC_ALL from the test's environment) is not one of the launcher's.
    QCOMPARE(QLocale::system().name(), QStringLiteral("sv_SE"));
    // Without this step the value is absent, which is a different case from the stored empty text,
    // though both must end in en_US.
    if (stored)
        QVERIFY(CommonSDKTools::uninstallRegistry().setValue(QStringLiteral("language"), registryValue));
    QCOMPARE(launcher::startupLanguage(), language);
}

QTEST_GUILESS_MAIN(TestLauncherConstants)
#include "tst_launcherconstants.moc"
