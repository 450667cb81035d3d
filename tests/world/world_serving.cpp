// The services double serving the demo world: each launch path answers by the world's state
// and the request's base version, the reply opened with the peers' own crypto (tov_client.py);
// /_world switches the state and records each change; the login server issues identity tokens
// to the world's account only; the news and legal pages are served.
#include "ServicesDouble.h"
#include "TestEnvironment.h"
#include "WorldFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

namespace {

// The paths and versions used by more than one row or test; a path used once stands in its row.
const QString kGameData = QStringLiteral("/api/v2/launch/getGameDataV7");
const QString kRepair = QStringLiteral("/api/v2/launch/getMainPackageManifestV7");
const QString kIssue = QStringLiteral("/v3/api/v3/passport/identity-token/issue");
// The demo world's two releases. Each serves both as the base version a request sends and as the
// current version an answer must give, so they have to match the versions the generated world
// reports.
const QString kVersionA = QStringLiteral("1.0.1.101");
const QString kVersionB = QStringLiteral("1.0.2.112");

// An empty base still sends the member, as {"baseVersion":""}; the rows use that for a machine
// with nothing installed.
QString baseBody(const QString &base)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"baseVersion", base}}).toJson(QJsonDocument::Compact));
}

// The value at a "/"-path of objects and array indexes, as text ("true", "7", "text").
QString valueAt(QJsonValue value, const QString &path)
{
    // Each step that reads as a number is taken as an array index, anything else as a member name:
    // "en_US/0/launchVersion" goes into member en_US, then element 0, then launchVersion. A step
    // that leads nowhere gives an undefined value, which ends as empty text instead of an error.
    for (const QString &step : path.split('/')) {
        bool index = false;
        const int at = step.toInt(&index);
        value = index ? value.toArray().at(at) : value.toObject().value(step);
    }
    if (value.isBool())
        return value.toBool() ? "true" : "false";
    // The default format keeps six significant digits, so 7 gives "7" but 1234567 would give
    // "1.23457e+06". Compare long numbers in another way.
    if (value.isDouble())
        return QString::number(value.toDouble());
    return value.toString();
}

} // namespace

// All tests share one running double, and its release stays as the last switch left it. A test
// that depends on the release must therefore set it first and not rely on the order of the slots.
class TestWorldServing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void launchAnswersFollowStateAndBase_data();
    void launchAnswersFollowStateAndBase();
    void changeLogInEveryLanguage();
    void worldSwitchesAndRecordsChanges();
    void tokensForTheWorldsAccountOnly_data();
    void tokensForTheWorldsAccountOnly();
    void pagesAreServed_data();
    void pagesAreServed();

private:
    // One request through tests/peers/tov_client.py; its answer.
    QJsonObject ask(QJsonObject request);
    QJsonObject launch(const QString &path, const QString &body);
    // With no change given it only reads the state and the recorded changes.
    QJsonObject world(const QJsonObject &change = {});

    TestEnvironment m_env;
    // Declared after m_env, so it is destroyed first, while the environment it was started in
    // still exists.
    ServicesDouble m_double;
    // The world's own account as read from accounts.json; the token test takes its channelToken
    // and nxiToken from here.
    QJsonObject m_account;
};

void TestWorldServing::initTestCase()
{
    QVERIFY(m_env.isValid());
    const QString folder = m_env.path("world");
    QVERIFY(WorldFixture::generate(folder));
    // The order matters: bind works on a generated world, and the double is started on the "bound"
    // folder inside it. The content address given here comes back in the expected download
    // addresses below, which are only compared as text, so nothing has to listen on that port.
    QVERIFY(WorldFixture::runWorld({"bind", "--world", folder, "--content", "https://127.0.0.1:4431"}));
    QVERIFY2(m_double.start(m_env.path("double"), {"--world", folder + "/bound"}), qPrintable(m_double.errorText()));
    m_account = QJsonDocument::fromJson(TestEnvironment::readFile(folder + "/accounts.json")).object();
    // A missing or unreadable accounts.json would give an empty object. Stopping here keeps the
    // token test from sending empty tokens as if they were the account's.
    QVERIFY(!m_account.value("nxiToken").toString().isEmpty());
}

