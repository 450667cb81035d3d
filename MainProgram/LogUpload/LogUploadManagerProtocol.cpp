// The launch server's side of the upload: a token for each volume, the volume's upload to the
// address the token names, and the confirmation.
#include "LogUpload/LogUploadManager.h"

#include "GameStateSource.h"
#include "LauncherConstants.h"
#include "LoginStateSource.h"
#include "NetWork/LaunchDomainManager.h"
#include "NetWork/NetworkManager.h"
#include "NxSDKTools/NxSDKTools.h"

#include "commontool/CommonSDKTools.h"

#include <QDate>
#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

// Appended to the current domain's address, so both paths begin with a slash.
constexpr char kTokenPath[] = "/api/v2/clientLog/uploadToken";
constexpr char kCompletePath[] = "/api/v2/clientLog/uploadComplete";
constexpr int kTokenTimeoutMs = 8000;
// Far longer than the limits for the two small JSON requests, since a volume may hold 10 MiB.
constexpr int kUploadTimeoutMs = 300000;
constexpr int kCompleteTimeoutMs = 10000;

// A value without a name in Qt's enum is logged as its number.
QString errorName(int error)
{
    const char *key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return key ? QString::fromLatin1(key) : QString::number(error);
}

// Posts through the launch server's domains and waits here, in an event loop of this thread,
// for the one final answer.
NetworkResponse postAndWait(LaunchDomainManager &domains, const QNetworkRequest &request, const QByteArray &body)
{
    QObject context;
    QEventLoop loop;
    NetworkResponse answer;
    bool answered = false;
    // The callback writes to locals of this frame by reference, so the function must not return
    // before the answer has come.
    domains.postAsync(request, body, &context, [&](const NetworkResponse &response) {
        answer = response;
        answered = true;
        loop.quit();
    });
    // If the callback already ran inside postAsync(), its quit() met a loop that was not yet
    // running and had no effect; entering the loop now would wait forever.
    if (!answered)
        loop.exec();
    return answer;
}

// One sealed launch-server request: its time-out and what its failures are logged and coded as.
struct SealedStep
{
    int timeoutMs;
    // The failure texts are whole log prefixes. Only the envelope failure has a code here, because
    // a transport failure is NetworkFailure for every step.
    const char *envelopeFailure;
    UploadLogErrorCode envelopeCode;
    const char *networkFailure;
};

// Seals body for url, posts it and waits for the answer; false, logged and coded, when the
// envelope cannot be made or the transport fails.
bool sendSealed(LaunchDomainManager &domains, NxCrypto &crypto, const QString &url, const QByteArray &body,
                const SealedStep &step, NxSDKTools::TovEncryptedPost &post, NetworkResponse &response,
                UploadLogErrorCode &code)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    NxSDKTools::setCommonRequestHeaders(request);
    request.setTransferTimeout(step.timeoutMs);
    // The caller gets the envelope back through post, because its timestamp and nonce are needed
    // again to open an encrypted reply.
    post = NxSDKTools::prepareTovEncryptedPost(request, body, crypto);
    if (!post.ok) {
        qWarning() << step.envelopeFailure << post.errorCode;
        code = step.envelopeCode;
        return false;
    }
    // What goes out is the sealed post.body, not the plain body.
    response = postAndWait(domains, request, post.body);
    if (response.qtError != QNetworkReply::NoError) {
        qWarning() << step.networkFailure << errorName(response.qtError);
        code = UploadLogErrorCode::NetworkFailure;
        return false;
    }
    return true;
}

// Leaves the field out altogether when there is no value, instead of sending an empty string.
void insertWhenKnown(QJsonObject &body, const QString &name, const QString &value)
{
    if (!value.isEmpty())
        body.insert(name, value);
}

// Sends the revision as a JSON number: "1234" becomes 1234. Text that is no number would go out as
// 0, and an empty one is left out.
void insertRevision(QJsonObject &body, const QString &name, const QString &value)
{
    if (!value.isEmpty())
        body.insert(name, value.toLongLong());
}

