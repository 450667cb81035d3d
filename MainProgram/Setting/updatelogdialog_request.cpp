// The change-log request and its reply: the body, the reachability check, the envelope, the
// sequence check and the payload's entries.
#include "Setting/updatelogdialog.h"

#include "NetWork/LaunchDomainManager.h"
#include "NetWork/NetworkReplyHandle.h"
#include "NetWork/NetworkResponse.h"
#include "NxSDKTools/NxSDKTools.h"
#include "Setting/NxSDKSetting.h"
#include "commontool/CommonSDKTools.h"

#include "KiteListWidget.h"
#include "KiteStackedWidget.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// The leading slash matters: the path is appended directly to the current domain URL.
const QString kChangelogPath = QStringLiteral("/api/v2/launch/getLaunchChangelog");
constexpr int kTransferTimeoutMs = 15000;

// The value as a JSON string, quotes included; a plain value comes out as it went in.
QString quoted(const QString &value)
{
    // QJsonDocument writes out only arrays and objects, so the value is wrapped in a one-element
    // array and the two brackets are cut off. For veld the array text is ["veld"], 8 bytes, and
    // mid(1, 6) leaves "veld" with its quotes. Quotes, backslashes and line breaks inside a value
    // come out escaped.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The transport failures that mean the network or the server could not be reached.
bool isConnectionFailure(int qtError)
{
    // Qt's transfer timeout aborts the request and can show up as OperationCanceledError, so a
    // cancelled operation counts as unreachable along with TimeoutError.
    switch (qtError) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
        return true;
    default:
        return false;
    }
}

bool isServerError(int status)
{
    return status >= 500 && status <= 599;
}

} // namespace

QByteArray UpdateLogDialog::requestBody(const QString &clientIp, const QString &locale)
{
    // The four-argument arg() fills in all the places in one pass. With chained calls, a value
    // that itself contained "%4" would be taken for a placeholder.
    const QString text = QStringLiteral("{\n"
                                        "    \"appId\":%1,\n"
                                        "    \"clientIp\":%2,\n"
                                        "    \"launchPlatform\":%3,\n"
                                        "    \"locale\":%4\n"
                                        "}")
                             .arg(quoted(QStringLiteral("veld")), quoted(clientIp), quoted(QStringLiteral("official")),
                                  quoted(locale));
    return text.toUtf8();
}

// Says true only on a definite answer below Online, so Disconnected, Local and Site all count as
// offline. Without a probe, a backend or a known state the request is still tried, and its own
// failure then picks the state page.
bool UpdateLogDialog::isOffline() const
{
    // Calling an empty std::function throws, so a missing probe is handled first.
    if (!m_services.reachability)
        return false;
    const std::optional<QNetworkInformation::Reachability> reachability = m_services.reachability();
    // A backend that has just loaded says Unknown until it knows; only a definite answer counts.
    if (!reachability || *reachability == QNetworkInformation::Reachability::Unknown)
        return false;
    return *reachability != QNetworkInformation::Reachability::Online;
}

