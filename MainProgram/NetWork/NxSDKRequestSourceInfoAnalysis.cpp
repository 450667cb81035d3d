// The game-data payload turned into the launcher's picture of the current release: the record,
// the content hosts, the CDN-auth table, the pak manifest envelope and the launch parameters,
// and what follows for the background check and for a click.
#include "NetWork/NxSDKRequestSourceInfo.h"

#include "GameEventSink.h"
#include "GameStateSource.h"
#include "Report/DownloadEventReports.h"
#include "Report/SdkServerEventReports.h"

#include "commontool/ByteCount.h"
#include "log/NxSdkTraceLogManager.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <atomic>

using Step = TraceLogEnum::RequestSourceInfoStep;

namespace {

const QString kGameData = QStringLiteral("[gamedata]: ");

QString tracePrefix(Step step, const QString &traceId)
{
    return NxSdkTraceLogManager::instance()->makeTraceLogPrefix(TraceLogEnum::LogModule::RequestSourceInfo, step,
                                                                traceId);
}

QString logLine(Step step, const QString &traceId)
{
    return kGameData + tracePrefix(step, traceId);
}

// The launch parameters go on the game's command line and the one-time ones may carry its
// session credentials: a logged payload shows only how many there are.
QString loggablePayload(const QString &payload)
{
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return payload;
    QJsonObject data = document.object();
    const QString key = QStringLiteral("launchGameParams");
    if (!data.contains(key))
        return payload;
    // The counts come from the same parser that fills the record, so they show what is kept and
    // not what was sent. With one-time launchParams ["-a", 5] and a valid updateTime, oneTimeCount
    // is 1; without a valid updateTime it is 0.
    const LaunchGameParams params = NxSDKRequestSourceInfo::parseLaunchGameParams(data);
    data.insert(key, QJsonObject{{QStringLiteral("persistentCount"), params.persistent.size()},
                                 {QStringLiteral("oneTimeCount"), params.oneTime.size()}});
    return QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
}

// "requiredDiskSpace" as a byte count; 0 (a size the install-path check refuses) when it is
// missing or no count that fits 64 bits.
qint64 requiredDiskSpaceOf(const QJsonObject &data)
{
    return ByteCount::fromJson(data.value(QStringLiteral("requiredDiskSpace"))).value_or(0);
}

// Keeps the order and drops elements that are not strings without leaving a gap: ["-a", 5, "-b"]
// becomes ["-a", "-b"].
QList<QString> stringElements(const QJsonArray &array)
{
    QList<QString> strings;
    for (const QJsonValue &element : array) {
        if (element.isString())
            strings.append(element.toString());
    }
    return strings;
}

// The diff manifest's value when it has one, else the full package manifest's.
QString selected(const QJsonObject &diff, const QJsonObject &full, const QString &key)
{
    // toString gives an empty string for a missing key, a null or a value of another type, so
    // these fall back to the full manifest just as an empty diff value does.
    const QString fromDiff = diff.value(key).toString();
    return fromDiff.isEmpty() ? full.value(key).toString() : fromDiff;
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Lives at namespace scope, so all instances share it: reportCheckStateOnce sends at most one
// report per run of the process.
std::atomic<bool> checkStateReported{false};

} // namespace

// Reduces the state in which the user clicked to the scene number that steers the analysis: 1 to
// start the game, 2 to get, continue or update it, 0 for the other states. The failure event and
// the choice between starting and testing hosts depend on it, so a new clickable state needs its
// case here.
int NxSDKRequestSourceInfo::sceneOf(GameResourceState clicked)
{
    switch (clicked) {
    case GameResourceState::StartGame:
        return 1;
    case GameResourceState::GetGame:
    case GameResourceState::GameDownloadContinue:
    case GameResourceState::UpdateGame:
        return 2;
    default:
        return 0;
    }
}

// Reads the persistent and the one-time parameters independently, so a malformed one-time part
// still returns the persistent list. A part with a wrong JSON type leaves its fields as
// LaunchGameParams constructs them, and the caller is not told.
LaunchGameParams NxSDKRequestSourceInfo::parseLaunchGameParams(const QJsonObject &gameData)
{
    LaunchGameParams params;
    const QJsonValue launch = gameData.value(QStringLiteral("launchGameParams"));
    if (!launch.isObject())
        return params;
    const QJsonValue persistent = launch.toObject().value(QStringLiteral("persistentLaunchParams"));
    if (persistent.isObject()) {
        const QJsonValue list = persistent.toObject().value(QStringLiteral("launchParams"));
        if (list.isArray())
            params.persistent = stringElements(list.toArray());
    }
    const QJsonValue oneTime = launch.toObject().value(QStringLiteral("oneTimeLaunchParams"));
    if (!oneTime.isObject())
        return params;
    const QJsonValue list = oneTime.toObject().value(QStringLiteral("launchParams"));
    const QJsonValue updateTime = oneTime.toObject().value(QStringLiteral("updateTime"));
    // The one-time list counts only with a numeric updateTime above 0, checked before any one-time
    // field is written. A time sent as the string "10" is refused, and so is 0 or -1.
    if (!list.isArray() || !updateTime.isDouble())
        return params;
    bool ok = false;
    const qint64 time = updateTime.toVariant().toLongLong(&ok);
    if (!ok || time <= 0)
        return params;
    params.oneTime = stringElements(list.toArray());
    params.updateTime = time;
    // The flag follows the filtered list: ["-a"] with updateTime 10 gives one parameter and true,
    // while [5] with the same time gives an empty list and false, though updateTime is still 10.
    params.oneTimeValid = !params.oneTime.isEmpty();
    return params;
}

// Builds the deferred step for the failure dialog: scene 1 reports that starting stopped, scene 2
// that the download stopped. Other scenes get an empty function, so whoever runs the result has to
// test it first.
std::function<void()> NxSDKRequestSourceInfo::analysisFailureAction(int scene, const QString &traceId) const
{
    if (scene != 1 && scene != 2)
        return {};
    const UpdateEvent event = scene == 1 ? UpdateEvent::UserFetchingResourceDiffFailedStopStartGame
                                         : UpdateEvent::UserFetchingResourceDiffFailedStopDonwload;
    return [events = gameEvents(), event, traceId] { events->processEvent(event, traceId); };
}

// Parses the payload, stores it, then reports the outcome. A background check ends in
// ResourceFetchSuccess or ResourceFetchFailed; a click can end in a failure dialog, in
// UserFetchingResourceDiffReturned or in a speed test. Success events go out after the stores, so
// a handler that reads the record finds this release and not the previous one.
void NxSDKRequestSourceInfo::analysisGameDatasInfo(const QString &payload, bool fetchingWhenClick,
                                                   const QString &traceId)
{
    const std::shared_ptr<GameStateSource> game = gameState();
    // Read once and passed down, so that one value decides the whole analysis even if an event
    // sent on the way moves the game to another state.
    const int scene = sceneOf(game->statebeforeDeviceChecking());
    const QString payloadText = loggablePayload(payload);
    qInfo().noquote() << logLine(Step::FetchGameResourceV7_AnalysisDataInfo, traceId) << "response:" << payloadText
                      << ", fetchingwhenclick: " << fetchingWhenClick << ", scene: " << scene;

    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8(), &parseError);
    const bool parsed = parseError.error == QJsonParseError::NoError && document.isObject();
    // An empty object {} is refused like broken JSON. This check comes before the first store, so
    // a bad reply leaves the earlier record, hosts and manifest cache in place.
    if (!parsed || document.object().isEmpty()) {
        qCritical().noquote() << logLine(Step::FetchGameResourceV7_Failed, traceId)
                              << (parsed ? "data object empty" : "parse json error");
        if (fetchingWhenClick) {
            if (scene != 0)
                showFetchingResourceFailedDialog(3, tr("Please check network and then retry"),
                                                 analysisFailureAction(scene, traceId));
        } else {
            // The state machine waits in Detecting for the outcome of the background check.
            gameEvents()->processEvent(UpdateEvent::ResourceFetchFailed, traceId);
        }
        return;
    }
    const QJsonObject data = document.object();
    const QJsonObject version = data.value(QStringLiteral("version")).toObject();
    const QJsonObject diff = data.value(QStringLiteral("diffManifest")).toObject();
    const QJsonObject full = data.value(QStringLiteral("fullPackageManifest")).toObject();
    const QString urlKey = QStringLiteral("manifestFileUrl");
    const QString md5Key = QStringLiteral("manifestFileMd5");
    const QString selectedUrl = selected(diff, full, urlKey);
    const QString selectedMd5 = selected(diff, full, md5Key);
    const bool needUpdateMainPackage = version.value(QStringLiteral("needUpdateMainPackage")).toBool();
    const bool openCdnAuth = data.value(QStringLiteral("openCdnAuth")).toBool();
    const QJsonObject strategy = data.value(QStringLiteral("updateStrategy")).toObject();
    qDebug().noquote() << logLine(Step::FetchGameResourceV7_AnalysisDataInfo, traceId) << "updateStrategy type:"
                       << strategy.value(QStringLiteral("type")).toString() << "description:"
                       << strategy.value(QStringLiteral("description")).toString();
    if (fetchingWhenClick) {
        qInfo().noquote() << logLine(Step::FetchGameResourceV7_ManifestSelection, traceId) << "V7 manifest selection"
                          << "strategy:" << strategy.value(QStringLiteral("type")).toString()
                          << "diffUrlPresent:" << yesNo(!diff.value(urlKey).toString().isEmpty())
                          << "fullUrlPresent:" << yesNo(!full.value(urlKey).toString().isEmpty())
                          << "urlSource:" << (diff.value(urlKey).toString().isEmpty() ? "full" : "diff")
                          << "diffMd5Present:" << yesNo(!diff.value(md5Key).toString().isEmpty())
                          << "fullMd5Present:" << yesNo(!full.value(md5Key).toString().isEmpty())
                          << "md5Source:" << (diff.value(md5Key).toString().isEmpty() ? "full" : "diff")
                          << "selectedMd5Present:" << yesNo(!selectedMd5.isEmpty());
    }
    qDebug().noquote() << logLine(Step::FetchGameResourceV7_Failed, traceId) << "openCdnAuth " << openCdnAuth;

