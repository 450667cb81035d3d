// The channel store's files: config.ini [CPS] in the install root and the hashed backup under
// ProgramData. This program carries no ":/cps_config/CPS_INFO" resource.
#include "cps/CpsInfoStore.h"

#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtTest>

namespace {

// Differs from the "0.9" in the stored records, so a version taken from the file instead of the
// program shows up.
const char *const kProgramVersion = "2.0.0";

// A backup record and its SHA-256, computed with Python's hashlib.
const QByteArray kBackupJson = R"([{"platform":"steam","sub_platform":"s1","track_id":"t1","version":"0.9"}])";
// Covers the JSON alone, without the line feed that follows it in the file.
const QByteArray kBackupHash = "ea22d16e5c7cab763037b8ac78ca53416ea54562c0a321b7ffb01600d9a1f24d";
// The backup record with an empty sub_platform and a matching hash, so only the rule about the
// sub-channel can reject it.
const QByteArray kNoSubJson = R"([{"platform":"steam","sub_platform":"","track_id":"t1","version":"0.9"}])";
const QByteArray kNoSubHash = "9b6e2ae2436deca20e4480a88229d104ddf24bc4e9327d4de32ad4dbeceba30a";
const QByteArray kEmptyArrayHash = "4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945";
// Valid JSON with a correct hash, but an object where the reader wants an array.
const QByteArray kObjectJson = R"({"platform":"steam"})";
const QByteArray kObjectHash = "5f00c8e6177656dfc0676005c23452fe19a04d1fa57ac95f2361cb9013139bd6";
// Cut off in the middle of the record but hashed as it stands, so it passes the hash check and
// fails only in the JSON parser.
const QByteArray kCutJson = R"([{"platform":"steam",)";
const QByteArray kCutHash = "c09070a1b98115d2df625011b227a8384660879a77e3dc94b3d56e6710b8cf89";

// Reads the variable on each call, so the path follows the environment in force at that moment.
// Call it only after the test has made its TestEnvironment.
QString backupPath()
{
    return qEnvironmentVariable("ProgramData") + QStringLiteral("/Nimbral/.cps_cache/VeldmarkLauncherGlobal.dat");
}

// Turns a row's word into file content. An unknown word gives empty bytes just like "emptyFile",
// so a mistyped row would quietly test an empty file; "none" ends up here too, but its callers
// write no file for it.
QByteArray backupBytes(const QString &kind)
{
    if (kind == QLatin1String("valid"))
        return kBackupJson + '\n' + kBackupHash;
    if (kind == QLatin1String("crlf"))
        return kBackupJson + "\r\n" + kBackupHash;
    if (kind == QLatin1String("noHashLine"))
        return kBackupJson;
    // A genuine hash of another record: its form is right and only the comparison can reject it.
    if (kind == QLatin1String("wrongHash"))
        return kBackupJson + '\n' + kNoSubHash;
    if (kind == QLatin1String("upperHash"))
        return kBackupJson + '\n' + kBackupHash.toUpper();
    // The reader splits at the last line feed, so here it takes JSON and hash together as the
    // content and finds an empty hash.
    if (kind == QLatin1String("lineFeedAfterHash"))
        return kBackupJson + '\n' + kBackupHash + '\n';
    if (kind == QLatin1String("emptyArray"))
        return "[]\n" + kEmptyArrayHash;
    if (kind == QLatin1String("notArray"))
        return kObjectJson + '\n' + kObjectHash;
    if (kind == QLatin1String("cutJson"))
        return kCutJson + '\n' + kCutHash;
    if (kind == QLatin1String("noSubPlatform"))
        return kNoSubJson + '\n' + kNoSubHash;
    if (kind == QLatin1String("emptyFile"))
        return QByteArray();
    return QByteArray();
}

// The field order matters, because iniFor fills the record by position.
struct IniRecord
{
    QString version, platform, subPlatform, trackId;
};

// The extra [Other] group lets a test see whether a rewrite keeps what does not belong to the
// store. Values go in raw, without the quoting QSettings would add, so they must be plain words.
QByteArray iniBytes(const IniRecord &r)
{
    return "[Other]\nkeep=yes\n\n[CPS]\nversion=" + r.version.toUtf8() + "\nplatform=" + r.platform.toUtf8()
           + "\nsub_platform=" + r.subPlatform.toUtf8() + "\ntrack_id=" + r.trackId.toUtf8() + "\n";
}

// Starts from a record that agrees with the valid backup and the program version, then changes one
// field at most. Each row therefore has a single reason for a rewrite; "same" falls through
// unchanged.
IniRecord iniFor(const QString &kind)
{
    IniRecord same{QString::fromLatin1(kProgramVersion), "steam", "s1", "t1"};
    if (kind == QLatin1String("emptySub"))
        same.subPlatform.clear();
    else if (kind == QLatin1String("otherPlatform"))
        same.platform = QStringLiteral("epic");
    else if (kind == QLatin1String("otherTrack"))
        same.trackId = QStringLiteral("t9");
    else if (kind == QLatin1String("otherSub"))
        same.subPlatform = QStringLiteral("s7");
    else if (kind == QLatin1String("oldVersion"))
        same.version = QStringLiteral("1.5.0");
    return same;
}

// Checks a written backup with Python: one line feed, the compact JSON before it, and its
// SHA-256 in lowercase hex after it with nothing following. Prints the JSON part on success.
QByteArray verifiedBackupJson(const QString &path)
{
    // Hashing in Python keeps the check independent of the code under test. A failed assertion
    // ends the script before it writes anything, so no JSON comes out.
    const char *script = "import hashlib,sys\n"
                         "d=open(sys.argv[1],'rb').read()\n"
                         "j,h=d.rsplit(b'\\n',1)\n"
                         "assert d.count(b'\\n')==1, 'one line feed'\n"
                         "assert hashlib.sha256(j).hexdigest().encode()==h, 'hash'\n"
                         "sys.stdout.buffer.write(j)\n";
    return TestEnvironment::runPython(QString::fromLatin1(script), {path});
}

} // namespace

