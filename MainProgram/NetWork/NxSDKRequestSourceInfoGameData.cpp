// The game-data request at "/api/v2/launch/getGameDataV7": the background check and the fetch
// after a click, and their reply handlers.
#include "NetWork/NxSDKRequestSourceInfo.h"

#include "GameEventSink.h"
#include "GameStateSource.h"
#include "NetWork/LaunchDomainManager.h"
#include "NxSDKTools/NxSDKTools.h"
#include "Report/AppLifecycleReports.h"
#include "Report/DownloadEventReports.h"
#include "Report/SdkServerEventReports.h"

#include "commontool/CommonSDKTools.h"
#include "log/NxSdkTraceLogManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QNetworkRequest>

using Step = TraceLogEnum::RequestSourceInfoStep;

namespace {

const QString kGameDataPath = QStringLiteral("/api/v2/launch/getGameDataV7");
const QString kRequestSubCategory = QStringLiteral("data_download_game");
// The click has a player waiting for it, so it gives up sooner than the background check.
constexpr int kBackgroundTimeoutMs = 15000;
constexpr int kClickTimeoutMs = 8000;
// Compared with the "code" field of the reply. The 45 passed to reportAppLifecycleLoadStep does
// not depend on it: that step is reported before the reply is parsed.
constexpr int kGameServerClosed = 45;

QString tracePrefix(Step step, const QString &traceId = QString())
{
    return NxSdkTraceLogManager::instance()->makeTraceLogPrefix(TraceLogEnum::LogModule::RequestSourceInfo, step,
                                                                traceId);
}

// Qt drops a header whose value is a null array; an empty game value is still sent.
QByteArray headerValue(const QString &text)
{
    QByteArray value = text.toLocal8Bit();
    if (value.isNull())
        value = QByteArray("");
    return value;
}

// Gives the enum key for the log, such as HostNotFoundError for 3. valueToKey returns null for a
// number outside the enum, and then the bare number is logged.
QString errorName(int qtError)
{
    const char *key = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(qtError);
    return key ? QString::fromLatin1(key) : QString::number(qtError);
}

} // namespace

// Carries what has to outlive the sending. body is the plain JSON, while post.body is what goes
// out; post.timestamp and post.nonce are needed again to decrypt the reply, and baseVersion lets
// the background check recognise a stale one.
struct NxSDKRequestSourceInfo::PreparedRequest
{
    QString url;
    QNetworkRequest request;
    QByteArray body;
    QString baseVersion;
    NxSDKTools::TovEncryptedPost post;
};

// Shared by the background check and the click, which differ in timeout and log prefix. Nothing is
// sent here: callers must test post.ok first, since encryption or signing can fail.
NxSDKRequestSourceInfo::PreparedRequest NxSDKRequestSourceInfo::prepareGameDataRequest(int transferTimeoutMs,
                                                                                       const QString &logPrefix)
{
    const std::shared_ptr<GameStateSource> game = gameState();
    PreparedRequest prepared;
    prepared.url = QStringLiteral("%1%2").arg(domains.currentDomainUrl(), kGameDataPath);
    // Version, env and region are read once and used for both the body and the X-Game headers, so
    // the two cannot disagree if the game state changes in between.
    prepared.baseVersion = game->curGamePackageVersion();
    const QString env = game->curGamePackageEnv();
    const QString region = game->curGamePackageRegion();
    const QJsonObject body{{QStringLiteral("appId"), QStringLiteral("veld")},
                           {QStringLiteral("baseVersion"), prepared.baseVersion},
                           {QStringLiteral("clientIp"), CommonSDKTools::userip()},
                           {QStringLiteral("env"), env},
                           {QStringLiteral("region"), region},
                           {QStringLiteral("launchPlatform"), QStringLiteral("official")}};
    // Serialised once, so the logged text and the bytes handed to encryption are the same.
    // QJsonObject orders its keys itself, so the order in the list above has no effect.
    prepared.body = QJsonDocument(body).toJson(QJsonDocument::Indented);
    qInfo().noquote() << logPrefix << prepared.url << "download game data:" << QString::fromUtf8(prepared.body);

    prepared.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    prepared.request.setUrl(QUrl(prepared.url));
    NxSDKTools::setCommonRequestHeaders(prepared.request);
    prepared.request.setRawHeader("X-Launch-Version", headerValue(QCoreApplication::applicationVersion()));
    prepared.request.setRawHeader("X-Game-Version", headerValue(prepared.baseVersion));
    prepared.request.setRawHeader("X-Game-Region", headerValue(region));
    prepared.request.setRawHeader("X-Game-Env", headerValue(env));
    prepared.request.setTransferTimeout(transferTimeoutMs);
    // Comes last, when the address, headers and plain body are complete. It uses the same crypto
    // member that decryptReplyPayload later uses on the reply.
    prepared.post = NxSDKTools::prepareTovEncryptedPost(prepared.request, prepared.body, crypto);
    return prepared;
}