    const LaunchGameParams params = parseLaunchGameParams(data);
    // The stores must come before finishClickAnalysis, which reads the hosts and useCdnSort back
    // from gameDataInfo instead of from data. They also run for a click that turns out to need no
    // update, so the record still follows the latest payload.
    storeGameData(data, params);
    storeCdnNodes(data);
    storeCdnAuthHosts(data);
    cacheGameDataFullManifestEnvelope(data.value(QStringLiteral("fileListManifest")).toObject(), traceId);
    passLatestValues(data);

    const QString serverVersion = version.value(QStringLiteral("current")).toString();
    qInfo().noquote() << logLine(Step::FetchGameResourceV7_AnalysisDataInfo_DataFlag, traceId) << "openCdnAuth "
                      << openCdnAuth << " useCdnSort " << data.value(QStringLiteral("useCdnSort")).toBool()
                      << "needUpdateMainPackage " << needUpdateMainPackage << " needUpdatePak " << 0 << "env "
                      << data.value(QStringLiteral("env")).toString() << " region "
                      << data.value(QStringLiteral("region")).toString() << " platform "
                      << data.value(QStringLiteral("launchPlatform")).toString() << " serverVersion " << serverVersion
                      << " requiredDiskSpace " << requiredDiskSpaceOf(data)
                      << " mainPackageRV " << data.value(QStringLiteral("mainPackageRV")).toInt() << " pakRV "
                      << data.value(QStringLiteral("pakRV")).toInt() << "launch game params, persistent count:"
                      << params.persistent.size() << "one-time params count:" << params.oneTime.size()
                      << "one-time params update time:" << params.updateTime << "one-time params valid:"
                      << params.oneTimeValid;

