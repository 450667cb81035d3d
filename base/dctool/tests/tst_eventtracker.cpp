/*
 * Runs eventtracker_program as a child process and checks where its events end up: at the services
 * double, in the cache database, or nowhere. Each test points the settings at a collector with
 * useCollector, may script the double's answers through control, and then calls runProgram.
 * Afterwards it asks the double what arrived and counts the rows left in the cache. The settings
 * and the script must be in place before the program starts.
 */
#include "commontool/ServiceTls.h"
#include "dctool/EventCache.h"
#include "groundkit_settings.h"

#include "PeerProcess.h"
#include "TestEnvironment.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

// The dumps a failed run left: signal, thread and stack (registers and the map of the
// process's memory are left out).
void showCrashDumps(const QString &folder)
{
    const QStringList files = QDir(folder).entryList({"*.dmp"}, QDir::Files);
    if (files.isEmpty())
        qWarning() << "no crash dump in" << folder;
    for (const QString &file : files) {
        const QByteArray text = TestEnvironment::readFile(folder + '/' + file);
        // The stack is cut out by its section marks and joined to the text before the registers.
        // Without a stack section only that first part is printed.
        const qsizetype stack = text.indexOf("stack:\n");
        const QByteArray head = text.left(text.indexOf("registers:\n"));
        const QByteArray frames = stack < 0 ? QByteArray() : text.mid(stack, text.indexOf("maps:\n", stack) - stack);
        qWarning().noquote() << file << "\n" << QString::fromUtf8(head + frames);
    }
}

} // namespace

// A program that tracks events and exits, run as a child process against the services double
// (up, down, or answering too late), with the event cache file shared between the runs.
class TestEventTracker : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void exitUploadsEverything();
    void collectorDownKeepsEventsForNextRun();
    void liveBatchAnswer_data();
    void liveBatchAnswer();
    void collectorNeverAnsweringStillExits();
    void liveUploadUnderWayAtExitIsKept();

private:
    bool runProgram(int count, int runMs);
    QJsonArray receivedEvents();
    int uploadCount();
    QByteArray control(const QString &path, const QByteArray &body = {});
    int cachedBatches();
    void useCollector(const QString &base, const QMap<QString, QString> &extra = {});

    std::unique_ptr<TestEnvironment> m_env;
    PeerProcess m_double;
    QNetworkAccessManager *m_network = nullptr;
    // Stays the address of the running double even when useCollector points the program elsewhere,
    // so control can still ask what arrived.
    QString m_base;
    QString m_ca;
};

void TestEventTracker::init()
{
    // QtTest calls init and cleanup around every function and every data row, so each starts with
    // a new environment and a double that has received nothing.
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY2(m_double.start("services_double.py", {"--dir", m_env->path("double"), "--label", "tstlbl7"}),
             qPrintable(m_double.errorText()));
    // The port and the certificate file are known only once the double has started, and
    // useCollector needs both.
    m_base = QStringLiteral("https://127.0.0.1:%1").arg(m_double.port());
    m_ca = m_double.readyInfo().value("ca").toString();
    useCollector(m_base);
    m_network = new QNetworkAccessManager(this);
}

void TestEventTracker::cleanup()
{
    // The double works in a folder of the environment, so it is stopped before the environment
    // goes.
    m_double.stop();
    delete m_network;
    m_network = nullptr;
    m_env.reset();
}

void TestEventTracker::useCollector(const QString &base, const QMap<QString, QString> &extra)
{
    // The defaults suit a quick test: a flush tick every 200 ms and ample time for the exit
    // upload. The label must be the one the double was started with in init.
    QMap<QString, QString> values{{"eventCollectorUrl", base},
                                  {"eventUploadIvLabel", "tstlbl7"},
                                  {"serviceCaFile", m_ca},
                                  {"eventFlushIntervalMs", "200"},
                                  {"eventExitUploadTimeoutMs", "10000"},
                                  {"eventExitUploadJobMs", "15000"}};
    // Inserting a map replaces the keys both have, so a caller's 1000 ms exit timeout wins over
    // the 10000 ms above.
    values.insert(extra);
    m_env->setSettings(values);
    // Loads the new values in this process too, which uses the settings itself.
    groundkit::settings::reload();
}