// Each test that touches files makes its own TestEnvironment as a local, so files are not passed
// from one test to the next. The application version, set once before the first test, is the one
// thing they share.
class TestCpsInfoStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startUpRepair_data();
    void startUpRepair();
    void backupReadsAsAbsent_data();
    void backupReadsAsAbsent();
    void writtenBackupHasTheHashedLayout();
    void readOnlyBackupIsReplaced();
    void failedBackupWriteKeepsTheOldOne_data();
    void failedBackupWriteKeepsTheOldOne();
    void configIniKeepsOtherGroups();
    void removeBackupLeavesTheFolder();
    void nullRecordsAreRefused();
    void noResourceInThisProgram();
};

void TestCpsInfoStore::initTestCase()
{
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kProgramVersion));
}

// Backup present, damaged or absent against config.ini present, missing, empty or differing:
// the result and both files afterwards.
void TestCpsInfoStore::startUpRepair_data()
{
    QTest::addColumn<QString>("backup");
    QTest::addColumn<QString>("ini");
    QTest::addColumn<bool>("iniRewritten");
    QTest::addColumn<bool>("backupRewritten");

    QTest::newRow("no backup, no ini") << "none" << "missing" << false << false;
    // Without a backup there is nothing to compare with, so even a foreign channel in config.ini
    // stays.
    QTest::newRow("no backup, other ini") << "none" << "otherPlatform" << false << false;
    QTest::newRow("damaged backup, no ini") << "wrongHash" << "missing" << false << false;
    QTest::newRow("damaged backup, other ini") << "noHashLine" << "otherPlatform" << false << false;
    // This backup passes its hash check but counts as absent, so the differing track id is not
    // repaired.
    QTest::newRow("backup without sub-channel") << "noSubPlatform" << "otherTrack" << false << false;
    // In this row and the next two config.ini counts as absent: it is regenerated, while the
    // backup keeps its old bytes, including the stored version "0.9".
    QTest::newRow("ini missing") << "valid" << "missing" << true << false;
    QTest::newRow("ini empty file") << "valid" << "emptyFile" << true << false;
    QTest::newRow("ini empty sub-channel") << "valid" << "emptySub" << true << false;
    QTest::newRow("ini agrees") << "valid" << "same" << false << false;
    // The comparison looks at platform, track id and version only, so s7 against s1 causes no
    // rewrite.
    QTest::newRow("only sub-channel differs") << "valid" << "otherSub" << false << false;
    QTest::newRow("channel differs") << "valid" << "otherPlatform" << true << true;
    QTest::newRow("track id differs") << "valid" << "otherTrack" << true << true;
    // Here 1.5.0 stands against the program's 2.0.0. The channel agrees, yet both files are
    // written again to carry the new version.
    QTest::newRow("version differs") << "valid" << "oldVersion" << true << true;
    // The CR LF form is accepted on reading, and the rewrite brings the file back to a single line
    // feed, which the Python check insists on.
    QTest::newRow("backup with CR LF") << "crlf" << "otherPlatform" << true << true;
}