    // For the background check, an empty or missing version.current is a failure although the
    // stores above have already taken place.
    if (!fetchingWhenClick) {
        if (serverVersion.isEmpty()) {
            qCritical().noquote() << logLine(Step::FetchGameResourceV7_Failed, traceId)
                                  << "serverVersion is empty, info: " << payloadText;
            gameEvents()->processEvent(UpdateEvent::ResourceFetchFailed, traceId);
        } else {
            qInfo().noquote() << logLine(Step::FetchGameResourceV7_Success, traceId)
                              << "serverVersion is not empty, info: " << payloadText;
            gameEvents()->processEvent(UpdateEvent::ResourceFetchSuccess, traceId);
        }
    } else if (!needUpdateMainPackage && scene != 1) {
        // Reached by a click other than start when no main package update is needed, for example
        // scene 2 with the flag false: hosts and URL are not checked, as nothing will be
        // downloaded. Scene 1 goes to finishClickAnalysis whatever the flag says. The return also
        // passes over the check-state report, leaving it to a later analysis.
        qWarning().noquote() << logLine(Step::FetchGameResourceV7_Failed, traceId) << "new conf is not need update";
        gameEvents()->processEvent(UpdateEvent::UserFetchingResourceDiffReturned, traceId);
        return;
    } else {
        finishClickAnalysis(data, scene, payloadText, selectedUrl, selectedMd5, traceId);
    }
    reportCheckStateOnce();
}

