/*
 * Checks the shared NetworkManager end to end, comparing three views of each request: what the
 * caller's callback or return value got, what the local server recorded, and in some tests what
 * was logged. A typical test scripts a path if it needs anything but the default 200 "ok", sends
 * with a Calls recorder and a context object, spins the event loop until one response is in, then
 * looks up the server's records for that path. Server, log and manager live for the whole run, so
 * tests stay apart by using their own paths, which also lets them count requests exactly. The
 * synchronous operations are checked the same way, except that they block instead of calling back.
 */
#include "NetWork/NetworkManager.h"
#include "NetWork/NetworkReplyHandle.h"

#include "LaunchServerDouble.h"
#include "MessageLog.h"
#include "TestEnvironment.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// Upper bound, not a delay: the QTRY macros return as soon as their condition holds. It has to
// stay above the longest scripted delay, 15000 ms, so that a late answer shows up as a wrong
// result rather than as no result.
constexpr int kWaitMs = 20000;
// Passed only by md5Check, which expects to find it unchanged in the logged warning.
const QString kTraceId = QStringLiteral("5f0c2b7e9a1d4c3b8e6f0a2d4c6e8b1a");

// Every response a request delivered, with the thread it was delivered on.
struct Calls
{
    // Both lists grow together, so entry i of threads belongs to entry i of responses.
    QList<NetworkResponse> responses;
    QList<QThread *> threads;

    // The returned function keeps a pointer to this object and appends without a lock. The object
    // must therefore stay in place until delivery is over, and delivery must happen on the thread
    // that reads the lists. Tests declare Calls before the context, so on leaving the function the
    // context is destroyed first.
    NetworkCallback callback()
    {
        return [this](const NetworkResponse &response) {
            responses.append(response);
            threads.append(QThread::currentThread());
        };
    }
};

// Request bodies are recorded as base64 text inside JSON, which lets arbitrary bytes, NUL
// included, be compared. A missing value decodes to an empty array, just like an empty body.
QByteArray fromBase64(const QJsonValue &value)
{
    return QByteArray::fromBase64(value.toString().toLatin1());
}

// The numeric value becomes part of the path in verbs(), "/t/verb0" to "/t/verb5", so the values
// must stay distinct. PostDevice and PutWithBytes hand over bytes and a device together, to show
// which of the two is sent.
enum class Verb { Get, Head, PostBytes, PostDevice, PutDevice, PutWithBytes };

} // namespace
// Lets QTest carry Verb in a data column and QFETCH read it back. The macro specialises a Qt
// template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Verb)

// The shared HTTP client against the services double on 127.0.0.1 over HTTPS; the double's CA
// is trusted through the setting serviceCaFile only.
class TestNetworkManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void md5Check_data();
    void md5Check();
    void callbackRunsLaterFromTheLoop_data();
    void callbackRunsLaterFromTheLoop();
    void nullContextSendsWithoutCallback();
    void destroyedContextGetsNoCallback();
    void workerThreadGetsItsCallbackOnItsThread();
    void headersDifferingInCaseBecomeOneEntry();
    void refusedPortHasNoStatus();
    void verbs_data();
    void verbs();
    void abortBeforeStartDoesNothing();
    void abortAfterStartGivesCanceled();
    void transferTimeoutIsReportedAsTimeout();
    void synchronousOperations_data();
    void synchronousOperations();
    void synchronousOperationOnThreadWithoutLoop();
    void sequentialPostsReuseOneConnection();

private:
    // The path is appended as plain text, so it may carry a query, as in verbs().
    QNetworkRequest request(const QString &path) const
    {
        QNetworkRequest request(QUrl(m_double.primaryUrl() + path));
        // Qt warns and falls back to a form content type when a POST has none.
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        return request;
    }
    static QString md5Of(const QByteArray &data);

    // The server is started with a reference to the environment. Members are destroyed in reverse
    // order, so m_double goes before the environment it was given; keep this order.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<MessageLog> m_messages;
    LaunchServerDouble m_double;
};

// The environment must exist before the server, which is started with it. If a check fails here,
// QtTest runs none of the test functions.
void TestNetworkManager::initTestCase()
{
    m_messages = std::make_unique<MessageLog>();
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY2(m_double.start(*m_env), qPrintable(m_double.errorText()));
    QVERIFY(NetworkManager::instance());
}

