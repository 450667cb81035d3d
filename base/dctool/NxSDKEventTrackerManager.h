#pragma once

#include "groundkit_global.h"

#include "dctool/EventItem.h"
#include "dctool/EventJson.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>

class NxSDKEventTracker;
class QThread;

// The front end of event tracking: stamps each event with its tracking time, queues it and
// hands the queue to the tracker thread in batches; at exit it drains the queue with time
// limits and winds the tracker down.
class GROUNDKIT_EXPORT NxSDKEventTrackerManager : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NxSDKEventTrackerManager)

public:
    // Kept with the event objects' code, which calls it for every event it builds.
    using AppendParamsFunction = EventJson::AppendParamsHook;

    static NxSDKEventTrackerManager &instance();

    void trackEvent(const QString &eventName, const QHash<QString, QVariant> &params);
    void trackEventOnExit(const QString &eventName, const QHash<QString, QVariant> &params);

    void registerAppendParamsFunction(AppendParamsFunction function);
    AppendParamsFunction appendParamsFunction() const;

    static bool eventCacheEnabled();
    static void setEventCacheEnabled(bool enabled);
    static bool realtimeUploadEnabled();
    static void setRealtimeUploadEnabled(bool enabled);

    // Events tracked and not yet handed to the tracker.
    int pendingCount() const;

    void finalFlushOnExit();
    void shutdown();

private slots:
    void flushQueueToTracker();

private:
    NxSDKEventTrackerManager();
    ~NxSDKEventTrackerManager() override;

    static void shutdownAtApplicationEnd();
    void onTrackerReady();
    bool invokeOnTrackerWithTimeout(NxSDKEventTracker *tracker, const std::function<bool()> &job, int timeoutMs,
                                    const char *label, bool *jobResult);
    void drainMemoryQueueOnExit(NxSDKEventTracker *tracker);
    void storeExitBatch(NxSDKEventTracker *tracker, const QList<EventItem> &batch, const char *label);
    bool persistExitBatchOnMainThread(const QList<EventItem> &batch);
    QList<EventItem> takeQueue();
    void windDownTracker();
    void stopTrackerThreadAtProcessExit(int boundMs);

    QThread *m_thread = nullptr;
    NxSDKEventTracker *m_tracker = nullptr;
    mutable QMutex m_queueMutex;
    QList<EventItem> m_queue;
    int m_flushThreshold = 10;
    std::atomic<bool> m_trackerReady{false};
    bool m_exitMode = false;
};
