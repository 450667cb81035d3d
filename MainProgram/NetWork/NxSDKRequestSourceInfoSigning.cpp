// Signed content-host addresses: the exchange with the login server's signing service, which
// turns paths on hosts that serve signed addresses only into addresses with their signature.
#include "NetWork/NxSDKRequestSourceInfo.h"

#include "LoginStateSource.h"
#include "NetWork/NetworkManager.h"
#include "NetWork/OpenApiAes.h"
#include "NetWork/RequestSourceLog.h"
#include "NxSDKTools/NxSDKTools.h"
#include "launcher_core_settings.h"

#include "commontool/CommonSDKTools.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QRandomGenerator64>
#include <QThread>
#include <QUrl>

#include <stdexcept>

using Step = TraceLogEnum::RequestSourceInfoStep;

namespace {

const QString kSignPath = QStringLiteral("/v3/api/cdn/auth/getSignedUrl");
constexpr int kDefaultTimeoutMs = 15000;
// GetSignedUrlCommonSync's codes.
constexpr int kUnusableReply = 3;
constexpr int kRefused = 4;
constexpr int kWrongThread = 5;
// Added to Qt's network error number, which keeps transport failures clear of the small codes
// above: a timeout, 4 in Qt, comes out as 24.
constexpr int kTransportBase = 20;

QString signLogPrefix()
{
    return fileDownloadLogLine(Step::GetSignUrl_Failed);
}

// The setting counts only when the whole trimmed text is a positive int. Empty text, "abc", "0"
// and "-5" all give 15000, so a request is never sent with a zero or negative limit from here.
int signTimeoutMs()
{
    bool ok = false;
    const int ms = QString::fromStdString(launcher_core::settings::signedUrlTimeoutMs()).trimmed().toInt(&ok);
    return ok && ms > 0 ? ms : kDefaultTimeoutMs;
}

QString signServiceOrigin()
{
    return QString::fromStdString(launcher_core::settings::loginServerOrigin()).trimmed();
}

// The key a requested address is signed under: its decoded path, or the whole text without one.
QString signKey(const QUrl &address, const QString &text)
{
    // The request's "paths" and the lookup in the reply both go through this function, so the two
    // texts agree by construction. A path written "/a%20b" with a query "x=1" is keyed "/a b":
    // escapes are decoded and the query plays no part.
    const QString path = address.path(QUrl::FullyDecoded);
    return path.isEmpty() ? text : path;
}

// Compact JSON is gzipped, encrypted, then written as Base64 into a form field. openSignPayload
// undoes the same layers in reverse, so a change to the order or the cipher here concerns both.
QByteArray sealSignObject(const QJsonObject &sign)
{
    const QByteArray zipped = NxSDKTools::gzipCompress(QString::fromUtf8(QJsonDocument(sign).toJson(QJsonDocument::Compact)));
    const std::vector<unsigned char> cipher =
        openApiAes().encryptEx(std::vector<unsigned char>(zipped.cbegin(), zipped.cend()));
    const QByteArray base64 = QByteArray(reinterpret_cast<const char *>(cipher.data()), qsizetype(cipher.size())).toBase64();
    // Base64 may hold "+", "/" and "=". In a form body a bare "+" reads as a blank, so the text is
    // percent-encoded and "+" travels as "%2B".
    return QByteArrayLiteral("data=") + base64.toPercentEncoding();
}

// The reply's payload object; false when any step of opening it fails.
bool openSignPayload(const QString &ret, QJsonObject *payload)
{
    // Strict decoding: a character outside the Base64 alphabet fails the reply instead of being
    // skipped.
    const auto decoded = QByteArray::fromBase64Encoding(ret.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return false;
    std::vector<unsigned char> plain;
    // Decryption can throw on bytes it cannot open. Caught here, that becomes a plain false, which
    // parseSignedUrlResponse turns into kUnusableReply.
    try {
        plain = openApiAes().decrypt(std::vector<unsigned char>(decoded.decoded.cbegin(), decoded.decoded.cend()));
    } catch (const std::exception &) {
        return false;
    }
    const QByteArray text =
        NxSDKTools::gzipDecompress(QByteArray(reinterpret_cast<const char *>(plain.data()), qsizetype(plain.size())));
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isObject())
        return false;
    *payload = document.object();
    return true;
}

// A signed whole address reduced to what is fetched relative to base.
QString relativeToHost(const QString &entry, const QString &base)
{
    // The match ignores case, as the service may spell the host differently. Base followed by
    // "/a.zip?k=1" gives "/a.zip?k=1", signature included.
    if (entry.startsWith(base, Qt::CaseInsensitive)) {
        const QString rest = entry.mid(base.size());
        return rest.startsWith(QLatin1Char('/')) ? rest : QLatin1Char('/') + rest;
    }
    // Reached by an entry that does not begin with base, such as one that is already a path. Only
    // path and query are kept, and the query stays percent-encoded.
    const QUrl url(entry, QUrl::TolerantMode);
    const QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty())
        return entry;
    return url.hasQuery() ? path + QLatin1Char('?') + url.query(QUrl::FullyEncoded) : path;
}

} // namespace

