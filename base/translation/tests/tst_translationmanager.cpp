// The translation manager against small tables of its own: the fallback rule, the choice of
// table at start-up, downloaded tables encrypted with the openssl command-line tool, and the
// version file that names them.
#include "translation/TranslationManager.h"

#include "commontool/CommonSDKTools.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>

namespace {

// The suite's shared key pair, as the content hosts use it.
const QByteArray kKeyBase64 = "Zk1xR3BhVHdlOXlLc0NiUm5mQWpVb0xh";
// Sixteen bytes once decoded, one AES block, as CBC mode needs. The key above decodes to 24 bytes,
// the 192 bits that the cipher's name asks for.
const QByteArray kIvBase64 = "b3RZaEtmV3pQcXJMbmdBYw==";

QString fixture(const QString &name)
{
    return TestEnvironment::sourceDir() + QStringLiteral("/base/translation/tests/fixtures/") + name;
}

// "openssl enc" AES-192-CBC with PKCS#7 padding, as one line of Base64.
bool encryptWithOpenssl(const QString &in, const QString &out, const QByteArray &keyBase64 = kKeyBase64)
{
    // openssl does not create folders for its output file, and the language folder may not exist
    // yet in a new environment.
    QDir().mkpath(QFileInfo(out).absolutePath());
    QProcess openssl;
    // The -K and -iv options take raw values in hexadecimal, hence the change from Base64. With -K
    // openssl derives nothing from a password and writes no salt header, so the output is the bare
    // ciphertext. The -A option keeps the Base64 on one line.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("enc"), QStringLiteral("-aes-192-cbc"), QStringLiteral("-K"),
                   QString::fromLatin1(QByteArray::fromBase64(keyBase64).toHex()), QStringLiteral("-iv"),
                   QString::fromLatin1(QByteArray::fromBase64(kIvBase64).toHex()), QStringLiteral("-base64"),
                   QStringLiteral("-A"), QStringLiteral("-in"), in, QStringLiteral("-out"), out});
    // The result is also false when openssl is not installed or needs more than 20 seconds. The
    // exit code means something only after a normal exit, so that is checked before it.
    return openssl.waitForFinished(20000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}

// There is one manager for the whole run, so its table and language pass from one test to the
// next. Tests that switch the language therefore set en_US again when they end.
TranslationManager &manager()
{
    return *TranslationManager::instance();
}

// APPDATA is looked up on each call instead of being kept, so the path follows the variable when
// its value changes during the run.
QString langDir()
{
    return qEnvironmentVariable("APPDATA") + QStringLiteral("/VeldmarkLauncherGlobal/lang");
}

// The version file as the launcher would find it, read without the code under test.
QString storedVersionOnDisk()
{
    // The file is a JSON array followed by a line with its hash, so everything from the last
    // newline on is cut off before parsing. The hash is not checked here. A missing or unparsable
    // file gives an empty array and so an empty version.
    const QByteArray bytes = TestEnvironment::readFile(langDir() + QStringLiteral("/langConf.dat"));
    const QJsonArray array = QJsonDocument::fromJson(bytes.left(bytes.lastIndexOf('\n'))).array();
    for (const QJsonValue &value : array) {
        if (value.toObject().contains(QStringLiteral("langVersion")))
            return value.toObject().value(QStringLiteral("langVersion")).toString();
    }
    return QString();
}

// Tests that end at the built-in catalogue skip themselves when the resource is not linked in,
// instead of failing for a reason that lies in the build.
bool builtInPresent()
{
    return QFile::exists(QStringLiteral(":/translator/translations.xml"));
}

} // namespace

