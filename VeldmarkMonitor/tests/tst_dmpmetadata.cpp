// The metadata of a crash report, as the services double decrypts it, and the readers of the
// dump folder's crash context and game log.
#include "CrashReportFacts.h"
#include "CrashServiceDouble.h"
#include "DmpUploader.h"
#include "DumpFiles.h"
#include "PeerProcess.h"
#include "TestEnvironment.h"
#include "commontool/CommonSDKTools.h"
#include "log/Logger.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>

#include <memory>

namespace {

const QString kUdid = QStringLiteral("3f2c9a7e-udid-for-the-tests");
const QString kOwnBundle = QStringLiteral("own.bundle");
const QString kOwnVersion = QStringLiteral("9.9.9");
// 5 MiB, 5 * 1024 * 1024 bytes: the largest log these tests expect to be read.
constexpr qint64 kLogLimit = 5242880;

// Turns "key=value" entries into a map, cut at the first "=", so "a=b=c" gives a the value "b=c".
// A key given twice keeps its last value.
QMap<QString, QString> pairs(const QStringList &entries)
{
    QMap<QString, QString> map;
    for (const QString &entry : entries) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        map.insert(entry.left(equals), entry.mid(equals + 1));
    }
    return map;
}

} // namespace

// Qt Test calls init() and cleanup() around every data row, so each row has its own work folder
// and uploader, while the environment and the double serve the whole run. The reader tests call
// the parsing functions directly; the others upload real files and compare what the double
// decrypted.
class TstDmpMetadata : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void elementText_data();
    void elementText();
    void logMetaInfo_data();
    void logMetaInfo();
    void crashContextReader_data();
    void crashContextReader();

    void values_data();
    void values();
    void deviceValues();
    void logMarker_data();
    void logMarker();
    void markerForOneDumpOnly();
    void crashContext_data();
    void crashContext();
    void appIdHeader_data();
    void appIdHeader();
    // Last: it hands the process's messages to the logger for good.
    void localLogHidesIdentifiers();

private:
    QString dmpDir() const { return m_work + QStringLiteral("/dmps"); }
    // Uploads every dump and returns the metadata the double decrypted, one per request.
    QList<QJsonObject> upload(int expectedRequests);

    // Declared before the double, and so destroyed after it: the double's folder lies inside this
    // environment.
    std::unique_ptr<TestEnvironment> m_env;
    CrashServiceDouble m_double;
    std::unique_ptr<DmpUploader> m_uploader;
    QString m_work;
    // Numbers the work folders; it grows with every data row, not just with every test function.
    int m_case = 0;
};

// Sets the process-wide values that later tests expect back: the application version returns as
// the default "version", the udid as "udid" and "uid".
void TstDmpMetadata::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    QVERIFY2(m_double.start(*m_env), qPrintable(m_double.errorText()));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.8.2345"));
    CommonSDKTools::initUdid(kUdid);
    QCOMPARE(CommonSDKTools::udid(), kUdid);
}

// The work folder has to be chosen first, since dmpDir() is derived from it. Making the uploader
// also moves the double's mark, so requests of earlier rows are not counted.
void TstDmpMetadata::init()
{
    m_work = m_env->path(QStringLiteral("case%1").arg(++m_case));
    QVERIFY(QDir().mkpath(dmpDir()));
    m_uploader = m_double.uploader(dmpDir(), m_work + QStringLiteral("/logs"));
}

// Runs after a failed test too, so no uploader lives on into the next row.
void TstDmpMetadata::cleanup()
{
    m_uploader.reset();
}

