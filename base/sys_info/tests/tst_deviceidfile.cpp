// The device-id state file: its integrity tag (checked against python's hmac), the record
// rules, initialisation and upgrade against a fixture machine, and start-up across processes.
#include "sys_info/UniqueDeviceFingerprint.h"
#include "sys_info/UniqueDeviceIdFile.h"
#include "sys_info/UniqueDeviceIdFileGuard.h"
#include "sys_info/UniqueDeviceIdPayload.h"

#include "TestEnvironment.h"
#include "groundkit_settings.h"
#include "platform/UserLock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

// initTestCase writes this label into the settings and pythonTag passes it to Python. Both sides
// must use the same string, or the expected tags no longer match.
const QString kLabel = QStringLiteral("TestLabel-0123456789-abcdefghijkl");
// The uuid is the machine GUID (/etc/machine-id in 8-4-4-4-12 form), not the fixture's
// product_uuid: a root and a user process read the same one.
const UniqueDeviceFingerprint kLive{QStringLiteral("0123abcd-4567-89ef-0123-456789abcdef"), QStringLiteral("Board Co"),
                                    QStringLiteral("X1 Pro"), QStringLiteral("Alpha CPU 1")};
const QString kSalt = QStringLiteral("0b7f3a52-9c41-4e8d-a1b2-3c4d5e6f7a80");

// Computes the expected tag outside the C++ code. The key is the SHA-256 of the label plus a fixed
// suffix; the message is the state, the byte 0x1e and the link, trimmed and lower-cased. The
// separator marks where the state ends: state "ab" with link "c" and state "a" with link "bc" give
// different messages.
QString pythonTag(const QString &state, const QString &link)
{
    const QByteArray out = TestEnvironment::runPython(
        QStringLiteral("import hashlib,hmac,sys\n"
                       "key=hashlib.sha256(sys.argv[1].encode()+b'VeldmarkLauncherGlobal').digest()\n"
                       "print(hmac.new(key,sys.argv[2].encode()+b'\\x1e'+sys.argv[3].strip().lower().encode(),"
                       "hashlib.sha256).hexdigest())\n"),
        {kLabel, state, link});
    return QString::fromLatin1(out.trimmed());
}

// The version is a QJsonValue so that a row can store a number or a text. The tag is passed in,
// not computed, so that a row can pair a state with a tag that does not belong to it.
QByteArray fileJson(const QJsonValue &version, const QString &state, const QString &link, const QString &tag)
{
    QJsonObject o{{"version", version}, {"state", state}, {"link", link}, {"integrity", tag}};
    return QJsonDocument(o).toJson();
}

// A state of the earlier form: the seal, but no hardware snapshot.
QString oldState(const QString &mode, const QString &salt)
{
    // The JSON is joined by hand and nothing is escaped, so mode and salt must not contain quotes
    // or backslashes. The seal is taken over kLive, which ties the state to the fixture machine.
    const QByteArray json = "{\"v\":2,\"mode\":\"" + mode.toUtf8() + "\",\"salt\":\"" + salt.toUtf8() + "\",\"fp\":\""
        + computeFingerprintSeal(kLive).toLatin1() + "\"}";
    return QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

// The tests share one fixture root, one set of settings and one id file. The first two are set up
// once; the file is what each test starts without and then fills or lets the code create.
class TestDeviceIdFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void integrityMatchesPython();
    void constantTime_data();
    void constantTime();
    void record_data();
    void record();
    void emptyLinkNeverMatches();
    void createThenReuse();
    void foreignStateReplaced();
    void oldStateUpgradedIdUnchanged();
    void twoProcessesOneState();
    void incompleteLiveHardware_data();
    void incompleteLiveHardware();
    void stuckLockHolderOnlyDelays();

private:
    // A separate program that prints the id and the state with a space between them, for the tests
    // that need another process.
    QString probe() const { return TestEnvironment::testBinDir() + QStringLiteral("/deviceid_probe"); }
    TestEnvironment m_env;
};

