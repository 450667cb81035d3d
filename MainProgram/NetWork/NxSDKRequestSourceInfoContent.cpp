// The installed content template turned into the home page's content: the manifest's parse,
// the asset verification of a downloaded schema 2 template on the pool, and the getters that
// hand the content out per language, with the main thumbnail's files resolved.
#include "NetWork/NxSDKRequestSourceInfo.h"

#include "Content/contenttemplateloader.h"
#include "Content/launcherconfig.h"
#include "NetWork/TemplateContentAccess.h"
#include "NxSDKTools/NxSDKTools.h"
#include "Setting/NxSDKSetting.h"

#include "log/NxSdkTraceLogManager.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

using Step = TraceLogEnum::BackgroundStep;

namespace {

QString tracePrefix(Step step, const QString &traceId)
{
    return NxSdkTraceLogManager::instance()->makeTraceLogPrefix(TraceLogEnum::LogModule::Background, step, traceId);
}

// Looks up one language's list for the getters. constFind adds no entry for an unknown language,
// so the stored map stays as parsed; the caller gets an empty list and missingText goes to the log
// with the language.
template <typename T>
QList<T> listOf(const QMap<QString, QList<T>> &lists, const QString &lang, const char *missingText)
{
    const auto it = lists.constFind(lang);
    if (it != lists.constEnd())
        return it.value();
    qInfo().noquote() << "[NxSDKRequestSourceInfo]" << missingText << lang;
    return {};
}

// Used only to word the log line. A type other than "video" in any letter case, an empty one
// included, is logged as an image.
bool isVideo(const MainThumbnail &thumbnail)
{
    return thumbnail.type.compare(QLatin1String("video"), Qt::CaseInsensitive) == 0;
}

} // namespace

// Runs on a pool thread. It works from its own copy of the input and the access object and touches
// no member of the client; the true passed here is what sets this pass apart from the quick one in
// analysisMainfestJson, which passes false.
TemplateManifestParseResult runManifestVerifyJob(TemplateContentAccess &content, ManifestVerifyJobInput input)
{
    return content.parseTemplateModules(input.modules, input.langs, input.filterTimeMs, true, input.assetBaseDir);
}

// Empties the old content before looking at the disk, so a missing folder or a broken manifest
// leaves the getters with nothing from the previous template.
void NxSDKRequestSourceInfo::loadSourceInfo(const QString &traceId)
{
    const QString id = traceId.isEmpty() ? NxSdkTraceLogManager::instance()->generateTraceId() : traceId;
    // Makes any verification still running for an earlier load stale: it carries the old number,
    // and finishManifestVerification compares the two before applying anything.
    ++contentGeneration;
    manifestVersion.clear();
    supportedLangs.clear();
    applyTemplateContent(TemplateManifestParseResult());
    const QString dir = NxSDKSetting::templateDir();
    if (!QFileInfo(dir).isDir()) {
        qWarning().noquote() << tracePrefix(Step::ManifestParsed, id) << "result=template_dir_missing path=" << dir;
        return;
    }
    analysisMainfestJson(QDir::toNativeSeparators(dir + QDir::separator() + QStringLiteral("manifest.json")), id);
}

