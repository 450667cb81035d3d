/*
 * Checks AES-CBC encryption and decryption against fixed answers, against the class's own raw-key
 * form and against the expected error messages. Table functions supply keys and IVs as Base64 text
 * together with the inputs; the matching test builds an AesManager from them and compares results
 * as QByteArray or QString, converted by the helpers at the top. The keyed forms report failure by
 * throwing std::runtime_error, the raw-key form by a warning and an empty result, so the two are
 * tested apart. The tests share only constants and the fixture file, so none depends on another
 * having run.
 */
#include "dctool/AesManager.h"

#include "TestEnvironment.h"

#include <QFile>
#include <QTest>

#include <functional>
#include <stdexcept>

namespace {

// Keys and IV are Base64 text, the form the constructor takes. The raw-key form wants decoded
// bytes instead, so its test decodes kKey128 first.
const std::string kKey128 = "VmVsZG1hcmtLZXkxMjghIQ==";
const std::string kKey192 = "Zk1xR3BhVHdlOXlLc0NiUm5mQWpVb0xh";
const std::string kKey256 = "TmltYnJhbFZlbGRtYXJrTGF1bmNoZXJLZXkyNTZiaXQ=";
const std::string kKey20 = "VmVsZG1hcmtLZXkyMGJ5dGVzISE=";
const std::string kIv = "b3RZaEtmV3pQcXJMbmdBYw==";

std::vector<unsigned char> bytesOf(const QByteArray &data)
{
    // Copies by iterator rather than up to a terminating zero, so zero bytes survive. A negative
    // char wraps to its byte value: '\xff' becomes 255.
    return std::vector<unsigned char>(data.begin(), data.end());
}

QByteArray toArray(const std::vector<unsigned char> &bytes)
{
    // An empty vector may hand over a null pointer with length 0. That gives a null QByteArray,
    // which compares equal to an empty one, so rows with empty plaintext still match.
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// The message of the runtime error that call throws, or "no exception".
QString thrownText(const std::function<void()> &call)
{
    try {
        call();
    } catch (const std::runtime_error &error) {
        // Only runtime errors are turned into text. An exception of another type leaves this
        // function and fails the test, so a change of exception type does not go unnoticed.
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("no exception");
}

} // namespace

// Qt Test calls each function ending in _data first and then runs its namesake once per row. The
// slots are found through the meta-object, which is why they need Q_OBJECT and the moc file
// included at the end.
class TestAesManager : public QObject
{
    Q_OBJECT

private slots:
    void knownAnswers_data();
    void knownAnswers();
    void rawKeyFormMatchesKeyedForm_data();
    void rawKeyFormMatchesKeyedForm();
    void rawKeyFormRefusesOtherSizes_data();
    void rawKeyFormRefusesOtherSizes();
    void failures_data();
    void failures();
    void ciphertextLengthAndRoundTrip_data();
    void ciphertextLengthAndRoundTrip();
    void keyTextWithLineEndDecodesToItsLength();
    void sharedPairIsTheDefault();
    void failedCallLeavesObjectUsable();
};

void TestAesManager::knownAnswers_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("iv");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QString>("cipher");
    // Each fixture line holds five fields parted by single spaces: a label for the row name, the
    // key and the IV in Base64, the plaintext in hex, and the expected ciphertext in Base64. Blank
    // lines and lines starting with '#' are skipped.
    QFile fixture(TestEnvironment::sourceDir() + QStringLiteral("/base/dctool/tests/data/aes_cbc_openssl.txt"));
    QVERIFY2(fixture.open(QIODevice::ReadOnly), qPrintable(fixture.fileName()));
    int rows = 0;
    while (!fixture.atEnd()) {
        const QByteArray line = fixture.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> f = line.split(' ');
        // A doubled space would yield an empty sixth field, so a badly spaced line stops here
        // instead of shifting its columns.
        QCOMPARE(f.size(), 5);
        // A lone "-" stands for the empty plaintext.
        const QByteArray plain = f[3] == "-" ? QByteArray() : QByteArray::fromHex(f[3]);
        QTest::addRow("aes-%s-%lld", f[0].constData(), qlonglong(plain.size()))
            << QString::fromLatin1(f[1]) << QString::fromLatin1(f[2]) << plain << QString::fromLatin1(f[4]);
        ++rows;
    }
    // Without this count a fixture that had lost lines would still pass, with fewer cases tested.
    QCOMPARE(rows, 12);
}

// Runs one fixture row through both input types of encrypt and encryptEx and through both forms of
// decrypt. The raw ciphertext expected from encryptEx is the Base64 answer decoded, so a single
// fixture field serves all the checks.
void TestAesManager::knownAnswers()
{
    QFETCH(QString, key);
    QFETCH(QString, iv);
    QFETCH(QByteArray, plain);
    QFETCH(QString, cipher);
    const AesManager aes(key.toStdString(), iv.toStdString());
    const std::string plainText = plain.toStdString();
    QCOMPARE(QString::fromStdString(aes.encrypt(plainText)), cipher);
    QCOMPARE(QString::fromStdString(aes.encrypt(bytesOf(plain))), cipher);
    const QByteArray raw = QByteArray::fromBase64(cipher.toLatin1());
    QCOMPARE(toArray(aes.encryptEx(plainText)), raw);
    QCOMPARE(toArray(aes.encryptEx(bytesOf(plain))), raw);
    QCOMPARE(toArray(aes.decrypt(cipher.toStdString())), plain);
    QCOMPARE(toArray(aes.decrypt(bytesOf(raw))), plain);
}

void TestAesManager::rawKeyFormMatchesKeyedForm_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty") << QByteArray();
    // The sizes sit around the 16-byte block: 15 bytes are padded to one block, 16 need a second
    // block for the padding, and 33 end in a third. The last row replaces three of its zeros with
    // three other bytes, so it stays 33 long and tests data that is not text.
    QTest::newRow("15 bytes") << QByteArray("Veldmark launch");
    QTest::newRow("16 bytes") << QByteArray("Veldmark launche");
    QTest::newRow("binary 33 bytes") << QByteArray(33, '\0').replace(5, 3, "\xff\x01\x80");
}