bool isWebAddress(const QString &text)
{
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
           || text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// "a/" with "/b", "a/" with "b", "a" with "/b" and "a" with "b" all give "a/b".
QString joinedWithOneSlash(const QString &base, const QString &path)
{
    const bool baseSlash = base.endsWith(QLatin1Char('/'));
    const bool pathSlash = path.startsWith(QLatin1Char('/'));
    if (baseSlash && pathSlash)
        return base + path.mid(1);
    return baseSlash || pathSlash ? base + path : base + QLatin1Char('/') + path;
}

// Scheme, host and any port, without a closing slash. A text that is only a path has no origin and
// gives an empty string, which buildSignedUrlRequest and parseSignedUrlResponse both test for.
QString urlOrigin(const QUrl &address)
{
    QString origin = address.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    if (origin.endsWith(QLatin1Char('/')))
        origin.chop(1);
    return origin;
}

// On success out has one entry for each path, in the same order, relative to the host. On failure
// out is empty and code is not 0.
bool NxSDKRequestSourceInfo::GetSignedUrlsFromHost(const QString &host, const QList<QString> &paths,
                                                   QList<QString> &out, int &code) const
{
    out.clear();
    code = 0;
    if (paths.isEmpty())
        return true;
    // Hosts that need no signature get their paths back unchanged without a request, so the
    // worker-thread rule of GetSignedUrlCommonSync does not touch them.
    if (!IsCdnAuthHost(host)) {
        out = paths;
        return true;
    }
    // A scheme is needed before the addresses are parsed: without one QUrl would take the host
    // name for part of the path, and it would end up in the signing key.
    QString base = host.trimmed();
    if (!isWebAddress(base))
        base.prepend(QStringLiteral("https://"));
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QList<QString> addresses;
    addresses.reserve(paths.size());
    for (const QString &path : paths)
        addresses.append(path.startsWith(QLatin1Char('/')) ? base + path : base + QLatin1Char('/') + path);

    const QList<QString> signedUrls = GetSignedUrlCommonSync(addresses, code);
    // The sizes tell success from failure, because GetSignedUrlCommonSync returns either one
    // address for each input or an empty list, and paths is not empty here.
    if (signedUrls.size() == paths.size()) {
        for (const QString &entry : signedUrls)
            out.append(relativeToHost(entry, base));
        return true;
    }
    // A false result must not go out with code 0.
    if (code == 0)
        code = kWrongThread;
    qCritical().noquote() << "GetSignedUrlsFromHost GetSignedUrlCommonSync failed" << normalizedCdnHost(host)
                          << paths.size();
    out.clear();
    return false;
}

// Builds the request, blocks the calling thread until the reply is there, then parses it. The main
// thread is turned away because the wait would stall its event loop. An empty list with code 0
// means there was nothing to sign.
QList<QString> NxSDKRequestSourceInfo::GetSignedUrlCommonSync(const QList<QString> &urls, int &code) const
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        code = kWrongThread;
        qWarning().noquote() << signLogPrefix() << " GetSignedUrlCommonSync called on main thread ";
        return {};
    }
    code = 0;
    if (urls.isEmpty())
        return {};
    // exchange returns the earlier value, so the missing setting is logged once and not on each
    // call.
    if (signServiceOrigin().isEmpty()) {
        // As if no reply could be created: nothing is sent.
        if (!signingOriginMissingLogged.exchange(true))
            qWarning().noquote() << signLogPrefix() << "signing service not configured (loginServerOrigin empty)";
        // 20 plus Qt's 99 for an unknown network error: callers see 119.
        code = kTransportBase + QNetworkReply::UnknownNetworkError;
        return {};
    }
    QNetworkRequest request;
    QByteArray body;
    QString nonce;
    buildSignedUrlRequest(urls, request, body, nonce);
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    const QByteArray reply = NetworkManager::instance()->postSync(request, body, &error, nullptr);
    if (error != QNetworkReply::NoError) {
        code = kTransportBase + int(error);
        qWarning().noquote() << signLogPrefix() << " errcode " << code;
        return {};
    }
    return parseSignedUrlResponse(urls, nonce, reply, code);
}