// Describes the player's installation and the volume to the server. The MD5 is passed in, so that
// the same value can later go into the token and the confirmation.
QJsonObject tokenBody(const QString &volume, const QString &md5)
{
    // Held in a local pointer, so all the game fields below come from one source that stays alive
    // meanwhile.
    const std::shared_ptr<GameStateSource> game = GameStateSource::current();
    const LoginData login = LoginStateSource::current()->loginData();
    QJsonObject body{{"udid", CommonSDKTools::udid()},
                     {"appId", QString::fromLatin1(launcher::kAppId)},
                     {"env", game->curGamePackageEnv()},
                     {"region", game->curGamePackageRegion()},
                     {"clientIp", CommonSDKTools::userip()},
                     {"gameVersion", game->curGamePackageVersion()},
                     {"launchVersion", launcher::applicationVersion()},
                     {"launchPlatform", QStringLiteral("official")}};
    insertWhenKnown(body, QStringLiteral("unionid"), login.unionid);
    insertWhenKnown(body, QStringLiteral("sdkUid"), login.sdkUid);
    insertWhenKnown(body, QStringLiteral("channelUid"), login.channelUid);
    // passportId depends on channelUid: without a channel id it is left out, even if it has a
    // value.
    if (!login.channelUid.isEmpty())
        body.insert(QStringLiteral("passportId"), login.passportId);
    insertRevision(body, QStringLiteral("mainPackageRV"), game->curGameMainResourceRV());
    insertRevision(body, QStringLiteral("pakRV"), game->curGamePakRV());
    body.insert(QStringLiteral("date"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    body.insert(QStringLiteral("fileName"), QFileInfo(volume).fileName());
    body.insert(QStringLiteral("fileSize"), QFileInfo(volume).size());
    body.insert(QStringLiteral("fileMd5"), md5);
    return body;
}

// A relative or empty address has no scheme and is refused as well.
bool isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

// Valid JSON that is not an object, such as "[]", fails too, with a text of its own since the
// parser reports no error. On failure object keeps its old value.
bool parseObject(const QByteArray &text, QJsonObject &object, QString &error)
{
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject()) {
        error = parse.error != QJsonParseError::NoError ? parse.errorString() : QStringLiteral("not a JSON object");
        return false;
    }
    object = document.object();
    return true;
}

// Missing fields read as empty strings or 0. Only the upload id and address are required; an empty
// method later means POST.
bool readToken(const QJsonObject &payload, UploadTokenResponse &token)
{
    token.uploadId = payload.value(QLatin1String("uploadId")).toString();
    token.uploadUrl = payload.value(QLatin1String("uploadUrl")).toString();
    token.cosKey = payload.value(QLatin1String("cosKey")).toString();
    token.method = payload.value(QLatin1String("method")).toString();
    // JSON numbers are doubles here, which hold whole numbers exactly up to 2^53.
    token.expireAt = static_cast<qint64>(payload.value(QLatin1String("expireAt")).toDouble());
    return !token.uploadId.isEmpty() && !token.uploadUrl.isEmpty();
}

} // namespace

// Gets leave to upload one volume. The reply has two layers: an outer object with the server's
// code, and an encrypted payload with the token fields. Each layer is checked before the next is
// opened, and every failure sets its own code for the player's message.
bool LogUploadManager::requestUploadToken(const QString &volume, UploadTokenResponse &token, UploadLogErrorCode &code)
{
    const QString md5 = fileMd5(volume);
    // An empty hash means that the file could not be opened; an empty file would still give 32
    // digits.
    if (md5.isEmpty()) {
        qWarning() << "[LogUpload] failed to compute MD5 for" << volume;
        code = UploadLogErrorCode::Md5Failed;
        return false;
    }
    const QString url = m_domains.currentDomainUrl() + QLatin1String(kTokenPath);
    const QByteArray body = QJsonDocument(tokenBody(volume, md5)).toJson(QJsonDocument::Compact);
    // The body is the plain text of a sealed request: it stays out of the log.
    qInfo() << "[LogUpload] POST" << url << "file:" << QFileInfo(volume).fileName() << "size:"
            << QFileInfo(volume).size() << "md5:" << md5;
    const SealedStep step{kTokenTimeoutMs, "[LogUpload] token request encrypt/sign failed:",
                          UploadLogErrorCode::TokenRequestFailed, "[LogUpload] token request failed:"};
    NxSDKTools::TovEncryptedPost post;
    NetworkResponse response;
    if (!sendSealed(m_domains, m_crypto, url, body, step, post, response, code))
        return false;
    QJsonObject reply;
    QString parseError;
    if (!parseObject(response.body, reply, parseError)) {
        qWarning() << "[LogUpload] token response parse error:" << parseError << " data " << response.body;
        code = UploadLogErrorCode::TokenResponseInvalid;
        return false;
    }
    // A reply without a numeric code reads as -1 and so counts as an error, not as success.
    const int serverCode = reply.value(QLatin1String("code")).toInt(-1);
    if (serverCode != 0) {
        qWarning() << "[LogUpload] token request server error code:" << serverCode << "message:"
                   << reply.value(QLatin1String("message")).toString();
        // Code 47 is kept apart because resultMessage() asks the player to wait in that case.
        code = serverCode == 47 ? UploadLogErrorCode::UploadTooFrequent : UploadLogErrorCode::TokenRequestFailed;
        return false;
    }
    int cryptoError = 0;
    const QByteArray sign = response.headers.value(QByteArrayLiteral("tov-sign"));
    // The reply is opened with the timestamp and nonce of this very request, so post has to be the
    // one sendSealed() filled above.
    const QByteArray plain =
        NxSDKTools::decryptTovResponseData(reply, sign, m_crypto, post.timestamp, post.nonce, &cryptoError);
    // Empty plain text is the sign of failure; cryptoError only goes into the log.
    if (plain.isEmpty()) {
        qWarning() << "[LogUpload] token response decrypt failed:" << cryptoError;
        code = UploadLogErrorCode::TokenResponseInvalid;
        return false;
    }
    QJsonObject payload;
    if (!parseObject(plain, payload, parseError)) {
        qWarning() << "[LogUpload] token response parse error:" << parseError;
        code = UploadLogErrorCode::TokenResponseInvalid;
        return false;
    }
    if (!readToken(payload, token)) {
        qWarning() << "[LogUpload] token response missing required fields, raw:" << response.body;
        code = UploadLogErrorCode::TokenFieldsMissing;
        return false;
    }
    // Only a web address: another scheme (file:) would have the upload write where it points.
    const QUrl target(token.uploadUrl);
    if (!isWebScheme(target)) {
        qWarning() << "[LogUpload] token response uploadUrl of another scheme:" << target.scheme();
        code = UploadLogErrorCode::TokenFieldsMissing;
        return false;
    }
    // Measured here, not taken from the reply: notifyUploadComplete() reports these two values.
    // They are filled in last, once the token has passed its checks.
    token.actualSize = QFileInfo(volume).size();
    token.actualMd5 = md5;
    qInfo() << "[LogUpload] token acquired uploadId:" << token.uploadId << "key:" << token.cosKey
            << "expireAt:" << token.expireAt;
    return true;
}