void TestNetworkManager::cleanupTestCase()
{
    m_double.stop();
}

// QtTest calls this before every data row, not just once per function. The checks for exactly one
// warning depend on it: without the clearing, the second failing row of md5Check would already
// find two.
void TestNetworkManager::init()
{
    m_messages->clear();
}

// The digest comes from Python's hashlib rather than from Qt, so the expected value does not
// depend on the hashing code used by the program under test.
QString TestNetworkManager::md5Of(const QByteArray &data)
{
    return QString::fromLatin1(TestEnvironment::runPython(
        QStringLiteral("import hashlib,sys; print(hashlib.md5(sys.stdin.buffer.read()).hexdigest())"), {}, data));
}

void TestNetworkManager::md5Check_data()
{
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("passes");
    const QString right = md5Of("ok");
    // print ends its output with a newline, so a length of 32 holds only if the digest arrives
    // stripped and the Python run delivered one at all.
    QVERIFY(right.size() == 32);
    const QString wrong = md5Of("not ok");
    QTest::newRow("right, lower case") << right << 200 << true;
    QTest::newRow("right, upper case") << right.toUpper() << 200 << true;
    QTest::newRow("right, blanks around") << QStringLiteral(" \t%1  ").arg(right) << 200 << true;
    // Not the same as giving no checksum: other tests omit it and get their body, while blanks
    // that trim to nothing must count as a mismatch.
    QTest::newRow("blanks only") << QStringLiteral("   ") << 200 << false;
    QTest::newRow("wrong digest") << wrong << 200 << false;
    // The mismatch has to win over the HTTP error: the row expects UnknownContentError and
    // business error 7, while the status still reads 404.
    QTest::newRow("wrong digest on a 404") << wrong << 404 << false;
}

void TestNetworkManager::md5Check()
{
    QFETCH(QString, expected);
    QFETCH(int, status);
    QFETCH(bool, passes);
    // Each row gets its own path from its tag, for example "blanks only" gives
    // "/t/md5-blanks_only". The scripted 404 thus affects a single row.
    const QString path = QStringLiteral("/t/md5-%1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    if (status != 200)
        QVERIFY(m_double.script({{"path", path}, {"status", status}}));
    Calls calls;
    QObject context;
    NetworkManager::instance()->get(request(path), &context, calls.callback(), expected, kTraceId);
    QTRY_COMPARE_WITH_TIMEOUT(calls.responses.size(), 1, kWaitMs);
    const NetworkResponse response = calls.responses.first();
    // Read without any further waiting, so the warning has to be logged by the time the callback
    // has run.
    const QStringList warnings = m_messages->messagesWith(QStringLiteral("NetworkResponse_Md5Mismatch"));
    // Status and headers are the same whether or not the digest matches; a mismatch changes only
    // the body and the error fields.
    QCOMPARE(response.httpStatus, status);
    QCOMPARE(response.headers.value("content-type"), QByteArray("text/plain"));
    QCOMPARE(response.headers.value("content-length"), QByteArray("2"));
    if (passes) {
        QCOMPARE(response.body, QByteArray("ok"));
        QCOMPARE(response.qtError, 0);
        QCOMPARE(response.businessError, 0);
        QVERIFY(warnings.isEmpty());
        return;
    }
    // The received bytes are withheld on a mismatch, so a caller that ignores the error fields
    // still cannot use unverified content.
    QCOMPARE(response.body, QByteArray());
    QCOMPARE(response.businessError, 7);
    QCOMPARE(response.qtError, int(QNetworkReply::UnknownContentError));
    QCOMPARE(response.errorString, QStringLiteral("md5 check failed"));
    QCOMPARE(warnings.size(), 1);
    const QString warning = warnings.first();
    QVERIFY2(warning.startsWith(QStringLiteral("[NetworkManager] [RequestSourceInfo|NetworkResponse_Md5Mismatch] traceId=")
                                + kTraceId),
             qPrintable(warning));
    // The blank after the value marks its end. For the blanks-only row the trimmed value is empty,
    // so two blanks must follow the colon.
    QVERIFY2(warning.contains(QStringLiteral("expectedMd5: %1 ").arg(expected.trimmed())), qPrintable(warning));
    QVERIFY2(warning.contains(QStringLiteral("actualMd5: %1").arg(md5Of("ok"))), qPrintable(warning));
    QVERIFY2(warning.contains(QStringLiteral("httpStatus: %1 ").arg(status)), qPrintable(warning));
    // Counts the bytes that arrived, "ok", although the body handed to the callback is empty. The
    // closing blank keeps 2 from matching the start of a longer number.
    QVERIFY2(warning.contains(QStringLiteral("responseBytes: 2 ")), qPrintable(warning));
    // Qt's text of a failed reply names the address; the warning does not.
    QVERIFY2(!warning.contains(QStringLiteral("127.0.0.1")), qPrintable(warning));
    // Only the 404 row has a Qt error text with an address in it, so only there must the
    // placeholder appear.
    if (status == 404)
        QVERIFY2(warning.contains(QStringLiteral("[url]")), qPrintable(warning));
}

void TestNetworkManager::callbackRunsLaterFromTheLoop_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("qtError");
    QTest::newRow("answered GET") << QByteArray("GET") << 0;
    // PATCH stands for the case where no reply object comes into being; the caller must still get
    // exactly one callback, with this error.
    QTest::newRow("method that makes no reply") << QByteArray("PATCH") << int(QNetworkReply::UnknownNetworkError);
}

