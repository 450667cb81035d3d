/*
 * Keeps one content template in a folder on disk and reads it back as JSON for the home page. At
 * start-up, ensureTemplate clears leftover work folders, asks needsSynth whether the stored
 * template still fits this build and configuration, and if not has synthesizeFromXmlInto write a
 * new one. The readers cache nothing: each call opens the files again, so the folder itself is the
 * state that writers and readers share. The "source" in version.json tells a local fallback from
 * other templates and so decides the base folder for asset paths.
 */
#include "contenttemplateloader.h"

#include "LauncherConstants.h"
#include "launcherconfig.h"
#include "platform/PlatformPaths.h"
#include "platform/SafeRemoval.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>

namespace ContentTemplateLoader {

namespace {

const QString kManifestFile = QStringLiteral("manifest.json");
const QString kVersionFile = QStringLiteral("version.json");
// Written by fallbackVersionJson and compared by serverTemplateDir; a changed value would make
// fallbacks already on disk look like server templates.
const QString kLocalFallback = QStringLiteral("local_fallback");

QString joined(const QString &folder, const QString &name)
{
    return QDir::toNativeSeparators(folder + QLatin1Char('/') + name);
}

QString appDataBaseDir()
{
    return joined(PlatformPaths::appDataRoot(), QString::fromLatin1(launcher::kApplicationId));
}

// Something at path, a dangling link included.
bool entryExists(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows a link and is false when its target is gone, so the link test is needed to
    // notice a dangling one.
    return info.isSymLink() || info.exists();
}

// Compares cleaned path text only: the disk is not consulted, links are not resolved and case
// matters. The folder counts as within itself.
bool isWithin(const QString &path, const QString &folder)
{
    const QString cleanFolder = QDir::cleanPath(folder);
    const QString cleanPath = QDir::cleanPath(path);
    if (cleanPath == cleanFolder)
        return true;
    // The closing slash keeps siblings apart: with folder "/data/app", "/data/app/x" is within but
    // "/data/app2" is not. A root such as "/" already ends in one and must not get a second.
    const QString prefix = cleanFolder.endsWith(QLatin1Char('/')) ? cleanFolder
                                                                  : cleanFolder + QLatin1Char('/');
    return cleanPath.startsWith(prefix);
}

// Removes the entry at path: a folder with everything in it (the platform's safe removal, which
// never follows a link and stops at mount points), a file or a symbolic link as itself.
bool removeEntryNoFollow(const QString &path)
{
    const QFileInfo info(path);
    // isDir() is also true for a link to a folder, so links are picked out first and removed as
    // links, leaving their target alone.
    if (info.isSymLink() || !info.isDir())
        return QFile::remove(path);
    return SafeRemoval::removeFolder(path, true, false);
}

// True when nothing is left at path. Only entries below the application-data folder are
// removed; whatever sits there (folder, file or link) goes, since a stray file at a work
// folder's place would otherwise block every later write for good.
bool removeDirIfPresent(const QString &path)
{
    if (!entryExists(path))
        return true;
    // The second test can only hold here when path is the data folder itself, which is refused
    // too: removable entries lie strictly below it.
    if (!isWithin(path, appDataBaseDir()) || isWithin(appDataBaseDir(), path)) {
        qWarning().noquote() << "[ContentTemplateLoader] refusing to remove outside the data folder:"
                             << path;
        return false;
    }
    return removeEntryNoFollow(path);
}

bool writeJsonFile(const QString &path, const QJsonObject &object)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning().noquote() << "[ContentTemplateLoader] write open failed:" << path
                             << file.errorString();
        return false;
    }
    const QByteArray data = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // A failed write returns -1 and a short one fewer bytes than asked; both give false.
    return file.write(data) == data.size();
}

// The file's JSON object; ok is false when it cannot be opened, is not JSON or not an object.
QJsonObject readJsonObject(const QString &path, bool *ok)
{
    *ok = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    *ok = true;
    return document.object();
}

void stampLauncherVersion(QJsonObject &object)
{
    object.insert(QStringLiteral("launcherVersion"), launcher::applicationVersion());
    object.insert(QStringLiteral("launcherBuildVersion"), launcher::buildNumber());
}

