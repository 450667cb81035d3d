/*
 * Checks the file verification in NxSDKRequestSourceInfo against real files on disk, both one at a
 * time and as a list. Setup writes a large and a small patterned file and takes their reference
 * digests from a separate Python computation, so expected values do not come from the code under
 * test. The data-driven tests then vary path, size, digest, folder and stop flag, and compare the
 * verdict or the ordered list of bad paths. A last test looks at the contents of one reported
 * record.
 */
#include "NetWork/NxSDKRequestSourceInfo.h"

#include "TestEnvironment.h"

#include <QtTest>

namespace {

constexpr int kMiB = 1024 * 1024;

// Deterministic content, so repeated runs give the same digests. The seed shifts the pattern: byte
// 0 is 13 for seed 1 and 26 for seed 2.
QByteArray bytes(int size, int seed)
{
    QByteArray data(size, Qt::Uninitialized);
    // Without the i / 997 term the pattern would repeat every 251 bytes. At the largest size used
    // here, i * 7 is about 22 million, well within int.
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + seed * 13 + i / 997) % 251);
    return data;
}

// The launcher's file digest computed apart from it: MD5 of the whole file up to 1 MiB, else of
// its first and last MiB.
QString digestOf(const QByteArray &data)
{
    // Exactly 1 MiB still takes the whole-file branch. For 3 MiB + 17 bytes the two slices give 2
    // MiB to hash, and the middle 1 MiB + 17 bytes do not affect the digest.
    return QString::fromLatin1(TestEnvironment::runPython(
        QStringLiteral("import hashlib,sys\nd=sys.stdin.buffer.read()\nm=1024*1024\n"
                       "print(hashlib.md5(d if len(d)<=m else d[:m]+d[-m:]).hexdigest())"),
        {}, data));
}

FileInfo expected(const QString &path, qint64 size, const QString &md5, const QString &url)
{
    FileInfo file;
    file.filepath = path;
    file.filetotalsz = size;
    file.md5 = md5;
    file.fileurl = url;
    return file;
}

QStringList pathsOf(const QList<FileInfo> &files)
{
    QStringList paths;
    for (const FileInfo &file : files)
        paths << file.filepath;
    return paths;
}

} // namespace

// One file and a list of files checked against their expected size and MD5.
class TestRequestSourceFileCheck : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots, including the _data ones, so they can rely on
    // the files and digests being there.
    void initTestCase();
    void checkOneFile_data();
    void checkOneFile();
    void checkList_data();
    void checkList();
    void badFileRecord();

private:
    TestEnvironment m_env;
    QByteArray m_big;
    QByteArray m_small;
    QString m_bigMd5;
    QString m_smallMd5;
};

void TestRequestSourceFileCheck::initTestCase()
{
    // Above 1 MiB, to exercise the head-and-tail digest; the 4096-byte file takes the whole-file
    // one.
    m_big = bytes(3 * kMiB + 17, 1);
    m_small = bytes(4096, 2);
    m_bigMd5 = digestOf(m_big);
    m_smallMd5 = digestOf(m_small);
    QVERIFY(TestEnvironment::writeFile(m_env.path("game/paks/big.pak"), m_big));
    QVERIFY(TestEnvironment::writeFile(m_env.path("game/small.bin"), m_small));
    // Placed beside the game folder, not in it, so that "../outside.bin" and its absolute path
    // lead out of the checked folder.
    QVERIFY(TestEnvironment::writeFile(m_env.path("outside.bin"), m_small));
}

void TestRequestSourceFileCheck::checkOneFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("md5"); // "big", "small", "BIG" (upper case) or a text
    QTest::addColumn<bool>("good");
    QTest::newRow("missing") << "game/none.pak" << qint64(4096) << "small" << false;
    // The digest is right and the size is one byte short, so only the size comparison can refuse
    // this row.
    QTest::newRow("size differs") << "game/small.bin" << qint64(4095) << "small" << false;
    // Size and digest value are both right; the row fails on letter case alone, which pins the
    // comparison as case-sensitive.
    QTest::newRow("upper-case digest") << "game/paks/big.pak" << qint64(3 * kMiB + 17) << "BIG" << false;
    QTest::newRow("digest differs") << "game/small.bin" << qint64(4096) << "big" << false;
    QTest::newRow("right, head and tail") << "game/paks/big.pak" << qint64(3 * kMiB + 17) << "big" << true;
    QTest::newRow("right, small") << "game/small.bin" << qint64(4096) << "small" << true;
}

