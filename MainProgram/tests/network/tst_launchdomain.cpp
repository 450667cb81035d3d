/*
 * Tests how LaunchDomainManager picks between a primary and a backup address. A request takes its
 * address from currentDomainUrl(); when the primary fails in a way that another server could cure,
 * the request is sent once more to the backup, and the backup then stays active for a window
 * stored in a small JSON file. After the window the primary is probed, and the result either ends
 * the backup period or starts a new window. The tests script failures per port on a server double,
 * move time through m_now, and compare the callback's answer, the double's records, the log and
 * the state file. Request paths and state files are new for each use, because the double keeps its
 * records for the whole run.
 */
#include "NetWork/LaunchDomainManager.h"
#include "NetWork/NetworkReplyHandle.h"

#include "LaunchServerDouble.h"
#include "InfoFileLockHolder.h"
#include "LoopGapWatch.h"
#include "MessageLog.h"
#include "PeerProcess.h"
#include "TestEnvironment.h"
#include "platform/InfoFileLock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {

// Longer than the delays scripted on the double, so that a slow answer is not mistaken for none.
constexpr int kWaitMs = 20000;
constexpr qint64 kStart = 1800000000000; // a fixed "now", in milliseconds since the epoch
// Has to equal the manager's own window, which it logs as cooldownMs=600000.
constexpr qint64 kWindowMs = 600000;     // ten minutes

// What stands at the primary address in a row of failover(); the backup is the working double
// throughout.
enum class PrimaryKind { Double, RefusedPort, UntrustedCertificate, NotConfigured };

// Collects what a callback receives. It counts the calls instead of setting a flag, so that a
// second delivery for one request shows up.
struct Answer
{
    NetworkResponse response;
    QString origin;
    int calls = 0;

    // The returned function holds a pointer to this object, which therefore has to stay where it
    // is until the answer has come.
    LaunchDomainManager::OriginCallback callback()
    {
        return [this](const NetworkResponse &answer, const QString &from) {
            response = answer;
            origin = from;
            ++calls;
        };
    }
};

// The shape of the state file: which address is active, and the moment in milliseconds until which
// the backup is kept. It is 0 for the primary.
QJsonObject stateObject(const QString &active, qint64 stickyUntilMs)
{
    return QJsonObject{{"active", active}, {"stickyUntilMs", stickyUntilMs}};
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The launch double records bodies in Base64, which keeps bytes intact inside its JSON.
QByteArray fromBase64(const QJsonValue &value)
{
    return QByteArray::fromBase64(value.toString().toLatin1());
}

} // namespace
// Lets the enum be a column of a data table. The macro specialises a Qt template and so has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(PrimaryKind)

// The launch server's primary/backup failover against the services double's two ports, with
// an injected clock for the ten-minute window.
class TestLaunchDomain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void instanceComesFromTheSettings();
    void failover_data();
    void failover();
    void backupFailureOutsideAProbeIsNotResent();
    void resendKeepsTheRequest();
    void resendIsNeverRepeated();
    void emptyCallbackChangesNoState();
    void synchronousPostWaitsForTheResend();
    void primarySuccessWritesCompactState();
    void stateWriteLeavesTheIssuingThreadTurning_data();
    void stateWriteLeavesTheIssuingThreadTurning();
    void windowDecidesTheAddress();
    void probeSuccessReturnsToThePrimary();
    void probeFailureStartsANewWindow();
    void backupFailureWhileProbingFailsOverToThePrimary();
    void backupSuccessInsideTheWindowKeepsItsEnd();
    void backupSuccessAfterTheWindowStartsANewOne();
    void loadState_data();
    void loadState();

private:
    std::unique_ptr<LaunchDomainManager> makeManager(const QString &primary, const QString &backup,
                                                     const QString &statePath);
    // The usual pair, both ports of the double. The three-argument form serves rows that break or
    // leave out one of them.
    std::unique_ptr<LaunchDomainManager> makeManager(const QString &statePath)
    {
        return makeManager(m_double.primaryUrl(), m_double.backupUrl(), statePath);
    }
    QString freshStatePath();
    // Returns for example "/t/sync-7". A path is used by one test only, so received() gives just
    // that test's requests and scripts cannot reach another one.
    QString freshPath(const QString &stem) { return QStringLiteral("/t/%1-%2").arg(stem).arg(++m_serial); }
    QNetworkRequest launchRequest(const QString &base, const QString &path) const;
    bool scriptOn(int port, const QString &path, QJsonObject script);
    Answer postAndWait(LaunchDomainManager &manager, const QNetworkRequest &request);
    static QJsonObject readState(const QString &path);
    int closedPort();

    // Created in initTestCase() and shared by all tests, together with the double and the
    // untrusted server.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<MessageLog> m_messages;
    LaunchServerDouble m_double;
    PeerProcess m_untrusted;
    // The time the managers see. Assigning to it moves the clock of every manager made by
    // makeManager() at once.
    qint64 m_now = kStart;
    // Counts on over all tests and rows. init() must not reset it, or paths and state files would
    // repeat.
    int m_serial = 0;
};