void TestNetworkManager::callbackRunsLaterFromTheLoop()
{
    QFETCH(QByteArray, method);
    QFETCH(int, qtError);
    Calls calls;
    QObject context;
    const QString path = QStringLiteral("/t/later-") + QString::fromLatin1(method);
    // The value of sig is a marker: the log check below searches for it to see whether query
    // values leak.
    const QNetworkRequest signedAddress(QUrl(m_double.primaryUrl() + path + QStringLiteral("?sig=s3cr3tvalue&e=1")));
    NetworkManager::instance()->startRequest(signedAddress, QByteArray("x"), method, nullptr, &context,
                                             calls.callback(), {}, {});
    // The callback must not run inside startRequest, even when the request fails at once. This
    // thread has not returned to its event loop yet, so a count other than 0 would mean a direct
    // call.
    QCOMPARE(calls.responses.size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(calls.responses.size(), 1, kWaitMs);
    QCOMPARE(calls.threads.first(), QThread::currentThread());
    QCOMPARE(calls.responses.first().qtError, qtError);
    if (qtError == 0) {
        QCOMPARE(calls.responses.first().body, QByteArray("ok"));
        QCOMPARE(m_double.received(path).size(), 1);
        return;
    }
    QCOMPARE(calls.responses.first().errorString, QStringLiteral("NetworkManager: failed to create network reply"));
    QCOMPARE(calls.responses.first().httpStatus, 0);
    QVERIFY(calls.responses.first().headers.isEmpty());
    const QStringList warnings = m_messages->messagesWith(QStringLiteral("failed to create QNetworkReply"));
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(QStringLiteral("method: PATCH")), qPrintable(warnings.first()));
    QVERIFY2(warnings.first().contains(QStringLiteral("m_nam: valid")), qPrintable(warnings.first()));
    // The signed address's token stays out of the log; the names are kept.
    QVERIFY2(!warnings.first().contains(QStringLiteral("s3cr3tvalue")), qPrintable(warnings.first()));
    QVERIFY2(warnings.first().contains(path + QStringLiteral("?sig=")), qPrintable(warnings.first()));
    // The failure arises before anything is sent, so the server must have no record of the path.
    QCOMPARE(m_double.received(path).size(), 0);
}

void TestNetworkManager::nullContextSendsWithoutCallback()
{
    bool called = false;
    // With no callback to wait for, the QPointer is the sign of completion: it turns null when the
    // handle is deleted.
    const QPointer<NetworkReplyHandle> handle = NetworkManager::instance()->get(
        request(QStringLiteral("/t/nullcontext")), nullptr, [&](const NetworkResponse &) { called = true; });
    QVERIFY(handle);
    // The handle goes with the request's anchor once the outcome has been handed over.
    QTRY_VERIFY_WITH_TIMEOUT(handle.isNull(), kWaitMs);
    QVERIFY(!called);
    QCOMPARE(m_double.received(QStringLiteral("/t/nullcontext")).size(), 1);
}

