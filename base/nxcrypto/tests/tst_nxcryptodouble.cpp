// Round trips across the two implementations of the scheme: the client's envelopes opened by
// the services double, the double's replies opened by the client, and signatures computed on
// both sides.
#include "nxcrypto/NxCryptoApi.h"

#include "TestClient.h"
#include "TovDouble.h"

#include <QTest>

#include <thread>
#include <vector>

namespace {

// Makes a copy, so the result does not depend on the vector. An empty vector becomes an empty
// array.
QByteArray toArray(const std::vector<uint8_t> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// The pointer is valid only while the array lives and is not modified, so callers pass named
// arrays. It is not null even for an empty body, which therefore goes in as a real pointer with
// length 0.
const uint8_t *data(const QByteArray &bytes)
{
    return reinterpret_cast<const uint8_t *>(bytes.constData());
}

// Gives the same bytes on every run: 7, 138, 13 and so on. As 131 is odd, any 256 bytes in a row
// contain every value once, so the long bodies include zero bytes and would be cut short by code
// that treats them as text.
QByteArray binary(int length)
{
    QByteArray out(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        out[i] = char((i * 131 + 7) & 0xff);
    return out;
}

} // namespace

class TestNxCryptoDouble : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bodies_data();
    // Both directions run over the same bodies. Qt Test does not run slots ending in _data as
    // tests, so bodies_data() is only ever a helper.
    void requestOpensOnDouble_data() { bodies_data(); }
    void requestOpensOnDouble();
    void replyOpensOnClient_data() { bodies_data(); }
    void replyOpensOnClient();
    void keyedSessionRoundTrip();
    void doubleRefusesTamperedRequest_data();
    void doubleRefusesTamperedRequest();
    void signaturesAgree_data();
    void signaturesAgree();
    void eightThreadsThroughOneClient();

private:
    TovDouble m_double;
    // A pointer because the client needs the double's public key, which initTestCase() reads once
    // the double has started.
    std::unique_ptr<TestClient> m_client;
};

void TestNxCryptoDouble::initTestCase()
{
    QVERIFY2(m_double.start(), qPrintable(m_double.errorText()));
    m_client = std::make_unique<TestClient>(m_double.publicKey().toLatin1());
    // Starts at 1 here and in the tests below, so that a 0 afterwards shows the call really set
    // the code.
    int code = 1;
    QVERIFY(m_client->Init(&code));
    QCOMPARE(code, 0);
}

void TestNxCryptoDouble::bodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << QByteArray("x");
    QTest::newRow("json") << QByteArray(R"({"gameId":"veldmark","lang":"de_DE","udid":"0f9e"})");
    // The characters are spelled as bytes so that the source file's encoding cannot change them;
    // they take two and three bytes each in UTF-8.
    QTest::newRow("utf-8") << QString::fromUtf8("Spielstand \xc3\xbc\xe2\x82\xac \xe6\xb8\xb8\xe6\x88\x8f").toUtf8();
    QTest::newRow("binary 16") << binary(16);
    // Longer than a 16-bit length can express.
    QTest::newRow("binary 70000") << binary(70000);
}