// Runs one upload cycle. A timeout or a wrong number of requests gives an empty list, which the
// callers' size check turns into a failure. The mark stays where it is: a second call in the same
// test would count the first call's requests again.
QList<QJsonObject> TstDmpMetadata::upload(int expectedRequests)
{
    // Made before the scan, so that a completion emitted during the call is recorded; wait() alone
    // would miss it and run into its timeout.
    QSignalSpy complete(m_uploader.get(), &DmpUploader::uploadComplete);
    m_uploader->scanAndUploadAll();
    if (complete.isEmpty() && !complete.wait(60000))
        return {};
    QList<QJsonObject> metadata;
    const QJsonArray received = m_double.receivedSinceMark();
    for (const QJsonValue &entry : received) {
        const QJsonObject request = entry.toObject();
        // A refused request is only reported here. Its entry still counts, and the missing values
        // then fail in the caller's comparisons.
        if (request.contains("error"))
            qWarning() << "refused by the double:" << request.value("error").toString();
        metadata.append(request.value("metadata").toObject());
    }
    if (metadata.size() != expectedRequests)
        return {};
    return metadata;
}

// Plain text search is expected, not XML parsing: a tag matches only when written exactly as
// "<name>", and a missing element gives the same empty string as an empty one.
void TstDmpMetadata::elementText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("trimmed") << "<A><CrashType>\n  Assert \t</CrashType></A>" << "CrashType" << "Assert";
    QTest::newRow("the first one") << "<X>1</X><X>2</X>" << "X" << "1";
    QTest::newRow("no opening tag") << "<Y>1</Y>" << "X" << "";
    QTest::newRow("no closing tag") << "<X>1" << "X" << "";
    // The closing tag must be looked for behind the opening one. A search from the start would
    // find the "</X>" at position 0.
    QTest::newRow("closing tag only before it") << "</X><X>1" << "X" << "";
    QTest::newRow("names are case-sensitive") << "<x>1</x>" << "X" << "";
    QTest::newRow("a tag with attributes is not found") << "<X a=\"1\">1</X>" << "X" << "";
    // Nothing is decoded, so the value reaches the report as it stands in the file.
    QTest::newRow("entities stay as written") << "<X>a &amp; b</X>" << "X" << "a &amp; b";
    QTest::newRow("empty element") << "<X></X>" << "X" << "";
}

void TstDmpMetadata::elementText()
{
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(xmlElementText(text, name), expected);
}

// The result is true only when both halves are filled, yet a half that was found is handed back
// even when the result is false.
void TstDmpMetadata::logMetaInfo_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("bundle");
    QTest::addColumn<QString>("version");

    // Whatever stands between the marker and the "<", here a colon and a blank, is skipped.
    QTest::newRow("marker") << QByteArray("x\nNXSDK_META_INFO: <GameBundle||2.0.1>\n") << true << "GameBundle" << "2.0.1";
    QTest::newRow("not trimmed") << QByteArray("NXSDK_META_INFO< A || 1 >") << true << " A " << " 1 ";
    // The two bytes c3 a4 are one character in UTF-8, U+00E4; a reader that took the log for
    // Latin-1 would return two.
    QTest::newRow("UTF-8") << QByteArray("NXSDK_META_INFO<Spiel\xc3\xa4||1>") << true << "Spiel\u00e4" << "1";
    QTest::newRow("without ||") << QByteArray("NXSDK_META_INFO<GameBundle|2.0.1>") << false << "" << "";
    // Splitting "||2.0.1" gives an empty bundle and the version 2.0.1: the result is false, but
    // the version is still expected.
    QTest::newRow("empty bundle") << QByteArray("NXSDK_META_INFO<||2.0.1>") << false << "" << "2.0.1";
    QTest::newRow("empty version") << QByteArray("NXSDK_META_INFO<B||>") << false << "B" << "";
    QTest::newRow("no marker") << QByteArray("<GameBundle||2.0.1>") << false << "" << "";
    // The bracket search has to begin behind the marker, so the well-formed pair in front of it is
    // not used.
    QTest::newRow("< only before the marker") << QByteArray("<A||1> NXSDK_META_INFO") << false << "" << "";
    QTest::newRow("no >") << QByteArray("NXSDK_META_INFO<A||1") << false << "" << "";
    // Only the first marker counts, and its brackets need not follow directly: "A" and "1" come
    // from the first pair, the second marker is ignored.
    QTest::newRow("first marker, then the next brackets")
        << QByteArray("NXSDK_META_INFO text <A||1> NXSDK_META_INFO <B||2>") << true << "A" << "1";
    // Padded with blanks to exactly kLogLimit bytes; the next row is one byte longer. Together
    // they fix the limit as inclusive.
    QTest::newRow("exactly 5 MiB is read") << QByteArray("NXSDK_META_INFO<A||1>").leftJustified(kLogLimit, ' ')
                                           << true << "A" << "1";
    QTest::newRow("over 5 MiB is not read") << QByteArray("NXSDK_META_INFO<A||1>").leftJustified(kLogLimit + 1, ' ')
                                            << false << "" << "";
}

