#include "TopBar/socialmediaprovider.h"

#include "Content/contenttemplateloader.h"
#include "NetWork/NxSDKRequestSourceInfo.h"

#include <QDebug>

namespace {

// A QR image named by a web address is not a file beside the template: joining it to the
// folder would only give an empty image box, so it gives no image at all.
QString qrcodePathOf(const SocialMediaItem &entry, const QString &templateDir)
{
    if (!entry.qrcodeLocal.isEmpty())
        return ContentTemplateLoader::resolveAssetPath(entry.qrcodeLocal, templateDir);
    if (entry.qrcodeCdn.isEmpty() || isWebAddress(entry.qrcodeCdn))
        return QString();
    return ContentTemplateLoader::resolveAssetPath(entry.qrcodeCdn, templateDir);
}

} // namespace

QList<ResolvedSocialItem> SocialMediaProvider::resolve(const QString &lang, RequestSourceClient &client)
{
    return resolve(lang, client, ContentTemplateLoader::serverTemplateDir());
}

QList<ResolvedSocialItem> SocialMediaProvider::resolve(const QString &lang, RequestSourceClient &client,
                                                       const QString &templateDir)
{
    const QList<SocialMediaItem> entries = client.getSocialMediaItems(lang);
    QList<ResolvedSocialItem> resolved;
    resolved.reserve(entries.size());
    for (const SocialMediaItem &entry : entries) {
        ResolvedSocialItem item;
        item.item = entry;
        if (!entry.iconLocal.isEmpty())
            item.iconPath = ContentTemplateLoader::resolveAssetPath(entry.iconLocal, templateDir);
        item.qrcodePath = qrcodePathOf(entry, templateDir);
        item.kind = 0;
        resolved.append(item);
    }
    qInfo() << "[Social] resolve lang=" << lang << "count=" << resolved.size();
    return resolved;
}