// Tracks count events, lets the program live for runMs and returns true only for a clean end. With
// runMs 0 the events are left to the exit path; a longer run gives the flush ticks time to work.
bool TestEventTracker::runProgram(int count, int runMs)
{
    const QString dumps = m_env->path("crash");
    QProcess program;
    // The child's error output goes straight to the test's own, which leaves standard output to be
    // compared with the one line expected.
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(TestEnvironment::testBinDir() + "/eventtracker_program",
                  {QString::number(count), QString::number(runMs), dumps});
    const bool finished = program.waitForFinished(60000);
    if (!finished) {
        // A run that hangs is aborted, so that its crash handler records where it stood.
        ::kill(pid_t(program.processId()), SIGABRT);
        // Ten seconds for the crash handler to write its dump; after that the process is killed
        // outright.
        if (!program.waitForFinished(10000)) {
            program.kill();
            program.waitForFinished();
        }
    }
    const QByteArray output = program.readAllStandardOutput();
    // A run that had to be aborted keeps finished at false and so fails, however it ended
    // afterwards.
    const bool ended = finished && program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0
                       && output == "done\n";
    if (!ended) {
        qWarning() << "eventtracker_program" << (finished ? "ended" : "hung, aborted, ended") << "with status"
                   << program.exitStatus() << "code" << program.exitCode() << "output" << output;
        showCrashDumps(dumps);
    }
    return ended;
}

QByteArray TestEventTracker::control(const QString &path, const QByteArray &body)
{
    QNetworkRequest request(QUrl(m_base + path));
    request.setSslConfiguration(ServiceTls::configuration());
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // The default body is a null array and means GET. An empty but non-null body would still be
    // posted.
    QNetworkReply *reply = body.isNull() ? m_network->get(request) : m_network->post(request, body);
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Bounds the wait, so a double that does not answer gives an empty or partial result instead
    // of a hang.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // The deletion waits for a later pass of the event loop, so the reply can still be read on the
    // next line.
    reply->deleteLater();
    return reply->readAll();
}

QJsonArray TestEventTracker::receivedEvents()
{
    QJsonArray events;
    // An answer that is not valid JSON ends up as an empty array here, just like no uploads at
    // all.
    const QJsonArray uploads = QJsonDocument::fromJson(control("/_received")).object().value("/collect").toArray();
    for (const QJsonValue &upload : uploads)
        for (const QJsonValue &event : upload.toObject().value("events").toArray())
            events.append(event);
    return events;
}

int TestEventTracker::uploadCount()
{
    // Counts requests, not events: one upload of ten events is 1 here and 10 in receivedEvents.
    return int(QJsonDocument::fromJson(control("/_received")).object().value("/collect").toArray().size());
}

int TestEventTracker::cachedBatches()
{
    // Stays -1 when the database cannot be opened or has no such table, which keeps that apart
    // from an empty cache. The inner braces matter: the query and the connection must be gone
    // before removeDatabase.
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "tst_count");
        db.setDatabaseName(EventCache::eventCacheDbPath());
        if (db.open()) {
            QSqlQuery query("SELECT COUNT(*) FROM event_cache_batches", db);
            count = query.next() ? query.value(0).toInt() : -1;
        }
    }
    QSqlDatabase::removeDatabase("tst_count");
    return count;
}