void TestLaunchDomain::initTestCase()
{
    // The log is there before anything starts, and the environment before the double, which is
    // given it.
    m_messages = std::make_unique<MessageLog>();
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY2(m_double.start(*m_env), qPrintable(m_double.errorText()));
    QVERIFY(QDir().mkpath(m_env->path("untrusted")));
    // A TLS server whose certificate the launcher does not trust; a request to it ends in the
    // handshake.
    QVERIFY2(m_untrusted.start("content_host.py", {"--root", m_env->path("untrusted"), "--tls"}),
             qPrintable(m_untrusted.errorText()));
}

// The servers are stopped while m_env still exists, since they work in its folders.
void TestLaunchDomain::cleanupTestCase()
{
    m_untrusted.stop();
    m_double.stop();
}

// Runs before every test and every row, so expected times can be written as offsets from kStart
// and log counts start at zero.
void TestLaunchDomain::init()
{
    m_now = kStart;
    m_messages->clear();
}

std::unique_ptr<LaunchDomainManager> TestLaunchDomain::makeManager(const QString &primary, const QString &backup,
                                                                   const QString &statePath)
{
    // The clock is a function that reads m_now at each call, so a test can pass the end of a
    // window without waiting. It refers to this object, which has to outlive the manager.
    return std::make_unique<LaunchDomainManager>(primary, backup, statePath, [this] { return m_now; });
}

QString TestLaunchDomain::freshStatePath()
{
    // Every call names a new folder, such as state3, so the file is missing until a test or the
    // manager writes it.
    return m_env->path(QStringLiteral("state%1/launch_domain_state.json").arg(++m_serial));
}

