// The C interface of the request crypto core: formats, tampering, keyed sessions, signatures
// and argument checks. The service side is the Python double with its own key pair.
#include "nxcrypto/NxCryptoCore.h"

#include "TovDouble.h"

#include <QTest>

#include <cstdlib>

namespace {

// secp256k1 key: another curve's SubjectPublicKeyInfo (88 bytes).
const char kK1Spki[] = "MFYwEAYHKoZIzj0CAQYFK4EEAAoDQgAE8B1rkBirQh3UEEBMuGkHIGVSK/hXNACPEFzzhaAjqA8OuinQ8MVAjtaBmE3FJZgqvvzNn3/wHdJtpJmc8/ailQ==";
// The same secp256k1 point under the P-256 header: not a point of P-256.
const char kK1PointAsP256[] = "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE8B1rkBirQh3UEEBMuGkHIGVSK/hXNACPEFzzhaAjqA8OuinQ8MVAjtaBmE3FJZgqvvzNn3/wHdJtpJmc8/ailQ==";
// A P-256 key in compressed form (59 bytes).
const char kCompressedSpki[] = "MDkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDIgACJu/OvQ7p40pmkYfhizqRIrL3M5RbZJzJ+fkh6fna2BI=";

// Takes ownership of a buffer the core allocated: the bytes are copied into the array first, then
// the buffer is released with free(), so the pointer must not be used afterwards. The length is
// passed on, so zero bytes inside the data survive.
QByteArray takeBytes(uint8_t *buffer, size_t length)
{
    QByteArray out(reinterpret_cast<const char *>(buffer), qsizetype(length));
    std::free(buffer);
    return out;
}

// Like takeBytes(), but for NUL-terminated text. A null pointer is fine: QByteArray turns it into
// a null array and free() ignores it, so a call that produced no text needs no special case.
QByteArray takeText(char *text)
{
    QByteArray out(text);
    std::free(text);
    return out;
}

// Hands the outcome back through code instead of checking it, because a QCOMPARE in a helper would
// only leave the helper. QByteArray::constData() is not null even for a null array, so null
// arguments cannot be tested through here; missingArguments() calls the C functions directly.
QByteArray sign(const QByteArray &service, const QByteArray &first, const QByteArray &second, const QByteArray &body,
                const QByteArray &key, int *code)
{
    char *signature = nullptr;
    *code = NxCryptoSign(service.constData(), first.constData(), second.constData(),
                         reinterpret_cast<const uint8_t *>(body.constData()), size_t(body.size()),
                         reinterpret_cast<const uint8_t *>(key.constData()), size_t(key.size()), &signature);
    return takeText(signature);
}

// The service and the two texts are fixed, and signatureCheck_data() must sign with the same three
// values. If they drift apart, the rows that expect NXCRYPTO_OK fail with a mismatch.
int verify(const QByteArray &body, const QByteArray &key, const QByteArray &signature)
{
    return NxCryptoVerifySign("launch-server", "1700000000", "nonce", reinterpret_cast<const uint8_t *>(body.constData()),
                              size_t(body.size()), reinterpret_cast<const uint8_t *>(key.constData()),
                              size_t(key.size()), signature.constData());
}

} // namespace

// Qt Test runs initTestCase() before the tests and cleanupTestCase() after them; a _data slot
// fills the table for the slot of the same name, which then runs once per row. The members are
// shared by all tests, so a test that consumes, releases or frees a session must create its own
// and leave m_session alone.
class TestNxCryptoCore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void keyIdIsTheClientSpki();
    void emptyBodyGivesBareEnvelope();
    void freshNonceEveryRequest();
    void serviceKeyRefused_data();
    void serviceKeyRefused();
    void tamperedReply_data();
    void tamperedReply();
    void keyedSessionServesOneReply_data();
    void keyedSessionServesOneReply();
    void keyedSessionEncryptsManyTimes();
    void releasedKeyedSessionIsGone();
    void signatureIsStableAndCoversEveryInput_data();
    void signatureIsStableAndCoversEveryInput();
    void signatureCheck_data();
    void signatureCheck();
    void missingArguments();
    void errorTexts_data();
    void errorTexts();