// Sets up both files from the row, runs the repair once and then judges each file separately:
// either the new values are in it, or it is still byte for byte what was there before.
void TestCpsInfoStore::startUpRepair()
{
    QFETCH(QString, backup);
    QFETCH(QString, ini);
    QFETCH(bool, iniRewritten);
    QFETCH(bool, backupRewritten);

    TestEnvironment env;
    const QString root = env.path(QStringLiteral("install"));
    QDir().mkpath(root);
    const QString iniPath = root + QStringLiteral("/config.ini");
    // Kept for the comparison at the end; for "none" it is empty and is not written.
    const QByteArray oldBackup = backupBytes(backup);
    if (backup != QLatin1String("none"))
        QVERIFY(TestEnvironment::writeFile(backupPath(), oldBackup));
    QByteArray oldIni;
    if (ini == QLatin1String("emptyFile"))
        QVERIFY(TestEnvironment::writeFile(iniPath, oldIni));
    else if (ini != QLatin1String("missing"))
        QVERIFY(TestEnvironment::writeFile(iniPath, oldIni = iniBytes(iniFor(ini))));

    // True in each row, including those with no usable backup, since having nothing to repair is
    // no failure.
    QVERIFY(cps_info_store::EnsureConfigInitConsistent(root));

    if (iniRewritten) {
        QSettings after(iniPath, QSettings::IniFormat);
        QCOMPARE(after.value(QStringLiteral("CPS/version")).toString(), QString::fromLatin1(kProgramVersion));
        QCOMPARE(after.value(QStringLiteral("CPS/platform")).toString(), QStringLiteral("steam"));
        QCOMPARE(after.value(QStringLiteral("CPS/sub_platform")).toString(), QStringLiteral("s1"));
        QCOMPARE(after.value(QStringLiteral("CPS/track_id")).toString(), QStringLiteral("t1"));
        // Only a config.ini that had content before the repair contains the [Other] group.
        if (!oldIni.isEmpty())
            QCOMPARE(after.value(QStringLiteral("Other/keep")).toString(), QStringLiteral("yes"));
    } else if (ini == QLatin1String("missing")) {
        QVERIFY(!QFile::exists(iniPath));
    } else {
        // Comparing bytes rather than values also catches a needless rewrite that would only
        // change the layout.
        QCOMPARE(TestEnvironment::readFile(iniPath), oldIni);
    }

    if (backup == QLatin1String("none")) {
        QVERIFY(!QFile::exists(backupPath()));
    } else if (backupRewritten) {
        const QJsonArray records = QJsonDocument::fromJson(verifiedBackupJson(backupPath())).array();
        QCOMPARE(records.size(), 1);
        const QJsonObject record = records.first().toObject();
        QCOMPARE(record.value(QStringLiteral("version")).toString(), QString::fromLatin1(kProgramVersion));
        QCOMPARE(record.value(QStringLiteral("platform")).toString(), QStringLiteral("steam"));
        QCOMPARE(record.value(QStringLiteral("sub_platform")).toString(), QStringLiteral("s1"));
        QCOMPARE(record.value(QStringLiteral("track_id")).toString(), QStringLiteral("t1"));
    } else {
        QCOMPARE(TestEnvironment::readFile(backupPath()), oldBackup);
    }
    // Holds for each row: the temporary file of a replacement must not stay behind, and without a
    // rewrite none may appear.
    QVERIFY(!QFile::exists(backupPath() + QStringLiteral(".tmp")));
}

void TestCpsInfoStore::backupReadsAsAbsent_data()
{
    QTest::addColumn<QString>("backup");
    QTest::addColumn<bool>("readable");

    // The two readable rows differ only in the line ending before the hash. The others each break
    // one condition: the layout, the hash, the JSON, its shape, the sub-channel or the presence of
    // a file.
    QTest::newRow("valid") << "valid" << true;
    QTest::newRow("CR before the line feed") << "crlf" << true;
    QTest::newRow("no hash line") << "noHashLine" << false;
    QTest::newRow("wrong hash") << "wrongHash" << false;
    QTest::newRow("hash in upper case") << "upperHash" << false;
    QTest::newRow("line feed after the hash") << "lineFeedAfterHash" << false;
    // The hash matches the two bytes "[]", so this one fails only for want of a first record.
    QTest::newRow("empty array") << "emptyArray" << false;
    QTest::newRow("object, not array") << "notArray" << false;
    QTest::newRow("cut JSON with its hash") << "cutJson" << false;
    QTest::newRow("empty sub-channel") << "noSubPlatform" << false;
    QTest::newRow("empty file") << "emptyFile" << false;
    QTest::newRow("no file") << "none" << false;
}

