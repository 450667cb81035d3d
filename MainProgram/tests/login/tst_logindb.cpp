/*
 * Exercises the login database and the key material that encrypts its rows. Most database tests
 * make a private root with makeRoot(), open a LoginDbManager in it, write a row through
 * writeLoginRecord() or the independent Python writer, and compare what query() returns with the
 * base record. Logged lines and remembered secret texts are collected in lists shared by the whole
 * run: init() empties the recent lines before each test, and cleanupTestCase() searches the
 * complete log for the secrets. Settings must be reloaded after a root is made and before key
 * material is first read.
 */
#include "Login/logindbmanager.h"

#include "LoginRecordWriter.h"
#include "PeerProcess.h"
#include "TestEnvironment.h"
#include "launcher_core_settings.h"
#include "platform/RegistryStore.h"
#include "platform/UserDataProtection.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

#include <memory>
#include <sys/stat.h>

namespace {

// Holds the protected values KEY and IV. The registry store keeps this path in lower case on disk,
// as the .ini paths further down show.
const QString kKeyPath = QStringLiteral("Software\\nimbral\\VeldmarkLauncherGlobal");
// Protected blobs are bound to this text plus one zero byte, so a root with another setting could
// not open them.
const QString kEntropySetting = QStringLiteral("tstLoginE1");
// 24 one-byte characters are 192 bits, the AES-192 key size; the 16 of the IV are one cipher
// block.
const QRegularExpression kKeyText(QStringLiteral("^[A-Za-z0-9]{24}$"));
const QRegularExpression kIvText(QStringLiteral("^[A-Za-z0-9]{16}$"));

// Every message of the whole run, and those since the last take().
class MessageLog
{
public:
    static void install() { qInstallMessageHandler(&MessageLog::handle); }
    // Hands over the recent lines and empties the list under one lock, so a line logged from
    // another thread lands either in this result or in the next one. The complete list is not
    // touched.
    static QStringList take()
    {
        QMutexLocker lock(&s_mutex);
        return std::exchange(s_recent, {});
    }
    static QStringList all()
    {
        QMutexLocker lock(&s_mutex);
        return s_all;
    }

private:
    // The message type is dropped, so tests compare text alone. The line is also printed here,
    // because installing this handler replaces the one that printed before.
    static void handle(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        QMutexLocker lock(&s_mutex);
        s_recent.append(text);
        s_all.append(text);
        fprintf(stderr, "%s\n", qPrintable(text));
    }
    // Guards both lists: Qt calls the handler on whichever thread logs.
    static inline QMutex s_mutex;
    static inline QStringList s_recent;
    static inline QStringList s_all;
};

// Texts that must never reach a log line.
QStringList &secrets()
{
    // One list for the whole process. It only grows, and duplicates do no harm because it is only
    // searched.
    static QStringList list;
    return list;
}

// Returns its argument, so a call can be wrapped without the caller storing the text first.
QString remembered(const QString &text)
{
    secrets().append(text);
    return text;
}

// Not a plain getter: it creates the key when none is stored. A test that checks for missing key
// material must do so before calling this or iv().
QString key()
{
    return remembered(getOrCreateKey());
}

QString iv()
{
    return remembered(getOrCreateIV());
}

// The string values hold no quotes or backslashes, and must not: recordConversion() pastes them
// into JSON text without escaping.
QJsonObject baseRecord()
{
    return QJsonObject{{"channelUid", "uid-at-channel-4410"},
                       {"channelName", "nimbral_mail"},
                       {"channelToken", "fixture-channel-token-7f3a"},
                       {"expireTime", 1893456000000.0},
                       {"nxiToken", "fixture-nxi-token-91bc"},
                       {"sdkUid", "sdk-uid-5521"},
                       {"channelAppId", "app-77"},
                       {"unionid", "union-3c0d"},
                       {"accountName", "player@example.org"},
                       {"passportId", 9001}};
}

// Same order as baseFields() and fieldsOf(); recordConversion() uses an index in this list to
// replace an entry of the expected fields.
const QStringList kFieldNames = {"channelUid", "channelName", "channelToken", "expireTime", "nxiToken",
                                 "sdkUid", "channelAppId", "unionid", "accountName", "passportId"};

// The base record as query must give it, field by field.
QStringList baseFields()
{
    // The numbers appear as digit text: expireTime goes in as the double 1893456000000.0 and comes
    // back without a fraction.
    return {"uid-at-channel-4410", "nimbral_mail", "fixture-channel-token-7f3a", "1893456000000",
            "fixture-nxi-token-91bc", "sdk-uid-5521", "app-77", "union-3c0d", "player@example.org", "9001"};
}

// Flattens the struct into one list, so a single comparison covers all ten fields and a mismatch
// is reported with its index.
QStringList fieldsOf(const LoginData &data)
{
    return {data.channelUid, data.channelName, data.channelToken, data.expireTime, data.nxiToken,
            data.sdkUid, data.channelAppId, data.unionid, data.accountName, QString::number(data.passportId)};
}

// Follows the current APPDATA, so call it only after the test's root is made. The spelling of the
// file name must match the name passed to init().
QString databaseFile()
{
    return LoginDbManager::dataFolder() + QStringLiteral("/presistentData.db");
}

// A private root with the entropy setting that tests and the demo use.
std::unique_ptr<TestEnvironment> makeRoot()
{
    // The caller keeps the returned object for the whole test. reload() comes after setSettings(),
    // so that the entropy setting of this root is in effect before any key material is made.
    auto env = std::make_unique<TestEnvironment>();
    env->setSettings({{QStringLiteral("loginKeyEntropy"), kEntropySetting}});
    launcher_core::settings::reload();
    return env;
}

// Writes a row with the independent Python writer.
bool writeRowInPython(const QString &recordText, const QJsonObject &extra = {})
{
    // The extra members go in first, so key, iv and record win over members of the same name.
    // Calling key() and iv() here creates missing material, which the manager then shares with the
    // Python writer.
    QJsonObject order = extra;
    order.insert("key", key());
    order.insert("iv", iv());
    order.insert("record", recordText);
    QString error;
    const QByteArray out = PeerProcess::runOnce(QStringLiteral("login_record.py"), {QStringLiteral("write"), databaseFile()},
                                                QJsonDocument(order).toJson(QJsonDocument::Compact), &error);
    if (out.trimmed() != "ok")
        qWarning("login_record.py failed: %s", qPrintable(error));
    return out.trimmed() == "ok";
}

// Empty output is the sign of failure; the reason is logged and the caller sees it as JSON that
// does not parse to what it expects.
QByteArray runPeer(const QStringList &arguments, const QJsonObject &order = {})
{
    QString error;
    const QByteArray out = PeerProcess::runOnce(QStringLiteral("login_record.py"), arguments,
                                                QJsonDocument(order).toJson(QJsonDocument::Compact), &error);
    if (out.isEmpty())
        qWarning("login_record.py failed: %s", qPrintable(error));
    return out;
}

// A second implementation to compare with. An empty result means openssl did not start, timed out
// or failed; it can't be confused with a good one, since even empty plain text encrypts to a
// 16-byte block.
QByteArray openssl(const QByteArray &data, const QByteArray &cipherKey, const QByteArray &cipherIv, bool decrypt)
{
    QStringList arguments = {"enc", "-aes-192-cbc", "-K", QString::fromLatin1(cipherKey.toHex()), "-iv",
                             QString::fromLatin1(cipherIv.toHex())};
    // With -nopad the padding stays in the output, where the test can check its bytes.
    if (decrypt)
        arguments << "-d" << "-nopad";
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForStarted(10000))
        return {};
    process.write(data);
    // Marks the end of the input. Without it openssl would wait for more data until the 30-second
    // limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

// The blob as stored, still protected; dpapiUnprotect() turns it into the text.
QByteArray storedValue(const QString &name)
{
    return RegistryStore::value(RegistryHive::CurrentUser, kKeyPath, name).toByteArray();
}

bool anyStartsWith(const QStringList &lines, const QString &prefix)
{
    return std::any_of(lines.cbegin(), lines.cend(), [&prefix](const QString &line) { return line.startsWith(prefix); });
}

// Counts lines, not occurrences: a line holding the text twice counts once.
int countContaining(const QStringList &lines, const QString &text)
{
    return int(std::count_if(lines.cbegin(), lines.cend(), [&text](const QString &line) { return line.contains(text); }));
}

// Puts the default protector back whatever a test did.
struct ProtectorGuard {
    // A destructor also runs when a failed QVERIFY returns early from the test. A failing
    // protector left installed would spoil the key material of the tests that follow.
    ~ProtectorGuard() { setKeyMaterialProtector({}); }
};

} // namespace