// Qt Test runs the slots in the order of declaration, and the manager is shared. The first test
// has to stay first: it looks at the manager before any init() has filled the table. A new test
// that loads a table or changes the language belongs after it.
class TestTranslationManager : public QObject
{
    Q_OBJECT

private slots:
    void beforeAnyTableKeysShowAsThemselves();
    void languageCodes_data();
    void languageCodes();
    void fallbackRule_data();
    void fallbackRule();
    void languageSwitchSignals();
    void initChoosesTheTable_data();
    void initChoosesTheTable();
    void damagedDownloadFallsBackToBuiltIn_data();
    void damagedDownloadFallsBackToBuiltIn();
    void damagedFileOutsideTheFolderIsKept();
    void preparedTableIsTaken_data();
    void preparedTableIsTaken();
    void checkNeedUpdate();
    void updateTranslationData();
    void updateWithUnreadableFileStillSignals();
    void damagedVersionFileIsWrittenAnew_data();
    void damagedVersionFileIsWrittenAnew();
    void unusableVersionIsRefused_data();
    void unusableVersionIsRefused();
    void tamperedStoredVersionReachesNothing();
};

void TestTranslationManager::beforeAnyTableKeysShowAsThemselves()
{
    // With an empty table each step of the fallback fails, and the key itself comes back, even for
    // a language other than English.
    QCOMPARE(manager().translate(QStringLiteral("Ok"), QStringLiteral("Global"), ja_JP), QStringLiteral("Ok"));
    QCOMPARE(manager().currentLanguage(), en_US);
    QVERIFY(!manager().hasKey(QStringLiteral("Ok"), QStringLiteral("Global")));
}

void TestTranslationManager::languageCodes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("value");

    // The position in this array is the expected number of the Language value, from en_US as 0 to
    // id_ID as 11. A change in the enumeration's order shows up here.
    const char *codes[] = {"en_US", "zh_CN", "zh_TW", "ja_JP", "ko_KR", "th_TH",
                           "fr_FR", "de_DE", "es_LA", "ru_RU", "pt_BR", "id_ID"};
    for (int value = 0; value < 12; ++value)
        QTest::newRow(codes[value]) << QString::fromLatin1(codes[value]) << value;
    // Codes are matched exactly. From here on the rows are codes that are not known, and they give
    // 0, which is en_US.
    QTest::newRow("other case") << "JA_jp" << 0;
    QTest::newRow("no region") << "ja" << 0;
    QTest::newRow("hyphen") << "ja-JP" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TestTranslationManager::languageCodes()
{
    QFETCH(QString, code);
    QFETCH(int, value);
    QCOMPARE(int(manager().stringToLanguage(code)), value);
    // The way back is checked for known codes only: an unknown one such as "ja" has become 0 and
    // would return as "en_US", not as it was given.
    if (value != 0 || code == QLatin1String("en_US"))
        QCOMPARE(manager().languageToString(Language(value)), code);
    // The valid values are 0 to 11, so 12 and -1 are the nearest ones outside on either side. Both
    // must give the English code.
    QCOMPARE(manager().languageToString(Language(12)), QStringLiteral("en_US"));
    QCOMPARE(manager().languageToString(Language(-1)), QStringLiteral("en_US"));
}

