#include "download/nxsdkdownloadmanager.h"

#include "download/updatedownloadtask.h"

#include <QDebug>
#include <QMetaEnum>

namespace {

constexpr int kPoolThreads = 5;
constexpr int kSpeedIntervalMs = 1000;

QString errorName(QNetworkReply::NetworkError error)
{
    return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
}

} // namespace

namespace update_download {

NxSDKDownloadManager::NxSDKDownloadManager(QObject *parent) : QObject(parent)
{
    m_threadPool.setMaxThreadCount(kPoolThreads);
    m_speedTimer.setInterval(kSpeedIntervalMs);
    connect(&m_speedTimer, &QTimer::timeout, this, &NxSDKDownloadManager::onUpdateSpeed);
}

// Tasks still running see their cancelled flag and end; once the pool has drained, each of
// them has posted its own deletion, and the queued signals meant for this manager die with it.
NxSDKDownloadManager::~NxSDKDownloadManager()
{
    m_speedTimer.stop();
    cancelAllTasks();
    m_threadPool.waitForDone();
}

void NxSDKDownloadManager::addTask(const QString &url, const QString &savePath, bool supportResume,
                                   const QString &md5, qint64 totalBytes)
{
    Q_UNUSED(supportResume)
    qDebug() << "[downloadManager]" << "add task" << url << "target path" << savePath;
    if (m_curlTasks.contains(url)) {
        qDebug() << "[downloadManager]" << "task already exists" << url;
        return;
    }
    auto *task = new UpdateDownloadTask(url, savePath);
    // The manager decides when the task goes: see startDownload.
    task->setAutoDelete(false);
    if (!md5.isEmpty())
        task->setMd5(md5, QString());
    if (totalBytes != 0)
        task->setTotalBytes(totalBytes);
    m_lastReported.insert(url, 0);

    qRegisterMetaType<QNetworkReply::NetworkError>("QNetworkReply::NetworkError");
    connect(task, &CurlDownloadTask::progress, this, &NxSDKDownloadManager::onTaskProgress, Qt::QueuedConnection);
    connect(task, &CurlDownloadTask::finished, this, &NxSDKDownloadManager::onTaskFinished, Qt::QueuedConnection);
    connect(task, &CurlDownloadTask::canceled, this, &NxSDKDownloadManager::onTaskCanceled, Qt::QueuedConnection);
    connect(task, &CurlDownloadTask::downloadStarted, this, &NxSDKDownloadManager::downloadStarted);
    m_curlTasks.insert(url, task);
    m_notStarted.insert(task);
}

// Each task is handed to the pool once, wrapped in a runnable that posts the task's deletion
// after run: the deletion reaches this thread behind the task's last queued signal, so a
// pointer in the table is valid until that signal has been handled.
void NxSDKDownloadManager::startDownload(qint64 totalBytes)
{
    m_totalSize = totalBytes;
    m_receivedTotal = 0;
    m_bytesSinceSpeedReport = 0;
    for (CurlDownloadTask *task : std::as_const(m_curlTasks)) {
        if (!m_notStarted.remove(task))
            continue; // running already: a second run of one task would end it twice
        m_threadPool.start(QRunnable::create([task] {
                               task->run();
                               task->deleteLater();
                           }),
                           0);
    }
    if (!m_speedTimer.isActive()) {
        m_speedClock.restart();
        m_speedTimer.start(kSpeedIntervalMs);
    }
}

void NxSDKDownloadManager::cancelAllTasks()
{
    qDebug() << "[downloadManager]" << "cancel all tasks";
    for (CurlDownloadTask *task : std::as_const(m_curlTasks))
        task->cancel();
    while (!m_curlTasks.isEmpty())
        dropTask(m_curlTasks.firstKey());
    m_speedTimer.stop();
}

void NxSDKDownloadManager::cancelTask(const QString &url)
{
    CurlDownloadTask *task = m_curlTasks.value(url);
    if (!task) {
        qDebug() << "[downloadManager]" << "cancel" << "task not found";
        return;
    }
    qDebug() << "[downloadManager]" << "cancel task" << url;
    task->cancel();
    dropTask(url);
}

void NxSDKDownloadManager::pauseAllTasks()
{
    qDebug() << "[downloadManager]" << "pause all tasks";
    for (CurlDownloadTask *task : std::as_const(m_curlTasks))
        task->pause();
    while (!m_curlTasks.isEmpty())
        dropTask(m_curlTasks.firstKey());
    m_speedTimer.stop();
}

void NxSDKDownloadManager::pauseTask(const QString &url)
{
    CurlDownloadTask *task = m_curlTasks.value(url);
    if (!task) {
        qDebug() << "[downloadManager]" << "pause" << "task not found";
        return;
    }
    qDebug() << "[downloadManager]" << "pause task" << url;
    task->pause();
    dropTask(url);
}

void NxSDKDownloadManager::setSupportResume(bool supportResume)
{
    qDebug() << "[downloadManager]" << "setSupportResume" << supportResume;
    m_supportResume = supportResume;
}

void NxSDKDownloadManager::onUpdateSpeed()
{
    reportSpeedOver(m_speedClock.elapsed());
}

// A tick that comes with no time elapsed keeps its bytes for the next one.
void NxSDKDownloadManager::reportSpeedOver(qint64 ms)
{
    if (ms <= 0)
        return;
    emit downloadSpeed(m_bytesSinceSpeedReport * 1000 / ms);
    m_bytesSinceSpeedReport = 0;
    m_speedClock.restart();
}

// A task reports the bytes since its previous report. The figure emitted is the one the update
// window adds up; the speed counts the reported bytes themselves.
void NxSDKDownloadManager::onTaskProgress(const QString &url, qint64 bytesReceived, qint64 bytesTotal)
{
    const qint64 change = bytesReceived - m_lastReported.value(url);
    m_receivedTotal += change;
    m_bytesSinceSpeedReport += bytesReceived;
    m_lastReported.insert(url, bytesReceived);
    emit taskProgress(url, m_receivedTotal, m_totalSize != 0 ? m_totalSize : bytesTotal);
}

void NxSDKDownloadManager::onTaskFinished(const QString &url, bool success, QNetworkReply::NetworkError error,
                                          const QString &errorString, const QString &errorCode)
{
    qInfo() << "[downloadManager]" << "download finished,is success:" << success << " url:" << url
            << " error:" << errorName(error) << " errorString:" << errorString << " errorCode:" << errorCode;
    forgetTask(url, sender());
    emit taskFinished(url, success, error, errorString, errorCode);
}

void NxSDKDownloadManager::onTaskCanceled(const QString &url, bool paused)
{
    qDebug() << "[downloadManager]" << "canceled" << url << paused;
    forgetTask(url, sender());
    emit taskCanceled(url, paused);
}

// Only the entry of the task that ended goes: after a cancel the same address may hold a new
// task already, whose entry the old task's late signal must not take.
void NxSDKDownloadManager::forgetTask(const QString &url, QObject *task)
{
    if (m_curlTasks.value(url) == task || !m_curlTasks.contains(url)) {
        m_curlTasks.remove(url);
        m_lastReported.remove(url);
    }
    if (m_curlTasks.isEmpty()) {
        m_speedTimer.stop();
        m_totalSize = 0;
    }
}

void NxSDKDownloadManager::dropTask(const QString &url)
{
    CurlDownloadTask *task = m_curlTasks.take(url);
    if (m_notStarted.remove(task))
        delete task;
}

} // namespace update_download