void TestAesManager::rawKeyFormMatchesKeyedForm()
{
    QFETCH(QByteArray, data);
    const QByteArray key = QByteArray::fromBase64(QByteArray::fromStdString(kKey128));
    const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    // Both sides use the same key and IV, here as Base64 text and below as raw bytes, so equal
    // output shows that the two forms agree.
    const AesManager keyed(kKey128, iv.toBase64().toStdString());
    // The raw-key form ignores the object's own key pair.
    const AesManager other(kKey256, kIv);
    const QByteArray raw = other.encrypt(data, key, iv);
    // Empty output means failure in this form. Even the row with empty data must yield something,
    // because padding adds a whole block.
    QVERIFY(!raw.isEmpty());
    QCOMPARE(raw, toArray(keyed.encryptEx(bytesOf(data))));
}

void TestAesManager::rawKeyFormRefusesOtherSizes_data()
{
    QTest::addColumn<int>("keySize");
    QTest::addColumn<int>("ivSize");
    // Keys of 24 and 32 bytes suit AES in general, but the raw-key form takes 16 bytes only and
    // must refuse them.
    QTest::newRow("24-byte key") << 24 << 16;
    QTest::newRow("32-byte key") << 32 << 16;
    QTest::newRow("15-byte iv") << 16 << 15;
    QTest::newRow("empty key") << 0 << 16;
}

void TestAesManager::rawKeyFormRefusesOtherSizes()
{
    QFETCH(int, keySize);
    QFETCH(int, ivSize);
    const AesManager aes(kKey128, kIv);
    // The warning is required as well as silenced: Qt Test fails the test if this exact text is
    // not logged.
    QTest::ignoreMessage(QtWarningMsg, "Invalid key or IV size. Must be 16 bytes for AES-128.");
    QVERIFY(aes.encrypt(QByteArray("data"), QByteArray(keySize, 'k'), QByteArray(ivSize, 'i')).isEmpty());
}

