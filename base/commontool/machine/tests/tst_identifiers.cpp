// Registry keys and identifiers. Values fixed once per process are read from a child program
// (identity_probe), one run per program start, against a registry and a system root of the
// test's own.
#include "commontool/CommonSDKTools.h"
#include "cps/CpsInfoStore.h"
#include "platform/RegistryStore.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

namespace {

// Tests write and read the product's values under this key directly, without CommonSDKTools, so a
// change of key name in the library shows up as a failure here.
const QString kProductKey = QStringLiteral("Software\\Nimbral\\VeldmarkLauncherGlobal");
// Mixed letter case and a final line break on purpose: the expected GUID below is the same 32
// digits in lower case, without the break, split 8-4-4-4-12.
const QByteArray kMachineId = "0123456789abcdef0123456789ABCDEF\n";
const QString kMachineGuid = QStringLiteral("01234567-89ab-cdef-0123-456789abcdef");

// Stands for one program start: the arguments go to the first and second initUdid call. A probe
// that cannot start, takes over 30 s or exits non-zero gives an empty object, so each test needs
// at least one comparison with a non-empty or non-zero value to notice it.
QJsonObject runProbe(const QStringList &arguments)
{
    QProcess probe;
    probe.start(TestEnvironment::testBinDir() + QStringLiteral("/identity_probe"), arguments);
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return {};
    const QByteArray out = probe.readAllStandardOutput();
    // Parsing begins at the last opening brace, which skips whatever was printed before the JSON.
    // This holds only while the probe's object is flat and none of its values contains a brace.
    return QJsonDocument::fromJson(out.mid(out.lastIndexOf('{'))).object();
}

// A reference digest made outside the code under test, over the UTF-8 bytes of the text.
QString md5WithPython(const QString &text)
{
    return QString::fromLatin1(TestEnvironment::runPython(
        QStringLiteral("import hashlib,sys;print(hashlib.md5(sys.argv[1].encode()).hexdigest())"), {text}));
}

QString storedUdid()
{
    return RegistryStore::value(RegistryHive::LocalMachine, kProductKey, QStringLiteral("DeviceUDID")).toString();
}

// The raw bytes of the file behind the product key. Compared before and after a start, they show
// whether that start changed any value under the key.
QByteArray productKeyFile()
{
    return TestEnvironment::readFile(RegistryStore::keyFile(RegistryHive::LocalMachine, kProductKey));
}

// A system root with a machine id, for one test.
class SysRootGuard
{
public:
    // The child started by runProbe inherits the variable, so the guard has to exist before the
    // probe runs. The destructor removes the variable and does not bring back an earlier value.
    explicit SysRootGuard(const QString &root) { qputenv("VELDMARK_SYSROOT", root.toLocal8Bit()); }
    ~SysRootGuard() { qunsetenv("VELDMARK_SYSROOT"); }
};

} // namespace

// Each test makes its own TestEnvironment before it touches the registry or starts a probe, so
// tests share no stored values. A slot ending in _data supplies the rows for the slot of the same
// name.
class TestIdentifiers : public QObject
{
    Q_OBJECT

private slots:
    void udidIsTrimmedAndTheFirstWins();
    void generatedUdidIsAdoptedAtTheNextStart();
    void storedUdidIsAdoptedAsItIs();
    void installKey_data();
    void installKey();
    void machineGuid_data();
    void machineGuid();
    void channelValues();
    void gameInstallMiddleDir_data();
    void gameInstallMiddleDir();
    void launcherAppDataRoot();
    void registryKeys();
};

