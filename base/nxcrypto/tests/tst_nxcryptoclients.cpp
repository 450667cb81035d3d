// The nxcrypto:: value wrappers, the NxCrypto client and the two service singletons, whose
// public keys come from the settings: the launch server's in concealed form, the account
// service's in plain form.
#include "nxcrypto/NxCryptoAccountManager.h"
#include "nxcrypto/NxCryptoApi.h"
#include "nxcrypto/NxCryptoLaunchManager.h"

#include "dctool/AesManager.h"
#include "groundkit_settings.h"

#include "TestClient.h"
#include "TestEnvironment.h"
#include "TovDouble.h"

#include <QTest>

namespace {

// Copies the bytes, so the result may outlive the vector.
QByteArray toArray(const std::vector<uint8_t> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// Borrows the array's memory; the pointer is good as long as the array lives unchanged.
const uint8_t *data(const QByteArray &bytes)
{
    return reinterpret_cast<const uint8_t *>(bytes.constData());
}

} // namespace

// Runs the clients against two doubles, so both sides of the scheme are computed independently.
// initTestCase has to succeed first: it supplies the keys and the settings that the other slots
// use.
class TestNxCryptoClients : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void freshClientIsNotReady();
    void initTwiceKeepsTheSession();
    void requestWithoutInitMakesTheSession();
    void emptyServiceKey();
    void badServiceKeyIsTriedAgain();
    void twoRequestsShareTheKeyId();
    void replyOfAnotherSessionFails();
    void signKey_data();
    void signKey();
    void explicitKeySignNeedsNoSession();
    void storedKeySignUsesServiceName();
    void unknownKeyId();
    void movedFromSession();
    void sessionMoveAssignment();
    void singletonsNameTheirServices();
    void singletonsRevealTheirKeys();
    void singletonsTalkToTheDouble_data();
    void singletonsTalkToTheDouble();

private:
    TovDouble m_double;
    QByteArray m_serverKey;
    QString m_accountServerKey;
    TestEnvironment m_env;
    // A second service with its own key pair. A client that picked up the other service's key
    // would agree a different session key, and its requests would not open here.
    TovDouble m_accountDouble;
};

void TestNxCryptoClients::initTestCase()
{
    QVERIFY2(m_double.start(), qPrintable(m_double.errorText()));
    QVERIFY2(m_accountDouble.start(), qPrintable(m_accountDouble.errorText()));
    m_serverKey = m_double.publicKey().toLatin1();
    m_accountServerKey = m_accountDouble.publicKey();
    // Concealed by the double's own AES-CBC under the shared pair.
    const QString concealed = m_double.conceal(m_double.publicKey(), QString::fromStdString(AesManager::OPENAPI));
    // The 124 characters of the key pad to 128 bytes in AES blocks of 16, and 128 bytes make 43
    // Base64 groups of four: 172.
    QCOMPARE(concealed.size(), 172);
    m_env.setSettings({{"launchServerPubKey", concealed}, {"accountServerPubKey", m_accountServerKey}});
    // Comes after the new values are written and before a singleton is asked for its key.
    groundkit::settings::reload();
}

void TestNxCryptoClients::freshClientIsNotReady()
{
    TestClient client(m_serverKey);
    QVERIFY(!client.IsReady());
    // Starts at a value that success does not return, so the comparison with 0 shows that Init
    // wrote the code. Other tests use the same device, with 0 as the start where a failure is
    // expected.
    int code = 1;
    QVERIFY(client.Init(&code));
    QCOMPARE(code, 0);
    QVERIFY(client.IsReady());
}

// The key id is the session's public key, so equal ids before and after the second Init show that
// no new session was agreed.
void TestNxCryptoClients::initTwiceKeepsTheSession()
{
    TestClient client(m_serverKey);
    QVERIFY(client.Init());
    const auto before = client.EncryptRequest(nullptr, 0);
    int code = 1;
    QVERIFY(client.Init(&code));
    QCOMPARE(code, 0);
    const auto after = client.EncryptRequest(nullptr, 0);
    QVERIFY(before && after);
    QCOMPARE(after->keyId, before->keyId);
}

