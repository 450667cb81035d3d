/*
 * Carries a report through two thread hops. A pool job completes the report, saves it and
 * serialises the body, then a queued call brings that body back to the uploader's thread, where
 * the network manager posts it. A report that could not be saved is not sent, while a skipped or
 * failed upload leaves the saved file in place. m_alive is checked along the way so that work
 * stops once destruction has begun, and m_pending, under its own mutex, lets the destructor wait
 * for jobs that still use the object.
 */
#include "NetWork/DownloadStats/DownloadStatsUploader.h"

#include "NxSDKTools/NxSDKTools.h"

#include "commontool/CommonSDKTools.h"
#include "commontool/ServiceTls.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <QtConcurrent>

#include <exception>

namespace {

constexpr char kUploadPath[] = "/api/download-stats/upload";
constexpr int kUploadTimeoutMs = 120000;

// A base that already ends in the path, in any letter case, is used as it is. The path begins with
// a slash, so the base must come without one at its end, as loadConfig leaves it.
QUrl uploadUrl(const QString &base)
{
    QString text = base;
    if (!text.endsWith(QLatin1String(kUploadPath), Qt::CaseInsensitive))
        text += QLatin1String(kUploadPath);
    return QUrl(text, QUrl::TolerantMode);
}

// TolerantMode accepts loosely written text, so a base typed without a scheme, or with one such as
// ftp, is turned away here before a request is built.
bool isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

} // namespace

DownloadStatsUploader *DownloadStatsUploader::instance()
{
    static QMutex mutex;
    // The application deletes its child uploader, and the QPointer then reads null, which makes
    // the next call build a new one.
    static QPointer<DownloadStatsUploader> uploader;
    QMutexLocker lock(&mutex);
    // Made again only when the application it belonged to has gone (a second application).
    if (!uploader) {
        // Made without a parent because Qt refuses to move an object that has one; the parent
        // follows after the move. The network manager is a child and moves along. Without an
        // application the uploader stays on the calling thread.
        uploader = new DownloadStatsUploader();
        QCoreApplication *application = QCoreApplication::instance();
        if (application) {
            // The requests belong on the application's thread, whoever asks first.
            uploader->moveToThread(application->thread());
            uploader->setParent(application);
        }
    }
    return uploader.data();
}

DownloadStatsUploader::DownloadStatsUploader(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
}

DownloadStatsUploader::~DownloadStatsUploader()
{
    // Set before the waiting, so that jobs not yet started return at once and running ones stop at
    // their next check.
    m_alive = false;
    QList<QFuture<void>> taken;
    {
        QMutexLocker lock(&m_pendingLock);
        // Swapped out so that the wait happens without the lock, which trackFuture also takes.
        taken.swap(m_pending);
    }
    // The jobs hold a plain this, so the object has to outlive them.
    for (QFuture<void> &future : taken)
        future.waitForFinished();
    const QList<QNetworkReply *> replies = m_network->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    for (QNetworkReply *reply : replies) {
        // abort emits finished, so the handler is cut off first; otherwise it would run inside an
        // object being destroyed. The replies themselves go with the network manager.
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
    }
}

void DownloadStatsUploader::saveAndUploadAsync(nlohmann::json report, const QString &env, const QString &platform)
{
    if (!m_alive)
        return;
    // mutable lets the captured report be moved on to the worker instead of copied.
    QFuture<void> future = QtConcurrent::run([this, report = std::move(report), env, platform]() mutable {
        if (!m_alive)
            return;
        // An exception left in the future would be thrown again by waitForFinished, which here
        // means in the destructor.
        try {
            saveAndUploadOnWorker(std::move(report), env, platform);
        } catch (const std::exception &error) {
            qWarning() << "[DownloadStatsUploader] save/upload worker failed:" << error.what();
        }
    });
    trackFuture(future);
}

void DownloadStatsUploader::trackFuture(const QFuture<void> &future)
{
    QMutexLocker lock(&m_pendingLock);
    // Finished futures leave whenever a new one arrives, so the list does not grow with the number
    // of reports.
    m_pending.removeIf([](const QFuture<void> &pending) { return pending.isFinished(); });
    m_pending.append(future);
}

