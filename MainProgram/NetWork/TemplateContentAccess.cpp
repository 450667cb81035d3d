/*
 * Forwards each TemplateContentAccess call to the content model's free parsers,
 * ContentTemplateLoader or the LauncherConfig singleton. The parsers fill a result through a
 * pointer, so each call makes its own and returns it by value, and the object holds no state
 * between calls.
 */
#include "NetWork/TemplateContentAccess.h"

#include "Content/contenttemplateloader.h"
#include "Content/launcherconfig.h"

namespace {

class StandardTemplateContentAccess : public TemplateContentAccess
{
public:
    TemplateManifestParseResult parseLangModules(const QJsonObject &modules) override
    {
        // The leading :: below is needed: without it the name would find this member, which takes
        // other arguments.
        TemplateManifestParseResult result;
        ::parseLangModules(modules, &result);
        return result;
    }

    TemplateManifestParseResult parseTemplateModules(const QJsonObject &modules, const QStringList &langs,
                                                     qint64 filterTimeMs, bool verifyAssets,
                                                     const QString &assetBaseDir) override
    {
        TemplateManifestParseResult result;
        ::parseTemplateModules(modules, langs, filterTimeMs, verifyAssets, assetBaseDir, &result);
        return result;
    }

    QString serverTemplateDir() override { return ContentTemplateLoader::serverTemplateDir(); }
    const LauncherConfig &launcherConfig() override { return LauncherConfig::instance(); }
};

} // namespace

TemplateContentAccess &TemplateContentAccess::standard()
{
    // Built on the first call and kept until the process ends, so callers may hold the reference.
    static StandardTemplateContentAccess access;
    return access;
}
