/*
 * Runs one log upload from the request to the result signal. triggerUpload() renews the temp
 * folder and hands doUpload() to the thread pool, where the files are collected, compared with the
 * saved fingerprint, packed and sent volume by volume. Two atomic flags link the threads:
 * m_uploading refuses a second start, and m_stopping, set by the destructor, is looked at between
 * steps. The fingerprint is saved only once the whole set went through, so a set that failed
 * halfway is sent again in full.
 */
#include "LogUpload/LogUploadManager.h"

#include "NetWork/LaunchDomainManager.h"
#include "NxSDKTools/NxSDKTools.h"

#include "nxcrypto/NxCryptoLaunchManager.h"
#include "translation/TranslationManager.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

#include <exception>

namespace {

// Hashing in 1 MiB pieces keeps memory use flat: a full volume of 10485760 bytes takes ten reads.
constexpr qint64 kMd5ChunkBytes = 1048576;

// The first two outcomes are fixed English text; the others go through the translation, where
// codes without a key of their own share the general failure key.
QString resultMessage(UploadLogErrorCode code)
{
    if (code == UploadLogErrorCode::NoError)
        return QStringLiteral("success");
    if (code == UploadLogErrorCode::AlreadyUploaded)
        return QStringLiteral("already uploaded");
    QString key = QStringLiteral("log_upload_failed_except_network");
    if (code == UploadLogErrorCode::UploadTooFrequent)
        key = QStringLiteral("Upload_too_freq_please_wait");
    else if (code == UploadLogErrorCode::NetworkFailure)
        key = QStringLiteral("Unable to connect to the network, please check your network settings");
    return TranslationManager::instance()->translate(key, QStringLiteral("Global"));
}

// Renews the temp folder; the removal keeps to the launcher's own data folder.
void renewFolder(const QString &folder)
{
    if (QFileInfo::exists(folder) && !NxSDKTools::removeDirectoryLongPathRecursively(folder, true, false))
        qWarning() << "[LogUpload] failed to clear temp dir:" << folder;
    if (!QDir().mkpath(folder))
        qWarning() << "[LogUpload] failed to recreate temp dir:" << folder;
}

} // namespace

LogUploadManager *LogUploadManager::instance()
{
    static LogUploadManager manager(LaunchDomainManager::instance(), NxCryptoLaunchManager::instance());
    return &manager;
}

LogUploadManager::LogUploadManager(LaunchDomainManager &domains, NxCrypto &crypto, QObject *parent)
    : QObject(parent)
    , m_domains(domains)
    , m_crypto(crypto)
{
    // The signal is emitted on a pool thread, and a queued connection can carry the enum only when
    // its type is registered.
    qRegisterMetaType<UploadLogErrorCode>("UploadLogErrorCode");
}

LogUploadManager::~LogUploadManager()
{
    // The flag has to go up before the wait, or the wait would last for the whole upload.
    m_stopping.store(true);
    m_upload.waitForFinished();
}

bool LogUploadManager::triggerUpload(QWidget *requester)
{
    Q_UNUSED(requester);
    if (m_uploading.load()) {
        qWarning() << "[LogUpload] uploading not finished";
        return false;
    }
    // Comes after the running check, because it would delete the volumes of an upload in progress,
    // and before the start, because the worker writes into this folder.
    renewFolder(tempDirPath());
    // Raised before the task is queued, so a second call is refused even while the task still
    // waits for a pool thread.
    m_uploading.exchange(true);
    m_upload = QtConcurrent::run([this]() { doUpload(); });
    return true;
}

void LogUploadManager::doUpload()
{
    bool success = false;
    UploadLogErrorCode code = UploadLogErrorCode::NoError;
    try {
        const QList<QString> files = collectLogFiles();
        if (files.isEmpty()) {
            qInfo() << "[LogUpload] no log files to upload";
            code = UploadLogErrorCode::FileUnavailable;
        } else {
            qInfo() << "[LogUpload] collected" << files.size() << "files";
            const FingerprintEntries entries = buildFingerprintEntries(files);
            const QString fingerprint = fingerprintText(entries);
            if (isAlreadyUploaded(fingerprint)) {
                qInfo() << "[LogUpload] duplicate \u2014 already uploaded";
                success = true;
                code = UploadLogErrorCode::AlreadyUploaded;
            } else if (!m_stopping.load()) {
                const QList<QString> volumes = createZipArchives(files, archiveBaseName(entries));
                if (volumes.isEmpty()) {
                    qInfo() << "[LogUpload] could not create archive files";
                    code = UploadLogErrorCode::ArchiveFailed;
                } else {
                    success = uploadArchives(volumes, code);
                    for (const QString &volume : volumes)
                        QFile::remove(volume);
                    if (success)
                        saveFingerprint(fingerprint);
                }
            }
        }
        // A manager being destroyed has no one left to tell.
        if (!m_stopping.load())
            emit uploadFinished(success, resultMessage(code), code);
    } catch (...) {
        // Without this an exception would leave the flag up and block later uploads.
        m_uploading.exchange(false);
        throw;
    }
    m_uploading.exchange(false);
}

bool LogUploadManager::uploadArchives(const QList<QString> &volumes, UploadLogErrorCode &code)
{
    // The first failing step ends the run with its own code; if volume 2 of 3 fails, volume 3 is
    // never requested.
    for (const QString &volume : volumes) {
        UploadTokenResponse token;
        if (m_stopping.load() || !requestUploadToken(volume, token, code) || m_stopping.load()
            || !uploadFileToUrl(volume, token, code) || !notifyUploadComplete(token, code))
            return false;
    }
    return true;
}

QString LogUploadManager::fileMd5(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(kMd5ChunkBytes);
        // A read that yields nothing before the end would otherwise repeat forever.
        if (chunk.isEmpty())
            break;
        hash.addData(chunk);
    }
    return QString::fromLatin1(hash.result().toHex());
}
