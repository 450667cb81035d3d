#include "NetWork/NetworkManager.h"

#include "NetWork/NetworkReplyHandle.h"
#include "NetWork/NetworkReplyState.h"
#include "commontool/ServiceTls.h"
#include "log/NxSdkTraceLogManager.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslError>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <QDebug>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>

#include <atomic>
#endif

namespace {

constexpr int kShutdownWaitMs = 3000;
constexpr int kShutdownSliceMs = 50;
constexpr int kMd5MismatchBusinessError = 7;
const char kCreationFailureText[] = "NetworkManager: failed to create network reply";
const char kMd5FailureText[] = "md5 check failed";

// A signed content-host address carries its token in the query: the warning shows the names only.
QString maskedUrl(QUrl url)
{
    if (url.hasQuery()) {
        QUrlQuery query(url);
        QList<QPair<QString, QString>> items = query.queryItems(QUrl::FullyEncoded);
        for (auto &item : items) {
            if (!item.second.isEmpty())
                item.second = QStringLiteral("***");
        }
        query.setQueryItems(items);
        url.setQuery(query);
    }
    return url.toString(QUrl::RemoveUserInfo);
}

QString withoutAddresses(QString text)
{
    static const QRegularExpression address(QStringLiteral("https?://\\S+"),
                                            QRegularExpression::CaseInsensitiveOption);
    return text.replace(address, QStringLiteral("[url]"));
}

// A closure posted through Qt's event queue to run on another thread. The queue synchronises
// under locks that ThreadSanitizer cannot see (Qt is not instrumented), so the closure, which Qt
// stores on the posting thread and runs on the other, would be reported as a race. The hand-over
// is marked once Qt has stored the closure (its move into Qt's slot object) and taken first thing
// where it runs, before the closure is read; what the call did is handed back the same way to
// whoever destroys the closure. The marks are nothing in any other build.
#if defined(__SANITIZE_THREAD__)
char g_handOverToken;
#endif

void markHandOver()
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(&g_handOverToken);
#endif
}

void markTakeOver()
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(&g_handOverToken);
    // The closure's reads must not be moved ahead of the mark.
    std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

template <typename Function>
class HandedOver
{
public:
    explicit HandedOver(Function function)
        : m_function(std::move(function))
    {
    }
    HandedOver(HandedOver &&other)
        : m_function(std::move(other.m_function))
    {
        markHandOver();
    }
    HandedOver(const HandedOver &other)
        : m_function(other.m_function)
    {
        markHandOver();
    }
    HandedOver &operator=(const HandedOver &) = delete;
    HandedOver &operator=(HandedOver &&) = delete;
    // Qt destroys the closure on the thread that ran it, or on the poster once a waited-for call
    // has run: either way after the call.
    ~HandedOver() { markTakeOver(); }

    void operator()()
    {
        markTakeOver();
        m_function();
        markHandOver();
    }

private:
    Function m_function;
};

template <typename Function>
bool invokeHandedOver(QObject *target, Function function, Qt::ConnectionType type)
{
    return QMetaObject::invokeMethod(target, HandedOver<Function>(std::move(function)), type);
}

} // namespace

// One request as captured on the issuing thread and carried to the network thread and back.
struct NetworkManager::Request
{
    QNetworkRequest request;
    QByteArray body;
    QByteArray method;
    QIODevice *device = nullptr;
    QString expectedMd5;
    QString traceId;
    std::shared_ptr<NetworkReplyState> state;
    QPointer<QObject> context;
    QPointer<NetworkReplyHandle> handle;
    bool hadContext = false;
    QObject *anchor = nullptr;
    NetworkCallback callback;
};

NetworkManager *NetworkManager::instance()
{
    static NetworkManager manager;
    return &manager;
}

NetworkManager::NetworkManager()
{
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("NetworkManagerThread"));
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        qWarning().noquote() << "[NetworkManager] constructed off the QCoreApplication thread;"
                                " QNetworkInformation should be initialized on the main thread, this may crash on exit.";
    }
    // Every reply is verified against the process default: Qt's roots plus the services' CA file.
    QSslConfiguration::setDefaultConfiguration(ServiceTls::configuration());
    watchReachability();
    m_thread->start(QThread::InheritPriority);
    moveToThread(m_thread);
    invokeHandedOver(this, [this] { createAccessManager(); }, Qt::BlockingQueuedConnection);
    m_accepting = true;
    // The instance is destroyed after the application object; the thread must not outlive it.
    qAddPostRoutine(&NetworkManager::shutdownAtExit);
}

