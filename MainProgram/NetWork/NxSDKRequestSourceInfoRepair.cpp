// The repair manifest: the launch server names the main package's manifest and its nodes, the
// manifest is fetched from the first node and every listed file's address is signed for it.
#include "NetWork/NxSDKRequestSourceInfo.h"

#include "GameStateSource.h"
#include "NetWork/LaunchDomainManager.h"
#include "NetWork/RequestSourceLog.h"
#include "NxSDKTools/NxSDKTools.h"

#include "commontool/CommonSDKTools.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QThreadPool>

using Step = TraceLogEnum::RequestSourceInfoStep;

namespace {

const QString kRepairManifestPath = QStringLiteral("/api/v2/launch/getMainPackageManifestV7");
constexpr int kRepairTimeoutMs = 8000;
// The result signal carries this value for success. Every other number, 0 included, makes
// emitRepairResult record a failure.
constexpr int kSucceeded = -1;
constexpr int kUnusable = 3;
constexpr int kRefused = 4;
constexpr int kForbidden = 5;
constexpr int kClosed = 6;

// The text as a JSON string, quotes included: the template's values are outside input.
QString jsonString(const QString &text)
{
    // The text is wrapped in a one-element array, and cutting off the first and last byte removes
    // the brackets. A quote inside the text comes out escaped, so it cannot end the string early.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Entries that are not strings read as empty and are skipped like blank ones. The node is returned
// with its surrounding spaces, so whoever builds addresses from it has to trim it.
QString firstNonBlank(const QJsonArray &nodes)
{
    for (const QJsonValue &node : nodes) {
        if (!node.toString().trimmed().isEmpty())
            return node.toString();
    }
    return QString();
}

// Status 403 comes before everything else, then the business error, then the network error moved
// up by 20. The shift keeps network errors apart from the small codes above: network error 4 is
// reported as 24 and not mistaken for a refusal.
int failedReplyCode(const NetworkResponse &response)
{
    if (response.httpStatus == 403)
        return kForbidden;
    return response.businessError != 0 ? response.businessError : response.qtError + 20;
}

} // namespace

QByteArray NxSDKRequestSourceInfo::repairManifestRequestBody() const
{
    // All seven values go in through a single arg call. With chained calls, a value that itself
    // contains a mark like %2 would be filled in again by the next call. The values bring their
    // own quotes, which is why the template has none around the marks.
    const std::shared_ptr<GameStateSource> game = gameState();
    const QString body = QStringLiteral("{\"appId\":%1,\"clientIp\":%2,\"baseVersion\":%3,\"env\":%4,\"region\":%5,"
                                        "\"udid\":%6,\"launchPlatform\":%7}")
                             .arg(jsonString(QStringLiteral("veld")), jsonString(CommonSDKTools::userip()),
                                  jsonString(game->curGamePackageVersion()), jsonString(game->curGamePackageEnv()),
                                  jsonString(game->curGamePackageRegion()), jsonString(CommonSDKTools::udid()),
                                  jsonString(QStringLiteral("official")));
    return body.toUtf8();
}

// Starts a repair fetch with a clean failure flag and a new state object. From here the reply is
// opened, its envelope analysed, the manifest file downloaded and its addresses signed on a pool
// thread. Any stage can end the chain early with a failure code on the result signal.
void NxSDKRequestSourceInfo::requestMainPackageManifest(const QString &traceId)
{
    repairManifestFailed = false;
    repairFetchState = std::make_shared<RepairManifestFetchState>();
    const QString url = QStringLiteral("%1%2").arg(domains.currentDomainUrl(), kRepairManifestPath);
    const QByteArray body = repairManifestRequestBody();
    QNetworkRequest request;
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    qInfo().noquote() << gameDataLogLine(Step::CheckGameManifest, traceId) << url << QString::fromUtf8(body);
    request.setUrl(QUrl(url));
    NxSDKTools::setCommonRequestHeaders(request);
    request.setTransferTimeout(kRepairTimeoutMs);
    // The address, headers and timeout are set before this call because it prepares the finished
    // request together with the encrypted body. If it fails, the result signal is emitted before
    // this method returns.
    const NxSDKTools::TovEncryptedPost post = NxSDKTools::prepareTovEncryptedPost(request, body, crypto);
    if (!post.ok) {
        qInfo().noquote() << gameDataLogLine(Step::CheckGameManifest_Failed, traceId)
                          << " requestMainPackageManifest encrypt/sign failed:" << post.errorCode;
        emitRepairResult(kUnusable);
        return;
    }
    const QPointer<NxSDKRequestSourceInfo> guard(this);
    // The timestamp and nonce of this very request travel with the reply handler, because
    // decryptReplyPayload needs them to open the answer.
    domains.postAsync(request, post.body, this,
                      [guard, timestamp = post.timestamp, nonce = post.nonce, traceId](const NetworkResponse &response) {
                          if (guard)
                              guard->onGetMainPackageManifestForRepair(response, timestamp, nonce, traceId);
                      });
}

void NxSDKRequestSourceInfo::emitRepairResult(int code)
{
    // The flag is set before the signal goes out, so a directly connected slot that calls
    // takeRepairManifestFailed already sees the failure.
    if (code != kSucceeded)
        repairManifestFailed = true;
    emit sigGetMainPackageManifestResult(code);
}

// The reply passes four checks in turn: the transport, the JSON form, the server's code and the
// decryption. The first that fails sends its result and ends the fetch, and only decrypted text
// reaches the analysis.
void NxSDKRequestSourceInfo::onGetMainPackageManifestForRepair(const NetworkResponse &response,
                                                               const QString &timestamp, const QString &nonce,
                                                               const QString &traceId)
{
    qInfo().noquote() << gameDataLogLine(Step::CheckGameManifest_Responded, traceId)
                      << " onGetMainPackageManifest, timestamp=" << timestamp << ", nonce=" << nonce
                      << ", errorString=" << response.errorString;
    if (response.qtError != 0) {
        qInfo().noquote() << gameDataLogLine(Step::CheckGameManifest_AnalysisData_Failed, traceId)
                          << " onGetMainPackageManifest failed:" << response.errorString << " httpStatus:"
                          << response.httpStatus;
        emitRepairResult(failedReplyCode(response));
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isObject()) {
        qCritical().noquote() << "[NxSDKRequestSourceInfo] onGetMainPackageManifest doc.isObject error";
        emitRepairResult(kUnusable);
        return;
    }
    const int code = document.object().value(QStringLiteral("code")).toInt();
    if (code != 0) {
        qInfo().noquote() << "[NxSDKRequestSourceInfo] onGetMainPackageManifest error, code is not 0, code:" << code;
        // Server code 46 is reported as 6 and any other nonzero code as 4, so the receiver of the
        // signal does not see the server's own number.
        emitRepairResult(code == 46 ? kClosed : kRefused);
        return;
    }
    int cryptoError = 0;
    const QByteArray plain = decryptReplyPayload(document.object(), response, timestamp, nonce, &cryptoError);
    // An empty result is the only sign of failure looked at. The detailed crypto error goes to the
    // log, and the signal carries the general code 3.
    if (plain.isEmpty()) {
        qInfo().noquote() << "[NxSDKRequestSourceInfo] onGetMainPackageManifest decrypt/verify failed:" << cryptoError
                          << " response " << QString::fromUtf8(plain);
        emitRepairResult(kUnusable);
        return;
    }
    analysisMainPackageManifestForRepair(QString::fromUtf8(plain), traceId);
}

// Takes two things from the envelope: the nodes, kept in the fetch state for the signing stage,
// and the address and MD5 of the manifest file, used at once for the download.
void NxSDKRequestSourceInfo::analysisMainPackageManifestForRepair(const QString &text, const QString &traceId)
{
    qDebug().noquote() << gameDataLogLine(Step::CheckGameManifest_AnalysisData, traceId)
                       << " MainPackageManifest response:" << text;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject()) {
        qInfo().noquote() << gameDataLogLine(Step::CheckGameManifest_AnalysisData_Failed, traceId)
                          << " analysisMainPackageManifest failed, infoDoc is not object";
        emitRepairResult(kUnusable);
        return;
    }
    const QJsonObject envelope = document.object();
    // The nodes need a state object to be kept in, so one is made if none is there.
    if (!repairFetchState)
        repairFetchState = std::make_shared<RepairManifestFetchState>();
    const QJsonArray mainNodes = envelope.value(QStringLiteral("mainPackageCdnNodes")).toArray();
    repairFetchState->mainCdnNodes = firstNonBlank(mainNodes);
    repairFetchState->pakCdnNodes = firstNonBlank(envelope.value(QStringLiteral("pakCdnNodes")).toArray());
    qInfo().noquote() << "[NxSDKRequestSourceInfo] repair envelope cdn nodes main:" << repairFetchState->mainCdnNodes
                      << "pak:" << repairFetchState->pakCdnNodes;
    const QJsonObject manifest = envelope.value(QStringLiteral("mainPackageManifest")).toObject();
    const QString manifestUrl = manifest.value(QStringLiteral("manifestFileUrl")).toString();
    const QString manifestMd5 = manifest.value(QStringLiteral("manifestFileMd5")).toString();
    qInfo().noquote() << "[NxSDKRequestSourceInfo] manifestFileUrl:" << manifestUrl << "openCdnAuth unusefull:"
                      << envelope.value(QStringLiteral("openCdnAuth")).toBool();
    const QString address = mainNodes.isEmpty() ? QString() : mainNodes.first().toString() + manifestUrl;
    // Empty when the envelope lists no main node, or when both the first node and the manifest
    // address are empty. No download is started then.
    if (address.isEmpty()) {
        emitRepairResult(kUnusable);
        repairFetchState.reset();
        return;
    }
    const QPointer<NxSDKRequestSourceInfo> guard(this);
    // The manifest decides which files are fetched from where: it is held to the envelope's MD5.
    DownloadFileWhetherSignOrNot(
        traceId, address, this,
        [guard, traceId](const NetworkResponse &response) {
            if (guard)
                guard->onGetMainPackageManifestJson(response, traceId);
        },
        manifestMd5);
}

