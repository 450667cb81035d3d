#pragma once

#include <QJsonObject>
#include <QString>

class LauncherConfig;

// The content template on disk: "template" in the launcher's application-data folder, holding
// "manifest.json", "version.json" and, for a server template, its assets. Writers assemble a new
// template in "template.tmp" (or unpack into "template.extract") and only then exchange it with
// the current one, parking that in "template.old"; see ensureTemplate for what start-up does with
// leftovers of an interrupted writer.
namespace ContentTemplateLoader {

// Start-up: removes leftover work folders and writes the local fallback from the configuration
// when no complete template of this launcher build and fallback version is stored. Every
// outcome is logged; nothing is reported back.
void ensureTemplate();
// The same with the configuration given (the launcher passes LauncherConfig::instance()).
void ensureTemplate(const LauncherConfig &config);

// The stored template for a language: "lang", "assetBaseDir", "source", "version", "modules".
QJsonObject loadContentJson(const QString &lang);

// The folder that a template's relative asset paths are resolved against: the template
// directory, or empty while the local fallback (whose images are resources) is stored.
QString serverTemplateDir();

// A file path for an asset path of a template. Resource paths (":/...") and empty paths come
// back unchanged, absolute paths cleaned; a relative path is joined to baseDir ("\" read as
// "/"), or returned as it is when baseDir is empty. A relative path that would leave baseDir
// gives the empty string, which callers treat as a missing file.
QString resolveAssetPath(const QString &path, const QString &baseDir);

// <application data>/VeldmarkLauncherGlobal/template.
QString templateDir();

} // namespace ContentTemplateLoader
