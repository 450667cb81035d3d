#pragma once

#include "groundkit_global.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class FileClaim;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// Sends a program's closed upload-log files and its crash dumps to the log service. Files are
// claimed by renaming them, so several programs can share a folder; a file is deleted only
// once the service accepted it and is otherwise sent again by a later run. Lives on the upload
// thread of NxSDKLogReportManager, which alone uses its network access.
class GROUNDKIT_EXPORT NxSDKLogReport : public QObject
{
    Q_OBJECT
public:
    explicit NxSDKLogReport(QObject *parent = nullptr);
    ~NxSDKLogReport() override;
    Q_DISABLE_COPY_MOVE(NxSDKLogReport)

    void SetKey(const QString &key);
    void SetLang(const QString &lang);
    void SetLogBaseDir(const QString &dir);

    // Starts one upload per log file and returns at once.
    void reportLog();
    // Uploads the log files one after another within ms milliseconds (at least 1000); true
    // when every file was accepted, also when there was none.
    bool reportLogSync(int ms);

    // Empties the cached local address, so the next upload probes again.
    static void invalidateUserIpCache();

    // A post that has sent or received nothing for this long is given up.
    static constexpr int kTransferTimeoutMs = 30000;
    // A dump claimed longer ago than this, whose lock nobody holds, counts as abandoned.
    static constexpr int kStaleClaimSeconds = 60;
    static constexpr int kMaxDumpsPerScan = 10;
    static constexpr int kMaxLogEntriesPerScan = 100;

public slots:
    // Dumps first, then the log files.
    void startInit();

private:
    QString uploadDir() const;
    QString dumpDir() const;
    // The paths taken, each marked in flight until its upload ends.
    QStringList getLogFiles();
    void sendLogFileToServer(const QString &path);
    // Waits for the asynchronous log posts running now, at most ms; true when each of them
    // ended and its file was accepted.
    bool waitForAsyncLogPosts(qint64 ms);
    bool sendLogFileToServerSync(const QString &path, int ms);
    QNetworkReply *startMultipartReport(const QString &url, const QString &path,
                                        const QByteArray &metadata);
    bool buildV4EncryptedParts(const QByteArray &metadata, const QByteArray &body,
                               QByteArray *metadataOut, QByteArray *bodyOut,
                               bool encryptBody) const;
    QByteArray buildMetadata() const;
    QNetworkReply *post(const QString &url, const QByteArray &metadataPart, const QString &fieldName,
                        const QString &fileName, const QByteArray &bodyPart);
    QString serviceUrl(const QString &path) const;

    void reportCrashDmp();
    QStringList getCrashDmpFiles();
    void sendDumpFileToServer(const QString &dumpPath);
    void startDmpFileReport(const QString &url, const QString &claimedPath, const QString &dumpPath,
                            const QByteArray &metadata, const std::shared_ptr<FileClaim> &claim);

    static QString cpuabi();
    static QString getMacAddress();
    static QString machineGuid();
    static QString udid();
    static QString userip();

    QString m_lang = QStringLiteral("zh_CN");
    QString m_key = QStringLiteral("veldmarklaunch");
    QString m_logBaseDir;
    QNetworkAccessManager *m_networkAccessManager = nullptr;
    // Files this process has taken and not finished with: log files from their collection
    // until their post ends (a blocking upload's nested event loop can run another collection
    // before it reaches its later files), claimed dumps while posted. A collection passes over
    // them, so one process never sends a file twice.
    QSet<QString> m_inFlight;
    // The asynchronous log posts still running, by path; a blocking upload waits for them too.
    QHash<QString, QPointer<QNetworkReply>> m_asyncLogPosts;
};