private:
    // Seals for m_keyId, so the reply can be opened by m_session and by no session with another
    // key pair. Needs initTestCase() to have run.
    QString sealReply(const QByteArray &plaintext);

    TovDouble m_double;
    NxCryptoSession *m_session = nullptr;
    // Names the client key of m_session to the double, which needs it both to open requests and to
    // seal replies.
    QString m_keyId;
};

// A failure here makes Qt Test skip the test functions, so they can rely on m_session and m_keyId
// being set.
void TestNxCryptoCore::initTestCase()
{
    QVERIFY2(m_double.start(), qPrintable(m_double.errorText()));
    QCOMPARE(NxCryptoCreateSession(m_double.publicKey().toLatin1().constData(), &m_session), int(NXCRYPTO_OK));
    QVERIFY(m_session);
    uint8_t *cipher = nullptr;
    size_t length = 0;
    char *keyId = nullptr;
    // Creating a session does not return its key id; only an encryption does. An empty body is
    // encrypted for the id alone, and the envelope is thrown away.
    QCOMPARE(NxCryptoEncryptRequest(m_session, nullptr, 0, &cipher, &length, &keyId), int(NXCRYPTO_OK));
    std::free(cipher);
    m_keyId = QString::fromLatin1(takeText(keyId));
}

// m_session starts out null and NxCryptoFreeSession() takes null, as missingArguments() shows, so
// this also works when no session was created.
void TestNxCryptoCore::cleanupTestCase()
{
    NxCryptoFreeSession(m_session);
}

QString TestNxCryptoCore::sealReply(const QByteArray &plaintext)
{
    return m_double.seal(m_keyId, plaintext);
}

// Pins the exact layout of the key id. 91 bytes are 26 of fixed header and a 65-byte uncompressed
// point (0x04 and two 32-byte coordinates). In Base64 that is 31 groups of 4, hence 124
// characters. "MFkw" is the encoding of the first three header bytes, 30 59 30.
void TestNxCryptoCore::keyIdIsTheClientSpki()
{
    QCOMPARE(m_keyId.size(), 124);
    QVERIFY(m_keyId.startsWith("MFkw"));
    const QByteArray spki = QByteArray::fromBase64(m_keyId.toLatin1());
    QCOMPARE(spki.size(), 91);
    QCOMPARE(spki.left(26).toHex(), QByteArray("3059301306072a8648ce3d020106082a8648ce3d030107034200"));
    QCOMPARE(spki.at(26), char(0x04));
    // A second session has a key pair of its own.
    NxCryptoSession *other = nullptr;
    QCOMPARE(NxCryptoCreateSession(m_double.publicKey().toLatin1().constData(), &other), int(NXCRYPTO_OK));
    uint8_t *cipher = nullptr;
    size_t length = 0;
    char *keyId = nullptr;
    QCOMPARE(NxCryptoEncryptRequest(other, nullptr, 0, &cipher, &length, &keyId), int(NXCRYPTO_OK));
    std::free(cipher);
    // takeText() releases the id while the comparison still has its copy.
    QVERIFY(QString::fromLatin1(takeText(keyId)) != m_keyId);
    NxCryptoFreeSession(other);
}

// Checks the smallest envelope in both directions. The 28 bytes are the fixed cost of the format,
// a 12-byte nonce in front and a 16-byte tag at the end, so with no body nothing stands between
// them.
void TestNxCryptoCore::emptyBodyGivesBareEnvelope()
{
    uint8_t *cipher = nullptr;
    size_t length = 0;
    char *keyId = nullptr;
    QCOMPARE(NxCryptoEncryptRequest(m_session, nullptr, 0, &cipher, &length, &keyId), int(NXCRYPTO_OK));
    std::free(keyId);
    const QByteArray envelope = takeBytes(cipher, length);
    QCOMPARE(envelope.size(), 28);
    QString error;
    QCOMPARE(m_double.open(m_keyId, envelope, &error), QByteArray(""));
    // QByteArray treats null and empty as equal, so the comparison above cannot tell a refusal
    // from an empty plaintext. The error text does.
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // A 28-byte reply opens to an empty plaintext that still comes as a buffer.
    const QString reply = sealReply(QByteArray());
    QCOMPARE(QByteArray::fromBase64(reply.toLatin1()).size(), 28);
    uint8_t *plain = nullptr;
    // Starts at 99 so that the zero checked below must have been written by the call.
    size_t plainLength = 99;
    QCOMPARE(NxCryptoDecryptResponse(m_session, reply.toLatin1().constData(), &plain, &plainLength), int(NXCRYPTO_OK));
    QVERIFY(plain != nullptr);
    QCOMPARE(plainLength, size_t(0));
    std::free(plain);
}