// Prepares the request completely before touching the running one: only when encryption has
// succeeded is the old reply aborted and the number raised. Each earlier exit ends on a state page
// and sends nothing.
void UpdateLogDialog::requestUpdateLog()
{
    // Both pointers are dereferenced below, and handleEnvelope uses the crypto again when the
    // reply arrives.
    if (!m_services.domains || !m_services.crypto) {
        showErrorPage(GeneralError);
        return;
    }
    const QString url = m_services.domains->currentDomainUrl() + kChangelogPath;
    QNetworkRequest request;
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(kTransferTimeoutMs);
    // The same language setting later selects the array that analysisLogInfo reads from the
    // payload.
    const QByteArray body = requestBody(CommonSDKTools::userip(), NxSDKSetting::instance()->language());
    qDebug() << "[UpdateLogDialog]" << "requestSource baseurl:" << url;
    qDebug() << "[UpdateLogDialog]" << "requestSource data:" << body;
    request.setUrl(QUrl(url));
    NxSDKTools::setCommonRequestHeaders(request);
    request.setRawHeader("sdk-udid", CommonSDKTools::udid().toLocal8Bit());
    if (isOffline()) {
        qDebug() << "Network appears offline";
        showErrorPage(NetworkError);
        return;
    }
    // The plain body goes in here and post.body is what gets sent. The timestamp and nonce must be
    // kept, because decrypting the reply takes the same pair.
    const NxSDKTools::TovEncryptedPost post = NxSDKTools::prepareTovEncryptedPost(request, body, *m_services.crypto);
    if (!post.ok) {
        qWarning() << "[UpdateLogDialog] requestUpdateLog encrypt/sign failed:" << post.errorCode;
        showErrorPage(GeneralError);
        return;
    }
    if (currentReply) {
        currentReply->abort();
        currentReply->deleteLater();
        currentReply = nullptr;
    }
    // The lambda keeps its own copy of this number. If request 1 is pending and a retry raises
    // requestSeq to 2, a late callback still carries 1 and onReply drops it.
    const qint64 seq = ++requestSeq;
    // post is a local that is gone when the reply comes, so the lambda captures its timestamp and
    // nonce by value.
    currentReply = m_services.domains->postAsync(
        request, post.body, this,
        [this, seq, timestamp = post.timestamp, nonce = post.nonce](const NetworkResponse &response) {
            onReply(seq, response, timestamp, nonce);
        });
}

void UpdateLogDialog::onReply(qint64 seq, const NetworkResponse &response, const QString &timestamp,
                              const QString &nonce)
{
    // This test must come before the cleanup below: currentReply already belongs to the newer
    // request by then, and a stale callback would otherwise delete it.
    if (requestSeq != seq) {
        qDebug() << "[UpdateLogDialog] stale reply ignored, seq:" << seq << "current:" << requestSeq;
        return;
    }
    if (currentReply) {
        currentReply->deleteLater();
        currentReply = nullptr;
    }
    handleNetworkReply(response, timestamp, nonce);
}

void UpdateLogDialog::handleNetworkReply(const NetworkResponse &response, const QString &timestamp,
                                         const QString &nonce)
{
    const int status = response.httpStatus;
    // Qt reports HTTP error statuses as reply errors too, so the status is also looked at here: a
    // 503 that is no connection failure shows ServerBusy, a 404 GeneralError. The connection test
    // goes first and wins over the status.
    if (response.qtError != QNetworkReply::NoError) {
        if (isConnectionFailure(response.qtError))
            showErrorPage(NetworkError);
        else
            showErrorPage(isServerError(status) ? ServerBusy : GeneralError);
        qWarning() << "[UpdateLogDialog]:Request failed:" << response.errorString << "statusCode:" << status;
        return;
    }
    // Catches a 5xx status that came without a reply error, before its body is parsed as an
    // envelope.
    if (isServerError(status)) {
        showErrorPage(ServerBusy);
        return;
    }
    handleEnvelope(response, timestamp, nonce);
}

