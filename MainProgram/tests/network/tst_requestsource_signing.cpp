/*
 * Checks how the request-source client turns content-host addresses into signed ones and fetches
 * small files with them. Before a test, init() makes a client and fills its host map through a
 * game-data reply; the test then calls the synchronous signing methods on a pool thread, or starts
 * a download and runs the event loop until the callback has filled an Outcome. What went over the
 * wire is read back from the launch server double and the content host. Both keep their records
 * for the whole run, so tests take a count beforehand and compare the difference. Settings changed
 * by a test are shared too and must be put back before it ends.
 */
#include "NetWork/NxSDKRequestSourceInfo.h"

#include "commontool/CommonSDKTools.h"
#include "log/NxSdkTraceLogManager.h"
#include "nxcrypto/NxCryptoLaunchManager.h"

#include "ContentWorld.h"
#include "MessageLog.h"
#include "RecordingEventSink.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QThread>
#include <QtConcurrent>
#include <QtTest>

#include <memory>

namespace {

// Selects both the scripted answer and the received records of the signing service in the double.
const QString kSignPath = QStringLiteral("/v3/api/cdn/auth/getSignedUrl");
const QString kGameDataPath = QStringLiteral("/api/v2/launch/getGameDataV7");
// Marked true in init(). The tests use it for signing calls and take their downloads from the
// local content host instead.
const QString kSigned = QStringLiteral("https://cdn.signed.test");
// Written to the content host's folder once; a download has to return exactly these bytes.
const QByteArray kFile = QByteArrayLiteral("manifest body of the signing test\n");

// The outcome of one file download as its callback saw it.
struct Outcome
{
    // Polled while the event loop runs, and checked false where an answer must not have come yet
    // or must not come at all.
    bool called = false;
    // Counts deliveries, because the flag alone cannot show that a callback ran twice.
    int calls = 0;
    NetworkResponse response;
    // Compared with another pointer and not dereferenced, so it may outlast the thread it names.
    QThread *thread = nullptr;
};

// A client whose signing hands back one address fewer than asked, with code 0.
class ShortSigningClient : public NxSDKRequestSourceInfo
{
public:
    using NxSDKRequestSourceInfo::NxSDKRequestSourceInfo;
    // With two addresses asked, mid(1) gives back one. Since the code says success, nothing but a
    // comparison of the list sizes can tell the caller that an address is lacking.
    QList<QString> GetSignedUrlCommonSync(const QList<QString> &urls, int &code) const override
    {
        code = 0;
        return urls.mid(1);
    }
};

// The argument has to be the path exactly as it was sent for signing: without host, query or
// fragment, with %20 already decoded, and with or without a leading slash as sent.
QString signatureOf(const QString &path)
{
    return ContentWorld::signatureOf(path);
}

// The path is inserted last, so it replaces a "path" the fields might already hold.
QJsonObject signScript(const QJsonObject &fields)
{
    QJsonObject script = fields;
    script.insert("path", kSignPath);
    return script;
}

// A value that is no array gives an empty list. An item that is no string becomes an empty string,
// so the length still matches and a comparison shows the wrong entry.
QStringList strings(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &item : value.toArray())
        list << item.toString();
    return list;
}

// Header names ignore case while a lookup in a JSON object does not, hence the walk over the keys.
// An absent header and an empty one both give an empty string, which is enough for the isEmpty()
// checks.
QString headerOf(const QJsonObject &request, const QString &name)
{
    const QJsonObject headers = request.value("headers").toObject();
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value().toString();
    }
    return QString();
}