void TestTranslationManager::fallbackRule_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expected");

    QTest::newRow("own text") << "Hello" << "Global" << "ja_JP" << "こんにちは";
    QTest::newRow("English asked") << "Hello" << "Global" << "en_US" << "Hello!";
    QTest::newRow("no text, English shows") << "Hello" << "Global" << "ko_KR" << "Hello!";
    QTest::newRow("empty text counts as missing") << "OnlyEnglish" << "Global" << "ja_JP" << "English only";
    QTest::newRow("other context, own text") << "Hello" << "Dialog" << "fr_FR" << "Bonjour";
    // The order of the fallback decides here. "Dialog" has no Japanese text for "Hello" but does
    // have the English "Dialog hello", as the next row shows. The Japanese text in "Global" is
    // tried before that English one and wins.
    QTest::newRow("other context, Global text first") << "Hello" << "Dialog" << "ja_JP" << "こんにちは";
    QTest::newRow("other context, own English") << "Hello" << "Dialog" << "de_DE" << "Dialog hello";
    QTest::newRow("other context, English asked") << "Hello" << "Dialog" << "en_US" << "Dialog hello";
    QTest::newRow("only in Global, language there") << "GlobalJa" << "Dialog" << "ja_JP" << "グローバル";
    // English is looked up just in the context asked for. The key has an English text in "Global"
    // but nothing in "Dialog", so the key itself shows. In the next row English is the requested
    // language, so the "Global" step finds the text.
    QTest::newRow("no Global English fallback") << "GlobalEnOnly" << "Dialog" << "ja_JP" << "GlobalEnOnly";
    QTest::newRow("Global English when English asked") << "GlobalEnOnly" << "Dialog" << "en_US" << "Global only English";
    QTest::newRow("unknown key") << "Missing" << "Global" << "ja_JP" << "Missing";
    QTest::newRow("unknown key, English") << "Missing" << "Global" << "en_US" << "Missing";
    QTest::newRow("other letter case") << "hello" << "Global" << "ja_JP" << "hello";
    QTest::newRow("later duplicate wins") << "Dup" << "Global" << "en_US" << "second";
    // A context element with an empty name does not open a context of its own: its entries are
    // added to the context before it, here "Dialog".
    QTest::newRow("empty context name keeps the last") << "StillDialog" << "Dialog" << "de_DE" << "Noch Dialog";
    QTest::newRow("not in Global") << "StillDialog" << "Global" << "de_DE" << "StillDialog";
    QTest::newRow("empty key attribute is no entry") << "" << "Dialog" << "de_DE" << "";
    QTest::newRow("placeholders kept") << "extracting :%1%" << "Global" << "fr_FR" << "Décompression : %1 %";
    QTest::newRow("entities") << "Quote" << "Global" << "en_US" << "It's <here> & now";
    QTest::newRow("unknown code means English") << "Hello" << "Global" << "ja_jp" << "Hello!";
}

void TestTranslationManager::fallbackRule()
{
    QFETCH(QString, key);
    QFETCH(QString, context);
    QFETCH(QString, language);
    QFETCH(QString, expected);

    TestEnvironment env;
    const QString dat = env.path(QStringLiteral("tables/fallback.dat"));
    QVERIFY(encryptWithOpenssl(fixture(QStringLiteral("fallback.xml")), dat));
    // The language is set to en_US so that the next check proves that the language passed to
    // translate() counts, and not the current one.
    QVERIFY(manager().init(QStringLiteral("en_US"), dat));
    QCOMPARE(manager().translate(key, context, language), expected);

    // The current language is the one the short form uses.
    manager().setCurrentLanguage(language);
    QCOMPARE(manager().translate(key, context), expected);
    manager().setCurrentLanguage(en_US);
}

void TestTranslationManager::languageSwitchSignals()
{
    // Sets a known start before the spy exists, so that a switch caused by an earlier test's
    // language is not counted.
    manager().setCurrentLanguage(en_US);
    QSignalSpy spy(&manager(), &TranslationManager::sigLanguageChanged);
    manager().setCurrentLanguage(en_US);
    QCOMPARE(spy.count(), 0);
    manager().setCurrentLanguage(de_DE);
    // The same language given as a code after the enum value is no change and sends nothing. The
    // two signals counted below are those for de_DE and th_TH.
    manager().setCurrentLanguage(QStringLiteral("de_DE"));
    manager().setCurrentLanguage(QStringLiteral("th_TH"));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("de_DE"));
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("th_TH"));
    QCOMPARE(manager().currentLanguageString(), QStringLiteral("th_TH"));
    // An unknown code is not ignored but selects English. Coming from th_TH that is a real change,
    // so a third signal follows.
    manager().setCurrentLanguage(QStringLiteral("xx_XX"));
    QCOMPARE(manager().currentLanguage(), en_US);
    QCOMPARE(spy.count(), 3);
}

void TestTranslationManager::initChoosesTheTable_data()
{
    QTest::addColumn<bool>("givenExists");
    QTest::addColumn<bool>("downloadedExists");
    QTest::addColumn<QString>("expectedHello");

    // The text of "Hello" tells which table was loaded: fallback.xml has "こんにちは", second.xml has
    // "またね", and the built-in catalogue has no such key, so the key itself shows. In this row both
    // files exist, and the given one must win.
    QTest::newRow("given file") << true << true << "こんにちは";
    QTest::newRow("downloaded table of the stored version") << false << true << "またね";
    QTest::newRow("built-in catalogue") << false << false << "Hello";
}