void TstDmpMetadata::logMetaInfo()
{
    QFETCH(QByteArray, log);
    QFETCH(bool, result);
    QFETCH(QString, bundle);
    QFETCH(QString, version);
    const QString path = m_work + QStringLiteral("/game.log");
    QVERIFY(TestEnvironment::writeFile(path, log));
    // Preset to a value no row expects: the reader must clear both outputs, also when it finds
    // nothing.
    QString foundBundle = QStringLiteral("stale");
    QString foundVersion = QStringLiteral("stale");
    QCOMPARE(readLogMetaInfo(path, foundBundle, foundVersion), result);
    QCOMPARE(foundBundle, bundle);
    QCOMPARE(foundVersion, version);
    // For a missing file only the result is tested, not what becomes of the two outputs.
    QVERIFY(!readLogMetaInfo(m_work + QStringLiteral("/missing.log"), foundBundle, foundVersion));
}

// Each entry of "added" is a key of the report with its value: BaseDir becomes exeBaseDir,
// CrashType runtimeCrashType and ErrorMessage runtimeErrorMessage.
void TstDmpMetadata::crashContextReader_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no file
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("added");

    QTest::newRow("all three")
        << QByteArray("<R><CrashType>AV</CrashType><ErrorMessage>read 0x0</ErrorMessage><BaseDir>C:/G</BaseDir></R>")
        << true << QStringList{"exeBaseDir=C:/G", "runtimeCrashType=AV", "runtimeErrorMessage=read 0x0"};
    QTest::newRow("blank type, no message") << QByteArray("<CrashType> Assert </CrashType>") << true
                                            << QStringList{"runtimeCrashType=Assert"};
    // After trimming nothing is left, so no key is added and the result is the same as without a
    // file.
    QTest::newRow("only blanks") << QByteArray("<CrashType>  </CrashType>") << false << QStringList{};
    // An empty but non-null array: the test writes a file of zero bytes, unlike in the next row,
    // where it writes none.
    QTest::newRow("empty file") << QByteArray("") << false << QStringList{};
    QTest::newRow("no file") << QByteArray() << false << QStringList{};
}

void TstDmpMetadata::crashContextReader()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, result);
    QFETCH(QStringList, added);
    if (!file.isNull())
        QVERIFY(TestEnvironment::writeFile(m_work + QStringLiteral("/CrashContext.runtime-xml"), file));
    // An entry that was there before must survive, which shows that the reader adds to the map and
    // does not replace it.
    QMap<QString, QString> context{{QStringLiteral("kept"), QStringLiteral("1")}};
    QCOMPARE(readRuntimeCrashContext(m_work, context), result);
    QMap<QString, QString> expected = pairs(added);
    expected.insert(QStringLiteral("kept"), QStringLiteral("1"));
    // Whole maps are compared, so an unexpected extra key fails as well.
    QCOMPARE(context, expected);
}