// Qt Test runs the slots in the order they are declared, with init() before each test and once for
// each data row. Tests that touch the store make their own root, apart from
// instanceUsesTheLaunchersFile(), which works in the folders given by ctest.
class TestLoginDb : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void aes192Cbc_data();
    void aes192Cbc();
    void aes192CbcRefusesOtherSizes_data();
    void aes192CbcRefusesOtherSizes();

    void generateRandomStringDraws_data();
    void generateRandomStringDraws();
    void generateRandomStringUsesTheWholeAlphabet();

    void firstRunCreatesDatabase();
    void clearEmptiesTheTable();
    void fileThatIsNotADatabase();
    void dataFolderCannotBeMade();

    void firstReadCreatesKeyMaterial();
    void keyMaterialRecovers_data();
    void keyMaterialRecovers();
    void failingProtectorKeepsStoredValue_data();
    void failingProtectorKeepsStoredValue();
    void replacedMasterKeyRegenerates();

    void recordConversion_data();
    void recordConversion();
    void recordShapes_data();
    void recordShapes();
    void writtenRecordReadsIndependently();

    void instanceUsesTheLaunchersFile();

    void cleanupTestCase();
};

void TestLoginDb::initTestCase()
{
    MessageLog::install();
    // mid(0, 9) leaves out the last field, passportId: its text 9001 is short enough to turn up in
    // an unrelated line.
    secrets() << baseFields().mid(0, 9);
}

void TestLoginDb::init()
{
    // Discards lines of earlier tests, so a comparison with an empty list speaks for the current
    // test alone.
    MessageLog::take();
}

void TestLoginDb::aes192Cbc_data()
{
    QTest::addColumn<QByteArray>("cipherKey");
    QTest::addColumn<QByteArray>("cipherIv");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("expectedStart");
    QTest::addColumn<int>("expectedSize");

    const QByteArray textKey = "ABCDEFGHIJKLMNOPQRSTUVWX";
    const QByteArray textIv = "0123456789abcdef";
    // The published vector has no padding: its 64 bytes of ciphertext are compared as the start,
    // and a full padding block brings the size to 80.
    QTest::newRow("NIST CBC-AES192 vector")
        << QByteArray::fromHex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b")
        << QByteArray::fromHex("000102030405060708090a0b0c0d0e0f")
        << QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                               "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710")
        << QByteArray::fromHex("4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
                               "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd")
        << 80;
    // The size is the next multiple of 16 above the plain size: 0 and 15 bytes give 16, while 16
    // and 23 give 32. These rows have no expected start, which startsWith() accepts, so the
    // comparison with openssl decides.
    QTest::newRow("0 bytes") << textKey << textIv << QByteArray() << QByteArray() << 16;
    QTest::newRow("15 bytes") << textKey << textIv << QByteArray("fifteen bytes!!") << QByteArray() << 16;
    QTest::newRow("16 bytes") << textKey << textIv << QByteArray("sixteen bytes!!!") << QByteArray() << 32;
    QTest::newRow("23 bytes, the environment") << textKey << textIv << QByteArray("official_global_release")
                                               << QByteArray() << 32;
}