NetworkManager::~NetworkManager()
{
    shutdown();
}

void NetworkManager::shutdownAtExit()
{
    instance()->shutdown();
}

void NetworkManager::watchReachability()
{
    if (!QCoreApplication::instance())
        return;
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation *information = QNetworkInformation::instance();
    if (!information)
        return;
    connect(information, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                qWarning() << "[NetworkManager] reachability changed to" << reachability << ", clearing QNAM caches";
                if (m_nam) {
                    m_nam->clearAccessCache();
                    m_nam->clearConnectionCache();
                }
            });
}

void NetworkManager::createAccessManager()
{
    m_nam = new QNetworkAccessManager;
    connect(m_nam, &QNetworkAccessManager::sslErrors, this, [](QNetworkReply *, const QList<QSslError> &errors) {
        // Never ignored: the reply ends with SslHandshakeFailedError and is delivered as such.
        qDebug() << "[NetworkManager] TLS errors:" << errors;
    });
}

NetworkReplyHandle *NetworkManager::get(const QNetworkRequest &request, QObject *context, NetworkCallback callback)
{
    return startRequest(request, {}, "GET", nullptr, context, std::move(callback), {}, {});
}

NetworkReplyHandle *NetworkManager::get(const QNetworkRequest &request, QObject *context, NetworkCallback callback,
                                        const QString &expectedMd5, const QString &traceId)
{
    return startRequest(request, {}, "GET", nullptr, context, std::move(callback), expectedMd5, traceId);
}

NetworkReplyHandle *NetworkManager::head(const QNetworkRequest &request, QObject *context, NetworkCallback callback)
{
    return startRequest(request, {}, "HEAD", nullptr, context, std::move(callback), {}, {});
}

NetworkReplyHandle *NetworkManager::postAsync(const QNetworkRequest &request, const QByteArray &body,
                                              QObject *context, NetworkCallback callback)
{
    return startRequest(request, body, "POST", nullptr, context, std::move(callback), {}, {});
}

NetworkReplyHandle *NetworkManager::putAsync(const QNetworkRequest &request, QIODevice *device, QObject *context,
                                             NetworkCallback callback)
{
    return startRequest(request, {}, "PUT", device, context, std::move(callback), {}, {});
}

QByteArray NetworkManager::postSync(const QNetworkRequest &request, const QByteArray &body,
                                    QNetworkReply::NetworkError *error, int *httpStatus)
{
    return runSync(request, body, "POST", nullptr, error, httpStatus);
}

QByteArray NetworkManager::postSync(const QNetworkRequest &request, QIODevice *device,
                                    QNetworkReply::NetworkError *error, int *httpStatus)
{
    return runSync(request, {}, "POST", device, error, httpStatus);
}

QByteArray NetworkManager::putSync(const QNetworkRequest &request, QIODevice *device,
                                   QNetworkReply::NetworkError *error, int *httpStatus)
{
    return runSync(request, {}, "PUT", device, error, httpStatus);
}

QByteArray NetworkManager::runSync(const QNetworkRequest &request, const QByteArray &body, const QByteArray &method,
                                   QIODevice *device, QNetworkReply::NetworkError *error, int *httpStatus)
{
    return waitForResponse(
        [&](QObject *context, std::function<void(const NetworkResponse &)> done) {
            startRequest(request, body, method, device, context, std::move(done), {}, {});
        },
        error, httpStatus);
}

QByteArray waitForResponse(const std::function<void(QObject *context,
                                                    std::function<void(const NetworkResponse &)> done)> &start,
                           QNetworkReply::NetworkError *error, int *httpStatus)
{
    QObject context;
    QEventLoop loop;
    NetworkResponse response;
    bool done = false;
    start(&context, [&](const NetworkResponse &outcome) {
        response = outcome;
        done = true;
        loop.quit();
    });
    if (!done)
        loop.exec();
    if (error)
        *error = static_cast<QNetworkReply::NetworkError>(response.qtError);
    if (httpStatus)
        *httpStatus = response.httpStatus;
    return response.body;
}

