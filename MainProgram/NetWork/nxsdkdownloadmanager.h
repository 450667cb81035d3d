#pragma once

#include "NetWork/downloadtaskinfo.h"

#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <functional>

class CurlDownloadTask;
class NxSDKSetting;

// The self-updater has a download manager of the same name; each program's lives in a
// namespace of its own, so a program may link both.
namespace launcher_download {

// Downloads a handful of small files side by side: one CurlDownloadTask per file on a pool of
// at most five threads, three attempts per address, one progress figure for the run and a
// speed measured over the last two seconds. Lives on one thread (the GUI thread); the tasks'
// signals reach it queued.
class NxSDKDownloadManager : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NxSDKDownloadManager)

public:
    // Whether a file is complete: its path, expected size and checksum.
    using FileCheck = std::function<bool(const QString &path, quint64 size, const QString &md5)>;

    explicit NxSDKDownloadManager(QObject *parent = nullptr);
    // Cancels every task and waits, without a limit, until the pool has none running.
    ~NxSDKDownloadManager() override;

    // The check that counts files already complete when a run starts; the default compares
    // size and head-and-tail MD5 exactly.
    void setFileCheck(FileCheck check);
    // The settings store whose download speed limit the tasks share; the process's store when
    // none is set.
    void setSettings(NxSDKSetting *settings);

    void addTask(const QString &url, const QString &savePath, bool supportResume, const QString &md5 = QString(),
                 qint64 totalBytes = 0, const QString &fullMd5 = QString());
    CurlDownloadTask *createTask(const QString &url, const QString &savePath, bool supportResume,
                                 const QString &md5 = QString(), qint64 totalBytes = 0,
                                 const QString &fullMd5 = QString());
    void startDownload(qint64 totalSize, qint64 downloadedSize);

    void pauseTask(const QString &url);
    void cancelTask(const QString &url);
    void pauseAllTasks();
    void cancelAllTasks();
    void setSupportResume(bool supportResume);
    void limitTaskTime(const QString &url);

    void recordBytes(qint64 bytes);
    qint64 currentSpeed() const;
    void clearTaskRecords();

signals:
    // bytesReceived and bytesTotal are the run's figures, url the task that reported.
    void taskProgress(QString url, qint64 bytesReceived, qint64 bytesTotal);
    void taskFinished(QString url, bool success, QNetworkReply::NetworkError error, QString errorString,
                      QString errorCode = QString());
    void taskCanceled(QString url, bool bPaused);
    void downloadSpeed(qint64 speed);
    void downloadStarted();

private:
    CurlDownloadTask *runTask(const QString &url);
    void onTaskProgress(const QString &url, qint64 bytesReceived, qint64 bytesTotal);
    void onTaskFinished(const QString &url, bool success, QNetworkReply::NetworkError error,
                        const QString &errorString, const QString &errorCode);
    void onTaskCanceled(const QString &url, bool paused);
    void onTaskStarted();
    void dropLiveTask(const QString &url);
    void startOnPool(CurlDownloadTask *task);
    qint64 speedLimit() const;
    static qint64 shareOf(qint64 limit, qsizetype liveTasks);

    QThreadPool m_threadPool;
    QMap<QString, CurlDownloadTask *> m_curlTasks;
    qint64 m_totalSize = 0;
    qint64 m_downloadedBytes = 0;
    qint64 m_lastSpeedTime = 0;
    QMap<QString, DownloadTaskInfo> m_tasks;
    QList<QPair<qint64, qint64>> m_downloadedMetas;
    bool m_supportResume = true;
    bool m_bEmitStartSig = false;
    // Live tasks handed to the pool: a task runs once, whatever startDownload is asked again.
    QSet<const CurlDownloadTask *> m_startedTasks;
    FileCheck m_fileCheck;
    NxSDKSetting *m_settings = nullptr;
};

} // namespace launcher_download