void NxSDKRequestSourceInfo::buildSignedUrlRequest(const QList<QString> &urls, QNetworkRequest &request,
                                                   QByteArray &body, QString &nonce) const
{
    QString host;
    QJsonArray paths;
    for (const QString &text : urls) {
        const QUrl address(text, QUrl::TolerantMode);
        // The request has room for one host, taken from the first address that yields one. The
        // addresses of a batch must therefore share their host, as those built by
        // GetSignedUrlsFromHost do.
        if (host.isEmpty()) {
            host = urlOrigin(address);
            if (host.isEmpty())
                host = address.host(QUrl::FullyDecoded);
        }
        paths.append(signKey(address, text));
    }
    if (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    const LoginData login = LoginStateSource::current()->loginData();
    const QJsonObject sign{{QStringLiteral("account"), login.accountName},
                           {QStringLiteral("channelName"), login.channelName},
                           {QStringLiteral("host"), host},
                           {QStringLiteral("paths"), paths},
                           {QStringLiteral("platform"), QStringLiteral("windows_oversea_release")},
                           {QStringLiteral("serverNode"), QStringLiteral("VG")}};

    request.setUrl(QUrl(signServiceOrigin() + kSignPath));
    NxSDKTools::setCommonRequestHeaders(request);
    request.setRawHeader("content-type", "application/x-www-form-urlencoded");
    request.setRawHeader("sdk-appid", "veld");
    request.setRawHeader("sdk-udid", CommonSDKTools::udid().toLocal8Bit());
    request.setRawHeader("X-Launch-Version", QCoreApplication::applicationVersion().toLocal8Bit());
    // A fresh 32-bit number for each request. It goes out in a header and is handed back to the
    // caller, since parseSignedUrlResponse accepts only a payload that repeats it.
    nonce = QString::number(quint32(QRandomGenerator64::global()->generate()));
    request.setRawHeader("Tov-Nonce", nonce.toLocal8Bit());
    // A silent service would otherwise hold a pool thread, and the exit's wait for the pool.
    request.setTransferTimeout(signTimeoutMs());
    body = sealSignObject(sign);
}

// All or nothing: the result has one address for each of urls, in their order, or is empty with
// code set.
QList<QString> NxSDKRequestSourceInfo::parseSignedUrlResponse(const QList<QString> &urls, const QString &nonce,
                                                              const QByteArray &body, int &code) const
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        code = kUnusableReply;
        qWarning().noquote() << signLogPrefix() << "signed URL reply is not a JSON object:" << parseError.errorString();
        return {};
    }
    const QJsonObject reply = document.object();
    // A reply without "code" reads as 0 and passes on to the payload checks below.
    if (reply.value(QStringLiteral("code")).toInt() != 0) {
        code = kRefused;
        return {};
    }
    const QString ret = reply.value(QStringLiteral("ret")).toString();
    QJsonObject payload;
    // A payload with another nonce belongs to another request and is dropped like one that cannot
    // be opened.
    if (ret.isEmpty() || !openSignPayload(ret, &payload)
        || payload.value(QStringLiteral("nonce")).toString() != nonce) {
        code = kUnusableReply;
        return {};
    }
    const QJsonObject signedUrls = payload.value(QStringLiteral("signedUrl")).toObject();
    QList<QString> result;
    result.reserve(urls.size());
    for (const QString &text : urls) {
        const QUrl address(text, QUrl::TolerantMode);
        const QString value = signedUrls.value(signKey(address, text)).toString();
        // One missing signature fails the whole batch, since a shorter list would no longer line
        // up with urls by position.
        if (value.isEmpty()) {
            code = kUnusableReply;
            return {};
        }
        // The service may answer with a whole address or just a path. A path is put behind the
        // origin of the address it was asked for, and stays as it is when that has none.
        const QString base = isWebAddress(value) ? QString() : urlOrigin(address);
        result.append(base.isEmpty() ? value : joinedWithOneSlash(base, value));
    }
    code = 0;
    return result;
}