void TestIdentifiers::udidIsTrimmedAndTheFirstWins()
{
    TestEnvironment env;
    QVERIFY(TestEnvironment::writeFile(env.path(QStringLiteral("sys/etc/machine-id")), kMachineId));
    SysRootGuard sysroot(env.path(QStringLiteral("sys")));

    // The spaces and the tab around the first argument must go, and the second initUdid call must
    // change nothing once an id is set.
    const QJsonObject out = runProbe({QStringLiteral("  abc-123 \t"), QStringLiteral("other")});
    QCOMPARE(out.value(QStringLiteral("udid")).toString(), QStringLiteral("abc-123"));
    // The id reaches the registry in its trimmed form, through the probe's persistUdid call.
    QCOMPARE(storedUdid(), QStringLiteral("abc-123"));
    QCOMPARE(out.value(QStringLiteral("machineGuid")).toString(), kMachineGuid);
    // The launch id is the MD5 of the udid, a vertical bar and the machine GUID, here
    // "abc-123|01234567-89ab-cdef-0123-456789abcdef".
    const QString expectedLaunchId = md5WithPython(QStringLiteral("abc-123|") + kMachineGuid);
    // Without this check a failed Python run and a failed probe could both give an empty string
    // and compare equal.
    QCOMPARE(expectedLaunchId.size(), 32);
    QCOMPARE(out.value(QStringLiteral("launchId")).toString(), expectedLaunchId);
    QCOMPARE(out.value(QStringLiteral("launchIdAgain")).toString(), expectedLaunchId);
    // The session id differs with each start, so only its UUID form can be checked, and that a
    // second call in the same process repeats it.
    const QString session = out.value(QStringLiteral("session")).toString();
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")).match(session).hasMatch());
    QCOMPARE(out.value(QStringLiteral("sessionAgain")).toString(), session);
}

void TestIdentifiers::generatedUdidIsAdoptedAtTheNextStart()
{
    TestEnvironment env;
    const QJsonObject first = runProbe({QString(), QString()});
    const QString udid = first.value(QStringLiteral("udid")).toString();
    // A generated id has 36 lower-case hex digits and no dashes, so a plain UUID string, also 36
    // characters long, would not pass.
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{36}$")).match(udid).hasMatch(), qPrintable(udid));
    QCOMPARE(storedUdid(), udid);
    const QByteArray keyFile = productKeyFile();

    // An argument of blanks counts as no id, and the missing second argument arrives as an empty
    // string. The start therefore falls back to the stored id and must leave the key file as it
    // was.
    const QJsonObject second = runProbe({QStringLiteral("   ")});
    QCOMPARE(second.value(QStringLiteral("udid")).toString(), udid);
    QCOMPARE(productKeyFile(), keyFile);
    QVERIFY(second.value(QStringLiteral("session")).toString() != first.value(QStringLiteral("session")).toString());
}

void TestIdentifiers::storedUdidIsAdoptedAsItIs()
{
    TestEnvironment env;
    // This value lacks the form of a generated id, which shows that a stored id is taken over
    // without a check of its format.
    QVERIFY(RegistryStore::setValue(RegistryHive::LocalMachine, kProductKey, QStringLiteral("DeviceUDID"),
                                    QStringLiteral("stored-udid-1")));
    const QByteArray keyFile = productKeyFile();
    QCOMPARE(runProbe({}).value(QStringLiteral("udid")).toString(), QStringLiteral("stored-udid-1"));
    QCOMPARE(productKeyFile(), keyFile);
}

void TestIdentifiers::installKey_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("firstInstall");

    // An absent value and an empty one must look the same to callers: an empty install key and a
    // first install of 1.
    QTest::newRow("absent") << false << "" << 1;
    QTest::newRow("empty") << true << "" << 1;
    QTest::newRow("set") << true << "key-42" << 0;
}

void TestIdentifiers::installKey()
{
    QFETCH(bool, present);
    QFETCH(QString, stored);
    QFETCH(int, firstInstall);

    TestEnvironment env;
    if (present)
        QVERIFY(RegistryStore::setValue(RegistryHive::LocalMachine, kProductKey, QStringLiteral("INSTALLKEY"), stored));
    const QJsonObject out = runProbe({QStringLiteral("u")});
    // The two comparisons together catch a failed probe in every row: it would report an empty key
    // and 0, while the rows expect either a non-empty key or 1.
    QCOMPARE(out.value(QStringLiteral("installKey")).toString(), stored);
    QCOMPARE(out.value(QStringLiteral("firstInstall")).toInt(), firstInstall);
}