QNetworkRequest TestLaunchDomain::launchRequest(const QString &base, const QString &path) const
{
    // The query and the extra header have no effect on the answer. They are there so that
    // resendKeepsTheRequest() can see whether a resend carries them over.
    QNetworkRequest request(QUrl(base + path + QStringLiteral("?v=2&lang=en_US")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("X-Launch-Test", "kept");
    return request;
}

// Limits a script to one port, so that the primary can fail while the backup answers the same path
// normally. The script is taken by value and completed here.
bool TestLaunchDomain::scriptOn(int port, const QString &path, QJsonObject script)
{
    script.insert("path", path);
    script.insert("port", port);
    return m_double.script(script);
}

// Sends a fixed body and runs the event loop until the callback was called. On a time-out it warns
// and returns an answer with calls still at 0, which the caller's checks then report.
Answer TestLaunchDomain::postAndWait(LaunchDomainManager &manager, const QNetworkRequest &request)
{
    Answer answer;
    QObject context;
    manager.postAsyncWithOrigin(request, QByteArray("{\"game\":\"veld\"}"), &context, answer.callback());
    if (!QTest::qWaitFor([&] { return answer.calls > 0; }, kWaitMs))
        qWarning("no answer within %d ms", kWaitMs);
    return answer;
}

QJsonObject TestLaunchDomain::readState(const QString &path)
{
    // A missing or broken file gives an empty object, which differs from every stateObject().
    return QJsonDocument::fromJson(TestEnvironment::readFile(path)).object();
}

// Lets the system choose a free port and gives it up again, so that a connection to it is refused.
// Returns 0 if no port could be had.
int TestLaunchDomain::closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    const int port = probe.serverPort();
    probe.close();
    return port;
}

void TestLaunchDomain::instanceComesFromTheSettings()
{
    // The shared instance gets its addresses and the state path from the settings in force, unlike
    // the managers the other tests build themselves.
    LaunchDomainManager &manager = LaunchDomainManager::instance();
    QCOMPARE(manager.primaryDomainUrl(), m_double.primaryUrl());
    QCOMPARE(manager.backupDomainUrl(), m_double.backupUrl());
    QCOMPARE(manager.statePath(), m_env->path("appdata/VeldmarkLauncherGlobal/launch_domain_state.json"));
    QCOMPARE(manager.currentDomainUrl(), m_double.primaryUrl());
    QCOMPARE(&LaunchDomainManager::instance(), &manager);
}

void TestLaunchDomain::failover_data()
{
    QTest::addColumn<PrimaryKind>("primary");
    QTest::addColumn<QJsonObject>("script");
    QTest::addColumn<int>("transferTimeoutMs");
    QTest::addColumn<bool>("abort");
    QTest::addColumn<bool>("resend");
    // The error the callback receives when nothing is resent. In the rows with a resend it sees
    // the backup's success instead.
    QTest::addColumn<int>("firstError");

    const QJsonObject none;
    // Server errors, lost or refused connections, a failed handshake and a time-out all lead to
    // the backup, since another server may do better.
    QTest::newRow("503") << PrimaryKind::Double << QJsonObject{{"status", 503}} << 0 << false << true
                         << int(QNetworkReply::ServiceUnavailableError);
    QTest::newRow("500") << PrimaryKind::Double << QJsonObject{{"status", 500}} << 0 << false << true
                         << int(QNetworkReply::InternalServerError);
    // Qt sends a request again by itself when a kept-alive connection closes under it: the
    // double drops every try.
    QTest::newRow("dropped connection") << PrimaryKind::Double << QJsonObject{{"drop", true}, {"times", 5}} << 0
                                        << false << true << int(QNetworkReply::RemoteHostClosedError);
    QTest::newRow("refused port") << PrimaryKind::RefusedPort << none << 0 << false << true
                                  << int(QNetworkReply::ConnectionRefusedError);
    QTest::newRow("untrusted certificate") << PrimaryKind::UntrustedCertificate << none << 0 << false << true
                                           << int(QNetworkReply::SslHandshakeFailedError);
    // The double answers after 10 seconds, the request gives up after 300 ms.
    QTest::newRow("transfer time-out") << PrimaryKind::Double << QJsonObject{{"delay_ms", 10000}} << 300 << false
                                       << true << int(QNetworkReply::TimeoutError);
    // 404 and 403 are answers from a working server. The backup would be no better, so they go
    // straight to the callback.
    QTest::newRow("404") << PrimaryKind::Double << QJsonObject{{"status", 404}} << 0 << false << false
                         << int(QNetworkReply::ContentNotFoundError);
    QTest::newRow("403") << PrimaryKind::Double << QJsonObject{{"status", 403}} << 0 << false << false
                         << int(QNetworkReply::ContentAccessDenied);
    // A request stopped by its sender must not come back through the backup.
    QTest::newRow("abort") << PrimaryKind::Double << QJsonObject{{"delay_ms", 15000}} << 0 << true << false
                           << int(QNetworkReply::OperationCanceledError);
    // An empty address leaves a URL without a scheme, which Qt turns down before connecting. This
    // is a fault of the configuration, so it does not count as a failed primary.
    QTest::newRow("no primary configured") << PrimaryKind::NotConfigured << none << 0 << false << false
                                           << int(QNetworkReply::ProtocolUnknownError);
}

void TestLaunchDomain::failover()
{
    QFETCH(PrimaryKind, primary);
    QFETCH(QJsonObject, script);
    QFETCH(int, transferTimeoutMs);
    QFETCH(bool, abort);
    QFETCH(bool, resend);
    QFETCH(int, firstError);

    QString primaryUrl = m_double.primaryUrl();
    if (primary == PrimaryKind::RefusedPort)
        primaryUrl = QStringLiteral("https://127.0.0.1:%1").arg(closedPort());
    else if (primary == PrimaryKind::UntrustedCertificate)
        primaryUrl = QStringLiteral("https://127.0.0.1:%1").arg(m_untrusted.port());
    else if (primary == PrimaryKind::NotConfigured)
        primaryUrl = QString();
    // The file does not exist yet, so the manager starts on the primary, and its existence later
    // on means that the manager wrote it.
    const QString statePath = freshStatePath();
    auto manager = makeManager(primaryUrl, m_double.backupUrl(), statePath);
    const QString path = freshPath(QStringLiteral("failover"));
    if (!script.isEmpty())
        QVERIFY(scriptOn(m_double.primaryPort(), path, script));
    QCOMPARE(manager->currentDomainUrl(), primaryUrl);

    // Built from currentDomainUrl() as callers do: the manager judges a failure by the address in
    // the request.
    QNetworkRequest request = launchRequest(manager->currentDomainUrl(), path);
    if (transferTimeoutMs > 0)
        request.setTransferTimeout(transferTimeoutMs);
    Answer answer;
    QObject context;
    // A QPointer, because the handle deletes itself once the outcome is handed over.
    const QPointer<NetworkReplyHandle> handle =
        manager->postAsyncWithOrigin(request, QByteArray("{\"n\":1}"), &context, answer.callback());
    if (abort) {
        // The abort waits until the double has the request, so it strikes one that is under way
        // and not one still unsent.
        QTRY_COMPARE_WITH_TIMEOUT(m_double.receivedOn(path, m_double.primaryPort()).size(), 1, kWaitMs);
        QVERIFY(handle);
        handle->abort();
    }
    QTRY_COMPARE_WITH_TIMEOUT(answer.calls, 1, kWaitMs);

    const QStringList failovers = m_messages->messagesWith(QStringLiteral("[LaunchDomain|Failover]"));
    const QStringList switches = m_messages->messagesWith(QStringLiteral("[LaunchDomain|SwitchTo"));
    const QStringList retries = m_messages->messagesWith(QStringLiteral("[LaunchDomain|RetryOnce]"));
    const QJsonArray onBackup = m_double.receivedOn(path, m_double.backupPort());
    // Without a resend nothing may change: the first error is passed on, and there is no log line,
    // no switch and no state file.
    if (!resend) {
        QCOMPARE(answer.response.qtError, firstError);
        // Derived from the request and not from primaryUrl, so that it also fits the row with an
        // empty address.
        QCOMPARE(answer.origin, LaunchDomainManager::originOf(request.url()));
        QCOMPARE(onBackup.size(), 0);
        QVERIFY(failovers.isEmpty());
        QVERIFY(switches.isEmpty());
        QVERIFY(retries.isEmpty());
        QCOMPARE(manager->currentDomainUrl(), primaryUrl);
        QVERIFY(!QFile::exists(statePath));
        return;
    }
    // The callback learns only of the resend. The first failure shows in the log, not in the
    // answer.
    QCOMPARE(answer.response.qtError, 0);
    QCOMPARE(answer.response.body, QByteArray("ok"));
    QCOMPARE(answer.origin, m_double.backupUrl());
    QCOMPARE(onBackup.size(), 1);
    QCOMPARE(failovers.size(), 1);
    QCOMPARE(failovers.first(), QStringLiteral("[LaunchDomain|Failover] traceId=domain from=%1 to=%2")
                                    .arg(primaryUrl, m_double.backupUrl()));
    QCOMPARE(switches.size(), 1);
    QCOMPARE(switches.first(), QStringLiteral("[LaunchDomain|SwitchToBackup] traceId=domain from=%1 to=%2 cooldownMs=600000")
                                   .arg(primaryUrl, m_double.backupUrl()));
    QCOMPARE(retries.size(), 1);
    // Path and query are carried over to the backup's address.
    QCOMPARE(retries.first(), QStringLiteral("[LaunchDomain|RetryOnce] traceId=domain url=%1%2?v=2&lang=en_US")
                                  .arg(m_double.backupUrl(), path));
    QCOMPARE(manager->currentDomainUrl(), m_double.backupUrl());
    // The clock stood still, so the window ends exactly at 1800000000000 + 600000 = 1800000600000.
    QCOMPARE(readState(statePath), stateObject("backup", kStart + kWindowMs));
}

// The primary is active and no probe is running, yet the request is addressed to the backup. Its
// failure says nothing about the primary, so it is passed on and no state changes.
void TestLaunchDomain::backupFailureOutsideAProbeIsNotResent()
{
    const QString statePath = freshStatePath();
    auto manager = makeManager(statePath);
    const QString path = freshPath(QStringLiteral("backupfails"));
    QVERIFY(scriptOn(m_double.backupPort(), path, {{"status", 503}}));
    const Answer answer = postAndWait(*manager, launchRequest(m_double.backupUrl(), path));
    QCOMPARE(answer.calls, 1);
    QCOMPARE(answer.response.httpStatus, 503);
    QCOMPARE(answer.origin, m_double.backupUrl());
    QCOMPARE(m_double.receivedOn(path, m_double.primaryPort()).size(), 0);
    QVERIFY(m_messages->messagesWith(QStringLiteral("[LaunchDomain|Failover]")).isEmpty());
    QCOMPARE(manager->currentDomainUrl(), m_double.primaryUrl());
    QVERIFY(!QFile::exists(statePath));
}

void TestLaunchDomain::resendKeepsTheRequest()
{
    auto manager = makeManager(freshStatePath());
    const QString path = freshPath(QStringLiteral("keeps"));
    QVERIFY(scriptOn(m_double.primaryPort(), path, {{"status", 503}}));
    const Answer answer = postAndWait(*manager, launchRequest(manager->currentDomainUrl(), path));
    QCOMPARE(answer.response.qtError, 0);
    // Records stand in order of arrival: the primary's request first, then the resend. Any third
    // entry would be a second resend.
    const QJsonArray records = m_double.received(path);
    QCOMPARE(records.size(), 2);
    const QJsonObject first = records.at(0).toObject();
    const QJsonObject second = records.at(1).toObject();
    QCOMPARE(first.value("port").toInt(), m_double.primaryPort());
    QCOMPARE(second.value("port").toInt(), m_double.backupPort());
    // Compared field by field with the first request, and below with fixed values, so that a loss
    // in both requests would be noticed as well.
    for (const char *field : {"method", "path", "body"})
        QCOMPARE(second.value(field), first.value(field));
    QCOMPARE(second.value("path").toString(), path + QStringLiteral("?v=2&lang=en_US"));
    QCOMPARE(fromBase64(second.value("body")), QByteArray("{\"game\":\"veld\"}"));
    const QJsonObject firstHeaders = first.value("headers").toObject();
    const QJsonObject secondHeaders = second.value("headers").toObject();
    QCOMPARE(secondHeaders.value("x-launch-test").toString(), QStringLiteral("kept"));
    QCOMPARE(secondHeaders.value("content-type"), firstHeaders.value("content-type"));
    QCOMPARE(secondHeaders.value("content-length"), firstHeaders.value("content-length"));
    // Only the address changes: the host header names the backup's port.
    QCOMPARE(secondHeaders.value("host").toString(), QStringLiteral("127.0.0.1:%1").arg(m_double.backupPort()));
}

// With both servers failing, the callback gets the backup's error once. A resend that is itself
// resent would go back and forth between the two.
void TestLaunchDomain::resendIsNeverRepeated()
{
    const QString statePath = freshStatePath();
    auto manager = makeManager(statePath);
    const QString path = freshPath(QStringLiteral("twice"));
    QVERIFY(scriptOn(m_double.primaryPort(), path, {{"status", 503}}));
    QVERIFY(scriptOn(m_double.backupPort(), path, {{"status", 503}}));
    const Answer answer = postAndWait(*manager, launchRequest(manager->currentDomainUrl(), path));
    QCOMPARE(answer.calls, 1);
    QCOMPARE(answer.response.qtError, int(QNetworkReply::ServiceUnavailableError));
    QCOMPARE(answer.origin, m_double.backupUrl());
    QCOMPARE(m_double.receivedOn(path, m_double.primaryPort()).size(), 1);
    QCOMPARE(m_double.receivedOn(path, m_double.backupPort()).size(), 1);
    QCOMPARE(m_messages->messagesWith(QStringLiteral("[LaunchDomain|RetryOnce]")).size(), 1);
    // The failover itself stands: the backup keeps its window.
    QCOMPARE(readState(statePath), stateObject("backup", kStart + kWindowMs));
}

// With no callback there is nobody to answer, so the failed request is neither resent nor used to
// judge the primary.
void TestLaunchDomain::emptyCallbackChangesNoState()
{
    const QString statePath = freshStatePath();
    auto manager = makeManager(statePath);
    const QString path = freshPath(QStringLiteral("nocallback"));
    QVERIFY(scriptOn(m_double.primaryPort(), path, {{"status", 503}}));
    QObject context;
    const QPointer<NetworkReplyHandle> handle =
        manager->postAsync(launchRequest(manager->currentDomainUrl(), path), QByteArray("{}"), &context, {});
    QVERIFY(handle);
    // The handle goes once the outcome has been handed over.
    QTRY_VERIFY_WITH_TIMEOUT(handle.isNull(), kWaitMs);
    // The scripted 503 did arrive at the primary, so the quiet below is not for want of a failure.
    QCOMPARE(m_double.receivedOn(path, m_double.primaryPort()).size(), 1);
    QCOMPARE(m_double.receivedOn(path, m_double.backupPort()).size(), 0);
    QVERIFY(m_messages->messagesWith(QStringLiteral("[LaunchDomain|")).isEmpty());
    QCOMPARE(manager->currentDomainUrl(), m_double.primaryUrl());
    QVERIFY(!QFile::exists(statePath));
}

void TestLaunchDomain::synchronousPostWaitsForTheResend()
{
    auto manager = makeManager(freshStatePath());
    const QString path = freshPath(QStringLiteral("sync"));
    QVERIFY(scriptOn(m_double.primaryPort(), path, {{"status", 500}}));
    // Starts with a value other than the expected one, so the check below proves that postSync()
    // wrote it.
    QNetworkReply::NetworkError error = QNetworkReply::UnknownNetworkError;
    int status = 0;
    // The body, the error and the status all have to come from the resend: the 500 of the primary
    // must not show through.
    QCOMPARE(manager->postSync(launchRequest(manager->currentDomainUrl(), path), QByteArray("{}"), &error, &status),
             QByteArray("ok"));
    QCOMPARE(error, QNetworkReply::NoError);
    QCOMPARE(status, 200);
    QCOMPARE(m_double.receivedOn(path, m_double.backupPort()).size(), 1);
    // Both result pointers may be null. The failover above has made the backup current, so this
    // request goes there directly.
    QCOMPARE(manager->postSync(launchRequest(manager->currentDomainUrl(), path), QByteArray("{}"), nullptr, nullptr),
             QByteArray("ok"));
}

void TestLaunchDomain::primarySuccessWritesCompactState()
{
    const QString statePath = freshStatePath();
    auto manager = makeManager(statePath);
    const Answer answer =
        postAndWait(*manager, launchRequest(manager->currentDomainUrl(), freshPath(QStringLiteral("ok"))));
    QCOMPARE(answer.response.qtError, 0);
    QCOMPARE(answer.origin, m_double.primaryUrl());
    // Success on the primary writes the file even though nothing was switched. The bytes are
    // compared, so key order and the lack of blanks count as well.
    QCOMPARE(TestEnvironment::readFile(statePath), QByteArray(R"({"active":"primary","stickyUntilMs":0})"));
    QVERIFY(m_messages->messagesWith(QStringLiteral("[LaunchDomain|SwitchTo")).isEmpty());
}

void TestLaunchDomain::stateWriteLeavesTheIssuingThreadTurning_data()
{
    QTest::addColumn<bool>("releasedInTime");
    QTest::newRow("the other writer lets go") << true;
    QTest::newRow("the other writer holds past the lock wait") << false;
}

// Another writer of the state file (a second launcher process) holds its lock while a success
// comes in: the thread that sent the request keeps turning its event loop while the state
// write waits, and the answer reaches the callback once the write has ended, written or not.
void TestLaunchDomain::stateWriteLeavesTheIssuingThreadTurning()
{
    QFETCH(bool, releasedInTime);
    const QString statePath = freshStatePath();
    auto manager = makeManager(statePath);
    const QString path = freshPath(QStringLiteral("held"));
    // The first success writes the state, and with it the lock file the other writer takes.
    QCOMPARE(postAndWait(*manager, launchRequest(manager->currentDomainUrl(), path)).response.qtError, 0);
    // Taken away so that a state file found later can only come from the second request.
    QVERIFY(QFile::remove(statePath));
    InfoFileLockHolder holder;
    QVERIFY2(holder.hold(statePath), qPrintable(holder.errorText()));

    // Measures the longest pause between two turns of this thread's event loop while the write
    // waits for the lock.
    LoopGapWatch turns;
    turns.start();
    Answer answer;
    QObject context;
    manager->postAsyncWithOrigin(launchRequest(manager->currentDomainUrl(), path), QByteArray("{}"), &context,
                                 answer.callback());
    // Two records: the first success and this one. From here on the answer has been sent and only
    // the state write holds it back.
    QTRY_COMPARE_WITH_TIMEOUT(m_double.receivedOn(path, m_double.primaryPort()).size(), 2, kWaitMs);
    // In the second row the pause exceeds the time a writer waits for the lock, so the write has
    // given up by then.
    QTest::qWait(releasedInTime ? 1000 : InfoFileLock::waitMs() + 1000);
    // The limit is half of the shorter pause: a write that blocked this thread for that second
    // would leave a gap of about 1000 ms.
    QVERIFY2(turns.largestMs() < 500, qPrintable(QStringLiteral("the loop stood still for %1 ms").arg(turns.largestMs())));
    if (releasedInTime) {
        // The lock is still held, so the answer must not have been delivered yet.
        QCOMPARE(answer.calls, 0);
        holder.release();
    }
    QTRY_COMPARE_WITH_TIMEOUT(answer.calls, 1, kWaitMs);
    QCOMPARE(answer.response.qtError, 0);
    QCOMPARE(answer.response.httpStatus, 200);
    QCOMPARE(answer.origin, m_double.primaryUrl());
    const QStringList failures = m_messages->messagesWith(QStringLiteral("[LaunchDomain|SaveStateFailed]"));
    if (releasedInTime) {
        QCOMPARE(TestEnvironment::readFile(statePath), QByteArray(R"({"active":"primary","stickyUntilMs":0})"));
        QVERIFY(failures.isEmpty());
    } else {
        // The write was given up and logged, but the request itself succeeded: the callback still
        // gets status 200.
        QVERIFY(!QFileInfo::exists(statePath));
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.first().contains(QStringLiteral("path=") + statePath), qPrintable(failures.first()));
    }
    // Turns the loop a little longer, so that a second delivery would be counted.
    QTest::qWait(50);
    QCOMPARE(answer.calls, 1);
}