// Encrypts one body twice in one session, so the nonce is the only input that can make the
// envelopes differ. The key id has to stay the same both times.
void TestNxCryptoCore::freshNonceEveryRequest()
{
    const QByteArray body("{\"gameId\":1}");
    QByteArray envelopes[2];
    for (QByteArray &envelope : envelopes) {
        uint8_t *cipher = nullptr;
        size_t length = 0;
        char *keyId = nullptr;
        QCOMPARE(NxCryptoEncryptRequest(m_session, reinterpret_cast<const uint8_t *>(body.constData()),
                                        size_t(body.size()), &cipher, &length, &keyId),
                 int(NXCRYPTO_OK));
        QCOMPARE(takeText(keyId), m_keyId.toLatin1());
        envelope = takeBytes(cipher, length);
        // The ciphertext is as long as the body, without block padding: 12 bytes of JSON give an
        // envelope of 40.
        QCOMPARE(envelope.size(), body.size() + 28);
    }
    // The nonce is the first 12 bytes of the envelope.
    QVERIFY(envelopes[0].left(12) != envelopes[1].left(12));
    QVERIFY(envelopes[0] != envelopes[1]);
}

// Most rows start from the double's genuine key and spoil one property, so a refusal can be traced
// to that property. A key that is there but unusable and a key that is absent have different
// codes.
void TestNxCryptoCore::serviceKeyRefused_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("code");
    QByteArray spki = QByteArray::fromBase64(m_double.publicKey().toLatin1());
    QByteArray marked02 = spki;
    // Byte 26 is the first after the header and gives the form of the point. 0x02 and 0x03
    // announce a compressed point, yet the array keeps its 91 bytes, so a check of the length
    // alone would let these two rows through.
    marked02[26] = 0x02;
    QByteArray marked03 = spki;
    marked03[26] = 0x03;
    QByteArray badHeader = spki;
    // Byte 20 lies inside the curve's object identifier. Flipping its lowest bit turns 0x03 into
    // 0x02, while the length and the point stay as they were.
    badHeader[20] = char(badHeader[20] ^ 0x01);
    QTest::newRow("compressed point") << QByteArray(kCompressedSpki) << int(NXCRYPTO_ERR_BAD_SERVER_PUBKEY);
    QTest::newRow("point marked 0x02") << marked02.toBase64() << int(NXCRYPTO_ERR_BAD_SERVER_PUBKEY);
    QTest::newRow("point marked 0x03") << marked03.toBase64() << int(NXCRYPTO_ERR_BAD_SERVER_PUBKEY);
    QTest::newRow("secp256k1 key") << QByteArray(kK1Spki) << int(NXCRYPTO_ERR_BAD_SERVER_PUBKEY);
    QTest::newRow("point not on P-256") << QByteArray(kK1PointAsP256) << int(NXCRYPTO_ERR_BAD_SERVER_PUBKEY);
    QTest::newRow("other curve oid") << badHeader.toBase64() << int(NXCRYPTO_ERR_BAD_SERVER_PUBKEY);
    // This row and the next sit one byte on either side of the required 91.
    QTest::newRow("90 bytes") << spki.left(90).toBase64() << int(NXCRYPTO_ERR_BAD_SERVER_PUBKEY);
    QTest::newRow("92 bytes") << (spki + '\0').toBase64() << int(NXCRYPTO_ERR_BAD_SERVER_PUBKEY);
    QTest::newRow("not Base64") << QByteArray("MFkw!!") << int(NXCRYPTO_ERR_BAD_SERVER_PUBKEY);
    // The empty array is not null, so the test passes "" here and a null pointer for the next row.
    // Both count as no key at all, not as a bad one.
    QTest::newRow("empty") << QByteArray("") << int(NXCRYPTO_ERR_NO_SERVER_PUBKEY);
    QTest::newRow("missing") << QByteArray() << int(NXCRYPTO_ERR_NO_SERVER_PUBKEY);
}

