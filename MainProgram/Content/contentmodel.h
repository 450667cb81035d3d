#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The home page's content as a template's manifest.json describes it, per language, and the
// parsers of the manifest's "modules" in its two schemas. Language keys are used exactly as the
// manifest spells them. The parsers read only their arguments, write only the result they are
// handed and log nothing; only a verifying schema 2 parse touches files and the network (see
// contentasset.h), so that one belongs on a worker thread.

// One row of a text list (activities, announcements, information).
struct DisplayTextInfo
{
    QString title; // schema 1 only; empty under schema 2
    QString content;
    QString link;  // opened when the row is activated; may be empty
    QString date;  // shown as written

    friend bool operator==(const DisplayTextInfo &, const DisplayTextInfo &) = default;
};

// One banner of the carousel.
struct CarouselItem
{
    QString cdn;
    QString local; // as the manifest gives it; resolve with ContentTemplateLoader::resolveAssetPath
    QString md5;
    QString link;  // opened when the banner is clicked

    friend bool operator==(const CarouselItem &, const CarouselItem &) = default;
};

// The main background of one language: an image, or a looping video with its still image.
struct MainThumbnail
{
    QString cdn;
    QString local;
    QString md5;
    QString type = QStringLiteral("image"); // "image" or "video"
    QString stillLocal;                     // with a video: the still image's local path
    bool fallback = false;                  // the built-in image stands in for a missing asset
    bool loop = true;

    friend bool operator==(const MainThumbnail &, const MainThumbnail &) = default;
};

// One button of the social media bar. The field order is part of the record: the bar copies
// the fields by position.
struct SocialMediaItem
{
    QString name;
    QString iconCdn;
    QString iconLocal;
    QString iconMd5;
    QString iconHash;
    QString shareUrl;
    QString jumpLink; // the share URL when the manifest gives no jump link
    QString content;  // schema 1: the button's text
    QString qrcodeLocal;
    QString qrcodeCdn;
    QString qrcodeMd5;
    QString qrcodeHash;

    friend bool operator==(const SocialMediaItem &, const SocialMediaItem &) = default;
};

// The content model: every container keyed by language. The parsers only insert; a key
// inserted again replaces its value.
struct TemplateManifestParseResult
{
    QMap<QString, MainThumbnail> mainThumbnails;
    QMap<QString, QList<CarouselItem>> carousels;
    QMap<QString, QList<SocialMediaItem>> socialMedia;
    QMap<QString, QList<DisplayTextInfo>> announcements;
    QMap<QString, QList<DisplayTextInfo>> actives;
    QMap<QString, QList<DisplayTextInfo>> infos;
    QMap<QString, QString> rechargeJumpLinks;
    QSet<QString> rechargeLangs;

    friend bool operator==(const TemplateManifestParseResult &,
                           const TemplateManifestParseResult &) = default;
};

// 2 when version.json's "schemaVersion" is 2 or more, or when the manifest's shape says 2;
// otherwise 1.
int detectSchemaVersion(const QJsonObject &manifestRoot, const QJsonObject &versionJson);
// The manifest alone: 2 when its "schemaVersion" is exactly 2 or its main thumbnail module is an
// array, otherwise 1.
int schemaFromManifestShape(const QJsonObject &manifestRoot);
// The string elements of "i18n" "supportedLangs" (or of "supported_langs" when that is empty),
// in order, duplicates and empty strings kept.
QStringList parseSupportedLangs(const QJsonObject &manifestRoot);

// Schema 1: every module an object keyed by language; nothing is verified, filtered or sorted.
// Does nothing when result is null.
void parseLangModules(const QJsonObject &modules, TemplateManifestParseResult *result);
void parseMainThumbnailV1(const QJsonObject &modules, TemplateManifestParseResult *result);
void parseCarouselV1(const QJsonObject &modules, TemplateManifestParseResult *result);
void parseSocialMediaV1(const QJsonObject &modules, TemplateManifestParseResult *result);
// "announcements", "active" or "info" into the matching container of the result.
void parseTextModuleV1(const QJsonObject &modules, const QString &moduleKey,
                       QMap<QString, QList<DisplayTextInfo>> *target);

// Schema 2: modules are arrays of items with a sort key, a time window and per-language blocks.
// The main thumbnail, the carousel and the text lists are built for langs only; social media and
// the recharge entry for every language they hold. Items are taken when active at filterTimeMs
// (epoch milliseconds). With verifyAssets, an asset counts only once ensureContentAsset has it in
// place under assetBaseDir. Does nothing when result is null.
void parseTemplateModules(const QJsonObject &modules, const QStringList &langs, qint64 filterTimeMs,
                          bool verifyAssets, const QString &assetBaseDir,
                          TemplateManifestParseResult *result);
// The object elements of items active at filterTimeMs, stably sorted by itemSortKey.
QList<QJsonObject> activeItemsSorted(const QJsonArray &items, qint64 filterTimeMs);
// "startTime" inclusive, "endTime" exclusive; an absent or null bound is open.
bool isItemActiveAt(const QJsonObject &item, qint64 filterTimeMs);
// "sort" as a whole number, 0 otherwise.
int itemSortKey(const QJsonObject &item);
void parseTextModuleV2(const QJsonObject &modules, const QString &moduleKey, const QStringList &langs,
                       qint64 filterTimeMs, QMap<QString, QList<DisplayTextInfo>> *target);
SocialMediaItem parseSocialMediaItemV2(const QJsonObject &item, bool verifyAssets,
                                       const QString &assetBaseDir);
// A language block whose "video" names an accepted video: fills thumbnail (the block's own
// asset as its still image when that is accepted) and returns true.
bool parseVideoThumbnail(const QJsonObject &langBlock, bool verifyAssets, const QString &assetBaseDir,
                         MainThumbnail *thumbnail);