// Replaces the scalar fields and launch parameters under one hold of gameDataMutex, so a reader
// holding it cannot see one release's region with another's version. The hosts in the same struct
// are guarded by cdnNodesMutex instead and are written by storeCdnNodes.
void NxSDKRequestSourceInfo::storeGameData(const QJsonObject &data, const LaunchGameParams &params)
{
    const qint64 requiredDiskSpace = requiredDiskSpaceOf(data);
    std::lock_guard<std::mutex> lock(gameDataMutex);
    gameDataInfo.updateStrategyType =
        data.value(QStringLiteral("updateStrategy")).toObject().value(QStringLiteral("type")).toString();
    gameDataInfo.requiredDiskSpace = requiredDiskSpace;
    gameDataInfo.env = data.value(QStringLiteral("env")).toString();
    gameDataInfo.region = data.value(QStringLiteral("region")).toString();
    gameDataInfo.launchPlatform = data.value(QStringLiteral("launchPlatform")).toString();
    gameDataInfo.serverVersion =
        data.value(QStringLiteral("version")).toObject().value(QStringLiteral("current")).toString();
    gameDataInfo.useCdnSort = data.value(QStringLiteral("useCdnSort")).toBool();
    gameDataInfo.persistentLaunchParams = params.persistent;
    gameDataInfo.oneTimeLaunchParams = params.oneTime;
    gameDataInfo.oneTimeLaunchParamsUpdateTime = params.updateTime;
    gameDataInfo.oneTimeLaunchParamsValid = params.oneTimeValid;
}

// Replaces the hosts of the previous release. The MainPackage entry is created by the first
// append, so a missing or empty mainPackageCdnNodes leaves no entry at all, which
// finishClickAnalysis detects with find.
void NxSDKRequestSourceInfo::storeCdnNodes(const QJsonObject &data)
{
    const QJsonArray nodes = data.value(QStringLiteral("mainPackageCdnNodes")).toArray();
    std::lock_guard<std::recursive_mutex> lock(cdnNodesMutex);
    gameDataInfo.cdnNodes.clear();
    for (const QJsonValue &node : nodes)
        gameDataInfo.cdnNodes[CdnType::MainPackage].append(node.toString());
}

