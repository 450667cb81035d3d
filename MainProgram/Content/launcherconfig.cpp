/*
 * Turns the XML configuration into the JSON that the home page falls back on. A load opens the
 * document, reads the version, picks one environment and hands it to the section readers, whose
 * results are filed by section and then by language code. The load has to run before the getters
 * give anything but their defaults. A load that fails leaves the object unloaded, so a later call
 * tries again; after a success the document is not read a second time.
 */
#include "launcherconfig.h"

#include "contentresources.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QJsonArray>

#include <iterator>

namespace {

const QString kLang = QStringLiteral("Lang");
const QString kItem = QStringLiteral("Item");

// The fallback stands in only for a missing attribute. One that is present but empty gives the
// empty string, so fallbackEnv="" does not lead to the default environment.
QString attributeOr(const QDomElement &element, const QString &name, const QString &fallback)
{
    return element.hasAttribute(name) ? element.attribute(name) : fallback;
}

// Absent and present-but-empty attributes both read as "".
QString attr(const QDomElement &element, const char *name)
{
    return attributeOr(element, QString::fromLatin1(name), QString());
}

// A null element is accepted and counts as having no language.
bool envHasLang(const QDomElement &env)
{
    return !env.isNull() && !env.firstChildElement(kLang).isNull();
}

// A section without any Item gives an object with an empty "items" array, not an empty object.
QJsonObject parseTextItems(const QDomElement &section)
{
    QJsonArray items;
    for (QDomElement item = section.firstChildElement(kItem); !item.isNull();
         item = item.nextSiblingElement(kItem)) {
        items.append(QJsonObject{{QStringLiteral("title"), attr(item, "title")},
                                 {QStringLiteral("date"), attr(item, "date")},
                                 {QStringLiteral("link"), attr(item, "link")},
                                 {QStringLiteral("content"), attr(item, "content")}});
    }
    return QJsonObject{{QStringLiteral("items"), items}};
}

QJsonObject imageOf(const QDomElement &item)
{
    return QJsonObject{{QStringLiteral("local"), attr(item, "local")},
                       {QStringLiteral("cdn"), attr(item, "cdn")},
                       {QStringLiteral("md5"), attr(item, "md5")}};
}

// The link goes beside the image, not inside it.
QJsonObject parseImageItems(const QDomElement &section)
{
    QJsonArray items;
    for (QDomElement item = section.firstChildElement(kItem); !item.isNull();
         item = item.nextSiblingElement(kItem)) {
        items.append(QJsonObject{{QStringLiteral("image"), imageOf(item)},
                                 {QStringLiteral("link"), attr(item, "link")}});
    }
    return QJsonObject{{QStringLiteral("items"), items}};
}

// Only the first Item counts, and its image fields are returned directly, without the "items"
// array around them that the carousel and background have. A section without an Item gives an
// empty object.
QJsonObject parseMainThumbnail(const QDomElement &section)
{
    const QDomElement item = section.firstChildElement(kItem);
    return item.isNull() ? QJsonObject() : imageOf(item);
}

// Returns the bare array, not an object with "items". The jump text and the QR code fields are put
// inside "icon", next to the image's own fields, while the name and the share address stay
// outside.
QJsonArray parseSocialMedia(const QDomElement &section)
{
    QJsonArray items;
    for (QDomElement item = section.firstChildElement(kItem); !item.isNull();
         item = item.nextSiblingElement(kItem)) {
        const QJsonObject icon{{QStringLiteral("local"), attr(item, "iconLocal")},
                               {QStringLiteral("cdn"), attr(item, "iconCdn")},
                               {QStringLiteral("md5"), attr(item, "iconMd5")},
                               {QStringLiteral("content"), attr(item, "jumpText")},
                               {QStringLiteral("qrcode"), attr(item, "iconQrcode")},
                               {QStringLiteral("qrcodeCdn"), attr(item, "iconQrcodeCdn")}};
        items.append(QJsonObject{{QStringLiteral("name"), attr(item, "name")},
                                 {QStringLiteral("icon"), icon},
                                 {QStringLiteral("shareUrl"), attr(item, "shareUrl")}});
    }
    return items;
}

using SectionReader = QJsonValue (*)(const QDomElement &);

// One row per section: the key in the resulting JSON, the XML element below Lang, and the function
// that reads it. Element names are matched with their letter case.
struct Section
{
    const char *key;
    const char *element;
    SectionReader read;
};

// A new section needs only a row here, since the loops below take their size from this table. The
// lambdas bring the readers' different return types to the one QJsonValue that SectionReader asks
// for.
const Section kSections[] = {
    {"active", "Active", [](const QDomElement &e) { return QJsonValue(parseTextItems(e)); }},
    {"announcements", "Announcements",
     [](const QDomElement &e) { return QJsonValue(parseTextItems(e)); }},
    {"info", "Info", [](const QDomElement &e) { return QJsonValue(parseTextItems(e)); }},
    {"carousel", "Carousel", [](const QDomElement &e) { return QJsonValue(parseImageItems(e)); }},
    {"mainThumbnail", "MainThumbnail",
     [](const QDomElement &e) { return QJsonValue(parseMainThumbnail(e)); }},
    {"background", "Background",
     [](const QDomElement &e) { return QJsonValue(parseImageItems(e)); }},
    {"socialMedia", "SocialMedia",
     [](const QDomElement &e) { return QJsonValue(parseSocialMedia(e)); }},
};

// Seven maps from language code to that language's section; a later <Lang> of the same code
// replaces section by section what an earlier one gave.
QJsonObject buildFallbackJson(const QDomElement &env)
{
    // Runs parallel to kSections: maps[i] collects what row i reads, so both must be walked with
    // the same index.
    QJsonObject maps[std::size(kSections)];
    for (QDomElement lang = env.firstChildElement(kLang); !lang.isNull();
         lang = lang.nextSiblingElement(kLang)) {
        const QString code = attr(lang, "code");
        // Without a code there is no key to file the sections under, so the whole Lang is left
        // out.
        if (code.isEmpty())
            continue;
        for (std::size_t i = 0; i < std::size(kSections); ++i) {
            const QDomElement section =
                lang.firstChildElement(QString::fromLatin1(kSections[i].element));
            // A missing section keeps what an earlier Lang of this code gave, while one that is
            // present but empty replaces it. If a first "en" has Active and Info and a second has
            // only Info, the result is the first's Active and the second's Info.
            if (!section.isNull())
                maps[i].insert(code, kSections[i].read(section));
        }
    }
    // Every key is inserted, even with an empty map. The result is therefore never an empty
    // object, which loadFromQrc relies on to tell a chosen environment from none.
    QJsonObject content;
    for (std::size_t i = 0; i < std::size(kSections); ++i)
        content.insert(QString::fromLatin1(kSections[i].key), maps[i]);
    return content;
}

QDomElement findEnv(const QDomElement &fallbackContent, const QString &name)
{
    const QString tag = QStringLiteral("Env");
    for (QDomElement env = fallbackContent.firstChildElement(tag); !env.isNull();
         env = env.nextSiblingElement(tag)) {
        // An environment of the right name without any language is passed over.
        if (attr(env, "name") == name && envHasLang(env))
            return env;
    }
    return QDomElement();
}

// Tries the build's own environment first and the fallback second; a name counts only if findEnv
// accepts its element. For example, a document with just a global_release environment that has
// languages, and no fallbackEnv attribute, yields that one, and env() then reports
// "global_release" instead of the build's name.
FallbackParseResult parseFallbackContent(const QDomElement &fallbackContent)
{
    const QString buildEnv = QString::fromLatin1(LauncherConfig::kBuildEnvironment);
    const QString fallbackEnv =
        attributeOr(fallbackContent, QStringLiteral("fallbackEnv"),
                    QString::fromLatin1(LauncherConfig::kDefaultFallbackEnvironment));
    QDomElement chosen = findEnv(fallbackContent, buildEnv);
    if (chosen.isNull()) {
        chosen = findEnv(fallbackContent, fallbackEnv);
        if (!chosen.isNull())
            qInfo().noquote() << "[LauncherConfig] env fallback:" << buildEnv << "->" << fallbackEnv;
    }
    if (chosen.isNull()) {
        qWarning().noquote() << "[LauncherConfig] no matching <Env> nor fallback for:" << buildEnv;
        // The empty content is what makes loadFromQrc report failure.
        return {};
    }
    return {buildFallbackJson(chosen), attr(chosen, "name")};
}

} // namespace