void TestTranslationManager::initChoosesTheTable()
{
    QFETCH(bool, givenExists);
    QFETCH(bool, downloadedExists);
    QFETCH(QString, expectedHello);

    TestEnvironment env;
    manager().setCurrentLanguage(en_US);
    const QString given = env.path(QStringLiteral("given/table.dat"));
    if (givenExists)
        QVERIFY(encryptWithOpenssl(fixture(QStringLiteral("fallback.xml")), given));
    // The version is stored in each row, also where no 1.0.7.dat is written. The last row thus
    // shows that a stored version without its file leads to the built-in catalogue.
    QVERIFY(manager().updateLangVersion(QStringLiteral("1.0.7")));
    if (downloadedExists)
        QVERIFY(encryptWithOpenssl(fixture(QStringLiteral("second.xml")), langDir() + QStringLiteral("/1.0.7.dat")));
    const bool builtIn = !givenExists && !downloadedExists;
    if (builtIn && !builtInPresent())
        QSKIP("the built-in catalogue is not part of this build");
    if (builtIn) {
        // Besides hiding the message, ignoreMessage() makes the test fail when the message does
        // not come. The text is compared exactly, with the quotes and blanks that qInfo() adds
        // between its parts.
        QTest::ignoreMessage(QtInfoMsg, "TranslationManager: init success, Loaded file: \":/translator/translations.xml\" "
                                        ", isEncrypted: false , language: \"ja_JP\" , version: \"1.0.7\"");
    }

    QSignalSpy spy(&manager(), &TranslationManager::sigLanguageChanged);
    QVERIFY(manager().init(QStringLiteral("ja_JP"), givenExists ? given : QString()));
    // The language goes from en_US to ja_JP, and init() must announce this once, not a second time
    // for the loaded table.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("ja_JP"));
    QCOMPARE(manager().translate(QStringLiteral("Hello"), QStringLiteral("Global")), expectedHello);
    // "Hello" shown as its key would also fit an empty table, so a key that the catalogue does
    // have is checked as well.
    if (builtIn)
        QCOMPARE(manager().translate(QStringLiteral("Ok"), QStringLiteral("Global"), en_US), QStringLiteral("OK"));
    manager().setCurrentLanguage(en_US);
}

void TestTranslationManager::damagedDownloadFallsBackToBuiltIn_data()
{
    QTest::addColumn<QString>("damage");

    QTest::newRow("not Base64") << "notBase64";
    QTest::newRow("empty file") << "empty";
    QTest::newRow("other key") << "otherKey";
    QTest::newRow("cut ciphertext") << "cut";
    QTest::newRow("nested element") << "nested";
}

void TestTranslationManager::damagedDownloadFallsBackToBuiltIn()
{
    QFETCH(QString, damage);
    if (!builtInPresent())
        QSKIP("the built-in catalogue is not part of this build");

    TestEnvironment env;
    const QString dat = langDir() + QStringLiteral("/2.0.dat");
    // Storing the version is what makes init() choose 2.0.dat, since no table path is passed to
    // it.
    QVERIFY(manager().updateLangVersion(QStringLiteral("2.0")));
    if (damage == QLatin1String("notBase64")) {
        QVERIFY(TestEnvironment::writeFile(dat, "this is *not* Base64!"));
    } else if (damage == QLatin1String("empty")) {
        QVERIFY(TestEnvironment::writeFile(dat, QByteArray()));
    } else if (damage == QLatin1String("otherKey")) {
        QVERIFY(encryptWithOpenssl(fixture(QStringLiteral("fallback.xml")), dat, "QUJDREVGR0hJSktMTU5PUFFSU1RVVldY"));
    } else if (damage == QLatin1String("cut")) {
        QVERIFY(encryptWithOpenssl(fixture(QStringLiteral("fallback.xml")), dat));
        // The cut is made in the ciphertext, not in its Base64 form, so decoding still succeeds.
        // Padded ciphertext is a multiple of 16 bytes; five bytes less leaves a last block of 11,
        // which cannot be decrypted.
        const QByteArray whole = QByteArray::fromBase64(TestEnvironment::readFile(dat));
        QVERIFY(TestEnvironment::writeFile(dat, whole.left(whole.size() - 5).toBase64()));
    } else {
        // This table decrypts correctly and fails later, on the shape of its XML. For this reason
        // the pattern below accepts the message of either stage.
        QVERIFY(encryptWithOpenssl(fixture(QStringLiteral("nested.xml")), dat));
    }

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                           "^TranslationManager: (Decryption failed|Downloaded table unreadable), back to base file error: ")));
    // A damaged download is no failure of init(): it still returns true, because the built-in
    // catalogue has taken the table's place.
    QVERIFY(manager().init(QStringLiteral("en_US"), QString()));
    QVERIFY(!QFile::exists(dat));
    QCOMPARE(manager().translate(QStringLiteral("Ok"), QStringLiteral("Global")), QStringLiteral("OK"));
    // "Hello" is in fallback.xml but not in the catalogue, so its absence shows that nothing of
    // the damaged table has been kept.
    QVERIFY(!manager().hasKey(QStringLiteral("Hello"), QStringLiteral("Global")));
    // The version stays, and its table is missing now: the next check asks for it again.
    QCOMPARE(manager().langVersion(), QStringLiteral("2.0"));
    QVERIFY(manager().checkNeedUpdate(QStringLiteral("2.0")));
}