// Both version and build number must match. A missing key reads as an empty string and so counts
// as another build unless the current value is empty as well.
bool sameLauncherBuild(const QJsonObject &version)
{
    const QString storedVersion = version.value(QStringLiteral("launcherVersion")).toString();
    const QString storedBuild = version.value(QStringLiteral("launcherBuildVersion")).toString();
    if (storedVersion == launcher::applicationVersion() && storedBuild == launcher::buildNumber())
        return true;
    qInfo().noquote() << "[ContentTemplateLoader] launcher version mismatch, resynth fallback: disk="
                      << storedVersion << "+" << storedBuild << " current="
                      << launcher::applicationVersion() << "+" << launcher::buildNumber()
                      << " source=" << version.value(QStringLiteral("source")).toString();
    return false;
}

// True when either file is missing, version.json is unreadable, or the launcher build or fallback
// version differs. "source" is only logged, never tested, so a server template stamped by another
// build is replaced by the local fallback too.
bool needsSynth(const QString &manifestPath, const QString &versionPath, const LauncherConfig &config)
{
    if (!QFileInfo::exists(manifestPath) || !QFileInfo::exists(versionPath))
        return true;
    bool readable = false;
    const QJsonObject version = readJsonObject(versionPath, &readable);
    if (!readable)
        return true;
    if (!sameLauncherBuild(version))
        return true;
    // A missing or non-numeric value becomes -1, which differs from any other configured version
    // and so leads to a new synthesis.
    const int stored = version.value(QStringLiteral("fallbackVersion")).toInt(-1);
    if (stored != config.fallbackVersion()) {
        qInfo().noquote() << "[ContentTemplateLoader] fallbackVersion mismatch, resynth fallback: disk="
                          << stored << " xml=" << config.fallbackVersion()
                          << " source=" << version.value(QStringLiteral("source")).toString();
        return true;
    }
    return false;
}

// The launcher stamp and "fallbackVersion" written here are what needsSynth compares at the next
// start; leaving either out would normally rebuild the template every time.
QJsonObject fallbackVersionJson(const LauncherConfig &config)
{
    QJsonObject version{
        {QStringLiteral("templateId"), -1},
        {QStringLiteral("templateVersion"), QStringLiteral("fallback")},
        {QStringLiteral("extractedAt"), QDateTime::currentMSecsSinceEpoch()},
        {QStringLiteral("source"), kLocalFallback},
        {QStringLiteral("fallbackVersion"), config.fallbackVersion()},
        {QStringLiteral("env"), config.env()},
    };
    stampLauncherVersion(version);
    return version;
}

// Assembles the local fallback beside the target and then exchanges it for whatever the target
// held; an interruption leaves either the old template or none, never a half-written one.
bool synthesizeFromXmlInto(const QString &target, const LauncherConfig &config)
{
    // This and the env check come before any disk access, so a refused synthesis leaves the stored
    // template as it was.
    if (!config.isLoaded()) {
        qWarning().noquote() << "[ContentTemplateLoader] LauncherConfig not loaded, skip synth";
        return false;
    }
    if (config.env().isEmpty()) {
        qWarning().noquote() << "[ContentTemplateLoader] resolved env empty, skip synth";
        return false;
    }
    const QString assembly = target + QStringLiteral(".tmp");
    if (!removeDirIfPresent(assembly)) {
        qWarning().noquote() << "[ContentTemplateLoader] remove stale tmp failed:" << assembly;
        return false;
    }
    if (!QDir().mkpath(assembly)) {
        qWarning().noquote() << "[ContentTemplateLoader] mkpath failed:" << assembly;
        return false;
    }
    // A failure from here on leaves the work folder behind; the next ensureTemplate drops it, and
    // the removal above clears it before another assembly.
    if (!writeJsonFile(joined(assembly, kManifestFile),
                       QJsonObject{{QStringLiteral("modules"), config.fallbackContent()}}))
        return false;
    if (!writeJsonFile(joined(assembly, kVersionFile), fallbackVersionJson(config)))
        return false;
    // The old template goes only after both new files are written, and it has to go first because
    // QDir::rename does not replace an existing entry.
    if (!removeDirIfPresent(target)) {
        qWarning().noquote() << "[ContentTemplateLoader] remove old target failed:" << target;
        return false;
    }
    if (!QDir().rename(assembly, target)) {
        qWarning().noquote() << "[ContentTemplateLoader] atomic rename failed:" << assembly << "->"
                             << target;
        return false;
    }
    qInfo().noquote() << "[ContentTemplateLoader] synthesized fallback template env=" << config.env()
                      << "fallbackVersion=" << config.fallbackVersion();
    return true;
}