// Proves that a whole family of headers is absent, such as "sdk-", without having to list its
// names.
bool hasHeaderStartingWith(const QJsonObject &request, const QString &prefix)
{
    const QJsonObject headers = request.value("headers").toObject();
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
        if (it.key().startsWith(prefix, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

// Signed content-host addresses and the small-file fetch, against the double's signing service
// and launch server and a plain-HTTP content host.
class TestRequestSourceSigning : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void signRequest_data();
    void signRequest();
    void signReply_data();
    void signReply();
    void signTransportFailure_data();
    void signTransportFailure();
    void signNeedsNoRequest_data();
    void signNeedsNoRequest();
    void fewerSignedAddresses();

    void fileDownload_data();
    void fileDownload();
    void fileOtherScheme();
    void signingReturnsSameAddress();
    void contextGoneWhileSigning();
    void nullContextAnswersOnClientThread_data();
    void nullContextAnswersOnClientThread();
    void md5Mismatch();

private:
    // Marks the hosts of the map for signing through a game-data reply.
    void markForSigning(const QJsonObject &cdnAuthMap);
    // The world owns the double, so its records and scripts are shared by the tests of this class.
    LaunchServerDouble &server() { return m_world.server(); }
    // Runs the call on a pool thread and waits for it.
    template <typename F>
    auto onWorker(F call) -> decltype(call());
    // Holds what has arrived since the double started, not just what the current test sent.
    QJsonArray signRecords() { return server().received(kSignPath); }
    // Returns before the answer is there. The shared pointer keeps the outcome alive for a
    // callback that comes after the test function has left.
    std::shared_ptr<Outcome> download(const QString &url, QObject *context, const QString &md5 = QString());
    // An address on the host name listed true in init(), so a logged-in player's download is
    // signed.
    QString marked(const QString &path) const;
    QString unmarked(const QString &path) const;

    // Declared before the world, which is started with it; members are destroyed in reverse order,
    // so the client goes first and the environment last.
    TestEnvironment m_env;
    ContentWorld m_world;
    std::unique_ptr<RecordingEventSink> m_sink;
    std::unique_ptr<NxSDKRequestSourceInfo> m_client;
};

void TestRequestSourceSigning::initTestCase()
{
    m_sink = std::make_unique<RecordingEventSink>();
    QVERIFY2(m_world.start(m_env), qPrintable(m_world.errorText()));
    // The content host serves the "cdn" folder, so this file answers the path "/pkg/a.zip".
    QVERIFY(TestEnvironment::writeFile(m_env.path("cdn/pkg/a.zip"), kFile));
}

// Runs before every test function and data row, so that a host map or client changed by one row
// does not reach the next.
void TestRequestSourceSigning::init()
{
    m_world.installStandIns();
    m_client = m_world.newClient();
    // Two hosts are marked true and one false. The false entry lets a row compare a host listed as
    // free with one that is not listed.
    markForSigning({{"cdn.signed.test", true}, {"localhost", true}, {"cdn.free.test", false}});
}

void TestRequestSourceSigning::cleanup()
{
    // Signing tasks of the test end before their client does.
    QThreadPool::globalInstance()->waitForDone();
    // Results the finished tasks have posted to this thread are handled here, while the client
    // they belong to still exists.
    QCoreApplication::processEvents();
    m_client.reset();
    // The content host outlives the test, so a rule such as the required "sig" query would
    // otherwise hold in the next row.
    m_world.host().setRules({});
    m_world.removeStandIns();
}

// Sends the map by way of a game-data reply instead of setting it in the client. The macro leaves
// just this helper on failure; a calling test runs on, already marked as failed.
void TestRequestSourceSigning::markForSigning(const QJsonObject &cdnAuthMap)
{
    QVERIFY(m_world.sendGameData(*m_client, {{"cdnAuthMap", cdnAuthMap}}));
}

// The signing methods refuse the GUI thread, where the tests run, so they are called from the
// global pool. Lambdas may capture the test's locals by reference, because this function does not
// return before the call has ended.
template <typename F>
auto TestRequestSourceSigning::onWorker(F call) -> decltype(call())
{
    QFuture<decltype(call())> future = QtConcurrent::run(call);
    // QVERIFY expands to a plain return, which does not compile in a function that returns a
    // value; the inner lambda returns void. Waiting with qWaitFor keeps this thread's event loop
    // turning, so work posted to it meanwhile is not held up.
    [&future] { QVERIFY(QTest::qWaitFor([&future] { return future.isFinished(); }, 60000)); }();
    // After a time-out the test is marked as failed, yet result() still blocks until the call
    // ends.
    return future.result();
}

std::shared_ptr<Outcome> TestRequestSourceSigning::download(const QString &url, QObject *context, const QString &md5)
{
    auto outcome = std::make_shared<Outcome>();
    // The callback captures the pointer by value, so it shares ownership of the outcome with the
    // test.
    m_client->DownloadFileWhetherSignOrNot(QStringLiteral("trace-sign"), url, context,
                                           [outcome](const NetworkResponse &response) {
                                               outcome->called = true;
                                               ++outcome->calls;
                                               outcome->response = response;
                                               outcome->thread = QThread::currentThread();
                                           },
                                           md5);
    return outcome;
}

QString TestRequestSourceSigning::marked(const QString &path) const
{
    return QStringLiteral("http://localhost:%1%2").arg(m_world.host().port()).arg(path);
}

QString TestRequestSourceSigning::unmarked(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_world.host().port()).arg(path);
}

// ---- The signing exchange ----

void TestRequestSourceSigning::signRequest_data()
{
    QTest::addColumn<QString>("host"); // empty: the addresses are signed whole
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("signHost");
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("result");

    QTest::newRow("host without scheme, path without slash")
        << "cdn.signed.test" << QStringList{"pkg/a.zip"} << kSigned << QStringList{"/pkg/a.zip"}
        << QStringList{"/pkg/a.zip?sig=" + signatureOf("/pkg/a.zip")};
    // The path alone is signed: "?v=2#top" does not reach the service and does not return in the
    // result, where the signature is the whole query.
    QTest::newRow("query and fragment dropped")
        << QString() << QStringList{kSigned + "/pkg/a.zip?v=2#top"} << kSigned << QStringList{"/pkg/a.zip"}
        << QStringList{kSigned + "/pkg/a.zip?sig=" + signatureOf("/pkg/a.zip")};
    // Both addresses of the next row shrink to this one signed address once their queries are
    // gone.
    const QString once = kSigned + "/pkg/a.zip?sig=" + signatureOf("/pkg/a.zip");
    // Equal paths are not merged. Two go out and two come back, so a caller can match results to
    // inputs by position.
    QTest::newRow("two addresses, one path")
        << QString() << QStringList{kSigned + "/pkg/a.zip?v=1", kSigned + "/pkg/a.zip?v=2"} << kSigned
        << QStringList{"/pkg/a.zip", "/pkg/a.zip"} << QStringList{once, once};
    // The first entry has no host, so scheme, host and port come from the second. The encoded
    // space is sent and returned decoded, and the relative entry stays relative, without a slash
    // added.
    QTest::newRow("host from the first address that has one")
        << QString() << QStringList{"pkg/b.zip", "https://edge.signed.test:8443/pkg/c%20d.zip"}
        << "https://edge.signed.test:8443" << QStringList{"pkg/b.zip", "/pkg/c d.zip"}
        << QStringList{"pkg/b.zip?sig=" + signatureOf("pkg/b.zip"),
                       "https://edge.signed.test:8443/pkg/c d.zip?sig=" + signatureOf("/pkg/c d.zip")};
}

void TestRequestSourceSigning::signRequest()
{
    QFETCH(QString, host);
    QFETCH(QStringList, inputs);
    QFETCH(QString, signHost);
    QFETCH(QStringList, paths);
    QFETCH(QStringList, result);
    // The double already holds records of earlier rows; the call must add exactly one.
    const int before = signRecords().size();
    const auto [code, out] = onWorker([&] {
        // Starts at a value no row expects, so a call that leaves the code untouched cannot pass
        // for success.
        int got = -1;
        QList<QString> signedUrls;
        // An empty host column chooses the call that takes whole addresses; otherwise the inputs
        // are paths of the given host.
        if (host.isEmpty())
            signedUrls = m_client->GetSignedUrlCommonSync(inputs, got);
        else
            m_client->GetSignedUrlsFromHost(host, inputs, signedUrls, got);
        return std::make_pair(got, signedUrls);
    });

    const QJsonArray records = signRecords();
    QCOMPARE(records.size(), before + 1);
    const QJsonObject record = records.last().toObject();
    // Looked at before the fields, so that a request the double could not read fails with the
    // double's own message and not with an empty host.
    QVERIFY2(!record.contains("error"), qPrintable(record.value("error").toString()));
    const QJsonObject sign = record.value("sign").toObject();
    QCOMPARE(sign.value("host").toString(), signHost);
    QCOMPARE(strings(sign.value("paths")), paths);
    // The request names the player's account and channel besides the paths.
    QCOMPARE(sign.value("account").toString(), QStringLiteral("player.seven@example.test"));
    QCOMPARE(sign.value("channelName").toString(), QStringLiteral("email"));
    QCOMPARE(code, 0);
    QCOMPARE(QStringList(out), result);
}

// Replies that cannot be used give code 3 and a refusal by the service gives code 4, with an empty
// list in both cases. The same scripts run by host and by whole address where the two calls shape
// their results differently.
void TestRequestSourceSigning::signReply_data()
{
    QTest::addColumn<QJsonObject>("script");
    QTest::addColumn<bool>("viaHost"); // GetSignedUrlsFromHost of kSigned, else the whole addresses
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("result");

    const QStringList one{"/pkg/a.zip"};
    const QStringList two{"/pkg/a.zip", "/pkg/b.zip"};
    // The service may answer with a relative value lacking its slash. The whole-address call puts
    // the host and a slash in front, the by-host call just the slash.
    const QJsonObject relative{{"signed", QJsonObject{{"/pkg/a.zip", "pkg/a.zip?sig=1"}}}};
    QTest::newRow("relative value with a query") << relative << false << one << 0
                                                 << QStringList{kSigned + "/pkg/a.zip?sig=1"};
    QTest::newRow("relative value, by host") << relative << true << one << 0 << QStringList{"/pkg/a.zip?sig=1"};
    const QJsonObject slashes{{"signed", QJsonObject{{"/pkg/a.zip", "/pkg/a.zip?sig=2"}}}};
    QTest::newRow("relative value with a slash") << slashes << false << one << 0
                                                 << QStringList{kSigned + "/pkg/a.zip?sig=2"};
    // An upper-case scheme still counts as absolute, so the value is taken as it is and not
    // appended to the asked host.
    const QJsonObject absolute{{"signed", QJsonObject{{"/pkg/a.zip", "HTTPS://edge.other.test/x/a.zip?sig=9&e=5"}}}};
    QTest::newRow("absolute value on another host") << absolute << false << one << 0
                                                    << QStringList{"HTTPS://edge.other.test/x/a.zip?sig=9&e=5"};
    // By host, the other host in the value is dropped and the path with its query remains.
    QTest::newRow("absolute value, by host") << absolute << true << one << 0 << QStringList{"/x/a.zip?sig=9&e=5"};
    QTest::newRow("nonce wrong") << QJsonObject{{"nonce", "wrong"}} << false << one << 3 << QStringList();
    QTest::newRow("nonce missing") << QJsonObject{{"nonce", "missing"}} << false << one << 3 << QStringList();
    // One path without a signature fails the whole call. The signature of "/pkg/a.zip" is not
    // handed out as a partial result.
    QTest::newRow("one path omitted") << QJsonObject{{"omit", QJsonArray{"/pkg/b.zip"}}} << false << two << 3
                                      << QStringList();
    QTest::newRow("one path omitted, by host") << QJsonObject{{"omit", QJsonArray{"/pkg/b.zip"}}} << true << two
                                               << 3 << QStringList();
    // An empty string counts like a path that was left out.
    QTest::newRow("empty value") << QJsonObject{{"signed", QJsonObject{{"/pkg/a.zip", ""}}}} << false << one << 3
                                 << QStringList();
    QTest::newRow("code 1") << QJsonObject{{"code", 1}} << false << one << 4 << QStringList();
    QTest::newRow("code 1, by host") << QJsonObject{{"code", 1}} << true << one << 4 << QStringList();
    QTest::newRow("body not JSON") << QJsonObject{{"body", "<html>busy</html>"}} << false << one << 3
                                   << QStringList();
    QTest::newRow("ret not Base64") << QJsonObject{{"ret", "@@not base64@@"}} << false << one << 3 << QStringList();
    // Fifteen bytes are no whole block of the cipher.
    QTest::newRow("ret not decryptable") << QJsonObject{{"ret", "AAECAwQFBgcICQoLDA0O"}} << false << one << 3
                                         << QStringList();
    // Decrypts properly, but the plain text is JSON where compressed data is expected, so the
    // failure comes one step later than in the row before.
    QTest::newRow("ret not gzip") << QJsonObject{{"ret", ContentWorld::encrypted("{\"nonce\":\"1\"}")}} << false << one
                                  << 3 << QStringList();
}

void TestRequestSourceSigning::signReply()
{
    QFETCH(QJsonObject, script);
    QFETCH(bool, viaHost);
    QFETCH(QStringList, paths);
    QFETCH(int, code);
    QFETCH(QStringList, result);
    QVERIFY(server().script(signScript(script)));
    const auto [gotCode, out] = onWorker([&] {
        int got = -1;
        QList<QString> signedUrls;
        if (viaHost) {
            // The returned flag and the code must agree. No row expects -2, so a disagreement
            // fails the comparison of the codes below.
            const bool ok = m_client->GetSignedUrlsFromHost(kSigned, paths, signedUrls, got);
            if (ok != (got == 0))
                got = -2;
        } else {
            QList<QString> whole;
            for (const QString &path : paths)
                whole << kSigned + path;
            signedUrls = m_client->GetSignedUrlCommonSync(whole, got);
        }
        return std::make_pair(got, signedUrls);
    });
    QCOMPARE(gotCode, code);
    QCOMPARE(QStringList(out), result);
}

// Both codes are 20 more than Qt's number for the error: ConnectionRefusedError is 1 and
// TimeoutError is 4, hence 21 and 24.
void TestRequestSourceSigning::signTransportFailure_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("code");
    QTest::newRow("refused port") << true << 21;
    // The network manager reports a transfer time-out as QNetworkReply::TimeoutError.
    QTest::newRow("service silent past the time-out") << false << 24;
}

