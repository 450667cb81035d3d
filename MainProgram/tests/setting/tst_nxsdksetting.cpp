/*
 * Checks how the settings store moves values between its hashed file, the uninstall registry entry
 * and its own memory. Python writes and reads the file independently of the store, so an error in
 * the store's own hashing cannot cancel itself out. A typical test prepares the file or the
 * registry, constructs a store, which loads at once, and then compares getters, file and registry.
 * A second store on the same path stands for the next program start.
 */
#include "Setting/NxSDKSetting.h"

#include "KiteStyleManager.h"

#include "commontool/CommonSDKTools.h"

#include "RecordingEventSink.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <sys/stat.h>

#include <memory>

namespace {

// Writes a hashed info file: the JSON text, a line feed and the SHA-256 of the text (or a wrong
// one), computed by Python.
void writeInfoFile(const QString &path, const QByteArray &json, bool goodHash = true)
{
    // The target folder may be missing in a new environment, and Python's open does not create
    // folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The JSON goes in through standard input, byte for byte. The wrong digest is 64 zeros, which
    // has the right length and only hex digits, so nothing but the comparison with the real hash
    // can reject it.
    TestEnvironment::runPython("import hashlib, sys\ntext = sys.stdin.buffer.read()\n"
                               "digest = hashlib.sha256(text).hexdigest() if sys.argv[2] == '1' else '0' * 64\n"
                               "open(sys.argv[1], 'wb').write(text + b'\\n' + digest.encode())",
                               {path, goodHash ? "1" : "0"}, json);
}

// The array of a hashed info file as Python reads it; empty when the hash does not match.
QJsonArray readInfoFile(const QString &path)
{
    // The split is at the last line feed, so the JSON text may itself contain line feeds. A
    // mismatch prints an empty array, and a later comparison with an expected value then fails
    // because the key is not found.
    const QByteArray out = TestEnvironment::runPython(
        "import hashlib, json, sys\ndata = open(sys.argv[1], 'rb').read()\ntext, _, digest = data.rpartition(b'\\n')\n"
        "ok = hashlib.sha256(text).hexdigest() == digest.decode().strip()\n"
        "print(json.dumps(json.loads(text)) if ok else '[]')",
        {path});
    return QJsonDocument::fromJson(out).array();
}

// The value of key in the last object of the array that has it.
QJsonValue fileValue(const QJsonArray &array, const QString &key)
{
    // Starting from Undefined keeps a key that is absent apart from one stored as null or as an
    // empty text. For [{"lang":"de_DE"},{"lang":"ja_JP"}] the result is "ja_JP", the same
    // precedence the store is expected to follow.
    QJsonValue value = QJsonValue::Undefined;
    for (const QJsonValue &element : array) {
        if (element.toObject().contains(key))
            value = element.toObject().value(key);
    }
    return value;
}

RegistryKey uninstallEntry()
{
    return CommonSDKTools::uninstallRegistry();
}

} // namespace

// Qt Test calls init and cleanup around each data row as well as each plain test, so no row sees
// the file or the registry values of another.
class TestNxSDKSetting : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstRunWithoutFile();
    void loadsFileObjects_data();
    void loadsFileObjects();
    void settersWriteThrough();
    void failedFileUpdateKeepsTheValue();
    void biosCheckState_data();
    void biosCheckState();
    void biosCheckStateUnchangedIsNotWritten();
    void accountHistory();
    void historyFromRegistry_data();
    void historyFromRegistry();
    void fontFamilyForLang_data();
    void fontFamilyForLang();
    void instanceReadsTheProgramFolder();

private:
    // Taken from the current environment on each call, so it can be used only between init and
    // cleanup.
    QString confFile() const { return m_env->path("program/app.conf.dat"); }

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<RecordingEventSink> m_sink;
};

void TestNxSDKSetting::init()
{
    m_env = std::make_unique<TestEnvironment>();
    // The sink has to stand before a test constructs its store, since loading already reports an
    // event.
    m_sink = std::make_unique<RecordingEventSink>();
}