// Background path: prepare, post, then onGameDataResponded. Failures go to the state machine as
// events and to the reports as codes, without the dialog that the click path shows.
void NxSDKRequestSourceInfo::checkTotalGameResourceData()
{
    qInfo().noquote() << "[gamedata]: " << "checkTotalGameResourceData";
    const PreparedRequest prepared = prepareGameDataRequest(kBackgroundTimeoutMs, QStringLiteral("download game baseurl:"));
    // With nothing sent, no reply handler will run, so the failure event has to be raised here.
    // Code 99 sets this case apart from 95, 96 and 97, which onGameDataResponded uses for its own
    // failures.
    if (!prepared.post.ok) {
        qCritical().noquote() << "[gamedata]: checkTotalGameResourceDataForV6 encrypt/sign failed:"
                              << prepared.post.errorCode;
        reportRequestCallback(kRequestSubCategory, 99);
        gameEvents()->processEvent(UpdateEvent::ResourceFetchFailed, QString());
        return;
    }
    reportDownloadEvent(QStringLiteral("request"), kRequestSubCategory);
    // The reply arrives later, so the lambda holds a QPointer and leaves quietly if this object
    // has been destroyed by then.
    const QPointer<NxSDKRequestSourceInfo> guard(this);
    domains.postAsync(prepared.request, prepared.post.body, this,
                      [guard, timestamp = prepared.post.timestamp, nonce = prepared.post.nonce,
                       baseVersion = prepared.baseVersion](const NetworkResponse &response) {
                          if (!guard)
                              return;
                          // Just adds the error name and body to the log. The response goes on to
                          // the handler either way, and the handler decides what a network error
                          // leads to.
                          if (response.qtError != 0)
                              qCritical().noquote() << "[gamedata] Network request failed: " << errorName(response.qtError)
                                                    << " reply content " << QString::fromUtf8(response.body);
                          guard->onGameDataResponded(response, timestamp, nonce, baseVersion);
                      });
    // Reached once the request has been handed over; the matching step 45 is reported when the
    // reply handler starts. A failed encryption returns earlier and reports neither.
    reportAppLifecycleLoadStep(40);
}

// Takes the signature from the "tov-sign" header and the data from the JSON. timestamp and nonce
// must be those of the request being answered. Both callers treat an empty result as failure and
// use errorCode for the log.
QByteArray NxSDKRequestSourceInfo::decryptReplyPayload(const QJsonObject &reply, const NetworkResponse &response,
                                                       const QString &timestamp, const QString &nonce, int *errorCode)
{
    const QByteArray sign = response.headers.value(QByteArrayLiteral("tov-sign"));
    return NxSDKTools::decryptTovResponseData(reply, sign, crypto, timestamp, nonce, errorCode);
}

