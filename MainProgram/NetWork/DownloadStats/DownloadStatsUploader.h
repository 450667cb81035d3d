#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

class QNetworkAccessManager;

// Keeps the statistics report of a download run as a file in the results folder and posts it to
// the statistics service. Saving runs on the global thread pool, the request on the uploader's
// own thread with a network access manager of its own. The settings come from
// "download_stats_config.json" in the program folder, read anew for every report.
class DownloadStatsUploader : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DownloadStatsUploader)
public:
    struct UploadConfig
    {
        QString baseUrl;
        bool skipUpload = false;
        QString apiKey;
        QString resultsDir; // empty: the default folder
    };

    // The one uploader of the process, made at the first call with the application as parent.
    static DownloadStatsUploader *instance();
    // Start-up: removes what earlier runs saved in the results folder.
    static void clearLocalResultsOnStartup();

    // A separate uploader (tests); the process's own is instance().
    explicit DownloadStatsUploader(QObject *parent = nullptr);
    ~DownloadStatsUploader() override;

    // Returns at once; the report is saved and sent on a pool thread.
    void saveAndUploadAsync(nlohmann::json report, const QString &env, const QString &platform);
    void saveAndUploadOnWorker(nlohmann::json report, const QString &env, const QString &platform);
    // The saved file's full path; empty when nothing was saved.
    QString saveResultJsonLocal(const nlohmann::json &report, const QString &env, const QString &platform,
                                const UploadConfig &config) const;
    // On the uploader's thread; the outcome is only logged.
    void uploadAsync(const QByteArray &body, const UploadConfig &config, const QString &fileName);

    static UploadConfig loadConfig();
    static QString defaultResultsDir();
    static QString makeResultFileName(const QString &env, const QString &platform);

private:
    void trackFuture(const QFuture<void> &future);

    std::atomic<bool> m_alive{true};
    QMutex m_pendingLock;
    QList<QFuture<void>> m_pending;
    QNetworkAccessManager *m_network = nullptr;
};

// A part of a file name: blanks, quotes and the characters file systems refuse become "_", dots
// and "_" at the end go, and nothing left becomes "unknown".
QString sanitizeFileNamePart(const QString &text);
