#include "dctool/NxSDKEventTrackerManager.h"

#include "commontool/ScreenFacts.h"

#include "dctool/EventCache.h"
#include "dctool/EventUploadOutcome.h"
#include "dctool/NxSDKEventTracker.h"
#include "groundkit_settings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <openssl/crypto.h>

#include <memory>

namespace {

std::atomic<bool> g_realtimeUpload{false};

// Threads we do not own use OpenSSL too (the network manager's own thread makes the TLS
// connections) and free their OpenSSL state only as they end, which nothing waits for. OpenSSL's
// clean-up at process exit could then run beside such a free and crash the program as it ends.
// Asked for first, as the library loads, OpenSSL leaves its state to the end of the process.
const bool g_openSslKeptToProcessEnd = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

constexpr int kMaxExitRounds = 10;
const char kExitFallbackConnection[] = "TrackerDB_ExitFallback";

int settingMs(const std::string &value, int fallback)
{
    bool ok = false;
    const int ms = QString::fromStdString(value).toInt(&ok);
    return ok && ms > 0 ? ms : fallback;
}

QHash<QString, QVariant> stamped(const QHash<QString, QVariant> &params)
{
    QHash<QString, QVariant> copy = params;
    copy.insert(QStringLiteral("client_time"),
                QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    return copy;
}

} // namespace

NxSDKEventTrackerManager &NxSDKEventTrackerManager::instance()
{
    static NxSDKEventTrackerManager manager;
    return manager;
}

NxSDKEventTrackerManager::NxSDKEventTrackerManager()
{
    EventUploadOutcome::ensureReachabilityBackendOnMainThread();
    // Events read the screen facts on the tracker thread; the GUI thread keeps them.
    ScreenFacts::install();
    qRegisterMetaType<QHash<QString, QVariant>>("QHash<QString, QVariant>");
    qRegisterMetaType<QList<EventItem>>();
    m_thread = new QThread;
    m_tracker = new NxSDKEventTracker;
    connect(m_tracker, &NxSDKEventTracker::ready, this, &NxSDKEventTrackerManager::onTrackerReady,
            Qt::QueuedConnection);
    m_tracker->moveToThread(m_thread);
    connect(m_thread, &QThread::started, m_tracker, &NxSDKEventTracker::trackInit, Qt::QueuedConnection);
    // The tracker encrypts on its thread, so OpenSSL keeps state for that thread, which it frees
    // itself only as the thread's last act, after wait() has already returned. A program that
    // ends right after the wind-down would then run OpenSSL's exit clean-up beside that free and
    // crash; freed here, while the thread still counts as running, nothing is left for it.
    connect(m_thread, &QThread::finished, m_thread, [] { OPENSSL_thread_stop(); }, Qt::DirectConnection);
    m_thread->start(QThread::InheritPriority);
    // A program that does not shut the tracker down itself has it shut down as its application
    // ends, while every static that the events read still lives; the static destructor that
    // runs later finds nothing left to do.
    if (QCoreApplication::instance())
        qAddPostRoutine(&NxSDKEventTrackerManager::shutdownAtApplicationEnd);
}

void NxSDKEventTrackerManager::shutdownAtApplicationEnd()
{
    instance().shutdown();
}

NxSDKEventTrackerManager::~NxSDKEventTrackerManager()
{
    shutdown();
}

void NxSDKEventTrackerManager::onTrackerReady()
{
    qInfo() << "[NxSDKEventTrackerManager]" << "m_tracker ready";
    m_trackerReady.store(true);
    flushQueueToTracker();
}

void NxSDKEventTrackerManager::trackEvent(const QString &eventName, const QHash<QString, QVariant> &params)
{
    const EventItem item{eventName, stamped(params)};
    bool flush = false;
    {
        QMutexLocker lock(&m_queueMutex);
        m_queue.append(item);
        if (m_exitMode)
            return;
        flush = m_trackerReady.load() && (realtimeUploadEnabled() || m_queue.size() >= m_flushThreshold);
    }
    if (flush)
        flushQueueToTracker();
}

void NxSDKEventTrackerManager::trackEventOnExit(const QString &eventName, const QHash<QString, QVariant> &params)
{
    const EventItem item{eventName, stamped(params)};
    QMutexLocker lock(&m_queueMutex);
    m_exitMode = true;
    m_queue.append(item);
}

int NxSDKEventTrackerManager::pendingCount() const
{
    QMutexLocker lock(&m_queueMutex);
    return int(m_queue.size());
}

void NxSDKEventTrackerManager::flushQueueToTracker()
{
    QList<EventItem> batch;
    {
        QMutexLocker lock(&m_queueMutex);
        if (m_exitMode || m_queue.isEmpty())
            return;
        batch.swap(m_queue);
    }
    // A batch that cannot reach the tracker is kept in the cache instead of being lost.
    if (!m_tracker) {
        qWarning() << "[NxSDKEventTrackerManager]" << "m_tracker is nullptr";
        persistExitBatchOnMainThread(batch);
        return;
    }
    NxSDKEventTracker *tracker = m_tracker;
    if (!QMetaObject::invokeMethod(tracker, [tracker, batch] { tracker->trackEvent(batch); }, Qt::QueuedConnection)) {
        qWarning() << "[NxSDKEventTrackerManager]" << "invokeMethod failed";
        persistExitBatchOnMainThread(batch);
    }
}

void NxSDKEventTrackerManager::registerAppendParamsFunction(AppendParamsFunction function)
{
    EventJson::setAppendParamsHook(std::move(function));
}

NxSDKEventTrackerManager::AppendParamsFunction NxSDKEventTrackerManager::appendParamsFunction() const
{
    return EventJson::appendParamsHook();
}

bool NxSDKEventTrackerManager::eventCacheEnabled()
{
    return EventCache::enabled();
}

void NxSDKEventTrackerManager::setEventCacheEnabled(bool enabled)
{
    EventCache::setEnabled(enabled);
}

bool NxSDKEventTrackerManager::realtimeUploadEnabled()
{
    return g_realtimeUpload.load(std::memory_order_relaxed);
}

void NxSDKEventTrackerManager::setRealtimeUploadEnabled(bool enabled)
{
    g_realtimeUpload.store(enabled, std::memory_order_relaxed);
}

bool NxSDKEventTrackerManager::invokeOnTrackerWithTimeout(NxSDKEventTracker *tracker, const std::function<bool()> &job,
                                                          int timeoutMs, const char *label, bool *jobResult)
{
    if (jobResult)
        *jobResult = false;
    if (!tracker) {
        qWarning() << "[NxSDKEventTrackerManager]" << label << "tracker is null";
        return false;
    }
    struct Flags
    {
        std::atomic<bool> done{false};
        std::atomic<bool> succeeded{false};
        std::atomic<bool> cancelled{false};
        // The waiting loop, cleared under the mutex before it goes away, so the job on the
        // other thread never touches a loop that no longer exists.
        QMutex loopMutex;
        QEventLoop *loop = nullptr;
    };
    const auto flags = std::make_shared<Flags>();
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    flags->loop = &loop;
    const auto queued = [flags, job] {
        if (flags->cancelled.load())
            return;
        flags->succeeded.store(job());
        if (flags->cancelled.load())
            return;
        flags->done.store(true);
        QMutexLocker lock(&flags->loopMutex);
        if (flags->loop)
            QMetaObject::invokeMethod(flags->loop, "quit", Qt::QueuedConnection);
    };
    if (!QMetaObject::invokeMethod(tracker, queued, Qt::QueuedConnection)) {
        flags->loop = nullptr;
        qWarning() << "[NxSDKEventTrackerManager]" << label << "invokeMethod queue failed";
        return false;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    timer.start(timeoutMs);
    if (!flags->done.load())
        loop.exec();
    {
        QMutexLocker lock(&flags->loopMutex);
        flags->loop = nullptr;
    }
    const bool done = flags->done.load();
    if (!done) {
        flags->cancelled.store(true);
        QMetaObject::invokeMethod(tracker, "abortActiveSyncUpload", Qt::QueuedConnection);
    }
    const bool succeeded = done && flags->succeeded.load();
    if (jobResult)
        *jobResult = succeeded;
    if (done)
        qInfo() << "[NxSDKEventTrackerManager]" << label << "completed in ms =" << elapsed.elapsed()
                << "fnSucceeded =" << succeeded;
    else
        qWarning() << "[NxSDKEventTrackerManager]" << label << "timeout after ms =" << elapsed.elapsed()
                   << "fnSucceeded =" << succeeded;
    return done;
}

QList<EventItem> NxSDKEventTrackerManager::takeQueue()
{
    QList<EventItem> batch;
    QMutexLocker lock(&m_queueMutex);
    batch.swap(m_queue);
    return batch;
}

void NxSDKEventTrackerManager::finalFlushOnExit()
{
    {
        QMutexLocker lock(&m_queueMutex);
        m_exitMode = true;
    }
    // From here on the tracker starts no upload of its own and asks this thread nothing.
    if (m_tracker)
        m_tracker->setExitRequested();
    QPointer<NxSDKEventTracker> tracker(m_tracker);
    drainMemoryQueueOnExit(tracker.data());
    invokeOnTrackerWithTimeout(
        tracker.data(),
        [tracker] {
            if (!tracker)
                return false;
            tracker->enterShutdownMode();
            return true;
        },
        settingMs(groundkit::settings::eventExitShutdownJobMs(), 1000), "enterShutdownMode", nullptr);
}

void NxSDKEventTrackerManager::storeExitBatch(NxSDKEventTracker *tracker, const QList<EventItem> &batch,
                                              const char *label)
{
    QPointer<NxSDKEventTracker> guarded(tracker);
    bool stored = false;
    invokeOnTrackerWithTimeout(
        tracker, [guarded, batch] { return guarded && guarded->saveToDataBaseOnExit(batch); },
        settingMs(groundkit::settings::eventExitCacheJobMs(), 3000), label, &stored);
    if (!stored)
        persistExitBatchOnMainThread(batch);
}

void NxSDKEventTrackerManager::drainMemoryQueueOnExit(NxSDKEventTracker *tracker)
{
    QPointer<NxSDKEventTracker> guarded(tracker);
    const int uploadMs = settingMs(groundkit::settings::eventExitUploadTimeoutMs(), 12000);
    const int jobMs = settingMs(groundkit::settings::eventExitUploadJobMs(), 15000);
    for (int round = 0; round < kMaxExitRounds; ++round) {
        const QList<EventItem> batch = takeQueue();
        if (batch.isEmpty())
            break;
        if (!guarded) {
            qWarning() << "[NxSDKEventTrackerManager] tracker lost before final flush, main-thread fallback persist";
            persistExitBatchOnMainThread(batch);
            continue;
        }
        const auto unrecoverable = std::make_shared<std::atomic<bool>>(false);
        bool uploaded = false;
        invokeOnTrackerWithTimeout(
            guarded.data(),
            [guarded, batch, uploadMs, unrecoverable] {
                bool discard = false;
                const bool ok = guarded && guarded->uploadEventItemsToServerAndWait(batch, uploadMs, &discard);
                unrecoverable->store(discard);
                return ok;
            },
            jobMs, "finalFlushOnExit.upload", &uploaded);
        if (uploaded) {
            qInfo() << "[NxSDKEventTrackerManager] exit upload ok, count =" << batch.size();
        } else if (unrecoverable->load()) {
            qWarning() << "[NxSDKEventTrackerManager] exit upload unrecoverable HTTP, drop count =" << batch.size();
        } else {
            qWarning() << "[NxSDKEventTrackerManager] exit upload failed, persist to cache, count =" << batch.size();
            storeExitBatch(guarded.data(), batch, "finalFlushOnExit.saveToDataBaseOnExit");
        }
    }
    const QList<EventItem> rest = takeQueue();
    if (rest.isEmpty())
        return;
    qWarning() << "[NxSDKEventTrackerManager] exit drain hit max rounds (" << kMaxExitRounds
               << "), persist remaining count =" << rest.size();
    if (guarded)
        storeExitBatch(guarded.data(), rest, "finalFlushOnExit.persistRemaining");
    else
        persistExitBatchOnMainThread(rest);
}

bool NxSDKEventTrackerManager::persistExitBatchOnMainThread(const QList<EventItem> &batch)
{
    const QList<QJsonObject> objects = NxSDKEventTracker::eventItemsToJsonBatch(batch);
    if (objects.isEmpty())
        return batch.isEmpty();
    const bool stored = NxSDKEventTracker::persistJsonBatchToCacheDb(kExitFallbackConnection, objects);
    if (stored)
        qInfo() << "[NxSDKEventTrackerManager] main-thread fallback persist ok, count =" << objects.size();
    else
        qWarning() << "[NxSDKEventTrackerManager] main-thread fallback persist failed, count =" << objects.size();
    return stored;
}

void NxSDKEventTrackerManager::shutdown()
{
    if (!m_thread)
        return;
    if (QCoreApplication::instance()) {
        finalFlushOnExit();
    } else {
        // Without an application no loop can wait for the tracker: the queue goes to the cache here.
        QMutexLocker lock(&m_queueMutex);
        m_exitMode = true;
        lock.unlock();
        if (m_tracker)
            m_tracker->setExitRequested();
        persistExitBatchOnMainThread(takeQueue());
    }
    windDownTracker();
}

void NxSDKEventTrackerManager::windDownTracker()
{
    const int boundMs = settingMs(groundkit::settings::eventExitWindDownMs(), 5000);
    if (!QCoreApplication::instance()) {
        stopTrackerThreadAtProcessExit(boundMs);
        return;
    }
    if (m_tracker && m_thread->isRunning()) {
        // The tracker is deleted on its own thread after every call queued to it before; the
        // wait for that is bounded, so a tracker stuck in the network cannot hold the exit.
        const auto destroyed = std::make_shared<std::atomic<bool>>(false);
        connect(m_tracker, &QObject::destroyed, m_tracker, [destroyed] { destroyed->store(true); },
                Qt::DirectConnection);
        QEventLoop loop;
        connect(m_tracker, &QObject::destroyed, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        QTimer::singleShot(boundMs, &loop, &QEventLoop::quit);
        m_tracker->deleteLater();
        loop.exec();
        if (!destroyed->load())
            qWarning() << "[NxSDKEventTrackerManager] tracker wind-down not confirmed in ms =" << boundMs;
        m_tracker = nullptr;
    }
    m_thread->quit();
    if (!m_thread->wait(boundMs)) {
        // A thread that does not end is left running rather than destroyed under its own feet.
        qWarning() << "[NxSDKEventTrackerManager] tracker thread did not end in ms =" << boundMs;
        m_thread = nullptr;
        return;
    }
    delete m_thread;
    m_thread = nullptr;
}

void NxSDKEventTrackerManager::stopTrackerThreadAtProcessExit(int boundMs)
{
    // Without an application the process is past its end (this runs among the static
    // destructors) and the queue is in the cache already. Deleting the tracker on its thread
    // now would run its network and database teardown beside the main thread's own, so its
    // thread is only stopped, and the tracker is left to the end of the process.
    // Batches handed to the tracker before are still stored: the thread stops once a call
    // queued after them has run.
    QDeadlineTimer deadline(boundMs);
    const auto drained = std::make_shared<std::atomic<bool>>(false);
    if (m_tracker && m_thread->isRunning()
        && QMetaObject::invokeMethod(m_tracker, [drained] { drained->store(true); }, Qt::QueuedConnection)) {
        while (!drained->load() && !deadline.hasExpired())
            QThread::msleep(5);
    }
    m_tracker = nullptr;
    m_thread->quit();
    if (!m_thread->wait(deadline)) {
        qWarning() << "[NxSDKEventTrackerManager] tracker thread did not end in ms =" << boundMs;
        m_thread = nullptr;
        return;
    }
    delete m_thread;
    m_thread = nullptr;
}