// EncryptRequest agrees the session by itself when Init was not called. Opening the envelope at
// the double shows that the session is a real one and not just marked ready.
void TestNxCryptoClients::requestWithoutInitMakesTheSession()
{
    TestClient client(m_serverKey);
    const QByteArray body("{}");
    int code = 1;
    const auto sealed = client.EncryptRequest(data(body), 2, &code);
    QCOMPARE(code, 0);
    QVERIFY(sealed);
    QVERIFY(client.IsReady());
    QCOMPARE(m_double.open(QString::fromStdString(sealed->keyId), toArray(sealed->cipher)), body);
}

// An empty service key makes the client report -1 from all three calls, while the session
// functions below it report -5 for the same text.
void TestNxCryptoClients::emptyServiceKey()
{
    TestClient client("");
    int code = 0;
    QVERIFY(!client.Init(&code));
    QCOMPARE(code, -1);
    QCOMPARE(QString::fromLatin1(NxCrypto::ErrorMessage(code)), QStringLiteral("invalid parameter"));
    code = 0;
    QVERIFY(!client.EncryptRequest(nullptr, 0, &code));
    QCOMPARE(code, -1);
    code = 0;
    QVERIFY(!client.DecryptResponse("AAAA", &code));
    QCOMPARE(code, -1);
    QVERIFY(!client.IsReady());
}

// The text has the right opening but does not decode to a key. The second call reports -2 again,
// so the first failure is neither remembered as a session nor turned into another code.
void TestNxCryptoClients::badServiceKeyIsTriedAgain()
{
    TestClient client("MFkwnotakey");
    int code = 0;
    QVERIFY(!client.Init(&code));
    QCOMPARE(code, -2);
    code = 0;
    QVERIFY(!client.EncryptRequest(nullptr, 0, &code));
    QCOMPARE(code, -2);
    QVERIFY(!client.IsReady());
}

void TestNxCryptoClients::twoRequestsShareTheKeyId()
{
    TestClient client(m_serverKey);
    const QByteArray body("same body");
    const auto first = client.EncryptRequest(data(body), quint64(body.size()));
    const auto second = client.EncryptRequest(data(body), quint64(body.size()));
    QVERIFY(first && second);
    // Same body and same session, yet different envelopes, because each draws its own nonce.
    QVERIFY(first->cipher != second->cipher);
    QCOMPARE(first->keyId, second->keyId);
    // 91 bytes of public key in Base64: 31 groups of four characters.
    QCOMPARE(first->keyId.size(), std::size_t(124));
}

// Both clients use one service key but have key pairs of their own, so their session keys differ.
// The reply is sealed for theirs and has to fail at ours.
void TestNxCryptoClients::replyOfAnotherSessionFails()
{
    TestClient ours(m_serverKey);
    TestClient theirs(m_serverKey);
    const auto theirRequest = theirs.EncryptRequest(nullptr, 0);
    QVERIFY(theirRequest && ours.Init());
    const QString reply = m_double.seal(QString::fromStdString(theirRequest->keyId), "{\"code\":0}");
    int code = 0;
    QVERIFY(!ours.DecryptResponse(reply.toStdString(), &code));
    QCOMPARE(code, -4);
    // A reply that fails its tag does not cost the client its session.
    QVERIFY(ours.IsReady());
    // The same text opens at its rightful owner, so the failure above came from the key and not
    // from a damaged reply.
    QVERIFY(theirs.DecryptResponse(reply.toStdString(), &code));
    QCOMPARE(code, 0);
}

void TestNxCryptoClients::signKey_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("useTextForm");
    QTest::addColumn<int>("code");
    // A null array stands for a client whose SetSignKey is not called at all; the empty but
    // non-null one in the next row stands for a key that is set and then cleared.
    QTest::newRow("never set") << QByteArray() << false << -1;
    QTest::newRow("cleared with length 0") << QByteArray("") << false << -1;
    QTest::newRow("bytes") << QByteArray("launch-sign-key") << false << 0;
    QTest::newRow("text") << QByteArray("launch-sign-key") << true << 0;
}

