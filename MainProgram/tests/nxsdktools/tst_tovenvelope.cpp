/*
 * Drives the sending half of the encrypted launch-service exchange against a services double and
 * checks both what reaches the wire and what comes back out of the echoed reply. The set-up starts
 * the double, loads its settings and fixes the device id and UI language that later header checks
 * compare with. An exchange runs in one order: prepareTovEncryptedPost adds headers to the request
 * and returns the body, the double receives both, and decryption needs the timestamp and nonce
 * that the preparation returned. Settings, the installed login source and the shared crypto
 * clients outlive a single test, so tests that change settings or login state rely on these being
 * put back.
 */
#include "NxSDKTools/NxSDKTools.h"

#include "KiteStyleManager.h"
#include "LoginStateSource.h"

#include "commontool/CommonSDKTools.h"
#include "groundkit_settings.h"
#include "nxcrypto/NxCrypto.h"
#include "nxcrypto/NxCryptoAccountManager.h"
#include "nxcrypto/NxCryptoLaunchManager.h"

#include "FakeLoginStateSource.h"
#include "MessageLog.h"
#include "TestEnvironment.h"
#include "TovServicePeer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

namespace {

// A client of the launch service whose public key the test hands over when it likes.
class LaterKeyClient : public NxCrypto
{
public:
    // The service name is also what the expected log lines and the Tov-Service header are compared
    // with.
    const char *serviceName() const override { return "launch-server"; }
    // The pointer leads into m_key and holds until the next setKey or the end of the client.
    // Before setKey it points to an empty string, not to null.
    const char *serverPubKeyB64() const override { return m_key.constData(); }
    void setKey(const QString &key) { m_key = key.toLatin1(); }

private:
    QByteArray m_key;
};

// Order counts: the list is compared as a whole with rawHeaderList(), so an added, missing or
// moved header fails.
const QList<QByteArray> kCommonHeaders = {"sdk-udid", "sdk-launch-id", "sdk-launch-lang", "Tov-IdentityToken"};
// Listed in the order and spelling expected on arrival, including the one lower-case name.
const QStringList kEnvelopeHeaders = {"Tov-Client-Pub", "Tov-Sign", "Tov-Timestamp", "Tov-Nonce", "Tov-Service",
                                      "tov-request-base64encoded"};

// The headers the double saw, in arrival order, as [name, value] pairs.
QList<QPair<QString, QString>> headerPairs(const QJsonObject &entry)
{
    QList<QPair<QString, QString>> pairs;
    // A missing or non-array "headers" value gives an empty list, so the caller's comparison fails
    // instead of this loop.
    for (const QJsonValue &item : entry.value("headers").toArray())
        pairs.append({item.toArray().at(0).toString(), item.toArray().at(1).toString()});
    return pairs;
}

// Collects all values sent under one name, so comparing with a one-element list also proves that
// the header went out once. Two Content-Type lines would give two entries and fail.
QStringList valuesOf(const QList<QPair<QString, QString>> &pairs, const QString &name)
{
    QStringList values;
    for (const auto &pair : pairs) {
        // HTTP header names are case-insensitive, so a different spelling still counts as the same
        // header.
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            values.append(pair.second);
    }
    return values;
}

// Tells whether envelope headers were put on a request. The identity token shares the prefix but
// belongs to the common headers, so it is exempt.
bool hasTovHeader(const QNetworkRequest &request)
{
    for (const QByteArray &name : request.rawHeaderList()) {
        if (name.toLower().startsWith("tov-") && name != "Tov-IdentityToken")
            return true;
    }
    return false;
}

} // namespace

// The request side: the common headers, the envelope as the services double receives it, and
// the set-up of a client that is not ready.
class TestTovEnvelope : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs the slots in declaration order, initTestCase once before the rest and cleanup
    // after each test function and data row. envelopeOnTheWire depends on this order for its count
    // of received requests.
    void initTestCase();
    void cleanup();
    void commonHeaders_data();
    void commonHeaders();
    void envelopeOnTheWire();
    void accountSessionOnTheWire();
    void setUpOnDemand();
    void replyPathSetsUpTooAndFailsWithoutKey();
    void signingWithoutKeyFails();
    void startUpInitialisers();