void TestLoginDb::aes192Cbc()
{
    QFETCH(QByteArray, cipherKey);
    QFETCH(QByteArray, cipherIv);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, expectedStart);
    QFETCH(int, expectedSize);
    const QByteArray cipher = aes192CbcEncrypt(plain, cipherKey, cipherIv);
    QCOMPARE(cipher.size(), expectedSize);
    QVERIFY(cipher.startsWith(expectedStart));
    QCOMPARE(cipher, openssl(plain, cipherKey, cipherIv, false));
    // PKCS#7: the plain text, then as many bytes of the pad length as fill the last block.
    const int pad = expectedSize - int(plain.size());
    // For 23 bytes in 32 the decrypted text ends in nine bytes of value 9; for 16 bytes in 32 it
    // ends in a whole block of value 16.
    QCOMPARE(openssl(cipher, cipherKey, cipherIv, true), plain + QByteArray(pad, char(pad)));
    // The same key material always gives the same ciphertext (the row key relies on it).
    QCOMPARE(aes192CbcEncrypt(plain, cipherKey, cipherIv), cipher);
}

void TestLoginDb::aes192CbcRefusesOtherSizes_data()
{
    QTest::addColumn<QByteArray>("cipherKey");
    QTest::addColumn<QByteArray>("cipherIv");
    QTest::newRow("23-byte key") << QByteArray(23, 'k') << QByteArray(16, 'i');
    QTest::newRow("25-byte key") << QByteArray(25, 'k') << QByteArray(16, 'i');
    // A valid size for AES-256, yet refused: the cipher is fixed to 24-byte keys and does not pick
    // a variant by key length.
    QTest::newRow("32-byte key") << QByteArray(32, 'k') << QByteArray(16, 'i');
    QTest::newRow("empty key") << QByteArray() << QByteArray(16, 'i');
    QTest::newRow("15-byte IV") << QByteArray(24, 'k') << QByteArray(15, 'i');
    QTest::newRow("17-byte IV") << QByteArray(24, 'k') << QByteArray(17, 'i');
}

void TestLoginDb::aes192CbcRefusesOtherSizes()
{
    QFETCH(QByteArray, cipherKey);
    QFETCH(QByteArray, cipherIv);
    // Empty output can only mean a refusal, since an accepted call returns at least one block. The
    // second check makes sure that empty input does not slip past the size test.
    QVERIFY(aes192CbcEncrypt("official_global_release", cipherKey, cipherIv).isEmpty());
    QVERIFY(aes192CbcEncrypt(QByteArray(), cipherKey, cipherIv).isEmpty());
}

// A draw is cut to its low six bits, giving 0 to 63, and 62 and 63 are thrown away. Taking them
// modulo 62 instead would make the first two characters more likely than the others.
void TestLoginDb::generateRandomStringDraws_data()
{
    QTest::addColumn<QList<quint64>>("draws");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("expected");
    QTest::newRow("62 and 63 are drawn again") << QList<quint64>{62, 63, 0} << 1 << "A";
    // The last byte 0xD9 has the low six bits 011001, which is 25, the index of Z.
    QTest::newRow("only the low six bits count") << QList<quint64>{0xFFFFFFFFFFFFFFD9ull} << 1 << "Z";
    // The first draw still counts as 63 after the cut and is dropped; 26 is the first index after
    // the capitals, so it gives a.
    QTest::newRow("high bits do not save a 63") << QList<quint64>{0x8000000000000000ull | 63, 26} << 1 << "a";
    // The alphabet is A to Z at 0 to 25, a to z at 26 to 51, and the digits at 52 to 61.
    QTest::newRow("first digit") << QList<quint64>{52} << 1 << "0";
    QTest::newRow("last character") << QList<quint64>{61} << 1 << "9";
    // 0, 1 and 2 give A, B and C, with 62 and 63 skipped on the way; 67 is cut to 3 and gives D.
    QTest::newRow("several") << QList<quint64>{0, 1, 62, 2, 63, 64 + 3} << 4 << "ABCD";
    QTest::newRow("nothing asked") << QList<quint64>{} << 0 << "";
}

void TestLoginDb::generateRandomStringDraws()
{
    QFETCH(QList<quint64>, draws);
    QFETCH(int, length);
    QFETCH(QString, expected);
    int used = 0;
    const QString text = generateRandomString(length, [&]() -> quint64 {
        // Once the list is used up the source returns 0 but goes on counting, so drawing too often
        // shows up as a wrong count and not as an index out of range.
        return used < draws.size() ? draws.at(used++) : (++used, 0);
    });
    QCOMPARE(text, expected);
    QCOMPARE(used, int(draws.size()));
}