void TestLaunchDomain::windowDecidesTheAddress()
{
    const QString statePath = freshStatePath();
    // Written before the manager is made, because the state is loaded when it is constructed.
    QVERIFY(TestEnvironment::writeFile(statePath, compact(stateObject("backup", kStart + 1000))));
    auto manager = makeManager(statePath);
    const QString probe = QStringLiteral("[LaunchDomain|ProbePrimaryAfterCooldown]");
    // Asking for the address inside the window has no effect of its own, however often it is done.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(manager->currentDomainUrl(), m_double.backupUrl());
    // The window ends at +1000. At +999 the backup still holds, and at exactly +1000 it is over.
    m_now = kStart + 999;
    QCOMPARE(manager->currentDomainUrl(), m_double.backupUrl());
    QVERIFY(m_messages->messagesWith(probe).isEmpty());

    m_now = kStart + 1000;
    QCOMPARE(manager->currentDomainUrl(), m_double.primaryUrl());
    QCOMPARE(m_messages->messagesWith(probe),
             QStringList{QStringLiteral("%1 traceId=domain url=%2").arg(probe, m_double.primaryUrl())});
    m_now = kStart + 50000;
    QCOMPARE(manager->currentDomainUrl(), m_double.primaryUrl());
    QCOMPARE(manager->currentDomainUrl(), m_double.primaryUrl());
    // Every request for the address after the end is logged as a probe until an outcome decides
    // it: one call above and two here.
    QCOMPARE(m_messages->messagesWith(probe).size(), 3);
}

