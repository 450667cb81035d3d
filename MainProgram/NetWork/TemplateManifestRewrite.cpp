/*
 * Reduces a template manifest to its known modules under one spelling of their keys and writes it
 * back to the same path. rewriteManifest drives this: it reads the file, normalizes the modules,
 * settles the schema version and returns the facts it found. The caller passes those facts with
 * its own stamp to versionJson and stores the result with writeVersionJson, so the rewrite has to
 * come first. Nothing is kept between calls.
 */
#include "NetWork/TemplateManifestRewrite.h"

#include "Content/contentmodel.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace TemplateManifestRewrite {

namespace {

// A module's canonical key and its second spelling; alias is null where there is none.
struct ModuleKey
{
    const char *key;
    const char *alias;
};

const ModuleKey kModuleKeys[] = {
    {"active", nullptr},         {"announcements", nullptr},        {"info", nullptr},
    {"carousel", nullptr},       {"mainThumbnail", "main_thumbnail"}, {"background", nullptr},
    {"socialMedia", "social_media"}, {"rechargeEntry", "recharge_entry"},
};

// Moves object[from] to object[to] when to is absent and from is there.
void moveKey(QJsonObject &object, const QString &from, const QString &to)
{
    // When both spellings are present nothing moves: the value under to wins and the one under
    // from stays beside it.
    if (!object.contains(to) && object.contains(from))
        object.insert(to, object.take(from));
}

QJsonObject normalizedSocialItem(const QJsonValue &value)
{
    QJsonObject item = value.toObject();
    moveKey(item, QStringLiteral("share_url"), QStringLiteral("shareUrl"));
    QJsonObject icon = item.value(QStringLiteral("icon")).toObject();
    moveKey(icon, QStringLiteral("qrcode_cdn"), QStringLiteral("qrcodeCdn"));
    // icon is a copy, so it must be put back for the renamed key to take effect. The test keeps an
    // item without an icon from gaining an empty one, and leaves an icon that is not an object as
    // it was.
    if (!icon.isEmpty())
        item.insert(QStringLiteral("icon"), icon);
    return item;
}

bool writeIndented(const QString &path, const QJsonObject &object)
{
    QFile file(path);
    // Opening empties the file, so the old text is gone from here on; a failed open leaves it
    // untouched.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Indented);
    return file.write(text) == text.size();
}

} // namespace

QJsonObject normalizeTemplateModules(const QJsonObject &modules)
{
    QJsonObject normalized;
    for (const ModuleKey &entry : kModuleKeys) {
        const QString key = QString::fromLatin1(entry.key);
        QJsonValue value = modules.value(key);
        // The alias counts only when the canonical key is absent. With "mainThumbnail" set to null
        // and "main_thumbnail" filled, the alias is not read and the module is dropped.
        if (value.isUndefined() && entry.alias)
            value = modules.value(QString::fromLatin1(entry.alias));
        if (value.isUndefined() || value.isNull())
            continue;
        // A socialMedia value that is not an object passes through unchanged.
        if (key == QLatin1String("socialMedia") && value.isObject())
            value = normalizeSocialMediaModule(value.toObject());
        normalized.insert(key, value);
    }
    return normalized;
}

QJsonObject normalizeSocialMediaModule(const QJsonObject &socialMedia)
{
    QJsonObject normalized;
    for (auto it = socialMedia.constBegin(); it != socialMedia.constEnd(); ++it) {
        QJsonArray items;
        // A language whose value is not an array keeps its key with an empty list.
        for (const QJsonValue &item : it.value().toArray())
            items.append(normalizedSocialItem(item));
        normalized.insert(it.key(), items);
    }
    return normalized;
}

ManifestFacts rewriteManifest(const QString &manifestPath)
{
    // These defaults stand when the file cannot be read or is not a JSON object; the later steps
    // then run with no modules, an empty version and template id -1.
    QJsonObject modules;
    QJsonObject i18n;
    ManifestFacts facts;
    int declaredSchema = 0;
    QFile file(manifestPath);
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        if (document.isObject()) {
            const QJsonObject manifest = document.object();
            modules = normalizeTemplateModules(manifest.value(QStringLiteral("modules")).toObject());
            facts.version = manifest.value(QStringLiteral("version")).toString();
            // A value that is not an integer number, such as the string "7", gives -1, and the id
            // is then left out of the canonical form; 0 is kept.
            facts.templateId = manifest.value(QStringLiteral("templateId")).toInt(-1);
            declaredSchema = manifest.value(QStringLiteral("schemaVersion")).toInt(0);
            i18n = manifest.value(QStringLiteral("i18n")).toObject();
        }
        // Closed here because writeIndented opens the same path for writing.
        file.close();
    }
    // detectSchemaVersion sees the declared version only when it is above 1; a missing, 0 or 1
    // value leaves it the modules alone to judge by.
    QJsonObject shape{{QStringLiteral("modules"), modules}};
    if (declaredSchema > 1)
        shape.insert(QStringLiteral("schemaVersion"), declaredSchema);
    facts.schemaVersion = detectSchemaVersion(shape, QJsonObject());

    QJsonObject canonical{{QStringLiteral("modules"), modules}};
    if (!i18n.isEmpty())
        canonical.insert(QStringLiteral("i18n"), i18n);
    // Version 1 is not written out, so a canonical manifest without the key means 1.
    if (facts.schemaVersion > 1)
        canonical.insert(QStringLiteral("schemaVersion"), facts.schemaVersion);
    if (!facts.version.isEmpty())
        canonical.insert(QStringLiteral("version"), facts.version);
    if (facts.templateId >= 0)
        canonical.insert(QStringLiteral("templateId"), facts.templateId);
    writeIndented(manifestPath, canonical);
    return facts;
}

QJsonObject versionJson(const ManifestFacts &facts, const VersionStamp &stamp)
{
    // The template id is written even when it is -1, unlike in the manifest. extractedAt goes in
    // as a double, which holds whole numbers exactly up to 2^53.
    return {{QStringLiteral("templateId"), facts.templateId},
            {QStringLiteral("templateVersion"), facts.version},
            {QStringLiteral("schemaVersion"), facts.schemaVersion},
            {QStringLiteral("zipFileName"), stamp.zipFileName},
            {QStringLiteral("manifestJsonHash"), stamp.manifestJsonHash},
            {QStringLiteral("extractedAt"), double(stamp.extractedAt)},
            {QStringLiteral("source"), QStringLiteral("backend")},
            {QStringLiteral("fallbackVersion"), stamp.fallbackVersion},
            {QStringLiteral("launcherVersion"), stamp.launcherVersion},
            {QStringLiteral("launcherBuildVersion"), stamp.launcherBuildVersion}};
}

bool writeVersionJson(const QString &path, const QJsonObject &versionJson)
{
    return writeIndented(path, versionJson);
}

} // namespace TemplateManifestRewrite