private:
    QUrl echoUrl() const { return m_peer.url("/_tov/echo"); }

    // Declared before m_peer and therefore destroyed after it, because the double was started with
    // a path from this environment.
    TestEnvironment m_env;
    TovServicePeer m_peer;
};

void TestTovEnvelope::initTestCase()
{
    // The double has to run first because the settings are taken from it, and reload() has to
    // follow setSettings so that it reads the new values.
    QVERIFY2(m_peer.start(m_env.path("double")), qPrintable(m_peer.errorText()));
    m_env.setSettings(m_peer.settings());
    groundkit::settings::reload();
    CommonSDKTools::initUdid("udid-envelope-test");
    kite_components::KiteStyleManager::Instance()->SetCurrentLang("de_DE");
    // A callback is installed rather than a fixed string, so the language comes from the style
    // manager, which was set to de_DE just above.
    NxSDKTools::setUiLanguageSource([] { return kite_components::KiteStyleManager::Instance()->currentLang(); });
}

void TestTovEnvelope::cleanup()
{
    // Without this a token installed by one row would still be there for envelopeOnTheWire, which
    // expects an empty identity token.
    LoginStateSource::install(nullptr);
}

void TestTovEnvelope::commonHeaders_data()
{
    // A null token stands for no login source at all. The other columns are the header value
    // expected and the number of [TovCrypto] log lines.
    QTest::addColumn<QString>("token");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("warnings");
    QTest::newRow("nobody logged in") << QString() << QByteArray() << 0;
    QTest::newRow("identity token") << QStringLiteral("id-tok.3f9a") << QByteArray("id-tok.3f9a") << 0;
    // A line break in a header value would end the header and let the rest pass as another one.
    // The token is dropped whole, not cut at the break: the expected value is empty, not
    // "secret-a".
    QTest::newRow("token with CR LF") << QStringLiteral("secret-a\r\nX-Injected: 1") << QByteArray() << 1;
    QTest::newRow("token with LF") << QStringLiteral("secret-b\nmore") << QByteArray() << 1;
    QTest::newRow("token with NUL") << QStringLiteral("secret-c") + QChar(0) + QStringLiteral("tail") << QByteArray()
                                    << 1;
}

void TestTovEnvelope::commonHeaders()
{
    QFETCH(QString, token);
    QFETCH(QByteArray, sent);
    QFETCH(int, warnings);
    // Just the first row has a null token, so it runs with no source installed.
    if (!token.isNull()) {
        auto login = std::make_shared<FakeLoginStateSource>();
        IdentityTokenState state;
        state.token = token;
        login->setIdentityTokenState(state);
        LoginStateSource::install(login);
    }
    MessageLog log;
    QNetworkRequest request(echoUrl());
    NxSDKTools::setCommonRequestHeaders(request);
    // This also proves that the Tov-IdentityToken header is set when there is no token or a
    // refused one.
    QCOMPARE(request.rawHeaderList(), kCommonHeaders);
    QCOMPARE(request.rawHeader("sdk-udid"), QByteArray("udid-envelope-test"));
    QCOMPARE(request.rawHeader("sdk-launch-id"), CommonSDKTools::launchId().toLocal8Bit());
    // The id is 32 lower-case hex digits without dashes, unlike the nonce checked in
    // envelopeOnTheWire.
    QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(QString::fromLatin1(request.rawHeader("sdk-launch-id"))).hasMatch());
    QCOMPARE(request.rawHeader("sdk-launch-lang"), QByteArray("de_DE"));
    // rawHeader() gives an empty array for a missing header as well as for an empty one, so
    // presence needs its own check.
    QVERIFY(request.hasRawHeader("Tov-IdentityToken"));
    QCOMPARE(request.rawHeader("Tov-IdentityToken"), sent);
    QCOMPARE(log.lines("[TovCrypto]").size(), warnings);
    // The token itself never reaches the log.
    for (const QString &line : log.lines())
        QVERIFY2(!line.contains("secret-") && !line.contains("id-tok"), qPrintable(line));
}