// Fills the members from one manifest file. Each early return leaves the content as it was on
// entry, which is empty when loadSourceInfo made the call, and sends no updateResource.
void NxSDKRequestSourceInfo::analysisMainfestJson(const QString &manifestPath, const QString &traceId)
{
    const QString prefix = tracePrefix(Step::ManifestParsed, traceId);
    QString error;
    if (!NxSDKTools::isJsonFileValid(manifestPath, &error)) {
        qCritical().noquote() << prefix << "result=invalid_json error=" << error;
        return;
    }
    const std::optional<QJsonDocument> document = NxSDKTools::loadJsonDocument(manifestPath, &error);
    if (!document) {
        qCritical().noquote() << prefix << "result=load_failed error=" << error;
        return;
    }
    const QJsonObject manifest = document->object();
    if (manifest.contains(QStringLiteral("version")))
        manifestVersion = manifest.value(QStringLiteral("version")).toString();
    supportedLangs = parseSupportedLangs(manifest);
    const QJsonObject versionJson = readTemplateVersionJson(QFileInfo(manifestPath).absolutePath());
    const int schema = detectSchemaVersion(manifest, versionJson);
    const QString source = versionJson.value(QStringLiteral("source")).toString();
    // Only a schema 2 template whose version file says exactly "backend" is verified. A missing
    // source reads as an empty string and so skips the verification.
    const bool verifyAssets = schema == 2 && source == QLatin1String("backend");
    const QString baseDir = content().serverTemplateDir();
    // The server's time is preferred and zero means it is not known yet, in which case the local
    // clock is used. The value is taken once and handed to both passes, so they filter against the
    // same moment.
    const qint64 filterTimeMs =
        serverCurrentTimeMs != 0 ? qint64(serverCurrentTimeMs) : QDateTime::currentMSecsSinceEpoch();
    qInfo().noquote() << "[NxSDKRequestSourceInfo] analysisMainfestJson schema" << schema << "source" << source
                      << "verifyAssets" << verifyAssets << "filterTimeMs" << filterTimeMs << "serverCurrentTimeMs"
                      << serverCurrentTimeMs;
    const QJsonObject modules = manifest.value(QStringLiteral("modules")).toObject();
    // Schema 1 goes through its own parser, which gets neither a filter time nor a language list,
    // and it is finished here without a verification pass.
    if (schema == 1) {
        applyTemplateContent(content().parseLangModules(modules));
        qInfo().noquote() << prefix << "schema=" << schema << "verifyAssets=false backgrounds=" << mainThumbnails.size();
        emit updateResource();
        return;
    }
    // With no supported languages listed, the parse falls back to zh_CN alone. Only this local
    // list changes; supportedLangs itself stays empty.
    const QList<QString> langs = supportedLangs.isEmpty() ? QList<QString>{QStringLiteral("zh_CN")} : supportedLangs;
    // This first pass runs without asset verification, so content is available as soon as the
    // method returns. When a verification follows, its result replaces this one as a whole.
    applyTemplateContent(content().parseTemplateModules(modules, langs, filterTimeMs, false, baseDir));
    qInfo().noquote() << prefix << "schema=" << schema << "verifyAssets=" << verifyAssets
                      << "backgrounds=" << mainThumbnails.size();
    if (verifyAssets)
        scheduleAsyncManifestAssetVerification(modules, langs, filterTimeMs, baseDir, quint64(contentGeneration.load()),
                                               traceId);
}

// Starts the verifying pass and keeps track of one watcher at most. The caller passes the
// generation it parsed under, which lets the result be matched to its load later.
void NxSDKRequestSourceInfo::scheduleAsyncManifestAssetVerification(const QJsonObject &modules,
                                                                    const QList<QString> &langs, qint64 filterTimeMs,
                                                                    const QString &assetBaseDir, quint64 generation,
                                                                    const QString &traceId)
{
    if (manifestVerifyWatcher) {
        // The job goes on, but its result is never delivered.
        manifestVerifyWatcher->cancel();
        // The old watcher is dropped through the event loop, since events for it may still be
        // queued. Clearing the pointer makes room for the new one.
        manifestVerifyWatcher->deleteLater();
        manifestVerifyWatcher = nullptr;
    }
    // The job gets copies of everything it reads, so a reload on this thread can't change its
    // input halfway.
    const ManifestVerifyJobInput input{modules, langs, filterTimeMs, assetBaseDir, traceId};
    qInfo().noquote() << tracePrefix(Step::VerificationScheduled, traceId) << "generation=" << generation
                      << "languages=" << langs.size();
    // Fetched here, so that the job does not have to go through the client. The object must
    // outlive the job, because cancelling the watcher does not stop a job that is already running.
    TemplateContentAccess *access = &content();
    auto *watcher = new QFutureWatcher<TemplateManifestParseResult>(this);
    manifestVerifyWatcher = watcher;
    // Connected before setFuture, as a short job could otherwise finish before anyone listens and
    // its result would be lost.
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, generation, traceId] { finishManifestVerification(watcher, generation, traceId); });
    watcher->setFuture(QtConcurrent::run([access, input] { return runManifestVerifyJob(*access, input); }));
}