// Tests run from the outside in: stale request, network error, JSON shape, server code,
// decryption. Each failure returns through finishFailedBackgroundCheck with its own event code,
// while a stale reply ends with no event at all.
void NxSDKRequestSourceInfo::onGameDataResponded(const NetworkResponse &response, const QString &timestamp,
                                                 const QString &nonce, const QString &requestBaseVersion)
{
    reportAppLifecycleLoadStep(45);
    qInfo().noquote() << "[gamedata]:" << "onGameDataResponded";
    const std::shared_ptr<GameStateSource> game = gameState();
    const QString currentVersion = game->curGamePackageVersion();
    // The game version may have changed while the request was under way. A reply asked for with
    // 1.0 says nothing reliable about an installed 1.1, so it is dropped before it can touch the
    // state machine.
    if (currentVersion != requestBaseVersion) {
        qInfo().noquote() << "[gamedata]: drop stale checkTotal response, request baseVersion" << requestBaseVersion
                          << "current" << currentVersion;
        return;
    }
    // Read before any event is processed, because processEvent may change the state. The toast is
    // limited to a game still in Detecting.
    const bool detecting = game->currentGameResourceState() == GameResourceState::Detecting;
    int replyCode = 0;
    if (response.qtError != 0) {
        qCritical().noquote() << "[gamedata]: onDownloadGameV6 game Request failed:" << response.errorString;
        if (detecting)
            showConfigurationFailedToast();
        // replyCode is still 0 here since no JSON was read, so the general failure event is
        // chosen. The Qt error travels as the extra value beside 96.
        finishFailedBackgroundCheck(replyCode, 96, response.qtError);
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isObject()) {
        qCritical().noquote() << "[v6]:" << "onDownloadGameV6 doc.isObject() error, response: "
                              << QString::fromUtf8(response.body);
        finishFailedBackgroundCheck(replyCode, 97, 0);
        return;
    }
    const QJsonObject reply = document.object();
    // A missing or non-numeric code becomes 0 and passes as success; the payload test further down
    // then decides.
    replyCode = reply.value(QStringLiteral("code")).toInt();
    const QString message = reply.value(QStringLiteral("message")).toString();
    // Code 45 passes through because a closed server may still send game data, which is used if it
    // decrypts.
    if (replyCode != 0 && replyCode != kGameServerClosed) {
        qCritical().noquote() << "[v6]: download game Request error, code: " << replyCode << " , message: " << message;
        if (detecting)
            showConfigurationFailedToast();
        // The server's own code doubles as the event code, so a reply with code 12 is reported as
        // 12.
        finishFailedBackgroundCheck(replyCode, replyCode, 0);
        return;
    }
    int decryptError = 0;
    const QByteArray payload = decryptReplyPayload(reply, response, timestamp, nonce, &decryptError);
    if (!payload.isEmpty()) {
        // The false flag and empty trace id mark the background check; the click passes true and
        // its own trace id.
        analysisGameDatasInfo(QString::fromUtf8(payload), false, QString());
        reportRequestCallback(kRequestSubCategory, 0);
        return;
    }
    // These branches choose the log line and nothing more. All of them end in event code 95, and
    // replyCode then separates a closed server from the other cases.
    if (replyCode == kGameServerClosed)
        qInfo().noquote() << "[v6]: onDownloadGameV6 game server closed! message: " << message;
    else if (!reply.contains(QStringLiteral("data")) && !reply.contains(QStringLiteral("ret")))
        qCritical().noquote() << "[v6]: onDownloadGameV6 responsed not contain data or ret! code: " << replyCode
                              << " , message: " << message;
    else
        qCritical().noquote() << "[v6]: onDownloadGameV6 decrypt/verify failed:" << decryptError
                              << ", message: " << message;
    finishFailedBackgroundCheck(replyCode, 95, 0);
}