void TestLoginDb::generateRandomStringUsesTheWholeAlphabet()
{
    // Each of the 62 characters is expected about 65 times in 4000, so one that never appears
    // points to a gap in the alphabet and not to chance.
    const QString text = generateRandomString(4000);
    QCOMPARE(text.size(), 4000);
    QSet<QChar> seen;
    for (const QChar c : text) {
        QVERIFY2((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'), qPrintable(QString(c)));
        seen.insert(c);
    }
    QCOMPARE(seen.size(), 62);
}

void TestLoginDb::firstRunCreatesDatabase()
{
    auto env = makeRoot();
    const QString folder = env->path(QStringLiteral("appdata/VeldmarkLauncherGlobal/data"));
    QCOMPARE(LoginDbManager::dataFolder(), folder);
    // Checked after dataFolder() was called: asking for the path must not create anything; that is
    // left to init().
    QVERIFY(!QFileInfo::exists(env->path(QStringLiteral("appdata/VeldmarkLauncherGlobal"))));
    LoginDbManager db;
    QVERIFY(db.init(QStringLiteral("presistentData.db")));
    QVERIFY(QFileInfo(folder).isDir());
    QVERIFY(QFileInfo(folder + QStringLiteral("/presistentData.db")).isFile());
    // The table is described by the Python peer, so the check does not lean on the manager's own
    // reading of the file.
    const QJsonArray columns = QJsonDocument::fromJson(runPeer({QStringLiteral("schema"), databaseFile()})).array();
    QCOMPARE(columns, (QJsonArray{QJsonArray{"env", "BLOB", 1}, QJsonArray{"data", "BLOB", 0}}));

    // A marker value: a query that finds no row must leave the caller's text alone.
    QString json = QStringLiteral("untouched");
    QVERIFY(!db.queryJson(json));
    QCOMPARE(json, QStringLiteral("untouched"));
    LoginData data;
    QVERIFY(!db.query(data));
    QCOMPARE(fieldsOf(data), fieldsOf(LoginData()));
    // An empty table is a normal state, so the failed queries above must not log anything.
    QCOMPARE(MessageLog::take(), QStringList());
    // A second open of the same file finds the table.
    LoginDbManager again;
    QVERIFY(again.init(QStringLiteral("presistentData.db")));
}

void TestLoginDb::clearEmptiesTheTable()
{
    auto env = makeRoot();
    LoginDbManager db;
    QVERIFY(db.init(QStringLiteral("presistentData.db")));
    // Clearing a table that is already empty counts as success.
    QVERIFY(db.clear());
    QString error;
    QVERIFY2(writeLoginRecord(baseRecord(), &error), qPrintable(error));
    LoginData data;
    QVERIFY(db.query(data));
    QCOMPARE(fieldsOf(data), baseFields());
    QVERIFY(db.clear());
    // A fresh struct is needed, because a failed query leaves its target unchanged and data still
    // holds the base record.
    LoginData after;
    QVERIFY(!db.query(after));
    QCOMPARE(fieldsOf(after), fieldsOf(LoginData()));
    QCOMPARE(MessageLog::take(), QStringList());
}

void TestLoginDb::fileThatIsNotADatabase()
{
    auto env = makeRoot();
    // The file has to be in place before init(), which would otherwise create a good database
    // there.
    QVERIFY(TestEnvironment::writeFile(databaseFile(), QByteArray(4096, 'n')));
    LoginDbManager db;
    QVERIFY(!db.init(QStringLiteral("presistentData.db")));
    // take() after each call ties the lines to that call. Only the prefix is compared, since the
    // rest is the database's own error text.
    QStringList lines = MessageLog::take();
    QVERIFY2(anyStartsWith(lines, QStringLiteral("[LoginDB] create table failed:")), qPrintable(lines.join('\n')));
    QString json;
    // A failed init() leaves an object that can still be called: query and clear return false and
    // log their own line.
    QVERIFY(!db.queryJson(json));
    lines = MessageLog::take();
    QVERIFY2(anyStartsWith(lines, QStringLiteral("Query failed:")), qPrintable(lines.join('\n')));
    QVERIFY(!db.clear());
    lines = MessageLog::take();
    QVERIFY2(anyStartsWith(lines, QStringLiteral("[LoginDB] clear failed:")), qPrintable(lines.join('\n')));
    // The file is left as it was.
    QCOMPARE(TestEnvironment::readFile(databaseFile()), QByteArray(4096, 'n'));
}

void TestLoginDb::dataFolderCannotBeMade()
{
    auto env = makeRoot();
    // A plain file where a folder must be: no one can make folders below it, root included.
    const QString plain = env->path(QStringLiteral("appdata-file"));
    QVERIFY(TestEnvironment::writeFile(plain, "a file"));
    // Changed after makeRoot(), so that the folder asked for lies below the plain file. The
    // expected path further down shows that the new value is used.
    qputenv("APPDATA", QFile::encodeName(plain));
    LoginDbManager db;
    QVERIFY(!db.init(QStringLiteral("presistentData.db")));
    QStringList lines = MessageLog::take();
    // Exactly one line: init() stops at the folder and does not go on to report a failed table as
    // well.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.at(0).startsWith(QStringLiteral("create dir failed:")), qPrintable(lines.at(0)));
    QVERIFY(lines.at(0).contains(plain + QStringLiteral("/VeldmarkLauncherGlobal/data")));
    LoginData data;
    QVERIFY(!db.query(data));
    lines = MessageLog::take();
    QVERIFY2(anyStartsWith(lines, QStringLiteral("Query failed:")), qPrintable(lines.join('\n')));
    QVERIFY(!db.clear());
    lines = MessageLog::take();
    QVERIFY2(anyStartsWith(lines, QStringLiteral("[LoginDB] clear failed:")), qPrintable(lines.join('\n')));
}

void TestLoginDb::firstReadCreatesKeyMaterial()
{
    auto env = makeRoot();
    const QString registryFile = env->path(QStringLiteral("registry/HKCU/software/nimbral/veldmarklauncherglobal.ini"));
    LoginDbManager db;
    QVERIFY(db.init(QStringLiteral("presistentData.db")));
    // Opening the database does not need key material. The first query does, because it must
    // encrypt the environment text to look up the row.
    QVERIFY(!QFileInfo::exists(registryFile));
    QString json;
    QVERIFY(!db.queryJson(json));
    QVERIFY(QFileInfo::exists(registryFile));

    const QString keyText = key();
    const QString ivText = iv();
    QVERIFY2(kKeyText.match(keyText).hasMatch(), "KEY is 24 characters of the alphabet");
    QVERIFY2(kIvText.match(ivText).hasMatch(), "IV is 16 characters of the alphabet");
    // A second read must return the stored text; a newly drawn one would make existing rows
    // unreadable.
    QCOMPARE(getOrCreateKey(), keyText);
    QCOMPARE(getOrCreateIV(), ivText);

    QSettings stored(registryFile, QSettings::IniFormat);
    // The zero byte is added as an explicit one-byte array, because a C string literal would end
    // at the zero and add nothing.
    const QByteArray entropy = kEntropySetting.toUtf8() + QByteArray(1, '\0');
    for (const auto &[name, text] : {std::pair{QStringLiteral("KEY"), keyText}, std::pair{QStringLiteral("IV"), ivText}}) {
        const QVariant value = stored.value(name);
        QCOMPARE(value.typeId(), int(QMetaType::QByteArray));
        QVERIFY(value.toByteArray().startsWith("VMP1"));
        // Bound to the setting followed by one zero byte.
        QCOMPARE(UserDataProtection::unprotect(value.toByteArray(), entropy), text.toUtf8());
        // The setting without the zero byte must not open the blob, which proves that the byte is
        // part of the binding.
        QVERIFY(UserDataProtection::unprotect(value.toByteArray(), kEntropySetting.toUtf8()).isEmpty());
    }
    const QByteArray fileText = TestEnvironment::readFile(registryFile);
    QVERIFY(!fileText.contains(keyText.toUtf8()));
    QVERIFY(!fileText.contains(ivText.toUtf8()));
    QCOMPARE(MessageLog::take(), QStringList());
}

void TestLoginDb::keyMaterialRecovers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QStringList>("expectedLog");
    // Deleted values are replaced silently, as on a first run. A damaged IV is logged, while a
    // damaged KEY is replaced without a line.
    const QStringList none;
    const QStringList ivLine{QStringLiteral("IV decrypt failed, regenerating...")};
    QTest::newRow("IV deleted") << "IV" << "delete" << none;
    QTest::newRow("IV blob damaged") << "IV" << "flip" << ivLine;
    QTest::newRow("IV opens to 15 bytes") << "IV" << "short" << ivLine;
    QTest::newRow("IV opens to 17 bytes") << "IV" << "long" << ivLine;
    QTest::newRow("KEY deleted") << "KEY" << "delete" << none;
    QTest::newRow("KEY blob damaged") << "KEY" << "flip" << none;
    QTest::newRow("KEY opens to 23 bytes") << "KEY" << "short" << none;
}

void TestLoginDb::keyMaterialRecovers()
{
    QFETCH(QString, name);
    QFETCH(QString, damage);
    QFETCH(QStringList, expectedLog);
    auto env = makeRoot();
    LoginDbManager db;
    QVERIFY(db.init(QStringLiteral("presistentData.db")));
    QVERIFY(writeLoginRecord(baseRecord()));
    LoginData data;
    // Shows that the row opens before the damage, so the failure later on is due to the damage
    // alone.
    QVERIFY(db.query(data));
    const bool isKey = name == QLatin1String("KEY");
    const QString old = isKey ? key() : iv();
    // The undamaged partner, which must come through the repair unchanged.
    const QString other = isKey ? iv() : key();

    if (damage == QLatin1String("delete")) {
        QVERIFY(RegistryStore::removeValue(RegistryHive::CurrentUser, kKeyPath, name));
    } else if (damage == QLatin1String("flip")) {
        QByteArray blob = storedValue(name);
        // Flips one bit near the end: the length and the leading marker stay right, so the damage
        // is only noticed when the blob is opened.
        blob[blob.size() - 3] = char(blob.at(blob.size() - 3) ^ 0x20);
        QVERIFY(RegistryStore::setValue(RegistryHive::CurrentUser, kKeyPath, name, blob));
    } else {
        // These blobs are protected correctly and do open, so only a check of the text length can
        // reject them: a 24-character KEY becomes 23, a 16-character IV becomes 15 or 17.
        const QByteArray text = damage == QLatin1String("short") ? old.toUtf8().chopped(1) : old.toUtf8() + 'x';
        QVERIFY(RegistryStore::setValue(RegistryHive::CurrentUser, kKeyPath, name, dpapiProtect(text)));
    }
    MessageLog::take();

    // The next read makes new material, so the old row no longer opens.
    LoginData after;
    QVERIFY(!db.query(after));
    // No parse error is expected next to the IV line: with either text replaced, the encrypted
    // environment differs too, so the old row is not even found.
    QCOMPARE(MessageLog::take(), expectedLog);
    const QString fresh = isKey ? key() : iv();
    QVERIFY(fresh != old);
    QVERIFY((isKey ? kKeyText : kIvText).match(fresh).hasMatch());
    QCOMPARE(isKey ? iv() : key(), other);
    // Reads the store directly, to show that the new text was saved and is not just held in
    // memory.
    QCOMPARE(dpapiUnprotect(storedValue(name)), fresh.toUtf8());
    // It stays: the next reads use it without a word.
    QCOMPARE(isKey ? getOrCreateKey() : getOrCreateIV(), fresh);
    QVERIFY(writeLoginRecord(baseRecord()));
    QVERIFY(db.query(after));
    QCOMPARE(fieldsOf(after), baseFields());
    QCOMPARE(MessageLog::take(), QStringList());
}

void TestLoginDb::failingProtectorKeepsStoredValue_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("damage");
    QTest::newRow("KEY damaged") << "KEY" << "flip";
    QTest::newRow("IV damaged") << "IV" << "flip";
    QTest::newRow("KEY missing") << "KEY" << "delete";
}

