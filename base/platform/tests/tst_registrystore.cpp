/*
 * Checks a registry kept in files, where a hive and a backslash path lead to an ini file. parseKey
 * splits a full key text into those two parts, and setValue and value also accept the full text
 * directly. Key paths and value names are matched without regard to case. Tests that store
 * something create a TestEnvironment first, because the registry files are made below its folder
 * and tests would otherwise see each other's keys.
 */
#include "platform/RegistryStore.h"

#include "TestEnvironment.h"

#include <QFileInfo>
#include <QStringList>
#include <QtTest>

#include <sys/stat.h>

class TestRegistryStore : public QObject
{
    Q_OBJECT

private slots:
    void parseKey_data();
    void parseKey();
    void keyPathsCompareCaseInsensitively();
    void valueNamesCompareCaseInsensitively();
    void dwordReadsBackAsInt();
    void sameValueLeavesTheFile_data();
    void sameValueLeavesTheFile();
    void removeKeyTakesSubkeys();
    void missingKeyGivesDefault();
    void fullKeyForms();
};

void TestRegistryStore::parseKey_data()
{
    QTest::addColumn<QString>("fullKey");
    QTest::addColumn<bool>("ok");
    // The hive travels as an int to keep the column a plain type. Refused rows carry 0 and an
    // empty path as fillers that are not compared.
    QTest::addColumn<int>("hive");
    QTest::addColumn<QString>("keyPath");
    QTest::newRow("hklm long") << "HKEY_LOCAL_MACHINE\\Software\\Nimbral\\VeldmarkLauncherGlobal" << true
                               << int(RegistryHive::LocalMachine) << "Software\\Nimbral\\VeldmarkLauncherGlobal";
    QTest::newRow("hkcu short") << "HKCU\\Software\\Run" << true << int(RegistryHive::CurrentUser) << "Software\\Run";
    QTest::newRow("lower case root") << "hkey_current_user\\A" << true << int(RegistryHive::CurrentUser) << "A";
    // Forward slashes are accepted as separators and come back as backslashes.
    QTest::newRow("forward slashes") << "HKLM/Software/X" << true << int(RegistryHive::LocalMachine) << "Software\\X";
    // A bare root parses with an empty path, although removeKey refuses such a path.
    QTest::newRow("root only") << "HKLM" << true << int(RegistryHive::LocalMachine) << "";
    QTest::newRow("other hive") << "HKEY_CLASSES_ROOT\\x" << false << 0 << "";
    QTest::newRow("empty") << "" << false << 0 << "";
}

void TestRegistryStore::parseKey()
{
    QFETCH(QString, fullKey);
    QFETCH(bool, ok);
    QFETCH(int, hive);
    QFETCH(QString, keyPath);
    // Starts as CurrentUser, so the HKLM rows prove that parseKey really writes the hive.
    RegistryHive parsedHive = RegistryHive::CurrentUser;
    QString parsedPath;
    QCOMPARE(RegistryStore::parseKey(fullKey, &parsedHive, &parsedPath), ok);
    // After a refusal the two outputs are not looked at, so callers can't rely on their content.
    if (ok) {
        QCOMPARE(int(parsedHive), hive);
        QCOMPARE(parsedPath, keyPath);
    }
}

void TestRegistryStore::keyPathsCompareCaseInsensitively()
{
    TestEnvironment env;
    QVERIFY(RegistryStore::setValue(RegistryHive::LocalMachine, "Software\\Nimbral\\VeldmarkLauncherGlobal", "DeviceUDID", "abc"));
    QCOMPARE(RegistryStore::value(RegistryHive::LocalMachine, "SOFTWARE\\nimbral\\veldmarklauncherglobal", "DeviceUDID").toString(),
             QStringLiteral("abc"));
    // The folder and file names are in lower case on disk. This lets differently spelled paths
    // meet in one file even where the file system tells case apart.
    QVERIFY(QFileInfo::exists(env.path("registry/HKLM/software/nimbral/veldmarklauncherglobal.ini")));
    // The same path in the other hive is a separate key.
    QVERIFY(!RegistryStore::contains(RegistryHive::CurrentUser, "Software\\Nimbral\\VeldmarkLauncherGlobal", "DeviceUDID"));
}

void TestRegistryStore::valueNamesCompareCaseInsensitively()
{
    TestEnvironment env;
    const QString key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VeldmarkLauncherGlobal";
    QVERIFY(RegistryStore::setValue(RegistryHive::LocalMachine, key, "DisplayVersion", "1.0"));
    // A second spelling replaces the value instead of adding one, and the first spelling is kept:
    // the list holds just DisplayVersion, while its value is now 2.0.
    QVERIFY(RegistryStore::setValue(RegistryHive::LocalMachine, key, "displayversion", "2.0"));
    QCOMPARE(RegistryStore::valueNames(RegistryHive::LocalMachine, key), QStringList{"DisplayVersion"});
    QCOMPARE(RegistryStore::value(RegistryHive::LocalMachine, key, "DISPLAYVERSION").toString(), QStringLiteral("2.0"));
    QVERIFY(RegistryStore::removeValue(RegistryHive::LocalMachine, key, "displayVERSION"));
    QVERIFY(!RegistryStore::contains(RegistryHive::LocalMachine, key, "DisplayVersion"));
}