// Runs every key through both ways of creating a session, which must agree on the code and clear
// their output.
void TestNxCryptoCore::serviceKeyRefused()
{
    QFETCH(QByteArray, key);
    QFETCH(int, code);
    const char *text = key.isNull() ? nullptr : key.constData();
    // A deliberately wrong non-null start value. It is never dereferenced; it only makes sure that
    // the null checked below was written by the failing call. The key id further down is seeded
    // the same way.
    NxCryptoSession *session = reinterpret_cast<NxCryptoSession *>(this);
    QCOMPARE(NxCryptoCreateSession(text, &session), code);
    QVERIFY(session == nullptr);
    char *keyId = reinterpret_cast<char *>(this);
    QCOMPARE(NxCryptoCreateKeyedSession(text, &keyId), code);
    QVERIFY(keyId == nullptr);
}

// Separates the two ways a reply can fail: text that does not decode or is shorter than 28 bytes
// is a bad format, while anything that can be split into nonce, ciphertext and tag must fail on
// the tag.
void TestNxCryptoCore::tamperedReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("code");
    const QByteArray good = QByteArray::fromBase64(sealReply("{\"code\":0,\"data\":\"ok\"}").toLatin1());
    QCOMPARE(good.size(), 22 + 28);
    // The offsets are the edges of each part. With 50 bytes the nonce is 0 to 11, the ciphertext
    // 12 to 33 and the tag 34 to 49, so size - 17 is the last ciphertext byte (33), size - 16 the
    // first of the tag (34) and size - 1 the last (49).
    for (int at : {0, 11, 12, 20, int(good.size()) - 17, int(good.size()) - 16, int(good.size()) - 1}) {
        QByteArray flipped = good;
        flipped[at] = char(flipped[at] ^ 0x01);
        QTest::addRow("byte %d flipped", at) << flipped.toBase64() << int(NXCRYPTO_ERR_AUTH_TAG);
    }
    // 49 bytes are still enough for a nonce and a tag, so this gets past the format check, but the
    // last 16 bytes are no longer the tag that was computed.
    QTest::newRow("one byte cut off") << good.chopped(1).toBase64() << int(NXCRYPTO_ERR_AUTH_TAG);
    QTest::newRow("27 bytes") << good.left(27).toBase64() << int(NXCRYPTO_ERR_BAD_CIPHERTEXT);
    QTest::newRow("empty text") << QByteArray("") << int(NXCRYPTO_ERR_BAD_CIPHERTEXT);
    QTest::newRow("outside the alphabet") << QByteArray("not*base64*at*all") << int(NXCRYPTO_ERR_BAD_CIPHERTEXT);
    // The reply may happen to contain no character that differs between the two alphabets. The
    // prepended underscores make sure the text holds at least one that standard Base64 lacks.
    QTest::newRow("URL-safe alphabet") << good.toBase64(QByteArray::Base64UrlEncoding).replace('-', '_').prepend("__")
                                       << int(NXCRYPTO_ERR_BAD_CIPHERTEXT);
    // The prefix has 8 characters, which keeps the total a multiple of 4 (8 + 68 = 76), so the
    // length gives no reason to refuse and the early '=' has to be noticed.
    QTest::newRow("padding in the middle") << QByteArray("AAAA=AAA") + good.toBase64() << int(NXCRYPTO_ERR_BAD_CIPHERTEXT);
}

