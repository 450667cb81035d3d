/*
 * Keeps an identity token current by asking the login server on a timer and passing on what comes
 * back. An attempt goes from RequestIdentityToken through Post to HandleReply, which opens the
 * sealed reply and passes it to a success or failure callback. Those callbacks emit the signals
 * and decide whether the retry timer is armed. inflight_, reply_ and activeSerial_ together
 * describe the current request, so they have to change together. The data provider should be set
 * before StartPolling, because an attempt without one is skipped and only retried later.
 */
#include "Login/accountdatamanager.h"

#include "Login/accountdatatuning.h"
#include "NetWork/NetworkManager.h"
#include "NetWork/NetworkReplyHandle.h"
#include "NetWork/NetworkResponse.h"
#include "NxSDKTools/NxSDKTools.h"

#include "commontool/CommonSDKTools.h"
#include "launcher_core_settings.h"
#include "nxcrypto/NxCryptoAccountManager.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <climits>
#include <cmath>

namespace {

// Seconds, unlike the timers, which count in milliseconds. It is ten seconds more than the default
// poll interval (7210 against 7200), so the next poll is due before the lifetime asked for has run
// out.
constexpr int kExpireDurationSec = 7210;
const char kIssuePath[] = "/api/v3/passport/identity-token/issue";
// The login server's base address is its origin followed by this path.
const char kBasePath[] = "/v3";
// Error text for a reply that came back without an error although its request had been dropped.
const char kAbortedText[] = "Operation canceled";

// Qt leaves out a raw header whose value is a null array; an empty value must still be sent.
QByteArray headerValue(const QString &text)
{
    QByteArray value = text.toLocal8Bit();
    if (value.isNull())
        value = QByteArray("");
    return value;
}

// Channels other than "mobile" give a null string, which headerValue turns into an empty value, so
// sdk-channelname is sent in either case.
QString channelHeader(const QString &channelName)
{
    return channelName == QLatin1String("mobile") ? QStringLiteral("mobile_onekey") : QString();
}

// The path becomes /v3/api/v3/passport/identity-token/issue. The parts are joined as they are, so
// the origin has to come without a closing slash.
QNetworkRequest issueRequest(const QString &channelName, int transferTimeoutMs)
{
    const QString origin = QString::fromStdString(launcher_core::settings::loginServerOrigin());
    QNetworkRequest request(QUrl(origin + QLatin1String(kBasePath) + QLatin1String(kIssuePath)));
    request.setRawHeader("User-Agent", headerValue(QStringLiteral("Mozilla/5.0")));
    request.setRawHeader("sdk-platform", headerValue(QStringLiteral("windows_oversea_release")));
    request.setRawHeader("sdk-appid", headerValue(QStringLiteral("veld")));
    request.setRawHeader("sdk-channelname", headerValue(channelHeader(channelName)));
    request.setRawHeader("sdk-udid", headerValue(CommonSDKTools::udid()));
    request.setRawHeader("sdk-gameversion", headerValue(QStringLiteral("1.0.0")));
    // Qt aborts the transfer when no bytes move for this many milliseconds; 0 would turn the limit
    // off.
    request.setTransferTimeout(transferTimeoutMs);
    return request;
}

// QJsonObject keeps its keys sorted, so the order below does not show in the text: tokens "c" and
// "n" give {"channelToken":"c","expireDuration":7210,"nxiToken":"n"}. Post seals these bytes
// before sending.
QByteArray plainBody(const QString &channelToken, const QString &nxiToken, int expireDuration)
{
    const QJsonObject body{{QStringLiteral("channelToken"), channelToken},
                           {QStringLiteral("nxiToken"), nxiToken},
                           {QStringLiteral("expireDuration"), expireDuration}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// "code" as the login server's integer; false when it is missing or not a whole number.
bool integerCode(const QJsonObject &reply, int *code)
{
    const QJsonValue value = reply.value(QLatin1String("code"));
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    // The range is checked before the cast, as converting a double outside the int range is
    // undefined. 0 and 3.0 pass; 1.5 and 2147483648 are refused, and *code then keeps the caller's
    // value.
    if (std::trunc(number) != number || number < double(INT_MIN) || number > double(INT_MAX))
        return false;
    *code = int(number);
    return true;
}

// The reply object with the decrypted payload under "ret": the object itself when the payload
// is one, else its text.
QByteArray withPayload(QJsonObject reply, const QByteArray &plain)
{
    // The reply is a copy, so the caller's object is unchanged. A "ret" the server sent itself is
    // replaced. A payload that is a JSON array counts as text here.
    const QJsonDocument payload = QJsonDocument::fromJson(plain);
    if (payload.isObject())
        reply.insert(QStringLiteral("ret"), payload.object());
    else
        reply.insert(QStringLiteral("ret"), QString::fromUtf8(plain));
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

} // namespace

AccountDataManager::AccountDataManager(QObject *parent)
    : QObject(parent)
{
    const AccountDataTuning tuning = AccountDataTuning::current();
    pollTimer_.setInterval(tuning.pollIntervalMs);
    pollTimer_.setSingleShot(false);
    retryTimer_.setInterval(tuning.retryDelayMs);
    // Fires once, so each failure has to arm it again through ScheduleRetry; the poll timer above
    // repeats by itself.
    retryTimer_.setSingleShot(true);
    connect(&pollTimer_, &QTimer::timeout, this, &AccountDataManager::TriggerRefresh);
    connect(&retryTimer_, &QTimer::timeout, this, &AccountDataManager::TriggerRefresh);
}

AccountDataManager::~AccountDataManager() = default;

void AccountDataManager::SetLoginDataProvider(LoginDataProvider provider)
{
    loginDataProvider_ = std::move(provider);
}

// A second call leaves the running poll timer alone but still asks for a token, unless a request
// is in flight. No method of this class sets polling_ back to false.
void AccountDataManager::StartPolling()
{
    if (!polling_) {
        polling_ = true;
        pollTimer_.start();
        qInfo().noquote() << "[AccountData] start polling, interval_ms=" << pollTimer_.interval();
    }
    if (polling_)
        RequestIdentityToken();
}

void AccountDataManager::TriggerRefresh()
{
    if (polling_)
        RequestIdentityToken();
}

// The early returns below emit no signal, since IdentityTokenRequestStarted comes from Post. They
// differ in what follows: a missing provider arms a retry, while empty tokens or an empty server
// origin wait for the next poll or an outside call.
void AccountDataManager::RequestIdentityToken()
{
    if (inflight_)
        return;
    if (!loginDataProvider_) {
        qWarning().noquote() << "[AccountData] skip request, login data provider empty";
        ScheduleRetry();
        return;
    }
    const IdentityTokenRequestParams params = loginDataProvider_();
    if (params.nxiToken.isEmpty() || params.channelToken.isEmpty()) {
        qInfo().noquote() << "[AccountData] skip request, nxiToken/channelToken empty";
        return;
    }
    if (!LoginServerConfigured())
        return;
    Post(params.channelToken, params.nxiToken, params.channelName, kExpireDurationSec,
         [this](const QByteArray &body) { OnIdentityTokenSuccess(body); },
         [this](int code, const QString &message) { OnIdentityTokenFail(code, message); });
}

bool AccountDataManager::LoginServerConfigured()
{
    if (!launcher_core::settings::loginServerOrigin().empty())
        return true;
    // Each poll asks again, so the flag keeps the log to one line per manager; it is not reset
    // when an origin is set later.
    if (!notConfiguredLogged_) {
        notConfiguredLogged_ = true;
        qInfo().noquote() << "[AccountData] login server not configured (loginServerOrigin empty),"
                             " no identity token is requested";
    }
    return false;
}

void AccountDataManager::ScheduleRetry()
{
    // A running timer is not restarted, so several failures in a row share the earliest retry
    // instead of pushing it back.
    if (!polling_ || retryTimer_.isActive())
        return;
    retryTimer_.start();
    qInfo().noquote() << "[AccountData] retry in ms=" << retryTimer_.interval();
}

void AccountDataManager::Clear()
{
    retryTimer_.stop();
    if (reply_)
        DropRequestInFlight();
    qInfo().noquote() << "[AccountData] cleared inflight";
}

// Needs a non-null reply_; both callers check it first.
void AccountDataManager::DropRequestInFlight()
{
    reply_->abort();
    reply_ = nullptr;
    inflight_ = false;
    // Serials start at 1, so 0 matches no request. A reply that arrives after this leaves the
    // state alone in HandleReply, but its failure callback still runs.
    activeSerial_ = 0;
}

void AccountDataManager::Post(const QString &channelToken, const QString &nxiToken, const QString &channelName,
                              int expireDuration, const SuccessCallback &onSuccess, const FailureCallback &onFailure)
{
    // Emitted before sealing, so an attempt that fails to seal also shows up as started, and
    // OnIdentityTokenFail then reports its end.
    emit IdentityTokenRequestStarted();
    QNetworkRequest request = issueRequest(channelName, AccountDataTuning::current().transferTimeoutMs);
    const QByteArray body = plainBody(channelToken, nxiToken, expireDuration);
    // Matters for direct calls, as RequestIdentityToken returns earlier while a request is in
    // flight. The old request is dropped before sealing, so it is gone even if the new one cannot
    // be sealed.
    if (reply_)
        DropRequestInFlight();

    const NxSDKTools::TovEncryptedPost post =
        NxSDKTools::prepareTovEncryptedPost(request, body, NxCryptoAccountManager::instance());
    if (!post.ok) {
        qWarning().noquote() << "[AccountData] encrypt/sign failed:" << post.errorCode;
        onFailure(post.errorCode, QStringLiteral("encrypt failed"));
        return;
    }

    inflight_ = true;
    const quint64 serial = ++lastSerial_;
    activeSerial_ = serial;
    qInfo().noquote() << "[AccountData] POST" << kIssuePath << "expireDuration=" << expireDuration;
    // The callback carries its own serial, timestamp and nonce. Opening the reply takes the
    // timestamp and nonce made when this request was sealed, and a later request has others.
    reply_ = NetworkManager::instance()->postAsync(
        request, post.body, this,
        [this, serial, timestamp = post.timestamp, nonce = post.nonce, onSuccess,
         onFailure](const NetworkResponse &response) {
            HandleReply(response, serial, timestamp, nonce, onSuccess, onFailure);
        });
}

void AccountDataManager::HandleReply(const NetworkResponse &delivered, quint64 serial, const QString &timestamp,
                                     const QString &nonce, const SuccessCallback &onSuccess,
                                     const FailureCallback &onFailure)
{
    NetworkResponse response = delivered;
    // The state is cleared before a callback runs: a slot that asks for a new token right away
    // would otherwise be turned back by inflight_. For example, when request 1 was dropped and
    // request 2 sent, a late reply with serial 1 does not match 2 and leaves request 2 marked as
    // in flight.
    if (serial == activeSerial_) {
        reply_ = nullptr;
        inflight_ = false;
        activeSerial_ = 0;
    } else if (response.qtError == 0) {
        // Dropped before the network thread had started it, so the abort could not reach it:
        // whatever came back belongs to a request that no longer counts.
        response.qtError = QNetworkReply::OperationCanceledError;
        response.errorString = QString::fromLatin1(kAbortedText);
    }

    // Only qtError decides here; the HTTP status is just logged.
    if (response.qtError != 0) {
        qWarning().noquote() << "[AccountData] request failed qtError=" << response.qtError
                             << "http=" << response.httpStatus << "err=" << response.errorString;
        onFailure(response.qtError, response.errorString);
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    int code = -1;
    // onSuccess means that an answer arrived, not that it holds a token. OnIdentityTokenSuccess
    // parses the body again and turns a missing code into a failure with a retry.
    if (!document.isObject() || !integerCode(document.object(), &code)) {
        onSuccess(response.body);
        return;
    }
    const QJsonObject reply = document.object();
    // A refusal is passed on as it came, without decryption; OnIdentityTokenSuccess reads its code
    // and message.
    if (code != 0) {
        qWarning().noquote() << "[AccountData] response code=" << code
                             << "message=" << reply.value(QLatin1String("message")).toString();
        onSuccess(response.body);
        return;
    }
    // toString gives an empty string for a missing "data" and for one that is not text, so both
    // end in the branch below.
    const QString data = reply.value(QLatin1String("data")).toString();
    if (data.isEmpty()) {
        qWarning().noquote() << "[AccountData] code=0 but data empty";
        onFailure(-1, QStringLiteral("decrypt failed"));
        return;
    }
    int errorCode = 0;
    const QByteArray plain = NxSDKTools::decryptTovResponse(data.toUtf8(), response.headers.value("tov-sign"),
                                                            NxCryptoAccountManager::instance(), timestamp, nonce,
                                                            &errorCode);
    if (plain.isEmpty()) {
        qWarning().noquote() << "[AccountData] decrypt/verify failed:" << errorCode;
        onFailure(errorCode, QStringLiteral("decrypt failed"));
        return;
    }
    onSuccess(withPayload(reply, plain));
}

// The -1 goes out with serverCode false, which tells listeners that the number is not the
// server's. The retry is armed before the signal, so a directly connected slot can already see it
// pending or stop it with Clear.
void AccountDataManager::FailAndRetry(const QString &logText, const QString &message)
{
    qWarning().noquote() << logText;
    ScheduleRetry();
    emit IdentityTokenRequestFinished(-1, message, false);
}

void AccountDataManager::OnIdentityTokenSuccess(const QByteArray &body)
{
    // RequestIdentityToken can be called with polling off; its answer is then reported as failed
    // and the token is not passed on.
    if (!polling_) {
        emit IdentityTokenRequestFinished(-1, QStringLiteral("!polling_"), false);
        return;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (!document.isObject()) {
        FailAndRetry(QStringLiteral("[AccountData] response json parse error: ") + error.errorString(),
                     error.errorString());
        return;
    }
    const QJsonObject reply = document.object();
    int code = -1;
    if (!integerCode(reply, &code)) {
        // Without the server's own code the answer is not a verdict on the account.
        FailAndRetry(QStringLiteral("[AccountData] response json parse error: code missing"),
                     QStringLiteral("code missing"));
        return;
    }
    const QString message = reply.value(QLatin1String("message")).toString();
    // The server's own refusal invalidates the token and arms no retry. The poll timer keeps
    // running, so the next tick asks again.
    if (code != 0) {
        qWarning().noquote() << "[AccountData] response code=" << code << "message=" << message;
        retryTimer_.stop();
        emit IdentityTokenInvalidated();
        emit IdentityTokenRequestFinished(code, message, true);
        return;
    }

    const QJsonValue ret = reply.value(QLatin1String("ret"));
    QJsonObject payload;
    // withPayload writes either an object or text under "ret". Text is parsed once more, and only
    // an object gets through.
    if (ret.isObject()) {
        payload = ret.toObject();
    } else if (ret.isString()) {
        QJsonParseError retError;
        const QJsonDocument parsed = QJsonDocument::fromJson(ret.toString().toUtf8(), &retError);
        if (!parsed.isObject()) {
            FailAndRetry(QStringLiteral("[AccountData] ret json parse error: ") + retError.errorString(),
                         retError.errorString());
            return;
        }
        payload = parsed.object();
    } else {
        FailAndRetry(QStringLiteral("[AccountData] ret missing"), QStringLiteral("ret missing"));
        return;
    }

    const QString token = payload.value(QLatin1String("identityToken")).toString();
    if (token.isEmpty()) {
        FailAndRetry(QStringLiteral("[AccountData] inner ret empty"), QStringLiteral("inner ret empty"));
        return;
    }
    emit IdentityTokenRequestFinished(0, QString(), true);
    retryTimer_.stop();
    qInfo().noquote() << "[AccountData] refresh ok";
    // Carries the lifetime that was asked for, not one read from the reply. Listeners hear
    // IdentityTokenRequestFinished before they get the token.
    emit TokenUpdated(token, kExpireDurationSec);
}

void AccountDataManager::OnIdentityTokenFail(int code, const QString &message)
{
    if (!polling_) {
        emit IdentityTokenRequestFinished(-1, QStringLiteral("!polling_"), false);
        return;
    }
    // Here the signal goes out before the retry is armed, the reverse of FailAndRetry, so a Clear
    // from a directly connected slot does not stop the retry that follows.
    emit IdentityTokenRequestFinished(code, message, false);
    qWarning().noquote() << "[AccountData] request failed:" << message;
    ScheduleRetry();
}
