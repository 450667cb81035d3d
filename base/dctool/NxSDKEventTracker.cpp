/*
 * Delivers events from two sources, live batches from the manager and batches claimed from the
 * cache on a timer. Both go through sendToServer and end in handleUploadFinished, which settles
 * what becomes of them; at exit a synchronous path reports the result to its caller instead. The
 * slots that take events call trackInit first, since the network manager and the cache connection
 * are made there. Apart from the atomic exit flag the members have no lock, so the slots have to
 * run on the tracker's thread.
 */
#include "dctool/NxSDKEventTracker.h"

#include "commontool/CommonSDKTools.h"
#include "dctool/EventCache.h"
#include "dctool/EventJson.h"
#include "dctool/EventUpload.h"
#include "dctool/EventUploadOutcome.h"
#include "groundkit_settings.h"

#include <QDateTime>
#include <QDebug>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QThreadPool>
#include <QSqlError>
#include <QTimer>

namespace {

const char kConnectionName[] = "TrackerDB";

// Text that is no number, zero and negative values all give the fallback, so a timer is never
// started with an interval of 0: "2500" gives 2500, "0" and "12s" give the fallback.
int settingMs(const std::string &value, int fallback)
{
    bool ok = false;
    const int ms = QString::fromStdString(value).toInt(&ok);
    return ok && ms > 0 ? ms : fallback;
}

// Without an HTTP answer (no connection, time-out) the attribute is invalid and this returns 0.
// With an empty body that counts as a failure worth a retry, as 0 is neither 2xx nor an
// unrecoverable status.
int replyStatus(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

NxSDKEventTracker::NxSDKEventTracker(QObject *parent)
    : QObject(parent)
{
}

NxSDKEventTracker::~NxSDKEventTracker()
{
    if (m_flushTimer) {
        m_flushTimer->stop();
        delete m_flushTimer;
        m_flushTimer = nullptr;
    }
    if (m_db.isValid()) {
        m_db.close();
        // removeDatabase needs every QSqlDatabase handle to the connection gone, so the member is
        // reset before the name is removed.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QString::fromLatin1(kConnectionName));
    }
    m_activeSyncReply.clear();
    m_networkManager.clear();
}

void NxSDKEventTracker::setExitRequested()
{
    m_exitRequested.store(true);
}

bool NxSDKEventTracker::exitRequested() const
{
    return m_exitRequested.load();
}

// Guards the asynchronous path and the flush tick. The synchronous upload does not ask it, which
// is what lets the manager still send its queue after setExitRequested().
bool NxSDKEventTracker::mayUpload() const
{
    return !m_shutdownMode && !m_exitRequested.load();
}

// Runs on the tracker's thread rather than in the constructor: the object is built on one thread
// and then moved, while timers, network manager and database connection belong to the thread that
// creates them.
void NxSDKEventTracker::trackInit()
{
    // A call queued before the thread's start signal (an exit right after start-up) initialises
    // the tracker first, so it is never handled without network manager and cache connection.
    if (m_flushTimer)
        return;
    qDebug() << "[DCTracker] trackInit";
    m_networkManager = new QNetworkAccessManager(this);
    initDatabase();
    // This pointer doubles as the mark of a finished set-up, so it is assigned after the network
    // manager and the cache connection exist.
    m_flushTimer = new QTimer(this);
    connect(m_flushTimer, &QTimer::timeout, this, &NxSDKEventTracker::flushStoredEvents);
    m_flushTimer->setSingleShot(false);
    m_flushTimer->start(settingMs(groundkit::settings::eventFlushIntervalMs(), 10000));
    // The first refresh runs here, before ready(), and the manager holds back its ordinary batches
    // until that signal.
    refreshNetworkCaches();
    m_cacheRefreshTimer = new QTimer(this);
    m_cacheRefreshTimer->setSingleShot(false);
    // Later refreshes go to the thread pool, so a slow one does not hold up uploads on this
    // thread. The job calls a static method and touches no member, so it may outlast the tracker.
    connect(m_cacheRefreshTimer, &QTimer::timeout, this,
            [] { QThreadPool::globalInstance()->start([] { NxSDKEventTracker::refreshNetworkCaches(); }); });
    m_cacheRefreshTimer->start(settingMs(groundkit::settings::eventNetworkRefreshMs(), 120000));
    emit ready();
}

void NxSDKEventTracker::refreshNetworkCaches()
{
    CommonSDKTools::refreshAllMacAddressesCache();
    CommonSDKTools::refreshIpCache();
    CommonSDKTools::refreshNetworkPriority();
}

void NxSDKEventTracker::initDatabase()
{
    // With the cache disabled m_db is never opened, and flushStoredEvents then returns at its
    // isOpen() check.
    if (!EventCache::enabled()) {
        qInfo() << "[DCTracker] initDatabase skipped (event cache disabled)";
        return;
    }
    // Said at start-up, so an unusable cache is known before any event depends on it.
    if (!EventCache::openConnection(QString::fromLatin1(kConnectionName), &m_db) && !m_db.isOpen())
        qWarning() << "[DCTracker] initDatabase-open database failed:" << m_db.lastError().text();
}

bool NxSDKEventTracker::saveToDatabase(const QList<QJsonObject> &events)
{
    return EventCache::saveToDatabase(m_db, events);
}

bool NxSDKEventTracker::claimStoredEvents(QList<QJsonObject> *events, QStringList *batchIds, QString *leaseToken)
{
    EventCache::Claim claim;
    // On failure the outputs stay untouched. After a success the same ids and token must go to
    // removeClaimedBatches or releaseClaimedBatches to settle the claim.
    if (!EventCache::claimStoredEvents(m_db, QDateTime::currentMSecsSinceEpoch(), &claim))
        return false;
    *events = claim.events;
    *batchIds = claim.batchIds;
    *leaseToken = claim.leaseToken;
    return true;
}

void NxSDKEventTracker::releaseClaimedBatches(const QStringList &batchIds, const QString &leaseToken)
{
    EventCache::releaseClaimedBatches(m_db, batchIds, leaseToken);
}

void NxSDKEventTracker::removeClaimedBatches(const QStringList &batchIds, const QString &leaseToken)
{
    EventCache::removeClaimedBatches(m_db, batchIds, leaseToken);
}

QList<QJsonObject> NxSDKEventTracker::eventItemsToJsonBatch(const QList<EventItem> &batch)
{
    return EventJson::eventItemsToJsonBatch(batch);
}

bool NxSDKEventTracker::persistJsonBatchToCacheDb(const char *connectionName, const QList<QJsonObject> &batch)
{
    return EventCache::persistJsonBatchToCacheDb(connectionName, batch);
}

void NxSDKEventTracker::trackEvent(const QList<EventItem> &batch)
{
    trackInit();
    QList<EventItem> named;
    for (const EventItem &item : batch) {
        if (item.name.isEmpty())
            qDebug() << "[DCTracker]" << "item.key.isEmpty:" << item.params;
        else
            named.append(item);
    }
    // Events without a name are gone by now and this filter may remove more; a batch left with
    // nothing is neither sent nor stored.
    const QList<QJsonObject> objects = EventJson::filterEventsWithRequiredFields(eventItemsToJsonBatch(named));
    if (objects.isEmpty())
        return;
    // Once the program winds down nothing new leaves through the network: the exit path owns
    // the uploads then, and the batch is kept for the next run.
    if (!mayUpload())
        saveToDatabase(objects);
    else
        sendToServer(objects, {}, {});
}

void NxSDKEventTracker::enterShutdownMode()
{
    // Set before the aborts below: abort() emits finished at once, so handleUploadFinished runs
    // inside that loop, when no new upload may start.
    m_shutdownMode = true;
    if (m_flushTimer)
        m_flushTimer->stop();
    if (m_cacheRefreshTimer)
        m_cacheRefreshTimer->stop();
    // An upload still under way would end with this thread, its events neither sent nor kept:
    // ended here, its failure handling keeps live events in the cache and gives claimed
    // batches back, for the next run to send.
    if (m_networkManager) {
        // findChildren returns a list of its own, and finished replies are freed through
        // deleteLater, so the pointers hold while the handlers run. Replies already finished are
        // skipped, as their outcome has been handled.
        for (QNetworkReply *reply : m_networkManager->findChildren<QNetworkReply *>()) {
            if (reply->isRunning())
                reply->abort();
        }
    }
}

void NxSDKEventTracker::flushStoredEvents()
{
    // Without a collector nothing could be sent: claiming would only write leases to the file
    // every program shares and release them again, tick after tick.
    if (!mayUpload() || !m_db.isOpen() || !EventUpload::isConfigured())
        return;
    QList<QJsonObject> events;
    QStringList ids;
    QString token;
    if (!claimStoredEvents(&events, &ids, &token))
        return;
    // A claim may hold batches that yielded no usable event. Those are removed, or they would come
    // back with later claims.
    if (!events.isEmpty())
        sendToServer(events, ids, token);
    else if (!ids.isEmpty())
        removeClaimedBatches(ids, token);
}

// Reaches the tracker while postJsonBatchToServerAndWait is waiting, because its local event loop
// still runs calls queued to this thread. The abort makes the reply finish, which ends that loop
// early.
void NxSDKEventTracker::abortActiveSyncUpload()
{
    if (!m_activeSyncReply)
        return;
    qWarning() << "[DCTracker] abortActiveSyncUpload";
    m_activeSyncReply->abort();
}

void NxSDKEventTracker::sendToServer(const QList<QJsonObject> &events, const QStringList &batchIds,
                                     const QString &leaseToken)
{
    // Both callers hand over only events with the required fields and never an empty list: live
    // ones filtered in trackEvent, cached ones checked as they are claimed.
    const QByteArray body = m_networkManager && mayUpload() ? EventUpload::buildEventUploadBody(events) : QByteArray();
    if (body.isEmpty()) {
        if (!m_networkManager)
            qWarning() << "[DCTracker] sendToServer: network manager not ready";
        // Not sent: a claimed batch goes back for a later tick, live events into the cache.
        if (!batchIds.isEmpty())
            releaseClaimedBatches(batchIds, leaseToken);
        else
            saveToDatabase(events);
        return;
    }
    // The post below still goes out when the network seems offline, just without cached
    // connections and credentials; a failure is then handled like any other.
    if (EventUploadOutcome::isNetworkNotOnline()) {
        m_networkManager->clearAccessCache();
        m_networkManager->clearConnectionCache();
    }
    QNetworkReply *reply = m_networkManager->post(EventUpload::makeRequest(EventUpload::kAsyncTimeoutMs), body);
    // The lambda keeps its own copies of events, ids and token, since the caller's lists are gone
    // when the reply finishes. With this as context it is not called once the tracker is
    // destroyed.
    connect(reply, &QNetworkReply::finished, this, [this, reply, events, batchIds, leaseToken] {
        const int status = replyStatus(reply);
        const QByteArray answer = reply->readAll();
        handleUploadFinished(events, batchIds, leaseToken, status, answer, reply->error(), reply->errorString());
        reply->deleteLater();
    });
}

// Settles one asynchronous upload. Batch ids tell the origins apart: claimed events are still in
// the cache, so their batches are removed or released, while live events exist in memory alone and
// must be saved to survive. With an empty body, 200 removes a claimed batch, 503 releases it or
// saves live events, and 510 gives up either kind.
void NxSDKEventTracker::handleUploadFinished(const QList<QJsonObject> &events, const QStringList &batchIds,
                                             const QString &leaseToken, int status, const QByteArray &body,
                                             QNetworkReply::NetworkError error, const QString &errorText)
{
    const EventUploadOutcome::Outcome outcome = EventUploadOutcome::classifyUploadOutcome(status, body);
    const bool claimed = !batchIds.isEmpty();
    if (outcome.success) {
        if (claimed)
            removeClaimedBatches(batchIds, leaseToken);
        return;
    }
    qWarning() << "[DCTracker] Upload failed;" << QString::fromUtf8(body) << "network_error=" << int(error)
               << errorText << "http" << status;
    if (outcome.unrecoverable) {
        if (claimed) {
            qWarning() << "[DCTracker] discard claimed cached batches, HTTP" << status;
            removeClaimedBatches(batchIds, leaseToken);
        } else {
            qWarning() << "[DCTracker] drop upload batch, HTTP" << status << "(not persisted to cache)";
        }
        return;
    }
    if (claimed) {
        releaseClaimedBatches(batchIds, leaseToken);
    } else {
        qWarning() << "[DCTracker] persist failed upload to local storage";
        saveToDatabase(events);
    }
}

// Sends one batch and waits for the answer in a local event loop. True means nothing is left to
// keep, also when no event passed the filter. On false the caller should store the events, unless
// *unrecoverableOut is set, which means drop them.
bool NxSDKEventTracker::postJsonBatchToServerAndWait(const QList<QJsonObject> &events, int timeoutMs,
                                                     bool *unrecoverableOut)
{
    // Preset, so that each early return and the time-out report a failure worth storing.
    if (unrecoverableOut)
        *unrecoverableOut = false;
    const QList<QJsonObject> filtered = EventJson::filterEventsWithRequiredFields(events);
    if (filtered.isEmpty())
        return true;
    if (!m_networkManager) {
        qWarning() << "[DCTracker] postJsonBatchToServerAndWait: network manager not ready";
        return false;
    }
    const int transferMs = timeoutMs > 0 ? timeoutMs : EventUpload::kSyncDefaultTimeoutMs;
    const QByteArray body = EventUpload::buildEventUploadBody(filtered);
    if (body.isEmpty())
        return false;
    if (EventUploadOutcome::isNetworkNotOnline()) {
        m_networkManager->clearAccessCache();
        m_networkManager->clearConnectionCache();
        qWarning() << "[DCTracker] postJsonBatchToServerAndWait: network appears offline, skip upload";
        return false;
    }
    QNetworkReply *reply = m_networkManager->post(EventUpload::makeRequest(transferMs), body);
    if (!reply)
        return false;
    m_activeSyncReply = reply;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Both the reply and the timer end the loop through quit(); this flag tells which of them it
    // was.
    bool finished = false;
    bool success = false;
    bool unrecoverable = false;
    // Writes to this function's locals by reference, so it must not run after the return. The loop
    // is its context object, and the time-out path disconnects it.
    connect(reply, &QNetworkReply::finished, &loop, [&, reply] {
        // Other queued calls can run while the loop waits, so the pointer is cleared only if it
        // still names this reply.
        if (m_activeSyncReply == reply)
            m_activeSyncReply.clear();
        const int status = replyStatus(reply);
        const QByteArray answer = reply->readAll();
        const EventUploadOutcome::Outcome outcome = EventUploadOutcome::classifyUploadOutcome(status, answer);
        success = outcome.success;
        unrecoverable = outcome.unrecoverable;
        if (!success)
            qWarning() << "[DCTracker] sync upload failed;" << QString::fromUtf8(answer) << "http" << status
                       << reply->errorString();
        finished = true;
        reply->deleteLater();
        loop.quit();
    });
    // The request's own time-out counts time without progress, so a slow but steady transfer could
    // outlast it; this timer bounds the whole wait. It never goes below a second: 500 waits 1000,
    // 12000 waits 12000.
    timer.start(qMax(timeoutMs, 1000));
    loop.exec();
    if (finished) {
        if (unrecoverableOut)
            *unrecoverableOut = unrecoverable;
        return success;
    }
    qWarning() << "[DCTracker] sync upload timed out after ms" << timeoutMs;
    if (m_activeSyncReply == reply)
        m_activeSyncReply.clear();
    // Disconnected before the abort, which emits finished at once and would otherwise run the
    // lambda in the middle of this clean-up.
    disconnect(reply, nullptr, &loop, nullptr);
    reply->abort();
    reply->deleteLater();
    return false;
}

bool NxSDKEventTracker::uploadEventItemsToServerAndWait(const QList<EventItem> &batch, int timeoutMs,
                                                        bool *discardUnrecoverableOut)
{
    trackInit();
    return postJsonBatchToServerAndWait(eventItemsToJsonBatch(batch), timeoutMs, discardUnrecoverableOut);
}

// Stores the batch without the field filter, as cached events are checked when they are claimed.
// On false the manager writes the batch through its own fallback connection.
bool NxSDKEventTracker::saveToDataBaseOnExit(const QList<EventItem> &batch)
{
    trackInit();
    return saveToDatabase(eventItemsToJsonBatch(batch));
}
