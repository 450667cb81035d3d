#pragma once

#include "groundkit_global.h"

#include "dctool/EventItem.h"

#include <QJsonObject>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <atomic>

class QNetworkAccessManager;
class QTimer;

// The worker of event tracking, living on a thread of its own: it uploads the manager's
// batches, keeps what could not be delivered in the event cache and retries the cache on a
// timer. At exit it offers a synchronous upload with a time limit and a shutdown mode in which
// nothing is sent any more.
class GROUNDKIT_EXPORT NxSDKEventTracker : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NxSDKEventTracker)

public:
    explicit NxSDKEventTracker(QObject *parent = nullptr);
    ~NxSDKEventTracker() override;

    // Set from any thread once the program winds down: from then on the tracker starts no
    // asynchronous upload and no flush tick, so it never waits on the application's thread
    // while that thread winds it down.
    void setExitRequested();
    bool exitRequested() const;

signals:
    void ready();

public slots:
    void trackEvent(const QList<EventItem> &batch);
    void trackInit();
    void enterShutdownMode();
    void abortActiveSyncUpload();
    bool saveToDataBaseOnExit(const QList<EventItem> &batch);
    bool uploadEventItemsToServerAndWait(const QList<EventItem> &batch, int timeoutMs, bool *discardUnrecoverableOut);

public:
    static QList<QJsonObject> eventItemsToJsonBatch(const QList<EventItem> &batch);
    static bool persistJsonBatchToCacheDb(const char *connectionName, const QList<QJsonObject> &batch);

private slots:
    void flushStoredEvents();

private:
    void initDatabase();
    bool saveToDatabase(const QList<QJsonObject> &events);
    bool claimStoredEvents(QList<QJsonObject> *events, QStringList *batchIds, QString *leaseToken);
    void releaseClaimedBatches(const QStringList &batchIds, const QString &leaseToken);
    void removeClaimedBatches(const QStringList &batchIds, const QString &leaseToken);
    static void refreshNetworkCaches();
    bool mayUpload() const;

    void sendToServer(const QList<QJsonObject> &events, const QStringList &batchIds, const QString &leaseToken);
    void handleUploadFinished(const QList<QJsonObject> &events, const QStringList &batchIds, const QString &leaseToken,
                              int status, const QByteArray &body, QNetworkReply::NetworkError error,
                              const QString &errorText);
    bool postJsonBatchToServerAndWait(const QList<QJsonObject> &events, int timeoutMs, bool *unrecoverableOut);

    QTimer *m_flushTimer = nullptr;
    QTimer *m_cacheRefreshTimer = nullptr;
    QPointer<QNetworkAccessManager> m_networkManager;
    QPointer<QNetworkReply> m_activeSyncReply;
    QSqlDatabase m_db;
    bool m_shutdownMode = false;
    std::atomic<bool> m_exitRequested{false};
};