// Applies the verified content or drops it, and in both cases retires the watcher that delivered
// it.
void NxSDKRequestSourceInfo::finishManifestVerification(QFutureWatcher<TemplateManifestParseResult> *watcher,
                                                        quint64 generation, const QString &traceId)
{
    const QString prefix = tracePrefix(Step::VerificationResult, traceId);
    // A job started under generation 5 is dropped once a reload has made it 6. The number is
    // needed besides the cancel flag, because a reload that stops early, for example on a missing
    // folder, never reaches the code that cancels the watcher.
    if (quint64(contentGeneration.load()) != generation || watcher->isCanceled()) {
        qInfo().noquote() << prefix << "result=stale generation=" << generation;
    } else {
        // result() throws again what the job threw. It is caught here so that it can't escape into
        // the event loop, and the content of the first pass then stays in place.
        try {
            const TemplateManifestParseResult result = watcher->result();
            applyTemplateContent(result);
            qInfo().noquote() << prefix << "result=applied generation=" << generation
                              << "backgrounds=" << result.mainThumbnails.size();
            // The signal goes out on the next turn of the event loop, after the watcher has been
            // retired below, so a slot that reloads the content finds no half-finished state.
            QTimer::singleShot(0, this, [this] { emit updateResource(); });
        } catch (const std::exception &e) {
            qCritical().noquote() << prefix << "result=exception generation=" << generation << "error=" << e.what();
        } catch (...) {
            qCritical().noquote() << prefix << "result=unknown_exception generation=" << generation;
        }
    }
    // Deleted later, not at once, because this code runs inside the watcher's own signal.
    watcher->deleteLater();
    // A newer verification may have taken the pointer meanwhile; clearing it then would lose track
    // of the running one.
    if (manifestVerifyWatcher == watcher)
        manifestVerifyWatcher = nullptr;
}

// Replaces the content as a whole and merges nothing: a language missing from the result is gone
// afterwards. A default-constructed result therefore serves as the reset in loadSourceInfo.
void NxSDKRequestSourceInfo::applyTemplateContent(const TemplateManifestParseResult &result)
{
    mainThumbnails = result.mainThumbnails;
    carouselItems = result.carousels;
    socialMediaItems = result.socialMedia;
    announcements = result.announcements;
    actives = result.actives;
    infos = result.infos;
    rechargeJumpLinks = result.rechargeJumpLinks;
    rechargeLangs = result.rechargeLangs;
}

QList<DisplayTextInfo> NxSDKRequestSourceInfo::getAnnouncements(const QString &lang)
{
    return listOf(announcements, lang, "getAnnouncements not exist:");
}

QList<DisplayTextInfo> NxSDKRequestSourceInfo::getActives(const QString &lang)
{
    return listOf(actives, lang, "getActives not exist:");
}

QList<DisplayTextInfo> NxSDKRequestSourceInfo::getInfos(const QString &lang)
{
    return listOf(infos, lang, "getInfos not exist:");
}

QList<CarouselItem> NxSDKRequestSourceInfo::getCarouselItems(const QString &lang)
{
    return listOf(carouselItems, lang, "getCarouselItems not exist:");
}

QList<SocialMediaItem> NxSDKRequestSourceInfo::getSocialMediaItems(const QString &lang)
{
    return listOf(socialMediaItems, lang, "getSocialMediaItems not exist:");
}

// An unknown language gives an empty string.
QString NxSDKRequestSourceInfo::getRechargeJumpLink(const QString &lang) const
{
    return rechargeJumpLinks.value(lang);
}

// Answers from the separate language set, not from the link, so it does not depend on whether the
// link text is empty.
bool NxSDKRequestSourceInfo::hasRechargeJumpLink(const QString &lang) const
{
    return rechargeLangs.contains(lang);
}

// A language without an entry is not an error for the caller: the blank thumbnail goes on to
// resolveMainThumbnail, where its empty path leads to the built-in picture.
MainThumbnail NxSDKRequestSourceInfo::getMainThumbnail(const QString &lang, const QString &traceId)
{
    MainThumbnail thumbnail;
    const auto it = mainThumbnails.constFind(lang);
    if (it == mainThumbnails.constEnd())
        qWarning().noquote() << "[NxSDKRequestSourceInfo] getMainThumbnail not in map:" << lang;
    else
        thumbnail = it.value();
    return resolveMainThumbnail(thumbnail, lang, traceId);
}

