#pragma once

#include "groundkit_global.h"
#include "log/BaseLoggerWorker.h"

#include <QList>
#include <QMutex>
#include <QSharedPointer>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <memory>

// The sink of every Qt log message of a program. Messages are formatted on the calling thread
// and queued to the workers, which do all file work on threads of their own: logging never
// waits for the disk (except for a fatal message, which is worth a bounded wait before Qt
// aborts the process).
class GROUNDKIT_EXPORT Logger
{
public:
    static Logger *instance();

    // Sets the logger up once (later calls while it runs do nothing) and installs the message
    // handler. Local files go to <logDir>/<key>/ (split type 3: <logDir>/ itself); with upload
    // enabled, the upload records go to <logDir>/<key>/Upload/.
    void initialize(const QString &logDir, const LoggerSplitType &splitType, const QString &key,
                    bool encryptLocal, bool enableUpload);
    void log(QtMsgType type, const QString &message, const QMessageLogContext &context);
    // Optionally uploads first, then stops every worker after it has written what it accepted.
    void shutdown(bool uploadFirst);
    // Finishes the current upload file and has the log-report manager send the finished ones,
    // waiting at most 5 s for the worker plus timeoutMs for the upload. Nothing without upload.
    void uploadLogsSync(int timeoutMs);

    // Qt's message-handler signature; forwards to log() on the singleton.
    static void messageHandler(QtMsgType type, const QMessageLogContext &context,
                               const QString &message);

    // A fatal message waits at most this long for the local file before Qt ends the process.
    static constexpr int kFatalFlushTimeoutMs = 1000;

private:
    using WorkerList = QList<QSharedPointer<BaseLoggerWorker>>;

    Logger();
    ~Logger();
    Q_DISABLE_COPY_MOVE(Logger)

    std::shared_ptr<const WorkerList> workers() const;
    void publishWorkers(std::shared_ptr<const WorkerList> workers);
    void flushForFatal(const WorkerList &workers);

    // log() may run on any thread while shutdown() replaces the list, so it is published as an
    // immutable snapshot: the lock guards only the pointer copy, never file work, and a worker
    // stays alive for as long as a racing log() call still holds it.
    mutable QMutex m_workersLock;
    std::shared_ptr<const WorkerList> m_workers;
    std::atomic<bool> m_initialized{false};
    QString m_logDir;
    LoggerSplitType m_splitType = LoggerSplitType::SplitPerHour;
    QString m_appName;
    QString m_processId;
    bool m_uploadEnabled = false;
};