NetworkReplyHandle *NetworkManager::startRequest(const QNetworkRequest &request, const QByteArray &body,
                                                 const QByteArray &method, QIODevice *device, QObject *context,
                                                 NetworkCallback callback, const QString &expectedMd5,
                                                 const QString &traceId)
{
    auto state = std::make_shared<NetworkReplyState>();
    // A context on another thread cannot be the handle's parent; the anchor owns it then.
    const bool contextHere = context && context->thread() == QThread::currentThread();
    auto *handle = new NetworkReplyHandle(state, contextHere ? context : nullptr);
    auto *anchor = new QObject;
    if (!contextHere)
        handle->setParent(anchor);

    auto captured = std::make_shared<Request>();
    captured->request = request;
    captured->body = body;
    captured->method = method;
    captured->device = device;
    captured->expectedMd5 = expectedMd5;
    captured->traceId = traceId;
    captured->state = state;
    captured->context = context;
    captured->handle = handle;
    captured->hadContext = context != nullptr;
    captured->anchor = anchor;
    captured->callback = std::move(callback);

    QReadLocker lock(&m_lifeLock);
    if (!m_accepting) {
        // After shutdown there is no network thread to start on; the caller still hears back,
        // which a synchronous caller on a pool thread depends on to return at all.
        deliverCreationFailure(captured, false);
        return handle;
    }
    invokeHandedOver(this, [this, captured] { startOnThread(captured); }, Qt::AutoConnection);
    return handle;
}

void NetworkManager::startOnThread(const std::shared_ptr<Request> &request)
{
    QNetworkReply *reply = nullptr;
    if (m_nam) {
        if (request->method == "POST")
            reply = request->device ? m_nam->post(request->request, request->device)
                                    : m_nam->post(request->request, request->body);
        else if (request->method == "GET")
            reply = m_nam->get(request->request);
        else if (request->method == "HEAD")
            reply = m_nam->head(request->request);
        else if (request->method == "PUT")
            reply = m_nam->put(request->request, request->device);
    }
    if (!reply) {
        deliverCreationFailure(request, m_nam != nullptr);
        return;
    }
    {
        QMutexLocker lock(&request->state->mutex);
        request->state->reply = reply;
    }
    m_inFlight.insert(reply, request->state);
    connect(reply, &QNetworkReply::finished, this, [this, reply, request] { completeOnThread(reply, request); });
}

void NetworkManager::completeOnThread(QNetworkReply *reply, const std::shared_ptr<Request> &request)
{
    NetworkResponse response;
    // An aborted reply is closed already, and has nothing left to read.
    if (reply->isOpen())
        response.body = reply->readAll();
    response.qtError = int(reply->error());
    response.errorString = reply->errorString();
    response.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QList<QNetworkReply::RawHeaderPair> pairs = reply->rawHeaderPairs();
    for (const QNetworkReply::RawHeaderPair &pair : pairs)
        response.headers.insert(pair.first.toLower(), pair.second);

    bool abortRequested = false;
    {
        QMutexLocker lock(&request->state->mutex);
        request->state->reply = nullptr;
        abortRequested = request->state->abortRequested;
    }
    m_inFlight.remove(reply);
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();

    // Qt 6.4 ends a reply whose transfer time-out fired as a cancellation; report it as the
    // time-out it is, and keep 5 for the aborts that were asked for.
    if (response.qtError == QNetworkReply::OperationCanceledError && !abortRequested)
        response.qtError = QNetworkReply::TimeoutError;

    if (!request->expectedMd5.isEmpty()) {
        const QString actual = QString::fromLatin1(QCryptographicHash::hash(response.body, QCryptographicHash::Md5).toHex());
        const QString expected = request->expectedMd5.trimmed();
        if (actual.compare(expected, Qt::CaseInsensitive) != 0) {
            qWarning().noquote() << "[NetworkManager]"
                                 << NxSdkTraceLogManager::instance()->makeTraceLogPrefix(
                                        TraceLogEnum::LogModule::RequestSourceInfo,
                                        TraceLogEnum::RequestSourceInfoStep::NetworkResponse_Md5Mismatch,
                                        request->traceId)
                                 << "network MD5 mismatch before error override"
                                 << "httpStatus:" << response.httpStatus << "qtError:" << response.qtError
                                 << "qtErrorString:" << withoutAddresses(response.errorString)
                                 << "responseBytes:" << response.body.size() << "expectedMd5:" << expected
                                 << "actualMd5:" << actual;
            response.businessError = kMd5MismatchBusinessError;
            response.qtError = QNetworkReply::UnknownContentError;
            response.errorString = QString::fromLatin1(kMd5FailureText);
            response.body.clear();
        }
    }
    deliver(request, response);
}