void TestLoginDb::failingProtectorKeepsStoredValue()
{
    QFETCH(QString, name);
    QFETCH(QString, damage);
    auto env = makeRoot();
    ProtectorGuard guard;
    LoginDbManager db;
    QVERIFY(db.init(QStringLiteral("presistentData.db")));
    const QString oldKey = key();
    const QString oldIv = iv();
    if (damage == QLatin1String("delete")) {
        QVERIFY(RegistryStore::removeValue(RegistryHive::CurrentUser, kKeyPath, name));
    } else {
        QByteArray blob = storedValue(name);
        blob[10] = char(blob.at(10) ^ 0x01);
        QVERIFY(RegistryStore::setValue(RegistryHive::CurrentUser, kKeyPath, name, blob));
    }
    const QByteArray storedBefore = storedValue(name);
    int protectCalls = 0;
    // An empty result is how a protector reports failure. The counter shows how often saving was
    // tried.
    setKeyMaterialProtector([&protectCalls](const QByteArray &) {
        ++protectCalls;
        return QByteArray();
    });
    MessageLog::take();

    const bool isKey = name == QLatin1String("KEY");
    const QString first = isKey ? key() : iv();
    QVERIFY((isKey ? kKeyText : kIvText).match(first).hasMatch());
    QVERIFY(first != (isKey ? oldKey : oldIv));
    // One text for the rest of the run, whatever the store holds.
    QCOMPARE(isKey ? getOrCreateKey() : getOrCreateIV(), first);
    // The text held in memory serves both writing and reading, so a login record still works
    // within this run although its key material could not be saved.
    QVERIFY(writeLoginRecord(baseRecord()));
    LoginData data;
    QVERIFY(db.query(data));
    QCOMPARE(fieldsOf(data), baseFields());
    QCOMPARE(isKey ? getOrCreateIV() : getOrCreateKey(), isKey ? oldIv : oldKey);

    // Several reads have happened by now, but saving was tried once: later reads take the text
    // from memory and do not try again.
    QCOMPARE(protectCalls, 1);
    // The empty result must not overwrite what was stored, even if that blob is damaged.
    QCOMPARE(storedValue(name), storedBefore);
    // Tells a value that is still missing from one that was stored empty, which the comparison of
    // the bytes might not.
    QCOMPARE(RegistryStore::contains(RegistryHive::CurrentUser, kKeyPath, name), damage != QLatin1String("delete"));
    const QStringList lines = MessageLog::take();
    // One tagged line for the failed save. The line about regenerating the IV has no such tag and
    // comes on top when the IV was the damaged value.
    QCOMPARE(countContaining(lines, QStringLiteral("[LoginDB]")), 1);
    QCOMPARE(countContaining(lines, QStringLiteral("IV decrypt failed, regenerating...")), isKey ? 0 : 1);
}