void TestNetworkManager::destroyedContextGetsNoCallback()
{
    // The first answer is held for 300 ms so that the context is gone before it arrives. The
    // second comes at 1500 ms, which leaves about 1200 ms for the first outcome to be handled;
    // shortening that gap weakens the ordering the test relies on.
    QVERIFY(m_double.script({{"path", "/t/gonecontext"}, {"delay_ms", 300}}));
    QVERIFY(m_double.script({{"path", "/t/gonefence"}, {"delay_ms", 1500}}));
    bool called = false;
    auto *context = new QObject;
    NetworkManager::instance()->get(request(QStringLiteral("/t/gonecontext")), context,
                                    [&](const NetworkResponse &) { called = true; });
    delete context;
    // A request answered after the first one: once its callback has run, the first one's
    // outcome has been handed over too.
    Calls fence;
    QObject fenceContext;
    NetworkManager::instance()->get(request(QStringLiteral("/t/gonefence")), &fenceContext, fence.callback());
    QTRY_COMPARE_WITH_TIMEOUT(fence.responses.size(), 1, kWaitMs);
    QVERIFY(!called);
    QCOMPARE(m_double.received(QStringLiteral("/t/gonecontext")).size(), 1);
}

void TestNetworkManager::workerThreadGetsItsCallbackOnItsThread()
{
    QThread worker;
    worker.start();
    QObject receiver;
    // The queued call below runs on the thread the receiver lives in, so both get() and its
    // callback belong to the worker and need its event loop.
    receiver.moveToThread(&worker);
    std::atomic<QThread *> deliveredOn{nullptr};
    std::atomic<int> status{0};
    const QNetworkRequest target = request(QStringLiteral("/t/worker"));
    QMetaObject::invokeMethod(
        &receiver,
        [&] {
            NetworkManager::instance()->get(target, &receiver, [&](const NetworkResponse &response) {
                // Stored before deliveredOn on purpose: the main thread waits for deliveredOn and
                // then reads status, so the reverse order could let it read 0.
                status = response.httpStatus;
                deliveredOn = QThread::currentThread();
            });
        },
        Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(deliveredOn.load() != nullptr, kWaitMs);
    QCOMPARE(deliveredOn.load(), &worker);
    QCOMPARE(status.load(), 200);
    // Destroying a QThread that is still running aborts the program, and the lambdas refer to
    // locals of this function, so the worker has to end before the return.
    worker.quit();
    QVERIFY(worker.wait(kWaitMs));
}

void TestNetworkManager::headersDifferingInCaseBecomeOneEntry()
{
    QVERIFY(m_double.script({{"path", "/t/dup"}, {"headers", QJsonArray{QJsonArray{"X-Dup", "a"}, QJsonArray{"x-dup", "b"}}}}));
    Calls calls;
    QObject context;
    NetworkManager::instance()->get(request(QStringLiteral("/t/dup")), &context, calls.callback());
    QTRY_COMPARE_WITH_TIMEOUT(calls.responses.size(), 1, kWaitMs);
    const QHash<QByteArray, QByteArray> headers = calls.responses.first().headers;
    QStringList names;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        // Compares without regard to case so that a second entry left under "X-Dup" would be found
        // too; a plain lookup of "x-dup" would miss it.
        if (it.key().compare("x-dup", Qt::CaseInsensitive) == 0)
            names << QString::fromLatin1(it.key());
    }
    // Qt joins repeated fields of one name into one raw pair (RFC 9110), named as the later
    // field is spelt; the manager then keeps that pair under its lower-case name.
    QCOMPARE(names, QStringList{QStringLiteral("x-dup")});
    QCOMPARE(headers.value("x-dup"), QByteArray("a, b"));
}