// "expected" lists just the values a row is about; "members" is the size of the whole metadata
// object and catches keys that are missing or too many.
void TstDmpMetadata::values_data()
{
    QTest::addColumn<QString>("bundleName");
    QTest::addColumn<QString>("appVersion");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("members");

    const QString app = QStringLiteral("com.nimbral.vmlaunchervg_official");
    // The empty columns leave the values to the uploader: the version is the application version
    // set in initTestCase(), and the language is the uploader's own default.
    QTest::newRow("defaults") << "" << "" << "" << QStringList{}
                              << QStringList{"bundle_name=com.nimbral.vmlaunchervg", "version=1.2.8.2345",
                                             "platform=PC", "appName=" + app, "app_index=" + app, "lang=zh_CN"}
                              << 13;
    // Bundle, version and language follow the uploader's settings, while appName keeps its
    // built-in value.
    QTest::newRow("the uploader's settings") << "com.other.bundle" << "3.4.5" << "en_US" << QStringList{}
                                             << QStringList{"bundle_name=com.other.bundle", "version=3.4.5",
                                                            "lang=en_US", "appName=" + app}
                                             << 13;
    // appName replaces a built-in key and region is new, so 13 members become 14. app_index does
    // not follow the changed appName.
    QTest::newRow("upload parameters add and replace") << "" << "" << "" << QStringList{"appName=com.game.pc", "region=eu"}
                                                       << QStringList{"appName=com.game.pc", "region=eu",
                                                                      "app_index=" + app, "platform=PC"}
                                                       << 14;
    // A replaced key leaves the count at 13.
    QTest::newRow("a parameter replaces any built-in value") << "" << "" << "" << QStringList{"platform=Windows"}
                                                             << QStringList{"platform=Windows"} << 13;
}

void TstDmpMetadata::values()
{
    QFETCH(QString, bundleName);
    QFETCH(QString, appVersion);
    QFETCH(QString, lang);
    QFETCH(QStringList, params);
    QFETCH(QStringList, expected);
    QFETCH(int, members);
    m_uploader->bundleName = bundleName;
    m_uploader->appVersion = appVersion;
    // An empty column means "not set" here and keeps the uploader's default; bundleName and
    // appVersion are assigned even when empty.
    if (!lang.isEmpty())
        m_uploader->lang = lang;
    m_uploader->uploadParams = pairs(params);
    QVERIFY(DumpFiles::writeAged(dmpDir() + "/launcher.dmp", "dump", 10));

    const QList<QJsonObject> metadata = upload(1);
    QCOMPARE(metadata.size(), 1);
    const QMap<QString, QString> wanted = pairs(expected);
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it)
        QCOMPARE(metadata.first().value(it.key()).toString(), it.value());
    QCOMPARE(metadata.first().size(), qsizetype(members));
}

// These values depend on the machine. Those that can be known are compared exactly, the others
// only by their form.
void TstDmpMetadata::deviceValues()
{
    QVERIFY(DumpFiles::writeAged(dmpDir() + "/launcher.dmp", "dump", 10));
    const QList<QJsonObject> metadata = upload(1);
    QCOMPARE(metadata.size(), 1);
    const QJsonObject values = metadata.first();
    QCOMPARE(values.value("udid").toString(), kUdid);
    QCOMPARE(values.value("uid").toString(), kUdid);
    QCOMPARE(values.value("osVersion").toString(), QSysInfo::prettyProductName());
    QVERIFY(!values.value("cpuabi").toString().isEmpty());
    // "<hardware address>--<machine GUID>", either part possibly empty.
    static const QRegularExpression sourceMac(
        QStringLiteral("^([0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5})?--([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})?$"));
    QVERIFY2(sourceMac.match(values.value("sourceMac").toString()).hasMatch(), qPrintable(values.value("sourceMac").toString()));
    // The list travels as JSON text inside a string value, so it is parsed a second time. An empty
    // array passes, as on a machine without a GPU.
    const QJsonDocument gpus = QJsonDocument::fromJson(values.value("gpuInfoList").toString().toUtf8());
    QVERIFY(gpus.isArray());
    // keys() returns the names sorted, so the expected list is alphabetical; a missing or extra
    // key fails.
    for (const QJsonValue &gpu : gpus.array())
        QCOMPARE(gpu.toObject().keys(), (QStringList{"driver_desc", "driver_version", "provider_name"}));
}