void TestLoginDb::replacedMasterKeyRegenerates()
{
    auto env = makeRoot();
    LoginDbManager db;
    QVERIFY(db.init(QStringLiteral("presistentData.db")));
    QVERIFY(writeLoginRecord(baseRecord()));
    // Read while the old master key is still in place; afterwards these texts can't be recovered
    // from the store.
    const QString oldKey = key();
    const QString oldIv = iv();
    // Another user's master key in its place: nothing stored opens any more.
    const QString keyFile = UserDataProtection::keyFilePath();
    QVERIFY(QFile::remove(keyFile));
    QByteArray otherKey(32, Qt::Uninitialized);
    for (char &c : otherKey)
        c = char(QRandomGenerator::global()->bounded(256));
    QVERIFY(TestEnvironment::writeFile(keyFile, otherKey));
    QVERIFY(QFile::setPermissions(keyFile, QFile::ReadOwner | QFile::WriteOwner));
    MessageLog::take();

    LoginData data;
    QVERIFY(!db.query(data));
    // Both texts are regenerated, but only the IV is logged, the same as for a single damaged
    // blob.
    QCOMPARE(MessageLog::take(), QStringList{QStringLiteral("IV decrypt failed, regenerating...")});
    QVERIFY(key() != oldKey);
    QVERIFY(iv() != oldIv);
    // The replaced master key is used as it is. Regenerating KEY and IV must not write a new one
    // over it.
    QCOMPARE(TestEnvironment::readFile(keyFile), otherKey);
    QVERIFY(writeLoginRecord(baseRecord()));
    QVERIFY(db.query(data));
    QCOMPARE(fieldsOf(data), baseFields());
}