void TestCpsInfoStore::backupReadsAsAbsent()
{
    QFETCH(QString, backup);
    QFETCH(bool, readable);

    TestEnvironment env;
    if (backup != QLatin1String("none"))
        QVERIFY(TestEnvironment::writeFile(backupPath(), backupBytes(backup)));
    CpsInfo info;
    QCOMPARE(cps_info_store::ReadBackup(&info), readable);
    if (readable) {
        // The stored "version" never counts: the record describes the running program.
        QCOMPARE(info.version, QString::fromLatin1(kProgramVersion));
        QCOMPARE(info.platform, QStringLiteral("steam"));
        QCOMPARE(info.sub_platform, QStringLiteral("s1"));
        QCOMPARE(info.track_id, QStringLiteral("t1"));
    }
}

void TestCpsInfoStore::writtenBackupHasTheHashedLayout()
{
    TestEnvironment env;
    // The quote and the non-ASCII letter have to survive JSON escaping and UTF-8. Version "9.9" is
    // written as given but reads back as the program's 2.0.0.
    const CpsInfo written{QStringLiteral("9.9"), QStringLiteral("official"), QStringLiteral("ch\"1"),
                          QStringLiteral("tr\u00e4ck")};
    QVERIFY(cps_info_store::WriteBackup(written));
    QVERIFY(QFileInfo(backupPath()).absolutePath().endsWith(QLatin1String("/Nimbral/.cps_cache")));
    const QByteArray json = verifiedBackupJson(backupPath());
    // QJsonObject keeps its keys sorted, so the order in which they are listed here does not
    // affect the bytes compared.
    QCOMPARE(json, QJsonDocument(QJsonArray{QJsonObject{{"version", "9.9"}, {"platform", "official"},
                                                        {"sub_platform", "ch\"1"},
                                                        {"track_id", QStringLiteral("tr\u00e4ck")}}})
                       .toJson(QJsonDocument::Compact));
    CpsInfo read;
    QVERIFY(cps_info_store::ReadBackup(&read));
    QCOMPARE(read.version, QString::fromLatin1(kProgramVersion));
    QCOMPARE(read.platform, written.platform);
    QCOMPARE(read.sub_platform, written.sub_platform);
    QCOMPARE(read.track_id, written.track_id);
    QVERIFY(!QFile::exists(backupPath() + QStringLiteral(".tmp")));
}

void TestCpsInfoStore::readOnlyBackupIsReplaced()
{
    TestEnvironment env;
    QVERIFY(TestEnvironment::writeFile(backupPath(), backupBytes(QStringLiteral("valid"))));
    // The file itself becomes unwritable. A rename over it needs write permission on the folder
    // only, so the new backup must still go in, where opening the old file for writing would be
    // refused.
    QVERIFY(QFile::setPermissions(backupPath(), QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    QVERIFY(cps_info_store::WriteBackup({QStringLiteral("2.0.0"), QStringLiteral("epic"), QStringLiteral("s2"),
                                         QStringLiteral("t2")}));
    CpsInfo read;
    QVERIFY(cps_info_store::ReadBackup(&read));
    QCOMPARE(read.platform, QStringLiteral("epic"));
    QCOMPARE(read.sub_platform, QStringLiteral("s2"));
}

// The new backup goes in by a rename over the old one: when the write fails, the old backup
// is still there, whole, and the warning names the step that failed.
void TestCpsInfoStore::failedBackupWriteKeepsTheOldOne_data()
{
    QTest::addColumn<bool>("tmpIsFolder");
    QTest::addColumn<QString>("warning");
    // With a folder under the ".tmp" name the write stops at its first step, before the old backup
    // is involved.
    QTest::newRow("temporary file cannot be made") << true
        << QStringLiteral("^\\[CpsInfoStore\\] open backup file for write failed:");
    // Here the temporary file can be written, and only the last step, the rename, fails.
    QTest::newRow("rename over a folder fails") << false
        << QStringLiteral("^\\[CpsInfoStore\\] rename backup tmp->final failed");
}

void TestCpsInfoStore::failedBackupWriteKeepsTheOldOne()
{
    QFETCH(bool, tmpIsFolder);
    QFETCH(QString, warning);
    TestEnvironment env;
    const QByteArray old = backupBytes(QStringLiteral("valid"));
    // Either the ".tmp" name is taken by a folder, or the backup's own name is a non-empty
    // folder that rename(2) cannot replace.
    const QString kept = tmpIsFolder ? backupPath() : backupPath() + QStringLiteral("/inside");
    // In the rename case this also creates the folder that takes the backup's own name, with the
    // old bytes in a file inside it.
    QVERIFY(TestEnvironment::writeFile(kept, old));
    if (tmpIsFolder)
        QVERIFY(QDir().mkpath(backupPath() + QStringLiteral(".tmp")));
    // Together these two lines require exactly the expected warning: it must arrive, and any other
    // warning fails the test.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    QVERIFY(!cps_info_store::WriteBackup({QStringLiteral("2.0.0"), QStringLiteral("epic"), QStringLiteral("s2"),
                                          QStringLiteral("t2")}));
    QCOMPARE(TestEnvironment::readFile(kept), old);
    // After a failed rename the temporary file must be cleaned up. In the other case that name
    // belongs to the folder made above, so it is not checked.
    if (!tmpIsFolder)
        QVERIFY(!QFileInfo::exists(backupPath() + QStringLiteral(".tmp")));
}

