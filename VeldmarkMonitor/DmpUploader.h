#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class FileClaim;
class QFileInfo;
class QNetworkAccessManager;
class QNetworkReply;

// Finds crash dumps in a folder and uploads each one once, with its encrypted metadata, to the
// crash-report service. Other processes may scan the same folders at the same time: a dump is
// claimed by locking it (flock) and renaming it to "<name>.uploading", and the lock is held until
// the upload has ended and the claim is renamed back or removed (FileClaim).
//
// Two kinds of dumps: the launcher's own (gameCrashMode false), deleted once uploaded, and the
// game's (gameCrashMode true), kept in place; a time mark in the crash log folder then tells
// which game dumps were already sent.
//
// Everything runs on the thread of the uploader's event loop, so the fields need no lock.
class DmpUploader : public QObject
{
    Q_OBJECT
public:
    explicit DmpUploader(QObject *parent = nullptr);
    ~DmpUploader() override;
    Q_DISABLE_COPY_MOVE(DmpUploader)

    // Set by the owner before the first scan.
    QString dmpDir;
    QString logDir;
    QString uploadUrl;
    QString appId;
    QString bundleName;
    QString appVersion;
    QString lang = QStringLiteral("zh_CN");
    QMap<QString, QString> uploadParams;

    // The current cycle.
    qint32 pendingUploads = 0;
    qint32 successCount = 0;
    qint32 failCount = 0;
    bool completeEmitted = false;
    bool gameCrashMode = false;

    static constexpr int kStaleClaimSeconds = 120;
    static constexpr int kNewDumpSlackSeconds = 5;
    static constexpr qint64 kPartLimitBytes = 5242880;
    static constexpr int kTransferTimeoutMs = 30000;

    // The dumps of dmpDir modified at or after processStartTime minus 5 s, newest first.
    QStringList collectNewDumps(const QDateTime &processStartTime);
    // The dumps of every direct subfolder of dmpDir, then those of dmpDir; newest first in
    // each folder; "Rename_*" never.
    QStringList collectAllDumps();
    // Renames the folder's abandoned claims back to their plain names: those whose lock no
    // process holds and that were last stamped more than 120 s ago (a claim is stamped when it
    // is taken); a claim whose plain name exists is left alone.
    void recoverStaleClaims(const QString &folder);

    // The crash timestamp mark: a game dump not newer than it counts as uploaded. Written once
    // at the end of a game cycle, below every dump of the cycle that did not go up.
    QString crashLogFolder() const;
    QString crashTimestampPath() const;
    bool isAfterCrashTimestamp(const QFileInfo &file) const;
    qint64 readCrashTimestamp() const;
    // Never moves the mark backwards; nothing for 0 or less.
    void writeCrashTimestamp(qint64 seconds) const;
    // Birth time when the file system has one, else the modification time; Unix seconds.
    static qint64 dumpFileTime(const QFileInfo &file);

    // The metadata record from the current settings, as compact JSON.
    QByteArray buildMetadataJson() const;
    // Base64 of IV + AES-256-CBC of the JSON; empty on failure.
    static QByteArray encryptMetadata(const QByteArray &json);

public slots:
    void scanAndUpload(const QDateTime &processStartTime);
    void scanAndUploadAll();

signals:
    void uploadComplete(int successCount, int failCount);

private:
    // One dump of the cycle, from its claim to its reply.
    struct ClaimedDump
    {
        QString claimedPath;
        QString dumpPath;
        qint64 dumpTime = 0;
        QDateTime modified; // before the claim's stamp, put back when the dump is given back
        std::shared_ptr<FileClaim> claim; // held until the claimed file is renamed back or removed
    };

    void startCycle(const QStringList &dumps);
    void uploadOne(const QString &dumpPath);
    void onUploadFinished(QNetworkReply *reply, const ClaimedDump &dump);
    void emitIfCycleDone();

    // A claimed dump that cannot be sent: given back and counted as failed.
    void endWithoutRequest(const ClaimedDump &dump);
    void giveBack(const ClaimedDump &dump);
    void keepUploaded(const ClaimedDump &dump);
    // The record of one dump: the uploader's values, overridden by what the dump's folder says.
    QByteArray metadataForDump(const QString &folder, const QString &gameLogPath);

    // The mark to write at the end of a game cycle: the newest success older than every dump
    // of the cycle that did not go up; 0 for none.
    qint64 cycleMark() const;

    QNetworkAccessManager *m_network = nullptr;
    // Whether the manager has started its request thread (it does so for its first request).
    bool m_sentRequest = false;
    QList<qint64> m_cycleUploaded;
    QList<qint64> m_cycleNotUploaded;
};
