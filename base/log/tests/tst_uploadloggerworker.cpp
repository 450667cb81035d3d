#include "log/UploadLoggerWorker.h"

#include "ManualLogClock.h"
#include "TestEnvironment.h"
#include "log/LogLineFormatter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QString kKey = QStringLiteral("K");
// 2025-03-01 08:15:02.417 UTC; the file names carry these milliseconds.
constexpr qint64 kStartMs = 1740816902417;
constexpr int kFileTimeoutMs = 15000;

QDateTime atMs(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms);
}

QDateTime afterSecs(qint64 secs)
{
    return atMs(kStartMs + secs * 1000);
}

QString record(int i)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("message"), QStringLiteral("r%1").arg(i)}})
            .toJson(QJsonDocument::Compact));
}

QStringList recordRange(int from, int to)
{
    QStringList list;
    for (int i = from; i < to; ++i)
        list << record(i);
    return list;
}

// The records of an upload file: every one ends with a NUL byte. A missing file, or bytes after
// the last NUL, give a marker the comparisons show.
QStringList recordsIn(const QString &path)
{
    if (!QFileInfo::exists(path))
        return {QStringLiteral("<missing %1>").arg(path)};
    const QByteArray data = TestEnvironment::readFile(path);
    QList<QByteArray> parts = data.split('\0');
    if (!parts.last().isEmpty())
        return {QStringLiteral("<unterminated>")};
    parts.removeLast();
    QStringList records;
    for (const QByteArray &part : std::as_const(parts))
        records << QString::fromUtf8(part);
    return records;
}

QString fileName(qint64 ms)
{
    return QStringLiteral("K_%1.log").arg(ms);
}

// Folder entries, by name.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

} // namespace

class TstUploadLoggerWorker : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void twentyFiveAtOnce();
    void holdRule_data();
    void holdRule();
    void idleFileFinishedAfterThirtySeconds();
    void forceWritesEverythingQueued();
    void forceFailsWhenStopped();
    void forceFailsWhenNoFileCanBeOpened();
    void promotion_data();
    void promotion();
    void recordsAreNulFramed();
    void stopWritesEverythingQueued();
    void claimedWhileOpen();

private:
    QString folder() const { return m_env->path(QStringLiteral("Logs/K/Upload")); }
    QString firstFile() const { return folder() + '/' + fileName(kStartMs); }
    // A worker started at kStartMs, once its first file is open.
    std::unique_ptr<UploadLoggerWorker> startWorker();

    std::unique_ptr<TestEnvironment> m_env;
    std::shared_ptr<ManualLogClock> m_clock;
};

void TstUploadLoggerWorker::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_clock = std::make_shared<ManualLogClock>(atMs(kStartMs));
}

void TstUploadLoggerWorker::cleanup()
{
    m_env.reset();
}

std::unique_ptr<UploadLoggerWorker> TstUploadLoggerWorker::startWorker()
{
    auto worker = std::make_unique<UploadLoggerWorker>(m_env->path(QStringLiteral("Logs")), kKey, m_clock);
    if (!QTest::qWaitFor([this] { return QFileInfo::exists(firstFile()); }, kFileTimeoutMs))
        qWarning("the worker opened no first file");
    return worker;
}

void TstUploadLoggerWorker::twentyFiveAtOnce()
{
    auto worker = startWorker();
    for (int i = 0; i < 25; ++i)
        worker->enqueueMessage(record(i));

    // As many as the room of the fresh file, which is then finished.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(firstFile() + "backup"), kFileTimeoutMs);
    QCOMPARE(recordsIn(firstFile() + "backup"), recordRange(0, 20));
    QVERIFY(!QFileInfo::exists(firstFile()));

    // The next file opens in the same millisecond, so it carries a random number.
    const QRegularExpression secondName(QStringLiteral("^K_%1_\\d+\\.log$").arg(kStartMs));
    const QStringList open = entriesOf(folder()).filter(secondName);
    QCOMPARE(open.size(), 1);
    const QString second = folder() + '/' + open.first();

    // The other 5 wait: below the batch size and less than 20 s since the write.
    QTest::qWait(300);
    QCOMPARE(recordsIn(second), QStringList());
    m_clock->set(afterSecs(19));
    worker->enqueueMessage(record(25));
    QTest::qWait(300);
    QCOMPARE(recordsIn(second), QStringList());

    m_clock->set(afterSecs(20));
    worker->enqueueMessage(record(26));
    QTRY_COMPARE_WITH_TIMEOUT(recordsIn(second), recordRange(20, 27), kFileTimeoutMs);
    worker->stop();
    QCOMPARE(entriesOf(folder()), QStringList({fileName(kStartMs) + "backup", open.first()}));
}