void TestNxSDKSetting::cleanup()
{
    m_sink.reset();
    m_env.reset();
}

void TestNxSDKSetting::firstRunWithoutFile()
{
    NxSDKSetting store(confFile());
    QVERIFY(store.isFirstStart());
    QVERIFY(!store.isDirectClose());
    QVERIFY(!store.isUpdateLauncherSilence());
    QVERIFY(!store.isBiosCheckFailed());
    QCOMPARE(store.language(), QString());
    QCOMPARE(store.downloadSpeed(), qint64(0));
    QCOMPARE(store.downloadSpeedLimit(), qint64(0));
    QCOMPARE(store.accountHistory(), QStringList());
    // Reading the defaults must not create the file; only a setter may do that.
    QVERIFY(!QFileInfo::exists(confFile()));
    // Loading is start-up step 70.
    QCOMPARE(m_sink->events().size(), 1);
    QCOMPARE(m_sink->last().name, QStringLiteral("app_lifecycle"));
    QCOMPARE(m_sink->last().params.value("load_step").toInt(), 70);
}

void TestNxSDKSetting::loadsFileObjects_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("goodHash");
    QTest::addColumn<bool>("firstStart");
    QTest::addColumn<bool>("directClose");
    QTest::addColumn<QString>("language");
    QTest::addColumn<qint64>("speed");
    QTest::addColumn<qint64>("speedLimit");

    // FirstStart is true when the key is missing, and the store ignores the install path, which is
    // not one of its own values.
    QTest::newRow("objects without FirstStart")
        << QByteArray(R"([{"DirectClose":true},{"lang":"fr_FR"},{"GameInstallPath":"/games/veld"}])") << true
        << true << true << "fr_FR" << qint64(0) << qint64(0);
    // Precedence works key by key: lang comes from the second object, the speed of 5242880 from
    // the third, and both replace the values of the first.
    QTest::newRow("a later object wins")
        << QByteArray(R"([{"lang":"de_DE","DownloadSpeed":1048576},{"lang":"ja_JP"},{"DownloadSpeed":5242880,"FirstStart":false}])")
        << true << false << false << "ja_JP" << qint64(5242880) << qint64(0);
    // A key that is present with the wrong type does not fall back to its default: FirstStart
    // would be true if absent, but "yes" reads as false.
    QTest::newRow("values that are not bools read false")
        << QByteArray(R"([{"FirstStart":"yes","DirectClose":1}])") << true << false << false << "" << qint64(0)
        << qint64(0);
    // The number and the bare text are skipped and loading goes on to the object after them. The
    // limit of 6000000000 is above 4294967295, so it survives only if it is kept in 64 bits
    // throughout.
    QTest::newRow("elements that are not objects")
        << QByteArray(R"([1,"DirectClose",{"DownloadSpeedLimit":6000000000}])") << true << true << false << ""
        << qint64(0) << qint64(6000000000LL);
    // One wrong digest discards the whole content, so FirstStart returns to true although the text
    // says false.
    QTest::newRow("bad hash gives the defaults")
        << QByteArray(R"([{"FirstStart":false,"DirectClose":true,"lang":"ko_KR","DownloadSpeed":2048}])") << false
        << true << false << "" << qint64(0) << qint64(0);
}

void TestNxSDKSetting::loadsFileObjects()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, goodHash);
    QFETCH(bool, firstStart);
    QFETCH(bool, directClose);
    QFETCH(QString, language);
    QFETCH(qint64, speed);
    QFETCH(qint64, speedLimit);
    // The file has to be in place first, because the constructor is what reads it.
    writeInfoFile(confFile(), json, goodHash);
    NxSDKSetting store(confFile());
    QCOMPARE(store.isFirstStart(), firstStart);
    QCOMPARE(store.isDirectClose(), directClose);
    QCOMPARE(store.language(), language);
    QCOMPARE(store.downloadSpeed(), speed);
    QCOMPARE(store.downloadSpeedLimit(), speedLimit);
}