void TestLoginDb::recordConversion_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("valueJson"); // empty: the member is left out
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    // expireTime drops the fraction toward zero: 12.9 gives 12 and -12.9 gives -12, where rounding
    // down would give -13.
    QTest::newRow("expireTime 12.9") << "expireTime" << "12.9" << "expireTime" << "12";
    QTest::newRow("expireTime -12.9") << "expireTime" << "-12.9" << "expireTime" << "-12";
    QTest::newRow("expireTime 0") << "expireTime" << "0" << "expireTime" << "0";
    // This is 2^53 + 1, which a double can't hold and would turn into 9007199254740992, so the
    // value has to be read as a 64-bit integer.
    QTest::newRow("expireTime beyond 2^53") << "expireTime" << "9007199254740993" << "expireTime" << "9007199254740993";
    // expireTime accepts JSON numbers only; text and booleans give 0. passportId below is more
    // lenient.
    QTest::newRow("expireTime as digits text") << "expireTime" << "\"123\"" << "expireTime" << "0";
    QTest::newRow("expireTime true") << "expireTime" << "true" << "expireTime" << "0";
    QTest::newRow("expireTime missing") << "expireTime" << "" << "expireTime" << "0";
    QTest::newRow("passportId 42") << "passportId" << "42" << "passportId" << "42";
    // passportId also converts text and booleans, and rounds a fraction: 12.5 gives 13, where
    // expireTime would cut it to 12. What can't be converted gives 0.
    QTest::newRow("passportId \"42\"") << "passportId" << "\"42\"" << "passportId" << "42";
    QTest::newRow("passportId true") << "passportId" << "true" << "passportId" << "1";
    QTest::newRow("passportId 12.5") << "passportId" << "12.5" << "passportId" << "13";
    QTest::newRow("passportId [1]") << "passportId" << "[1]" << "passportId" << "0";
    QTest::newRow("passportId \"x\"") << "passportId" << "\"x\"" << "passportId" << "0";
    QTest::newRow("passportId missing") << "passportId" << "" << "passportId" << "0";
    QTest::newRow("passportId large") << "passportId" << "8000000000000000001" << "passportId" << "8000000000000000001";
    // Text fields take JSON strings only; a number, an object or null leaves them empty and does
    // not fail the query.
    QTest::newRow("channelUid as a number") << "channelUid" << "12345" << "channelUid" << "";
    QTest::newRow("accountName as an object") << "accountName" << "{\"a\":1}" << "accountName" << "";
    QTest::newRow("nxiToken null") << "nxiToken" << "null" << "nxiToken" << "";
    QTest::newRow("unicode name") << "accountName" << "\"Spieler \u00e4\u00f6\u00fc \u73a9\u5bb6\"" << "accountName"
                                  << QString::fromUtf8("Spieler \u00e4\u00f6\u00fc \u73a9\u5bb6");
    // Member names are case-sensitive. This name is not in kFieldNames, so the base record stays
    // complete, and the empty field name means that no expected value changes.
    QTest::newRow("unknown members ignored") << "EXPIRETIME" << "5" << "" << "";
}

void TestLoginDb::recordConversion()
{
    QFETCH(QString, member);
    QFETCH(QString, valueJson);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    auto env = makeRoot();
    LoginDbManager db;
    QVERIFY(db.init(QStringLiteral("presistentData.db")));

    // The record text is put together by hand, so the value reaches the file as written.
    QStringList members;
    const QJsonObject base = baseRecord();
    for (const QString &name : kFieldNames) {
        if (name == member)
            continue;
        const QJsonValue value = base.value(name);
        // toInteger() writes expireTime as plain digits; formatting the double could bring in an
        // exponent.
        const QString text = value.isString() ? QStringLiteral("\"%1\"").arg(value.toString())
                                              : QString::number(value.toInteger());
        members << QStringLiteral("\"%1\":%2").arg(name, text);
    }
    if (!valueJson.isEmpty())
        members << QStringLiteral("\"%1\":%2").arg(member, valueJson);
    // A nested member with a known name: only the top level may be read, so the outer nxiToken
    // must win.
    members << QStringLiteral("\"extra\":{\"nxiToken\":\"nested\"}");
    QVERIFY(writeRowInPython(QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}')));

    LoginData data;
    QVERIFY(db.query(data));
    QStringList expectedFields = baseFields();
    if (!field.isEmpty())
        expectedFields[kFieldNames.indexOf(field)] = expected;
    QCOMPARE(fieldsOf(data), expectedFields);
    QCOMPARE(MessageLog::take(), QStringList());
}

void TestLoginDb::recordShapes_data()
{
    QTest::addColumn<bool>("writeRow");
    QTest::addColumn<QString>("recordText");
    QTest::addColumn<QString>("otherKeyFor"); // "", "env" or "data"
    QTest::addColumn<bool>("expected");
    QTest::addColumn<QString>("expectedLog"); // empty: no line at all
    // An array is a valid JSON document, so the query succeeds, but it has no members at the top
    // level and no field is filled.
    QTest::newRow("a JSON array") << true << "[1, 2, {\"accountName\": \"x\"}]" << "" << true << "";
    QTest::newRow("a bare JSON string is no document") << true << "\"just text\"" << "" << false
                                                       << "QJsonParseError failed:";
    QTest::newRow("text that is not JSON") << true << "accountName=player" << "" << false << "QJsonParseError failed:";
    QTest::newRow("JSON cut short") << true << "{\"accountName\": \"pla" << "" << false << "QJsonParseError failed:";
    // An empty record fails silently, like a missing row; it is not passed on as broken JSON.
    QTest::newRow("an empty record") << true << "" << "" << false << "";
    QTest::newRow("no row") << false << "" << "" << false << "";
    // The environment is encrypted under a different KEY, so the lookup matches no row and the
    // result is the same as for an empty table.
    QTest::newRow("row key under another KEY") << true << "{\"accountName\": \"other\"}" << "env" << false << "";
    // Here the row is found but its record decrypts to garbage or nothing, which is reported as a
    // parse error.
    QTest::newRow("record under another KEY")
        << true << QString::fromUtf8(QJsonDocument(baseRecord()).toJson()) << "data" << false << "QJsonParseError failed:";
}

void TestLoginDb::recordShapes()
{
    QFETCH(bool, writeRow);
    QFETCH(QString, recordText);
    QFETCH(QString, otherKeyFor);
    QFETCH(bool, expected);
    QFETCH(QString, expectedLog);
    auto env = makeRoot();
    LoginDbManager db;
    QVERIFY(db.init(QStringLiteral("presistentData.db")));
    if (writeRow) {
        QJsonObject extra;
        // The replacement key has 24 characters, so the writer gets a key of valid size that is
        // merely the wrong one.
        if (!otherKeyFor.isEmpty())
            extra.insert(otherKeyFor + QStringLiteral("_key"), QStringLiteral("OtherKeyOfAnotherUser000"));
        QVERIFY(writeRowInPython(recordText, extra));
    }
    MessageLog::take();
    LoginData data;
    // Preset values show that the struct is left alone in each of these cases, including the
    // array, where the query returns true.
    data.accountName = QStringLiteral("before");
    data.passportId = 5;
    QCOMPARE(db.query(data), expected);
    QCOMPARE(data.accountName, QStringLiteral("before"));
    QCOMPARE(data.passportId, qint64(5));
    const QStringList lines = MessageLog::take();
    if (expectedLog.isEmpty()) {
        QCOMPARE(lines, QStringList());
    } else {
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.at(0).startsWith(expectedLog), qPrintable(lines.at(0)));
    }
}

