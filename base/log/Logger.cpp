#include "log/Logger.h"

#include "log/LocalLoggerWorker.h"
#include "log/LogClock.h"
#include "log/LogLineFormatter.h"
#include "log/NxSDKLogReportManager.h"
#include "log/UploadLoggerWorker.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QMutexLocker>

namespace {

// Cleared when the singleton is destroyed at process exit: Qt may still emit messages after
// that (from other libraries' static destructors), and they must not reach a dead object.
std::atomic<bool> g_loggerAlive{false};

} // namespace

Logger::Logger()
    : m_appName(QCoreApplication::applicationName())
    , m_processId(QString::number(QCoreApplication::applicationPid()))
{
    LocalLoggerWorker::prepareProcessState();
    g_loggerAlive = true;
}

Logger::~Logger()
{
    // The log-report manager may already be gone at this point, so no upload here.
    shutdown(false);
    const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    if (previous != &Logger::messageHandler)
        qInstallMessageHandler(previous);
    g_loggerAlive = false;
}

Logger *Logger::instance()
{
    static Logger logger;
    return &logger;
}

void Logger::messageHandler(QtMsgType type, const QMessageLogContext &context,
                            const QString &message)
{
    if (!g_loggerAlive)
        return;
    Logger::instance()->log(type, message, context);
}

std::shared_ptr<const Logger::WorkerList> Logger::workers() const
{
    QMutexLocker locker(&m_workersLock);
    return m_workers;
}

void Logger::publishWorkers(std::shared_ptr<const WorkerList> workers)
{
    QMutexLocker locker(&m_workersLock);
    m_workers = std::move(workers);
}

void Logger::initialize(const QString &logDir, const LoggerSplitType &splitType,
                        const QString &key, bool encryptLocal, bool enableUpload)
{
    if (m_initialized)
        return;
    m_logDir = logDir;
    m_splitType = splitType;
    m_uploadEnabled = enableUpload;
    auto list = std::make_shared<WorkerList>();
    list->append(QSharedPointer<BaseLoggerWorker>(
        new LocalLoggerWorker(m_logDir, m_splitType, key, encryptLocal)));
    // Without a log service nothing would ever take the upload files away.
    if (m_uploadEnabled && BaseLoggerWorker::uploadConfigured())
        list->append(QSharedPointer<BaseLoggerWorker>(new UploadLoggerWorker(m_logDir, key)));
    publishWorkers(std::move(list));
    qInstallMessageHandler(&Logger::messageHandler);
    m_initialized = true;
}

void Logger::log(QtMsgType type, const QString &message, const QMessageLogContext &context)
{
    if (!m_initialized)
        return;
    const std::shared_ptr<const WorkerList> list = workers();
    if (!list || list->isEmpty())
        return;
    const LogLineFormatter::Origin origin = LogLineFormatter::originOf(context, m_processId);
    const QDateTime now = LogClock::localNow();
    for (const QSharedPointer<BaseLoggerWorker> &worker : *list) {
        if (worker->type() == LogType::Local) {
            if (LogLineFormatter::localLevelTag(type).isEmpty())
                continue;
            worker->enqueueMessage(LogLineFormatter::localLine(now, origin, type, message));
        } else if (worker->type() == LogType::Upload) {
            if (LogLineFormatter::uploadLevel(type).isEmpty() || BaseLoggerWorker::LocalOnly::active())
                continue;
            worker->enqueueMessage(LogLineFormatter::uploadRecord(now, m_appName, origin,
                                                                  type, message));
        }
    }
    if (type == QtFatalMsg)
        flushForFatal(*list);
}

void Logger::flushForFatal(const WorkerList &list)
{
    // Qt aborts the process as soon as the handler returns; without this wait the one line that
    // explains the crash would usually be lost.
    const QDeadlineTimer deadline(kFatalFlushTimeoutMs);
    for (const QSharedPointer<BaseLoggerWorker> &worker : list)
        worker->waitUntilWritten(int(qMax<qint64>(0, deadline.remainingTime())));
}

void Logger::shutdown(bool uploadFirst)
{
    qInfo() << "Logger shutdown" << m_initialized.load();
    if (uploadFirst)
        uploadLogsSync(5000);
    m_initialized = false;
    const std::shared_ptr<const WorkerList> list = workers();
    publishWorkers(nullptr);
    if (!list)
        return;
    for (const QSharedPointer<BaseLoggerWorker> &worker : *list)
        worker->stop();
}

void Logger::uploadLogsSync(int timeoutMs)
{
    if (!m_initialized || !m_uploadEnabled)
        return;
    const std::shared_ptr<const WorkerList> list = workers();
    if (!list)
        return;
    for (const QSharedPointer<BaseLoggerWorker> &worker : *list) {
        if (worker->type() == LogType::Upload && !worker->ForceNewLogFile())
            qWarning() << "Logger uploadLogsSync ForceNewLogFile timeout/failed";
    }
    // What the worker could not finish in time is uploaded at a later start.
    NxSDKLogReportManager::instance().uploadLogsSync(timeoutMs);
}