void TestRequestSourceFileCheck::checkOneFile()
{
    QFETCH(QString, file);
    QFETCH(qint64, size);
    QFETCH(QString, md5);
    QFETCH(bool, good);
    // Turns the row's short name into the digest computed during setup.
    const QString digest = md5 == "big" ? m_bigMd5 : md5 == "small" ? m_smallMd5 : md5 == "BIG" ? m_bigMd5.toUpper() : md5;
    QCOMPARE(NxSDKRequestSourceInfo::CheckOneFile(m_env.path(file), quint64(size), digest), good);
}

void TestRequestSourceFileCheck::checkList_data()
{
    QTest::addColumn<bool>("emptyDir");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QStringList>("bad");

    const QString outside = m_env.path("outside.bin");
    QTest::newRow("empty folder: every named path, no disk")
        << true << false
        << QStringList{"paks/big.pak", "../outside.bin", outside, "/etc/passwd", "none.bin", "small.bin"};
    // Results follow input order, so stopping early leaves just the first named entry.
    QTest::newRow("empty folder, stop at the first") << true << true << QStringList{"paks/big.pak"};
    // Paths that leave the folder are not looked at, however right the file there is.
    QTest::newRow("folder: missing and differing only") << false << false << QStringList{"none.bin", "small.bin"};
    // big.pak matches, and the unnamed and outside entries are passed over, which makes none.bin
    // the first bad one.
    QTest::newRow("folder, stop at the first") << false << true << QStringList{"none.bin"};
}

void TestRequestSourceFileCheck::checkList()
{
    QFETCH(bool, emptyDir);
    QFETCH(bool, stop);
    QFETCH(QStringList, bad);
    // The entry with an empty path must not be reported in either mode. /etc/passwd is given size
    // 1, so examining it would report it; its absence from the folder results shows it was
    // skipped. small.bin has its true size but the big file's digest, so it fails on the digest
    // only.
    QList<FileInfo> files{expected("paks/big.pak", 3 * kMiB + 17, m_bigMd5, "paks/big.pak"),
                          expected(QString(), 1, m_smallMd5, "nothing"),
                          expected("../outside.bin", 4096, m_smallMd5, "x"),
                          expected(m_env.path("outside.bin"), 4096, m_smallMd5, "y"),
                          expected("/etc/passwd", 1, m_smallMd5, "z"),
                          expected("none.bin", 1, m_smallMd5, "none.bin"),
                          expected("small.bin", 4096, m_bigMd5, "small.bin")};
    QList<FileInfo> badFiles;
    NxSDKRequestSourceInfo::Check(emptyDir ? QString() : m_env.path("game"), "https://cdn.test/base", files, badFiles,
                                  stop);
    QCOMPARE(pathsOf(badFiles), bad);
}

void TestRequestSourceFileCheck::badFileRecord()
{
    QList<FileInfo> files{expected("none.bin", 77, "00ff", "pkg/none.bin")};
    files.first().unused = QStringLiteral("kept out");
    // The output list starts with one entry, to show that Check appends to it and does not clear
    // it: 1 + 1 gives the size of 2 below.
    QList<FileInfo> badFiles{expected("earlier.bin", 1, "aa", "x")};
    NxSDKRequestSourceInfo::Check(m_env.path("game"), "https://cdn.test/base", files, badFiles, false);
    QCOMPARE(badFiles.size(), 2);
    const FileInfo &bad = badFiles.last();
    QCOMPARE(bad.filepath, QStringLiteral("none.bin"));
    QCOMPARE(bad.filetotalsz, qint64(77));
    QCOMPARE(bad.md5, QStringLiteral("00ff"));
    // The input had text in this field, so an empty value shows the record is not a plain copy of
    // the input entry.
    QVERIFY(bad.unused.isEmpty());
    // Joined as they stand: no slash added between the base and the address.
    QCOMPARE(bad.fileurl, QStringLiteral("https://cdn.test/basepkg/none.bin"));
}

// Supplies main() and runs the slots. The .moc include after it is needed because a Q_OBJECT class
// is defined in a .cpp file.
QTEST_MAIN(TestRequestSourceFileCheck)
#include "tst_requestsource_filecheck.moc"