void TestRequestSourceSigning::signTransportFailure()
{
    QFETCH(bool, refused);
    QFETCH(int, code);
    if (refused)
        server().addSettings(m_env, {{"loginServerOrigin", QStringLiteral("https://127.0.0.1:%1").arg(ContentWorld::closedPort())}});
    else
        server().addSettings(m_env, {{"signedUrlTimeoutMs", "400"}});
    // The service stays silent for 4000 ms against a time-out of 400 ms, so the time-out wins by a
    // wide margin even on a slow machine.
    if (!refused)
        QVERIFY(server().script(signScript({{"delay_ms", 4000}})));
    const int gotCode = onWorker([this] {
        int got = -1;
        m_client->GetSignedUrlCommonSync({kSigned + "/pkg/a.zip"}, got);
        return got;
    });
    // Restored before the comparison: a failing QCOMPARE leaves the function, and later tests
    // would then talk to the closed port or time out early.
    server().addSettings(m_env, {{"loginServerOrigin", server().primaryUrl()}, {"signedUrlTimeoutMs", "15000"}});
    QCOMPARE(gotCode, code);
}

// Calls that have to be answered without asking the service, either because there is nothing to
// sign or because signing is not possible.
void TestRequestSourceSigning::signNeedsNoRequest_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("result");
    // Refused with code 5, so the GUI thread is not blocked by a network wait.
    QTest::newRow("GUI thread") << "gui" << QStringList{kSigned + "/pkg/a.zip"} << 5 << QStringList();
    QTest::newRow("empty list") << "common" << QStringList() << 0 << QStringList();
    QTest::newRow("empty path list by host") << "host:cdn.signed.test" << QStringList() << 0 << QStringList();
    // Paths of a host that needs no signing come back unchanged: "b.zip?x=1" keeps its query and
    // gains no slash, unlike a path that is signed.
    QTest::newRow("host listed false") << "host:https://cdn.free.test" << QStringList{"/a.zip", "b.zip?x=1"} << 0
                                       << QStringList{"/a.zip", "b.zip?x=1"};
    // A host absent from the map is treated like one listed false.
    QTest::newRow("host not listed") << "host:cdn.nowhere.test" << QStringList{"/a.zip"} << 0
                                     << QStringList{"/a.zip"};
    QTest::newRow("service not configured") << "unconfigured" << QStringList{kSigned + "/pkg/a.zip"} << 119
                                            << QStringList();
}