LauncherConfig &LauncherConfig::instance()
{
    static LauncherConfig config;
    return config;
}

bool LauncherConfig::loadFromQrc(const QString &path)
{
    // Once loaded, the path is ignored, so a different document cannot replace the content.
    if (m_loaded)
        return true;
    // Has to come before the open, because a path starting with ":/" can be opened only after its
    // resource is registered.
    ContentResources::ensureRegistered();
    const QString source = path.isEmpty() ? QString::fromLatin1(kDefaultPath) : path;
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << "[LauncherConfig] open failed:" << source;
        return false;
    }
    QDomDocument document;
    QString error;
    int line = 0;
    int column = 0;
    // The four-argument form does no namespace processing: tags are matched as written.
    if (!document.setContent(&file, &error, &line, &column)) {
        qCritical().noquote() << "[LauncherConfig] parse failed at" << line << ":" << column << error;
        return false;
    }
    // A missing fallbackVersion gives 1, but text that is not a number gives 0, as toInt does on
    // failure.
    const QDomElement root = document.documentElement();
    // Set before the rest is checked, so a document without content still gives its version.
    m_fallbackVersion = attributeOr(root, QStringLiteral("fallbackVersion"), QStringLiteral("1")).toInt();
    const QDomElement fallbackContent = root.firstChildElement(QStringLiteral("FallbackContent"));
    if (fallbackContent.isNull()) {
        qCritical().noquote() << "[LauncherConfig] missing <FallbackContent>:" << source;
        return false;
    }
    const FallbackParseResult result = parseFallbackContent(fallbackContent);
    m_fallbackContent = result.content;
    m_env = result.env;
    // Content is non-empty exactly when an environment was chosen, even if that environment has no
    // usable section.
    m_loaded = !m_fallbackContent.isEmpty();
    if (m_loaded) {
        qInfo().noquote() << "[LauncherConfig] loaded from" << source << "env=" << m_env
                          << "fallbackVersion=" << m_fallbackVersion;
    }
    return m_loaded;
}
