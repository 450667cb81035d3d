// The launch-server requests that carry the launcher's and the game's versions (the content
// template's version check and the launcher checks), their text bodies, and the collaborators
// those flows reach.
#include "NetWork/NxSDKRequestSourceInfo.h"

#include "GameStateSource.h"
#include "NetWork/LaunchDomainManager.h"
#include "NetWork/TemplateContentAccess.h"
#include "NxSDKTools/NxSDKTools.h"
#include "Setting/NxSDKSetting.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>

namespace {

// The value as a JSON string literal, quotes included: a plain value comes out as it went in.
QString jsonString(const QString &value)
{
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Qt drops a header whose value is a null array; an empty value is still sent.
QByteArray nonNull(QByteArray value)
{
    if (value.isNull())
        value = QByteArray("");
    return value;
}

} // namespace

QByteArray NxSDKRequestSourceInfo::templateVersionBody(const QString &clientIp, const QString &udid)
{
    // The text form is the server's: one key a line, no blank after the colon.
    const QString text = QStringLiteral("{\n"
                                        "    \"appId\":%1,\n"
                                        "    \"clientIp\":%2,\n"
                                        "    \"udid\":%3,\n"
                                        "    \"launchPlatform\":%4\n"
                                        "}")
                             .arg(jsonString(QStringLiteral("veld")), jsonString(clientIp), jsonString(udid),
                                  jsonString(QStringLiteral("official")));
    return text.toUtf8();
}

QByteArray NxSDKRequestSourceInfo::launcherCheckBody(const QString &clientIp)
{
    // One pass over the placeholders: a value that holds "%N" is not filled again.
    const QString text = QStringLiteral("{\n"
                                        "    \"appId\":%1,\n"
                                        "    \"channelName\":%2,\n"
                                        "    \"clientIp\":%3,\n"
                                        "    \"launchPlatform\":%4,\n"
                                        "    \"platform\":%5\n"
                                        "}")
                             .arg(jsonString(QStringLiteral("veld")), jsonString(QStringLiteral("nx")),
                                  jsonString(clientIp), jsonString(QStringLiteral("official")),
                                  jsonString(QStringLiteral("pc")));
    return text.toUtf8();
}

NxSDKRequestSourceInfo::VersionedRequest NxSDKRequestSourceInfo::prepareVersionedRequest(const QString &path,
                                                                                         const QByteArray &body,
                                                                                         int transferTimeoutMs)
{
    VersionedRequest prepared;
    prepared.url = QStringLiteral("%1%2").arg(domains.currentDomainUrl(), path);
    prepared.body = body;
    prepared.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    prepared.request.setUrl(QUrl(prepared.url));
    NxSDKTools::setCommonRequestHeaders(prepared.request);
    prepared.request.setRawHeader("X-Launch-Version", nonNull(QCoreApplication::applicationVersion().toLocal8Bit()));
    prepared.request.setRawHeader("X-Game-Version",
                                  nonNull(gameState()->curGamePackageVersion().toUtf8()));
    prepared.request.setTransferTimeout(transferTimeoutMs);
    prepared.post = NxSDKTools::prepareTovEncryptedPost(prepared.request, prepared.body, crypto);
    return prepared;
}

FileDownloadRun *NxSDKRequestSourceInfo::createDownloadRun()
{
    return collaborators.downloads ? collaborators.downloads(this) : FileDownloadRun::createManaged(this);
}

NxSDKSetting &NxSDKRequestSourceInfo::settings() const
{
    return collaborators.settings ? *collaborators.settings : *NxSDKSetting::instance();
}

TemplateContentAccess &NxSDKRequestSourceInfo::content() const
{
    return collaborators.content ? *collaborators.content : TemplateContentAccess::standard();
}
