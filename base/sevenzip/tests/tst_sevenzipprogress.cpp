/*
 * Checks the 7-Zip text parser on literal text, plus one listing printed by a real 7zz, which has
 * to be on the PATH. The tables cover its stages in turn: totals from a listing, lines from
 * chunks, percentages from lines, and the steps of the displayed value. Tests that need a
 * SevenZipProgress build a new one for each row, so no counters or leftover text pass from row to
 * row.
 */
#include "sevenzip/SevenZipProgress.h"

#include "TestEnvironment.h"

#include <QProcess>
#include <QtTest>

class TestSevenZipProgress : public QObject
{
    Q_OBJECT

private slots:
    void listingTotals_data();
    void listingTotals();
    void listingOfARealArchive();
    void lines_data();
    void lines();
    void parse_data();
    void parse();
    void smoothing_data();
    void smoothing();
};

void TestSevenZipProgress::listingTotals_data()
{
    QTest::addColumn<QString>("listing");
    QTest::addColumn<int>("files");
    QTest::addColumn<qint64>("bytes");

    // Longer than the ten hyphens the parser looks for, and split into columns as in a real
    // listing; only the start of the line matters.
    const QString rule = QStringLiteral("------------------- ----- ------------ ------------  ------------------------\n");
    QTest::newRow("no table") << "7-Zip\nListing archive: a.7z\n" << 0 << qint64(0);
    // The first file counts with its packed size and the second, which has none, with its plain
    // size: 900061 + 300000 = 1200061. The summary line lies behind the second rule and is not
    // added.
    QTest::newRow("packed size where given, else size")
        << "   Date      Time    Attr         Size   Compressed  Name\n" + rule
               + "2026-12-16 18:25:08 ....A            3       900061  a.txt\n"
                 "2026-12-16 18:25:08 ....A       300000               b.bin\n"
               + rule + "2026-12-16 18:25:08             300003       900061  2 files\n"
        << 2 << qint64(1200061);
    // Split at blanks, the second-to-last column is "two", which is no number, so the line is not
    // counted.
    QTest::newRow("a blank in the name shifts the columns")
        << rule + "2026-12-16 18:25:08 ....A          10           10  two words.txt\n" + rule << 0 << qint64(0);
    // A folder's packed size of 0 is a whole number, so the folder adds one to the files and
    // nothing to the bytes.
    QTest::newRow("folders count where a number stands")
        << rule + "2026-12-16 18:25:08 D....            0            0  dir\n" + rule << 1 << qint64(0);
    // Pins that the scan ends for good. If the third rule opened a table again, b would count too
    // and give 2 files and 12 bytes.
    QTest::newRow("the scan stops at the second rule")
        << rule + "2026-12-16 18:25:08 ....A 5 5 a\n" + rule + rule + "2026-12-16 18:25:08 ....A 7 7 b\n"
        << 1 << qint64(5);
    // Plain 64-bit addition would wrap to -2 here. The byte sum stays at the largest value while
    // the file count still goes up.
    QTest::newRow("huge sizes saturate")
        << rule + "2026-12-16 18:25:08 ....A 9223372036854775807 9223372036854775807 a\n"
                  "2026-12-16 18:25:08 ....A 9223372036854775807 9223372036854775807 b\n" + rule
        << 2 << qint64(9223372036854775807LL);
}

void TestSevenZipProgress::listingTotals()
{
    QFETCH(QString, listing);
    QFETCH(int, files);
    QFETCH(qint64, bytes);
    const SevenZipProgress::Totals totals = SevenZipProgress::parseListing(listing);
    QCOMPARE(totals.files, files);
    QCOMPARE(totals.bytes, bytes);
}