// Records logged some seconds after the worker started (its last write): a batch is written
// at once from 10 records, or when 20 s have passed; otherwise it is held. Held records are
// still queued: a forced rotation writes them.
void TstUploadLoggerWorker::holdRule_data()
{
    QTest::addColumn<int>("delaySecs");
    QTest::addColumn<int>("count");
    // How many must reach the file before the forced rotation. Records past 20 s go out with
    // the batch the worker finds queued when it wakes: under load that may be the first one
    // alone, after which the rest are held again (the write was just now).
    QTest::addColumn<int>("written");
    QTest::newRow("9 records after 5 s are held") << 5 << 9 << 0;
    QTest::newRow("10 records after 5 s are written") << 5 << 10 << 10;
    QTest::newRow("1 record after 19 s is held") << 19 << 1 << 0;
    QTest::newRow("1 record after 20 s is written") << 20 << 1 << 1;
    QTest::newRow("3 records after 25 s are written") << 25 << 3 << 1;
}

void TstUploadLoggerWorker::holdRule()
{
    QFETCH(int, delaySecs);
    QFETCH(int, count);
    QFETCH(int, written);
    auto worker = startWorker();
    m_clock->set(afterSecs(delaySecs));
    for (int i = 0; i < count; ++i)
        worker->enqueueMessage(record(i));
    if (written > 0) {
        QTRY_VERIFY_WITH_TIMEOUT(recordsIn(firstFile()).size() >= written, kFileTimeoutMs);
        const QStringList inFile = recordsIn(firstFile());
        QCOMPARE(inFile, recordRange(0, int(inFile.size()))); // in order, none lost or doubled
    } else {
        QTest::qWait(300);
        QCOMPARE(recordsIn(firstFile()), QStringList());
    }
    QVERIFY(worker->ForceNewLogFile());
    QCOMPARE(recordsIn(firstFile() + "backup"), recordRange(0, count));
}

void TstUploadLoggerWorker::idleFileFinishedAfterThirtySeconds()
{
    auto worker = startWorker();
    m_clock->set(afterSecs(30));
    worker->enqueueMessage(record(0));
    // 30 s is not more than 30 s: the first file takes the record.
    QTRY_COMPARE_WITH_TIMEOUT(recordsIn(firstFile()), QStringList{record(0)}, kFileTimeoutMs);

    m_clock->set(afterSecs(31));
    worker->enqueueMessage(record(1));
    // Finished before the pass looks at the queue; the record is 1 s after the last write, so
    // it waits in the queue until the stop writes it into the new file.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(firstFile() + "backup"), kFileTimeoutMs);
    QCOMPARE(recordsIn(firstFile() + "backup"), QStringList{record(0)});
    const QString second = folder() + '/' + fileName(kStartMs + 31000);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(second), kFileTimeoutMs);
    worker->stop();
    QCOMPARE(recordsIn(second), QStringList{record(1)});
}

void TstUploadLoggerWorker::forceWritesEverythingQueued()
{
    auto worker = startWorker();
    // With the clock set back the worker holds every record, so all 57 are queued when the
    // request comes.
    m_clock->set(afterSecs(-3600));
    for (int i = 0; i < 57; ++i)
        worker->enqueueMessage(record(i));
    QTest::qWait(200);
    QCOMPARE(recordsIn(firstFile()), QStringList());

    QVERIFY(worker->ForceNewLogFile());
    QCOMPARE(recordsIn(firstFile() + "backup"), recordRange(0, 57));
    QCOMPARE(entriesOf(folder()),
             QStringList({fileName(kStartMs - 3600000), fileName(kStartMs) + "backup"}));

    // A second request finishes the new, empty file and confirms again.
    QVERIFY(worker->ForceNewLogFile());
    QCOMPARE(TestEnvironment::readFile(folder() + '/' + fileName(kStartMs - 3600000) + "backup"),
             QByteArray());
}

