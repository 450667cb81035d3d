/*
 * Checks the MD5 helpers against a Python tool and against fixed digests. Patterned bytes are
 * written to a test file, hashed both by the code under test and by digest_tool.py, and the two
 * hex strings are compared. The other cases pin the edge rules: empty input, a null pointer with a
 * length, missing files, folders, short digests, and an Md5State used after it has finished.
 */
#include "DownloadMd5.h"
#include "Md5State.h"

#include "PeerProcess.h"
#include "TestEnvironment.h"

#include <QtTest>

namespace {

// Bytes that differ along the file, so head and tail windows are not alike.
QByteArray patternBytes(qint64 size)
{
    QByteArray data(size, Qt::Uninitialized);
    // The state is unsigned and wraps at 32 bits, so a size gives the same bytes on every run. The
    // top byte is taken because the low bits of such a generator repeat after short periods.
    quint32 state = 0x9e3779b9u;
    for (qint64 i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        data[i] = char(state >> 24);
    }
    return data;
}

QString pythonDigest(const QString &mode, const QString &path)
{
    QString error;
    const QByteArray out = PeerProcess::runOnce("digest_tool.py", {mode, path}, {}, &error);
    // Empty output only warns here; the caller's comparison then fails, as a digest has 32
    // characters.
    if (out.isEmpty())
        qWarning() << "digest_tool failed:" << error;
    return QString::fromLatin1(out.trimmed());
}

} // namespace

class TestDownloadMd5 : public QObject
{
    Q_OBJECT

private slots:
    void headTailAgainstPython_data()
    {
        QTest::addColumn<qint64>("size");
        // The sizes lie one byte to each side of 1 MiB, on it, on its double and at 5 MiB plus 3,
        // besides the empty and one-byte files.
        for (qint64 size : {0ll, 1ll, 1048575ll, 1048576ll, 1048577ll, 2097152ll, 5ll * 1048576 + 3})
            QTest::newRow(QByteArray::number(size).constData()) << size;
    }
    void headTailAgainstPython()
    {
        QFETCH(qint64, size);
        TestEnvironment env;
        const QString path = env.path("file.bin");
        QVERIFY(TestEnvironment::writeFile(path, patternBytes(size)));
        const QString expected = pythonDigest("headtail", path);
        QCOMPARE(expected.size(), 32);

        std::string hex;
        // Starts at -1 so that the row for size 0 shows the call really wrote the size.
        int64_t measured = -1;
        QVERIFY(headTailMd5(path.toStdString(), hex, measured));
        QCOMPARE(measured, size);
        QCOMPARE(QString::fromStdString(hex), expected);

        QVERIFY(DownloadMd5::checkFileHeadTailMd5(path.toStdString(), hex, uint64_t(size)));
        QVERIFY(!DownloadMd5::checkFileHeadTailMd5(path.toStdString(), hex, uint64_t(size + 1)));
        // An upper-case digest from a server names the same file.
        QVERIFY(DownloadMd5::checkFileHeadTailMd5(path.toStdString(), expected.toUpper().toStdString(), uint64_t(size)));
    }

    void wholeFileMd5MatchesPython()
    {
        TestEnvironment env;
        const QString path = env.path("whole.bin");
        const QByteArray data = patternBytes(3 * 1048576 + 11);
        QVERIFY(TestEnvironment::writeFile(path, data));
        Md5State state;
        QCOMPARE(state.state(), Md5State::Ready);
        // Fed in uneven pieces, as the transfer's writes arrive.
        qint64 offset = 0;
        // The pieces cross MD5's 64-byte blocks unevenly: 1 byte leaves a partial block, 4095 more
        // fill up to 4096, and the final 7 break the alignment again. They sum to 1052679, so the
        // call after the loop feeds the other 2093060 of 3145739 bytes.
        for (qint64 piece : {1ll, 4095ll, 1048576ll, 7ll}) {
            QVERIFY(state.update(data.constData() + offset, size_t(piece)));
            offset += piece;
        }
        QVERIFY(state.update(data.constData() + offset, size_t(data.size() - offset)));
        std::string hex;
        QVERIFY(state.finalHex(hex));
        QCOMPARE(state.state(), Md5State::Finished);
        QCOMPARE(QString::fromStdString(hex), pythonDigest("full", path));
        // Finished: further updates fail until a reset.
        QVERIFY(!state.update("x", 1));
        QCOMPARE(state.state(), Md5State::Failed);
        // hex still holds the good digest here, so the check after this one shows that a failing
        // finalHex clears it.
        QVERIFY(!state.finalHex(hex));
        QVERIFY(hex.empty());
        QVERIFY(state.reset());
        QVERIFY(state.update("", 0));
    }

    void md5HexOfBuffers()
    {
        std::string hex;
        // Null is accepted with length 0 and gives the digest of empty input; with length 3 it is
        // refused below.
        QVERIFY(md5Hex(nullptr, 0, hex));
        QCOMPARE(hex, std::string("d41d8cd98f00b204e9800998ecf8427e"));
        QVERIFY(md5Hex("abc", 3, hex));
        QCOMPARE(hex, std::string("900150983cd24fb0d6963f7d28e17f72"));
        QVERIFY(!md5Hex(nullptr, 3, hex));
        QVERIFY(hex.empty());
        QCOMPARE(toHex(nullptr, 4), std::string());
        const unsigned char bytes[] = {0x00, 0xab, 0xff};
        QCOMPARE(toHex(bytes, 3), std::string("00abff"));
    }

    void checkRules()
    {
        TestEnvironment env;
        const std::string empty = env.path("empty.bin").toStdString();
        QVERIFY(TestEnvironment::writeFile(QString::fromStdString(empty), {}));
        QVERIFY(DownloadMd5::checkFileHeadTailMd5(empty, "", 0));
        QVERIFY(DownloadMd5::checkFileHeadTailMd5(empty, "d41d8cd98f00b204e9800998ecf8427e", 0));
        // With no digest and size 0, a missing file or a folder could pass for an empty file; both
        // must be refused.
        QVERIFY(!DownloadMd5::checkFileHeadTailMd5(env.path("missing").toStdString(), "", 0));
        QVERIFY(!DownloadMd5::checkFileHeadTailMd5(env.root().toStdString(), "", 0)); // a folder
        const std::string some = env.path("some.bin").toStdString();
        QVERIFY(TestEnvironment::writeFile(QString::fromStdString(some), "abc"));
        QVERIFY(DownloadMd5::checkFileHeadTailMd5(some, "", 3)); // size alone decides
        QVERIFY(!DownloadMd5::checkFileHeadTailMd5(some, "900150983cd24fb0d6963f7d28e17f7", 3)); // short digest
        QVERIFY(!DownloadMd5::checkFileHeadTailMd5(some, "d41d8cd98f00b204e9800998ecf8427e", 3));
        QVERIFY(DownloadMd5::checkFileHeadTailMd5(some, "900150983cd24fb0d6963f7d28e17f72", 3));
        std::string hex;
        int64_t size = 0;
        QVERIFY(!headTailMd5(env.path("missing").toStdString(), hex, size));
    }
};

QTEST_GUILESS_MAIN(TestDownloadMd5)
#include "tst_downloadmd5.moc"