// Common end of every failed background reply. replyCode selects the event, eventCode goes to the
// report, and callers that never read a server code pass 0 as replyCode.
void NxSDKRequestSourceInfo::finishFailedBackgroundCheck(int replyCode, int eventCode, int qtCode)
{
    const std::shared_ptr<GameEventSink> events = gameEvents();
    events->processEvent(replyCode == kGameServerClosed ? UpdateEvent::UserFetchingResourceDiffServerForbiddenStopDonwload
                                                      : UpdateEvent::ResourceFetchFailed,
                       QString());
    // A qtCode of 0 means there was no network error and is sent as an invalid QVariant, not as
    // the number 0.
    reportRequestCallback(kRequestSubCategory, eventCode, qtCode != 0 ? QVariant(qtCode) : QVariant());
    events->processEvent(UpdateEvent::ResourceFetchFailed, QString());
}

// Click path: the trace id follows the request through the logs, the events and the dialog. Unlike
// the background check it keeps no baseVersion, so its reply is not tested for staleness.
void NxSDKRequestSourceInfo::FetchingGameResourceV6(const QString &traceId)
{
    qInfo().noquote() << "[gamedata]: " << tracePrefix(Step::FetchGameResourceV7, traceId) << " start";
    // Reported before anything that can fail, so a failed encryption below also has a start to go
    // with its end.
    if (gameState()->statebeforeDeviceChecking() == GameResourceState::StartGame)
        reportGameversionCheckStart();
    const QString logPrefix = QStringLiteral("[gamedata] ") + tracePrefix(Step::FetchGameResourceV7_PostData, traceId)
                              + QStringLiteral(" base url\uFF1A");
    const PreparedRequest prepared = prepareGameDataRequest(kClickTimeoutMs, logPrefix);
    if (!prepared.post.ok) {
        qCritical().noquote() << "[gamedata]: " << tracePrefix(Step::FetchGameResourceV7_Failed, traceId)
                              << "fetch game resource V7 encrypt/sign failed:" << prepared.post.errorCode;
        // Nothing was sent, so no reply will move the state machine out of ResourceFetching:
        // the click ends as a failed fetch.
        failFetchOnClick(3, traceId);
        return;
    }
    const QPointer<NxSDKRequestSourceInfo> guard(this);
    domains.postAsync(prepared.request, prepared.post.body, this,
                      [guard, traceId, timestamp = prepared.post.timestamp,
                       nonce = prepared.post.nonce](const NetworkResponse &response) {
                          if (!guard)
                              return;
                          if (response.qtError != 0)
                              qWarning().noquote() << "[gamedata]: " << tracePrefix(Step::FetchGameResourceV7_Failed, traceId)
                                                   << "Network request failed: " << errorName(response.qtError)
                                                   << " reply content " << QString::fromUtf8(response.body);
                          // Called for network errors too; otherwise the click would have no end
                          // and the player would see no dialog.
                          guard->onGameDataRespondedOnFetchingGameResourceV6(response, traceId, timestamp, nonce);
                      });
    reportAppLifecycleLoadStep(40);
}