void TestRegistryStore::dwordReadsBackAsInt()
{
    TestEnvironment env;
    QVERIFY(RegistryStore::setValue(RegistryHive::LocalMachine, "Software\\X", "IsStartGameLauncher", 1));
    bool ok = false;
    // The ini file may hand the number back as text, so the conversion is checked too: ok tells a
    // real 1 from a failed toInt.
    QCOMPARE(RegistryStore::value(RegistryHive::LocalMachine, "Software\\X", "IsStartGameLauncher").toInt(&ok), 1);
    QVERIFY(ok);
}

void TestRegistryStore::sameValueLeavesTheFile_data()
{
    QTest::addColumn<QVariant>("first");
    QTest::addColumn<QVariant>("second");
    QTest::addColumn<bool>("rewritten");
    QTest::newRow("same text") << QVariant("en_US") << QVariant("en_US") << false;
    QTest::newRow("same number") << QVariant(1) << QVariant(1) << false;
    QTest::newRow("same flag") << QVariant(true) << QVariant(true) << false;
    QTest::newRow("other text") << QVariant("en_US") << QVariant("ja_JP") << true;
    // Compared as numbers these would be equal, but the texts "01" and "1" differ, so the file has
    // to be rewritten.
    QTest::newRow("number for a text") << QVariant("01") << QVariant(1) << true;
    // Equal lists are still written again; the shortcut for unchanged values does not extend to
    // them.
    QTest::newRow("a list, however alike") << QVariant(QStringList{"a"}) << QVariant(QStringList{"a"}) << true;
}

// Setting a value to what the key's file holds leaves the file as it is (not rewritten in a
// new file); another value still replaces it.
void TestRegistryStore::sameValueLeavesTheFile()
{
    QFETCH(QVariant, first);
    QFETCH(QVariant, second);
    QFETCH(bool, rewritten);
    TestEnvironment env;
    QVERIFY(RegistryStore::setValue(RegistryHive::CurrentUser, "Software\\Veld", "language", first));
    const QString file = RegistryStore::keyFile(RegistryHive::CurrentUser, "Software\\Veld");
    const QByteArray before = TestEnvironment::readFile(file);
    // The inode number tells a file replaced by a new one from a file left alone, even when both
    // hold the same bytes or were written within one clock tick. A failed stat gives -1, which the
    // check below rules out for the first file.
    const auto inode = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? qint64(st.st_ino) : qint64(-1);
    };
    const qint64 inodeBefore = inode(file);
    QVERIFY(inodeBefore >= 0);

    // Key and name are spelled differently from the first call, so the comparison with the stored
    // value must ignore case as well.
    QVERIFY(RegistryStore::setValue(RegistryHive::CurrentUser, "software\\veld", "Language", second));
    QCOMPARE(inode(file) != inodeBefore, rewritten);
    if (!rewritten)
        QCOMPARE(TestEnvironment::readFile(file), before);
    // For the list row just the new inode is checked, not the value read back.
    if (second.typeId() != QMetaType::QStringList)
        QCOMPARE(RegistryStore::value(RegistryHive::CurrentUser, "Software\\Veld", "language").toString(),
                 second.toString());
}

void TestRegistryStore::removeKeyTakesSubkeys()
{
    TestEnvironment env;
    QVERIFY(RegistryStore::setValue(RegistryHive::CurrentUser, "Software\\A", "v", "1"));
    QVERIFY(RegistryStore::setValue(RegistryHive::CurrentUser, "Software\\A\\B", "w", "2"));
    // AB begins with the same letters as A but is its sibling. Removing by bare text prefix would
    // take it along; the match has to end at a separator.
    QVERIFY(RegistryStore::setValue(RegistryHive::CurrentUser, "Software\\AB", "x", "3"));
    QVERIFY(RegistryStore::removeKey(RegistryHive::CurrentUser, "software\\a"));
    QVERIFY(!RegistryStore::keyExists(RegistryHive::CurrentUser, "Software\\A"));
    QVERIFY(!RegistryStore::keyExists(RegistryHive::CurrentUser, "Software\\A\\B"));
    QCOMPARE(RegistryStore::value(RegistryHive::CurrentUser, "Software\\AB", "x").toString(), QStringLiteral("3"));
    // An empty path would mean the whole hive, so it is refused.
    QVERIFY(!RegistryStore::removeKey(RegistryHive::CurrentUser, ""));
}

void TestRegistryStore::missingKeyGivesDefault()
{
    TestEnvironment env;
    // The default comes back as given when the key has no file.
    QCOMPARE(RegistryStore::value(RegistryHive::LocalMachine, "Software\\None", "v", 7).toInt(), 7);
    QVERIFY(RegistryStore::valueNames(RegistryHive::LocalMachine, "Software\\None").isEmpty());
    // Removing a value that isn't there counts as success: the wanted state already holds.
    QVERIFY(RegistryStore::removeValue(RegistryHive::LocalMachine, "Software\\None", "v"));
}

void TestRegistryStore::fullKeyForms()
{
    TestEnvironment env;
    // The quotes belong to the value and have to survive the quoting rules of the ini format.
    QVERIFY(RegistryStore::setValue("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", "Veldmark", "\"/opt/x\""));
    QCOMPARE(RegistryStore::value(RegistryHive::CurrentUser, "software\\microsoft\\windows\\currentversion\\run", "veldmark").toString(),
             QStringLiteral("\"/opt/x\""));
    // With a root that parseKey doesn't know, writing reports false and reading falls back to the
    // default.
    QVERIFY(!RegistryStore::setValue("HKEY_USERS\\x", "v", 1));
    QCOMPARE(RegistryStore::value("HKEY_USERS\\x", "v", "none").toString(), QStringLiteral("none"));
}

QTEST_GUILESS_MAIN(TestRegistryStore)
#include "tst_registrystore.moc"
