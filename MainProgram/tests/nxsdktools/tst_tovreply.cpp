/*
 * Checks how replies are verified and decrypted when the services double answers correctly, with a
 * scripted fault, or with a reply that belongs to another request. echo() performs one full
 * request and keeps the request's timestamp and nonce together with the reply, because
 * verification needs both halves. The table test scripts a fault before calling echo() and then
 * compares plain text, error code and log lines. The launch client and the settings are set up
 * once and shared by the tests.
 */
#include "NxSDKTools/NxSDKTools.h"

#include "commontool/CommonSDKTools.h"
#include "groundkit_settings.h"
#include "nxcrypto/NxCryptoLaunchManager.h"

#include "MessageLog.h"
#include "TestEnvironment.h"
#include "TovServicePeer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QtTest>

// The reply side against the services double's answers, faults scripted one request at a time.
class TestTovReply : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void replyTable_data();
    void replyTable();
    void replyCheckedWithAnotherRequestsPair();

private:
    // Holds the two halves of one round trip. Verifying reply.sign needs post.timestamp and
    // post.nonce of the same exchange.
    struct Exchange
    {
        NxSDKTools::TovEncryptedPost post;
        TovServicePeer::Reply reply;
        QJsonObject json;
    };
    Exchange echo(const QByteArray &body);

    TestEnvironment m_env;
    TovServicePeer m_peer;
};

void TestTovReply::initTestCase()
{
    QVERIFY2(m_peer.start(m_env.path("double")), qPrintable(m_peer.errorText()));
    m_env.setSettings(m_peer.settings());
    groundkit::settings::reload();
    CommonSDKTools::initUdid("udid-reply-test");
    int code = 0;
    // Setting the client up here makes a bad key or setting stop the run at once, since QtTest
    // skips the tests when initTestCase fails.
    QVERIFY(initLaunchTovCrypto(&code));
}

TestTovReply::Exchange TestTovReply::echo(const QByteArray &body)
{
    Exchange exchange;
    QNetworkRequest request(m_peer.url("/_tov/echo"));
    NxSDKTools::setCommonRequestHeaders(request);
    exchange.post = NxSDKTools::prepareTovEncryptedPost(request, body, NxCryptoLaunchManager::instance());
    // A refused post is not sent, and reply and json stay at their defaults. Callers therefore
    // check post.ok or the status first.
    if (exchange.post.ok) {
        exchange.reply = m_peer.post(request, exchange.post.body);
        // A body that is not a JSON object becomes an empty object.
        exchange.json = QJsonDocument::fromJson(exchange.reply.body).object();
    }
    return exchange;
}

void TestTovReply::replyTable_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("plainBack");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("lines");
    // Equals the start value of errorCode in replyTable, so a row that expects it proves the code
    // was not written.
    const int untouched = 4242;
    QTest::newRow("signed") << QString() << true << 0 << QStringList();
    // A missing signature is let through with a log line; the plain text and code 0 are the same
    // as for a signed reply.
    QTest::newRow("unsigned") << "unsigned" << true << 0
                              << QStringList{"I [TovCrypto] response missing Tov-Sign, skip verify"};
    // The single log line shows that a failed signature ends the work before decryption.
    QTest::newRow("signed over another nonce") << "other-nonce" << false << -8
                                               << QStringList{"C [TovCrypto] VerifySign failed: -8 signature mismatch"};
    // No signature error is expected here: the damage is found by the authentication tag during
    // decryption.
    QTest::newRow("one byte flipped") << "flip" << false << -4
                                      << QStringList{"C [TovCrypto] DecryptResponse failed: -4 auth tag mismatch"};
    QTest::newRow("not Base64") << "not-base64" << false << -3
                                << QStringList{"C [TovCrypto] DecryptResponse failed: -3 bad ciphertext format"};
    QTest::newRow("empty ret, payload under data") << "data" << true << 0 << QStringList();
    // The result must still equal the body sent, so the payload under data has to be ignored when
    // ret is filled.
    QTest::newRow("ret and data, ret wins") << "both" << true << 0 << QStringList();
    // Nothing to decrypt counts as no error: empty result, no log line and the caller's code left
    // alone.
    QTest::newRow("neither ret nor data") << "neither" << false << untouched << QStringList();
}

void TestTovReply::replyTable()
{
    QFETCH(QString, fault);
    QFETCH(bool, plainBack);
    QFETCH(int, code);
    QFETCH(QStringList, lines);
    if (!fault.isEmpty())
        QVERIFY(m_peer.script({{"path", "/_tov/echo"}, {"tov", fault}}));
    // The row name goes into the body, so a reply left over from another row could not pass.
    const QByteArray body = QStringLiteral("{\"row\":\"%1\",\"text\":\"ünïcode ✓\"}").arg(QTest::currentDataTag()).toUtf8();
    const Exchange exchange = echo(body);
    QVERIFY(exchange.post.ok);
    QCOMPARE(exchange.reply.status, 200);
    // Confirms that the scripted fault took effect, since just the "unsigned" row may lack a
    // signature.
    QCOMPARE(exchange.reply.sign.isEmpty(), fault == "unsigned");

    MessageLog log;
    int errorCode = 4242;
    const QByteArray plain = NxSDKTools::decryptTovResponseData(exchange.json, exchange.reply.sign,
                                                                NxCryptoLaunchManager::instance(),
                                                                exchange.post.timestamp, exchange.post.nonce, &errorCode);
    // On failure the result has to be empty, with no partial plain text.
    QCOMPARE(plain, plainBack ? body : QByteArray());
    QCOMPARE(errorCode, code);
    QCOMPARE(log.lines("[TovCrypto]"), lines);
}

void TestTovReply::replyCheckedWithAnotherRequestsPair()
{
    // Two complete exchanges give two valid signatures over different timestamp and nonce pairs.
    const Exchange first = echo("{\"request\":1}");
    const Exchange second = echo("{\"request\":2}");
    QCOMPARE(first.reply.status, 200);
    QCOMPARE(second.reply.status, 200);
    MessageLog log;
    int code = 0;
    // The first reply, replayed as the answer to the second request.
    QVERIFY(NxSDKTools::decryptTovResponseData(first.json, first.reply.sign, NxCryptoLaunchManager::instance(),
                                               second.post.timestamp, second.post.nonce, &code)
                .isEmpty());
    QCOMPARE(code, -8);
    QCOMPARE(log.lines("[TovCrypto]"), QStringList{"C [TovCrypto] VerifySign failed: -8 signature mismatch"});
    code = 0;
    // The same reply passes with its own pair, so the refusal above came from the pair and not
    // from the reply.
    QCOMPARE(NxSDKTools::decryptTovResponseData(first.json, first.reply.sign, NxCryptoLaunchManager::instance(),
                                                first.post.timestamp, first.post.nonce, &code),
             QByteArray("{\"request\":1}"));
    QCOMPARE(code, 0);
}

// The application object made by this main() is needed for the network posts.
QTEST_MAIN(TestTovReply)
#include "tst_tovreply.moc"
