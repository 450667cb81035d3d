#pragma once

#include "NetWork/NetworkResponse.h"

#include <QHash>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QReadWriteLock>

#include <functional>
#include <memory>

class NetworkReplyHandle;
struct NetworkReplyState;
class QIODevice;
class QNetworkAccessManager;
class QThread;

// Runs an asynchronous request to its end in a local event loop: start issues it with the given
// context and completion; the answer's body is returned, its error and HTTP status written where
// asked.
QByteArray waitForResponse(const std::function<void(QObject *context,
                                                    std::function<void(const NetworkResponse &)> done)> &start,
                           QNetworkReply::NetworkError *error, int *httpStatus);

// The launcher's shared HTTP client. One access manager lives on the thread
// "NetworkManagerThread"; callers on any thread issue requests and receive each outcome as a
// NetworkResponse through a callback that runs queued on the issuing thread, and only while the
// context object given with the request exists. The manager sends requests exactly as given
// (no time-out, redirect, proxy or cache setting of its own) and never retries.
class NetworkManager : public QObject
{
    Q_OBJECT
public:
    static NetworkManager *instance();

    NetworkReplyHandle *get(const QNetworkRequest &request, QObject *context, NetworkCallback callback);
    // GET whose body must have the given MD5 (hex, any case, blanks around ignored); the trace
    // id goes only into the mismatch warning.
    NetworkReplyHandle *get(const QNetworkRequest &request, QObject *context, NetworkCallback callback,
                            const QString &expectedMd5, const QString &traceId);
    NetworkReplyHandle *head(const QNetworkRequest &request, QObject *context, NetworkCallback callback);
    NetworkReplyHandle *postAsync(const QNetworkRequest &request, const QByteArray &body, QObject *context,
                                  NetworkCallback callback);
    // The device belongs to the caller and must stay open until the request has completed.
    NetworkReplyHandle *putAsync(const QNetworkRequest &request, QIODevice *device, QObject *context,
                                 NetworkCallback callback);

    // Block the calling thread in a local event loop until the request has completed; the out
    // pointers may be null.
    QByteArray postSync(const QNetworkRequest &request, const QByteArray &body,
                        QNetworkReply::NetworkError *error, int *httpStatus);
    QByteArray postSync(const QNetworkRequest &request, QIODevice *device,
                        QNetworkReply::NetworkError *error, int *httpStatus);
    QByteArray putSync(const QNetworkRequest &request, QIODevice *device,
                       QNetworkReply::NetworkError *error, int *httpStatus);

    // Every verb goes through here; method is "GET", "HEAD", "POST" or "PUT".
    NetworkReplyHandle *startRequest(const QNetworkRequest &request, const QByteArray &body,
                                     const QByteArray &method, QIODevice *device, QObject *context,
                                     NetworkCallback callback, const QString &expectedMd5,
                                     const QString &traceId);

    // Aborts what is in flight (waiting up to 3000 ms for it to finish), deletes the access
    // manager and stops the thread. Called from a thread other than the network thread; runs
    // once, later calls do nothing. Requests issued afterwards deliver qtError 99.
    void shutdown();
    // Clears the access manager's access and connection caches on the network thread.
    void clearCaches();

private:
    struct Request;

    NetworkManager();
    ~NetworkManager() override;
    Q_DISABLE_COPY_MOVE(NetworkManager)

    static void shutdownAtExit();

    void watchReachability();
    void createAccessManager();
    void startOnThread(const std::shared_ptr<Request> &request);
    void completeOnThread(QNetworkReply *reply, const std::shared_ptr<Request> &request);
    void abortInFlightOnThread();
    QByteArray runSync(const QNetworkRequest &request, const QByteArray &body, const QByteArray &method,
                       QIODevice *device, QNetworkReply::NetworkError *error, int *httpStatus);
    static void deliver(const std::shared_ptr<Request> &request, const NetworkResponse &response);
    static void deliverCreationFailure(const std::shared_ptr<Request> &request, bool haveAccessManager);

    QThread *m_thread = nullptr;
    QNetworkAccessManager *m_nam = nullptr;
    // The replies in flight with the state their handles share; touched on the network thread only.
    QHash<QNetworkReply *, std::shared_ptr<NetworkReplyState>> m_inFlight;
    // Guards m_accepting between issuing threads and shutdown, so that no request is posted to
    // the network thread once its shutdown step has been queued.
    QReadWriteLock m_lifeLock;
    bool m_accepting = false;
};