void TestTranslationManager::damagedFileOutsideTheFolderIsKept()
{
    if (!builtInPresent())
        QSKIP("the built-in catalogue is not part of this build");
    TestEnvironment env;
    const QString elsewhere = env.path(QStringLiteral("elsewhere/table.dat"));
    QVERIFY(TestEnvironment::writeFile(elsewhere, "garbage"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^TranslationManager: Decryption failed")));
    // Two warnings are expected: one for the failed decryption, and one because the clean-up of a
    // damaged table is limited to the language folder. A file that the caller named elsewhere
    // stays as it is.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^TranslationManager: refuse to delete")));
    QVERIFY(manager().init(QStringLiteral("en_US"), elsewhere));
    QCOMPARE(TestEnvironment::readFile(elsewhere), QByteArray("garbage"));
    QCOMPARE(manager().translate(QStringLiteral("Ok"), QStringLiteral("Global")), QStringLiteral("OK"));
}

// The table read in the background before init(): taken when init() chooses the same file,
// unchanged; read anew when the file changed; a damaged one still takes the road of a damaged
// table. The downloaded table may be a pipe whose writer comes only after the preparation has
// started: the preparation does not wait for it, and init() reads nothing itself (reading the
// emptied pipe again would never end).
void TestTranslationManager::preparedTableIsTaken_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("expectedHello");

    // An empty table name means that no download is written, which leaves the built-in catalogue
    // as the choice. The last column names the table that must be in use after init().
    QTest::newRow("downloaded table") << "second.xml" << "" << "またね";
    QTest::newRow("built-in catalogue") << "" << "" << "Hello";
    QTest::newRow("downloaded table from a pipe written later") << "second.xml" << "pipe" << "またね";
    QTest::newRow("replaced after it was read") << "second.xml" << "replace" << "こんにちは";
    QTest::newRow("damaged download") << "second.xml" << "damage" << "Hello";
}

void TestTranslationManager::preparedTableIsTaken()
{
    QFETCH(QString, table);
    QFETCH(QString, change);
    QFETCH(QString, expectedHello);
    if ((table.isEmpty() || change == QLatin1String("damage")) && !builtInPresent())
        QSKIP("the built-in catalogue is not part of this build");

    TestEnvironment env;
    manager().setCurrentLanguage(en_US);
    QVERIFY(manager().updateLangVersion(QStringLiteral("4.2")));
    const QString dat = langDir() + QStringLiteral("/4.2.dat");
    // The encrypted table is first made outside the language folder. From there it is copied into
    // place or written through the pipe, so openssl itself does not have to open the pipe.
    const QString encrypted = env.path(QStringLiteral("encrypted.dat"));
    if (!table.isEmpty())
        QVERIFY(encryptWithOpenssl(fixture(table), encrypted));
    // Replacing the file also starts with a pipe: it holds the preparation in the middle of its
    // read, so that the exchange surely falls between the choice of the file and init().
    const bool throughPipe = change == QLatin1String("pipe") || change == QLatin1String("replace");
    if (throughPipe)
        QCOMPARE(::mkfifo(QFile::encodeName(dat).constData(), 0600), 0);
    else if (change == QLatin1String("damage"))
        QVERIFY(TestEnvironment::writeFile(dat, "this is *not* Base64!"));
    else if (!table.isEmpty())
        QVERIFY(QFile::copy(encrypted, dat));

    // The version must be stored and the file or pipe in place before this call, because it
    // chooses the table now, by the same rule as init().
    manager().prepareInBackground(QString());
    if (throughPipe) {
        // Opening the pipe for writing waits for the preparation to open it for reading.
        QFile pipe(dat);
        QVERIFY(pipe.open(QIODevice::WriteOnly));
        QVERIFY(pipe.write(TestEnvironment::readFile(encrypted)) > 0);
        // Closing the only writing end gives the reader its end of file; until then the
        // preparation would go on waiting for more data.
        pipe.close();
    }
    if (change == QLatin1String("replace")) {
        // A file of its own in the pipe's place: the preparation reads on from the pipe it has
        // open, and init() finds another file than the one read.
        QVERIFY(QFile::remove(dat));
        QVERIFY(encryptWithOpenssl(fixture(QStringLiteral("fallback.xml")), dat));
    }
    // The warning is expected from init(), which is called next: the result of the preparation
    // does not replace the usual handling of a damaged table, including its removal.
    if (change == QLatin1String("damage")) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^TranslationManager: Decryption failed, back to base file error: ")));
    }
    QVERIFY(manager().init(QStringLiteral("ja_JP"), QString()));
    QCOMPARE(manager().translate(QStringLiteral("Hello"), QStringLiteral("Global")), expectedHello);
    if (change == QLatin1String("damage"))
        QVERIFY(!QFile::exists(dat));
    manager().setCurrentLanguage(en_US);
}