// Rebuilds the per-host auth flags from scratch, so hosts the new payload no longer lists are
// dropped. The keys are results of normalizedCdnHost, and a lookup has to normalise its host the
// same way to match.
void NxSDKRequestSourceInfo::storeCdnAuthHosts(const QJsonObject &data)
{
    const QJsonObject map = data.value(QStringLiteral("cdnAuthMap")).toObject();
    std::lock_guard<std::recursive_mutex> lock(cdnAuthMutex);
    cdnAuthHosts.clear();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QString host = normalizedCdnHost(it.key());
        // A key that normalises to nothing is dropped. Only a JSON true is stored as true; 1 or
        // "true" is stored as false, yet the host still gets an entry.
        if (!host.isEmpty())
            cdnAuthHosts.insert(host, it.value().isBool() && it.value().toBool());
    }
}

// Hands the release to the game state, which reportCheckStateOnce later asks for the latest
// version, so it has to run before that report. The pak flag is always passed as false, whatever
// the payload holds.
void NxSDKRequestSourceInfo::passLatestValues(const QJsonObject &data)
{
    const QJsonObject version = data.value(QStringLiteral("version")).toObject();
    const std::shared_ptr<GameStateSource> game = gameState();
    game->SetNeedUpdateMajor(version.value(QStringLiteral("needUpdateMainPackage")).toBool());
    game->SetNeedUpdatePak(false);
    game->updateLatestGamePackageEnv(data.value(QStringLiteral("env")).toString());
    game->updateLatestGamePackageRegion(data.value(QStringLiteral("region")).toString());
    game->updateLatestGamePackagePlatform(data.value(QStringLiteral("launchPlatform")).toString());
    game->updateLatestGamePackageVersion(version.value(QStringLiteral("current")).toString());
}

// Finishes a click that is either a start or has a main package to fetch. It needs storeCdnNodes
// and storeGameData to have run for this payload, and leaves by the failure dialog, by the start
// signal for scene 1, or through pingTestSpeed.
void NxSDKRequestSourceInfo::finishClickAnalysis(const QJsonObject &data, int scene, const QString &payloadText,
                                                 const QString &selectedUrl, const QString &selectedMd5,
                                                 const QString &traceId)
{
    const bool needUpdateMainPackage =
        data.value(QStringLiteral("version")).toObject().value(QStringLiteral("needUpdateMainPackage")).toBool();
    bool hostsValid = true;
    {
        std::lock_guard<std::recursive_mutex> lock(cdnNodesMutex);
        const auto hosts = gameDataInfo.cdnNodes.find(CdnType::MainPackage);
        // A missing entry fails the click whether or not an update is needed, so a start click
        // with no hosts in its payload ends in the dialog too. An entry with an empty list fails
        // only when an update is needed.
        if (hosts == gameDataInfo.cdnNodes.end() || (needUpdateMainPackage && hosts->second.isEmpty()))
            hostsValid = false;
    }
    if (!hostsValid)
        qWarning().noquote() << logLine(Step::FetchGameResourceV7_Failed, traceId)
                             << "needUpdateMainPackage but cdns is null, info: " << payloadText;
    if (selectedUrl.isEmpty()) {
        qCritical().noquote() << "[gamedata]: jsonCdnUrl is empty";
        hostsValid = false;
    }
    if (!hostsValid) {
        reportGameversionCheckEnd(QStringLiteral("0"));
        qCritical().noquote() << logLine(Step::FetchGameResourceV7_ShowCdnInvalidView, traceId)
                              << "cdns invalid, info: " << payloadText << ", scene: " << scene;
        showFetchingResourceFailedDialog(3,
                                         selectedUrl.isEmpty() ? tr("Please try again later or contact support.")
                                                               : tr("Please check network and then retry"),
                                         analysisFailureAction(scene, traceId));
        return;
    }
    qInfo().noquote() << logLine(Step::FetchGameResourceV7_Success, traceId) << "scene is: " << scene;
    // Starting needs no host, so the signal carries an empty FastestCdnMap and the speed test is
    // passed over. The event is handed over before the signal is emitted, so directly connected
    // slots run after it.
    if (scene == 1) {
        gameEvents()->processEvent(UpdateEvent::UserFetchingResourceDiffReturned, traceId);
        qInfo().noquote() << logLine(Step::FetchGameResourceV7_SigStartGame, traceId)
                          << "emit start game signal sgFetchingResourceWhenClick";
        emit sgFetchingResourceWhenClick(1, FastestCdnMap(), traceId);
        return;
    }
    // The hosts and the sort flag are copied under their own mutexes, one after the other and not
    // nested, so no lock order arises here and pingTestSpeed is called with neither held by this
    // method.
    std::unordered_map<CdnType, QList<QString>> mainHosts;
    bool useCdnSort = false;
    {
        std::lock_guard<std::recursive_mutex> lock(cdnNodesMutex);
        mainHosts[CdnType::MainPackage] = gameDataInfo.cdnNodes[CdnType::MainPackage];
    }
    {
        std::lock_guard<std::mutex> lock(gameDataMutex);
        useCdnSort = gameDataInfo.useCdnSort;
    }
    pingTestSpeed(scene, mainHosts, useCdnSort, selectedUrl, selectedMd5, traceId);
}