void TestTovEnvelope::envelopeOnTheWire()
{
    // Characters outside ASCII make the round trip sensitive to encoding: ü takes two bytes in
    // UTF-8 and ✓ three.
    const QByteArray body = QStringLiteral("{\"gameId\":\"veld\",\"note\":\"grüße ✓\",\"list\":[1,2,3]}").toUtf8();
    QNetworkRequest request(echoUrl());
    NxSDKTools::setCommonRequestHeaders(request);
    // The caller's own header has to survive the preparation, while the text/plain type set next
    // has to be replaced by application/json.
    request.setRawHeader("X-Caller", "kept");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain"));
    // Read before the call so that it can serve as the lower bound for the timestamp.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const NxSDKTools::TovEncryptedPost post =
        NxSDKTools::prepareTovEncryptedPost(request, body, NxCryptoLaunchManager::instance());
    QVERIFY(post.ok);
    QCOMPARE(post.errorCode, 0);
    QCOMPARE(post.service, QStringLiteral("launch-server"));
    QVERIFY2(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$").match(post.nonce).hasMatch(),
             qPrintable(post.nonce));
    QVERIFY(QRegularExpression("^[0-9]+$").match(post.timestamp).hasMatch());
    // The timestamp is in seconds. With before = 1000, values from 999 to 4600 pass; a value in
    // milliseconds would be far above the upper bound.
    QVERIFY(post.timestamp.toLongLong() >= before - 1 && post.timestamp.toLongLong() <= before + 3600);
    QVERIFY(QRegularExpression("^[A-Za-z0-9+/]+={0,2}$").match(QString::fromLatin1(post.body)).hasMatch());
    QCOMPARE(request.rawHeader("Content-Type"), QByteArray("application/json"));

    const TovServicePeer::Reply reply = m_peer.post(request, post.body);
    QCOMPARE(reply.error, QNetworkReply::NoError);
    QCOMPARE(reply.status, 200);
    const QJsonArray received = m_peer.received("/_tov/echo");
    // The count is one because commonHeaders, the test that runs earlier, builds its requests
    // without posting them.
    QCOMPARE(received.size(), 1);
    const QJsonObject entry = received.at(0).toObject();
    QVERIFY2(!entry.contains("error"), qPrintable(entry.value("error").toString()));
    // The recorded plain text travels as Base64, so the comparison is byte for byte.
    QCOMPARE(QByteArray::fromBase64(entry.value("plain_b64").toString().toLatin1()), body);

    const auto headers = headerPairs(entry);
    QCOMPARE(valuesOf(headers, "sdk-udid"), QStringList{"udid-envelope-test"});
    QCOMPARE(valuesOf(headers, "sdk-launch-id"), QStringList{CommonSDKTools::launchId()});
    QCOMPARE(valuesOf(headers, "sdk-launch-lang"), QStringList{"de_DE"});
    // One empty entry means the header was sent with an empty value. A header that was not sent
    // would give an empty list and fail.
    QCOMPARE(valuesOf(headers, "Tov-IdentityToken"), QStringList{QString()});
    QStringList envelopeNames;
    for (const auto &pair : headers) {
        // The filter ignores case but the comparison below does not, so a header in the wrong case
        // is collected and then fails there.
        if (kEnvelopeHeaders.contains(pair.first, Qt::CaseInsensitive))
            envelopeNames.append(pair.first);
    }
    QCOMPARE(envelopeNames, kEnvelopeHeaders);
    QCOMPARE(valuesOf(headers, "Tov-Timestamp"), QStringList{post.timestamp});
    QCOMPARE(valuesOf(headers, "Tov-Nonce"), QStringList{post.nonce});
    QCOMPARE(valuesOf(headers, "Tov-Service"), QStringList{"launch-server"});
    QCOMPARE(valuesOf(headers, "tov-request-base64encoded"), QStringList{"true"});
    // 64 hex digits are 32 bytes. value(0) gives an empty string when the header is missing, which
    // fails the match.
    QVERIFY(QRegularExpression("^[0-9a-f]{64}$").match(valuesOf(headers, "Tov-Sign").value(0)).hasMatch());
    QCOMPARE(valuesOf(headers, "Content-Type"), QStringList{"application/json"});
    QCOMPARE(valuesOf(headers, "X-Caller"), QStringList{"kept"});

    // The reply: signed by the double over this request's timestamp and nonce.
    const QJsonObject json = QJsonDocument::fromJson(reply.body).object();
    // The default of -1 keeps a missing code from reading as success.
    QCOMPARE(json.value("code").toInt(-1), 0);
    QVERIFY(!reply.sign.isEmpty());
    MessageLog log;
    // Starting from 77 proves that the call writes the 0 checked below.
    int code = 77;
    // The timestamp and nonce must be those of this very request, since the reply's signature
    // covers them.
    const QByteArray plain = NxSDKTools::decryptTovResponseData(json, reply.sign, NxCryptoLaunchManager::instance(),
                                                                post.timestamp, post.nonce, &code);
    QCOMPARE(plain, body);
    QCOMPARE(code, 0);
    QCOMPARE(log.lines("[TovCrypto]"), QStringList());
}