void TestTranslationManager::checkNeedUpdate()
{
    TestEnvironment env;
    // Nothing is stored in a new environment. The version is then empty, and the first version
    // offered counts as new.
    QCOMPARE(manager().langVersion(), QString());
    QVERIFY(manager().checkNeedUpdate(QStringLiteral("3.1")));
    QVERIFY(manager().updateLangVersion(QStringLiteral("3.1")));
    QCOMPARE(storedVersionOnDisk(), QStringLiteral("3.1"));
    QVERIFY(manager().checkNeedUpdate(QStringLiteral("3.1"))); // stored, but no table yet
    // An update is unnecessary only when both conditions hold: the version is the stored one and
    // its table exists. The checks before and after this step break one condition at a time.
    QVERIFY(encryptWithOpenssl(fixture(QStringLiteral("second.xml")), langDir() + QStringLiteral("/3.1.dat")));
    QCOMPARE(manager().langFilePath(), QDir::toNativeSeparators(langDir() + QStringLiteral("/3.1.dat")));
    QVERIFY(!manager().checkNeedUpdate(QStringLiteral("3.1")));
    QVERIFY(manager().checkNeedUpdate(QStringLiteral("3.2")));
    QFile::remove(langDir() + QStringLiteral("/3.1.dat"));
    QVERIFY(manager().checkNeedUpdate(QStringLiteral("3.1")));
    // 64 characters is the greatest length accepted; unusableVersionIsRefused() covers 65.
    const QString longest(64, QLatin1Char('v'));
    QVERIFY(manager().checkNeedUpdate(longest));
    QVERIFY(manager().updateLangVersion(longest));
    QCOMPARE(storedVersionOnDisk(), longest);
}

void TestTranslationManager::damagedVersionFileIsWrittenAnew_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The JSON is well formed in this row and names a version, but "0000" is not its hash, so the
    // content must not be relied on.
    QTest::newRow("hash mismatch") << QByteArray("[{\"langVersion\":\"v1\"}]\n0000");
    QTest::newRow("no hash line") << QByteArray("[{\"langVersion\":\"v1\"}]");
    QTest::newRow("cut short") << QByteArray("[{\"langVers");
}