// The outputs are seeded with a non-null pointer and 99, so the checks prove that a failed
// decryption resets both and leaves no partial plaintext with the caller. m_session is used for
// each row: a failed reply does not use up a session held by pointer.
void TestNxCryptoCore::tamperedReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, code);
    uint8_t *plain = reinterpret_cast<uint8_t *>(this);
    size_t length = 99;
    QCOMPARE(NxCryptoDecryptResponse(m_session, reply.constData(), &plain, &length), code);
    QVERIFY(plain == nullptr);
    QCOMPARE(length, size_t(0));
}

// An empty firstReply stands for the genuine reply, which cannot be in the table because it must
// be sealed for a key id that only exists once the test has made its session.
void TestNxCryptoCore::keyedSessionServesOneReply_data()
{
    QTest::addColumn<QString>("firstReply");
    QTest::addColumn<int>("firstCode");
    QTest::newRow("first reply opens") << QString() << int(NXCRYPTO_OK);
    QTest::newRow("first reply not Base64") << QStringLiteral("***") << int(NXCRYPTO_ERR_BAD_CIPHERTEXT);
    // Valid Base64 and long enough to pass the format check, so the failure comes from the tag.
    QTest::newRow("first reply forged") << QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")
                                        << int(NXCRYPTO_ERR_AUTH_TAG);
}

// A session addressed by key id ends with its first decryption attempt, successful or not.
void TestNxCryptoCore::keyedSessionServesOneReply()
{
    QFETCH(QString, firstReply);
    QFETCH(int, firstCode);
    char *keyIdText = nullptr;
    QCOMPARE(NxCryptoCreateKeyedSession(m_double.publicKey().toLatin1().constData(), &keyIdText), int(NXCRYPTO_OK));
    const QByteArray keyId = takeText(keyIdText);
    QCOMPARE(keyId.size(), 124);
    // Sealed before the first attempt and kept for the second. As this reply is genuine, only the
    // missing session can make the second attempt fail.
    const QString reply = m_double.seal(QString::fromLatin1(keyId), "{\"code\":0}");
    if (firstReply.isEmpty())
        firstReply = reply;
    uint8_t *plain = nullptr;
    size_t length = 0;
    QCOMPARE(NxCryptoDecryptResponseByKey(keyId.constData(), firstReply.toLatin1().constData(), &plain, &length),
             firstCode);
    // Only the successful row has a plaintext to compare; takeBytes() frees it as well.
    if (firstCode == NXCRYPTO_OK)
        QCOMPARE(takeBytes(plain, length), QByteArray("{\"code\":0}"));
    // Used twice: the session went with the first reply, whatever became of it.
    QCOMPARE(NxCryptoDecryptResponseByKey(keyId.constData(), reply.toLatin1().constData(), &plain, &length),
             int(NXCRYPTO_ERR_SESSION_NOT_FOUND));
    uint8_t *cipher = nullptr;
    // Encryption looks up the same entry, so it is refused too once the entry is gone.
    QCOMPARE(NxCryptoEncryptRequestByKey(keyId.constData(), nullptr, 0, &cipher, &length),
             int(NXCRYPTO_ERR_SESSION_NOT_FOUND));
}