void DownloadStatsUploader::saveAndUploadOnWorker(nlohmann::json report, const QString &env, const QString &platform)
{
    if (!m_alive)
        return;
    if (report.is_object() && report.contains("run") && report["run"].is_object()) {
        nlohmann::json &run = report["run"];
        // Indexing a text or a number by key throws in nlohmann::json, so a meta of another type
        // is replaced by an empty object first.
        if (!run.contains("meta") || !run["meta"].is_object())
            run["meta"] = nlohmann::json::object();
        const QString clientIp = CommonSDKTools::userip();
        if (!clientIp.isEmpty())
            run["meta"]["clientIP"] = clientIp.toStdString();
    }
    // One reading of the settings serves both the save and the upload, so the two agree even if
    // the file changes in between.
    const UploadConfig config = loadConfig();
    const QString path = saveResultJsonLocal(report, env, platform, config);
    if (path.isEmpty())
        return;
    const QString fileName = QFileInfo(path).fileName();
    QByteArray body;
    try {
        // Written without indentation, unlike the saved file. dump throws on text that is not
        // valid UTF-8.
        body = QByteArray::fromStdString(report.dump());
    } catch (const std::exception &error) {
        qWarning() << "[DownloadStatsUploader] dump upload body failed:" << error.what();
        return;
    }
    if (!m_alive)
        return;
    QPointer<DownloadStatsUploader> self(this);
    // The network manager may be used only on its own thread, so the post is queued there and
    // starts when that thread's event loop reaches it.
    QMetaObject::invokeMethod(
        this,
        [self, body, config, fileName]() {
            if (self)
                self->uploadAsync(body, config, fileName);
        },
        Qt::QueuedConnection);
}

void DownloadStatsUploader::uploadAsync(const QByteArray &body, const UploadConfig &config, const QString &fileName)
{
    if (!m_alive || !m_network)
        return;
    if (config.skipUpload) {
        qInfo() << "[DownloadStatsUploader] skip_stats_upload=true, skip upload (local json kept)";
        return;
    }
    if (config.baseUrl.isEmpty()) {
        qInfo() << "[DownloadStatsUploader] no stats_upload_base, skip upload (local json kept)";
        return;
    }
    QUrl url = uploadUrl(config.baseUrl);
    if (!isWebUrl(url)) {
        qWarning() << "[DownloadStatsUploader] stats_upload_base is not http or https, skip upload (local json kept)";
        return;
    }
    const QString clientIp = CommonSDKTools::userip();
    if (clientIp.isEmpty()) {
        qWarning() << "[DownloadStatsUploader] clientIp empty, skip upload (local json kept)";
        return;
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("file"), fileName);
    query.addQueryItem(QStringLiteral("clientIp"), clientIp);
    // The serial is optional: an empty one leaves the parameter out, whereas an empty client
    // address above ends the upload.
    const QString boardSerial = NxSDKTools::baseboardSerial();
    if (!boardSerial.isEmpty())
        query.addQueryItem(QStringLiteral("boardSerial"), boardSerial);
    url.setQuery(query);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json; charset=utf-8"));
    request.setRawHeader("Authorization", "Bearer " + config.apiKey.toUtf8());
    // Aborts a transfer in which no bytes move for 120000 ms, that is two minutes; the handler
    // below then sees an error.
    request.setTransferTimeout(kUploadTimeoutMs);
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        request.setSslConfiguration(ServiceTls::configuration());
    QNetworkReply *reply = m_network->post(request, body);
    connect(reply, &QNetworkReply::finished, this, [this, reply, fileName]() {
        if (m_alive) {
            if (reply->error() != QNetworkReply::NoError)
                qWarning() << "[DownloadStatsUploader] upload failed" << fileName << reply->errorString();
            else
                qInfo() << "[DownloadStatsUploader] upload ok" << fileName << QString::fromUtf8(reply->readAll());
        }
        // Deleted later because the reply is still emitting its signal here; this happens on
        // success and on failure alike.
        reply->deleteLater();
    });
}