void TestNxCryptoClients::signKey()
{
    QFETCH(QByteArray, key);
    QFETCH(bool, useTextForm);
    QFETCH(int, code);
    TestClient client(m_serverKey, "launch-server");
    if (!key.isNull()) {
        // An earlier key goes in first, so the rows also show that a later call replaces it and
        // that length 0 removes it. The text is 11 bytes long.
        client.SetSignKey(data("earlier key"), 11);
        if (useTextForm)
            client.SetSignKey(key.toStdString());
        else
            client.SetSignKey(key.isEmpty() ? nullptr : data(key), quint64(key.size()));
    }
    const QByteArray body("envelope");
    int result = 1;
    const auto signature = client.Sign("1734300000000", "nonce", data(body), quint64(body.size()), &result);
    QCOMPARE(result, code);
    QCOMPARE(bool(signature), code == 0);
    result = 1;
    // With no signature to check, 64 zeros stand in, which have the right form. The -1 then comes
    // from the missing key and not from the signature text.
    QCOMPARE(client.VerifySign("1734300000000", "nonce", data(body), quint64(body.size()),
                               signature.value_or(std::string(64, '0')), &result),
             code == 0);
    QCOMPARE(result, code);
    // The double signs the same input on its own, so the text layout and the hash are compared
    // with a second implementation.
    if (signature)
        QCOMPARE(QString::fromStdString(*signature), m_double.sign(key, "launch-server", "1734300000000", "nonce", body));
}

// The client has an empty service key and could not agree a session, yet signing works with a key
// passed in the call. IsReady stays false at the end, so no session was made on the way.
void TestNxCryptoClients::explicitKeySignNeedsNoSession()
{
    TestClient client("", "app");
    const QByteArray key("account-sign-key");
    int code = 1;
    const auto signature = client.Sign("a", "b", nullptr, 0, data(key), quint64(key.size()), &code);
    QCOMPARE(code, 0);
    QVERIFY(signature);
    QCOMPARE(QString::fromStdString(*signature), m_double.sign(key, "app", "a", "b", QByteArray()));
    QVERIFY(client.VerifySign("a", "b", nullptr, 0, data(key), quint64(key.size()), *signature, &code));
    QVERIFY(!client.IsReady());
}

// Both clients hold the key "k" and sign the same texts, so the service name is the one
// difference. It has to change the signature and make the other client's check fail.
void TestNxCryptoClients::storedKeySignUsesServiceName()
{
    TestClient launch(m_serverKey, "launch-server");
    TestClient account(m_serverKey, "app");
    launch.SetSignKey(std::string("k"));
    account.SetSignKey(std::string("k"));
    const auto a = launch.Sign("1", "2", nullptr, 0);
    const auto b = account.Sign("1", "2", nullptr, 0);
    QVERIFY(a && b);
    QVERIFY(*a != *b);
    QVERIFY(!account.VerifySign("1", "2", nullptr, 0, *a));
}

// Calls by key id look the session up, and -9 is the code for an id that is not filed. Creating a
// keyed session from an empty service key gives -5 instead.
void TestNxCryptoClients::unknownKeyId()
{
    int code = 0;
    QVERIFY(!nxcrypto::EncryptRequestByKey("no such key id", nullptr, 0, &code));
    QCOMPARE(code, -9);
    code = 0;
    QVERIFY(!nxcrypto::DecryptResponseByKey("no such key id", "AAAA", &code));
    QCOMPARE(code, -9);
    QVERIFY(!nxcrypto::CreateKeyedSession("", &code));
    QCOMPARE(code, -5);
}

void TestNxCryptoClients::movedFromSession()
{
    int code = 1;
    std::optional<nxcrypto::Session> session = nxcrypto::Session::Create(m_serverKey.constData(), &code);
    QCOMPARE(code, 0);
    QVERIFY(session);
    // Moving out of the optional's value does not empty the optional, so session can still be
    // called; its handle is null and its operations give -1.
    nxcrypto::Session taken(std::move(*session));
    QVERIFY(!session->EncryptRequest(nullptr, 0, &code));
    QCOMPARE(code, -1);
    code = 0;
    QVERIFY(!session->DecryptResponse("AAAA", &code));
    QCOMPARE(code, -1);
    // The session itself moved along unharmed and still seals for the double.
    const auto sealed = taken.EncryptRequest(nullptr, 0, &code);
    QCOMPARE(code, 0);
    QVERIFY(sealed);
    QCOMPARE(m_double.open(QString::fromStdString(sealed->keyId), toArray(sealed->cipher)), QByteArray(""));
}