// Same path and steps with the account client, which has to announce itself as "app". No common
// headers are set here, so the envelope does not depend on them.
void TestTovEnvelope::accountSessionOnTheWire()
{
    const QByteArray body = "{\"account\":\"player@example.org\"}";
    QNetworkRequest request(echoUrl());
    const NxSDKTools::TovEncryptedPost post =
        NxSDKTools::prepareTovEncryptedPost(request, body, NxCryptoAccountManager::instance());
    QVERIFY(post.ok);
    QCOMPARE(post.service, QStringLiteral("app"));
    const TovServicePeer::Reply reply = m_peer.post(request, post.body);
    QCOMPARE(reply.status, 200);
    // last() picks this exchange even when earlier posts to the same path are on record.
    const QJsonObject entry = m_peer.received("/_tov/echo").last().toObject();
    QCOMPARE(valuesOf(headerPairs(entry), "Tov-Service"), QStringList{"app"});
    int code = -100;
    QCOMPARE(NxSDKTools::decryptTovResponseData(QJsonDocument::fromJson(reply.body).object(), reply.sign,
                                                NxCryptoAccountManager::instance(), post.timestamp, post.nonce, &code),
             body);
    QCOMPARE(code, 0);
}

void TestTovEnvelope::setUpOnDemand()
{
    // A client of its own is needed, because the shared instances may already be set up by earlier
    // tests.
    LaterKeyClient client;
    MessageLog log;

    // No server key yet: refused before any header goes on, and said so under the service name.
    QNetworkRequest refused(echoUrl());
    refused.setRawHeader("X-Caller", "kept");
    const NxSDKTools::TovEncryptedPost first = NxSDKTools::prepareTovEncryptedPost(refused, "{}", client);
    QVERIFY(!first.ok);
    QCOMPARE(first.errorCode, -1);
    QVERIFY(first.body.isEmpty());
    // The service, nonce and timestamp are filled in even on refusal; the empty body and the error
    // code mark the failure.
    QCOMPARE(first.service, QStringLiteral("launch-server"));
    QVERIFY(!first.nonce.isEmpty());
    QVERIFY(!first.timestamp.isEmpty());
    QVERIFY(!hasTovHeader(refused));
    // The exact list also shows that no Content-Type was added.
    QCOMPARE(refused.rawHeaderList(), QList<QByteArray>{"X-Caller"});
    QCOMPARE(log.lines("[TovCrypto]"), QStringList{"C [TovCrypto] launch-server Init failed: -1 invalid parameter"});
    QVERIFY(!client.IsReady());

    // Once the key is there, the next request sets the client up and goes through.
    client.setKey(m_peer.launchServerPubKey());
    // Drops the failure line so that the next comparison sees the second call alone.
    log.clear();
    QNetworkRequest request(echoUrl());
    const NxSDKTools::TovEncryptedPost second = NxSDKTools::prepareTovEncryptedPost(request, "{\"n\":2}", client);
    QVERIFY(second.ok);
    QCOMPARE(second.errorCode, 0);
    QVERIFY(client.IsReady());
    QCOMPARE(log.lines("[TovCrypto]"),
             QStringList{"I [TovCrypto] launch-server initialized, service= launch-server"});
    QCOMPARE(m_peer.post(request, second.body).status, 200);
    QCOMPARE(m_peer.received("/_tov/echo").last().toObject().value("plain").toString(), QStringLiteral("{\"n\":2}"));

    // A ready client: true, code 0, and the same line again.
    log.clear();
    int code = 42;
    // The label passed here goes into the log line, which reads "launch" where set-up on demand
    // wrote the service name "launch-server".
    QVERIFY(initOneTovCrypto(client, "launch", &code));
    QCOMPARE(code, 0);
    QCOMPARE(log.lines("[TovCrypto]"), QStringList{"I [TovCrypto] launch initialized, service= launch-server"});
    // The code pointer is optional.
    QVERIFY(initOneTovCrypto(client, "launch", nullptr));
}