// Encrypting does not consume a keyed session; only a reply or an explicit release does. Each body
// is different, so an envelope left over from an earlier round would not pass.
void TestNxCryptoCore::keyedSessionEncryptsManyTimes()
{
    char *keyIdText = nullptr;
    QCOMPARE(NxCryptoCreateKeyedSession(m_double.publicKey().toLatin1().constData(), &keyIdText), int(NXCRYPTO_OK));
    const QByteArray keyId = takeText(keyIdText);
    for (int i = 0; i < 3; ++i) {
        const QByteArray body = "request " + QByteArray::number(i);
        uint8_t *cipher = nullptr;
        size_t length = 0;
        QCOMPARE(NxCryptoEncryptRequestByKey(keyId.constData(), reinterpret_cast<const uint8_t *>(body.constData()),
                                             size_t(body.size()), &cipher, &length),
                 int(NXCRYPTO_OK));
        QString error;
        QCOMPARE(m_double.open(QString::fromLatin1(keyId), takeBytes(cipher, length), &error), body);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    // No reply has ended this session, so it has to be released by hand.
    NxCryptoReleaseSessionByKey(keyId.constData());
}

// Two sessions share one service key and differ only in their key ids, which shows that a release
// removes just the entry it names.
void TestNxCryptoCore::releasedKeyedSessionIsGone()
{
    char *first = nullptr;
    char *second = nullptr;
    const QByteArray serviceKey = m_double.publicKey().toLatin1();
    QCOMPARE(NxCryptoCreateKeyedSession(serviceKey.constData(), &first), int(NXCRYPTO_OK));
    QCOMPARE(NxCryptoCreateKeyedSession(serviceKey.constData(), &second), int(NXCRYPTO_OK));
    const QByteArray firstId = takeText(first);
    const QByteArray secondId = takeText(second);
    NxCryptoReleaseSessionByKey(firstId.constData());
    NxCryptoReleaseSessionByKey(firstId.constData()); // a second release does nothing
    // Unknown and null ids are tolerated. The function returns nothing, so the test can only show
    // that these calls leave the second session usable.
    NxCryptoReleaseSessionByKey("unknown key id");
    NxCryptoReleaseSessionByKey(nullptr);
    uint8_t *cipher = nullptr;
    size_t length = 0;
    QCOMPARE(NxCryptoEncryptRequestByKey(firstId.constData(), nullptr, 0, &cipher, &length),
             int(NXCRYPTO_ERR_SESSION_NOT_FOUND));
    // The other entry survived the removal.
    QCOMPARE(NxCryptoEncryptRequestByKey(secondId.constData(), nullptr, 0, &cipher, &length), int(NXCRYPTO_OK));
    std::free(cipher);
    NxCryptoReleaseSessionByKey(secondId.constData());
}

// Each of the first five rows changes one input of the base signature in the test below. The last
// row moves the "n" of "nonce" to the end of the first text: joined without a separator, both
// versions would read "1700000000nonce" and sign alike.
void TestNxCryptoCore::signatureIsStableAndCoversEveryInput_data()
{
    QTest::addColumn<QByteArray>("service");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("service") << QByteArray("app") << QByteArray("1700000000") << QByteArray("nonce")
                             << QByteArray("body") << QByteArray("sign-key");
    QTest::newRow("first text") << QByteArray("launch-server") << QByteArray("1700000001") << QByteArray("nonce")
                                << QByteArray("body") << QByteArray("sign-key");
    QTest::newRow("second text") << QByteArray("launch-server") << QByteArray("1700000000") << QByteArray("nonce2")
                                 << QByteArray("body") << QByteArray("sign-key");
    QTest::newRow("body") << QByteArray("launch-server") << QByteArray("1700000000") << QByteArray("nonce")
                          << QByteArray("bodY") << QByteArray("sign-key");
    QTest::newRow("key") << QByteArray("launch-server") << QByteArray("1700000000") << QByteArray("nonce")
                         << QByteArray("body") << QByteArray("sign-kez");
    QTest::newRow("text moved across the separator") << QByteArray("launch-server") << QByteArray("1700000000n")
                                                     << QByteArray("once") << QByteArray("body")
                                                     << QByteArray("sign-key");
}

void TestNxCryptoCore::signatureIsStableAndCoversEveryInput()
{
    QFETCH(QByteArray, service);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, key);
    int code = 1;
    const QByteArray base = sign("launch-server", "1700000000", "nonce", "body", "sign-key", &code);
    QCOMPARE(code, int(NXCRYPTO_OK));
    // Signing the same input again must give the same text, since a verifier can only recompute
    // and compare.
    QCOMPARE(sign("launch-server", "1700000000", "nonce", "body", "sign-key", &code), base);
    const QByteArray changed = sign(service, first, second, body, key, &code);
    QCOMPARE(code, int(NXCRYPTO_OK));
    // 64 lower-case hex digits stand for 32 bytes. Verification accepts either case, but signing
    // must keep to this form.
    QCOMPARE(changed.size(), 64);
    QCOMPARE(changed, changed.toLower());
    QVERIFY(changed != base);
}

