/*
 * Checks the hashing, Base64 and compression functions of CommonSDKTools against results that
 * mostly come from Python, so an error in the library cannot also hide in the expected value. File
 * tests write their content into a TestEnvironment of their own, call the library on that path and
 * compare with the script below, which follows the same rule of first and last MiB. Expected
 * warnings have to be announced before the call that logs them. The rest works on values in memory
 * and needs no files.
 */
#include "commontool/CommonSDKTools.h"

#include "TestEnvironment.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

namespace {

// The suite's file digest computed by python: MD5 of the whole file up to 1 MiB, else of the
// first MiB followed by the last MiB.
const char *const kHeadTailMd5 = R"(
import hashlib, sys
data = open(sys.argv[1], 'rb').read()
block = 1048576
part = data if len(data) <= block else data[:block] + data[-block:]
print(hashlib.md5(part).hexdigest() if data else '')
)";

// The fixed seed gives the same bytes on every run, so a failure can be repeated. The array starts
// uninitialised, which is fine because the loop sets each byte to a value from 0 to 255.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(generator.bounded(256));
    return data;
}

} // namespace

class TestFileDigest : public QObject
{
    Q_OBJECT

private slots:
    void digestBySize_data();
    void digestBySize();
    void middleOfALargeFileIsNotHashed();
    void emptyAndMissingFiles();
    void md5ComparisonIsCaseSensitive();
    void headTailCheck_data();
    void headTailCheck();
    void sha256();
    void md5OfText();
    void base64_data();
    void base64();
    void deflate();
};

// The sizes lie around the points where the rule changes. At 1 MiB + 1 the two blocks overlap in
// all but one byte, yet both are hashed, 2 MiB in total. At 2 MiB they just meet, and at 3 MiB + 5
// a gap of 1 MiB + 5 bytes stays unread.
void TestFileDigest::digestBySize_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::newRow("1 byte") << qsizetype(1);
    QTest::newRow("1 MiB - 1") << qsizetype(1048575);
    QTest::newRow("1 MiB") << qsizetype(1048576);
    QTest::newRow("1 MiB + 1") << qsizetype(1048577);
    QTest::newRow("2 MiB") << qsizetype(2097152);
    QTest::newRow("3 MiB + 5") << qsizetype(3 * 1048576 + 5);
}

void TestFileDigest::digestBySize()
{
    QFETCH(qsizetype, size);
    TestEnvironment env;
    const QString path = env.path("file.bin");
    QVERIFY(TestEnvironment::writeFile(path, randomBytes(size, quint32(size))));
    quint64 reported = 0;
    const QString digest = CommonSDKTools::CalculateFileMD5(path, reported);
    QCOMPARE(digest.toLatin1(), TestEnvironment::runPython(kHeadTailMd5, {path}));
    // The reported size is that of the whole file, not the number of bytes hashed.
    QCOMPARE(reported, quint64(size));
}

void TestFileDigest::middleOfALargeFileIsNotHashed()
{
    TestEnvironment env;
    const QString path = env.path("big.bin");
    QByteArray data = randomBytes(3 * 1048576, 7);
    QVERIFY(TestEnvironment::writeFile(path, data));
    const QString before = CommonSDKTools::CalculateFileMD5(path);
    // Changes 256 bytes, one in every 4096, all within the second of three MiB. XOR with a
    // non-zero value alters each of them for certain, so an equal digest means that this block was
    // not read.
    for (qsizetype i = 1048576; i < 2 * 1048576; i += 4096)
        data[i] = char(data[i] ^ 0x5a);
    QVERIFY(TestEnvironment::writeFile(path, data));
    QCOMPARE(CommonSDKTools::CalculateFileMD5(path), before);
    // The last byte belongs to the tail block, so flipping one bit of it must change the digest.
    // This rules out that only the head is hashed.
    data[3 * 1048576 - 1] = char(data[3 * 1048576 - 1] ^ 1);
    QVERIFY(TestEnvironment::writeFile(path, data));
    QVERIFY(CommonSDKTools::CalculateFileMD5(path) != before);
}

void TestFileDigest::emptyAndMissingFiles()
{
    TestEnvironment env;
    const QString empty = env.path("empty.bin");
    QVERIFY(TestEnvironment::writeFile(empty, {}));
    // An empty file has no digest: the result is an empty string and not the MD5 of zero bytes.
    // The Python script follows the same rule.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Failed to read file:"));
    QCOMPARE(CommonSDKTools::CalculateFileMD5(empty), QString());
    quint64 size = 99;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^File not found:"));
    QCOMPARE(CommonSDKTools::CalculateFileMD5(env.path("missing.bin"), size), QString());
    // For a missing file the size argument keeps its old value, so a caller has to look at the
    // digest before using the size.
    QCOMPARE(size, quint64(99));
    // An empty expected digest matches exactly the files without one.
    QVERIFY(CommonSDKTools::checkMd5Matched(empty, QString()));
}

void TestFileDigest::md5ComparisonIsCaseSensitive()
{
    TestEnvironment env;
    const QString path = env.path("abc.txt");
    QVERIFY(TestEnvironment::writeFile(path, "abc"));
    const QString expected = QString::fromLatin1(TestEnvironment::runPython(kHeadTailMd5, {path}));
    QVERIFY(CommonSDKTools::checkMd5Matched(path, expected));
    // Digests are lower-case hex. The one for "abc" contains letters, so its upper-case form
    // really is a different string.
    QVERIFY(!CommonSDKTools::checkMd5Matched(path, expected.toUpper()));
}