void TestLaunchDomain::probeSuccessReturnsToThePrimary()
{
    const QString statePath = freshStatePath();
    // A window that ended one millisecond ago, so the first request for an address begins a probe.
    QVERIFY(TestEnvironment::writeFile(statePath, compact(stateObject("backup", kStart - 1))));
    auto manager = makeManager(statePath);
    const QString base = manager->currentDomainUrl();
    QCOMPARE(base, m_double.primaryUrl());
    const Answer answer = postAndWait(*manager, launchRequest(base, freshPath(QStringLiteral("probeok"))));
    QCOMPARE(answer.response.qtError, 0);
    QCOMPARE(answer.origin, m_double.primaryUrl());
    QCOMPARE(TestEnvironment::readFile(statePath), QByteArray(R"({"active":"primary","stickyUntilMs":0})"));
    QCOMPARE(m_messages->messagesWith(QStringLiteral("[LaunchDomain|SwitchToPrimary]")),
             QStringList{QStringLiteral("[LaunchDomain|SwitchToPrimary] traceId=domain from=%1 to=%2")
                             .arg(m_double.backupUrl(), m_double.primaryUrl())});
    m_messages->clear();
    // The state is settled again, so asking for the address no longer counts as a probe.
    QCOMPARE(manager->currentDomainUrl(), m_double.primaryUrl());
    QVERIFY(m_messages->messagesWith(QStringLiteral("ProbePrimaryAfterCooldown")).isEmpty());
}