void TestDeviceIdFile::initTestCase()
{
    const QString sys = m_env.path(QStringLiteral("sys"));
    TestEnvironment::writeFile(sys + "/sys/class/dmi/id/product_uuid", "4C4C4544-0042-1234-8056-B7C04F505A32\n");
    // Upper case and without dashes here, this must come out as the uuid in kLive:
    // 0123ABCD456789EF... becomes 0123abcd-4567-89ef-... and so on.
    TestEnvironment::writeFile(sys + "/etc/machine-id", "0123ABCD456789EF0123456789ABCDEF\n");
    TestEnvironment::writeFile(sys + "/sys/class/dmi/id/board_vendor", "Board Co\n");
    TestEnvironment::writeFile(sys + "/sys/class/dmi/id/board_name", "X1 Pro\n");
    TestEnvironment::writeFile(sys + "/sys/class/dmi/id/sys_vendor", "Board Co\n");
    TestEnvironment::writeFile(sys + "/proc/cpuinfo", "processor\t: 0\nmodel name\t: Alpha CPU 1\n");
    // Set in this process's own environment, so a probe started without an environment of its own
    // inherits the same root.
    qputenv("VELDMARK_SYSROOT", sys.toLocal8Bit());
    // The 300 is also part of the log text that stuckLockHolderOnlyDelays expects, so the two must
    // change together.
    m_env.setSettings({{"deviceIdIntegrityLabel", kLabel}, {"deviceIdLockWaitMs", "300"}});
    groundkit::settings::reload();
    QCOMPARE(collectLiveDeviceFingerprint().cpuName, kLive.cpuName);
    // A failure here keeps the tests from running, so a probe that was not built shows up at once
    // and not as a process that never finishes.
    QVERIFY(QFileInfo(probe()).isExecutable());
}

void TestDeviceIdFile::init()
{
    // QtTest calls this before each data row too, not just before each test function. A missing
    // file makes remove() return false, which does not matter here.
    QFile::remove(uniqueDeviceIdFilePath());
}

void TestDeviceIdFile::integrityMatchesPython()
{
    QCOMPARE(kLabel.size(), 33);
    // The link on the C++ side has blanks around it and upper-case letters, so the tags agree only
    // if computeDeviceIdIntegrity trims and lower-cases it before hashing.
    QCOMPARE(computeDeviceIdIntegrity("some-state", " AA:BB:CC:00:11:22 "), pythonTag("some-state", "aa:bb:cc:00:11:22"));
}

void TestDeviceIdFile::constantTime_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("same") << "abc" << "abc" << true;
    QTest::newRow("last byte") << "abc" << "abd" << false;
    QTest::newRow("prefix") << "abc" << "ab" << false;
    QTest::newRow("case") << "abc" << "ABC" << false;
    // Unlike with a plain ==, two empty strings count as different, so comparing one absent value
    // with another is no match.
    QTest::newRow("both empty") << "" << "" << false;
}

void TestDeviceIdFile::constantTime()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, equal);
    QCOMPARE(constantTimeEquals(a, b), equal);
}

// The last column separates two kinds of refusal: a tag that does not fit logs a warning, while a
// bad version, an unusable state or text that is not JSON is refused silently.
void TestDeviceIdFile::record_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("warns");
    const QString state = buildDeviceIdState(kLive, "standard", "");
    const QString link = QStringLiteral("aa:bb:cc:00:11:22");
    const QString tag = pythonTag(state, link);
    QTest::newRow("valid") << fileJson(1, state, link, tag) << true << false;
    // The version is not part of the tagged text, so the tag used with version 1 fits version 3 as
    // well.
    QTest::newRow("later version") << fileJson(3, state, link, tag) << true << false;
    QTest::newRow("link upper case in file") << fileJson(1, state, link.toUpper(), tag) << true << false;
    QTest::newRow("integrity over another link") << fileJson(1, state, link, pythonTag(state, "aa:bb:cc:00:11:23"))
                                                 << false << true;
    // The link is compared without regard to case, but the hex digits of the tag are not.
    QTest::newRow("integrity upper case") << fileJson(1, state, link, tag.toUpper()) << false << true;
    // The first 64 characters are right and one more follows, so a comparison that stopped at the
    // expected length would accept it.
    QTest::newRow("tag too long") << fileJson(1, state, link, tag + "0") << false << true;
    QTest::newRow("version 0") << fileJson(0, state, link, tag) << false << false;
    QTest::newRow("version as text") << fileJson("1", state, link, tag) << false << false;
    QTest::newRow("empty link") << fileJson(1, state, "", pythonTag(state, "")) << true << false;
    // The tag is correct for "xyz", so it is the state itself that gets the record refused.
    QTest::newRow("invalid state") << fileJson(1, "xyz", link, pythonTag("xyz", link)) << false << false;
    QTest::newRow("not json") << QByteArray("version=1") << false << false;
}