void TestLoginDb::writtenRecordReadsIndependently()
{
    auto env = makeRoot();
    QJsonObject record = baseRecord();
    record.insert("accountName", QString::fromUtf8("Spieler \u00e4\u00f6\u00fc"));
    QString error;
    // Nothing has opened a database in this root yet, so writeLoginRecord() has to create the file
    // and the table itself.
    QVERIFY2(writeLoginRecord(record, &error), qPrintable(error));
    // The counterpart of writeRowInPython(): here the Python peer decrypts what the C++ side
    // wrote. Comparing the whole object also catches members that were lost or added.
    const QByteArray text = runPeer({QStringLiteral("read"), databaseFile()}, {{"key", key()}, {"iv", iv()}});
    QCOMPARE(QJsonDocument::fromJson(text).object(), record);
    // Writing again replaces the one row of the environment.
    record.insert("passportId", 77);
    QVERIFY(writeLoginRecord(record));
    LoginDbManager db;
    QVERIFY(db.init(QStringLiteral("presistentData.db")));
    LoginData data;
    QVERIFY(db.query(data));
    QCOMPARE(data.passportId, qint64(77));
    QCOMPARE(data.accountName, QString::fromUtf8("Spieler \u00e4\u00f6\u00fc"));
}

void TestLoginDb::instanceUsesTheLaunchersFile()
{
    // The launcher's own manager in the folders ctest gives the test; what it leaves there can be
    // looked at afterwards.
    if (qEnvironmentVariableIsEmpty("VELDMARK_PEERS_DIR"))
        QSKIP("runs only under ctest, which points every folder into the test root");
    const QString settings = QDir(qEnvironmentVariable("TMPDIR")).filePath(QStringLiteral("logindb-settings.ini"));
    QVERIFY(TestEnvironment::writeFile(settings, "loginKeyEntropy=" + kEntropySetting.toUtf8() + '\n'));
    // The settings file must be in place and reloaded before the first call that needs key
    // material, or the blobs would be bound to another entropy setting.
    qputenv("VELDMARK_SETTINGS", QFile::encodeName(settings));
    launcher_core::settings::reload();

    // No init() call follows: the shared instance has to open its own file.
    LoginDbManager &db = LoginDbManager::instance();
    QCOMPARE(&LoginDbManager::instance(), &db);
    QVERIFY(writeLoginRecord(baseRecord()));
    LoginData data;
    QVERIFY(db.query(data));
    QCOMPARE(fieldsOf(data), baseFields());
    QVERIFY(db.clear());
    QVERIFY(!db.query(data));
    // The material already exists by now; these calls add its texts to the list that
    // cleanupTestCase() searches for.
    key();
    iv();

    const QString appData = qEnvironmentVariable("APPDATA");
    QVERIFY(QFileInfo(appData + QStringLiteral("/VeldmarkLauncherGlobal/data/presistentData.db")).isFile());
    const QString registryFile = qEnvironmentVariable("VELDMARK_REGISTRY_ROOT")
                                 + QStringLiteral("/HKCU/software/nimbral/veldmarklauncherglobal.ini");
    QSettings stored(registryFile, QSettings::IniFormat);
    QVERIFY(stored.contains(QStringLiteral("KEY")));
    QVERIFY(stored.contains(QStringLiteral("IV")));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Nimbral/dataprotection.key")).constData(), &st), 0);
    // The mask keeps the permission bits together with set-user-ID, set-group-ID and sticky, so
    // the result must be exactly read and write for the owner.
    QCOMPARE(int(st.st_mode & 07777), 0600);
}

void TestLoginDb::cleanupTestCase()
{
    const QStringList lines = MessageLog::all();
    QVERIFY(!secrets().isEmpty());
    for (const QString &line : lines) {
        // Every string contains the empty string, so an empty remembered text would make this fail
        // on the first line; remembered() must be given real texts.
        for (const QString &secret : secrets())
            QVERIFY2(!line.contains(secret), qPrintable(QStringLiteral("a log line holds a secret: ") + line));
    }
}

QTEST_GUILESS_MAIN(TestLoginDb)
#include "tst_logindb.moc"