QJsonObject TestWorldServing::ask(QJsonObject request)
{
    // Callers pass only the path in "url"; the double's address is put in front here, on this
    // function's own copy of the request.
    request.insert("url", m_double.baseUrl() + request.value("url").toString());
    request.insert("ca", m_double.caFile());
    QProcess client;
    client.start(TestEnvironment::python(), {TestEnvironment::peersDir() + "/tov_client.py"});
    client.write(QJsonDocument(request).toJson(QJsonDocument::Compact));
    // The request goes to the client's standard input, and closing the channel marks its end. A
    // client that reads to the end of its input would otherwise wait until the timeout.
    client.closeWriteChannel();
    // A client that does not start, takes longer than two minutes or exits with an error gives an
    // empty object. Its status then reads as 0, so the callers' status checks fail, with the
    // client's error output in the log.
    if (!client.waitForFinished(120000) || client.exitCode() != 0) {
        qWarning() << client.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(client.readAllStandardOutput()).object();
}

// The body is sent as it stands, so a request without members still needs "{}". On success the
// content is under "payload" in the answer, next to the "signed" flag.
QJsonObject TestWorldServing::launch(const QString &path, const QString &body)
{
    return ask({{"url", path}, {"service", "launch-server"}, {"publicKey", m_double.info("launchServerPubKey")},
                {"body", body}});
}

QJsonObject TestWorldServing::world(const QJsonObject &change)
{
    // An empty change means a read, so this helper cannot be used to post an empty object.
    if (change.isEmpty())
        return ask({{"url", "/_world"}, {"method", "GET"}});
    return ask({{"url", "/_world"}, {"envelope", false},
                {"body", QString::fromUtf8(QJsonDocument(change).toJson(QJsonDocument::Compact))}});
}

// Each row names the release to switch to, the request, the expected code, and a "/"-path into the
// payload with the text expected there. Rows with a code other than 0 leave the last two empty
// because they are not looked at.
void TestWorldServing::launchAnswersFollowStateAndBase_data()
{
    QTest::addColumn<QString>("release");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("value");
    QTest::newRow("A, nothing installed") << "A" << kGameData << baseBody("") << 0 << "version/current" << kVersionA;
    QTest::newRow("A, a full package") << "A" << kGameData << baseBody("") << 0 << "updateStrategy/type" << "FULL";
    QTest::newRow("A, A installed") << "A" << kGameData << baseBody(kVersionA) << 0
                                    << "version/needUpdateMainPackage" << "false";
    // Only the pair of release and base decides the strategy: with release B, base A gets the
    // incremental package, while the same base under release A needs no update at all.
    QTest::newRow("B over A") << "B" << kGameData << baseBody(kVersionA) << 0 << "updateStrategy/type"
                              << "INCREMENTAL";
    QTest::newRow("B over A, the delta") << "B" << kGameData << baseBody(kVersionA) << 0
                                         << "diffManifest/manifestFileUrl" << "https://127.0.0.1:4431/game/B/from-A.json";
    QTest::newRow("B, nothing installed") << "B" << kGameData << baseBody("") << 0 << "version/current" << kVersionB;
    // A base the world does not know still needs the main package here, whereas the repair path
    // below refuses it with code 46.
    QTest::newRow("B, an unknown base") << "B" << kGameData << baseBody("0.9.0.1") << 0
                                        << "version/needUpdateMainPackage" << "true";
    QTest::newRow("B, B installed") << "B" << kGameData << baseBody(kVersionB) << 0
                                    << "version/needUpdateMainPackage" << "false";
    // The release is set to the other version on purpose: a repair must follow the base in the
    // request, not the current release. The expected address is a bare path, unlike the delta's,
    // which carries the content address.
    QTest::newRow("repair of A") << "B" << kRepair << baseBody(kVersionA) << 0
                                 << "mainPackageManifest/manifestFileUrl" << "/game/A/files_encrypt.json";
    QTest::newRow("repair of B") << "A" << kRepair << baseBody(kVersionB) << 0
                                 << "mainPackageManifest/manifestFileUrl" << "/game/B/files_encrypt.json";
    QTest::newRow("repair of an unknown version") << "A" << kRepair << baseBody("0.9.0.1") << 46 << "" << "";
    // A base containing "../" must get the same refusal as an unknown version, not an answer meant
    // for another request.
    QTest::newRow("repair, a base that names a path") << "A" << kRepair << baseBody("../getGameDataV7/A@none") << 46
                                                      << "" << "";
    // For game data an empty base means a first install; a repair has nothing to work on without
    // one.
    QTest::newRow("repair without a base") << "A" << kRepair << baseBody("") << 46 << "" << "";
    QTest::newRow("launcher, no newer one") << "A" << "/api/v2/launch/checkUpdate" << "{}" << 0
                                            << "forceUpdateLauncher" << "false";
    QTest::newRow("change log") << "A" << "/api/v2/launch/getLaunchChangelog" << "{}" << 0
                                << "en_US/0/launchVersion" << "1.2.8.2345";
    QTest::newRow("translation") << "A" << "/api/v2/localization/getCurrentVersion" << "{}" << 0
                                 << "cdnUrl" << "https://127.0.0.1:4431/lang/demo-1.dat";
    QTest::newRow("device check") << "B" << "/api/v2/gpu/check" << "{}" << 0 << "pass" << "true";
    QTest::newRow("template") << "A" << "/api/v2/template/getCurrentVersionV2" << "{}" << 0
                              << "zipFileName" << "vm_demo_template_1.zip";
}

void TestWorldServing::launchAnswersFollowStateAndBase()
{
    QFETCH(QString, release);
    QFETCH(QString, path);
    QFETCH(QString, body);
    QFETCH(int, code);
    QFETCH(QString, member);
    QFETCH(QString, value);
    // The switch is checked by the state the double sends back, so a failed switch shows up here
    // and not as a wrong launch answer further down.
    QCOMPARE(world({{"release", release}}).value("reply")["state"]["release"].toString(), release);
    const QJsonObject answer = launch(path, body);
    QCOMPARE(answer.value("status").toInt(), 200);
    // A refusal also arrives with status 200; only the code tells it apart. The default of -1
    // keeps a reply without a code from passing as success, since a plain toInt() would give 0.
    QCOMPARE(answer.value("reply")["code"].toInt(-1), code);
    if (code != 0) {
        QVERIFY(!answer.contains("payload"));
        return;
    }
    // Printing the whole answer on failure shows what came back when the signature was not
    // accepted.
    QVERIFY2(answer.value("signed").toBool(), qPrintable(QJsonDocument(answer).toJson()));
    QCOMPARE(valueAt(answer.value("payload"), member), value);
}

void TestWorldServing::changeLogInEveryLanguage()
{
    const QJsonObject log = launch("/api/v2/launch/getLaunchChangelog", "{}").value("payload").toObject();
    // QJsonObject returns its keys sorted, so the expected list must stay in alphabetical order,
    // and a language too many fails just like one too few.
    QCOMPARE(log.keys(), (QStringList{"de_DE", "en_US", "es_LA", "fr_FR", "id_ID", "ja_JP", "ko_KR", "pt_BR", "ru_RU",
                                      "th_TH", "zh_CN", "zh_TW"}));
    // A set counts a repeated text once. Twelve languages with three entries each reach 36 only if
    // no two descriptions are equal; a single text left untranslated would give 35.
    QSet<QString> descriptions;
    for (const QString &lang : log.keys()) {
        const QJsonArray entries = log.value(lang).toArray();
        QCOMPARE(entries.size(), 3);
        for (int i = 0; i < entries.size(); ++i) {
            const QJsonObject entry = entries.at(i).toObject();
            QCOMPARE(entry.keys(), (QStringList{"launchVersion", "publishTime", "versionDesc"}));
            // English is the reference: entry i has the same version and publish time in every
            // language, and only the description differs.
            QCOMPARE(entry.value("launchVersion"), log.value("en_US")[i]["launchVersion"]);
            QCOMPARE(entry.value("publishTime"), log.value("en_US")[i]["publishTime"]);
            QVERIFY(!entry.value("versionDesc").toString().isEmpty());
            descriptions.insert(entry.value("versionDesc").toString());
        }
    }
    // Every language has texts of its own.
    QCOMPARE(descriptions.size(), 36);
}

void TestWorldServing::worldSwitchesAndRecordsChanges()
{
    // Earlier tests have switched the release on the same double, so the list need not be empty.
    // The checks below count from its present length.
    const int before = world().value("reply")["changes"].toArray().size();
    QCOMPARE(world({{"release", "B"}}).value("reply")["state"]["release"].toString(), QStringLiteral("B"));
    // Asking for the game data after each switch shows that the new state reaches the launch
    // answers, and not only the state report.
    QCOMPARE(valueAt(launch(kGameData, baseBody("")).value("payload"), "version/current"), kVersionB);
    QCOMPARE(world({{"release", "A"}}).value("reply")["state"]["release"].toString(), QStringLiteral("A"));
    QCOMPARE(valueAt(launch(kGameData, baseBody("")).value("payload"), "version/current"), kVersionA);

    // Only members the state has, and only plain names: a value becomes part of a file name.
    QCOMPARE(world({{"weather", "rain"}}).value("status").toInt(), 400);
    QCOMPARE(world({{"release", "../bound"}}).value("status").toInt(), 400);
    const QJsonObject after = world().value("reply").toObject();
    // The whole state is compared, so neither refused change may have added a member or altered
    // the release.
    QCOMPARE(after.value("state").toObject(), (QJsonObject{{"release", "A"}, {"launcher", "current"}}));
    const QJsonArray changes = after.value("changes").toArray();
    // Two accepted switches are recorded and the two refused ones are not: with 20 changes before,
    // there are 22 now, the new ones at 20 and 21.
    QCOMPARE(changes.size(), before + 2);
    QCOMPARE(changes.at(before).toObject(), (QJsonObject{{"release", "B"}}));
    QCOMPARE(changes.at(before + 1).toObject(), (QJsonObject{{"release", "A"}}));
}

// Each refused row has exactly one wrong token, so a server that checked only one of the two would
// fail one of them.
void TestWorldServing::tokensForTheWorldsAccountOnly_data()
{
    QTest::addColumn<bool>("ownChannelToken");
    QTest::addColumn<bool>("ownNxiToken");
    QTest::addColumn<int>("code");
    QTest::newRow("the world's account") << true << true << 0;
    QTest::newRow("another channel token") << false << true << 50;
    QTest::newRow("another account token") << true << false << 50;
}

void TestWorldServing::tokensForTheWorldsAccountOnly()
{
    QFETCH(bool, ownChannelToken);
    QFETCH(bool, ownNxiToken);
    QFETCH(int, code);
    const QJsonObject body{
        {"channelToken", ownChannelToken ? m_account.value("channelToken").toString() : QStringLiteral("someone-else")},
        {"nxiToken", ownNxiToken ? m_account.value("nxiToken").toString() : QStringLiteral("someone-else")},
        {"expireDuration", 7210}};
    const QJsonObject answer = ask({{"url", kIssue}, {"service", "app"}, {"publicKey", m_double.info("accountServerPubKey")},
                                    {"body", QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact))}});
    QCOMPARE(answer.value("status").toInt(), 200);
    // As on the launch paths, a refused token request has status 200 and shows its refusal in the
    // code.
    QCOMPARE(answer.value("reply")["code"].toInt(-1), code);
    if (code == 0) {
        QVERIFY(answer.value("signed").toBool());
        QVERIFY(answer.value("payload")["identityToken"].toString().startsWith("idt-"));
    } else {
        // A refusal must not carry a data member at all, not even an empty one.
        QVERIFY(!answer.value("reply").toObject().contains("data"));
    }
}