void TestNetworkManager::refusedPortHasNoStatus()
{
    QTcpServer probe;
    // Listening without a port number lets the system choose a free one. It must be read before
    // close(), because serverPort() gives 0 once the server no longer listens; after that,
    // connecting to it is refused.
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    Calls calls;
    QObject context;
    NetworkManager::instance()->get(QNetworkRequest(QUrl(QStringLiteral("https://127.0.0.1:%1/t/refused").arg(port))),
                                    &context, calls.callback());
    QTRY_COMPARE_WITH_TIMEOUT(calls.responses.size(), 1, kWaitMs);
    QCOMPARE(calls.responses.first().qtError, int(QNetworkReply::ConnectionRefusedError));
    // No HTTP response arrived, so the status stays 0, and businessError stays 0 because a
    // transport failure is told by qtError alone.
    QCOMPARE(calls.responses.first().httpStatus, 0);
    QCOMPARE(calls.responses.first().businessError, 0);
}

void TestNetworkManager::verbs_data()
{
    QTest::addColumn<Verb>("verb");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("GET") << Verb::Get << "GET" << QByteArray() << QByteArray("ok");
    // A HEAD answer has no body, so an empty one with status 200 is the success case.
    QTest::newRow("HEAD") << Verb::Head << "HEAD" << QByteArray() << QByteArray();
    QTest::newRow("POST of bytes") << Verb::PostBytes << "POST" << QByteArray("{\"a\":1}") << QByteArray("ok");
    QTest::newRow("POST by device") << Verb::PostDevice << "POST" << QByteArray("from the device") << QByteArray("ok");
    // The explicit length 8 counts 3 + 1 + 4 characters. Without it the array would end at the NUL
    // and hold only "put".
    QTest::newRow("PUT of a device") << Verb::PutDevice << "PUT" << QByteArray("put\0body", 8) << QByteArray("ok");
    QTest::newRow("PUT sends the device, not bytes") << Verb::PutWithBytes << "PUT" << QByteArray("device bytes")
                                                     << QByteArray("ok");
}

void TestNetworkManager::verbs()
{
    QFETCH(Verb, verb);
    QFETCH(QString, method);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, answer);
    const QString path = QStringLiteral("/t/verb%1").arg(int(verb));
    QNetworkRequest target = request(path + QStringLiteral("?q=1&r=two"));
    target.setRawHeader("X-Verb-Test", "yes");
    // Opened for all rows, though only some use it. The device is read while the request is being
    // sent, so it has to stay open and alive until the response is in.
    QBuffer device;
    device.setData(sent);
    QVERIFY(device.open(QIODevice::ReadOnly));
    Calls calls;
    QObject context;
    NetworkManager *network = NetworkManager::instance();
    switch (verb) {
    case Verb::Get:
        network->get(target, &context, calls.callback());
        break;
    case Verb::Head:
        network->head(target, &context, calls.callback());
        break;
    case Verb::PostBytes:
        network->postAsync(target, sent, &context, calls.callback());
        break;
    case Verb::PostDevice:
        // Bytes and device are both given; the server's record must show the device's content.
        network->startRequest(target, QByteArray("not these bytes"), "POST", &device, &context, calls.callback(), {}, {});
        break;
    case Verb::PutDevice:
        network->putAsync(target, &device, &context, calls.callback());
        break;
    case Verb::PutWithBytes:
        network->startRequest(target, QByteArray("not these bytes"), "PUT", &device, &context, calls.callback(), {}, {});
        break;
    }
    QTRY_COMPARE_WITH_TIMEOUT(calls.responses.size(), 1, kWaitMs);
    QCOMPARE(calls.responses.first().qtError, 0);
    QCOMPARE(calls.responses.first().httpStatus, 200);
    QCOMPARE(calls.responses.first().body, answer);
    // Looked up by the path without its query, while the record itself holds the path with the
    // query, which shows that the query was sent unchanged.
    const QJsonArray records = m_double.received(path);
    QCOMPARE(records.size(), 1);
    const QJsonObject record = records.first().toObject();
    QCOMPARE(record.value("method").toString(), method);
    QCOMPARE(record.value("path").toString(), path + QStringLiteral("?q=1&r=two"));
    QCOMPARE(fromBase64(record.value("body")), sent);
    QCOMPARE(record.value("headers").toObject().value("x-verb-test").toString(), QStringLiteral("yes"));
}

