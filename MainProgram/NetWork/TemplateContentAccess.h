#pragma once

#include "Content/contentmodel.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

class LauncherConfig;

// What the launch-server client uses of the content model: the manifest parsers, the stored
// template's asset folder and the built-in configuration. The standard access calls them; a
// test hands the client one that records the arguments and answers what the test says.
class TemplateContentAccess
{
public:
    virtual ~TemplateContentAccess() = default;

    virtual TemplateManifestParseResult parseLangModules(const QJsonObject &modules) = 0;
    // Called on a pool thread for the verifying parse: it may use its arguments only.
    virtual TemplateManifestParseResult parseTemplateModules(const QJsonObject &modules, const QStringList &langs,
                                                             qint64 filterTimeMs, bool verifyAssets,
                                                             const QString &assetBaseDir) = 0;
    virtual QString serverTemplateDir() = 0;
    virtual const LauncherConfig &launcherConfig() = 0;

    // The content model itself and the process's built-in configuration.
    static TemplateContentAccess &standard();
};