void TestNxSDKSetting::settersWriteThrough()
{
    writeInfoFile(confFile(), R"([{"GameInstallPath":"/games/veld","UpdateLauncherSilence":true}])");
    {
        // The inner block ends this store before the file is read back, so the checks after it
        // depend on the disk and the registry alone.
        NxSDKSetting store(confFile());
        QVERIFY(store.isUpdateLauncherSilence());
        store.setDirectClose(true);
        store.setFirstStart(false);
        // The speeds are given in bytes: 10240 * 1024 is 10485760.
        store.setDownloadSpeed(10240 * 1024);
        store.setDownloadSpeedLimit(2048 * 1024);
        store.setResourceDirName("res_20260101");
        store.setLanguage("pt_BR");
        store.setLatestLauncherVersion("1.2.9.2400");
        QVERIFY(store.isDirectClose());
        QCOMPARE(store.language(), QStringLiteral("pt_BR"));
        QCOMPARE(store.latestLauncherVersion(), QStringLiteral("1.2.9.2400"));
    }
    const QJsonArray file = readInfoFile(confFile());
    QCOMPARE(fileValue(file, "DirectClose"), QJsonValue(true));
    QCOMPARE(fileValue(file, "FirstStart"), QJsonValue(false));
    QCOMPARE(fileValue(file, "DownloadSpeed").toInteger(), qint64(10240 * 1024));
    QCOMPARE(fileValue(file, "DownloadSpeedLimit").toInteger(), qint64(2048 * 1024));
    QCOMPARE(fileValue(file, "ResourceDirName"), QJsonValue("res_20260101"));
    QCOMPARE(fileValue(file, "lang"), QJsonValue("pt_BR"));
    // Other parts' keys stay; the latest version lives in memory only.
    QCOMPARE(fileValue(file, "GameInstallPath"), QJsonValue("/games/veld"));
    QCOMPARE(fileValue(file, "UpdateLauncherSilence"), QJsonValue(true));
    QVERIFY(fileValue(file, "LatestLauncherVersion").isUndefined());
    // The language is written to the uninstall entry in addition to the file.
    QCOMPARE(uninstallEntry().value("language").toString(), QStringLiteral("pt_BR"));

    // This store has only the file to go by, so the latest version, which was never written there,
    // comes back empty.
    NxSDKSetting reread(confFile());
    QVERIFY(reread.isDirectClose());
    QVERIFY(!reread.isFirstStart());
    QCOMPARE(reread.downloadSpeed(), qint64(10240 * 1024));
    QCOMPARE(reread.downloadSpeedLimit(), qint64(2048 * 1024));
    QCOMPARE(reread.resourceDirName(), QStringLiteral("res_20260101"));
    QCOMPARE(reread.language(), QStringLiteral("pt_BR"));
    QCOMPARE(reread.latestLauncherVersion(), QString());
}

void TestNxSDKSetting::failedFileUpdateKeepsTheValue()
{
    // A file that cannot be loaded is not saved over; the value still holds for the run.
    writeInfoFile(confFile(), R"([{"DirectClose":false}])", false);
    // Raw bytes are compared because readInfoFile returns an empty array for a bad digest, which
    // would look the same before and after a change.
    const QByteArray before = TestEnvironment::readFile(confFile());
    NxSDKSetting store(confFile());
    store.setDirectClose(true);
    QVERIFY(store.isDirectClose());
    QCOMPARE(TestEnvironment::readFile(confFile()), before);
}

void TestNxSDKSetting::biosCheckState_data()
{
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("lang");
    // Both rows pass a URL and a language; the second shows that they are dropped when the check
    // did not fail.
    QTest::newRow("check failed") << true << "https://guide.example/bios?l=en" << "en_US";
    QTest::newRow("check passed") << false << "https://guide.example/bios?l=en" << "en_US";
}