void TestFileDigest::headTailCheck_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("useRightDigest");
    QTest::addColumn<qint64>("sizeDelta");
    QTest::addColumn<bool>("expected");
    QTest::newRow("match") << QByteArray("hello") << true << qint64(0) << true;
    // Here the digest is right and only the size is off, 6 given for 5 bytes, so the size must be
    // compared as well.
    QTest::newRow("size differs") << QByteArray("hello") << true << qint64(1) << false;
    QTest::newRow("digest differs") << QByteArray("hello") << false << qint64(0) << false;
    QTest::newRow("empty file") << QByteArray() << false << qint64(0) << false;
}

void TestFileDigest::headTailCheck()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, useRightDigest);
    QFETCH(qint64, sizeDelta);
    QFETCH(bool, expected);
    TestEnvironment env;
    const QString path = env.path("f.bin");
    QVERIFY(TestEnvironment::writeFile(path, content));
    const QString digest = useRightDigest ? QString::fromLatin1(TestEnvironment::runPython(kHeadTailMd5, {path}))
                                          : QStringLiteral("00000000000000000000000000000000");
    QCOMPARE(CommonSDKTools::checkFileHeadTailMd5(path, digest, quint64(content.size() + sizeDelta)), expected);
    // Unlike checkMd5Matched, which accepts an empty digest for an empty file, this check refuses
    // an empty digest in every row, the empty file included.
    QVERIFY(!CommonSDKTools::checkFileHeadTailMd5(path, QString(), quint64(content.size())));
    // A folder is not a file with content, so it fails too.
    QVERIFY(!CommonSDKTools::checkFileHeadTailMd5(env.root(), digest, 0));
}

void TestFileDigest::sha256()
{
    // The well-known SHA-256 of empty input, which shows that the result is lower-case hex text
    // and not the 32 raw bytes.
    QCOMPARE(CommonSDKTools::computeSHA256({}), QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    const QByteArray text = "[{\"a\":1}]";
    QCOMPARE(CommonSDKTools::computeSHA256(text),
             TestEnvironment::runPython("import hashlib,sys;print(hashlib.sha256(sys.stdin.buffer.read()).hexdigest())", {}, text));
}

void TestFileDigest::md5OfText()
{
    // The last letter takes two bytes in UTF-8, so the digest is right only if the text is hashed
    // as UTF-8.
    const QString text = QStringLiteral("Veldmark ü");
    const QByteArray expected = TestEnvironment::runPython(
        "import hashlib,sys;print(hashlib.md5(sys.stdin.buffer.read()).hexdigest())", {}, text.toUtf8());
    QCOMPARE(CommonSDKTools::md5EncryptToArray(text).toHex(), expected);
    // This function returns the 16 raw bytes, hence the toHex before the comparison above.
    QCOMPARE(CommonSDKTools::md5EncryptToArray(text).size(), 16);
}

void TestFileDigest::base64_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("decoded");
    QTest::addColumn<bool>("warns");
    QTest::newRow("plain") << "YWJj" << QByteArray("abc") << false;
    QTest::newRow("padding") << "YWI=" << QByteArray("ab") << false;
    // The star is dropped and the remaining "YWJj" decodes to "abc". With only stars nothing is
    // left, and a non-empty text without a result is what logs the warning; empty text does not.
    QTest::newRow("stray characters skipped") << "YW*Jj" << QByteArray("abc") << false;
    QTest::newRow("only stray characters") << "***" << QByteArray() << true;
    QTest::newRow("empty") << "" << QByteArray() << false;
}

void TestFileDigest::base64()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, decoded);
    QFETCH(bool, warns);
    // Both branches are strict: the test fails if an announced warning never comes, and in the
    // other rows it fails on any warning at all.
    if (warns)
        QTest::ignoreMessage(QtWarningMsg, "Failed to decode Base64 string.");
    else
        QTest::failOnWarning(QRegularExpression("."));
    QCOMPARE(CommonSDKTools::decodeBase64(text), decoded);
}

void TestFileDigest::deflate()
{
    const QByteArray compressed = CommonSDKTools::deflateCompress(QStringLiteral("abc"));
    QVERIFY(compressed.size() > 2);
    // 0x78 0x9C is a zlib header. Finding it at the very start shows that no length prefix, such
    // as the four bytes qCompress puts in front, comes before the stream.
    QCOMPARE(quint8(compressed[0]), quint8(0x78));
    QCOMPARE(quint8(compressed[1]), quint8(0x9C));
    QCOMPARE(TestEnvironment::runPython("import sys,zlib;sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))",
                                        {}, compressed),
             QByteArray("abc"));
    // Empty text gives no bytes at all, not the short zlib stream that stands for empty content.
    QVERIFY(CommonSDKTools::deflateCompress(QString()).isEmpty());
    // 60000 characters ending in a space. The helper's output comes back without surrounding white
    // space, so the expected text is trimmed to 59999 bytes to match.
    const QString big = QString(QStringLiteral("event ")).repeated(10000);
    QCOMPARE(TestEnvironment::runPython("import sys,zlib;sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))",
                                        {}, CommonSDKTools::deflateCompress(big)),
             big.toUtf8().trimmed());
}

QTEST_GUILESS_MAIN(TestFileDigest)
#include "tst_filedigest.moc"