void TestLaunchDomain::probeFailureStartsANewWindow()
{
    const QString statePath = freshStatePath();
    QVERIFY(TestEnvironment::writeFile(statePath, compact(stateObject("backup", kStart - 1))));
    // Set apart from the old window's end, so that the new end shows what it was counted from:
    // 7000 + 600000 = kStart + 607000.
    m_now = kStart + 7000;
    auto manager = makeManager(statePath);
    const QString path = freshPath(QStringLiteral("probefails"));
    QVERIFY(scriptOn(m_double.primaryPort(), path, {{"status", 503}}));
    const QString base = manager->currentDomainUrl();
    QCOMPARE(base, m_double.primaryUrl());
    const Answer answer = postAndWait(*manager, launchRequest(base, path));
    QCOMPARE(answer.response.qtError, 0);
    QCOMPARE(answer.origin, m_double.backupUrl());
    QCOMPARE(m_double.receivedOn(path, m_double.backupPort()).size(), 1);
    // The reason is added only for a failure during a probe; the plain failover line has none.
    QCOMPARE(m_messages->messagesWith(QStringLiteral("[LaunchDomain|Failover]")),
             QStringList{QStringLiteral("[LaunchDomain|Failover] traceId=domain from=%1 to=%2 reason=probe_failed")
                             .arg(m_double.primaryUrl(), m_double.backupUrl())});
    // Still on the backup: no switch is logged, but a new window runs from now.
    QVERIFY(m_messages->messagesWith(QStringLiteral("[LaunchDomain|SwitchTo")).isEmpty());
    QCOMPARE(readState(statePath), stateObject("backup", kStart + 7000 + kWindowMs));
    QCOMPARE(manager->currentDomainUrl(), m_double.backupUrl());
}