void TstUploadLoggerWorker::forceFailsWhenStopped()
{
    auto worker = startWorker();
    worker->stop();
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!worker->ForceNewLogFile());
    QVERIFY(timer.elapsed() >= 4900); // it waited for its full limit
}

void TstUploadLoggerWorker::forceFailsWhenNoFileCanBeOpened()
{
    auto worker = startWorker();
    worker->enqueueMessage(record(0));
    // The folder moves away (the open file with it) and a plain file takes its name.
    QVERIFY(QDir().rename(folder(), folder() + ".gone"));
    QVERIFY(TestEnvironment::writeFile(folder(), "in the way"));

    // The open file's name is gone, as after a claim, and no new file can be opened there.
    QVERIFY(!worker->ForceNewLogFile());
    QCOMPARE(recordsIn(folder() + ".gone/" + fileName(kStartMs)), QStringList());
    worker->enqueueMessage(record(1));
    QVERIFY(!worker->ForceNewLogFile());

    QVERIFY(QFile::remove(folder()));
    worker->enqueueMessage(record(2));
    QVERIFY(worker->ForceNewLogFile());
    QCOMPARE(entriesOf(folder()).size(), 2); // the finished file and the next one
}

// Files in the upload folder before the worker starts, as "name" (the content is the name),
// and the folder afterwards as "name=content" ("~regex=content" for a random name), without
// the worker's own new file.
void TstUploadLoggerWorker::promotion_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("a leftover .log is finished")
        << QStringList{"MainApp_1.log"} << QStringList{"MainApp_1.logbackup=MainApp_1.log"};
    QTest::newRow("the ending in any letter case")
        << QStringList{"x.LOG", "y.Log"} << QStringList{"x.LOGbackup=x.LOG", "y.Logbackup=y.Log"};
    QTest::newRow("finished files stay")
        << QStringList{"MainApp_2.logbackup", "1234MainApp_3.logbackup"}
        << QStringList{"1234MainApp_3.logbackup=1234MainApp_3.logbackup",
                       "MainApp_2.logbackup=MainApp_2.logbackup"};
    QTest::newRow("a claimed name in other letter case stays")
        << QStringList{"a.LOGBACKUP.log", "b.LogBackup.log"}
        << QStringList{"a.LOGBACKUP.log=a.LOGBACKUP.log", "b.LogBackup.log=b.LogBackup.log"};
    QTest::newRow("other files stay")
        << QStringList{"readme.txt", "x.log.tmp", "x.logs"}
        << QStringList{"readme.txt=readme.txt", "x.log.tmp=x.log.tmp", "x.logs=x.logs"};
    QTest::newRow("a taken finished name gives a random prefix")
        << QStringList{"MainApp_1.log", "MainApp_1.logbackup"}
        << QStringList{"MainApp_1.logbackup=MainApp_1.logbackup",
                       "~\\d+MainApp_1\\.logbackup=MainApp_1.log"};
}

void TstUploadLoggerWorker::promotion()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    for (const QString &name : std::as_const(before))
        QVERIFY(TestEnvironment::writeFile(folder() + '/' + name, name.toUtf8()));
    QVERIFY(QDir().mkpath(folder() + "/sub.log")); // a folder is never renamed
    auto worker = startWorker(); // its first file opens after the promotion
    worker->stop();

    QStringList found = entriesOf(folder());
    QVERIFY(found.removeOne(fileName(kStartMs)));
    QCOMPARE(found.size(), after.size());
    for (int i = 0; i < after.size(); ++i) {
        const QString name = after.at(i).section('=', 0, 0);
        const QString content = after.at(i).section('=', 1);
        QString actual = name;
        if (name.startsWith('~')) {
            const QStringList matches =
                found.filter(QRegularExpression('^' + name.mid(1) + '$'));
            QCOMPARE(matches.size(), 1);
            actual = matches.first();
        }
        QVERIFY2(found.contains(actual), qPrintable(actual));
        QCOMPARE(TestEnvironment::readFile(folder() + '/' + actual), content.toUtf8());
    }
    QVERIFY(QFileInfo(folder() + "/sub.log").isDir());
}