void NetworkManager::deliver(const std::shared_ptr<Request> &request, const NetworkResponse &response)
{
    QObject *anchor = request->anchor;
    // The callback moves along, so whatever it holds is released on the issuing thread. The
    // anchor ends with its delivery, deleted at once: a pool thread that waited for this answer
    // in a loop of its own may never run an event loop again, so a deleteLater there would leave
    // the anchor, and the handle it owns, to the end of the thread or for ever. Qt allows the
    // receiver of a queued call to be deleted by that call.
    invokeHandedOver(
        anchor,
        [anchor, response, callback = std::move(request->callback), context = request->context,
         handle = request->handle, hadContext = request->hadContext] {
            if (context && callback)
                callback(response);
            if (hadContext && handle)
                handle->deleteLater();
            delete anchor;
        },
        Qt::QueuedConnection);
}

void NetworkManager::deliverCreationFailure(const std::shared_ptr<Request> &request, bool haveAccessManager)
{
    qWarning().noquote() << "[NetworkManager] failed to create QNetworkReply, method:"
                         << QString::fromLatin1(request->method) << "url:" << maskedUrl(request->request.url())
                         << "m_nam:" << (haveAccessManager ? "valid" : "null");
    NetworkResponse response;
    response.qtError = QNetworkReply::UnknownNetworkError;
    response.errorString = QString::fromLatin1(kCreationFailureText);
    deliver(request, response);
}

void NetworkManager::clearCaches()
{
    QReadLocker lock(&m_lifeLock);
    if (!m_accepting)
        return;
    invokeHandedOver(
        this,
        [this] {
            if (m_nam) {
                m_nam->clearAccessCache();
                m_nam->clearConnectionCache();
            }
        },
        Qt::AutoConnection);
}

void NetworkManager::shutdown()
{
    if (!m_thread || !m_thread->isRunning())
        return;
    if (QThread::currentThread() == m_thread) {
        qWarning().noquote() << "[NetworkManager] shutdown called on the network thread; ignored";
        return;
    }
    {
        QWriteLocker lock(&m_lifeLock);
        m_accepting = false;
    }
    invokeHandedOver(this, [this] { abortInFlightOnThread(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

void NetworkManager::abortInFlightOnThread()
{
    const QList<QNetworkReply *> replies = m_inFlight.keys();
    for (QNetworkReply *reply : replies) {
        const auto found = m_inFlight.constFind(reply);
        if (found == m_inFlight.constEnd())
            continue;
        {
            QMutexLocker lock(&found.value()->mutex);
            found.value()->abortRequested = true;
        }
        reply->abort();
    }
    QElapsedTimer waited;
    waited.start();
    while (!m_inFlight.isEmpty() && waited.elapsed() < kShutdownWaitMs) {
        QEventLoop slice;
        QTimer::singleShot(kShutdownSliceMs, &slice, &QEventLoop::quit);
        slice.exec();
    }
    if (!m_inFlight.isEmpty()) {
        qWarning().noquote() << "[NetworkManager] shutdown timed out waiting for" << m_inFlight.size()
                             << "in-flight reply(s)";
    }
    for (auto it = m_inFlight.cbegin(); it != m_inFlight.cend(); ++it) {
        disconnect(it.key(), nullptr, this, nullptr);
        QMutexLocker lock(&it.value()->mutex);
        it.value()->reply = nullptr;
    }
    m_inFlight.clear();
    delete m_nam;
    m_nam = nullptr;
}