void TestDeviceIdFile::record()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, accepted);
    QFETCH(bool, warns);
    const QString path = m_env.path(QStringLiteral("record.dat"));
    QVERIFY(TestEnvironment::writeFile(path, content));
    // Must be registered before the read. QtTest also fails the row if the message does not
    // appear, so the warning is required and not merely allowed.
    if (warns)
        QTest::ignoreMessage(QtWarningMsg, qPrintable("[DeviceId] integrity check failed, ignore file: " + path));
    // Ignored messages are dealt with first, so the expected warning passes and a different one
    // fails the row.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    const UniqueDeviceIdRecord rec = readUniqueDeviceIdRecord(path);
    // An empty state is how the reader reports a refusal; the link must then be empty too, so that
    // no half-filled record comes back.
    QCOMPARE(!rec.state.isEmpty(), accepted);
    if (!accepted)
        QVERIFY(rec.link.isEmpty());
}

void TestDeviceIdFile::emptyLinkNeverMatches()
{
    QTest::ignoreMessage(QtWarningMsg, "[DeviceId] link missing in file");
    QVERIFY(!uniqueDeviceIdLinkMatches(QStringLiteral("  ")));
}

void TestDeviceIdFile::createThenReuse()
{
    const QString first = initializeUniqueDeviceId();
    UniqueDeviceIdPayload payload;
    QVERIFY(parseUniqueDeviceIdPayload(first, &payload));
    QCOMPARE(payload.mode, QStringLiteral("standard"));
    // In "standard" mode the id depends on the hardware alone, so it equals the one made directly
    // from kLive.
    QCOMPARE(resolveDeviceUdidForState(first, kLive), makeDeviceUdid(kLive));
    QCOMPARE(readUniqueDeviceIdRecord(uniqueDeviceIdFilePath()).state, first);
    // Registered only after the first call: the second one must log this line, which shows that it
    // took the stored state and did not build an equal one.
    QTest::ignoreMessage(QtInfoMsg, "[DeviceId] reuse cached unique device id");
    QCOMPARE(initializeUniqueDeviceId(), first);
}

void TestDeviceIdFile::foreignStateReplaced()
{
    const UniqueDeviceFingerprint other{"11111111-2222-3333-4444-555555555555", "Other", "Y", "Beta CPU"};
    const QString foreign = buildDeviceIdState(other, "instance", kSalt);
    // The tag is correct for the foreign state, so the file passes the integrity check and is
    // given up because its hardware differs from the live machine.
    QVERIFY(TestEnvironment::writeFile(uniqueDeviceIdFilePath(), fileJson(1, foreign, "", pythonTag(foreign, ""))));
    const QString state = initializeUniqueDeviceId();
    QVERIFY(state != foreign);
    QCOMPARE(resolveDeviceUdidForState(state, kLive), makeDeviceUdid(kLive));
    QCOMPARE(readUniqueDeviceIdRecord(uniqueDeviceIdFilePath()).state, state);
}

void TestDeviceIdFile::oldStateUpgradedIdUnchanged()
{
    const QString old = oldState("instance", kSalt);
    // Taken before the upgrade, as the value that has to survive it. In "instance" mode the salt
    // goes into the id, so an upgrade that made a new salt would change it.
    const QString oldId = resolveDeviceUdidForState(old, kLive);
    QCOMPARE(oldId, resolveDeviceUdid(kLive, "instance", kSalt));
    QVERIFY(TestEnvironment::writeFile(uniqueDeviceIdFilePath(), fileJson(1, old, "", pythonTag(old, ""))));
    QTest::ignoreMessage(QtInfoMsg, "[DeviceId] upgraded state with hardware snapshot fields");
    const QString upgraded = initializeUniqueDeviceId();
    UniqueDeviceIdPayload payload;
    QVERIFY(parseUniqueDeviceIdPayload(upgraded, &payload));
    QVERIFY(payloadHasValidSnapshot(payload));
    QCOMPARE(payload.salt, kSalt);
    QCOMPARE(resolveDeviceUdidForState(upgraded, kLive), oldId);
    // With no live hardware at all the id is still the same, so after the upgrade it can be
    // derived from what the state itself holds.
    QCOMPARE(resolveDeviceUdidForState(upgraded, UniqueDeviceFingerprint{}), oldId);
    QCOMPARE(readUniqueDeviceIdRecord(uniqueDeviceIdFilePath()).state, upgraded);
}

