#pragma once

#include "NetWork/curltasktuning.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QObject>
#include <QRunnable>
#include <QString>

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <optional>

class QCryptographicHash;

// Downloads one file over HTTP or HTTPS with the libcurl easy interface, on a pool thread:
// asks for the file's headers first, resumes a partial download when the server allows it,
// writes into a temporary file beside the target, checks size and checksums and moves the
// result over the target. A task serves one attempt; its owner switches auto-delete off,
// queues it once and deletes it when finished or canceled arrives.
//
// The self-updater derives its task from this class: every step of a download is shared
// (download() below), and a program's run() only turns the outcome into its own report.
class CurlDownloadTask : public QObject, public QRunnable
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CurlDownloadTask)

public:
    CurlDownloadTask(const QString &url, const QString &filePath, QObject *parent = nullptr);
    ~CurlDownloadTask() override;

    // Called by the owner before the task is queued.
    void setMaxSpeed(qint64 bytesPerSecond);
    void setMd5(const QString &md5, const QString &fullMd5);
    void setTotalBytes(qint64 totalBytes);
    void setSupportsRange(bool supportsRange);
    // Tests only: shorter stall and low-speed limits.
    void setTuningForTesting(const CurlTaskTuning &tuning);

    // Any thread, any time.
    void cancel();
    void pause();
    void resume();
    // Ends the running transfer one second from now, as a total time-out would.
    void limitTransferTime();

    // Size of this task's temporary file; 0 when there is none.
    qint64 tmpFileSize() const;

    void run() override;

    static size_t writeCallback(char *data, size_t size, size_t count, void *userData);
    static int progressCallback(void *userData, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                                curl_off_t ulNow);
    static size_t headerCallback(char *data, size_t size, size_t count, void *userData);

signals:
    // bytesReceived is the number of bytes since the previous report.
    void progress(QString url, qint64 bytesReceived, qint64 bytesTotal);
    void finished(QString url, bool success, QNetworkReply::NetworkError error, QString errorString,
                  QString errorCode = QString());
    void canceled(QString url, bool bPaused);
    void downloadStarted();

protected:
    // "<folder of the save path>/<MD5 of the Latin-1 address>.tmp": the same for every attempt
    // at one address into one folder, which is what lets a later attempt resume.
    QString saveTmpPath() const;
    // False when a valid file is at the save path already; a wrong one is deleted.
    bool needDownload();
    // The HEAD probe: false when the host cannot be reached or answers 4xx/5xx; notes whether
    // it announces byte ranges.
    bool preCheckServerSupport();
    // Flushes and closes the temporary file and releases the transfer handle.
    void closeTransfer();
    // Restricts a handle to http and https (redirects too), keeps TLS verification on and
    // trusts the system bundle plus the contentCaFile setting's authorities.
    static void applyTransportRules(CURL *easy);
    bool stopRequested() const { return m_cancelled.load() || m_paused.load(); }
    // Whether the transfer was ended by limitTransferTime.
    bool transferTimedOut() const { return m_timedOut.load(); }
    static QString networkErrorText();
    // remove(3) of a file; the errno of a failure goes to error.
    static bool removeFile(const QString &path, int *error = nullptr);

    QString m_url;
    QString m_savePath;
    qint64 m_maxSpeed = 0;
    QString m_md5;
    QString m_fullMd5;
    qint64 m_totalBytes = 0;
    qint64 m_maxReceivedBytes = 0;
    CURL *m_curl = nullptr;
    FILE *m_file = nullptr;
    qint64 m_existingSize = 0;
    qint64 m_lastReportedBytes = 0;
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_cancelled{false};
    bool m_supportsRange = false;
    QElapsedTimer m_progressTimer;
    QElapsedTimer m_blockedTimer;
    QCryptographicHash *m_hash = nullptr;
    CurlTaskTuning m_tuning;
    // Milliseconds of the monotonic clock after which the transfer ends; 0 for none.
    std::atomic<qint64> m_deadlineMs{0};
    std::atomic<bool> m_timedOut{false};

    // Where a download ended. Each program reports these in its own words and codes.
    enum class Outcome {
        Stopped,          // cancel() or pause() came first; nothing is reported but canceled
        AlreadyComplete,  // a valid file was at the save path already
        PreCheckFailed,   // the HEAD probe failed
        NoTransferHandle, // libcurl gave no easy handle
        NoFolder,         // the temporary file's folder could not be made
        NoSpace,          // the volume has less room than the whole file
        OpenFailed,       // the temporary file could not be opened
        WriteFailed,      // libcurl's write error: the file took fewer bytes than it was given
        TransferFailed,   // any other libcurl failure, or an answer that is not the file
        SizeMismatch,     // the finished file has the wrong size (it is deleted)
        ChecksumMismatch, // the finished file has the wrong MD5 (it is deleted)
        RenameFailed,     // the file could not be moved over the save path
        Done,             // the file is at the save path
    };
    // What the programs' downloads may differ in, apart from the report.
    struct Rules {
        // Receive buffer while a speed cap is set, in bytes.
        long receiveBufferWithLimit = 524288;
        // Takes a 416 to a resumed request for a file that was complete already (the size and
        // checksum checks still decide).
        bool resumeAcceptsRangeNotSatisfiable = false;
        // Fetches from HTTPS hosts only, redirects included.
        bool httpsOnly = false;
    };

    // Every step of one download, up to the report: the stop checks, the probe, the temporary
    // file, the transfer, the checks and the move into place. curlCode receives libcurl's code
    // (28 for a transfer ended by limitTransferTime, 22 for an answer that is not the file)
    // when the outcome is WriteFailed or TransferFailed. Emits downloadStarted and progress,
    // never finished or canceled.
    Outcome download(const Rules &rules, int *curlCode);
    // What a program tells its owner of a failed download.
    struct FailureReport {
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorString;
        QString errorCode;
    };
    // The task's last act: canceled for Stopped, finished with success for AlreadyComplete and
    // Done, finished with the failure's values for the rest. The owner may delete the task as
    // soon as the signal arrives, so nothing of the task is read after the emission.
    void reportOutcome(Outcome outcome, const FailureReport &failure);
    // The "end" line of a task's log.
    void logEnd() const;

private:
    // The launcher's report of a failed outcome.
    static FailureReport failureReport(Outcome outcome, int curlCode);
    // The steps of download(); each says where the download ended when it cannot go on.
    std::optional<Outcome> prepareTemporaryFile(const QString &tmpPath);
    std::optional<Outcome> openTemporaryFile(const QString &tmpPath);
    void setTransferOptions(const Rules &rules);
    Outcome finishTransfer(const Rules &rules, int performed, long httpStatus, long filePosAfter,
                           const QString &tmpPath, int *curlCode);
    bool checksumsMatch(const QString &tmpPath);
};