// Rows vary the signature or the key while the body and texts stay fixed. The case of the hex
// digits must not matter; the number of digits and their values must.
void TestNxCryptoCore::signatureCheck_data()
{
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("code");
    int code = 0;
    const QByteArray good = sign("launch-server", "1700000000", "nonce", "reply body", "sign-key", &code);
    QByteArray mixed = good;
    // Raises every second character, so the signature mixes both cases wherever it has letters;
    // decimal digits are unaffected.
    for (int i = 0; i < mixed.size(); i += 2)
        mixed[i] = QChar::toUpper(mixed.at(i));
    QByteArray digitChanged = good;
    // Picks a digit that is sure to differ from the present one, whatever the signature is.
    digitChanged[40] = digitChanged[40] == '0' ? '1' : '0';
    QTest::newRow("same") << good << QByteArray("sign-key") << int(NXCRYPTO_OK);
    QTest::newRow("upper case") << good.toUpper() << QByteArray("sign-key") << int(NXCRYPTO_OK);
    QTest::newRow("mixed case") << mixed << QByteArray("sign-key") << int(NXCRYPTO_OK);
    QTest::newRow("one digit changed") << digitChanged << QByteArray("sign-key") << int(NXCRYPTO_ERR_SIGNATURE_MISMATCH);
    // The 63 digits here are all correct, as are the first 64 of the next row, so a comparison
    // that stops at the shorter text would wrongly accept both.
    QTest::newRow("63 digits") << good.left(63) << QByteArray("sign-key") << int(NXCRYPTO_ERR_SIGNATURE_MISMATCH);
    QTest::newRow("65 digits") << good + '0' << QByteArray("sign-key") << int(NXCRYPTO_ERR_SIGNATURE_MISMATCH);
    QTest::newRow("empty") << QByteArray("") << QByteArray("sign-key") << int(NXCRYPTO_ERR_SIGNATURE_MISMATCH);
    QTest::newRow("other key") << good << QByteArray("sign-kex") << int(NXCRYPTO_ERR_SIGNATURE_MISMATCH);
    // The signature is genuine, yet the code is not a mismatch: an empty key is rejected as an
    // argument before anything is compared.
    QTest::newRow("empty key") << good << QByteArray("") << int(NXCRYPTO_ERR_INVALID_PARAM);
}

void TestNxCryptoCore::signatureCheck()
{
    QFETCH(QByteArray, signature);
    QFETCH(QByteArray, key);
    QFETCH(int, code);
    QCOMPARE(verify("reply body", key, signature), code);
}

