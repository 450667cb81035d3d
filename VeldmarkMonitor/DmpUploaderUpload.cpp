// The upload of one claimed dump and the end of a scan cycle.
#include "DmpUploader.h"

#include "commontool/ServiceTls.h"
#include "platform/FileClaim.h"
#include "platform/PlatformFiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

const QString kClaimSuffix = QStringLiteral(".uploading");
const QString kCrashContextFile = QStringLiteral("CrashContext.runtime-xml");

// Sets a file's modification time back; the claim's stamp must not stay on a dump once it is
// no longer claimed, since the scans order and filter dumps by that time.
bool setModificationTime(const QString &path, const QDateTime &time)
{
    if (!time.isValid())
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.setFileTime(time, QFileDevice::FileModificationTime);
}

QHttpPart filePart(const QString &fileName, const QByteArray &data)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"files\"; filename=\"%1\"").arg(fileName));
    part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    part.setBody(data);
    return part;
}

QHttpPart metadataPart(const QByteArray &encrypted)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"metadata\""));
    part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain"));
    part.setBody(encrypted);
    return part;
}

// The game log, or its last limit bytes when it is larger.
QByteArray readLogTail(const QString &path, qint64 limit)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    if (size > limit && !file.seek(size - limit))
        return {};
    return file.readAll();
}

