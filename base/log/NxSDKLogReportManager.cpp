#include "log/NxSDKLogReportManager.h"

#include "commontool/CommonSDKTools.h"
#include "log/NxSDKLogReport.h"

#include <QDebug>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

namespace {

// The manager's lifetime as seen by threads that outlive it. A program that sets the logger up
// first and never calls Logger::shutdown destroys this singleton before the logger, whose
// upload worker's timer thread runs until the logger's own destruction. The mutex is
// constant-initialised and trivially destructible, so it is usable at any point of the exit.
QBasicMutex g_lifeLock;
enum class Life { Unborn, Alive, Gone };
Life g_life = Life::Unborn; // under g_lifeLock

} // namespace

NxSDKLogReportManager &NxSDKLogReportManager::instance()
{
    static NxSDKLogReportManager manager;
    return manager;
}

NxSDKLogReportManager::NxSDKLogReportManager()
    : m_uploadThread(new QThread)
    , m_report(new NxSDKLogReport)
{
    m_uploadThread->setObjectName(QStringLiteral("LogReportUpload"));
    m_report->moveToThread(m_uploadThread);
    connect(this, &NxSDKLogReportManager::sigUploadLog, m_report, &NxSDKLogReport::startInit);
    // The report keeps its own address cache; a network change must empty it too.
    CommonSDKTools::setUserIpNetworkChangeHook(&NxSDKLogReport::invalidateUserIpCache);
    m_threadOfReport.store(m_uploadThread);
    m_uploadThread->start(QThread::InheritPriority);
    QMutexLocker life(&g_lifeLock);
    g_life = Life::Alive;
}

NxSDKLogReportManager::~NxSDKLogReportManager()
{
    {
        // Waits for a request under way on another thread; later ones are refused.
        QMutexLocker life(&g_lifeLock);
        g_life = Life::Gone;
    }
    ClearResource();
}

bool NxSDKLogReportManager::uploadLogsWhileAlive()
{
    QMutexLocker life(&g_lifeLock);
    if (g_life == Life::Unborn) {
        // The constructor takes the lock itself.
        life.unlock();
        instance();
        life.relock();
    }
    if (g_life != Life::Alive)
        return false;
    // Only queues a call: the lock is held for a moment, never across an upload.
    instance().uploadLogs();
    return true;
}

void NxSDKLogReportManager::SetKey(const QString &key)
{
    if (m_report)
        m_report->SetKey(key);
}

void NxSDKLogReportManager::SetLang(const QString &lang)
{
    if (m_report)
        m_report->SetLang(lang);
}

void NxSDKLogReportManager::SetLogBaseDir(const QString &dir)
{
    if (m_report)
        m_report->SetLogBaseDir(dir);
}

bool NxSDKLogReportManager::isRunning() const
{
    return m_report && !m_stopped.load();
}

void NxSDKLogReportManager::FirstUpload()
{
    if (isRunning())
        emit sigUploadLog();
}

void NxSDKLogReportManager::uploadLogs()
{
    if (isRunning())
        QMetaObject::invokeMethod(m_report, &NxSDKLogReport::reportLog, Qt::QueuedConnection);
}

bool NxSDKLogReportManager::uploadLogsSync(int ms)
{
    if (!m_report)
        return false;
    bool result = false;
    auto run = [this, ms, &result] {
        qInfo() << "reportLogSync begin";
        result = m_report->reportLogSync(ms);
        qInfo() << "reportLogSync end";
    };
    if (QThread::currentThread() == m_threadOfReport.load()) {
        run();
    } else {
        QMutexLocker lock(&m_stopLock);
        if (m_stopped.load())
            return false;
        QMetaObject::invokeMethod(m_report, run, Qt::BlockingQueuedConnection);
    }
    qInfo() << "uploadLogsSync end";
    return result;
}

void NxSDKLogReportManager::ClearResource()
{
    QMutexLocker lock(&m_stopLock);
    if (!m_uploadThread)
        return;
    m_stopped.store(true);
    m_uploadThread->quit();
    m_uploadThread->wait();
    delete m_uploadThread;
    m_uploadThread = nullptr;
}