void TestRequestSourceSigning::signNeedsNoRequest()
{
    QFETCH(QString, call);
    QFETCH(QStringList, inputs);
    QFETCH(int, code);
    QFETCH(QStringList, result);
    const int before = signRecords().size();
    int gotCode = -1;
    QList<QString> out;
    if (call == "gui") {
        // Called directly on the test's own thread, which is the GUI thread.
        out = m_client->GetSignedUrlCommonSync(inputs, gotCode);
    } else {
        // Without an origin there is no service to ask, and the call fails before a request is
        // made.
        if (call == "unconfigured")
            server().addSettings(m_env, {{"loginServerOrigin", QString()}});
        std::tie(gotCode, out) = onWorker([&] {
            int got = -1;
            QList<QString> signedUrls;
            if (call.startsWith("host:"))
                m_client->GetSignedUrlsFromHost(call.mid(5), inputs, signedUrls, got);
            else
                signedUrls = m_client->GetSignedUrlCommonSync(inputs, got);
            return std::make_pair(got, signedUrls);
        });
        // Puts the origin back for the tests that follow; for rows that did not clear it this
        // writes the same value again.
        server().addSettings(m_env, {{"loginServerOrigin", server().primaryUrl()}});
    }
    QCOMPARE(gotCode, code);
    QCOMPARE(QStringList(out), result);
    // The rule shared by all rows: the double has received no further signing request.
    QCOMPARE(signRecords().size(), before);
}