// Compares the parser with what the installed 7zz really prints, in case its table differs from
// the literal rows above. The two names hold no blanks, so the columns stay in place: 1000 + 2500
// = 3500.
void TestSevenZipProgress::listingOfARealArchive()
{
    TestEnvironment env;
    QVERIFY(TestEnvironment::writeFile(env.path("in/a.txt"), QByteArray(1000, 'a')));
    QVERIFY(TestEnvironment::writeFile(env.path("in/b.txt"), QByteArray(2500, 'b')));
    const QString archive = env.path("plain.zip");
    QCOMPARE(QProcess::execute(QStringLiteral("7zz"), {"a", "-tzip", "-mx0", "-bso0", "-bsp0", archive,
                                                       env.path("in/a.txt"), env.path("in/b.txt")}), 0);
    QProcess lister;
    lister.start(QStringLiteral("7zz"), {"l", "-bsp0", "-y", "--", archive});
    QVERIFY(lister.waitForFinished(30000));
    const SevenZipProgress::Totals totals = SevenZipProgress::parseListing(QString::fromLocal8Bit(lister.readAllStandardOutput()));
    QCOMPARE(totals.files, 2);
    QCOMPARE(totals.bytes, qint64(3500)); // stored: packed size equals size
}

void TestSevenZipProgress::lines_data()
{
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("line feeds") << QStringList{"a\nb\n"} << QStringList{"a", "b"};
    QTest::newRow("carriage returns") << QStringList{"a\rb\r\n"} << QStringList{"a", "b"};
    // The first backspace ends "0%". The other backspaces enclose empty pieces or blanks, which
    // are dropped, and the last run ends "12% 1 - a.bin".
    QTest::newRow("backspace runs of 7zz")
        << QStringList{"  0%\b\b\b\b    \b\b\b\b 12% 1 - a.bin\b\b\b\b\b\b\b\b\b\b\b\b\b\b"}
        << QStringList{"0%", "12% 1 - a.bin"};
    // Neither of the first two chunks contains a break, so nothing comes out until the third
    // completes the line.
    QTest::newRow("split across chunks") << QStringList{"  3", "0% 2 - dir/al", "pha.txt\n"}
                                         << QStringList{"30% 2 - dir/alpha.txt"};
    // "b" has no break after it and stays in the buffer.
    QTest::newRow("a rest waits") << QStringList{"a\nb"} << QStringList{"a"};
    QTest::newRow("blank lines dropped") << QStringList{"\n\n   \n x \n"} << QStringList{"x"};
}

void TestSevenZipProgress::lines()
{
    QFETCH(QStringList, chunks);
    QFETCH(QStringList, lines);
    // One object takes all chunks of a row, since the unfinished rest is kept in it between calls.
    SevenZipProgress progress;
    QStringList seen;
    for (const QString &chunk : chunks)
        seen += progress.takeLines(chunk);
    QCOMPARE(seen, lines);
}

void TestSevenZipProgress::parse_data()
{
    QTest::addColumn<int>("totalFiles");
    QTest::addColumn<qint64>("totalBytes");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("lastKind");
    QTest::addColumn<int>("realPercent");
    QTest::addColumn<QString>("file");

    // The line kinds travel through the table as plain ints, so a mismatch prints as a number.
    const int percent = int(SevenZipProgress::LineKind::Percent);
    const int size = int(SevenZipProgress::LineKind::Size);
    const int none = int(SevenZipProgress::LineKind::NoMatch);
    QTest::newRow("percent line") << 0 << qint64(0) << QStringList{"27% 3 - dir/a b.txt"} << percent << 27 << "dir/a b.txt";
    QTest::newRow("100 percent stays 99") << 0 << qint64(0) << QStringList{"100% 9 - z.bin"} << percent << 99 << "z.bin";
    // The lower 20 leaves the percentage at 50, but the file name still moves on to b.
    QTest::newRow("never lowered") << 0 << qint64(0) << QStringList{"50% 1 - a", "20% 2 - b"} << percent << 50 << "b";
    // One of four files gives 25; the 123 bytes have no total to be measured against.
    QTest::newRow("size lines by files when bytes are 0") << 4 << qint64(0) << QStringList{"123 - a.txt"} << size << 25 << "a.txt";
    QTest::newRow("size lines by bytes") << 4 << qint64(1000) << QStringList{"250 - a", "250 - b"} << size << 50 << "b";
    // 50 of 10 bytes would be 500 percent. Size lines stop at 100, percent lines at 99.
    QTest::newRow("size lines capped at 100") << 1 << qint64(10) << QStringList{"50 - a"} << size << 100 << "a";
    // 600 of 1000 bytes is 60, which outweighs the 10 that 7-Zip reports.
    QTest::newRow("percent lifted by bytes") << 2 << qint64(1000) << QStringList{"600 - a", "10% 1 - b"} << percent << 60 << "b";
    // With both totals 0 there is nothing to divide by: the percentage stays 0, yet the line is
    // recognised and its name kept.
    QTest::newRow("no totals, size line") << 0 << qint64(0) << QStringList{"5 - a"} << size << 0 << "a";
    QTest::newRow("not a progress line") << 0 << qint64(0) << QStringList{"Everything is Ok"} << none << 0 << "";
    const qint64 quarter62 = qint64(1) << 60; // a quarter of 2^62
    QTest::newRow("huge sizes saturate") << 2 << qint64(9223372036854775807LL)
        << QStringList{"9223372036854775807 - a", "9223372036854775807 - b"} << size << 100 << "b";
    // 3 * 2^60 fits into 64 bits, but a hundred times that does not, so the right answer of 75
    // needs the wider product.
    QTest::newRow("huge processed bytes") << 1 << 4 * quarter62
        << QStringList{QString::number(3 * quarter62) + " - a"} << size << 75 << "a";
    QTest::newRow("percent lifted by huge bytes") << 2 << 4 * quarter62
        << QStringList{QString::number(3 * quarter62) + " - a", "10% 1 - b"} << percent << 75 << "b";
    // Has neither a file count nor a name, so it matches neither pattern and changes nothing.
    QTest::newRow("bare percent") << 0 << qint64(0) << QStringList{"12%"} << none << 0 << "";
}