// Each call in the first part spoils exactly one argument with a null or a zero length, so every
// check has a call that depends on it.
void TestNxCryptoCore::missingArguments()
{
    const uint8_t body[] = {1, 2, 3};
    uint8_t *bytes = nullptr;
    size_t length = 0;
    char *text = nullptr;
    const QByteArray serviceKey = m_double.publicKey().toLatin1();
    const int invalid = NXCRYPTO_ERR_INVALID_PARAM;
    QCOMPARE(NxCryptoCreateSession(serviceKey.constData(), nullptr), invalid);
    QCOMPARE(NxCryptoCreateKeyedSession(serviceKey.constData(), nullptr), invalid);
    QCOMPARE(NxCryptoEncryptRequest(nullptr, body, 3, &bytes, &length, &text), invalid);
    // A null body is wrong only together with a length; initTestCase() passes null with 0 and
    // succeeds.
    QCOMPARE(NxCryptoEncryptRequest(m_session, nullptr, 3, &bytes, &length, &text), invalid);
    QCOMPARE(NxCryptoEncryptRequest(m_session, body, 3, nullptr, &length, &text), invalid);
    QCOMPARE(NxCryptoEncryptRequest(m_session, body, 3, &bytes, nullptr, &text), invalid);
    QCOMPARE(NxCryptoEncryptRequest(m_session, body, 3, &bytes, &length, nullptr), invalid);
    QCOMPARE(NxCryptoEncryptRequestByKey(nullptr, body, 3, &bytes, &length), invalid);
    // No session has the id "id", and still the answer is not NXCRYPTO_ERR_SESSION_NOT_FOUND:
    // arguments are checked before the lookup. The last keyed decryption below relies on the same
    // order.
    QCOMPARE(NxCryptoEncryptRequestByKey("id", nullptr, 3, &bytes, &length), invalid);
    QCOMPARE(NxCryptoDecryptResponse(nullptr, "AAAA", &bytes, &length), invalid);
    QCOMPARE(NxCryptoDecryptResponse(m_session, nullptr, &bytes, &length), invalid);
    // "AAAA" decodes to only 3 bytes, which would be a bad ciphertext, but the missing output
    // pointer is reported first.
    QCOMPARE(NxCryptoDecryptResponse(m_session, "AAAA", nullptr, &length), invalid);
    QCOMPARE(NxCryptoDecryptResponseByKey(nullptr, "AAAA", &bytes, &length), invalid);
    QCOMPARE(NxCryptoDecryptResponseByKey("id", "AAAA", &bytes, nullptr), invalid);
    const uint8_t key[] = {'k'};
    QCOMPARE(NxCryptoSign(nullptr, "a", "b", body, 3, key, 1, &text), invalid);
    QCOMPARE(NxCryptoSign("s", nullptr, "b", body, 3, key, 1, &text), invalid);
    QCOMPARE(NxCryptoSign("s", "a", nullptr, body, 3, key, 1, &text), invalid);
    QCOMPARE(NxCryptoSign("s", "a", "b", nullptr, 3, key, 1, &text), invalid);
    QCOMPARE(NxCryptoSign("s", "a", "b", body, 3, nullptr, 1, &text), invalid);
    // A valid pointer with length 0: an empty key is refused just like a null one.
    QCOMPARE(NxCryptoSign("s", "a", "b", body, 3, key, 0, &text), invalid);
    QCOMPARE(NxCryptoSign("s", "a", "b", body, 3, key, 1, nullptr), invalid);
    QCOMPARE(NxCryptoVerifySign("s", "a", "b", body, 3, key, 1, nullptr), invalid);
    // A missing body with no length is the empty body.
    QCOMPARE(NxCryptoSign("s", "a", "b", nullptr, 0, key, 1, &text), int(NXCRYPTO_OK));
    char *emptyBody = nullptr;
    // Gives the second call a real pointer with length 0, so both spellings of the empty body are
    // signed and must give the same text.
    const uint8_t nothing[] = {0};
    QCOMPARE(NxCryptoSign("s", "a", "b", nothing, 0, key, 1, &emptyBody), int(NXCRYPTO_OK));
    QCOMPARE(takeText(text), takeText(emptyBody));
    NxCryptoFreeSession(nullptr);
}

// The codes are written as numbers on purpose: callers of a C interface see the values, so
// renumbering a constant should fail here. -10 and 1 lie just outside the known range on either
// side and must fall back to the general text.
void TestNxCryptoCore::errorTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << "ok";
    QTest::newRow("-1") << -1 << "invalid parameter";
    QTest::newRow("-2") << -2 << "bad server public key";
    QTest::newRow("-3") << -3 << "bad ciphertext format";
    QTest::newRow("-4") << -4 << "auth tag mismatch";
    QTest::newRow("-5") << -5 << "no default server public key configured";
    QTest::newRow("-6") << -6 << "out of memory";
    QTest::newRow("-7") << -7 << "internal error";
    QTest::newRow("-8") << -8 << "signature mismatch";
    QTest::newRow("-9") << -9 << "session not found (never created, already consumed, or already released)";
    QTest::newRow("-10") << -10 << "unknown error";
    QTest::newRow("1") << 1 << "unknown error";
}

void TestNxCryptoCore::errorTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    // The returned text is only read. It must not go through takeText(), which would free it.
    QCOMPARE(QString::fromLatin1(NxCryptoErrorString(code)), text);
}

// Runs the tests under a QCoreApplication, without a GUI. The .moc file has to be included because
// a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestNxCryptoCore)
#include "tst_nxcryptocore.moc"