void TestNxSDKSetting::biosCheckState()
{
    QFETCH(bool, failed);
    QFETCH(QString, url);
    QFETCH(QString, lang);
    // The file starts with a failure and older values, so the passed row must actively clear them
    // and the failed row must replace them.
    writeInfoFile(confFile(), R"([{"BiosCheckFailed":true,"BiosCheckGuideUrl":"https://old.example","BiosCheckGuideUrlLang":"zh_CN"}])");
    NxSDKSetting store(confFile());
    QCOMPARE(store.biosCheckGuideUrl(), QStringLiteral("https://old.example"));
    store.setBiosCheckState(failed, url, lang);
    const QString keptUrl = failed ? url : QString();
    const QString keptLang = failed ? lang : QString();
    QCOMPARE(store.isBiosCheckFailed(), failed);
    QCOMPARE(store.biosCheckGuideUrl(), keptUrl);
    QCOMPARE(store.biosCheckGuideUrlLang(), keptLang);
    const QJsonArray file = readInfoFile(confFile());
    QCOMPARE(fileValue(file, "BiosCheckFailed"), QJsonValue(failed));
    // After a passed check the keys remain with empty texts. A removed key would give Undefined
    // here and not compare equal.
    QCOMPARE(fileValue(file, "BiosCheckGuideUrl"), QJsonValue(keptUrl));
    QCOMPARE(fileValue(file, "BiosCheckGuideUrlLang"), QJsonValue(keptLang));
}

void TestNxSDKSetting::biosCheckStateUnchangedIsNotWritten()
{
    // The device check sets the state on every click: a file that holds it already is not
    // written (and synced) again; one that differs is.
    writeInfoFile(confFile(), R"([{"BiosCheckFailed":false,"BiosCheckGuideUrl":"","BiosCheckGuideUrlLang":""}])");
    // A save puts a new file in the place of the old one, which changes the inode number.
    // Comparing contents could not reveal a rewrite with the same bytes. Zero stands for a failed
    // stat.
    const auto inode = [this] {
        struct stat st;
        return ::stat(QFile::encodeName(confFile()).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t before = inode();
    QVERIFY(before != 0);
    NxSDKSetting store(confFile());
    // The URL and language given here are not empty, but without a failure they reduce to empty
    // texts, which is what the file already holds, so nothing is saved.
    store.setBiosCheckState(false, QStringLiteral("https://guide.example/bios"), QStringLiteral("en_US"));
    QCOMPARE(inode(), before);
    // With the failure flag set the same arguments are kept, the state differs from the file, and
    // a save follows.
    store.setBiosCheckState(true, QStringLiteral("https://guide.example/bios"), QStringLiteral("en_US"));
    QVERIFY(inode() != before);
    QCOMPARE(fileValue(readInfoFile(confFile()), "BiosCheckFailed"), QJsonValue(true));
}

void TestNxSDKSetting::accountHistory()
{
    // The history is newest first and holds five names at most; its first name is the current
    // account. Each change also reaches the registry, as one text joined with commas.
    NxSDKSetting store(confFile());
    for (const char *name : {"ann", "ben", "cai", "dee", "eli", "fay"})
        store.addAccount(name);
    // The sixth name drops the oldest.
    QCOMPARE(store.accountHistory(), (QStringList{"fay", "eli", "dee", "cai", "ben"}));
    QCOMPARE(store.account(), QStringLiteral("fay"));
    QCOMPARE(uninstallEntry().value("accountHistory").toString(), QStringLiteral("fay,eli,dee,cai,ben"));
    QCOMPARE(uninstallEntry().value("account").toString(), QStringLiteral("fay"));

    // A name already there moves to the front, once.
    store.addAccount("cai");
    // "cai" was fourth and is now first; the others keep their order, and as the list stays at
    // five names none is dropped.
    QCOMPARE(store.accountHistory(), (QStringList{"cai", "fay", "eli", "dee", "ben"}));
    QCOMPARE(store.account(), QStringLiteral("cai"));
    // An empty name is ignored.
    store.addAccount(QString());
    QCOMPARE(store.accountHistory().size(), 5);

    // Removing the current one makes the next newest current; another one leaves it.
    store.removeAccount("cai");
    QCOMPARE(store.account(), QStringLiteral("fay"));
    store.removeAccount("dee");
    QCOMPARE(store.account(), QStringLiteral("fay"));
    QCOMPARE(store.accountHistory(), (QStringList{"fay", "eli", "ben"}));
    QCOMPARE(uninstallEntry().value("accountHistory").toString(), QStringLiteral("fay,eli,ben"));

    for (const char *name : {"fay", "eli", "ben"})
        store.removeAccount(name);
    QCOMPARE(store.account(), QString());
    QCOMPARE(store.accountHistory(), QStringList());
    // The emptied values stay in the registry entry and are not deleted, which is why their
    // presence is checked apart from their text.
    QVERIFY(uninstallEntry().contains("account"));
    QVERIFY(uninstallEntry().contains("accountHistory"));
    QCOMPARE(uninstallEntry().value("account").toString(), QString());
    QCOMPARE(uninstallEntry().value("accountHistory").toString(), QString());
    // Nothing of the accounts goes into the file.
    QVERIFY(!QFileInfo::exists(confFile()));
}

void TestNxSDKSetting::historyFromRegistry_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("history");
    QTest::addColumn<QStringList>("expected");
    // Splitting ",,a,,b," at the commas gives empty pieces between the names, and these are left
    // out.
    QTest::newRow("empty parts") << "a" << ",,a,,b," << QStringList{"a", "b"};
    // With an empty history the current account alone makes up the list.
    QTest::newRow("only the account") << "solo" << "" << QStringList{"solo"};
    QTest::newRow("nothing") << "" << "" << QStringList();
}

void TestNxSDKSetting::historyFromRegistry()
{
    QFETCH(QString, account);
    QFETCH(QString, history);
    QFETCH(QStringList, expected);
    // Both values are set before the store exists, since it picks them up when constructed.
    QVERIFY(uninstallEntry().setValue("account", account));
    QVERIFY(uninstallEntry().setValue("accountHistory", history));
    NxSDKSetting store(confFile());
    QCOMPARE(store.account(), account);
    QCOMPARE(store.accountHistory(), expected);
}

void TestNxSDKSetting::fontFamilyForLang_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("weight");
    QTest::addColumn<QString>("family");
    // The result is the family name in single quotes. The three rows cover a registered family,
    // the fallback for en_US and the fallback for a language with no entry.
    QTest::newRow("known language") << "de_DE" << int(QFont::Bold) << "'Fixture Sans Bold'";
    QTest::newRow("en_US without a family") << "en_US" << int(QFont::Medium) << "'Roboto'";
    QTest::newRow("unknown language") << "xx_XX" << int(QFont::Normal) << "'Source Han Sans CN'";
}

void TestNxSDKSetting::fontFamilyForLang()
{
    QFETCH(QString, language);
    QFETCH(int, weight);
    QFETCH(QString, family);
    auto *style = kite_components::KiteStyleManager::Instance();
    // The key joins language and weight, as in "de_DE_w_bold". The en_US entry is registered with
    // an empty family, so it counts as having none and the row ends at Roboto.
    style->appendFonts("de_DE_w_bold", "Fixture Sans Bold");
    style->appendFonts("en_US_w_medium", QString());
    QCOMPARE(NxSDKSetting::fontFamilyForLang(language, QFont::Weight(weight)), family);
}

void TestNxSDKSetting::instanceReadsTheProgramFolder()
{
    // The variable and the file must both be set before instance() is called: the singleton finds
    // its folder and loads its values when it is created, and later calls return the same object.
    qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(m_env->path("program")));
    writeInfoFile(confFile(), R"([{"lang":"it_IT","FirstStart":false}])");
    NxSDKSetting *store = NxSDKSetting::instance();
    QCOMPARE(NxSDKSetting::instance(), store);
    QCOMPARE(NxSDKSetting::confFilePath(), confFile());
    QCOMPARE(store->language(), QStringLiteral("it_IT"));
    QVERIFY(!store->isFirstStart());
    qunsetenv("VELDMARK_PROGRAM_DIR");
}

QTEST_MAIN(TestNxSDKSetting)
#include "tst_nxsdksetting.moc"
