/*
 * Turns a content template's JSON manifest into a TemplateManifestParseResult, from either of two
 * layouts. In schema 1 a module is an object keyed by language, copied with no time window and no
 * file check. In schema 2 thumbnail, carousel and text modules are arrays of items that are
 * filtered by time, sorted and then searched for each requested language, while social media and
 * recharge entries stay keyed by language. With verification on, schema 2 assets pass through
 * ensureContentAsset, so parsing can block on downloads. Results are inserted into the caller's
 * maps without clearing them, so entries from an earlier parse survive unless overwritten.
 */
#include "contentmodel.h"

#include "contentasset.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kMainThumbnail = QStringLiteral("mainThumbnail");
const QString kMainThumbnailOld = QStringLiteral("main_thumbnail");
const QString kSocialMedia = QStringLiteral("socialMedia");
const QString kSocialMediaOld = QStringLiteral("social_media");
const QString kRechargeEntry = QStringLiteral("rechargeEntry");
const QString kRechargeEntryOld = QStringLiteral("recharge_entry");
const QString kShareUrl = QStringLiteral("shareUrl");
const QString kShareUrlOld = QStringLiteral("share_url");
const QString kJumpLink = QStringLiteral("jumpLink");
const QString kJumpLinkOld = QStringLiteral("jump_link");
const QString kQrcodeCdn = QStringLiteral("qrcodeCdn");
const QString kQrcodeCdnOld = QStringLiteral("qrcode_cdn");
// Modules that share one row layout. A key added here also needs a branch in textTarget, or its
// rows land in infos and replace those of the same language.
const QStringList kTextModules{QStringLiteral("announcements"), QStringLiteral("active"),
                               QStringLiteral("info")};

// The value of a key that has an older snake_case name: the camelCase key whenever it is
// present, whatever it holds.
QJsonValue either(const QJsonObject &object, const QString &key, const QString &oldKey)
{
    // Presence decides, not content: {"shareUrl": null, "share_url": "x"} yields null, which
    // callers then read as an empty string.
    return object.contains(key) ? object.value(key) : object.value(oldKey);
}