void TestTranslationManager::damagedVersionFileIsWrittenAnew()
{
    QFETCH(QByteArray, bytes);
    TestEnvironment env;
    QVERIFY(TestEnvironment::writeFile(langDir() + QStringLiteral("/langConf.dat"), bytes));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^TranslationManager: version file damaged, written anew:")));
    // A damaged version file does not block an update: it is reported, replaced, and the call
    // succeeds. The result is read both from the disk and through the manager, so the new file
    // must also pass the manager's own reading.
    QVERIFY(manager().updateLangVersion(QStringLiteral("v2")));
    QCOMPARE(storedVersionOnDisk(), QStringLiteral("v2"));
    QCOMPARE(manager().langVersion(), QStringLiteral("v2"));
}

void TestTranslationManager::updateTranslationData()
{
    TestEnvironment env;
    manager().setCurrentLanguage(ja_JP);
    const QString oldTable = langDir() + QStringLiteral("/v1.dat");
    const QString newTable = langDir() + QStringLiteral("/v2.dat");
    QVERIFY(manager().updateLangVersion(QStringLiteral("v1")));
    QVERIFY(encryptWithOpenssl(fixture(QStringLiteral("fallback.xml")), oldTable));
    QVERIFY(manager().init(QStringLiteral("ja_JP"), QString()));
    QCOMPARE(manager().translate(QStringLiteral("Hello"), QStringLiteral("Global")), QStringLiteral("こんにちは"));
    // The new table must be in the folder before the update is announced, since
    // updateTranslationData() loads the file and does not fetch it.
    QVERIFY(encryptWithOpenssl(fixture(QStringLiteral("second.xml")), newTable));

    QSignalSpy spy(&manager(), &TranslationManager::sigLanguageChanged);
    manager().updateTranslationData(QStringLiteral("v2"), newTable, true);
    // The language has not changed, yet the signal is sent, because the texts behind it are new.
    // This differs from setCurrentLanguage(), which stays silent when the language is the same.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("ja_JP"));
    QVERIFY(!QFile::exists(oldTable));
    QVERIFY(QFile::exists(newTable));
    QCOMPARE(storedVersionOnDisk(), QStringLiteral("v2"));
    QCOMPARE(manager().translate(QStringLiteral("Hello"), QStringLiteral("Global")), QStringLiteral("またね"));
    // "GlobalJa" belongs to the first table alone. Its absence shows that the new table replaces
    // the old one and is not merged into it.
    QVERIFY(!manager().hasKey(QStringLiteral("GlobalJa"), QStringLiteral("Global")));

    // The same version again keeps its file.
    manager().updateTranslationData(QStringLiteral("v2"), newTable, true);
    QVERIFY(QFile::exists(newTable));
    // Installing the same version again sends the signal again. The old and the new file are the
    // same one here, so removing the old version's file must not happen.
    QCOMPARE(spy.count(), 2);
    manager().setCurrentLanguage(en_US);
}

void TestTranslationManager::updateWithUnreadableFileStillSignals()
{
    TestEnvironment env;
    QSignalSpy spy(&manager(), &TranslationManager::sigLanguageChanged);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^TranslationManager: Cannot open file:")));
    // The file v9.dat does not exist, so loading fails. The version is stored and the listeners
    // are told all the same.
    manager().updateTranslationData(QStringLiteral("v9"), langDir() + QStringLiteral("/v9.dat"), true);
    QCOMPARE(spy.count(), 1);
    // No language is set in this test; the value relies on the tests before it having returned to
    // en_US.
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("en_US"));
    QCOMPARE(storedVersionOnDisk(), QStringLiteral("v9"));
}

void TestTranslationManager::unusableVersionIsRefused_data()
{
    QTest::addColumn<QString>("version");

    QTest::newRow("parent step") << "../victim";
    // The two dot names consist of permitted characters only, so they need a rule of their own
    // besides the one on characters.
    QTest::newRow("dot dot") << "..";
    QTest::newRow("dot") << ".";
    QTest::newRow("slash") << "a/b";
    QTest::newRow("backslash") << "a\\b";
    QTest::newRow("absolute") << "/tmp/victim";
    QTest::newRow("blank") << "v 1";
    // Letters means ASCII letters: an accented one is refused although Unicode counts it as a
    // letter.
    QTest::newRow("non-ASCII letter") << "v\u00e9";
    QTest::newRow("empty") << "";
    QTest::newRow("65 characters") << QString(65, QLatin1Char('v'));
}