void TestCpsInfoStore::configIniKeepsOtherGroups()
{
    TestEnvironment env;
    const QString root = env.path(QStringLiteral("install"));
    // The file starts with a foreign group, an old platform value and an unknown key inside [CPS].
    // The write may replace the platform but must keep the other two.
    QVERIFY(TestEnvironment::writeFile(root + QStringLiteral("/config.ini"),
                                       "[Game]\npath=/opt/veld\n[CPS]\nplatform=old\nextra=1\n"));
    // QSettings reads an unquoted comma in an ini value as a list separator, so "a,b" returns as
    // one string only if it was written quoted.
    QVERIFY(cps_info_store::WriteConfigIni(root, {QStringLiteral("2.0.0"), QStringLiteral("steam"),
                                                  QStringLiteral("s1"), QStringLiteral("a,b")}));
    CpsInfo read;
    QVERIFY(cps_info_store::ReadConfigIni(root, &read));
    QCOMPARE(read.version, QStringLiteral("2.0.0"));
    QCOMPARE(read.platform, QStringLiteral("steam"));
    QCOMPARE(read.sub_platform, QStringLiteral("s1"));
    QCOMPARE(read.track_id, QStringLiteral("a,b"));
    QSettings ini(root + QStringLiteral("/config.ini"), QSettings::IniFormat);
    QCOMPARE(ini.value(QStringLiteral("Game/path")).toString(), QStringLiteral("/opt/veld"));
    QCOMPARE(ini.value(QStringLiteral("CPS/extra")).toString(), QStringLiteral("1"));
}

void TestCpsInfoStore::removeBackupLeavesTheFolder()
{
    TestEnvironment env;
    QVERIFY(TestEnvironment::writeFile(backupPath(), backupBytes(QStringLiteral("valid"))));
    // Expects the line from the first call; the test fails if it does not arrive.
    QTest::ignoreMessage(QtInfoMsg, "[CpsInfoStore] hidden backup removed");
    cps_info_store::RemoveBackup();
    QVERIFY(!QFile::exists(backupPath()));
    QVERIFY(QFileInfo(QFileInfo(backupPath()).absolutePath()).isDir());
    cps_info_store::RemoveBackup(); // nothing there: no line, no harm
}

void TestCpsInfoStore::nullRecordsAreRefused()
{
    TestEnvironment env;
    // A readable backup is in place, so the refusal that follows can come only from the null
    // pointer and not from a missing file.
    QVERIFY(TestEnvironment::writeFile(backupPath(), backupBytes(QStringLiteral("valid"))));
    QVERIFY(!cps_info_store::ReadBackup(nullptr));
    QVERIFY(!cps_info_store::ReadConfigIni(env.root(), nullptr));
}

void TestCpsInfoStore::noResourceInThisProgram()
{
    CpsInfo info;
    // The text must match exactly, which shows that the call stopped at the missing resource and
    // not at a later step such as opening or parsing it.
    QTest::ignoreMessage(QtWarningMsg, "[CpsInfoStore] CPS_INFO resource not found, treat as non-cps package");
    QVERIFY(!cps_info_store::ReadInjectedCpsInfo(&info));
}

QTEST_GUILESS_MAIN(TestCpsInfoStore)
#include "tst_cpsinfostore.moc"
