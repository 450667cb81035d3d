/*
 * Turns a batch of event objects into the body and the request of one upload. The body is built in
 * a fixed order (JSON array, compression, encryption, leading zero byte), and a compression or
 * encryption that yields nothing makes the whole result empty, which callers take as "post
 * nothing". Address, key and IV label are read from the settings on each call, so a changed
 * setting takes effect with the next upload.
 */
#include "dctool/EventUpload.h"

#include "commontool/CommonSDKTools.h"
#include "commontool/ServiceTls.h"
#include "dctool/AesManager.h"
#include "groundkit_settings.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <atomic>

namespace {

QString setting(std::string value)
{
    return QString::fromStdString(value).trimmed();
}

} // namespace

bool EventUpload::isConfigured()
{
    const bool configured = !setting(groundkit::settings::eventCollectorUrl()).isEmpty()
                            && !setting(groundkit::settings::eventUploadIvLabel()).isEmpty();
    static std::atomic<bool> told{false};
    // exchange() returns the previous value, so of several threads arriving together just one
    // logs.
    if (!configured && !told.exchange(true))
        qWarning() << "[DCTracker] event collector not configured (eventCollectorUrl, eventUploadIvLabel): events stay in the cache";
    return configured;
}

QByteArray EventUpload::bodyKey()
{
    return CommonSDKTools::decodeBase64(setting(groundkit::settings::eventUploadKey()));
}

QByteArray EventUpload::bodyIv()
{
    // An MD5 digest is 16 bytes, the AES block size, so a label of any length gives an IV that
    // fits.
    return CommonSDKTools::md5EncryptToArray(setting(groundkit::settings::eventUploadIvLabel()));
}

QByteArray EventUpload::buildEventUploadBody(const QList<QJsonObject> &events)
{
    if (!isConfigured())
        return {};
    QJsonArray array;
    for (const QJsonObject &event : events)
        array.append(event);
    const QByteArray json = QJsonDocument(array).toJson(QJsonDocument::Compact);
    const QByteArray compressed = CommonSDKTools::deflateCompress(QString::fromUtf8(json));
    if (compressed.isEmpty())
        return {};
    // The raw-key form ignores the object's own key pair.
    static const AesManager aes("AAAAAAAAAAAAAAAAAAAAAA==", "AAAAAAAAAAAAAAAAAAAAAA==");
    const QByteArray encrypted = aes.encrypt(compressed, bodyKey(), bodyIv());
    if (encrypted.isEmpty())
        return {};
    return QByteArray(1, '\0') + encrypted;
}

QNetworkRequest EventUpload::makeRequest(int timeoutMs)
{
    QUrl url(setting(groundkit::settings::eventCollectorUrl()));
    // Path and query of the configured address are overwritten: one that ends in "/x?y=1" still
    // posts to "/collect".
    url.setPath(QStringLiteral("/collect"));
    url.setQuery(QString());
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    request.setRawHeader("User-Agent", "Mozilla/5.0");
    request.setRawHeader("gz", "on");
    request.setRawHeader("enc", "on");
    request.setTransferTimeout(timeoutMs);
    request.setSslConfiguration(ServiceTls::configuration());
    return request;
}