// Tries the template's file first and the built-in picture second. The paths are resolved in a
// copy at each call, so the stored entry keeps its original path and a file that appears or
// vanishes later is noticed.
MainThumbnail NxSDKRequestSourceInfo::resolveMainThumbnail(const MainThumbnail &thumbnail, const QString &lang,
                                                           const QString &traceId) const
{
    const QString prefix = tracePrefix(Step::ThumbnailResolved, traceId);
    if (!thumbnail.local.isEmpty()) {
        const QString baseDir = content().serverTemplateDir();
        const QString resolved = ContentTemplateLoader::resolveAssetPath(thumbnail.local, baseDir);
        if (isAssetUsable(resolved)) {
            MainThumbnail answer = thumbnail;
            answer.local = resolved;
            if (!answer.stillLocal.isEmpty()) {
                const QString still = ContentTemplateLoader::resolveAssetPath(answer.stillLocal, baseDir);
                // A missing still picture only clears its own path; the main file is usable and is
                // returned all the same.
                answer.stillLocal = isAssetUsable(still) ? still : QString();
            }
            qInfo().noquote() << prefix << "result=local type=" << (isVideo(answer) ? "video" : "image")
                              << "stillAvailable=" << !answer.stillLocal.isEmpty();
            return answer;
        }
        qWarning().noquote() << "[NxSDKRequestSourceInfo] getMainThumbnail missing asset:" << lang
                             << "local=" << thumbnail.local << "resolved=" << resolved;
    }
    MainThumbnail builtIn = builtinMainThumbnail(lang);
    if (builtIn.local.isEmpty()) {
        qWarning().noquote() << prefix << "result=no_fallback lang=" << lang;
        return builtIn;
    }
    // Marks the answer as a substitute, so callers can tell it from the template's own thumbnail.
    // It is set only when there is a path to show.
    builtIn.fallback = true;
    qWarning().noquote() << prefix << "result=bundled_fallback candidatePresent=" << !thumbnail.local.isEmpty()
                         << "local=" << builtIn.local;
    return builtIn;
}

// Looks for a picture in the launcher config first and in the program's resources next. Without a
// loaded config it returns a blank thumbnail and does not try the resources.
MainThumbnail NxSDKRequestSourceInfo::builtinMainThumbnail(const QString &lang) const
{
    MainThumbnail thumbnail;
    const LauncherConfig &config = content().launcherConfig();
    if (!config.isLoaded())
        return thumbnail;
    // A missing or wrongly typed level turns into an empty object, so the chain needs no checks
    // and ends in empty strings.
    const QJsonObject entry =
        config.fallbackContent().value(QStringLiteral("mainThumbnail")).toObject().value(lang).toObject();
    thumbnail.local = entry.value(QStringLiteral("local")).toString();
    thumbnail.cdn = entry.value(QStringLiteral("cdn")).toString();
    thumbnail.md5 = entry.value(QStringLiteral("md5")).toString();
    if (!thumbnail.local.isEmpty() && isAssetUsable(thumbnail.local))
        return thumbnail;
    // Takes the file name without its last suffix: a default path ending in "sample.json" would
    // give "sample" and the folder ":/configs/env/sample/background/". A changed config file name
    // thus needs a matching resource folder.
    const QString base = QFileInfo(QString::fromLatin1(LauncherConfig::kDefaultPath)).completeBaseName();
    if (base.isEmpty())
        return thumbnail;
    const QString envFolder = QStringLiteral(":/configs/env/") + base + QStringLiteral("/background/");
    // Ordered from the most specific to the most general, and the first that exists wins: the
    // language's own picture, the environment's, then the common one.
    const QStringList candidates = {envFolder + lang + QStringLiteral("_main_thumbnail.png"),
                                    envFolder + QStringLiteral("main_thumbnail.png"),
                                    QStringLiteral(":/images/imgs/background/main_thumbnail.png")};
    for (const QString &candidate : candidates) {
        if (QFile::exists(candidate)) {
            thumbnail.local = candidate;
            break;
        }
    }
    return thumbnail;
}

// Paths starting with ":/" are Qt resources and need only exist. On disk the path must be a
// regular file, so a folder of that name is refused, as is an empty path.
bool NxSDKRequestSourceInfo::isAssetUsable(const QString &path)
{
    if (path.isEmpty())
        return false;
    if (path.startsWith(QLatin1String(":/")))
        return QFile::exists(path);
    return QFileInfo(path).isFile();
}