void TstUploadLoggerWorker::recordsAreNulFramed()
{
    const LogLineFormatter::Origin origin{QStringLiteral("10452"), QStringLiteral("7716*"),
                                          QStringLiteral("startup"), QStringLiteral("605"),
                                          QStringLiteral("main")};
    const QStringList texts{QStringLiteral("two\nlines"), QStringLiteral("crlf\r\nend\n"),
                            QString::fromUtf8("Grüße 日本語"), QStringLiteral("100%1 %s"),
                            QStringLiteral("nul") + QChar(0) + QStringLiteral("inside"),
                            QString()};
    QJsonArray expected;
    auto worker = startWorker();
    for (const QString &text : texts) {
        const QString rec = LogLineFormatter::uploadRecord(atMs(kStartMs), QStringLiteral("Demo"),
                                                           origin, QtWarningMsg, text);
        expected.append(QJsonDocument::fromJson(rec.toUtf8()).object());
        worker->enqueueMessage(rec);
    }
    QVERIFY(worker->ForceNewLogFile());
    const QString path = firstFile() + "backup";
    const QByteArray data = TestEnvironment::readFile(path);
    QVERIFY(!data.contains('\n'));
    QCOMPARE(data.count('\0'), texts.size());

    // An independent reader: split at NUL bytes, one JSON object each.
    const QByteArray out = TestEnvironment::runPython(QStringLiteral(R"(
import json, sys
data = open(sys.argv[1], 'rb').read()
assert data.endswith(b'\0'), 'last record not terminated'
print(json.dumps([json.loads(part.decode('utf-8')) for part in data.split(b'\0')[:-1]]))
)"), {path});
    QVERIFY(!out.isNull());
    const QJsonArray read = QJsonDocument::fromJson(out).array();
    QCOMPARE(read, expected);
    QCOMPARE(read.at(0).toObject().value("message").toString(),
             QStringLiteral("[Demo][10452:7716*:startup:605::main:]two\nlines"));
}

void TstUploadLoggerWorker::stopWritesEverythingQueued()
{
    auto worker = startWorker();
    m_clock->set(afterSecs(-3600)); // hold everything until the stop
    for (int i = 0; i < 34; ++i)
        worker->enqueueMessage(record(i));
    QTest::qWait(200);
    worker->stop();

    // 20 a file as always; the last one keeps its ".log" name for the next start.
    const QString last = fileName(kStartMs - 3600000);
    QCOMPARE(entriesOf(folder()), QStringList({last, fileName(kStartMs) + "backup"}));
    QCOMPARE(recordsIn(firstFile() + "backup"), recordRange(0, 20));
    QCOMPARE(recordsIn(folder() + '/' + last), recordRange(20, 34));
}

// The log-report manager claims a ".log" file by renaming it, which here succeeds while the
// worker still has it open: later records must not follow it into the upload.
void TstUploadLoggerWorker::claimedWhileOpen()
{
    auto worker = startWorker();
    for (int i = 0; i < 10; ++i)
        worker->enqueueMessage(record(i));
    QTRY_COMPARE_WITH_TIMEOUT(recordsIn(firstFile()), recordRange(0, 10), kFileTimeoutMs);
    const QString claimed = folder() + "/123" + fileName(kStartMs) + "backup";
    QVERIFY(QFile::rename(firstFile(), claimed));

    for (int i = 10; i < 20; ++i)
        worker->enqueueMessage(record(i));
    const QRegularExpression nextName(QStringLiteral("^K_%1(_\\d+)?\\.log$").arg(kStartMs));
    QTRY_COMPARE_WITH_TIMEOUT(entriesOf(folder()).filter(nextName).size(), 1, kFileTimeoutMs);
    const QString next = folder() + '/' + entriesOf(folder()).filter(nextName).first();
    QTRY_COMPARE_WITH_TIMEOUT(recordsIn(next), recordRange(10, 20), kFileTimeoutMs);
    QCOMPARE(recordsIn(claimed), recordRange(0, 10));

    // Finishing a claimed file leaves the claim alone.
    QVERIFY(QFile::rename(next, claimed + "2"));
    QVERIFY(worker->ForceNewLogFile());
    QCOMPARE(recordsIn(claimed + "2"), recordRange(10, 20));
    worker->stop();
    QCOMPARE(entriesOf(folder()).size(), 3); // the two claims and the fresh file
}

QTEST_GUILESS_MAIN(TstUploadLoggerWorker)
#include "tst_uploadloggerworker.moc"