void TestRequestSourceSigning::fewerSignedAddresses()
{
    // Takes the place of the client from init(), so game state and host map have to be given to
    // the new one before it can sign.
    m_client = std::make_unique<ShortSigningClient>(m_world.domains(), NxCryptoLaunchManager::instance());
    m_client->SetGameState(m_world.sharedGame(), m_world.sharedGame());
    markForSigning({{"cdn.signed.test", true}});
    MessageLog messages;
    const auto [ok, code, out] = onWorker([this] {
        int got = -1;
        // Filled beforehand, so the check for an empty list proves that a failed call clears what
        // the caller passed in.
        QList<QString> signedPaths{"stale"};
        const bool done = m_client->GetSignedUrlsFromHost(kSigned, {"/a.zip", "/b.zip"}, signedPaths, got);
        return std::make_tuple(done, got, signedPaths);
    });
    // Two paths were asked and one address came back, so the call fails with code 5 although the
    // signing itself reported 0.
    QVERIFY(!ok);
    QCOMPARE(code, 5);
    QVERIFY(out.isEmpty());
    QVERIFY(messages.contains(QStringLiteral("GetSignedUrlsFromHost GetSignedUrlCommonSync failed cdn.signed.test 2")));
}

// ---- The file download ----

void TestRequestSourceSigning::fileDownload_data()
{
    QTest::addColumn<bool>("markedHost");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<bool>("requireSig");
    QTest::addColumn<int>("signRequests");
    QTest::addColumn<bool>("signedFetch");
    QTest::addColumn<int>("httpStatus");

    QTest::newRow("marked, logged in") << true << true << false << 1 << true << 200;
    QTest::newRow("marked, logged out") << true << false << false << 0 << false << 200;
    QTest::newRow("not marked, logged in") << false << true << false << 0 << false << 200;
    QTest::newRow("not marked, logged out") << false << false << false << 0 << false << 200;
    QTest::newRow("signing host, logged in") << true << true << true << 1 << true << 200;
    // The host demands a signature the logged-out player cannot get. The refusal with 403 is
    // passed on as it came.
    QTest::newRow("signing host, logged out") << true << false << true << 0 << false << 403;
}