void TestIdentifiers::machineGuid_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");

    QTest::newRow("/etc/machine-id") << "etc/machine-id" << kMachineId << kMachineGuid;
    // With no etc/machine-id in the root, the D-Bus file is read instead. A file whose content is
    // not a machine id gives an empty GUID, the same as no file.
    QTest::newRow("D-Bus machine id") << "var/lib/dbus/machine-id" << kMachineId << kMachineGuid;
    QTest::newRow("none") << "" << QByteArray() << "";
    QTest::newRow("malformed") << "etc/machine-id" << QByteArray("not-a-machine-id\n") << "";
}

void TestIdentifiers::machineGuid()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);

    TestEnvironment env;
    // The "none" row writes no file, so the system root is made here to exist as an empty folder.
    QDir().mkpath(env.path(QStringLiteral("sys")));
    if (!file.isEmpty())
        QVERIFY(TestEnvironment::writeFile(env.path(QStringLiteral("sys/") + file), content));
    SysRootGuard sysroot(env.path(QStringLiteral("sys")));
    const QJsonObject out = runProbe({QStringLiteral("u1")});
    QCOMPARE(out.value(QStringLiteral("machineGuid")).toString(), expected);
    // Without a GUID the separator stays: the launch id is then the MD5 of "u1|".
    QCOMPARE(out.value(QStringLiteral("launchId")).toString(), md5WithPython(QStringLiteral("u1|") + expected));
}

void TestIdentifiers::channelValues()
{
    TestEnvironment env;
    // Of the four backup fields, the third comes back as the sub-platform and the fourth as the
    // track id.
    QVERIFY(cps_info_store::WriteBackup({QStringLiteral("1.0"), QStringLiteral("steam"), QStringLiteral("sub-9"),
                                         QStringLiteral("track-backup")}));
    QJsonObject out = runProbe({QStringLiteral("u")});
    QCOMPARE(out.value(QStringLiteral("subPlatform")).toString(), QStringLiteral("sub-9"));
    QCOMPARE(out.value(QStringLiteral("trackId")).toString(), QStringLiteral("track-backup"));

    // A game bound to the launcher carries its own track id, line break included.
    const QString gameRoot = env.path(QStringLiteral("games/Veldmark"));
    QVERIFY(TestEnvironment::writeFile(gameRoot + QStringLiteral("/Engine/.system"), "track-login\n"));
    // This process writes the binding and the next probe reads it, so both have to arrive at the
    // same app data root.
    QVERIFY(CommonSDKTools::updateInfoByString(CommonSDKTools::launcherAppDataRoot() + QStringLiteral("game_install_binding.conf.dat"),
                                               QStringLiteral("VeldmarkrPath"), gameRoot));
    out = runProbe({QStringLiteral("u")});
    QCOMPARE(out.value(QStringLiteral("trackId")).toString(), QStringLiteral("track-login\n"));
    QCOMPARE(CommonSDKTools::TrackIdFromLogin(), QStringLiteral("track-login\n"));

    // Bound, but the game's file is gone: the backup's track id again.
    QVERIFY(QFile::remove(gameRoot + QStringLiteral("/Engine/.system")));
    // The same process got the track id a moment ago, so an empty answer now also shows that the
    // game's file is read on each call.
    QCOMPARE(CommonSDKTools::TrackIdFromLogin(), QString());
    QCOMPARE(runProbe({QStringLiteral("u")}).value(QStringLiteral("trackId")).toString(), QStringLiteral("track-backup"));
}

