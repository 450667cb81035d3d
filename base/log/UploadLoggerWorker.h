#pragma once

#include "groundkit_global.h"
#include "log/BaseLoggerWorker.h"
#include "log/LogClock.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <atomic>
#include <memory>

// Writes the logger's JSON records into small upload files under <logDir>/<key>/Upload on a
// thread of its own. Each record is its compact JSON text followed by one NUL byte. A file is
// finished (".log" renamed to ".logbackup") after 20 records, after more than 30 seconds, or on
// request; only finished files are picked up by the log-report manager, which a second thread
// triggers every 30 seconds.
class GROUNDKIT_EXPORT UploadLoggerWorker : public QObject, public BaseLoggerWorker
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UploadLoggerWorker)
public:
    static constexpr int kRecordsPerFile = 20;
    static constexpr qint64 kRotateAfterSecs = 30;
    static constexpr qint64 kWriteAfterSecs = 20;
    static constexpr int kBatchThreshold = 10;
    static constexpr int kPassWaitMs = 20000;
    static constexpr int kForceTimeoutMs = 5000;
    static constexpr int kUploadIntervalMs = 30000;

    UploadLoggerWorker(const QString &logDir, const QString &key,
                       std::shared_ptr<const LogClock> clock = {});
    ~UploadLoggerWorker() override;

    void enqueueMessage(const QString &message) override;
    // Writes everything queued into the current file, finishes it and opens a new one; true
    // when the worker confirmed within 5 seconds that it did all of that.
    bool ForceNewLogFile() override;
    // Stops the timer thread and the worker thread; every record queued before is written.
    void stop() override;

    // Finishes the current file when due (or when forced) and opens a new one when none is
    // open. Worker thread only.
    void CheckLogNeedNew(bool force);

    QString uploadFolder() const;

    // A ".log" name, in any letter case, that holds no "logbackup" (finished or claimed).
    static bool isUnfinishedLogName(const QString &fileName);
    // Renames the file at the absolute path to its finished name (the path + "backup"), or when
    // that is taken to a random number + its name + "backup" beside it. The new path, empty
    // when neither rename succeeded.
    static QString renameToFinished(const QString &path);

public slots:
    void processQueue();
    void OnUploadTimeOut();

private:
    enum class PassResult { Handled, Held };

    void waitForWork(bool heldBack);
    void forcedPass(quint64 request);
    PassResult normalPass();
    bool shouldHold(int room, int waiting, qint64 nowSecs) const;
    // False when the batch did not reach the disk.
    bool flushMessagesToFile(const QList<QString> &batch, qint64 &lastWriteSecs);
    void finishCurrentFile();
    void openNewFile();
    QString newFilePath(qint64 ms) const;
    void promoteStaleLogFilesToBackup();
    bool queueIsEmpty();
    void wakeWorker();
    void startTimerThread();
    void requestUpload();
    qint64 nowSecs() const;

    QList<QString> m_queue;
    QMutex m_queueLock;
    QMutex m_waitLock;
    QWaitCondition m_waitCondition;
    // Counts wake-ups under the wait lock, so a pass that held records back waits only when
    // nothing happened since it looked at the queue.
    quint64 m_wakeCount = 0;
    quint64 m_wakeCountSeen = 0;
    std::atomic<qint64> m_lastRotationSecs{0};
    // Force requests are numbered: a late confirmation of a request that timed out must not
    // confirm a later one.
    std::atomic<quint64> m_forceRequested{0};
    quint64 m_forceHandled = 0;
    QMutex m_completionLock;
    QWaitCondition m_completionCondition;
    std::atomic<quint64> m_forceDone{0};
    bool m_forceSucceeded = false; // of the last handled request; under the completion lock
    int m_logcnt = 0;
    int m_recordsPerFile = kRecordsPerFile;
    qint64 m_lastWriteSecs = 0;
    QSharedPointer<QTimer> m_uploadTimer;
    QSharedPointer<QThread> m_timerThread;
    QString m_logDir;
    QString m_key;
    std::shared_ptr<const LogClock> m_clock;
    // The failure reports are log records that land in this worker's own queue; reporting
    // every attempt would keep the worker waking itself.
    bool m_reportedOpenFailure = false;
    bool m_reportedDrop = false;
};