void TestRequestSourceSigning::fileDownload()
{
    QFETCH(bool, markedHost);
    QFETCH(bool, loggedIn);
    QFETCH(bool, requireSig);
    QFETCH(int, signRequests);
    QFETCH(bool, signedFetch);
    QFETCH(int, httpStatus);
    m_world.login().setLoginState(loggedIn ? LoginState::LoggedIn : LoginState::Expired);
    // Makes the content host refuse the file unless the query holds "sig".
    if (requireSig)
        m_world.host().setRules({{"/pkg/a.zip", QJsonObject{{"require_query", "sig"}}}});
    const int signBefore = signRecords().size();
    const int hostBefore = m_world.host().requests().size();
    const QString traceBefore = NxSdkTraceLogManager::instance()->getTraceId(TraceLogEnum::LogModule::FileDownload);
    // Created before the download starts, so lines written at its very beginning are recorded as
    // well.
    MessageLog messages;
    QObject context;

    const auto outcome = download(markedHost ? marked("/pkg/a.zip") : unmarked("/pkg/a.zip"), &context);
    QVERIFY(QTest::qWaitFor([&] { return outcome->called; }, 30000));

    QCOMPARE(outcome->response.httpStatus, httpStatus);
    if (httpStatus == 200)
        QCOMPARE(outcome->response.body, kFile);
    QCOMPARE(signRecords().size(), signBefore + signRequests);
    const QList<QJsonObject> requests = m_world.host().requests().mid(hostBefore);
    // Exactly one fetch: neither a plain attempt before the signed one nor a retry after a
    // refusal.
    QCOMPARE(requests.size(), 1);
    const QJsonObject request = requests.first();
    // The host records the query as part of the path, so this shows which of the two addresses was
    // really used.
    QCOMPARE(request.value("path").toString(),
             signedFetch ? "/pkg/a.zip?sig=" + signatureOf("/pkg/a.zip") : QStringLiteral("/pkg/a.zip"));
    // The identity token and the launch id do not go to the content host, whether or not the
    // address is signed.
    QVERIFY(headerOf(request, "Tov-IdentityToken").isEmpty());
    QVERIFY(headerOf(request, "sdk-launch-id").isEmpty());
    // The application id and the device id accompany a signed fetch. A plain fetch carries no
    // header that begins with "sdk-".
    if (signedFetch) {
        QCOMPARE(headerOf(request, "sdk-appid"), QStringLiteral("veld"));
        QCOMPARE(headerOf(request, "sdk-udid"), CommonSDKTools::udid());
    } else {
        QVERIFY(!hasHeaderStartingWith(request, "sdk-"));
    }
    // The case in which a signed address was called for but could not be had. It alone writes the
    // log line and gives the file-download module a new trace id.
    const bool unsignedOnMarked = markedHost && !loggedIn;
    QCOMPARE(!messages.messagesWith(QStringLiteral("|DownloadByCorrectUrlFailedUnloggined]")).isEmpty(),
             unsignedOnMarked);
    const QString traceAfter = NxSdkTraceLogManager::instance()->getTraceId(TraceLogEnum::LogModule::FileDownload);
    QCOMPARE(traceAfter != traceBefore, unsignedOnMarked);
    // A signed address never reaches the log; its host does.
    QVERIFY(messages.messagesWith(QStringLiteral("sig=")).isEmpty());
}

