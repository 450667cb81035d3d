#pragma once

#include "groundkit_global.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

class NxSDKLogReport;
class QThread;

// The process's one front of the log and crash-dump upload. The report and its network access
// live on an upload thread of their own; every upload, from any calling thread, runs there one
// after another.
class GROUNDKIT_EXPORT NxSDKLogReportManager : public QObject
{
    Q_OBJECT
public:
    static NxSDKLogReportManager &instance();

    // Plain values for the report; set them before the first upload.
    void SetKey(const QString &key);
    void SetLang(const QString &lang);
    void SetLogBaseDir(const QString &dir);

    // Dumps first, then logs, on the upload thread; returns at once.
    void FirstUpload();
    // Queues a log upload on the upload thread; returns at once.
    void uploadLogs();
    // Uploads the log files on the upload thread within ms milliseconds (at least 1000) and
    // waits for it; true when every file was accepted.
    bool uploadLogsSync(int ms);
    // Stops and deletes the upload thread; later upload requests are ignored.
    void ClearResource();

    // uploadLogs on the manager for callers on other threads that may still run while the
    // process exits (the upload worker's timer): refused, without touching the manager, once
    // its destruction has begun. Constructs the manager on first use like instance(). True when
    // the request was passed on.
    static bool uploadLogsWhileAlive();

signals:
    void sigUploadLog();

private:
    NxSDKLogReportManager();
    ~NxSDKLogReportManager() override;
    Q_DISABLE_COPY_MOVE(NxSDKLogReportManager)

    bool isRunning() const;

    QThread *m_uploadThread = nullptr;
    NxSDKLogReport *m_report = nullptr;
    // Held across a blocking upload and by ClearResource, so the thread is never stopped under
    // a caller that waits for it.
    QMutex m_stopLock;
    std::atomic<bool> m_stopped{false};
    // The upload thread as seen from other threads, which must not touch m_uploadThread.
    std::atomic<QThread *> m_threadOfReport{nullptr};
};
