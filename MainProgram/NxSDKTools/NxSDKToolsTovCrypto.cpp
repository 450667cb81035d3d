// The launcher side of the protected services' scheme: the common request headers, the
// set-up of the two request-crypto clients, the request envelope and the reply check.
#include "NxSDKTools/NxSDKTools.h"

#include "LauncherConstants.h"
#include "LoginStateSource.h"

#include "commontool/CommonSDKTools.h"
#include "nxcrypto/NxCrypto.h"
#include "nxcrypto/NxCryptoAccountManager.h"
#include "nxcrypto/NxCryptoLaunchManager.h"

#include <QDateTime>
#include <QDebug>
#include <QNetworkRequest>
#include <QUuid>

#include <string>

namespace {

// The launcher's key text, used as raw bytes: the services sign and verify with the same text.
std::string signKeyText()
{
    return launcher::launcherKeyText().toStdString();
}

// The token comes from a server reply; a line break or NUL in it would split the header block.
QString headerSafeToken(const QString &token)
{
    // One such character discards the whole token; the warning leaves the token's text out of the
    // log.
    if (token.contains(QLatin1Char('\r')) || token.contains(QLatin1Char('\n')) || token.contains(QChar(0))) {
        qWarning().noquote() << "[TovCrypto] identity token holds a line break or NUL, sent empty";
        return QString();
    }
    return token;
}

// A header with an empty value is still sent; Qt drops one whose value is a null array.
QByteArray headerValue(const QString &text)
{
    QByteArray value = text.toLocal8Bit();
    if (value.isNull())
        value = QByteArray("");
    return value;
}

// The one holder that the setter and the reader share. As a local static it is built at first use,
// so it exists even when the setter runs during start-up.
std::function<QString()> &uiLanguageSource()
{
    static std::function<QString()> source;
    return source;
}

QString currentUiLanguage()
{
    const std::function<QString()> &source = uiLanguageSource();
    // Calling an empty std::function would throw, so the time before a source is set yields an
    // empty text.
    return source ? source() : QString();
}

void storeCode(int *target, int code)
{
    if (target)
        *target = code;
}

} // namespace

// The sign key is set before Init. The label appears in the log only. Besides the two start-up
// wrappers, the envelope and reply functions below call this when they meet a client that is not
// ready, so a failed set-up is tried again with the next request.
bool initOneTovCrypto(NxCrypto &crypto, const char *label, int *errorCode)
{
    crypto.SetSignKey(signKeyText());
    int code = 0;
    const bool ready = crypto.Init(&code);
    // Stored before the outcome is looked at, so a success also overwrites whatever code the
    // caller's variable held.
    storeCode(errorCode, code);
    if (ready)
        qInfo().noquote() << "[TovCrypto]" << label << "initialized, service=" << crypto.serviceName();
    else
        qCritical().noquote() << "[TovCrypto]" << label << "Init failed:" << code << NxCrypto::ErrorMessage(code);
    return ready;
}

bool initLaunchTovCrypto(int *errorCode)
{
    return initOneTovCrypto(NxCryptoLaunchManager::instance(), "launch", errorCode);
}

bool initAccountTovCrypto(int *errorCode)
{
    return initOneTovCrypto(NxCryptoAccountManager::instance(), "account", errorCode);
}

void NxSDKTools::setUiLanguageSource(std::function<QString()> source)
{
    uiLanguageSource() = std::move(source);
}

void NxSDKTools::setCommonRequestHeaders(QNetworkRequest &request)
{
    // Token and language are asked for on every call, so a new login or another language shows
    // from the next request on.
    const QString token = LoginStateSource::current()->identityTokenState().token;
    request.setRawHeader("sdk-udid", headerValue(CommonSDKTools::udid()));
    request.setRawHeader("sdk-launch-id", headerValue(CommonSDKTools::launchId()));
    request.setRawHeader("sdk-launch-lang", headerValue(currentUiLanguage()));
    request.setRawHeader("Tov-IdentityToken", headerValue(headerSafeToken(token)));
}