// The file exists on disk, so the failure comes from the scheme and not from a lacking file.
void TestRequestSourceSigning::fileOtherScheme()
{
    const QString file = m_env.path("cdn/pkg/a.zip");
    const int hostBefore = m_world.host().requests().size();
    QObject context;
    const auto outcome = download(QUrl::fromLocalFile(file).toString(), &context);
    // The refusal is known at once but still delivered through the event loop, so a caller does
    // not get its callback inside its own call.
    QVERIFY(!outcome->called);
    QVERIFY(QTest::qWaitFor([&] { return outcome->called; }, 10000));
    // 301 is Qt's ProtocolUnknownError.
    QCOMPARE(outcome->response.qtError, 301);
    QVERIFY(outcome->response.body.isEmpty());
    QCOMPARE(m_world.host().requests().size(), hostBefore);
}

// A signing answer equal to the asked address carries no signature and counts as a failed signing.
void TestRequestSourceSigning::signingReturnsSameAddress()
{
    const QString url = marked("/pkg/a.zip");
    QVERIFY(server().script(signScript({{"signed", QJsonObject{{"/pkg/a.zip", url}}}})));
    const int hostBefore = m_world.host().requests().size();
    QObject context;
    const auto outcome = download(url, &context);
    QVERIFY(QTest::qWaitFor([&] { return outcome->called; }, 30000));
    // Signing errors are split over the response: qtError holds Qt's UnknownNetworkError (99),
    // businessError holds the signing code, and the HTTP status stays 0 because no file request
    // was made.
    QCOMPARE(outcome->response.qtError, 99);
    QCOMPARE(outcome->response.errorString, QStringLiteral("CDN signed URL request failed"));
    QCOMPARE(outcome->response.businessError, 5);
    QCOMPARE(outcome->response.httpStatus, 0);
    QVERIFY(outcome->response.body.isEmpty());
    // The client does not fall back to fetching the unsigned address.
    QCOMPARE(m_world.host().requests().size(), hostBefore);
}