// The crash context file when it is neither empty nor too large.
QByteArray readCrashContextFile(const QString &folder, qint64 limit)
{
    QFile file(folder + QLatin1Char('/') + kCrashContextFile);
    if (!file.exists() || file.size() <= 0 || file.size() >= limit || !file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The record as the local log shows it: the values that identify the player or the machine
// are hidden.
QString metadataForLog(const QByteArray &json)
{
    QJsonObject object = QJsonDocument::fromJson(json).object();
    for (const char *key : {"udid", "uid", "ip", "sourceMac"}) {
        const QString name = QString::fromLatin1(key);
        if (object.contains(name))
            object.insert(name, QStringLiteral("***"));
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

void DmpUploader::uploadOne(const QString &dumpPath)
{
    const QFileInfo info(dumpPath);
    ClaimedDump dump;
    dump.dumpPath = dumpPath;
    dump.claimedPath = dumpPath + kClaimSuffix;
    dump.dumpTime = dumpFileTime(info);
    dump.modified = info.lastModified();
    dump.claim = std::make_shared<FileClaim>();

    // Locked for the whole upload, and stamped before the rename, so the claim's age counts from
    // now: no scan of any process takes this claim for an abandoned one, however long it runs.
    if (!dump.claim->take(dumpPath, dump.claimedPath)) {
        qInfo().noquote() << "[DmpUploader] Skip (already claimed by another process):" << dumpPath;
        m_cycleNotUploaded.append(dump.dumpTime);
        --pendingUploads;
        emitIfCycleDone();
        return;
    }

    const QString folder = info.absolutePath();
    QString gameLogPath;
    if (gameCrashMode) {
        const QFileInfoList logs = QDir(folder).entryInfoList({QStringLiteral("*.log")}, QDir::Files, QDir::Unsorted);
        if (!logs.isEmpty())
            gameLogPath = logs.first().absoluteFilePath();
    }

    const QUrl url(uploadUrl);
    if (url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        qWarning().noquote() << "[DmpUploader] Not an https address, dump kept:" << uploadUrl;
        endWithoutRequest(dump);
        return;
    }

    QFile file(dump.claimedPath);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[DmpUploader] Failed to open:" << dump.claimedPath;
        endWithoutRequest(dump);
        return;
    }
    const QByteArray dumpData = file.readAll();
    file.close();

    const QByteArray json = metadataForDump(folder, gameLogPath);
    const QString uploadName = gameCrashMode ? QStringLiteral("PC_CC_%1.dmp").arg(dump.dumpTime) : info.fileName();
    const QByteArray encrypted = encryptMetadata(json);
    if (encrypted.isEmpty()) {
        qWarning().noquote() << "[DmpUploader] Encryption failed:" << dumpPath;
        endWithoutRequest(dump);
        return;
    }

    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QStringList partLines;
    int fileParts = 0;
    auto addFile = [&](const QString &name, const QByteArray &data) {
        multiPart->append(filePart(name, data));
        partLines.append(QStringLiteral("files filename=%1 size=%2").arg(name).arg(data.size()));
        ++fileParts;
    };
    multiPart->append(metadataPart(encrypted));
    partLines.append(QStringLiteral("metadata(text/plain) size=%1").arg(encrypted.size()));
    addFile(uploadName, dumpData);
    if (gameCrashMode && dumpData.size() < kPartLimitBytes) {
        const QByteArray log = readLogTail(gameLogPath, kPartLimitBytes);
        if (!log.isEmpty())
            addFile(QFileInfo(gameLogPath).fileName(), log);
        const QByteArray context = readCrashContextFile(folder, kPartLimitBytes);
        if (!context.isEmpty())
            addFile(kCrashContextFile, context);
    }

    const QByteArray appIdHeader = appId.isEmpty() ? QByteArrayLiteral("veld") : appId.toUtf8();
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", "Mozilla/5.0");
    request.setRawHeader("X-App-Id", appIdHeader);
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setSslConfiguration(ServiceTls::configuration());
    // The status decides alone: a redirect is an answer of its own, never followed to a page
    // whose success would be taken for the upload's.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    qInfo().noquote() << "[DmpUploader] Request POST" << url.toString() << "filePath:" << dumpPath
                      << "fileParts:" << fileParts << "User-Agent: Mozilla/5.0"
                      << "X-App-Id:" << QString::fromUtf8(appIdHeader) << "transferTimeoutMs:" << kTransferTimeoutMs
                      << "multipart:" << partLines.join(QStringLiteral("; "));
    qInfo().noquote() << "[DmpUploader] Request metadataJson:" << metadataForLog(json);

    m_sentRequest = true;
    QNetworkReply *reply = m_network->post(request, multiPart);
    multiPart->setParent(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply, dump] { onUploadFinished(reply, dump); });
}

void DmpUploader::onUploadFinished(QNetworkReply *reply, const ClaimedDump &dump)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    const bool failed = reply->error() != QNetworkReply::NoError || status < 200 || status >= 300;
    if (failed) {
        qWarning().noquote() << "[DmpUploader] Upload failed:" << dump.dumpPath << "statusCode:" << status
                             << "error:" << reply->errorString() << "responseBytes:" << body.size();
        qWarning().noquote() << "[DmpUploader] Response body:" << QString::fromUtf8(body);
        giveBack(dump);
        m_cycleNotUploaded.append(dump.dumpTime);
        ++failCount;
    } else {
        qInfo().noquote() << "[DmpUploader] Upload success:" << dump.dumpPath << "statusCode:" << status
                          << "responseBytes:" << body.size();
        qInfo().noquote() << "[DmpUploader] Response body:" << QString::fromUtf8(body);
        if (gameCrashMode)
            keepUploaded(dump);
        else if (!QFile::remove(dump.claimedPath))
            qWarning().noquote() << "[DmpUploader] Failed to delete dmp after launcher upload:" << dump.claimedPath;
        dump.claim->release();
        ++successCount;
    }
    reply->deleteLater();
    --pendingUploads;
    emitIfCycleDone();
}

void DmpUploader::endWithoutRequest(const ClaimedDump &dump)
{
    giveBack(dump);
    m_cycleNotUploaded.append(dump.dumpTime);
    ++failCount;
    --pendingUploads;
    emitIfCycleDone();
}

void DmpUploader::giveBack(const ClaimedDump &dump)
{
    // The old time goes back while the file is still claimed: should another process see it as
    // abandoned meanwhile, it only does what this rename would do.
    setModificationTime(dump.claimedPath, dump.modified);
    if (!PlatformFiles::renameNoReplace(dump.claimedPath, dump.dumpPath))
        qWarning().noquote() << "[DmpUploader] Failed to give dmp back:" << dump.claimedPath << "->" << dump.dumpPath;
    dump.claim->release();
}

void DmpUploader::keepUploaded(const ClaimedDump &dump)
{
    setModificationTime(dump.claimedPath, dump.modified);
    if (!PlatformFiles::renameNoReplace(dump.claimedPath, dump.dumpPath))
        qWarning().noquote() << "[DmpUploader] Failed to restore dmp after upload:" << dump.claimedPath << "->"
                             << dump.dumpPath;
    dump.claim->release();
    m_cycleUploaded.append(dump.dumpTime);
}

void DmpUploader::emitIfCycleDone()
{
    if (pendingUploads > 0 || completeEmitted)
        return;
    completeEmitted = true;
    // One mark per cycle, below every game dump that did not go up, so a later cycle finds
    // those again even when a newer one of the same cycle succeeded.
    if (gameCrashMode)
        writeCrashTimestamp(cycleMark());
    emit uploadComplete(successCount, failCount);
}