void TestIdentifiers::gameInstallMiddleDir_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("expectedRelative");

    // A result needs a last folder named Veldmark directly inside VeldmarkGamesGlobal, in any
    // letter case. The result keeps the case of the given path. "Veld" is no match, since a part
    // of the name is not enough.
    QTest::newRow("layout") << "Games/VeldmarkGamesGlobal/Veldmark" << "Games/VeldmarkGamesGlobal";
    QTest::newRow("trailing slash") << "Games/VeldmarkGamesGlobal/Veldmark/" << "Games/VeldmarkGamesGlobal";
    QTest::newRow("other letter case") << "Other/veldmarkgamesglobal/VELDMARK" << "Other/veldmarkgamesglobal";
    QTest::newRow("no enclosing folder") << "Games/Veldmark" << "";
    QTest::newRow("enclosing folder missing") << "Missing/VeldmarkGamesGlobal/Veldmark" << "";
    QTest::newRow("other game folder") << "Games/VeldmarkGamesGlobal/Veld" << "";
}

void TestIdentifiers::gameInstallMiddleDir()
{
    QFETCH(QString, relative);
    QFETCH(QString, expectedRelative);

    TestEnvironment env;
    // Only the enclosing folders are made. The game folder itself does not exist in any row, so
    // only the enclosing one has to.
    QDir().mkpath(env.path(QStringLiteral("Games/VeldmarkGamesGlobal")));
    QDir().mkpath(env.path(QStringLiteral("Other/veldmarkgamesglobal")));
    // An empty expectation stays an empty string; turned into a path it would name the test's
    // root.
    const QString expected = expectedRelative.isEmpty() ? QString() : QDir(env.path(expectedRelative)).absolutePath();
    QCOMPARE(CommonSDKTools::gameInstallMiddleDirIfAny(env.root() + QLatin1Char('/') + relative), expected);
    QCOMPARE(CommonSDKTools::gameInstallMiddleDirIfAny(QString()), QString());
}

void TestIdentifiers::launcherAppDataRoot()
{
    TestEnvironment env;
    // The root ends with a slash, and callers rely on it: channelValues appends a file name
    // directly.
    QCOMPARE(CommonSDKTools::launcherAppDataRoot(), env.path(QStringLiteral("appdata/VeldmarkLauncherGlobal/")));
    qunsetenv("APPDATA");
    const QString fallback = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // An empty location would reduce the expected path below to "/VeldmarkLauncherGlobal/".
    QVERIFY(!fallback.isEmpty());
    QCOMPARE(CommonSDKTools::launcherAppDataRoot(true), fallback + QStringLiteral("/VeldmarkLauncherGlobal/"));
}

void TestIdentifiers::registryKeys()
{
    TestEnvironment env;
    // Each helper writes a value that is then read back by its full path, which fixes both hive
    // and key. Writing "language" and reading "Language" also shows that value names ignore letter
    // case.
    QVERIFY(CommonSDKTools::uninstallRegistry().setValue(QStringLiteral("language"), QStringLiteral("ja_JP")));
    QCOMPARE(RegistryStore::value(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VeldmarkLauncherGlobal"),
                                  QStringLiteral("Language")).toString(),
             QStringLiteral("ja_JP"));
    QVERIFY(CommonSDKTools::autoStartRegistry().setValue(QStringLiteral("VeldmarkLauncherGlobal"), QStringLiteral("x")));
    QCOMPARE(RegistryStore::value(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"),
                                  QStringLiteral("VeldmarkLauncherGlobal")).toString(),
             QStringLiteral("x"));
    // The install key lies in the machine hive, while autostart above belongs to the current user.
    QVERIFY(CommonSDKTools::installRegistry().setValue(QStringLiteral("installKey"), QStringLiteral("k")));
    QCOMPARE(RegistryStore::value(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Nimbral\\VeldmarkLauncherGlobal"),
                                  QStringLiteral("installkey")).toString(),
             QStringLiteral("k"));
}

QTEST_GUILESS_MAIN(TestIdentifiers)
#include "tst_identifiers.moc"