void TestRequestSourceSigning::contextGoneWhileSigning()
{
    // Holds the signing answer back for 1500 ms, so the context is surely gone before it arrives.
    QVERIFY(server().script(signScript({{"delay_ms", 1500}})));
    MessageLog messages;
    const int hostBefore = m_world.host().requests().size();
    // On the heap, because it has to be destroyed in the middle of the test.
    auto *context = new QObject;
    const auto outcome = download(marked("/pkg/a.zip"), context);
    delete context;
    // The signing task ends first; the short wait after it lets its queued result reach the
    // client's thread, where it is dropped.
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(200);
    QVERIFY(!outcome->called);
    // The drop is logged once, and neither the callback nor a fetch follows.
    QCOMPARE(messages.messagesWith(QStringLiteral("sign URL result ignored: target is destroyed")).size(), 1);
    QCOMPARE(messages.messagesWith(QStringLiteral("|GetSignUrl_TargetDestroyed]")).size(), 1);
    QCOMPARE(m_world.host().requests().size(), hostBefore);
}

void TestRequestSourceSigning::nullContextAnswersOnClientThread_data()
{
    QTest::addColumn<bool>("markedHost");
    QTest::newRow("signed") << true;
    QTest::newRow("unsigned") << false;
}

void TestRequestSourceSigning::nullContextAnswersOnClientThread()
{
    QFETCH(bool, markedHost);
    const QString url = markedHost ? marked("/pkg/a.zip") : unmarked("/pkg/a.zip");
    // Asked from a thread with an event loop of its own; the client lives on this one.
    QThread caller;
    caller.start();
    // Carries no work of its own: it lives on the other thread so that the lambda invoked on it
    // runs there.
    QObject asker;
    asker.moveToThread(&caller);
    std::shared_ptr<Outcome> outcome;
    // The blocking connection returns after the lambda has run, so the outcome pointer is set
    // before it is read below.
    QMetaObject::invokeMethod(&asker, [&] { outcome = download(url, nullptr); }, Qt::BlockingQueuedConnection);
    QVERIFY(QTest::qWaitFor([&] { return outcome->called; }, 30000));
    // The thread is stopped before the locals go out of scope; a QThread must not be destroyed
    // while it runs.
    caller.quit();
    caller.wait();
    QCOMPARE(outcome->thread, m_client->thread());
    QCOMPARE(outcome->response.body, kFile);
    QCOMPARE(outcome->calls, 1);
}

// The address is marked, so the file arrives through the signed path and is then rejected for its
// checksum. The body is emptied, so the caller cannot use data that failed the check; 299 is Qt's
// UnknownContentError.
void TestRequestSourceSigning::md5Mismatch()
{
    QObject context;
    const auto outcome = download(marked("/pkg/a.zip"), &context, QStringLiteral("00112233445566778899aabbccddeeff"));
    QVERIFY(QTest::qWaitFor([&] { return outcome->called; }, 30000));
    QCOMPARE(outcome->response.qtError, 299);
    QCOMPARE(outcome->response.businessError, 7);
    QVERIFY(outcome->response.body.isEmpty());
}

QTEST_MAIN(TestRequestSourceSigning)
#include "tst_requestsource_signing.moc"