void UpdateLogDialog::handleEnvelope(const NetworkResponse &response, const QString &timestamp, const QString &nonce)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        showErrorPage(InvalidResponse);
        qWarning() << "[UpdateLogDialog]:Invalid envelope:" << parseError.errorString();
        return;
    }
    const QJsonObject envelope = document.object();
    // toInt() gives 0 for a missing or non-numeric value, and 0 means success here, so the type
    // has to be checked first.
    if (!envelope.value(QStringLiteral("code")).isDouble()) {
        showErrorPage(InvalidResponse);
        qWarning() << "[UpdateLogDialog]:Invalid envelope missing code";
        return;
    }
    const int code = envelope.value(QStringLiteral("code")).toInt();
    if (code != 0) {
        showErrorPage(GeneralError);
        qWarning() << "[UpdateLogDialog]:Request update log error code:" << code;
        return;
    }
    // "ret" is preferred and "data" is the fallback. toString() gives an empty string for a value
    // of another type, so an object under "ret" also leads to "data". A "ret" of blanks only does
    // not fall back; it ends at the check below as an empty log.
    QString payload = envelope.value(QStringLiteral("ret")).toString();
    if (payload.isEmpty())
        payload = envelope.value(QStringLiteral("data")).toString();
    if (payload.trimmed().isEmpty()) {
        showErrorPage(NoChangelog);
        qWarning() << "[UpdateLogDialog]:ret/data is empty";
        return;
    }
    const QByteArray sign = response.headers.value(QByteArrayLiteral("tov-sign"));
    int errorCode = 0;
    // The whole envelope is passed on, not payload, which serves only for the emptiness check
    // above.
    const QByteArray plain =
        NxSDKTools::decryptTovResponseData(envelope, sign, *m_services.crypto, timestamp, nonce, &errorCode);
    // An empty result is the failure signal; errorCode is just logged.
    if (plain.isEmpty()) {
        qWarning() << "[UpdateLogDialog]:decrypt failed:" << errorCode;
        showErrorPage(InvalidResponse);
        return;
    }
    // Two results come back: false means malformed, true with empty set means a valid log without
    // entries, and true alone means the list is filled and can be shown.
    bool empty = false;
    if (!analysisLogInfo(QString::fromUtf8(plain), empty))
        showErrorPage(InvalidResponse);
    else if (empty)
        showErrorPage(NoChangelog);
    else
        stackedWidget->setCurrentWidget(contentPage);
}

void UpdateLogDialog::clearVersions()
{
    versionList->clear();
    // removeWidget() is what makes count() fall. deleteLater() acts only once control is back in
    // the event loop, so on its own it would leave this loop running forever.
    while (versionStack->count() > 0) {
        QWidget *page = versionStack->widget(0);
        versionStack->removeWidget(page);
        page->deleteLater();
    }
}

// Rebuilds both widgets from the decrypted JSON. Each entry adds one list row and one stack page
// together, so row n and page n describe the same version. One bad entry rejects the whole log,
// and the rows added before it stay until the next call clears them.
bool UpdateLogDialog::analysisLogInfo(const QString &json, bool &empty)
{
    empty = false;
    qDebug() << "[UpdateLogDialog]" << "request log response:" << json;
    clearVersions();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        qWarning() << "[UpdateLogDialog]:analysisLogInfo parse failed:" << parseError.errorString();
        return false;
    }
    const QString language = NxSDKSetting::instance()->language();
    // The payload maps a language name to its array of entries. With language "en_US" only the
    // "en_US" array is read; a missing one is an error, with no fallback to another language.
    const QJsonValue entries = document.object().value(language);
    if (!entries.isArray()) {
        qWarning() << "[UpdateLogDialog]:missing lang array:" << language;
        return false;
    }
    const QJsonArray array = entries.toArray();
    if (array.isEmpty()) {
        empty = true;
        return true;
    }
    for (const QJsonValue &value : array) {
        if (!value.isObject()) {
            qWarning() << "[UpdateLogDialog]:log item is not object";
            return false;
        }
        const QJsonObject entry = value.toObject();
        const QJsonValue version = entry.value(QStringLiteral("launchVersion"));
        const QJsonValue time = entry.value(QStringLiteral("publishTime"));
        const QJsonValue description = entry.value(QStringLiteral("versionDesc"));
        // All three must be JSON strings; a version given as a number, for example, fails the log.
        if (!version.isString() || !time.isString() || !description.isString()) {
            qWarning() << "[UpdateLogDialog]:log item fields invalid";
            return false;
        }
        versionList->addItem(version.toString());
        versionList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        versionStack->addWidget(versionPage(time.toString(), description.toString()));
    }
    // Entries keep the array's order, so the first one in the payload is selected.
    versionList->setCurrentRow(0);
    return true;
}