// Where the log gives no value the uploader's own one, kOwnBundle or kOwnVersion, is expected, and
// this is decided for each of the two separately.
void TstDmpMetadata::logMarker_data()
{
    QTest::addColumn<bool>("gameMode");
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("bundle");
    QTest::addColumn<QString>("version");

    QTest::newRow("marker") << true << QByteArray("start\nNXSDK_META_INFO <GameBundle||2.0.1>\nend\n")
                            << "GameBundle" << "2.0.1";
    QTest::newRow("without ||, nothing") << true << QByteArray("NXSDK_META_INFO <GameBundle 2.0.1>") << kOwnBundle
                                         << kOwnVersion;
    // The reader's result is false for this log, but the version it found is still used:
    // own.bundle goes together with 2.0.1.
    QTest::newRow("empty bundle, only the version") << true << QByteArray("NXSDK_META_INFO <||2.0.1>") << kOwnBundle
                                                    << "2.0.1";
    // The marker stands at the very beginning, within the first 5 MiB; the size of the whole file
    // alone rules the log out.
    QTest::newRow("a log over 5 MiB is not read")
        << true << QByteArray("NXSDK_META_INFO <GameBundle||2.0.1>").leftJustified(kLogLimit + 10, '.') << kOwnBundle
        << kOwnVersion;
    QTest::newRow("launcher dumps ignore the log") << false << QByteArray("NXSDK_META_INFO <GameBundle||2.0.1>")
                                                   << kOwnBundle << kOwnVersion;
}

// The log lies in the same folder as the dump. Only gameCrashMode decides whether it is looked at,
// as the last row shows with a valid marker.
void TstDmpMetadata::logMarker()
{
    QFETCH(bool, gameMode);
    QFETCH(QByteArray, log);
    QFETCH(QString, bundle);
    QFETCH(QString, version);
    m_uploader->gameCrashMode = gameMode;
    m_uploader->bundleName = kOwnBundle;
    m_uploader->appVersion = kOwnVersion;
    QVERIFY(DumpFiles::writeAged(dmpDir() + "/game.dmp", "dump", 10));
    QVERIFY(TestEnvironment::writeFile(dmpDir() + "/client.log", log));

    const QList<QJsonObject> metadata = upload(1);
    QCOMPARE(metadata.size(), 1);
    QCOMPARE(metadata.first().value("bundle_name").toString(), bundle);
    QCOMPARE(metadata.first().value("version").toString(), version);
}

// Uploads three dumps in one cycle, of which only one has a log and a crash context beside it.
// Values read for that dump must not show up in the other two requests, nor stay behind in the
// uploader.
void TstDmpMetadata::markerForOneDumpOnly()
{
    m_uploader->gameCrashMode = true;
    m_uploader->bundleName = kOwnBundle;
    m_uploader->appVersion = kOwnVersion;
    m_uploader->uploadParams = {{QStringLiteral("region"), QStringLiteral("eu")}};
    QVERIFY(DumpFiles::writeAged(dmpDir() + "/marked/a.dmp", "dump with a marked log", 10));
    QVERIFY(TestEnvironment::writeFile(dmpDir() + "/marked/client.log", "NXSDK_META_INFO <GameBundle||2.0.1>"));
    QVERIFY(TestEnvironment::writeFile(dmpDir() + "/marked/CrashContext.runtime-xml", "<CrashType>Hang</CrashType>"));
    QVERIFY(DumpFiles::writeAged(dmpDir() + "/plain/b.dmp", "dump without a log", 20));
    QVERIFY(DumpFiles::writeAged(dmpDir() + "/c.dmp", "dump of the top folder", 30));

    // Done without upload(), because the signal's arguments are needed as well: 3 uploaded, 0
    // failed.
    QSignalSpy complete(m_uploader.get(), &DmpUploader::uploadComplete);
    m_uploader->scanAndUploadAll();
    QVERIFY(!complete.isEmpty() || complete.wait(60000));
    QCOMPARE(complete.first(), (QVariantList{3, 0}));

    // Keyed by the dump's content, so the order of the requests does not matter. The three
    // contents must differ, or one entry would overwrite another and the size check below would
    // fail.
    QMap<QString, QJsonObject> byDump;
    for (const QJsonValue &entry : m_double.receivedSinceMark()) {
        const QJsonObject request = entry.toObject();
        byDump.insert(request.value("content").toString(), request.value("metadata").toObject());
    }
    QCOMPARE(byDump.size(), 3);
    const QJsonObject marked = byDump.value("dump with a marked log");
    QCOMPARE(marked.value("bundle_name").toString(), QStringLiteral("GameBundle"));
    QCOMPARE(marked.value("version").toString(), QStringLiteral("2.0.1"));
    QCOMPARE(marked.value("runtimeCrashType").toString(), QStringLiteral("Hang"));
    // One dump lies in a neighbouring folder, the other in the parent of the marked one; neither
    // may take over its log. The region parameter belongs to the uploader and so has to reach
    // both.
    for (const QString &other : {QStringLiteral("dump without a log"), QStringLiteral("dump of the top folder")}) {
        QCOMPARE(byDump.value(other).value("bundle_name").toString(), kOwnBundle);
        QCOMPARE(byDump.value(other).value("version").toString(), kOwnVersion);
        QVERIFY(!byDump.value(other).contains("runtimeCrashType"));
        QCOMPARE(byDump.value(other).value("region").toString(), QStringLiteral("eu"));
    }
    // The values from the log and the crash context apply to a single request: after the cycle the
    // uploader's settings are the ones the test gave it.
    QCOMPARE(m_uploader->bundleName, kOwnBundle);
    QCOMPARE(m_uploader->appVersion, kOwnVersion);
    QCOMPARE(m_uploader->uploadParams, (QMap<QString, QString>{{QStringLiteral("region"), QStringLiteral("eu")}}));
}