void TestTranslationManager::unusableVersionIsRefused()
{
    QFETCH(QString, version);

    TestEnvironment env;
    // This is the place that "../victim" with ".dat" added would reach from the language folder,
    // one level above it.
    const QString victim = qEnvironmentVariable("APPDATA") + QStringLiteral("/VeldmarkLauncherGlobal/victim.dat");
    QVERIFY(TestEnvironment::writeFile(victim, "keep me"));
    QVERIFY(manager().updateLangVersion(QStringLiteral("v1")));
    const QString current = langDir() + QStringLiteral("/v1.dat");
    // The content need not be a real table, as no step here loads it. It just has to be found
    // unchanged at the end.
    QVERIFY(TestEnvironment::writeFile(current, "current table"));

    QSignalSpy spy(&manager(), &TranslationManager::sigLanguageChanged);
    // One expected message covers one warning, so it is registered again before each of the three
    // calls. Each of them must refuse the version and say so.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^TranslationManager: refuse translation version:")));
    manager().updateTranslationData(version, victim, true);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^TranslationManager: refuse translation version:")));
    QVERIFY(!manager().checkNeedUpdate(version));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^TranslationManager: refuse translation version:")));
    QVERIFY(!manager().updateLangVersion(version));

    // A refused version has no effect at all: no signal, both files as they were, and v1 still
    // stored.
    QCOMPARE(spy.count(), 0);
    QCOMPARE(TestEnvironment::readFile(victim), QByteArray("keep me"));
    QCOMPARE(TestEnvironment::readFile(current), QByteArray("current table"));
    QCOMPARE(storedVersionOnDisk(), QStringLiteral("v1"));
}

// A version file edited by hand (or by anyone) must not make the manager read or delete a
// file outside its folder either.
void TestTranslationManager::tamperedStoredVersionReachesNothing()
{
    if (!builtInPresent())
        QSKIP("the built-in catalogue is not part of this build");
    TestEnvironment env;
    const QString victim = qEnvironmentVariable("APPDATA") + QStringLiteral("/VeldmarkLauncherGlobal/victim.dat");
    // A properly encrypted table with the key "Hello" is put there on purpose. If the manager
    // followed the stored version it would load without trouble, and hasKey() below would show it.
    QVERIFY(encryptWithOpenssl(fixture(QStringLiteral("fallback.xml")), victim));
    const QByteArray victimBytes = TestEnvironment::readFile(victim);
    // Written through CommonSDKTools directly, because updateLangVersion() would refuse this
    // value. The version file itself is well formed, so the manager meets the bad version as a
    // stored value and not as a damaged file.
    QVERIFY(CommonSDKTools::updateInfoByString(langDir() + QStringLiteral("/langConf.dat"), QStringLiteral("langVersion"),
                                               QStringLiteral("../victim")));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^TranslationManager: stored version is not a usable")));
    QVERIFY(manager().init(QStringLiteral("en_US"), QString()));
    QVERIFY(!manager().hasKey(QStringLiteral("Hello"), QStringLiteral("Global"))); // built-in, not the victim

    const QString next = langDir() + QStringLiteral("/v5.dat");
    QVERIFY(encryptWithOpenssl(fixture(QStringLiteral("second.xml")), next));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^TranslationManager: stored version is not a usable")));
    // An update normally removes the file of the stored version, which would be the victim here.
    // It has to skip that step with a warning and still install v5, after which the bad value is
    // gone from the version file.
    manager().updateTranslationData(QStringLiteral("v5"), next, true);
    QCOMPARE(TestEnvironment::readFile(victim), victimBytes);
    QCOMPARE(storedVersionOnDisk(), QStringLiteral("v5"));
}

// The manager is a plain QObject, so a QCoreApplication without any window system is enough to run
// these tests.
QTEST_GUILESS_MAIN(TestTranslationManager)
#include "tst_translationmanager.moc"