void TestSevenZipProgress::parse()
{
    QFETCH(int, totalFiles);
    QFETCH(qint64, totalBytes);
    QFETCH(QStringList, lines);
    QFETCH(int, lastKind);
    QFETCH(int, realPercent);
    QFETCH(QString, file);
    SevenZipProgress progress;
    progress.reset({totalFiles, totalBytes});
    SevenZipProgress::LineKind kind = SevenZipProgress::LineKind::NoMatch;
    for (const QString &line : lines)
        kind = progress.parseLine(line);
    QCOMPARE(int(kind), lastKind);
    QCOMPARE(progress.realPercent(), realPercent);
    QCOMPARE(progress.currentFile(), file);
    // Parsing alone stops a percent line at 99; complete sets 100 whatever was read before.
    progress.complete();
    QCOMPARE(progress.realPercent(), 100);
}

void TestSevenZipProgress::smoothing_data()
{
    QTest::addColumn<int>("realPercent");
    QTest::addColumn<int>("displayPercent");
    QTest::addColumn<QList<int>>("steps");

    // From 0 to 60 the gaps 60 and 52 both step by 8, then 44 gives 7, 37 gives 6 and 31 gives 5.
    // Once the gap is below 12 the steps are 1, which the loop fills in.
    QList<int> to60{8, 16, 23, 29, 34, 38, 41, 44, 46, 48, 50, 51, 52};
    for (int p = 53; p <= 60; ++p)
        to60 << p;
    // Also starts with a gap of 60, so the steps are the same as above, moved up by 40.
    QList<int> from40{48, 56, 63, 69, 74, 78, 81, 84, 86, 88, 90, 91};
    for (int p = 92; p <= 100; ++p)
        from40 << p;
    QTest::newRow("0 to 60") << 60 << 0 << to60;
    QTest::newRow("40 to 100") << 100 << 40 << from40;
    // 1 / 6 is 0, and the minimum step of 1 closes the gap.
    QTest::newRow("one point") << 5 << 4 << QList<int>{5};
    QTest::newRow("already there") << 30 << 30 << QList<int>{};
}

void TestSevenZipProgress::smoothing()
{
    QFETCH(int, realPercent);
    QFETCH(int, displayPercent);
    QFETCH(QList<int>, steps);
    QList<int> seen;
    // Feeds each result back in as the displayed value and stops when it no longer changes, which
    // happens once it has reached the real percentage.
    for (int next = SevenZipProgress::nextDisplayPercent(realPercent, displayPercent); next != displayPercent;
         next = SevenZipProgress::nextDisplayPercent(realPercent, displayPercent)) {
        seen << next;
        displayPercent = next;
    }
    QCOMPARE(seen, steps);
}

QTEST_GUILESS_MAIN(TestSevenZipProgress)
#include "tst_sevenzipprogress.moc"