void TestNetworkManager::abortBeforeStartDoesNothing()
{
    // Hold the network thread so that the abort comes before the request has started there.
    QSemaphore entered;
    // Two semaphores are needed: entered tells that the network thread has reached the block,
    // release lets it go on. Waiting for entered before calling get() ensures that the request
    // cannot start until release is given.
    QSemaphore release;
    QMetaObject::invokeMethod(
        NetworkManager::instance(),
        [&] {
            entered.release();
            release.acquire();
        },
        Qt::QueuedConnection);
    QVERIFY(entered.tryAcquire(1, kWaitMs));
    Calls calls;
    QObject context;
    NetworkReplyHandle *handle = NetworkManager::instance()->get(request(QStringLiteral("/t/abortearly")), &context,
                                                                 calls.callback());
    // There is no reply to abort yet, and the call is not remembered for later: the request still
    // goes out once and ends with a normal "ok".
    handle->abort();
    release.release();
    QTRY_COMPARE_WITH_TIMEOUT(calls.responses.size(), 1, kWaitMs);
    QCOMPARE(calls.responses.first().qtError, 0);
    QCOMPARE(calls.responses.first().body, QByteArray("ok"));
    QCOMPARE(m_double.received(QStringLiteral("/t/abortearly")).size(), 1);
}

void TestNetworkManager::abortAfterStartGivesCanceled()
{
    // The delay is far longer than the abort should take but shorter than kWaitMs. If the abort
    // had no effect, the normal answer would arrive after 15 s and fail the error check below.
    QVERIFY(m_double.script({{"path", "/t/abortlate"}, {"delay_ms", 15000}}));
    Calls calls;
    QObject context;
    const QPointer<NetworkReplyHandle> handle =
        NetworkManager::instance()->get(request(QStringLiteral("/t/abortlate")), &context, calls.callback());
    // The double holds the reply once it has the request: the reply exists by then.
    QTRY_COMPARE_WITH_TIMEOUT(m_double.received(QStringLiteral("/t/abortlate")).size(), 1, kWaitMs);
    QVERIFY(handle);
    handle->abort();
    QTRY_COMPARE_WITH_TIMEOUT(calls.responses.size(), 1, kWaitMs);
    QCOMPARE(calls.responses.first().qtError, int(QNetworkReply::OperationCanceledError));
    QCOMPARE(calls.responses.first().httpStatus, 0);
    // The handle is released after an aborted request just as after a completed one.
    QTRY_VERIFY_WITH_TIMEOUT(handle.isNull(), kWaitMs);
}

void TestNetworkManager::transferTimeoutIsReportedAsTimeout()
{
    QVERIFY(m_double.script({{"path", "/t/slow"}, {"delay_ms", 10000}}));
    QNetworkRequest target = request(QStringLiteral("/t/slow"));
    // The limit of 300 ms runs out long before the scripted answer at 10000 ms. The caller must
    // see TimeoutError, which differs from the OperationCanceledError that its own abort()
    // produces.
    target.setTransferTimeout(300);
    Calls calls;
    QObject context;
    NetworkManager::instance()->get(target, &context, calls.callback());
    QTRY_COMPARE_WITH_TIMEOUT(calls.responses.size(), 1, kWaitMs);
    QCOMPARE(calls.responses.first().qtError, int(QNetworkReply::TimeoutError));
    QCOMPARE(calls.responses.first().httpStatus, 0);
}

void TestNetworkManager::synchronousOperations_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("status");
    // When false, null is passed for both the error and the status, and only the body and the
    // server's record are checked.
    QTest::addColumn<bool>("outPointers");
    QTest::newRow("postSync bytes, null out pointers") << "postBytes" << 200 << false;
    QTest::newRow("postSync device, null out pointers") << "postDevice" << 200 << false;
    QTest::newRow("putSync device, null out pointers") << "putDevice" << 200 << false;
    QTest::newRow("postSync bytes, 404") << "postBytes" << 404 << true;
    QTest::newRow("putSync device, 503") << "putDevice" << 503 << true;
}