void NxSDKRequestSourceInfo::reportCheckStateOnce()
{
    // exchange sets the flag and returns the old value in one step, so of two threads arriving
    // together only one goes on to report.
    if (checkStateReported.exchange(true))
        return;
    const std::shared_ptr<GameStateSource> game = gameState();
    const QString installed = game->curGamePackageVersion();
    // The type is "1" when veldmarkPath is empty, whatever the version says, "2" when there is a
    // path but no current version, and "3" when both are there.
    QString type = QStringLiteral("3");
    if (game->veldmarkPath().isEmpty())
        type = QStringLiteral("1");
    else if (installed.isEmpty())
        type = QStringLiteral("2");
    reportDownloadProgressCheckState(installed, game->latestGamePackageVersion(), type);
}

// Keeps the address and MD5 of the pak manifest and drops the file list when the address changes.
// The URL alone decides: going from a to b stores b and clears updatePakFiles, while a second a
// returns early with the list intact.
void NxSDKRequestSourceInfo::cacheGameDataFullManifestEnvelope(const QJsonObject &fileListManifest,
                                                               const QString &traceId)
{
    QString url;
    QString md5;
    if (fileListManifest.contains(QStringLiteral("manifestFileUrl"))) {
        url = fileListManifest.value(QStringLiteral("manifestFileUrl")).toString().trimmed();
        md5 = fileListManifest.value(QStringLiteral("manifestFileMd5")).toString();
    }
    {
        std::lock_guard<std::mutex> lock(pakManifestMutex);
        // An absent manifest compares as an empty URL: the first such payload after a stored URL
        // clears the cache and logs it, later ones match the empty value and return silently. URL,
        // MD5 and list change under one lock, so they stay consistent for a reader holding it.
        if (url == pakManifestUrl)
            return;
        pakManifestUrl = url;
        pakManifestMd5 = md5;
        updatePakFiles.clear();
    }
    if (url.isEmpty()) {
        qInfo().noquote() << logLine(Step::UpdatePakManifestEnvelope_UrlAbsentCacheCleared, traceId)
                          << "v6 pakManifest url empty/absent, clear update pak list cache";
        return;
    }
    // Parsed only for the log, which shows the host and path and leaves out the URL's query and
    // the MD5 value.
    const QUrl address(url);
    qInfo().noquote() << logLine(Step::UpdatePakManifestEnvelope_CachedListCleared, traceId)
                      << "update pak manifest envelope cached, list cache cleared"
                      << "host:" << address.host() << "path:" << address.path() << "md5Configured:"
                      << yesNo(!md5.isEmpty());
}