void TestNxCryptoDouble::requestOpensOnDouble()
{
    QFETCH(QByteArray, body);
    int code = 1;
    const auto sealed = m_client->EncryptRequest(data(body), quint64(body.size()), &code);
    QCOMPARE(code, 0);
    QVERIFY(sealed);
    QCOMPARE(qsizetype(sealed->cipher.size()), body.size() + 28);
    QString error;
    QCOMPARE(m_double.open(QString::fromStdString(sealed->keyId), toArray(sealed->cipher), &error), body);
    // A refused request would still compare equal to the empty body, since null and empty arrays
    // are equal. The error text rules that out.
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// The empty request only serves to learn the client's key id, which the double needs for sealing.
// One client serves every row, so decrypting a reply does not end its session.
void TestNxCryptoDouble::replyOpensOnClient()
{
    QFETCH(QByteArray, body);
    const auto sealed = m_client->EncryptRequest(nullptr, 0);
    QVERIFY(sealed);
    const QString reply = m_double.seal(QString::fromStdString(sealed->keyId), body);
    QVERIFY(!reply.isEmpty());
    int code = 1;
    const auto plain = m_client->DecryptResponse(reply.toStdString(), &code);
    QCOMPARE(code, 0);
    QVERIFY(plain);
    QCOMPARE(toArray(*plain), body);
}

// Follows a keyed session through its whole life: create, encrypt, decrypt once, gone. No release
// is needed because the reply ends it.
void TestNxCryptoDouble::keyedSessionRoundTrip()
{
    int code = 1;
    const auto keyId = nxcrypto::CreateKeyedSession(m_double.publicKey().toLatin1().constData(), &code);
    QCOMPARE(code, 0);
    QVERIFY(keyId);
    const QByteArray body("{\"account\":\"player\"}");
    const auto sealed = nxcrypto::EncryptRequestByKey(*keyId, data(body), quint64(body.size()), &code);
    QVERIFY(sealed);
    QCOMPARE(sealed->keyId, *keyId);
    QCOMPARE(m_double.open(QString::fromStdString(*keyId), toArray(sealed->cipher)), body);
    const QString reply = m_double.seal(QString::fromStdString(*keyId), "{\"code\":0}");
    const auto plain = nxcrypto::DecryptResponseByKey(*keyId, reply.toStdString(), &code);
    QCOMPARE(code, 0);
    QVERIFY(plain);
    QCOMPARE(toArray(*plain), QByteArray("{\"code\":0}"));
    // The same reply opened a moment ago, so only the missing session can be the reason; -9 is the
    // code for that.
    QVERIFY(!nxcrypto::DecryptResponseByKey(*keyId, reply.toStdString(), &code));
    QCOMPARE(code, -9);
}

// -1 switches a change off. The 12-byte body gives an envelope of 40 bytes: nonce 0 to 11,
// ciphertext 12 to 23, tag 24 to 39, so offsets 3, 14 and 30 fall into one part each. 27 is one
// byte less than an empty body needs.
void TestNxCryptoDouble::doubleRefusesTamperedRequest_data()
{
    QTest::addColumn<int>("flipAt");
    QTest::addColumn<int>("cutTo");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("nonce byte") << 3 << -1 << "tag";
    QTest::newRow("ciphertext byte") << 14 << -1 << "tag";
    QTest::newRow("tag byte") << 30 << -1 << "tag";
    QTest::newRow("27 bytes") << -1 << 27 << "shorter";
}

void TestNxCryptoDouble::doubleRefusesTamperedRequest()
{
    QFETCH(int, flipAt);
    QFETCH(int, cutTo);
    QFETCH(QString, refusal);
    const QByteArray body("request body");
    const auto sealed = m_client->EncryptRequest(data(body), quint64(body.size()));
    QVERIFY(sealed);
    QByteArray envelope = toArray(sealed->cipher);
    if (flipAt >= 0)
        envelope[flipAt] = char(envelope[flipAt] ^ 0x80);
    if (cutTo >= 0)
        envelope.truncate(cutTo);
    QString error;
    // isNull() and not isEmpty(), because an empty plaintext would be a successful result.
    QVERIFY(m_double.open(QString::fromStdString(sealed->keyId), envelope, &error).isNull());
    // The reason is checked too, so that a request refused for some unrelated cause does not pass.
    QVERIFY2(error.contains(refusal), qPrintable(error));
}

// The rows look for places where two implementations could treat the same input differently: empty
// texts, an empty body, text outside ASCII, and bodies or keys that are not text.
void TestNxCryptoDouble::signaturesAgree_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("launch request") << "launch-server" << "1734300000000" << "3f1c9a0b" << QByteArray("envelope")
                                    << QByteArray("launch-sign-key");
    QTest::newRow("account, empty body") << "app" << "1734300000000" << "nonce" << QByteArray()
                                         << QByteArray("account-sign-key");
    QTest::newRow("empty texts") << "app" << "" << "" << QByteArray("b") << QByteArray("k");
    QTest::newRow("utf-8 texts") << "app" << QString::fromUtf8("\xc3\xa9t\xc3\xa9") << QString::fromUtf8("\xe5\xa4\x9c")
                                 << QByteArray("body") << QByteArray("key");
    QTest::newRow("binary body") << "launch-server" << "1" << "2" << binary(5000) << QByteArray("key");
    QTest::newRow("key longer than a block") << "launch-server" << "1" << "2" << QByteArray("body") << binary(100);
    // The key is a single zero byte. It counts as a key only if its length is used, since read as
    // a C string it would be empty.
    QTest::newRow("binary key of one byte") << "launch-server" << "1" << "2" << QByteArray("body") << QByteArray(1, '\0');
}