// "present" holds keys with their values, "absent" only keys that must not occur at all, not even
// with an empty value.
void TstDmpMetadata::crashContext_data()
{
    QTest::addColumn<bool>("gameMode");
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    QTest::newRow("Assert in blanks, no ErrorMessage")
        << true << QByteArray("<Ctx><CrashType> Assert </CrashType><BaseDir>D:/Veldmark/bin</BaseDir></Ctx>")
        << QStringList{} << QStringList{"runtimeCrashType=Assert", "exeBaseDir=D:/Veldmark/bin"}
        << QStringList{"runtimeErrorMessage"};
    // The order of precedence: a value from the crash context wins over an upload parameter of the
    // same name, so "Fatal" is sent and not "old".
    QTest::newRow("the context replaces a parameter") << true << QByteArray("<CrashType>Fatal</CrashType>")
                                                      << QStringList{"runtimeCrashType=old"}
                                                      << QStringList{"runtimeCrashType=Fatal"} << QStringList{};
    QTest::newRow("empty context adds nothing") << true << QByteArray("") << QStringList{} << QStringList{}
                                                << QStringList{"runtimeCrashType", "runtimeErrorMessage", "exeBaseDir"};
    // Same kind of file as above, but without gameCrashMode it has no effect.
    QTest::newRow("launcher dumps carry no context") << false << QByteArray("<CrashType>Fatal</CrashType>")
                                                     << QStringList{} << QStringList{}
                                                     << QStringList{"runtimeCrashType"};
}

void TstDmpMetadata::crashContext()
{
    QFETCH(bool, gameMode);
    QFETCH(QByteArray, context);
    QFETCH(QStringList, params);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    m_uploader->gameCrashMode = gameMode;
    m_uploader->uploadParams = pairs(params);
    QVERIFY(DumpFiles::writeAged(dmpDir() + "/game.dmp", "dump", 10));
    QVERIFY(TestEnvironment::writeFile(dmpDir() + "/CrashContext.runtime-xml", context));

    const QList<QJsonObject> metadata = upload(1);
    QCOMPARE(metadata.size(), 1);
    const QMap<QString, QString> wanted = pairs(present);
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it)
        QCOMPARE(metadata.first().value(it.key()).toString(), it.value());
    for (const QString &key : absent)
        QVERIFY2(!metadata.first().contains(key), qPrintable(key));
    // A value from the context may replace a parameter in the request, but not in the uploader's
    // own map.
    QCOMPARE(m_uploader->uploadParams, pairs(params));
}