void TestLaunchDomain::backupFailureWhileProbingFailsOverToThePrimary()
{
    const QString statePath = freshStatePath();
    QVERIFY(TestEnvironment::writeFile(statePath, compact(stateObject("backup", kStart - 1))));
    auto manager = makeManager(statePath);
    // Asking for the address is what starts the probe. Without this call the backup's failure
    // would not fall into one.
    QCOMPARE(manager->currentDomainUrl(), m_double.primaryUrl()); // the probe is under way
    const QString path = freshPath(QStringLiteral("backupprobing"));
    QVERIFY(scriptOn(m_double.backupPort(), path, {{"status", 500}}));
    // A request built for the backup before the probe began fails there.
    const Answer answer = postAndWait(*manager, launchRequest(m_double.backupUrl(), path));
    QCOMPARE(answer.response.qtError, 0);
    // While a probe is running the failover works the other way round: the resend goes to the
    // primary, and its success makes the primary active with a window of 0.
    QCOMPARE(answer.origin, m_double.primaryUrl());
    QCOMPARE(m_double.receivedOn(path, m_double.primaryPort()).size(), 1);
    QCOMPARE(m_messages->messagesWith(QStringLiteral("[LaunchDomain|Failover]")),
             QStringList{QStringLiteral("[LaunchDomain|Failover] traceId=domain from=%1 to=%2 reason=probe_failed")
                             .arg(m_double.backupUrl(), m_double.primaryUrl())});
    QCOMPARE(m_messages->messagesWith(QStringLiteral("[LaunchDomain|SwitchToPrimary]")).size(), 1);
    QCOMPARE(readState(statePath), stateObject("primary", 0));
}

void TestLaunchDomain::backupSuccessInsideTheWindowKeepsItsEnd()
{
    const QString statePath = freshStatePath();
    const qint64 end = kStart + 5000;
    QVERIFY(TestEnvironment::writeFile(statePath, compact(stateObject("backup", end))));
    auto manager = makeManager(statePath);
    m_now = kStart + 4000;
    const QString base = manager->currentDomainUrl();
    QCOMPARE(base, m_double.backupUrl());
    const Answer answer = postAndWait(*manager, launchRequest(base, freshPath(QStringLiteral("inside"))));
    QCOMPARE(answer.response.qtError, 0);
    // A success inside the window does not extend it: the end stays at kStart + 5000 and does not
    // become kStart + 604000. Otherwise steady use would keep the primary from being tried again.
    QCOMPARE(readState(statePath), stateObject("backup", end));
    QVERIFY(m_messages->messagesWith(QStringLiteral("[LaunchDomain|SwitchTo")).isEmpty());
}

void TestLaunchDomain::backupSuccessAfterTheWindowStartsANewOne()
{
    const QString statePath = freshStatePath();
    QVERIFY(TestEnvironment::writeFile(statePath, compact(stateObject("backup", kStart - 10))));
    auto manager = makeManager(statePath);
    m_now = kStart + 20000;
    // Addressed to the backup directly, without asking currentDomainUrl(), so no probe has begun.
    const Answer answer =
        postAndWait(*manager, launchRequest(m_double.backupUrl(), freshPath(QStringLiteral("after"))));
    QCOMPARE(answer.response.qtError, 0);
    // The old window is over, so the success opens a new one counted from now: 20000 + 600000 =
    // kStart + 620000.
    QCOMPARE(readState(statePath), stateObject("backup", kStart + 20000 + kWindowMs));
    QCOMPARE(manager->currentDomainUrl(), m_double.backupUrl());
}

