#pragma once

#include <QFuture>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QString>
#include <QtGlobal>

#include <atomic>

class LaunchDomainManager;
class NxCrypto;
class QWidget;

// The outcome of a log upload as the player sees it; the numbers are part of the message.
enum class UploadLogErrorCode : int {
    NoError = 0,
    TokenRequestFailed = 1,
    TokenFieldsMissing = 2,
    UploadTooFrequent = 3,
    FileUnavailable = 4,
    AlreadyUploaded = 5,
    ArchiveFailed = 6,
    Md5Failed = 7,
    TokenResponseInvalid = 8,
    CompleteResponseInvalid = 9,
    CompleteRequestFailed = 10,
    UploadHttpError = 11,
    NetworkFailure = 20,
};
Q_DECLARE_METATYPE(UploadLogErrorCode)

// What the launch server's token reply says about one volume, and the volume's own size and MD5.
struct UploadTokenResponse
{
    QString uploadId;
    QString uploadUrl;
    QString cosKey;
    QString method;
    qint64 expireAt = 0;
    qint64 actualSize = 0;
    QString actualMd5;
};

// Looks after the launcher's log files: trims the log folders at start-up and, when the player
// asks, collects the logs, packs them into zip volumes with 7-Zip and sends each volume to the
// address the launch server hands out for it. One upload at a time, on a pool thread; the
// outcome comes as one uploadFinished. Destroying the manager stops an upload at its next step
// and waits for the step that runs, so the pool thread never outlives the object it works on.
class LogUploadManager : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LogUploadManager)
public:
    using FingerprintEntries = QList<QPair<QString, QString>>;

    // The process's manager, over the launch server's domains and its request crypto.
    static LogUploadManager *instance();
    LogUploadManager(LaunchDomainManager &domains, NxCrypto &crypto, QObject *parent = nullptr);
    ~LogUploadManager() override;

    // ---- Start-up and the files ----
    void cleanupOldLogs();
    QList<QString> collectLogFiles();
    QList<QString> createZipArchives(const QList<QString> &files, const QString &baseName);
    QString logRootDir() const;
    QString tempDirPath() const;
    QString fingerprintFilePath() const;
    static QString headTailMd5(const QString &path);
    static FingerprintEntries buildFingerprintEntries(const QList<QString> &files);
    static QString fingerprintText(const FingerprintEntries &entries);
    static QString archiveBaseName(const FingerprintEntries &entries);
    bool isAlreadyUploaded(const QString &fingerprint) const;
    void saveFingerprint(const QString &fingerprint) const;

    // ---- The upload ----
    // False, touching nothing, while an upload runs; else renews the temp folder and starts one.
    bool triggerUpload(QWidget *requester);
    bool isUploading() const { return m_uploading.load(); }
    void doUpload();
    bool requestUploadToken(const QString &volume, UploadTokenResponse &token, UploadLogErrorCode &code);
    bool uploadFileToUrl(const QString &volume, const UploadTokenResponse &token, UploadLogErrorCode &code);
    bool notifyUploadComplete(const UploadTokenResponse &token, UploadLogErrorCode &code);
    bool uploadArchives(const QList<QString> &volumes, UploadLogErrorCode &code);
    static QString fileMd5(const QString &path);

    // How long 7-Zip may run; tests only shorten it.
    void setArchiveWaitForTesting(int milliseconds) { m_archiveWaitMs = milliseconds; }

signals:
    void uploadFinished(bool success, const QString &message, UploadLogErrorCode errorCode);

private:
    LaunchDomainManager &m_domains;
    NxCrypto &m_crypto;
    std::atomic<bool> m_uploading{false};
    std::atomic<bool> m_stopping{false};
    QFuture<void> m_upload;
    int m_archiveWaitMs = 120000;
};