void TestDeviceIdFile::twoProcessesOneState()
{
    QProcess a, b;
    // Both are started before either is waited for, so that they can meet while the file does not
    // exist yet.
    a.start(probe(), {});
    b.start(probe(), {});
    QVERIFY(a.waitForFinished(20000));
    QVERIFY(b.waitForFinished(20000));
    const QList<QByteArray> outA = a.readAllStandardOutput().trimmed().split(' ');
    const QList<QByteArray> outB = b.readAllStandardOutput().trimmed().split(' ');
    // Checked before the parts are indexed below: a probe that printed nothing would leave fewer
    // than two.
    QCOMPARE(outA.size(), 2);
    QCOMPARE(outA, outB);
    QCOMPARE(QString::fromLatin1(outA[0]), makeDeviceUdid(kLive));
    QCOMPARE(readUniqueDeviceIdRecord(uniqueDeviceIdFilePath()).state, QString::fromLatin1(outA[1]));
    // Exactly one of them made the state; the other found it.
    const QByteArray logs = a.readAllStandardError() + b.readAllStandardError();
    QCOMPARE(logs.count("generated unique device id"), 1);
    QCOMPARE(logs.count("reuse cached unique device id"), 1);
}

void TestDeviceIdFile::incompleteLiveHardware_data()
{
    QTest::addColumn<bool>("withBoard"); // the partial machine still shows its board
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QByteArray>("message");
    const QString full = buildDeviceIdState(kLive, "standard", "");
    // Only the board vendor is visible, yet the expected id is that of the complete machine, so it
    // has to come from the snapshot in the state.
    QTest::newRow("partial live matches snapshot") << true << full << makeDeviceUdid(kLive)
                                                   << QByteArray("live fingerprint partial match snapshot, accept");
    QTest::newRow("no live hardware, empty link") << false << full << "" << QByteArray("link missing in file");
}

// A process whose machine shows less hardware than the state was made from: it never writes.
void TestDeviceIdFile::incompleteLiveHardware()
{
    QFETCH(bool, withBoard);
    QFETCH(QString, state);
    QFETCH(QString, id);
    QFETCH(QByteArray, message);
    const QByteArray content = fileJson(1, state, "", pythonTag(state, ""));
    QVERIFY(TestEnvironment::writeFile(uniqueDeviceIdFilePath(), content));
    // The row name is part of the path, so the board file written for the first row is not visible
    // to the second, which must show no hardware.
    const QString sys = m_env.path(QStringLiteral("partial-") + QString::fromLatin1(QTest::currentDataTag()));
    QDir().mkpath(sys + "/sys/class/dmi/id");
    // Lower case here against "Board Co" in the snapshot: the partial match has to ignore case.
    if (withBoard)
        TestEnvironment::writeFile(sys + "/sys/class/dmi/id/board_vendor", "board co\n");
    QProcess p;
    // Setting a process environment replaces the inherited one, so it starts as a copy. Only the
    // child sees the partial root; this process keeps the full one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VELDMARK_SYSROOT"), sys);
    p.setProcessEnvironment(environment);
    p.start(probe(), {});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(QString::fromLatin1(p.readAllStandardOutput()).section(QLatin1Char(' '), 0, 0).trimmed(), id);
    QVERIFY(p.readAllStandardError().contains(message));
    // Compared byte for byte, so even a rewrite of the same record with other formatting would
    // fail.
    QCOMPARE(TestEnvironment::readFile(uniqueDeviceIdFilePath()), content);
}

void TestDeviceIdFile::stuckLockHolderOnlyDelays()
{
    UserLock holder(UniqueDeviceIdFileGuard::lockName());
    // The lock stays held while the probe runs. The probe must give up waiting, log that, and
    // still print the right id.
    QVERIFY(holder.tryLock());
    QProcess p;
    p.start(probe(), {});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(QString::fromLatin1(p.readAllStandardOutput().trimmed().split(' ').value(0)), makeDeviceUdid(kLive));
    QVERIFY(p.readAllStandardError().contains("file lock busy after 300 ms"));
}

QTEST_GUILESS_MAIN(TestDeviceIdFile)
#include "tst_deviceidfile.moc"