void TestLaunchDomain::loadState_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("backupConfigured");
    QTest::addColumn<bool>("onBackup");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<bool>("probes");

    const QByteArray futureBackup = compact(stateObject("backup", kStart + 60000));
    // A missing file is the normal first start and is not logged, unlike one that cannot be read
    // as an object.
    QTest::newRow("missing") << QByteArray() << true << false << QString() << false;
    QTest::newRow("JSON array") << QByteArray("[{\"active\":\"backup\"}]") << true << false
                                << "[LaunchDomain|LoadStateFailed] traceId=domain reason=not_object" << false;
    QTest::newRow("not JSON") << QByteArray("{\"active\":") << true << false
                              << "[LaunchDomain|LoadStateFailed] traceId=domain reason=not_object" << false;
    // Only the exact word "backup" counts. In capitals it is read as the primary, while the
    // window's end is still taken over and logged.
    QTest::newRow("active in capitals") << compact(stateObject("BACKUP", kStart + 60000)) << true << false
                                        << "[LaunchDomain|LoadState] traceId=domain active=primary stickyUntilMs=1800000060000 current={primary}"
                                        << false;
    // A value that is no number becomes 0, a window long past. The backup is still active, but the
    // first request for an address already probes the primary.
    QTest::newRow("window not a number") << QByteArray(R"({"active":"backup","stickyUntilMs":"x"})") << true << false
                                         << "[LaunchDomain|LoadState] traceId=domain active=backup stickyUntilMs=0 current={backup}"
                                         << true;
    // The fraction is cut off and not rounded: 1800000060000.9 is read as 1800000060000.
    QTest::newRow("window with a fraction") << QByteArray(R"({"active":"backup","stickyUntilMs":1800000060000.9})")
                                            << true << true
                                            << "[LaunchDomain|LoadState] traceId=domain active=backup stickyUntilMs=1800000060000 current={backup}"
                                            << false;
    QTest::newRow("backup, window ended") << compact(stateObject("backup", kStart - 1)) << true << false
                                          << "[LaunchDomain|LoadState] traceId=domain active=backup stickyUntilMs=1799999999999 current={backup}"
                                          << true;
    QTest::newRow("backup, window running") << futureBackup << true << true
                                            << "[LaunchDomain|LoadState] traceId=domain active=backup stickyUntilMs=1800000060000 current={backup}"
                                            << false;
    // Without a second address the stored "backup" means nothing, so the file is not even loaded
    // and nothing is logged.
    QTest::newRow("no backup configured") << futureBackup << false << false << QString() << false;
    QTest::newRow("no backup configured, no file") << QByteArray() << false << false << QString() << false;
}

void TestLaunchDomain::loadState()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, backupConfigured);
    QFETCH(bool, onBackup);
    QFETCH(QString, logged);
    QFETCH(bool, probes);
    const QString statePath = freshStatePath();
    // Null stands for no file, as in the "missing" row.
    if (!content.isNull())
        QVERIFY(TestEnvironment::writeFile(statePath, content));
    const QString backup = backupConfigured ? m_double.backupUrl() : QString();
    auto manager = makeManager(m_double.primaryUrl(), backup, statePath);

    // The tag is left without its closing bracket, so that it finds both LoadState and
    // LoadStateFailed lines.
    const QStringList loadLines = m_messages->messagesWith(QStringLiteral("[LaunchDomain|LoadState"));
    if (logged.isEmpty())
        QVERIFY(loadLines.isEmpty());
    else
        QCOMPARE(loadLines, QStringList{QString(logged)
                                            .replace(QStringLiteral("{primary}"), m_double.primaryUrl())
                                            .replace(QStringLiteral("{backup}"), m_double.backupUrl())});
    QCOMPARE(manager->currentDomainUrl(), onBackup ? m_double.backupUrl() : m_double.primaryUrl());
    // The single request for an address above gives one probe line at most, so the count tells
    // whether it was a probe.
    QCOMPARE(m_messages->messagesWith(QStringLiteral("ProbePrimaryAfterCooldown")).size(), probes ? 1 : 0);

    if (!backupConfigured) {
        // Without a backup the file is neither read nor written.
        const Answer answer =
            postAndWait(*manager, launchRequest(manager->currentDomainUrl(), freshPath(QStringLiteral("nobackup"))));
        QCOMPARE(answer.response.qtError, 0);
        // A success on the primary would write the state if there were a backup. Here a missing
        // file stays missing and an existing one keeps its bytes.
        QCOMPARE(QFile::exists(statePath), !content.isNull());
        if (!content.isNull())
            QCOMPARE(TestEnvironment::readFile(statePath), content);
    }
}

// An event loop without a GUI is enough, as the network replies and the waits need only
// QCoreApplication.
QTEST_GUILESS_MAIN(TestLaunchDomain)
#include "tst_launchdomain.moc"
