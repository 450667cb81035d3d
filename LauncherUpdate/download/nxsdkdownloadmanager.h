#pragma once

#include <QElapsedTimer>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimer>

class CurlDownloadTask;
class TestUpdaterDownloadManager;

// The launcher has a download manager of the same name (launcher_download).
namespace update_download {

// The updater's front end to a small pool of one-file downloads: queues tasks per address,
// starts them, passes their outcome on once (a failure is not tried again) and measures the
// speed once a second. Lives and is called on the GUI thread.
class NxSDKDownloadManager : public QObject
{
    Q_OBJECT

public:
    explicit NxSDKDownloadManager(QObject *parent = nullptr);
    ~NxSDKDownloadManager() override;

    // supportResume is accepted and not used; an empty md5 means no check, totalBytes 0 no
    // known size.
    void addTask(const QString &url, const QString &savePath, bool supportResume, const QString &md5,
                 qint64 totalBytes);
    void startDownload(qint64 totalBytes);
    void cancelAllTasks();
    void cancelTask(const QString &url);
    void pauseAllTasks();
    void pauseTask(const QString &url);
    void setSupportResume(bool supportResume);

signals:
    void taskProgress(QString url, qlonglong bytesReceived, qlonglong bytesTotal);
    void taskFinished(QString url, bool success, QNetworkReply::NetworkError error, QString errorString,
                      QString errorCode = QString());
    void taskCanceled(QString url, bool bPaused);
    void downloadSpeed(qlonglong speed);
    void downloadStarted();

private slots:
    void onUpdateSpeed();

private:
    friend class ::TestUpdaterDownloadManager;

    // Emits the speed of the bytes reported over the last ms milliseconds and starts counting
    // anew.
    void reportSpeedOver(qint64 ms);
    void onTaskProgress(const QString &url, qint64 bytesReceived, qint64 bytesTotal);
    void onTaskFinished(const QString &url, bool success, QNetworkReply::NetworkError error,
                        const QString &errorString, const QString &errorCode);
    void onTaskCanceled(const QString &url, bool paused);
    // The task has ended: its entries go, and the clock stops when it was the last.
    void forgetTask(const QString &url, QObject *task);
    // Takes a task out of the table; one that was never handed to the pool is deleted here,
    // a started one deletes itself once its run has returned.
    void dropTask(const QString &url);

    QThreadPool m_threadPool;
    QMap<QString, CurlDownloadTask *> m_curlTasks;
    QElapsedTimer m_speedClock;
    QTimer m_speedTimer;
    qint64 m_bytesSinceSpeedReport = 0;
    qint64 m_totalSize = 0;
    qint64 m_receivedTotal = 0;
    QMap<QString, qint64> m_lastReported;
    bool m_supportResume = true;
    // Tasks of the table that were not handed to the pool yet (the manager still owns them).
    QSet<CurlDownloadTask *> m_notStarted;
};

} // namespace update_download
