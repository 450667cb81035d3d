#pragma once

#include "groundkit_global.h"

#include <QFile>
#include <QSharedPointer>
#include <QString>
#include <QThread>

#include <atomic>

// How the local worker names and splits its files. Values outside 0..3 behave as 3.
enum class LoggerSplitType : qint32 {
    SplitPerSession = 0,    // one file per start stamp of the run
    SplitPerProcessDay = 1, // one file per process id and day, numbered continuations
    SplitSingleFile = 2,    // one file with a single backup
    SplitPerHour = 3,       // one file per hour, directly in the base directory
};

// The kind of sink a worker is: upload workers take JSON records, local ones text lines.
enum class LogType {
    Upload = 0,
    Local = 1,
};

// Common part of the log workers. Each concrete worker is a QObject living on a thread of its
// own, which the concrete constructor creates and starts.
class GROUNDKIT_EXPORT BaseLoggerWorker
{
public:
    BaseLoggerWorker();
    virtual ~BaseLoggerWorker();
    BaseLoggerWorker(const BaseLoggerWorker &) = delete;
    BaseLoggerWorker &operator=(const BaseLoggerWorker &) = delete;

    virtual void enqueueMessage(const QString &message);
    // Ends the worker thread (without a time limit) and closes the file.
    virtual void stop();
    virtual bool ForceNewLogFile();
    // Blocks until the lines queued so far are on disk, at most timeoutMs; false on time-out.
    // The base has nothing queued.
    virtual bool waitUntilWritten(int timeoutMs);

    LogType type() const { return m_type; }

    // While one lives on a thread, that thread's messages go to the local log only: a worker's
    // notes about its own upload files must not become the first record of the next one.
    class LocalOnly
    {
    public:
        LocalOnly() { ++s_depth; }
        ~LocalOnly() { --s_depth; }
        LocalOnly(const LocalOnly &) = delete;
        LocalOnly &operator=(const LocalOnly &) = delete;
        static bool active() { return s_depth > 0; }

    private:
        static inline thread_local int s_depth = 0;
    };

    // True when a log service host is configured: without one an upload file would never
    // leave the disk, so none is written.
    static bool uploadConfigured();

protected:
    QFile m_logFile;
    std::atomic<bool> m_running{true};
    LogType m_type = LogType::Local;
    QSharedPointer<QThread> m_thread;
    QString m_appName;
};