void TestWorldServing::pagesAreServed_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("title");
    QTest::newRow("news") << "/_pages/news" << 200 << "Veldmark: news";
    QTest::newRow("support") << "/_pages/support" << 200 << "Veldmark: support";
    QTest::newRow("terms, English") << "/static/en/terms-of-service.html" << 200 << "Veldmark Terms of Service (en)";
    QTest::newRow("privacy, Traditional Chinese") << "/static/tc/privacy-policy.html" << 200
                                                  << "Veldmark Privacy Policy (tc)";
    QTest::newRow("another legal page") << "/static/en/cookies.html" << 404 << "";
    // A known page name one folder further down must not match either.
    QTest::newRow("a legal page one folder deeper") << "/static/en/x/privacy-policy.html" << 404 << "";
}

void TestWorldServing::pagesAreServed()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, title);
    const QJsonObject answer = ask({{"url", path}, {"method", "GET"}});
    QCOMPARE(answer.value("status").toInt(), status);
    // The title is empty in the 404 rows and has nothing to be compared with.
    if (status != 200)
        return;
    // Only the start is compared, since a character set may follow the type.
    QVERIFY(answer.value("contentType").toString().startsWith("text/html"));
    QVERIFY2(answer.value("reply").toString().contains("<title>" + title + "</title>"),
             qPrintable(answer.value("reply").toString()));
}

// These tests need an event loop but no windows, so they run without a display.
QTEST_GUILESS_MAIN(TestWorldServing)
#include "world_serving.moc"