void TestNxCryptoClients::sessionMoveAssignment()
{
    auto first = nxcrypto::Session::Create(m_serverKey.constData());
    auto second = nxcrypto::Session::Create(m_serverKey.constData());
    QVERIFY(first && second);
    // The id is kept before the move, as second has no session to ask afterwards.
    const auto secondId = second->EncryptRequest(nullptr, 0)->keyId;
    *first = std::move(*second);
    // The first session was released and the second one's handle took its place, so the id now
    // matches the second.
    QCOMPARE(first->EncryptRequest(nullptr, 0)->keyId, secondId);
    int code = 0;
    QVERIFY(!second->EncryptRequest(nullptr, 0, &code));
    QCOMPARE(code, -1);
    QVERIFY(!nxcrypto::Session::Create("", &code));
    QCOMPARE(code, -5);
}

void TestNxCryptoClients::singletonsNameTheirServices()
{
    QCOMPARE(QString::fromLatin1(NxCryptoLaunchManager::instance().serviceName()), QStringLiteral("launch-server"));
    QCOMPARE(QString::fromLatin1(NxCryptoAccountManager::instance().serviceName()), QStringLiteral("app"));
    QCOMPARE(&NxCryptoLaunchManager::instance(), &NxCryptoLaunchManager::instance());
}

// One key comes out of the concealed setting and the other out of the plain one, so both paths of
// NxCryptoStoredKey::reveal are taken.
void TestNxCryptoClients::singletonsRevealTheirKeys()
{
    const char *launchKey = NxCryptoLaunchManager::instance().serverPubKeyB64();
    QCOMPARE(QString::fromLatin1(launchKey), m_double.publicKey());
    QCOMPARE(NxCryptoLaunchManager::instance().serverPubKeyB64(), launchKey);
    QCOMPARE(QString::fromLatin1(NxCryptoAccountManager::instance().serverPubKeyB64()), m_accountServerKey);
}

void TestNxCryptoClients::singletonsTalkToTheDouble_data()
{
    QTest::addColumn<bool>("launch");
    QTest::newRow("launch-server") << true;
    QTest::newRow("app") << false;
}

// A full exchange for each service: the singleton reads its key from the settings, agrees a
// session, sends a request and opens the reply.
void TestNxCryptoClients::singletonsTalkToTheDouble()
{
    QFETCH(bool, launch);
    // The two singletons have different types, so both branches are cast to the shared base to
    // give the conditional one type.
    NxCrypto &client = launch ? static_cast<NxCrypto &>(NxCryptoLaunchManager::instance())
                              : static_cast<NxCrypto &>(NxCryptoAccountManager::instance());
    // Has to be the double whose public key was put in that service's setting; the other holds a
    // different private key and could not open the request.
    TovDouble &service = launch ? m_double : m_accountDouble;
    int code = 1;
    QVERIFY(client.Init(&code));
    QCOMPARE(code, 0);
    const QByteArray body("{\"lang\":\"en_US\"}");
    const auto sealed = client.EncryptRequest(data(body), quint64(body.size()), &code);
    QVERIFY(sealed);
    QString error;
    QCOMPARE(service.open(QString::fromStdString(sealed->keyId), toArray(sealed->cipher), &error), body);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The reply is sealed under the session named by the request's key id, which is all the double
    // needs to know of the client.
    const QString reply = service.seal(QString::fromStdString(sealed->keyId), "{\"code\":0}");
    const auto plain = client.DecryptResponse(reply.toStdString(), &code);
    QVERIFY(plain);
    QCOMPARE(toArray(*plain), QByteArray("{\"code\":0}"));
}

// Gives the test a main with a QCoreApplication and no GUI. The .moc file is included because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestNxCryptoClients)
#include "tst_nxcryptoclients.moc"