// Sends the volume to the address from the token, directly and without the sealed envelope of the
// launch server's requests. The call blocks the pool thread until the transfer has ended.
bool LogUploadManager::uploadFileToUrl(const QString &volume, const UploadTokenResponse &token,
                                       UploadLogErrorCode &code)
{
    QFile file(volume);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "[LogUpload] cannot open zip for upload:" << volume;
        code = UploadLogErrorCode::FileUnavailable;
        return false;
    }
    QNetworkRequest request{QUrl(token.uploadUrl)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    // The body comes from a file device, so its length is stated up front.
    request.setHeader(QNetworkRequest::ContentLengthHeader, file.size());
    // Qt applies this limit to a transfer without progress, so a slow upload that keeps moving may
    // take longer.
    request.setTransferTimeout(kUploadTimeoutMs);
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    // Anything but PUT in either case, an empty method included, is sent as POST.
    if (token.method.compare(QLatin1String("PUT"), Qt::CaseInsensitive) == 0)
        NetworkManager::instance()->putSync(request, &file, &error, &status);
    else
        NetworkManager::instance()->postSync(request, &file, &error, &status);
    file.close();
    // An answer with a status came from the storage: Qt's error for it is not a network failure.
    if (error != QNetworkReply::NoError && status == 0) {
        qWarning() << "[LogUpload] file upload network error:" << errorName(error) << "uploadId:" << token.uploadId;
        code = UploadLogErrorCode::NetworkFailure;
        return false;
    }
    // The whole 2xx range is success: 204 passes, 301 and 403 do not. A status of 0 without a Qt
    // error also ends here.
    if (status < 200 || status > 299) {
        qWarning() << "[LogUpload] file upload server error, http:" << status << "uploadId:" << token.uploadId;
        code = UploadLogErrorCode::UploadHttpError;
        return false;
    }
    qInfo() << "[LogUpload] uploaded" << QFileInfo(volume).fileName() << "uploadId:" << token.uploadId
            << "http:" << status;
    return true;
}

// Confirms one volume to the launch server. The volume counts as sent only after this: a failure
// here makes uploadArchives() fail, the fingerprint is not saved, and the next request sends the
// whole set again.
bool LogUploadManager::notifyUploadComplete(const UploadTokenResponse &token, UploadLogErrorCode &code)
{
    const QString url = m_domains.currentDomainUrl() + QLatin1String(kCompletePath);
    // The size and MD5 are those taken when the token was requested; the file is not read again.
    const QJsonObject object{{"uploadId", token.uploadId}, {"actualSize", token.actualSize}, {"actualMd5", token.actualMd5}};
    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    qInfo() << "[LogUpload] POST" << url << "md5:" << token.actualMd5;
    const SealedStep step{kCompleteTimeoutMs, "[LogUpload] uploadComplete encrypt/sign failed:",
                          UploadLogErrorCode::CompleteRequestFailed, "[LogUpload] uploadComplete network error:"};
    NxSDKTools::TovEncryptedPost post;
    NetworkResponse response;
    if (!sendSealed(m_domains, m_crypto, url, body, step, post, response, code))
        return false;
    QJsonObject reply;
    QString parseError;
    // Only the outer object matters here; no payload is decrypted, so the envelope's timestamp and
    // nonce are not used again.
    if (!parseObject(response.body, reply, parseError)) {
        qWarning() << "[LogUpload] uploadComplete response parse error:" << parseError;
        code = UploadLogErrorCode::CompleteResponseInvalid;
        return false;
    }
    // As with the token, a missing code becomes -1 and fails. Here every code other than 0 gives
    // the same outcome, with no special case for 47.
    const int serverCode = reply.value(QLatin1String("code")).toInt(-1);
    if (serverCode != 0) {
        qWarning() << "[LogUpload] uploadComplete server error code:" << serverCode << "message:"
                   << reply.value(QLatin1String("message")).toString();
        code = UploadLogErrorCode::CompleteRequestFailed;
        return false;
    }
    qInfo() << "[LogUpload] uploadComplete OK, uploadId:" << token.uploadId;
    return true;
}