void TestEventTracker::exitUploadsEverything()
{
    QVERIFY(runProgram(25, 0));
    const QJsonArray events = receivedEvents();
    QCOMPARE(events.size(), 25);
    // Compared by position, so the order must hold across uploads too.
    for (int n = 0; n < 25; ++n)
        QCOMPARE(events.at(n).toObject().value("n").toInt(), n);
    // -1 is accepted as well: a run that cached nothing may have left no table to count.
    QVERIFY(cachedBatches() <= 0);
}

void TestEventTracker::collectorDownKeepsEventsForNextRun()
{
    // Listening and closing again yields a local port on which nothing answers, so connections
    // fail at once.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const QString down = QStringLiteral("https://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    useCollector(down);
    QVERIFY(runProgram(25, 0));
    // On the way out each event is stored as a batch of its own, hence 25 rows for 25 events.
    QCOMPARE(cachedBatches(), 25);
    QCOMPARE(receivedEvents().size(), 0);

    // The next run finds the cache and uploads it on its flush ticks (ten batches per claim).
    useCollector(m_base);
    // No new events, only the cached ones. Ten batches per claim make three claims for 25 (10, 10
    // and 5), and 3000 ms hold about fifteen ticks of 200 ms.
    QVERIFY(runProgram(0, 3000));
    QCOMPARE(cachedBatches(), 0);
    QList<int> numbers;
    for (const QJsonValue &event : receivedEvents())
        numbers.append(event.toObject().value("n").toInt());
    // Sorted because the order of delivery from the cache is not part of this test, only that each
    // event arrives exactly once.
    std::sort(numbers.begin(), numbers.end());
    QCOMPARE(numbers.size(), 25);
    for (int n = 0; n < 25; ++n)
        QCOMPARE(numbers.at(n), n);
}

void TestEventTracker::liveBatchAnswer_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("uploads");
    // Worth a retry: the batch goes to the cache and a flush tick delivers it.
    QTest::newRow("503 retried from the cache") << QByteArray(R"({"status": 503, "body": "busy"})") << 2;
    // Refused for good: dropped, never cached.
    QTest::newRow("510 dropped") << QByteArray(R"({"status": 510})") << 1;
    QTest::newRow("200 empty body accepted") << QByteArray(R"({"status": 200, "body": ""})") << 1;
}

void TestEventTracker::liveBatchAnswer()
{
    QFETCH(QByteArray, script);
    QFETCH(int, uploads);
    control("/_script", script);
    // Ten events flush at once when the tracker is ready; the run lasts many flush ticks.
    QVERIFY(runProgram(10, 3000));
    QCOMPARE(uploadCount(), uploads);
    QCOMPARE(cachedBatches(), 0);
    // The double records refused uploads too, so in the 503 row the same ten events are counted
    // twice, giving 20.
    QCOMPARE(receivedEvents().size(), 10 * uploads);
}

void TestEventTracker::collectorNeverAnsweringStillExits()
{
    // Short exit limits against an answer delayed by 30 seconds: the program has to give up and
    // still end cleanly.
    useCollector(m_base, {{"eventExitUploadTimeoutMs", "1000"}, {"eventExitUploadJobMs", "2000"}});
    control("/_script", R"({"path": "/collect", "delay_ms": 30000, "times": 5})");
    QVERIFY(runProgram(25, 0));
    // No answer counts as not delivered, so all events stay cached although the collector may have
    // received some of them.
    QCOMPARE(cachedBatches(), 25);
}

// A live batch whose answer has not come when the program ends is kept for the next run, not
// lost with the tracker's thread.
void TestEventTracker::liveUploadUnderWayAtExitIsKept()
{
    control("/_script", R"({"path": "/collect", "delay_ms": 30000, "times": 1})");
    // The ten events go out at once as a live batch, and the program ends after 2 seconds, long
    // before the answer is due.
    QVERIFY(runProgram(10, 2000));
    // The batch of ten is stored as ten rows, one for each event.
    QCOMPARE(cachedBatches(), 10);
}

QTEST_GUILESS_MAIN(TestEventTracker)
#include "tst_eventtracker.moc"