// Encrypts first, then signs the cipher bytes together with timestamp and nonce. The envelope
// headers are set only after both steps have succeeded, so a failure returns with the request
// untouched and the code in errorCode.
NxSDKTools::TovEncryptedPost NxSDKTools::prepareTovEncryptedPost(QNetworkRequest &request, const QByteArray &body,
                                                                 NxCrypto &crypto)
{
    TovEncryptedPost post;
    post.service = QString::fromUtf8(crypto.serviceName());
    post.timestamp = QString::number(QDateTime::currentSecsSinceEpoch());
    post.nonce = QUuid::createUuid().toString(QUuid::WithoutBraces);

    // Set-up on demand, with the service name as log label; its code lands in the result, which
    // the caller gets back with ok still false.
    if (!crypto.IsReady() && !initOneTovCrypto(crypto, crypto.serviceName(), &post.errorCode))
        return post;

    int code = 0;
    const auto sealed = crypto.EncryptRequest(reinterpret_cast<const uint8_t *>(body.constData()),
                                              static_cast<uint64_t>(body.size()), &code);
    if (!sealed) {
        post.errorCode = code;
        qCritical().noquote() << "[TovCrypto] EncryptRequest failed:" << code << NxCrypto::ErrorMessage(code);
        return post;
    }
    // Cleared so that the code reported from here on belongs to the signing step alone.
    code = 0;
    // Named arrays keep the bytes alive behind the pointers given to Sign, and the same arrays
    // fill the headers below, so what was signed is exactly what is sent.
    const QByteArray timestamp = post.timestamp.toUtf8();
    const QByteArray nonce = post.nonce.toUtf8();
    const auto sign = crypto.Sign(timestamp.constData(), nonce.constData(), sealed->cipher.data(),
                                  static_cast<uint64_t>(sealed->cipher.size()), &code);
    if (!sign) {
        post.errorCode = code;
        qCritical().noquote() << "[TovCrypto] Sign failed:" << code << NxCrypto::ErrorMessage(code);
        return post;
    }

    request.setRawHeader("Tov-Client-Pub", QByteArray::fromStdString(sealed->keyId));
    request.setRawHeader("Tov-Sign", QByteArray::fromStdString(*sign));
    request.setRawHeader("Tov-Timestamp", timestamp);
    request.setRawHeader("Tov-Nonce", nonce);
    request.setRawHeader("Tov-Service", post.service.toUtf8());
    request.setRawHeader("tov-request-base64encoded", "true");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));

    // The signature covers these raw bytes, not the Base64 text made from them; the
    // "tov-request-base64encoded" header goes with that text. 100 cipher bytes become 136
    // characters.
    const QByteArray cipher(reinterpret_cast<const char *>(sealed->cipher.data()),
                            static_cast<qsizetype>(sealed->cipher.size()));
    post.body = cipher.toBase64();
    post.ok = true;
    post.errorCode = code;
    return post;
}

// A given signature is checked before anything is decrypted. An empty result can also be a reply
// whose plain text is empty, so errorCode is what tells the two apart.
QByteArray NxSDKTools::decryptTovResponse(const QByteArray &envelope, const QByteArray &sign, NxCrypto &crypto,
                                          const QString &timestamp, const QString &nonce, int *errorCode)
{
    if (!crypto.IsReady() && !initOneTovCrypto(crypto, crypto.serviceName(), errorCode))
        return {};

    int code = 0;
    if (sign.isEmpty()) {
        // The GCM tag still authenticates the payload under the session key.
        qInfo().noquote() << "[TovCrypto] response missing Tov-Sign, skip verify";
    } else {
        const QByteArray ts = timestamp.toUtf8();
        const QByteArray nc = nonce.toUtf8();
        // Here the signature is checked over the envelope text just as it arrived, unlike the
        // request, where it covers the cipher bytes before encoding. Decoding or trimming the
        // envelope beforehand would make the check fail.
        if (!crypto.VerifySign(ts.constData(), nc.constData(), reinterpret_cast<const uint8_t *>(envelope.constData()),
                               static_cast<uint64_t>(envelope.size()), sign.toStdString(), &code)) {
            storeCode(errorCode, code);
            qCritical().noquote() << "[TovCrypto] VerifySign failed:" << code << NxCrypto::ErrorMessage(code);
            return {};
        }
    }

    code = 0;
    const auto plain = crypto.DecryptResponse(envelope.toStdString(), &code);
    // Stored for both outcomes, so after a good reply the caller's variable no longer holds an
    // older code.
    storeCode(errorCode, code);
    if (!plain) {
        qCritical().noquote() << "[TovCrypto] DecryptResponse failed:" << code << NxCrypto::ErrorMessage(code);
        return {};
    }
    return QByteArray(reinterpret_cast<const char *>(plain->data()), static_cast<qsizetype>(plain->size()));
}

// A field that is absent, empty or not a string reads as an empty text, so {"ret": "", "data":
// "abc"} and {"ret": 5, "data": "abc"} both use "abc". When both hold text, "ret" wins and "data"
// is not looked at.
QByteArray NxSDKTools::decryptTovResponseData(const QJsonObject &reply, const QByteArray &sign, NxCrypto &crypto,
                                              const QString &timestamp, const QString &nonce, int *errorCode)
{
    QString text = reply.value(QLatin1String("ret")).toString();
    if (text.isEmpty())
        text = reply.value(QLatin1String("data")).toString();
    if (text.isEmpty())
        return {};
    return decryptTovResponse(text.toUtf8(), sign, crypto, timestamp, nonce, errorCode);
}