// The result of the removal is not passed on. For the ".tmp" folder, synthesizeFromXmlInto tries
// again and gives up if it still cannot be removed.
void dropStale(const QString &path, const char *message)
{
    if (!entryExists(path))
        return;
    qInfo().noquote() << message << path;
    removeDirIfPresent(path);
}

} // namespace

QString templateDir()
{
    return joined(appDataBaseDir(), QStringLiteral("template"));
}

void ensureTemplate()
{
    ensureTemplate(LauncherConfig::instance());
}

void ensureTemplate(const LauncherConfig &config)
{
    const QString dir = templateDir();
    // A writer that was interrupted leaves its work folders; none of them is ever promoted.
    dropStale(dir + QStringLiteral(".tmp"), "[ContentTemplateLoader] dropping stale .tmp:");
    dropStale(dir + QStringLiteral(".old"), "[ContentTemplateLoader] dropping stale .old:");
    dropStale(joined(appDataBaseDir(), QStringLiteral("template.extract")),
              "[ContentTemplateLoader] dropping stale extract:");
    QDir().mkpath(appDataBaseDir());
    if (!needsSynth(joined(dir, kManifestFile), joined(dir, kVersionFile), config)) {
        qWarning().noquote() << "!needsSynth";
        return;
    }
    if (!synthesizeFromXmlInto(dir, config))
        qWarning().noquote() << "synthesizeFromXmlInto failed";
}

// The language is only passed through as "lang"; "modules" holds the manifest's content for all
// languages. Unreadable files give empty objects, so the caller gets these keys in any case.
QJsonObject loadContentJson(const QString &lang)
{
    const QString dir = templateDir();
    bool versionReadable = false;
    const QJsonObject version = readJsonObject(joined(dir, kVersionFile), &versionReadable);
    bool manifestReadable = false;
    const QJsonObject manifest = readJsonObject(joined(dir, kManifestFile), &manifestReadable);
    QJsonObject content{
        {QStringLiteral("lang"), lang},
        {QStringLiteral("assetBaseDir"), serverTemplateDir()},
        {QStringLiteral("version"), version},
        {QStringLiteral("modules"), manifest.value(QStringLiteral("modules")).toObject()},
    };
    // "source" is "none" when version.json cannot be read, the stored value when there is one, and
    // absent when a readable file lacks it.
    if (!versionReadable)
        content.insert(QStringLiteral("source"), QStringLiteral("none"));
    else if (version.contains(QStringLiteral("source")))
        content.insert(QStringLiteral("source"), version.value(QStringLiteral("source")));
    return content;
}

QString serverTemplateDir()
{
    bool readable = false;
    const QJsonObject version = readJsonObject(joined(templateDir(), kVersionFile), &readable);
    // Only a readable version.json that names the local fallback gives the empty path; with an
    // unreadable one the template folder is returned.
    if (readable && version.value(QStringLiteral("source")).toString() == kLocalFallback)
        return QString();
    return templateDir();
}

QString resolveAssetPath(const QString &path, const QString &baseDir)
{
    if (path.isEmpty() || path.startsWith(QLatin1String(":/")))
        return path;
    if (QDir::isAbsolutePath(path))
        return QDir::toNativeSeparators(QDir::cleanPath(path));
    if (baseDir.isEmpty())
        return path;
    // Templates made on Windows write "images\a.png".
    QString relative = path;
    // Outside Windows a backslash is an ordinary file name character, so without this
    // "images\a.png" would name a single file.
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Cleaning folds ".." before the check below. With base "/d/template", "images\a.png" becomes
    // "/d/template/images/a.png", while "..\a.png" becomes "/d/a.png", lies outside and gives the
    // empty string.
    const QString resolved = QDir::cleanPath(baseDir + QLatin1Char('/') + relative);
    // The path comes from a server manifest: it may not reach outside the template.
    if (!isWithin(resolved, baseDir))
        return QString();
    return QDir::toNativeSeparators(resolved);
}

} // namespace ContentTemplateLoader