void NxSDKRequestSourceInfo::onGetMainPackageManifestJson(const NetworkResponse &response, const QString &traceId)
{
    qInfo().noquote() << gameDataLogLine(Step::GetMainPackageManifestJson, traceId)
                      << "onGetMainPackageManifestJson response";
    // The local copy keeps the state alive to the end of this method and inside the signing task,
    // even after reportRepairManifestOutcome has dropped the member. A missing state means that
    // there is no open fetch to report on, so the reply is ignored.
    const std::shared_ptr<RepairManifestFetchState> state = repairFetchState;
    if (!state) {
        qInfo().noquote() << "onGetMainPackageManifestJson response, state is null, return";
        return;
    }
    // Failures are written into the state and announced through reportRepairManifestOutcome, the
    // same way as the signing result, so the state is dropped on every path that ends the fetch.
    const auto fail = [this, &state](int code) {
        state->failed = true;
        state->errorCode = code;
        reportRepairManifestOutcome();
    };
    if (response.qtError != 0) {
        qCritical().noquote() << gameDataLogLine(Step::GetMainPackageManifestJson_Failed, traceId)
                              << "onGetMainPackageManifestJson resp error:" << response.errorString;
        fail(failedReplyCode(response));
        return;
    }
    QJsonObject manifest;
    if (!openEncryptedFileList(response.body, &manifest, Step::GetMainPackageManifestJson_Failed,
                               Step::GetMainPackageManifestJson_Failed, Step::GetMainPackageManifestJson_Failed,
                               traceId)) {
        qCritical().noquote() << "onGetMainPackageManifestJson parse error";
        fail(kUnusable);
        return;
    }
    const QJsonArray files = manifest.value(QStringLiteral("files")).toArray();
    qInfo().noquote() << gameDataLogLine(Step::GetMainPackageManifestJson_Parsed, traceId) << "files:" << files.size();
    const QList<RepaireFileInfo> list = readRepairFiles(files);
    // The state holds the node as it was received, so it is trimmed here before it is used for
    // signing and joining.
    const QString node = state->mainCdnNodes.trimmed();
    if (node.isEmpty()) {
        qInfo().noquote() << "[NxSDKRequestSourceInfo] mainPackageCdnNodes absent/empty, repair failed";
        fail(kUnusable);
        return;
    }
    qInfo().noquote() << "[NxSDKRequestSourceInfo] main repair download cdn (first mainPackageCdnNodes):" << node;
    const QPointer<NxSDKRequestSourceInfo> guard(this);
    // Signing the whole list is left to a pool thread so that the thread handling the reply can go
    // on. The task carries its own copies of the list, the node and the state, and does not read
    // the member state, which may change meanwhile.
    QThreadPool::globalInstance()->start([guard, list, node, state, traceId] {
        if (!guard)
            return;
        int code = 0;
        const bool signedAll = guard->signMainRepairManifestUrls(list, node, code);
        if (!guard)
            return;
        // The worker only computes the result. The state is written and the signal emitted back on
        // this object's thread, so the state's fields need no lock.
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, state, signedAll, code, traceId] {
                if (!guard)
                    return;
                if (signedAll) {
                    state->succeeded = true;
                } else {
                    state->failed = true;
                    state->errorCode = code;
                    qCritical().noquote() << gameDataLogLine(Step::GetMainPackageManifestJson_Failed, traceId)
                                          << "GetMainPackageManifestJson get sigurl failed, errcode" << code;
                }
                guard->reportRepairManifestOutcome();
            },
            Qt::QueuedConnection);
    });
}

