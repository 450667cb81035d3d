#pragma once

#include <QJsonObject>
#include <QString>

// The canonical form of a downloaded template's "manifest.json" and the "version.json" written
// beside it.
namespace TemplateManifestRewrite {

// What the rewrite read of the package's manifest.
struct ManifestFacts
{
    QString version;
    int templateId = -1;
    int schemaVersion = 1;
};

// The eight module keys in their order, each taken from its camelCase key or its snake_case
// alias; other keys are dropped.
QJsonObject normalizeTemplateModules(const QJsonObject &modules);
// Per language, the items with "share_url" moved to "shareUrl" and the icon's "qrcode_cdn"
// to "qrcodeCdn".
QJsonObject normalizeSocialMediaModule(const QJsonObject &socialMedia);

// Rewrites manifestPath in the canonical form (it stays as it is when it cannot be written)
// and returns what it read.
ManifestFacts rewriteManifest(const QString &manifestPath);

// The fields of "version.json" that do not come from the manifest.
struct VersionStamp
{
    QString zipFileName;
    QString manifestJsonHash;
    qint64 extractedAt = 0;
    int fallbackVersion = 0;
    QString launcherVersion;
    QString launcherBuildVersion;
};

QJsonObject versionJson(const ManifestFacts &facts, const VersionStamp &stamp);
bool writeVersionJson(const QString &path, const QJsonObject &versionJson);

} // namespace TemplateManifestRewrite
