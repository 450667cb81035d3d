/*
 * Runs a set of small-file downloads on one pool and folds them into a single progress figure and
 * speed. Adding a task only builds it and files it under its URL; startDownload counts the bytes
 * already on disk, then hands the live tasks to the pool. Task signals come back to the manager's
 * thread, where the slots update the totals, retry a failed attempt or report the outcome. The
 * maps and counters have no lock, so call the manager on its own thread only.
 */
#include "NetWork/nxsdkdownloadmanager.h"

#include "NetWork/NxSDKRequestSourceInfo.h"
#include "NetWork/curldownloadtask.h"
#include "Setting/NxSDKSetting.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QMetaEnum>
#include <QTimer>

namespace {

constexpr int kMaxThreads = 5;
constexpr int kMaxAttempts = 3;
constexpr qint64 kSpeedWindowMs = 2000;
constexpr qint64 kSpeedReportSpacingMs = 400;
constexpr qsizetype kSampleWarning = 200;
constexpr int kStartSignalDelayMs = 500;
constexpr qint64 kSlowCheckMs = 100;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString errorName(QNetworkReply::NetworkError error)
{
    return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
}

} // namespace

namespace launcher_download {

NxSDKDownloadManager::NxSDKDownloadManager(QObject *parent) : QObject(parent), m_fileCheck(&NxSDKRequestSourceInfo::CheckOneFile)
{
    m_threadPool.setMaxThreadCount(kMaxThreads);
}

// Cancel goes to all tasks first so that they wind down side by side. The wait must come before
// qDeleteAll, because the pool threads work on these objects until their run ends.
NxSDKDownloadManager::~NxSDKDownloadManager()
{
    qInfo() << "[downloadManager]" << "cancel all tasks";
    for (CurlDownloadTask *task : std::as_const(m_curlTasks)) {
        if (task)
            task->cancel();
    }
    m_threadPool.waitForDone();
    qDeleteAll(m_curlTasks);
    m_curlTasks.clear();
    m_startedTasks.clear();
    m_tasks.clear();
    m_downloadedMetas.clear();
}

void NxSDKDownloadManager::setFileCheck(FileCheck check)
{
    m_fileCheck = check ? std::move(check) : FileCheck(&NxSDKRequestSourceInfo::CheckOneFile);
}

void NxSDKDownloadManager::setSettings(NxSDKSetting *settings)
{
    m_settings = settings;
}

// Builds the task without starting it. A URL with a live task is refused, since a second insert
// would replace the map's pointer and leave the first task with no owner.
void NxSDKDownloadManager::addTask(const QString &url, const QString &savePath, bool supportResume,
                                   const QString &md5, qint64 totalBytes, const QString &fullMd5)
{
    if (m_curlTasks.contains(url)) {
        qWarning() << "[downloadManager]" << "task already exists" << url;
        return;
    }
    createTask(url, savePath, supportResume, md5, totalBytes, fullMd5);
}

// Overwrites any record left for this URL and zeroes its attempt count, so runTask counts this one
// as attempt 1.
CurlDownloadTask *NxSDKDownloadManager::createTask(const QString &url, const QString &savePath, bool supportResume,
                                                   const QString &md5, qint64 totalBytes, const QString &fullMd5)
{
    DownloadTaskInfo &info = m_tasks[url];
    info.url = url;
    info.savePath = savePath;
    info.supportResume = supportResume;
    info.md5 = md5;
    info.totalBytes = totalBytes;
    info.fullMd5 = fullMd5;
    info.retryCount = 0;
    return runTask(url);
}

CurlDownloadTask *NxSDKDownloadManager::runTask(const QString &url)
{
    DownloadTaskInfo &info = m_tasks[url];
    ++info.retryCount;
    qInfo() << "[Manager] Start try" << info.retryCount << url;

    auto *task = new CurlDownloadTask(info.url, info.savePath);
    // The manager owns the tasks. With auto-delete on, the pool would free a task after its run
    // while m_curlTasks still pointed to it.
    task->setAutoDelete(false);
    if (!info.md5.isEmpty())
        task->setMd5(info.md5, info.fullMd5);
    if (info.totalBytes != 0)
        task->setTotalBytes(info.totalBytes);

    qRegisterMetaType<QNetworkReply::NetworkError>("QNetworkReply::NetworkError");
    connect(task, &CurlDownloadTask::progress, this, &NxSDKDownloadManager::onTaskProgress, Qt::QueuedConnection);
    connect(task, &CurlDownloadTask::finished, this, &NxSDKDownloadManager::onTaskFinished, Qt::QueuedConnection);
    connect(task, &CurlDownloadTask::canceled, this, &NxSDKDownloadManager::onTaskCanceled, Qt::QueuedConnection);
    connect(task, &CurlDownloadTask::downloadStarted, this, &NxSDKDownloadManager::onTaskStarted);

    m_curlTasks.insert(url, task);
    qInfo() << " m_curlTasks size " << m_curlTasks.size();
    return task;
}

qint64 NxSDKDownloadManager::speedLimit() const
{
    NxSDKSetting *settings = m_settings ? m_settings : NxSDKSetting::instance();
    return settings ? settings->downloadSpeed() : 0;
}

// Splits the limit over the tasks that can run at once: 1000 gives 500 each for two live tasks and
// 200 for eight. The lower bound of 1 avoids dividing by zero.
qint64 NxSDKDownloadManager::shareOf(qint64 limit, qsizetype liveTasks)
{
    const qint64 shares = qBound(qint64(1), qint64(liveTasks), qint64(kMaxThreads));
    return limit / shares;
}

// Fixes the run's starting byte count, then starts the tasks. With downloadedSize 100, one
// complete file of 300 and one partial file of 50, progress begins at 450.
void NxSDKDownloadManager::startDownload(qint64 totalSize, qint64 downloadedSize)
{
    if (m_threadPool.activeThreadCount() > 0) {
        qCritical() << "[downloadManager] m_threadPool is already running cannot start again ";
        return;
    }
    m_totalSize = totalSize;
    m_bEmitStartSig = false;
    const qint64 shareCount = qMin<qint64>(m_curlTasks.size(), kMaxThreads);
    const qint64 limit = speedLimit();
    qInfo() << " taskCount " << shareCount << " maxDownloadSpeed " << limit;
    m_downloadedBytes = downloadedSize;

    for (auto it = m_curlTasks.cbegin(); it != m_curlTasks.cend(); ++it) {
        if (!it.value())
            continue;
        const DownloadTaskInfo info = m_tasks.value(it.key());
        QElapsedTimer timer;
        timer.start();
        // A complete file only adds to the count; its task is still started below. The check runs
        // on the calling thread, so slow ones are logged.
        if (m_fileCheck(info.savePath, quint64(info.totalBytes), info.md5)) {
            m_downloadedBytes += info.totalBytes;
        } else if (const qint64 partial = it.value()->tmpFileSize(); partial != 0) {
            qInfo() << "[downloadManager] tmpsz " << " task url " << info.md5 << partial;
            m_downloadedBytes += partial;
        }
        if (timer.elapsed() > kSlowCheckMs)
            qInfo() << "[costtime] md5 " << info.md5 << " duration_ms " << timer.elapsed();
    }
    if (m_totalSize > 0 && m_downloadedBytes >= m_totalSize) {
        qCritical() << "[downloadManager]" << "all file is downloaded finished size is over totalsize";
        m_downloadedBytes = m_totalSize;
    }
    for (auto it = m_curlTasks.cbegin(); it != m_curlTasks.cend(); ++it) {
        CurlDownloadTask *task = it.value();
        if (!task) {
            qCritical() << " task is null";
            continue;
        }
        // The pool can be idle while a task's finished signal still waits in the event queue. Such
        // a task is still in the map and must not run twice.
        if (m_startedTasks.contains(task)) {
            qWarning() << "[downloadManager]" << "task already started" << it.key();
            continue;
        }
        if (limit > 0)
            task->setMaxSpeed(limit / qMax<qint64>(1, shareCount));
        startOnPool(task);
    }
}

void NxSDKDownloadManager::startOnPool(CurlDownloadTask *task)
{
    m_startedTasks.insert(task);
    m_threadPool.start(task, 0);
}

void NxSDKDownloadManager::pauseTask(const QString &url)
{
    if (CurlDownloadTask *task = m_curlTasks.value(url)) {
        qInfo() << "[downloadManager]" << "pause task" << url;
        task->pause();
    } else {
        qWarning() << "[downloadManager]" << "pause" << "task not found" << url;
    }
}

void NxSDKDownloadManager::cancelTask(const QString &url)
{
    if (CurlDownloadTask *task = m_curlTasks.value(url)) {
        qInfo() << "[downloadManager]" << "cancel task" << url;
        task->cancel();
    } else {
        qWarning() << "[downloadManager]" << "cancel" << "task not found" << url;
    }
}

// The loop can walk the map directly: the finished and canceled signals are queued, so no entry is
// dropped while it runs.
void NxSDKDownloadManager::pauseAllTasks()
{
    qInfo() << "[downloadManager]" << "pause all tasks";
    for (CurlDownloadTask *task : std::as_const(m_curlTasks)) {
        if (task)
            task->pause();
    }
}

void NxSDKDownloadManager::cancelAllTasks()
{
    qInfo() << "[downloadManager]" << "cancel all tasks";
    for (CurlDownloadTask *task : std::as_const(m_curlTasks)) {
        if (task)
            task->cancel();
    }
}

void NxSDKDownloadManager::setSupportResume(bool supportResume)
{
    qInfo() << "[downloadManager]" << "setSupportResume" << supportResume;
    m_supportResume = supportResume;
}

void NxSDKDownloadManager::limitTaskTime(const QString &url)
{
    if (CurlDownloadTask *task = m_curlTasks.value(url))
        task->limitTransferTime();
}

// Adds a sample and drops those more than 2000 ms old; zero bytes just prunes. At time 10000 a
// sample from 8000 stays and one from 7999 goes.
void NxSDKDownloadManager::recordBytes(qint64 bytes)
{
    const qint64 now = nowMs();
    if (bytes != 0)
        m_downloadedMetas.append({now, bytes});
    while (!m_downloadedMetas.isEmpty() && now - m_downloadedMetas.first().first > kSpeedWindowMs)
        m_downloadedMetas.removeFirst();
    if (m_downloadedMetas.size() > kSampleWarning)
        qWarning() << " m_downloadedMetas too much datas" << m_downloadedMetas.size();
}

// Divides by the age of the oldest sample, not the full window, so a young run is not understated:
// 300000 bytes over 1500 ms give 200000 bytes per second. A zero span returns 0.
qint64 NxSDKDownloadManager::currentSpeed() const
{
    if (m_downloadedMetas.isEmpty())
        return 0;
    const qint64 span = nowMs() - m_downloadedMetas.first().first;
    if (span <= 0)
        return 0;
    qint64 bytes = 0;
    for (const auto &sample : m_downloadedMetas)
        bytes += sample.second;
    return qint64(double(bytes) * 1000.0 / double(span));
}

// Call this with no task live: a retry reads its path, checksums and attempt count from these
// records.
void NxSDKDownloadManager::clearTaskRecords()
{
    m_tasks.clear();
}

// bytesReceived is added as an increment, not taken as the task's total. The sum is capped at the
// run's total: 950 of 1000 plus 80 reports 1000.
void NxSDKDownloadManager::onTaskProgress(const QString &url, qint64 bytesReceived, qint64)
{
    m_downloadedBytes = qMin(m_downloadedBytes + bytesReceived, m_totalSize);
    recordBytes(bytesReceived);
    emit taskProgress(url, m_downloadedBytes, m_totalSize);
    const qint64 now = nowMs();
    if (now - m_lastSpeedTime >= kSpeedReportSpacingMs) {
        emit downloadSpeed(currentSpeed());
        m_lastSpeedTime = now;
    }
}

// The set entry goes before the delete, since a later task may get the same address and would then
// pass for started.
void NxSDKDownloadManager::dropLiveTask(const QString &url)
{
    CurlDownloadTask *task = m_curlTasks.take(url);
    m_startedTasks.remove(task);
    delete task;
}

// Failures at attempt counts 1 and 2 lead to another try; one at count 3 is reported. Task and
// record are gone before taskFinished is emitted, so a slot may add the same URL again.
void NxSDKDownloadManager::onTaskFinished(const QString &url, bool success, QNetworkReply::NetworkError error,
                                          const QString &errorString, const QString &errorCode)
{
    qInfo() << "[downloadManager]" << (success ? "finished success" : "finished failed") << url << " reply error "
            << errorName(error) << "error string " << errorString << " error code " << errorCode;
    dropLiveTask(url);
    if (success) {
        if (m_curlTasks.isEmpty())
            m_totalSize = 0;
        m_tasks.remove(url);
        emit taskFinished(url, success, error, errorString, errorCode);
        return;
    }
    if (m_tasks.value(url).retryCount < kMaxAttempts) {
        qWarning() << "[downloadManager]" << url << "failed, try again";
        CurlDownloadTask *task = runTask(url);
        // The limit is read afresh, and the new task is already in the map, so it counts itself in
        // the split.
        if (const qint64 limit = speedLimit(); limit > 0)
            task->setMaxSpeed(shareOf(limit, m_curlTasks.size()));
        startOnPool(task);
        return;
    }
    if (m_curlTasks.isEmpty())
        m_totalSize = 0;
    qWarning() << "[downloadManager]" << url << "failed, and will not try again";
    m_tasks.remove(url);
    emit taskFinished(url, false, error, errorString, errorCode);
}

// A canceled or paused task gets no retry here. Its record stays in m_tasks until it is
// overwritten or cleared.
void NxSDKDownloadManager::onTaskCanceled(const QString &url, bool paused)
{
    qInfo() << "[downloadManager]" << "canceled" << url << paused;
    dropLiveTask(url);
    if (m_curlTasks.isEmpty()) {
        qInfo() << "[downloadManager] paused at totle size " << m_downloadedBytes;
        m_totalSize = 0;
    }
    emit taskCanceled(url, paused);
}

void NxSDKDownloadManager::onTaskStarted()
{
    if (m_bEmitStartSig) {
        qInfo() << " m_bEmitStartSig is " << m_bEmitStartSig;
        return;
    }
    // With this as context, the timer is dropped if the manager is destroyed first.
    QTimer::singleShot(kStartSignalDelayMs, this, [this] {
        emit downloadStarted();
        m_bEmitStartSig = true;
        m_lastSpeedTime = nowMs();
    });
}

} // namespace launcher_download