// The id is sent as an HTTP header, not in the metadata; an empty one falls back to a fixed value.
void TstDmpMetadata::appIdHeader_data()
{
    QTest::addColumn<QString>("appId");
    QTest::addColumn<QString>("header");
    QTest::newRow("empty sends veld") << "" << "veld";
    QTest::newRow("the given id") << "vm-global-7" << "vm-global-7";
}

void TstDmpMetadata::appIdHeader()
{
    QFETCH(QString, appId);
    QFETCH(QString, header);
    m_uploader->appId = appId;
    QVERIFY(DumpFiles::writeAged(dmpDir() + "/launcher.dmp", "dump", 10));
    QCOMPARE(upload(1).size(), 1);
    // upload() leaves the mark in place, so the same request can be fetched again here for its
    // headers.
    const QJsonObject headers = m_double.receivedSinceMark().first().toObject().value("headers").toObject();
    QCOMPARE(headers.value("x-app-id").toString(), header);
    QCOMPARE(headers.value("user-agent").toString(), QStringLiteral("Mozilla/5.0"));
}

// Uploads once with the logger writing to a file, then has a Python peer decrypt that file. The
// identifiers must be hidden in the log and still complete in what the double received.
void TstDmpMetadata::localLogHidesIdentifiers()
{
    const QString logFolder = m_work + QStringLiteral("/monitor-logs");
    Logger::instance()->initialize(logFolder, LoggerSplitType::SplitSingleFile, QStringLiteral("Monitor"), true, false);
    QVERIFY(DumpFiles::writeAged(dmpDir() + "/launcher.dmp", "dump", 10));
    const QList<QJsonObject> metadata = upload(1);
    // The logger is ended before the peer process reads its file.
    Logger::instance()->shutdown(false);
    QCOMPARE(metadata.size(), 1);

    QString error;
    const QByteArray out = PeerProcess::runOnce(QStringLiteral("local_log_decrypt.py"),
                                                {logFolder + QStringLiteral("/Monitor/Monitor.log"),
                                                 QStringLiteral("6B0E4D93A7F125C8E3609DB4AF17285C"),
                                                 QStringLiteral("D34F0B6E82A9C157F6E03BD9A24C7E15")},
                                                {}, &error);
    QVERIFY2(!out.isEmpty(), qPrintable(error));
    const QJsonArray records = QJsonDocument::fromJson(out).object().value("records").toArray();
    QStringList logged;
    for (const QJsonValue &record : records) {
        const QString text = record.toString();
        // Holds for every record of the log, not only for the one that shows the metadata.
        QVERIFY2(!text.contains(kUdid), qPrintable(text));
        if (text.contains(QLatin1String("[DmpUploader] Request metadataJson:")))
            logged.append(text);
    }
    // Exactly one such line for one dump; without this check a missing line would leave nothing to
    // examine.
    QCOMPARE(logged.size(), 1);
    const QString line = logged.first();
    // Cuts from the first "{" to the last "}", both included: in 'x: {"a":1} y' these are
    // positions 3 and 9, so 9 - 3 + 1 = 7 characters.
    const QJsonObject shown =
        QJsonDocument::fromJson(line.mid(line.indexOf('{'), line.lastIndexOf('}') - line.indexOf('{') + 1).toUtf8()).object();
    // All 13 members are still shown: the identifiers are masked, not left out.
    QCOMPARE(shown.size(), 13);
    for (const char *key : {"udid", "uid", "ip", "sourceMac"})
        QCOMPARE(shown.value(key).toString(), QStringLiteral("***"));
    // Values that identify nobody stay readable and agree with those sent.
    QCOMPARE(shown.value("lang").toString(), metadata.first().value("lang").toString());
    QCOMPARE(shown.value("cpuabi").toString(), metadata.first().value("cpuabi").toString());
    // The masking applies to the logged copy alone; the request carries the real udid.
    QVERIFY(metadata.first().value("udid").toString() == kUdid);
}

// Runs the tests with a QCoreApplication: the event loop that uploads and signal waits need is
// there, but no display is required.
QTEST_GUILESS_MAIN(TstDmpMetadata)
#include "tst_dmpmetadata.moc"