void TestAesManager::failures_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("iv");
    // The operation column names the call to make. "construct" matches no branch in failures(), so
    // those rows do nothing beyond building the object.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("message");

    const QString k128 = QString::fromStdString(kKey128);
    const QString k192 = QString::fromStdString(kKey192);
    const QString k256 = QString::fromStdString(kKey256);
    const QString k20 = QString::fromStdString(kKey20);
    const QString iv = QString::fromStdString(kIv);
    const QString cipher192 = "7Lv73yi9IJLSv1JbOFM2yg=="; // "" under k192, from the fixture

    QTest::newRow("key outside alphabet") << "Zk1x!!!!" << iv << "construct" << "" << "Base64 decoding failed";
    QTest::newRow("key not in groups of four") << "Zk1xR" << iv << "construct" << "" << "Base64 decoding failed";
    QTest::newRow("iv outside alphabet") << k192 << "b3RZ*EtmV3pQcXJMbmdBYw==" << "construct" << ""
                                         << "Base64 decoding failed";
    // The length follows from the text: 20 characters without padding give 20 / 4 * 3 = 15 bytes.
    // In the next row 24 characters with one '=' give 18 - 1 = 17.
    QTest::newRow("iv of 15 bytes") << k192 << "MTUtYnl0ZS1pdi10ZXh0" << "construct" << ""
                                    << "Invalid IV size after base64 decoding";
    QTest::newRow("iv of 17 bytes") << k192 << "MTctYnl0ZS1pdi10ZXh0ISE=" << "construct" << ""
                                    << "Invalid IV size after base64 decoding";
    // An empty IV is reported as a wrong size and not as bad Base64, whereas an empty ciphertext
    // text, further down, is reported as a decoding failure.
    QTest::newRow("empty iv") << k192 << "" << "construct" << "" << "Invalid IV size after base64 decoding";
    QTest::newRow("20-byte key encrypt") << k20 << iv << "encrypt" << "text" << "Unsupported key size";
    QTest::newRow("20-byte key encryptEx") << k20 << iv << "encryptEx" << "text" << "Unsupported key size";
    QTest::newRow("20-byte key decrypt") << k20 << iv << "decrypt" << cipher192 << "Unsupported key size";
    QTest::newRow("20-byte key decrypt raw") << k20 << iv << "decryptRaw" << cipher192 << "Unsupported key size";
    QTest::newRow("empty key encrypt") << "" << iv << "encrypt" << "text" << "Unsupported key size";
    QTest::newRow("empty ciphertext text") << k192 << iv << "decrypt" << "" << "Base64 decoding of ciphertext failed";
    QTest::newRow("ciphertext text not Base64") << k192 << iv << "decrypt" << "***" << "Base64 decoding of ciphertext failed";
    // The key has a valid size, so nothing is noticed until the padding is checked at the end.
    // Key, IV and ciphertext are fixed, so the outcome is the same on each run.
    QTest::newRow("wrong key") << k256 << iv << "decrypt" << cipher192 << "Final decryption failed";
    // 20 Base64 characters give 15 bytes, one short of a block.
    QTest::newRow("partial block") << k128 << iv << "decryptRaw" << "AAECAwQFBgcICQoLDA0O" << "Final decryption failed";
    QTest::newRow("empty raw ciphertext") << k128 << iv << "decryptRaw" << "" << "Final decryption failed";
}

void TestAesManager::failures()
{
    QFETCH(QString, key);
    QFETCH(QString, iv);
    QFETCH(QString, operation);
    QFETCH(QString, input);
    QFETCH(QString, message);
    // The object is built inside the lambda so that errors from the constructor are caught in the
    // same way as those from the calls.
    const QString text = thrownText([&] {
        const AesManager aes(key.toStdString(), iv.toStdString());
        if (operation == "encrypt")
            aes.encrypt(input.toStdString());
        else if (operation == "encryptEx")
            aes.encryptEx(input.toStdString());
        else if (operation == "decrypt")
            aes.decrypt(input.toStdString());
        else if (operation == "decryptRaw")
            aes.decrypt(bytesOf(QByteArray::fromBase64(input.toLatin1())));
    });
    QCOMPARE(text, message);
}

