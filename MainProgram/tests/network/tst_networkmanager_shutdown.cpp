/*
 * Drives the manager against a scripted server double, once from a child process and once in this
 * process. The child run holds a request open and judges how the child ends by its exit code and
 * output; the in-process run holds three requests, calls shutdown() and then checks what later
 * calls answer. Both runs share the double started in initTestCase() and keep apart by path. Slots
 * run in the order declared, so code that needs a working manager in this process must come before
 * the shutdown() call.
 */
#include "NetWork/NetworkManager.h"

#include "LaunchServerDouble.h"
#include "MessageLog.h"
#include "TestEnvironment.h"

#include <QProcess>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// Limit for each wait, kept below the 30000 ms for which replies are held, so a wait that succeeds
// cannot have been ended by the held reply arriving.
constexpr int kWaitMs = 20000;

struct Calls
{
    QList<NetworkResponse> responses;

    // The lambda keeps a plain pointer to this object, so the object must outlive the requests
    // given its callback. The list has no lock and depends on callbacks arriving on the thread
    // that reads it.
    NetworkCallback callback()
    {
        return [this](const NetworkResponse &response) { responses.append(response); };
    }
};

} // namespace

// Shutting the network manager down at exit: there is no way back, so this program has the
// manager to itself.
class TestNetworkManagerShutdown : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void applicationEndStopsTheThread();
    void shutdownAbortsWhatIsInFlightAndRefusesLaterRequests();

private:
    QNetworkRequest request(const QString &path) const
    {
        QNetworkRequest request(QUrl(m_double.primaryUrl() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        return request;
    }

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<MessageLog> m_messages;
    LaunchServerDouble m_double;
};

void TestNetworkManagerShutdown::initTestCase()
{
    m_messages = std::make_unique<MessageLog>();
    m_env = std::make_unique<TestEnvironment>();
    // A failure here makes Qt Test skip the test slots, so they can assume a running double.
    QVERIFY2(m_double.start(*m_env), qPrintable(m_double.errorText()));
}

void TestNetworkManagerShutdown::cleanupTestCase()
{
    m_double.stop();
}

void TestNetworkManagerShutdown::applicationEndStopsTheThread()
{
    QVERIFY(m_double.script({{"path", "/t/exitheld"}, {"delay_ms", 30000}}));
    QProcess program;
    program.start(TestEnvironment::testBinDir() + QStringLiteral("/networkmanager_exit_program"),
                  {m_double.primaryUrl() + QStringLiteral("/t/exitheld")});
    QVERIFY(program.waitForStarted(kWaitMs));
    QVERIFY2(program.waitForFinished(kWaitMs), "the program did not end while a request was held");
    const QByteArray output = program.readAllStandardOutput();
    const QByteArray errors = program.readAllStandardError();
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, errors.constData());
    QVERIFY(output.contains("leaving"));
    // The thread ran while the application did, and ended with it, not at static destruction.
    QVERIFY2(output.contains("thread running before the end"), output.constData());
    QVERIFY2(output.contains("thread stopped with the application"), output.constData());
    QVERIFY2(!errors.contains("Destroyed while thread"), errors.constData());
    // One arrival proves the child really had its request at the server when it left.
    QCOMPARE(m_double.received(QStringLiteral("/t/exitheld")).size(), 1);
}

void TestNetworkManagerShutdown::shutdownAbortsWhatIsInFlightAndRefusesLaterRequests()
{
    NetworkManager *network = NetworkManager::instance();
    QVERIFY(m_double.script({{"path", "/t/held"}, {"delay_ms", 30000}, {"times", 3}}));
    Calls held;
    QObject context;
    for (int i = 0; i < 3; ++i)
        network->get(request(QStringLiteral("/t/held")), &context, held.callback());
    // Without this wait, shutdown() could run before the requests were sent, and nothing would be
    // in flight.
    QTRY_COMPARE_WITH_TIMEOUT(m_double.received(QStringLiteral("/t/held")).size(), 3, kWaitMs);
    QCOMPARE(held.responses.size(), 0);

    network->shutdown();
    QTRY_COMPARE_WITH_TIMEOUT(held.responses.size(), 3, kWaitMs);
    for (const NetworkResponse &response : std::as_const(held.responses))
        QCOMPARE(response.qtError, int(QNetworkReply::OperationCanceledError));
    QVERIFY(m_messages->messagesWith(QStringLiteral("shutdown timed out")).isEmpty());

    // Clears the log so that the single warning counted below belongs to the late post.
    m_messages->clear();
    Calls later;
    network->postAsync(request(QStringLiteral("/t/after")), QByteArray("late"), &context, later.callback());
    // The refusal comes through the event loop, not from inside postAsync(), so the callback has
    // not run yet.
    QCOMPARE(later.responses.size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(later.responses.size(), 1, kWaitMs);
    QCOMPARE(later.responses.first().qtError, int(QNetworkReply::UnknownNetworkError));
    QCOMPARE(later.responses.first().errorString, QStringLiteral("NetworkManager: failed to create network reply"));
    const QStringList warnings = m_messages->messagesWith(QStringLiteral("failed to create QNetworkReply"));
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(QStringLiteral("m_nam: null")), qPrintable(warnings.first()));

    // Both start at values other than those expected, which shows that postSync() wrote them.
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = -1;
    QCOMPARE(network->postSync(request(QStringLiteral("/t/after")), QByteArray("late"), &error, &status), QByteArray());
    QCOMPARE(error, QNetworkReply::UnknownNetworkError);
    QCOMPARE(status, 0);

    // A worker without an event loop of its own (a pool thread asking for a signed address)
    // gets its answer too, instead of waiting for ever.
    QNetworkReply::NetworkError workerError = QNetworkReply::NoError;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        network->postSync(request(QStringLiteral("/t/after")), QByteArray("late"), &workerError, nullptr);
    }));
    worker->start();
    // The lambda uses locals by reference; once wait() succeeds, workerError can be read without a
    // race.
    QVERIFY(worker->wait(kWaitMs));
    QCOMPARE(workerError, QNetworkReply::UnknownNetworkError);

    // A repeated shutdown() has to return as well.
    network->shutdown();
    QCOMPARE(m_double.received(QStringLiteral("/t/after")).size(), 0);
}

QTEST_GUILESS_MAIN(TestNetworkManagerShutdown)
#include "tst_networkmanager_shutdown.moc"