// Signs the addresses as the manifest gives them and puts the node in front afterwards. It runs on
// a pool thread, so its result reaches the rest of the class through the file list under its
// mutex, the return value and the code.
bool NxSDKRequestSourceInfo::signMainRepairManifestUrls(const QList<RepaireFileInfo> &list, const QString &node,
                                                        int &code)
{
    QList<QString> urls;
    urls.reserve(list.size());
    for (const RepaireFileInfo &file : list)
        urls.append(file.url);
    QList<QString> signedUrls;
    if (!GetSignedUrlsFromHost(node, urls, signedUrls, code)) {
        qCritical().noquote() << "[NxSDKRequestSourceInfo] GetSignedUrlsFromHost failed for main repair";
        return false;
    }
    // Addresses and files are paired by position, so the counts must agree. The signer's code is
    // kept if there is one, else 5 is reported.
    if (signedUrls.size() != list.size()) {
        if (code == 0)
            code = kForbidden;
        return false;
    }
    // The new addresses go into a copy. If the second of three comes back empty, the method
    // returns false with code 3 and the previous repair list stays whole.
    QList<RepaireFileInfo> signedList = list;
    for (qsizetype i = 0; i < signedList.size(); ++i) {
        if (signedUrls.at(i).isEmpty()) {
            code = kUnusable;
            return false;
        }
        signedList[i].url = joinedWithOneSlash(node, signedUrls.at(i));
    }
    // Only a list whose every address is signed replaces the one the repair dialog reads.
    std::lock_guard<std::mutex> lock(repairFilesMutex);
    repairFileInfos = signedList;
    return true;
}

// Announces the end of a fetch once: the state is dropped as soon as one of its two flags is seen,
// and a further call finds none and returns. With neither flag set it does nothing, and a failure
// takes precedence over a success.
void NxSDKRequestSourceInfo::reportRepairManifestOutcome()
{
    const std::shared_ptr<RepairManifestFetchState> state = repairFetchState;
    if (!state)
        return;
    if (state->failed) {
        // The state is dropped before the signal is emitted. A directly connected slot may start a
        // new request, and the state created for it would be lost if the reset came afterwards.
        repairFetchState.reset();
        // A failure that left the code at 0 is reported as 3, so the receiver always gets one of
        // the failure numbers.
        emitRepairResult(state->errorCode != 0 ? state->errorCode : kUnusable);
    } else if (state->succeeded) {
        repairFetchState.reset();
        emitRepairResult(kSucceeded);
    }
}

// Reading the flag also clears it: after a failed fetch the first call returns true and the next
// returns false until another fetch fails. Starting a new request clears it as well, so an unread
// failure does not carry over.
bool NxSDKRequestSourceInfo::takeRepairManifestFailed()
{
    const bool failed = repairManifestFailed;
    repairManifestFailed = false;
    return failed;
}
