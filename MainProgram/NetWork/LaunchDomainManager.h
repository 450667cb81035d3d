#pragma once

#include "NetWork/NetworkResponse.h"

#include <QByteArray>
#include <QMutex>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

class NetworkReplyHandle;
class QObject;
class QThreadPool;

// Chooses between the launch server's primary and backup base addresses, sends launch-server
// requests as POSTs through the network manager, fails a request over to the other address
// once when the failure points at the server or the network, and keeps to the backup for ten
// minutes after a failover. The choice survives restarts in "launch_domain_state.json".
//
// The state file is written on a thread of its own, one write after the other in the order of
// the changes, so that a slow disk never holds the thread that sent the request; an answer that
// changed the state reaches its callback once the writes queued before it have ended.
class LaunchDomainManager
{
public:
    enum class ActiveDomain { Primary = 0, Backup = 1 };

    using OriginCallback = std::function<void(const NetworkResponse &, const QString &origin)>;
    // Milliseconds since the epoch.
    using Clock = std::function<qint64()>;

    static constexpr qint64 kStickyWindowMs = 600000;

    // The process instance, made on first use from the settings launchServerPrimaryUrl and
    // launchServerBackupUrl, with its state file in the launcher's application-data folder.
    static LaunchDomainManager &instance();

    // An instance of its own (tests): the two origins, the state file and the clock.
    LaunchDomainManager(const QString &primaryUrl, const QString &backupUrl, const QString &statePath,
                        Clock clock);
    // Waits for the state writes still queued.
    ~LaunchDomainManager();
    LaunchDomainManager(const LaunchDomainManager &) = delete;
    LaunchDomainManager &operator=(const LaunchDomainManager &) = delete;

    // The base address the next launch-server request is to use.
    QString currentDomainUrl();

    NetworkReplyHandle *postAsync(const QNetworkRequest &request, const QByteArray &body, QObject *context,
                                  NetworkCallback callback);
    // As postAsync; the callback also gets the origin the answer came from. The handle belongs
    // to the first attempt only.
    NetworkReplyHandle *postAsyncWithOrigin(const QNetworkRequest &request, const QByteArray &body,
                                            QObject *context, OriginCallback callback);
    // Blocks in a local event loop until the final answer (a failover resend included).
    QByteArray postSync(const QNetworkRequest &request, const QByteArray &body,
                        QNetworkReply::NetworkError *error, int *httpStatus);

    // Whether a response points at the server or the network (and so may fail over).
    static bool isProbeFailure(const NetworkResponse &response);
    // Scheme and authority of a valid URL with a host, without one trailing "/"; else empty.
    static QString originOf(const QUrl &url);

    QString primaryDomainUrl() const { return m_primaryUrl; }
    QString backupDomainUrl() const { return m_backupUrl; }
    QString domainUrl(ActiveDomain domain) const;
    bool hasDistinctBackup() const;
    bool isBackupUrl(const QUrl &url) const;
    QString statePath() const { return m_statePath; }

private:
    void onAttemptFinished(const QNetworkRequest &request, const QByteArray &body, QObject *context,
                           ActiveDomain attempt, const QString &origin, const OriginCallback &callback,
                           const NetworkResponse &response);
    void onResendFinished(QObject *context, ActiveDomain target, const OriginCallback &callback,
                          const NetworkResponse &response);
    static QNetworkRequest resendRequest(const QNetworkRequest &request, const QString &targetUrl);
    // Calls the callback on this thread, behind the state writes still queued, and only while
    // the context (when one was given) exists.
    void deliver(QObject *context, const OriginCallback &callback, const NetworkResponse &response,
                 const QString &origin);
    static void writeState(const QString &path, ActiveDomain active, qint64 stickyUntilMs);

    void stickToLocked(ActiveDomain target, bool startWindow);
    bool tryPrepareFailoverLocked(ActiveDomain failed, ActiveDomain *target);
    void recordSuccessLocked(ActiveDomain succeeded);
    bool windowRunningLocked() const;
    void saveState();
    void loadState();

    const QString m_primaryUrl;
    const QString m_backupUrl;
    const QString m_statePath;
    const Clock m_clock;

    QMutex mutex;
    ActiveDomain active = ActiveDomain::Primary;
    bool probingPrimary = false;
    qint64 stickyUntilMs = 0;

    // State writes queued or under way.
    std::atomic<int> m_writesWaiting{0};
    // One thread, so the writes keep their order; declared last, so it is gone (its queue
    // drained) before the members its writes read.
    std::unique_ptr<QThreadPool> m_writer;
};