// Success returns from the innermost branch. Every failure sets errorNumber and falls through to
// the bottom, where a closed server raises an event and the rest go to failFetchOnClick.
void NxSDKRequestSourceInfo::onGameDataRespondedOnFetchingGameResourceV6(const NetworkResponse &response,
                                                                         const QString &traceId,
                                                                         const QString &timestamp,
                                                                         const QString &nonce)
{
    const QString prefix = QStringLiteral("[gamedata]: ") + tracePrefix(Step::FetchGameResourceV7_Failed, traceId);
    qInfo().noquote() << "[gamedata]: onGameDataRespondedOnFetchingGameResourceV6";
    reportAppLifecycleLoadStep(45);
    const std::shared_ptr<GameStateSource> game = gameState();
    int errorNumber = 0;
    // Assigned inside the condition below and needed again after the branches. It stays 0 for a
    // network error or unreadable JSON, so those cannot be taken for a closed server.
    int replyCode = 0;
    if (response.qtError != 0) {
        qCritical().noquote() << prefix << "download game reply error:" << response.errorString;
        // Shifted by 20 to keep network errors clear of the fixed numbers 3 and 4 used below: host
        // not found is 3 in Qt and is shown as 23.
        errorNumber = response.qtError + 20;
    } else {
        qDebug().noquote() << "[gamedata]: " << tracePrefix(Step::FetchGameResourceV7_Responded, traceId)
                           << "response:" << QString::fromUtf8(response.body);
        const QJsonDocument document = QJsonDocument::fromJson(response.body);
        if (!document.isObject()) {
            qCritical().noquote() << prefix << "onDownloadGame doc.isObject() error, response:"
                                  << QString::fromUtf8(response.body);
            errorNumber = 3;
        } else if ((replyCode = document.object().value(QStringLiteral("code")).toInt()) != 0) {
            // A refusal clears what was known of the latest package and both update flags, so an
            // earlier answer cannot still call for an update. Code 45 does this too; network and
            // decryption errors leave the values alone.
            game->updateLatestGamePackageEnv(QString());
            game->updateLatestGamePackageRegion(QString());
            game->updateLatestGamePackageVersion(QString());
            game->SetNeedUpdateMajor(false);
            game->SetNeedUpdatePak(false);
            if (replyCode == kGameServerClosed)
                qInfo().noquote() << prefix << "game server closed! " << replyCode << ", response:"
                                  << QString::fromUtf8(response.body);
            else
                qCritical().noquote() << prefix << "fail code is " << replyCode << ", response:"
                                      << QString::fromUtf8(response.body);
            errorNumber = 4;
        } else {
            int decryptError = 0;
            // Tried for code 0 alone, whereas the background check also tries it for code 45.
            const QByteArray payload = decryptReplyPayload(document.object(), response, timestamp, nonce, &decryptError);
            if (!payload.isEmpty()) {
                // From here on the analysis carries the click forward; this handler reports no
                // check end and shows no dialog.
                analysisGameDatasInfo(QString::fromUtf8(payload), true, traceId);
                return;
            }
            qCritical().noquote() << prefix << "onDownloadGame decrypt/verify failed:" << decryptError << ", response:"
                                  << QString::fromUtf8(response.body);
            errorNumber = 3;
        }
    }
    // A closed server is not shown as a failed fetch: the event takes the place of the dialog, and
    // the errorNumber of 4 set above goes unused.
    if (replyCode == kGameServerClosed) {
        if (game->statebeforeDeviceChecking() == GameResourceState::StartGame) {
            reportGameversionCheckEnd(QStringLiteral("0"));
            qInfo().noquote() << "[gamedata]: service stopped";
        } else {
            qInfo().noquote() << "[gamedata]: service stoped";
        }
        gameEvents()->processEvent(UpdateEvent::UserFetchingResourceDiffServerForbiddenStopDonwload, traceId);
        return;
    }
    failFetchOnClick(errorNumber, traceId);
}

// Ends a click that brought no data: it reports the end of the check and shows the dialog. What
// follows when the dialog closes depends on the state held before device checking.
void NxSDKRequestSourceInfo::failFetchOnClick(int errorNumber, const QString &traceId)
{
    reportGameversionCheckEnd(QStringLiteral("0"));
    const int scene = sceneOf(gameState()->statebeforeDeviceChecking());
    std::function<void()> closingAction;
    if (scene == 1) {
        // Holds the event sink itself instead of this object, so the action still works if the
        // dialog outlives it. The cancelled start is sent before the return from fetching.
        closingAction = [events = gameEvents(), traceId] {
            events->processEvent(UpdateEvent::UserStartGameCanceled, traceId);
            events->processEvent(UpdateEvent::UserFetchingResourceDiffReturned, traceId);
        };
    } else if (scene == 2) {
        closingAction = [events = gameEvents(), traceId] {
            events->processEvent(UpdateEvent::UserFetchingResourceDiffFailedStopDonwload, traceId);
        };
    }
    // For any other scene closingAction is still empty, so the dialog must accept an empty
    // function.
    showFetchingResourceFailedDialog(errorNumber, tr("Please check network and then retry"), std::move(closingAction));
}
