/*
 * Checks the files that the local log worker writes: record format with and without encryption,
 * the choice of file under each split type, and what happens when opening fails or the worker
 * stops. The tests queue messages, wait for them or stop the worker, and only then read the files
 * back. Encrypted files go through the independent reader, plain ones are compared directly. The
 * split rules run from a table of small text entries, with a clock set by hand so that file names
 * are predictable.
 */
#include "log/LocalLoggerWorker.h"

#include "LocalLogReader.h"
#include "ManualLogClock.h"
#include "TestEnvironment.h"

#include <QDirIterator>
#include <QMutex>
#include <QSet>
#include <QtTest>

namespace {

// 10 * 1024 * 1024 bytes. The limit itself still counts as within: in the rows below a file of
// exactly this size takes one more line, and one of 10485761 bytes takes none, except under split
// type 3, which ignores size.
constexpr qint64 kLimit = 10485760;

QDateTime at(const QString &iso)
{
    return QDateTime::fromString(iso, Qt::ISODate);
}

// The per-day file names contain the process id, so the table holds a placeholder that is filled
// in when a row runs. The path is taken by value because replace() changes it in place.
QString withPid(QString path)
{
    return path.replace(QLatin1String("{pid}"), QString::number(QCoreApplication::applicationPid()));
}

// Lines of a plain-mode file, after the zero bytes a test put in front to give it a size.
QStringList plainLines(const QString &path)
{
    QByteArray data = TestEnvironment::readFile(path);
    qsizetype start = 0;
    while (start < data.size() && data.at(start) == '\0')
        ++start;
    data = data.mid(start);
    QStringList lines = QString::fromUtf8(data).split(QLatin1Char('\n'));
    // Text ending in a line feed splits into one extra empty piece: "a\nb\n" gives "a", "b" and
    // "". Only that last piece goes, so blank lines inside the file still count.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QSet<QString> filesUnder(const QString &root)
{
    // Paths are kept relative to root so that they compare directly with the entries of the table.
    QSet<QString> files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(QDir(root).relativeFilePath(it.next()));
    return files;
}

QStringList g_messages;
QMutex g_messagesLock;

// Qt calls a message handler on whichever thread logs, so the list is changed only under the lock.
void collectMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker locker(&g_messagesLock);
    g_messages << message;
}

} // namespace

// Each test has its own environment folder and its own worker, so the tests do not depend on one
// another's files. What they share is the application name set at the start, which appears as
// "[App] " in front of each record.
class TstLocalLoggerWorker : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void encryptedRecords();
    void plainRecords();
    void splitRules_data();
    void splitRules();
    void openFailureReportedOnce();
    void stopDrainsQueue();
};

void TstLocalLoggerWorker::initTestCase()
{
    // The worker takes the application name when it is constructed.
    QCoreApplication::setApplicationName(QStringLiteral("App"));
}