QString text(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

QJsonObject objectAt(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toObject();
}

// A window bound: the number truncated towards zero, 0 for anything else.
qint64 epochMs(const QJsonValue &value)
{
    // A date written as a string counts as 0. As a start that leaves the item open, but as an end
    // it closes the item for any filter time from 0 upwards.
    if (!value.isDouble())
        return 0;
    // toInteger hands back its default for a number that is not whole or does not fit, so the
    // smallest qint64 serves as the marker. A real value equal to the marker still comes out
    // right, because the clamp below returns the same number.
    constexpr qint64 kNotWhole = std::numeric_limits<qint64>::min();
    const qint64 whole = value.toInteger(kNotWhole);
    if (whole != kNotWhole)
        return whole;
    // Fractions and huge numbers end up here: 1999.7 becomes 1999 and -1.5 becomes -1.
    const double number = std::trunc(value.toDouble());
    // Converting a double outside the qint64 range is undefined behaviour, so values are clamped
    // first. The limit sits a little inside the true one of about 9.223e18; 1e19, for example,
    // becomes the largest qint64.
    if (number >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (number <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return qint64(number);
}

// The returned pointer leads into result, so it is valid only as long as result is, and result
// must not be null.
QMap<QString, QList<DisplayTextInfo>> *textTarget(const QString &moduleKey,
                                                  TemplateManifestParseResult *result)
{
    if (moduleKey == QLatin1String("announcements"))
        return &result->announcements;
    if (moduleKey == QLatin1String("active"))
        return &result->actives;
    return &result->infos;
}

// Leaves type and stillLocal as a new MainThumbnail has them; parseVideoThumbnail sets these
// afterwards.
MainThumbnail thumbnailOf(const QString &cdn, const QString &local, const QString &md5)
{
    MainThumbnail thumbnail;
    thumbnail.cdn = cdn;
    thumbnail.local = local;
    thumbnail.md5 = md5;
    return thumbnail;
}

// With verification off the asset is taken as written, even with empty fields, and the disk is not
// touched. With it on, the call may download the file and block the thread.
bool accepted(const ContentAsset &asset, bool verifyAssets, const QString &assetBaseDir)
{
    return !verifyAssets || ensureContentAsset(asset, assetBaseDir);
}

// The language block of an item, when the item has one for lang.
bool blockFor(const QJsonObject &item, const QString &lang, QJsonObject *block)
{
    const QJsonObject langs = objectAt(item, "langs");
    // The key alone counts: a language whose value is not an object still yields a block, an empty
    // one. When the key is missing, block keeps its previous content, so callers must check the
    // return value before reading it.
    if (!langs.contains(lang))
        return false;
    *block = langs.value(lang).toObject();
    return true;
}

// The first usable item in sort order wins. An item whose file cannot be verified is passed over,
// so a later item can still supply the language's thumbnail.
bool mainThumbnailFor(const QList<QJsonObject> &items, const QString &lang, bool verifyAssets,
                      const QString &assetBaseDir, MainThumbnail *thumbnail)
{
    QJsonObject block;
    for (const QJsonObject &item : items) {
        if (!blockFor(item, lang, &block))
            continue;
        // An item with a video is judged as a video alone. If that fails, the search moves to the
        // next item and does not fall back to this item's still image.
        if (!objectAt(block, "video").isEmpty()) {
            if (parseVideoThumbnail(block, verifyAssets, assetBaseDir, thumbnail))
                return true;
            continue;
        }
        // For an image item the asset's fields stand directly in the language block, not in a
        // nested object.
        const ContentAsset image = parseContentAsset(block);
        if (accepted(image, verifyAssets, assetBaseDir)) {
            *thumbnail = thumbnailOf(image.cdn, image.local, image.md5);
            return true;
        }
    }
    return false;
}

void parseMainThumbnailV2(const QJsonObject &modules, const QStringList &langs, qint64 filterTimeMs,
                          bool verifyAssets, const QString &assetBaseDir,
                          TemplateManifestParseResult *result)
{
    // Filtering and sorting do not depend on the language, so they are done once for all of them.
    // A module that is not an array gives no items, and then no language gets a thumbnail.
    const QList<QJsonObject> items =
        activeItemsSorted(either(modules, kMainThumbnail, kMainThumbnailOld).toArray(), filterTimeMs);
    for (const QString &lang : langs) {
        MainThumbnail thumbnail;
        if (mainThumbnailFor(items, lang, verifyAssets, assetBaseDir, &thumbnail))
            result->mainThumbnails.insert(lang, thumbnail);
    }
}

void parseCarouselV2(const QJsonObject &modules, const QStringList &langs, qint64 filterTimeMs,
                     bool verifyAssets, const QString &assetBaseDir, TemplateManifestParseResult *result)
{
    const QList<QJsonObject> items =
        activeItemsSorted(modules.value(QLatin1String("carousel")).toArray(), filterTimeMs);
    QJsonObject block;
    for (const QString &lang : langs) {
        QList<CarouselItem> banners;
        for (const QJsonObject &item : items) {
            if (!blockFor(item, lang, &block))
                continue;
            const QJsonObject image = objectAt(block, "image");
            const ContentAsset asset = parseContentAsset(image);
            // The check on local matters when verification is off, since accepted then lets an
            // asset without a path through.
            if (accepted(asset, verifyAssets, assetBaseDir) && !asset.local.isEmpty())
                banners.append(CarouselItem{asset.cdn, asset.local, asset.md5, text(image, "link")});
        }
        // A language left without banners gets no entry at all, whereas parseCarouselV1 stores an
        // empty list for it.
        if (!banners.isEmpty())
            result->carousels.insert(lang, banners);
    }
}

void parseSocialMediaV2(const QJsonObject &modules, bool verifyAssets, const QString &assetBaseDir,
                        TemplateManifestParseResult *result)
{
    const QJsonValue module = either(modules, kSocialMedia, kSocialMediaOld);
    if (!module.isObject())
        return;
    const QJsonObject perLang = module.toObject();
    // Languages come from the module's own keys, not from the requested list, and buttons have no
    // time window or sort order.
    for (auto it = perLang.begin(); it != perLang.end(); ++it) {
        QList<SocialMediaItem> buttons;
        for (const QJsonValue &element : it.value().toArray()) {
            if (!element.isObject())
                continue;
            const SocialMediaItem button =
                parseSocialMediaItemV2(element.toObject(), verifyAssets, assetBaseDir);
            // A refused icon leaves both fields empty, so the whole button is dropped, even if its
            // QR code was accepted.
            if (!button.iconLocal.isEmpty() || !button.iconCdn.isEmpty())
                buttons.append(button);
        }
        if (!buttons.isEmpty())
            result->socialMedia.insert(it.key(), buttons);
    }
}

void parseRechargeEntryV2(const QJsonObject &modules, TemplateManifestParseResult *result)
{
    const QJsonValue module = either(modules, kRechargeEntry, kRechargeEntryOld);
    if (!module.isObject())
        return;
    const QJsonObject perLang = module.toObject();
    for (auto it = perLang.begin(); it != perLang.end(); ++it) {
        if (!it.value().isArray())
            continue;
        // A language is recorded as soon as it has an array, even an empty one, while a link needs
        // a first entry that is an object. {"en": [], "de": [{"jumpLink": "x"}]} records en and de
        // but stores a link for de alone.
        result->rechargeLangs.insert(it.key());
        const QJsonArray entries = it.value().toArray();
        if (!entries.isEmpty() && entries.first().isObject())
            result->rechargeJumpLinks.insert(
                it.key(), either(entries.first().toObject(), kJumpLink, kJumpLinkOld).toString());
    }
}

// The share URL and jump link that both schemas read alike.
void readLinks(const QJsonObject &element, SocialMediaItem *item)
{
    item->name = text(element, "name");
    item->shareUrl = either(element, kShareUrl, kShareUrlOld).toString();
    item->jumpLink = either(element, kJumpLink, kJumpLinkOld).toString();
    // Without a jump link of its own, the button opens its share URL. This has to follow the
    // reading of both values.
    if (item->jumpLink.isEmpty())
        item->jumpLink = item->shareUrl;
}

} // namespace

int schemaFromManifestShape(const QJsonObject &manifestRoot)
{
    // Only the number 2 settles it here; with anything else, such as 3 or the string "2", the
    // shape decides. A main thumbnail that is an array means schema 2, and one that is an object
    // keyed by language or is absent means schema 1.
    if (manifestRoot.value(QLatin1String("schemaVersion")).toInt(0) == 2)
        return 2;
    const QJsonObject modules = objectAt(manifestRoot, "modules");
    return either(modules, kMainThumbnail, kMainThumbnailOld).isArray() ? 2 : 1;
}

int detectSchemaVersion(const QJsonObject &manifestRoot, const QJsonObject &versionJson)
{
    // The version document is asked first and any whole number from 2 upwards counts as schema 2.
    // A lower or missing number does not force schema 1, because the manifest itself is consulted
    // next.
    if (versionJson.value(QLatin1String("schemaVersion")).toInt(0) >= 2)
        return 2;
    return schemaFromManifestShape(manifestRoot) == 2 ? 2 : 1;
}

QStringList parseSupportedLangs(const QJsonObject &manifestRoot)
{
    const QJsonObject i18n = objectAt(manifestRoot, "i18n");
    QJsonArray listed = i18n.value(QLatin1String("supportedLangs")).toArray();
    // Unlike in either(), an empty list under the newer key also falls back to the older one.
    // Order and duplicates are kept, and entries that are not strings are dropped.
    if (listed.isEmpty())
        listed = i18n.value(QLatin1String("supported_langs")).toArray();
    QStringList langs;
    for (const QJsonValue &element : listed) {
        if (element.isString())
            langs.append(element.toString());
    }
    return langs;
}

void parseLangModules(const QJsonObject &modules, TemplateManifestParseResult *result)
{
    // Checked before textTarget, which takes addresses inside result.
    if (!result)
        return;
    parseMainThumbnailV1(modules, result);
    parseCarouselV1(modules, result);
    parseSocialMediaV1(modules, result);
    for (const QString &key : kTextModules)
        parseTextModuleV1(modules, key, textTarget(key, result));
}

void parseMainThumbnailV1(const QJsonObject &modules, TemplateManifestParseResult *result)
{
    const QJsonValue module = either(modules, kMainThumbnail, kMainThumbnailOld);
    if (!result || !module.isObject())
        return;
    const QJsonObject perLang = module.toObject();
    // Each language key gets an entry, with empty fields if its value is not an object.
    for (auto it = perLang.begin(); it != perLang.end(); ++it) {
        const QJsonObject image = it.value().toObject();
        result->mainThumbnails.insert(
            it.key(), thumbnailOf(text(image, "cdn"), text(image, "local"), text(image, "md5")));
    }
}

void parseCarouselV1(const QJsonObject &modules, TemplateManifestParseResult *result)
{
    if (!result || !modules.contains(QLatin1String("carousel")))
        return;
    const QJsonObject perLang = objectAt(modules, "carousel");
    for (auto it = perLang.begin(); it != perLang.end(); ++it) {
        QList<CarouselItem> banners;
        for (const QJsonValue &element : it.value().toObject().value(QLatin1String("items")).toArray()) {
            const QJsonObject image = objectAt(element.toObject(), "image");
            banners.append(CarouselItem{text(image, "cdn"), text(image, "local"), text(image, "md5"),
                                        text(image, "link")});
        }
        // Stored even when the list is empty, so the presence of a language here does not mean it
        // has banners.
        result->carousels.insert(it.key(), banners);
    }
}

void parseSocialMediaV1(const QJsonObject &modules, TemplateManifestParseResult *result)
{
    const QJsonValue module = either(modules, kSocialMedia, kSocialMediaOld);
    if (!result || !module.isObject())
        return;
    const QJsonObject perLang = module.toObject();
    for (auto it = perLang.begin(); it != perLang.end(); ++it) {
        QList<SocialMediaItem> buttons;
        for (const QJsonValue &element : it.value().toArray()) {
            const QJsonObject object = element.toObject();
            // In this schema the text content and the QR code path and address sit inside the icon
            // object, with the path as a plain string. parseSocialMediaItemV2 expects the QR code
            // as an object beside the icon instead.
            const QJsonObject icon = objectAt(object, "icon");
            SocialMediaItem button;
            readLinks(object, &button);
            button.iconCdn = text(icon, "cdn");
            button.iconLocal = text(icon, "local");
            button.iconMd5 = text(icon, "md5");
            button.content = text(icon, "content");
            button.qrcodeLocal = text(icon, "qrcode");
            button.qrcodeCdn = either(icon, kQrcodeCdn, kQrcodeCdnOld).toString();
            buttons.append(button);
        }
        result->socialMedia.insert(it.key(), buttons);
    }
}

void parseTextModuleV1(const QJsonObject &modules, const QString &moduleKey,
                       QMap<QString, QList<DisplayTextInfo>> *target)
{
    if (!target || !modules.contains(moduleKey))
        return;
    const QJsonObject perLang = modules.value(moduleKey).toObject();
    for (auto it = perLang.begin(); it != perLang.end(); ++it) {
        QList<DisplayTextInfo> rows;
        for (const QJsonValue &element : it.value().toObject().value(QLatin1String("items")).toArray()) {
            const QJsonObject row = element.toObject();
            rows.append(DisplayTextInfo{text(row, "title"), text(row, "content"), text(row, "link"),
                                        text(row, "date")});
        }
        target->insert(it.key(), rows);
    }
}

void parseTemplateModules(const QJsonObject &modules, const QStringList &langs, qint64 filterTimeMs,
                          bool verifyAssets, const QString &assetBaseDir,
                          TemplateManifestParseResult *result)
{
    // The helpers below write through result unchecked, so this test guards them.
    if (!result)
        return;
    parseMainThumbnailV2(modules, langs, filterTimeMs, verifyAssets, assetBaseDir, result);
    parseCarouselV2(modules, langs, filterTimeMs, verifyAssets, assetBaseDir, result);
    for (const QString &key : kTextModules)
        parseTextModuleV2(modules, key, langs, filterTimeMs, textTarget(key, result));
    parseSocialMediaV2(modules, verifyAssets, assetBaseDir, result);
    parseRechargeEntryV2(modules, result);
}

// The window includes its start and excludes its end: with startTime 1000 and endTime 2000 an item
// is active from 1000 to 1999. A bound that is missing or null leaves that side open.
bool isItemActiveAt(const QJsonObject &item, qint64 filterTimeMs)
{
    const QJsonValue start = item.value(QLatin1String("startTime"));
    if (!start.isUndefined() && !start.isNull() && filterTimeMs < epochMs(start))
        return false;
    const QJsonValue end = item.value(QLatin1String("endTime"));
    if (!end.isUndefined() && !end.isNull())
        return filterTimeMs < epochMs(end);
    return true;
}

int itemSortKey(const QJsonObject &item)
{
    // A missing, fractional or non-numeric value sorts as 0, so a negative number places an item
    // ahead of those without one.
    return item.value(QLatin1String("sort")).toInt(0);
}

QList<QJsonObject> activeItemsSorted(const QJsonArray &items, qint64 filterTimeMs)
{
    QList<QJsonObject> active;
    for (const QJsonValue &element : items) {
        if (element.isObject() && isItemActiveAt(element.toObject(), filterTimeMs))
            active.append(element.toObject());
    }
    // The sort has to be stable so that items with equal keys keep their manifest order. Items
    // with sort 2, none, 1 and 0 come out as none, 0, 1, 2.
    std::stable_sort(active.begin(), active.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return itemSortKey(a) < itemSortKey(b);
    });
    return active;
}

void parseTextModuleV2(const QJsonObject &modules, const QString &moduleKey, const QStringList &langs,
                       qint64 filterTimeMs, QMap<QString, QList<DisplayTextInfo>> *target)
{
    if (!target)
        return;
    const QList<QJsonObject> items = activeItemsSorted(modules.value(moduleKey).toArray(), filterTimeMs);
    QJsonObject block;
    for (const QString &lang : langs) {
        QList<DisplayTextInfo> rows;
        for (const QJsonObject &item : items) {
            // Rows of this schema carry no title, so that field stays empty. A block that exists
            // but is empty still adds a blank row.
            if (blockFor(item, lang, &block))
                rows.append(DisplayTextInfo{QString(), text(block, "content"), text(block, "link"),
                                            text(block, "date")});
        }
        if (!rows.isEmpty())
            target->insert(lang, rows);
    }
}

SocialMediaItem parseSocialMediaItemV2(const QJsonObject &item, bool verifyAssets,
                                       const QString &assetBaseDir)
{
    SocialMediaItem button;
    readLinks(item, &button);
    const ContentAsset icon = parseContentAsset(objectAt(item, "icon"));
    // Icon and QR code are checked independently: a refused one leaves its own fields empty and
    // the rest of the button stands. The caller decides whether such a button is kept.
    if (accepted(icon, verifyAssets, assetBaseDir)) {
        button.iconCdn = icon.cdn;
        button.iconLocal = icon.local;
        button.iconMd5 = icon.md5;
        button.iconHash = icon.hash;
    }
    const QJsonValue qrcode = item.value(QLatin1String("qrcode"));
    if (qrcode.isObject()) {
        const ContentAsset code = parseContentAsset(qrcode.toObject());
        if (accepted(code, verifyAssets, assetBaseDir)) {
            button.qrcodeLocal = code.local;
            button.qrcodeCdn = code.cdn;
            button.qrcodeMd5 = code.md5;
            button.qrcodeHash = code.hash;
        }
    }
    return button;
}

bool parseVideoThumbnail(const QJsonObject &langBlock, bool verifyAssets, const QString &assetBaseDir,
                         MainThumbnail *thumbnail)
{
    if (!thumbnail)
        return false;
    const ContentAsset video = parseContentAsset(objectAt(langBlock, "video"));
    // The path is tested first, so a video without one is refused whether or not verification is
    // on. On any false return thumbnail is left unchanged.
    if (video.local.isEmpty() || !accepted(video, verifyAssets, assetBaseDir))
        return false;
    // The still image comes from the language block's own fields, next to the video object.
    const ContentAsset still = parseContentAsset(langBlock);
    *thumbnail = thumbnailOf(video.cdn, video.local, video.md5);
    thumbnail->type = QStringLiteral("video");
    // A still image that fails its check does not reject the video; its path is just left empty.
    thumbnail->stillLocal = accepted(still, verifyAssets, assetBaseDir) ? still.local : QString();
    return true;
}