void TestTovEnvelope::replyPathSetsUpTooAndFailsWithoutKey()
{
    LaterKeyClient client;
    MessageLog log;
    int code = 5;
    // The client is set up before the reply is looked at, so the dummy text, empty signature,
    // timestamp and nonce play no part in the -1.
    QVERIFY(NxSDKTools::decryptTovResponse("AAAA", "", client, "1", "n", &code).isEmpty());
    QCOMPARE(code, -1);
    QCOMPARE(log.lines("[TovCrypto]"), QStringList{"C [TovCrypto] launch-server Init failed: -1 invalid parameter"});
}

void TestTovEnvelope::signingWithoutKeyFails()
{
    // A key pair without its key text leaves the client without a sign key.
    m_env.setSettings({{"aesOpenApi", ",MDEyMzQ1Njc4OWFiY2RlZg=="}});
    // The reload has to come before prepareTovEncryptedPost, which sets the new client up.
    groundkit::settings::reload();
    LaterKeyClient client;
    client.setKey(m_peer.launchServerPubKey());
    MessageLog log;
    QNetworkRequest request(echoUrl());
    const NxSDKTools::TovEncryptedPost post = NxSDKTools::prepareTovEncryptedPost(request, "{}", client);
    // Restored ahead of the checks, because a failing check leaves the function at once and later
    // tests would run with the broken key.
    m_env.setSettings(m_peer.settings());
    groundkit::settings::reload();
    QVERIFY(!post.ok);
    QCOMPARE(post.errorCode, -1);
    QVERIFY(post.body.isEmpty());
    QVERIFY(!hasTovHeader(request));
    // Set-up succeeds and signing then fails. The code is the same -1 as for a missing server key,
    // so the log line is what tells the two cases apart.
    QCOMPARE(log.lines("[TovCrypto]"),
             (QStringList{"I [TovCrypto] launch-server initialized, service= launch-server",
                          "C [TovCrypto] Sign failed: -1 invalid parameter"}));
}

void TestTovEnvelope::startUpInitialisers()
{
    MessageLog log;
    // Both codes start at 9, so the zeros below must have been written by the initialisers. The
    // clients may be ready from earlier tests, and success and the log lines are expected all the
    // same.
    int launchCode = 9;
    int accountCode = 9;
    QVERIFY(initLaunchTovCrypto(&launchCode));
    QVERIFY(initAccountTovCrypto(&accountCode));
    QCOMPARE(launchCode, 0);
    QCOMPARE(accountCode, 0);
    QCOMPARE(log.lines("[TovCrypto]"), (QStringList{"I [TovCrypto] launch initialized, service= launch-server",
                                                    "I [TovCrypto] account initialized, service= app"}));
}

// Supplies main() with an application object. The moc file is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_MAIN(TestTovEnvelope)
#include "tst_tovenvelope.moc"