void TstLocalLoggerWorker::encryptedRecords()
{
    TestEnvironment env;
    const QString dir = env.path(QStringLiteral("Logs"));
    // Two equal neighbours for the counter check, a text that already ends in a line feed, one
    // with multi-byte characters and an empty one.
    const QStringList lines{QStringLiteral("first line"), QStringLiteral("same"),
                            QStringLiteral("same"), QStringLiteral("ends with feed\n"),
                            QString::fromUtf8("Grüße, 日本語"), QString()};
    {
        LocalLoggerWorker worker(dir, LoggerSplitType::SplitSingleFile, QStringLiteral("Enc"), true);
        for (const QString &line : lines)
            worker.enqueueMessage(line);
        QVERIFY(worker.waitUntilWritten(5000));
        worker.stop();
    }
    const QString file = dir + QStringLiteral("/Enc/Enc.log");
    QString error;
    const QStringList records = LocalLogReader::decryptFile(file, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList expected;
    // With encryption a line feed is added only where the text lacks one: "same" becomes "[App]
    // same\n", "ends with feed\n" keeps its single feed, and the empty text becomes "[App] \n".
    for (const QString &line : lines)
        expected << QStringLiteral("[App] ") + (line.endsWith('\n') ? line : line + '\n');
    QCOMPARE(records, expected);

    // The counter restarts for every record: equal plain texts give equal stored lines.
    const QList<QByteArray> stored = TestEnvironment::readFile(file).split('\n');
    // Six records, each closed by a line feed, split into seven pieces of which the last is empty.
    QCOMPARE(stored.size(), lines.size() + 1);
    QVERIFY(stored.last().isEmpty());
    QCOMPARE(stored.at(1), stored.at(2));
    QVERIFY(stored.at(0) != stored.at(1));
    // Index 4 is the line with multi-byte characters, so the second decryption also covers the
    // UTF-8 encoding.
    const QByteArray viaOpenssl = LocalLogReader::decryptLineWithOpenssl(stored.at(4), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(QString::fromUtf8(viaOpenssl), expected.at(4));
}

// Plain mode adds a line feed to each record even if the text ends in one, so "two\n" leaves a
// blank line; the encrypted mode does not. There is no wait before stop(), which therefore has to
// write the three messages itself.
void TstLocalLoggerWorker::plainRecords()
{
    TestEnvironment env;
    const QString dir = env.path(QStringLiteral("Logs"));
    {
        LocalLoggerWorker worker(dir, LoggerSplitType::SplitSingleFile, QStringLiteral("Plain"), false);
        worker.enqueueMessage(QStringLiteral("one"));
        worker.enqueueMessage(QStringLiteral("two\n"));
        worker.enqueueMessage(QStringLiteral("three"));
        worker.stop();
    }
    QCOMPARE(TestEnvironment::readFile(dir + QStringLiteral("/Plain/Plain.log")),
             QByteArray("[App] one\n[App] two\n\n[App] three\n"));
}

// Each step sets the clock, logs one line and waits until it is written. "existing" files are
// made beforehand with the given size; "expected" lists the lines each file received; "sizes"
// the final size of files that must stay untouched. No other file may appear.
void TstLocalLoggerWorker::splitRules_data()
{
    // In the entries "=" separates a path from its size or lines, "|" separates the clock time
    // from the text, and ";" separates lines. Texts in the table must therefore not contain ";".
    QTest::addColumn<int>("splitType");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("sizes");
    const QString L = QString::number(kLimit);
    const QString L1 = QString::number(kLimit + 1);
    const QString day = QStringLiteral("App/App_{pid}_20250301");
    const QString next = QStringLiteral("App/App_{pid}_20250302");

    // The file starts at exactly the limit, so "a" still goes in and pushes it over. "b" then
    // opens a file named after its own second, 09:15:03.
    QTest::newRow("0: at the limit, then a new stamp")
        << 0 << "2025-03-01T09:15:02" << QStringList{"App/App_0301_091502.log=" + L}
        << QStringList{"2025-03-01T09:15:02|a", "2025-03-01T09:15:03|b"}
        << QStringList{"App/App_0301_091502.log=a", "App/App_0301_091503.log=b"} << QStringList{};
    // The new file is named 091504, the time of the first line, and not 091502, the time at which
    // the worker was constructed. "b" comes a second later but stays in it, because the file is
    // far below the limit.
    QTest::newRow("0: one byte past the limit")
        << 0 << "2025-03-01T09:15:02" << QStringList{"App/App_0301_091502.log=" + L1}
        << QStringList{"2025-03-01T09:15:04|a", "2025-03-01T09:15:05|b"}
        << QStringList{"App/App_0301_091504.log=a;b"}
        << QStringList{"App/App_0301_091502.log=" + L1};
    QTest::newRow("1: at the limit, then the first continuation")
        << 1 << "2025-03-01T10:00:00" << QStringList{day + ".log=" + L}
        << QStringList{"2025-03-01T10:00:00|a", "2025-03-01T10:00:01|b", "2025-03-01T10:00:02|c"}
        << QStringList{day + ".log=a", day + "_1.log=b;c"} << QStringList{};
    QTest::newRow("1: one byte past the limit at start")
        << 1 << "2025-03-01T10:00:00" << QStringList{day + ".log=" + L1}
        << QStringList{"2025-03-01T10:00:00|a"} << QStringList{day + "_1.log=a"}
        << QStringList{day + ".log=" + L1};
    QTest::newRow("1: across midnight")
        << 1 << "2025-03-01T23:59:59" << QStringList{}
        << QStringList{"2025-03-01T23:59:59|a", "2025-03-02T00:00:01|b"}
        << QStringList{day + ".log=a", next + ".log=b"} << QStringList{};
    // The search for the new day's file passes over the base file and _1, both past the limit, and
    // appends to _2, which holds only 100 bytes.
    QTest::newRow("1: across midnight into a continuation within the limit")
        << 1 << "2025-03-01T23:59:59"
        << QStringList{next + ".log=" + L1, next + "_1.log=" + L1, next + "_2.log=100"}
        << QStringList{"2025-03-01T23:59:59|a", "2025-03-02T00:00:01|b"}
        << QStringList{day + ".log=a", next + "_2.log=b"}
        << QStringList{next + ".log=" + L1, next + "_1.log=" + L1};
    // "a" fills _2 past the limit. "b" then goes to _4, although _3 holds only 10 bytes: while
    // running, the worker moves to a number that is not yet in use.
    QTest::newRow("1: _2 full and _3 present gives _4")
        << 1 << "2025-03-01T10:00:00"
        << QStringList{day + ".log=" + L1, day + "_1.log=" + L1, day + "_2.log=" + L, day + "_3.log=10"}
        << QStringList{"2025-03-01T10:00:00|a", "2025-03-01T10:00:01|b"}
        << QStringList{day + "_2.log=a", day + "_4.log=b"}
        << QStringList{day + ".log=" + L1, day + "_1.log=" + L1, day + "_3.log=10"};
    // The oversized file itself becomes the backup in place of the old 5-byte one, which is why
    // the backup's expected size is the limit plus one.
    QTest::newRow("2: past the limit replaces the backup")
        << 2 << "2025-03-01T10:00:00" << QStringList{"App/App.log=" + L1, "App/App.log.backup=5"}
        << QStringList{"2025-03-01T10:00:00|a"} << QStringList{"App/App.log=a"}
        << QStringList{"App/App.log.backup=" + L1};
    // "a" is appended to the full file, which then moves to the backup name with "a" inside; "b"
    // starts a fresh file.
    QTest::newRow("2: at the limit, then the backup")
        << 2 << "2025-03-01T10:00:00" << QStringList{"App/App.log=" + L}
        << QStringList{"2025-03-01T10:00:00|a", "2025-03-01T10:00:01|b"}
        << QStringList{"App/App.log.backup=a", "App/App.log=b"} << QStringList{};
    // These files lie directly in the base folder, without the App subfolder of the other types.
    // The name changes with the hour, so 10:00:00 and 10:59:59 share one file.
    QTest::newRow("3: one file per hour in the base folder")
        << 3 << "2025-03-01T09:59:59" << QStringList{}
        << QStringList{"2025-03-01T09:59:59|a", "2025-03-01T10:00:00|b", "2025-03-01T10:59:59|c"}
        << QStringList{"App_0301_09.log=a", "App_0301_10.log=b;c"} << QStringList{};
    QTest::newRow("3: size does not matter")
        << 3 << "2025-03-01T09:00:00" << QStringList{"App_0301_09.log=" + L1}
        << QStringList{"2025-03-01T09:30:00|a"} << QStringList{"App_0301_09.log=a"} << QStringList{};
    QTest::newRow("other values behave as 3")
        << 7 << "2025-03-01T09:59:59" << QStringList{}
        << QStringList{"2025-03-01T09:59:59|a", "2025-03-01T10:00:00|b"}
        << QStringList{"App_0301_09.log=a", "App_0301_10.log=b"} << QStringList{};
}

void TstLocalLoggerWorker::splitRules()
{
    QFETCH(int, splitType);
    QFETCH(QString, start);
    QFETCH(QStringList, existing);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, sizes);

    TestEnvironment env;
    const QString dir = env.path(QStringLiteral("Logs"));
    QSet<QString> allowed;
    for (const QString &entry : existing) {
        const QString path = withPid(entry.section('=', 0, 0));
        QFile file(dir + '/' + path);
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Growing an empty file fills it with zero bytes, which plainLines() skips when the lines
        // are compared.
        QVERIFY(file.resize(entry.section('=', 1).toLongLong()));
        allowed.insert(path);
    }

    auto clock = std::make_shared<ManualLogClock>(at(start));
    {
        LocalLoggerWorker worker(dir, LoggerSplitType(splitType), QStringLiteral("App"), false, clock);
        for (const QString &step : steps) {
            clock->set(at(step.section('|', 0, 0)));
            worker.enqueueMessage(step.section('|', 1));
            // The worker reads the clock on its own thread, so the line must be written before the
            // next step moves the time. Otherwise "a" could be filed under the time of "b".
            QVERIFY(worker.waitUntilWritten(5000));
        }
        worker.stop();
    }

    for (const QString &entry : expected) {
        const QString path = withPid(entry.section('=', 0, 0));
        QStringList lines;
        for (const QString &line : entry.section('=', 1).split(';'))
            lines << "[App] " + line;
        QCOMPARE(plainLines(dir + '/' + path), lines);
        allowed.insert(path);
    }
    for (const QString &entry : sizes) {
        const QString path = withPid(entry.section('=', 0, 0));
        QCOMPARE(QFileInfo(dir + '/' + path).size(), entry.section('=', 1).toLongLong());
        allowed.insert(path);
    }
    QCOMPARE(filesUnder(dir), allowed);
}

// Five messages are lost, but the failure is reported once and not per message. waitUntilWritten()
// must still succeed each time, so a message that cannot be stored may not block the queue.
void TstLocalLoggerWorker::openFailureReportedOnce()
{
    TestEnvironment env;
    // A file where the worker's folder should be: the log file can never be opened.
    const QString dir = env.path(QStringLiteral("Logs"));
    QVERIFY(TestEnvironment::writeFile(dir + QStringLiteral("/Blocked"), "not a folder"));
    {
        // The inner scope releases the lock before the handler is installed, since
        // collectMessages() takes the same lock.
        QMutexLocker locker(&g_messagesLock);
        g_messages.clear();
    }
    const QtMessageHandler previous = qInstallMessageHandler(collectMessages);
    {
        LocalLoggerWorker worker(dir, LoggerSplitType::SplitSingleFile, QStringLiteral("Blocked"), false);
        for (int i = 0; i < 5; ++i) {
            worker.enqueueMessage(QStringLiteral("lost"));
            QVERIFY(worker.waitUntilWritten(5000));
        }
        worker.stop();
    }
    qInstallMessageHandler(previous);
    QMutexLocker locker(&g_messagesLock);
    // Filtering allows for other messages in the list, while the next check requires the first one
    // collected to name the log file.
    QCOMPARE(g_messages.filter(QStringLiteral("Failed to open log file:")).size(), 1);
    QVERIFY(g_messages.first().contains(QStringLiteral("Blocked.log")));
}

// stop() is called while messages may still be queued and must write them before it returns. The
// count shows that none is lost or doubled, and the first and last lines show that the order is
// kept.
void TstLocalLoggerWorker::stopDrainsQueue()
{
    TestEnvironment env;
    const QString dir = env.path(QStringLiteral("Logs"));
    {
        LocalLoggerWorker worker(dir, LoggerSplitType::SplitSingleFile, QStringLiteral("Drain"), false);
        for (int i = 0; i < 2000; ++i)
            worker.enqueueMessage(QString::number(i));
        worker.stop();
        worker.stop(); // a second stop does nothing
    }
    const QStringList lines = plainLines(dir + QStringLiteral("/Drain/Drain.log"));
    QCOMPARE(lines.size(), 2000);
    QCOMPARE(lines.first(), QStringLiteral("[App] 0"));
    QCOMPARE(lines.last(), QStringLiteral("[App] 1999"));
}

// The tests need an event-driven core application but no display, hence the variant without a GUI.
QTEST_GUILESS_MAIN(TstLocalLoggerWorker)
#include "tst_localloggerworker.moc"