void TestAesManager::ciphertextLengthAndRoundTrip_data()
{
    QTest::addColumn<int>("length");
    for (int n : {0, 1, 15, 16, 17, 31, 32, 100, 4096})
        QTest::addRow("%d bytes", n) << n;
}

void TestAesManager::ciphertextLengthAndRoundTrip()
{
    QFETCH(int, length);
    const AesManager aes(kKey256, kIv);
    QByteArray plain(length, Qt::Uninitialized);
    // Since 7 is odd, the first 256 bytes are all different. Zero bytes turn up in the long text
    // too, first at index 219, where 219 * 7 + 3 = 1536 = 6 * 256.
    for (int i = 0; i < length; ++i)
        plain[i] = char(i * 7 + 3);
    const std::vector<unsigned char> cipher = aes.encryptEx(bytesOf(plain));
    // Padding adds between 1 and 16 bytes, so 0 and 15 bytes both give 16, 16 give 32, and 4096
    // give 4112.
    QCOMPARE(qsizetype(cipher.size()), qsizetype((length / 16 + 1) * 16));
    const std::string text = aes.encrypt(bytesOf(plain));
    // One line: long texts get no line breaks from the Base64 filter.
    QVERIFY(text.find('\n') == std::string::npos);
    QCOMPARE(QByteArray::fromStdString(text), toArray(cipher).toBase64());
    QCOMPARE(toArray(aes.decrypt(text)), plain);
}

void TestAesManager::keyTextWithLineEndDecodesToItsLength()
{
    // The block decoder ignores white space at the ends; the padding count must follow suit,
    // or a key text read from a file with its line end would grow by two zero bytes.
    const AesManager plain(kKey128, kIv);
    const AesManager withLineEnd(kKey128 + "\r\n", " " + kIv + "\n");
    // Equal ciphertext shows that key and IV decoded to the same bytes with and without the
    // surrounding white space.
    QCOMPARE(withLineEnd.encrypt(std::string("text")), plain.encrypt(std::string("text")));
}

void TestAesManager::sharedPairIsTheDefault()
{
    QCOMPARE(QString::fromStdString(AesManager::OPENAPI),
             QStringLiteral("Zk1xR3BhVHdlOXlLc0NiUm5mQWpVb0xh,b3RZaEtmV3pQcXJMbmdBYw=="));
    // The pair is 32 characters of key, a comma and 24 characters of IV: 32 + 1 + 24 = 57. A comma
    // is not in the Base64 alphabet, so the first one found is the separator.
    QCOMPARE(AesManager::OPENAPI.size(), std::size_t(57));
    const auto comma = AesManager::OPENAPI.find(',');
    const AesManager aes(AesManager::OPENAPI.substr(0, comma), AesManager::OPENAPI.substr(comma + 1));
    // AES-192-CBC: the same answer as the openssl fixture row for the 24-byte key.
    QCOMPARE(QString::fromStdString(aes.encrypt(std::string())), QStringLiteral("7Lv73yi9IJLSv1JbOFM2yg=="));
}

void TestAesManager::failedCallLeavesObjectUsable()
{
    const AesManager aes(kKey192, kIv);
    QCOMPARE(thrownText([&] { aes.decrypt(std::string()); }), QStringLiteral("Base64 decoding of ciphertext failed"));
    // The same object must still decrypt after its earlier call threw. The text is the ciphertext
    // of the empty plaintext under this key and IV.
    QCOMPARE(toArray(aes.decrypt(std::string("7Lv73yi9IJLSv1JbOFM2yg=="))), QByteArray());
}

QTEST_GUILESS_MAIN(TestAesManager)
#include "tst_aesmanager.moc"