// Compares the two signatures and then has each side verify the other's. The double's is raised to
// upper case first, so the client must also accept it in that form.
void TestNxCryptoDouble::signaturesAgree()
{
    QFETCH(QString, service);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, key);
    // Named copies keep the UTF-8 bytes alive for both client calls below, which receive bare
    // pointers into them.
    const QByteArray s = service.toUtf8();
    const QByteArray f = first.toUtf8();
    const QByteArray t = second.toUtf8();
    int code = 1;
    const auto ours = nxcrypto::Sign(s.constData(), f.constData(), t.constData(), data(body), quint64(body.size()),
                                     data(key), quint64(key.size()), &code);
    QCOMPARE(code, 0);
    QVERIFY(ours);
    const QString theirs = m_double.sign(key, service, first, second, body);
    QCOMPARE(QString::fromStdString(*ours), theirs);
    QVERIFY(m_double.verify(key, service, first, second, body, QString::fromStdString(*ours)));
    QVERIFY(nxcrypto::VerifySign(s.constData(), f.constData(), t.constData(), data(body), quint64(body.size()),
                                 data(key), quint64(key.size()), theirs.toUpper().toStdString(), &code));
    QCOMPARE(code, 0);
}

void TestNxCryptoDouble::eightThreadsThroughOneClient()
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 24;
    // Both vectors get their full size before any thread starts, and each thread touches only its
    // own element, so they need no lock. What the threads really share is m_client.
    std::vector<std::vector<nxcrypto::EncryptResult>> sealed(kThreads);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while threads are running. Failures
        // are counted instead of checked here, since a QCOMPARE would only leave the lambda.
        threads.emplace_back([this, t, &sealed, &failures] {
            for (int i = 0; i < kPerThread; ++i) {
                const QByteArray body = "thread " + QByteArray::number(t) + " request " + QByteArray::number(i);
                int code = 1;
                auto result = m_client->EncryptRequest(data(body), quint64(body.size()), &code);
                if (!result || code != 0)
                    ++failures[t];
                else
                    sealed[t].push_back(std::move(*result));
            }
        });
    }
    // All threads are joined before the first check. A failing QCOMPARE returns from the test, and
    // destroying a thread that is still joinable ends the program.
    for (std::thread &thread : threads)
        thread.join();
    QJsonArray requests;
    QStringList expected;
    for (int t = 0; t < kThreads; ++t) {
        QCOMPARE(failures[t], 0);
        QCOMPARE(int(sealed[t].size()), kPerThread);
        for (int i = 0; i < kPerThread; ++i) {
            // One client has one key pair, so every thread must have been given the same key id.
            QCOMPARE(sealed[t][i].keyId, sealed[0][0].keyId);
            requests.append(TovDouble::openRequest(QString::fromStdString(sealed[t][i].keyId), toArray(sealed[t][i].cipher)));
            expected.append(QStringLiteral("thread %1 request %2").arg(t).arg(i));
        }
    }
    // All 192 envelopes are opened in one call. Answers are matched by position: request i of
    // thread t is at t * 24 + i, so thread 2, request 5 is entry 53. Mixed-up results between
    // threads would show as the wrong text.
    const QJsonArray answers = m_double.callAll(requests);
    QCOMPARE(answers.size(), kThreads * kPerThread);
    for (int n = 0; n < answers.size(); ++n) {
        const QJsonObject answer = answers.at(n).toObject();
        QVERIFY2(!answer.contains("error"), qPrintable(answer.value("error").toString()));
        QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(answer.value("plaintext").toString().toLatin1())), expected.at(n));
    }
}

QTEST_GUILESS_MAIN(TestNxCryptoDouble)
#include "tst_nxcryptodouble.moc"