void TestNetworkManager::synchronousOperations()
{
    QFETCH(QString, operation);
    QFETCH(int, status);
    QFETCH(bool, outPointers);
    // Operation and status are both in the path, so a row scripted with 404 leaves the 200 row of
    // the same operation alone, and each path gets exactly one request.
    const QString path = QStringLiteral("/t/sync-%1-%2").arg(operation).arg(status);
    if (status != 200)
        QVERIFY(m_double.script({{"path", path}, {"status", status}, {"body", "refused"}}));
    QBuffer device;
    device.setData("sync body");
    QVERIFY(device.open(QIODevice::ReadOnly));
    // Both start with values that no row expects, so an output the call fails to write is noticed.
    QNetworkReply::NetworkError error = QNetworkReply::UnknownNetworkError;
    int httpStatus = -1;
    QNetworkReply::NetworkError *errorOut = outPointers ? &error : nullptr;
    int *statusOut = outPointers ? &httpStatus : nullptr;
    NetworkManager *network = NetworkManager::instance();
    QByteArray body;
    if (operation == QLatin1String("postBytes"))
        body = network->postSync(request(path), QByteArray("sync body"), errorOut, statusOut);
    else if (operation == QLatin1String("postDevice"))
        body = network->postSync(request(path), &device, errorOut, statusOut);
    else
        body = network->putSync(request(path), &device, errorOut, statusOut);
    // An HTTP error does not empty the result: the text "refused" sent with 404 or 503 is returned
    // as the body.
    QCOMPARE(body, status == 200 ? QByteArray("ok") : QByteArray("refused"));
    if (outPointers) {
        QCOMPARE(httpStatus, status);
        // Rows with out pointers use only 404 and 503, so anything other than 404 means 503 here;
        // a row with another status needs its own case.
        QCOMPARE(error, status == 404 ? QNetworkReply::ContentNotFoundError : QNetworkReply::ServiceUnavailableError);
    }
    const QJsonArray records = m_double.received(path);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().toObject().value("method").toString(),
             operation == QLatin1String("putDevice") ? QStringLiteral("PUT") : QStringLiteral("POST"));
    QCOMPARE(fromBase64(records.first().toObject().value("body")), QByteArray("sync body"));
}

void TestNetworkManager::synchronousOperationOnThreadWithoutLoop()
{
    const QNetworkRequest target = request(QStringLiteral("/t/syncthread"));
    QByteArray body;
    int status = 0;
    // QThread::create runs just this function and never enters exec(), so postSync has to complete
    // without an event loop provided by its caller.
    std::unique_ptr<QThread> thread(QThread::create([&] {
        body = NetworkManager::instance()->postSync(target, QByteArray("from a plain thread"), nullptr, &status);
    }));
    thread->start();
    // body and status are plain variables written by the other thread; they may be read only after
    // wait() has returned true.
    QVERIFY(thread->wait(kWaitMs));
    QCOMPARE(body, QByteArray("ok"));
    QCOMPARE(status, 200);
}

void TestNetworkManager::sequentialPostsReuseOneConnection()
{
    NetworkManager::instance()->clearCaches();
    // Each postSync returns before the next begins, so requests never overlap and one connection
    // is enough for all ten.
    for (int i = 0; i < 10; ++i) {
        int status = 0;
        QCOMPARE(NetworkManager::instance()->postSync(request(QStringLiteral("/t/reuse")), QByteArray::number(i),
                                                      nullptr, &status),
                 QByteArray("ok"));
        QCOMPARE(status, 200);
    }
    const QJsonArray records = m_double.received(QStringLiteral("/t/reuse"));
    QCOMPARE(records.size(), 10);
    const int clientPort = records.first().toObject().value("client_port").toInt();
    // toInt() gives 0 for a missing key, so without this check ten records lacking the port would
    // compare equal and pass.
    QVERIFY(clientPort > 0);
    for (int i = 0; i < records.size(); ++i) {
        QCOMPARE(fromBase64(records.at(i).toObject().value("body")), QByteArray::number(i));
        // The client's port identifies the TCP connection: a new connection would normally come
        // from another port, so ten equal values show reuse.
        QCOMPARE(records.at(i).toObject().value("client_port").toInt(), clientPort);
        QCOMPARE(records.at(i).toObject().value("port").toInt(), m_double.primaryPort());
    }
}

// Provides main() with a QCoreApplication, whose event loop the waiting macros spin. The include
// after it is needed because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestNetworkManager)
#include "tst_networkmanager.moc"
