/*
 * Gathers the statistics of one download run at a time and hands the finished report to the
 * uploader. begin opens a run and attach registers the six engine callbacks, whose queued handlers
 * pass their values to the collector. finish closes the run, builds the report and uploads it if
 * it lists at least one file. m_active tells whether a run is open and m_attached whether
 * callbacks are registered; calls that come outside an open run are ignored, so begin has to come
 * first.
 */
#include "NetWork/DownloadStats/DownloadStatsSession.h"

#include "LauncherConstants.h"
#include "NetWork/DownloadStats/DownloadStatsUploader.h"
#include "NetWork/GameDataRecords.h"

#include "DownloadGameManager.h"
#include "platform/PlatformPaths.h"

#include <QDebug>
#include <QDir>

#include <exception>

namespace {

// The download library in the program folder, as the build names it.
constexpr char kDownloaderLibraryName[] = "libfetchcore.so";

std::string utf8(const QString &text)
{
    return text.toUtf8().toStdString();
}

// A missing member or one of another type gives "-", the same placeholder finish starts with; an
// empty string is returned as it is.
QString stringMember(const nlohmann::json &object, const char *name)
{
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string())
        return QStringLiteral("-");
    return QString::fromStdString(found->get<std::string>());
}

// A missing member gives 0, and so does a floating-point one such as 3.0, because
// is_number_integer looks at the stored type and not at the value.
int integerMember(const nlohmann::json &object, const char *name)
{
    const auto found = object.find(name);
    if (found == object.end() || !found->is_number_integer())
        return 0;
    // is_number_integer is true for signed and unsigned values alike, so the unsigned storage has
    // to be told apart before reading.
    if (found->is_number_unsigned())
        return static_cast<int>(found->get<uint64_t>());
    return static_cast<int>(found->get<int64_t>());
}

bool hasFiles(const nlohmann::json &run)
{
    const auto files = run.find("files");
    return files != run.end() && files->is_array() && !files->empty();
}

} // namespace

DownloadStatsSession::DownloadStatsSession(QObject *parent) : QObject(parent) {}

DownloadStatsSession::~DownloadStatsSession()
{
    // The engine must stop calling before the weak calls are closed, so that it queues nothing new
    // for an object that is going away.
    detach();
    // Queued notifications still on their way find the record closed and are dropped.
    closeWeakCalls();
}

void DownloadStatsSession::begin(const DownloadRunStatsCollector::SessionConfig &config)
{
    // Callbacks of an earlier run are removed first. If that run was never finished, its collected
    // data is discarded by the reset without a report.
    detach();
    m_collector.reset(config);
    m_active = true;
    // A cancel mark from the previous run would otherwise make this one count as cancelled.
    m_manualCancelMark = false;
}

void DownloadStatsSession::addExpectedUrl(const std::string &url)
{
    if (m_active)
        m_collector.addExpectedUrl(url);
}

void DownloadStatsSession::attach()
{
    // A second registration would overwrite the stored ids, and the first set of callbacks could
    // then no longer be removed.
    if (!m_active || m_attached)
        return;
    DownloadGameManager *manager = DownloadGameManager::instance();
    m_resultId = manager->addFileDownloadResultCallback(toQueuedWeak(&DownloadStatsSession::onFileDownloadResult));
    m_retryId = manager->addFileRetryCallback(toQueuedWeak(&DownloadStatsSession::onFileRetry));
    m_startId = manager->addFileStartCallback(toQueuedWeak(&DownloadStatsSession::onFileStart));
    m_finishId = manager->addFileFinishCallback(toQueuedWeak(&DownloadStatsSession::onFileFinish));
    m_alreadyExistId = manager->addAlreadyExistFileCallback(toQueuedWeak(&DownloadStatsSession::onAlreadyExistFile));
    m_connectionStatsId =
        manager->addCurlConnectionStatsCallback(toQueuedWeak(&DownloadStatsSession::onCurlConnectionStats));
    m_attached = true;
}

// Harmless to call repeatedly: begin, finish and the destructor all do so without knowing whether
// attach ever ran. Removing the callbacks does not recall notifications already queued; the
// handlers' m_active checks deal with those once the run is closed.
void DownloadStatsSession::detach()
{
    if (!m_attached)
        return;
    DownloadGameManager *manager = DownloadGameManager::instance();
    manager->removeFileDownloadResultCallback(m_resultId);
    manager->removeFileRetryCallback(m_retryId);
    manager->removeFileStartCallback(m_startId);
    manager->removeFileFinishCallback(m_finishId);
    manager->removeAlreadyExistFileCallback(m_alreadyExistId);
    manager->removeCurlConnectionStatsCallback(m_connectionStatsId);
    m_resultId = m_retryId = m_startId = m_finishId = m_alreadyExistId = m_connectionStatsId = 0;
    m_attached = false;
}

// The mark lasts until the next begin. It lets a cancel be noted when it happens, even if finish
// is later called with manualCancel false.
void DownloadStatsSession::markManualCancel()
{
    m_manualCancelMark = true;
}

// Takes effect once per begin: a second call finds m_active false and returns. The run is closed
// before the report is built, so it stays closed on every early return below, and notifications
// that are still queued no longer reach the collector.
void DownloadStatsSession::finish(bool manualCancel, bool succeed, const ResultInfo &info, const std::string &text)
{
    if (!m_active)
        return;
    detach();
    m_active = false;
    const bool cancelled = manualCancel || m_manualCancelMark;

    nlohmann::json report;
    // An exception while building costs this run its report but does not reach the caller, for
    // whom the download itself is already over.
    try {
        report = buildReport(succeed, info, text, cancelled);
    } catch (const std::exception &error) {
        qWarning() << "[DownloadStatsSession] buildResultJson failed:" << error.what();
        return;
    }
    // The order of the tests matters: operator[] with a key throws on a value that is not an
    // object, and on a non-const object it would insert a missing "run" as null.
    if (!report.is_object() || !report.contains("run") || !report["run"].is_object()) {
        qWarning() << "[DownloadStatsSession] skipped (invalid result json)";
        return;
    }
    // This reference points into report, so everything needed from it has to be read before report
    // is moved to the uploader at the end.
    const nlohmann::json &run = report["run"];
    if (!hasFiles(run)) {
        if (cancelled)
            qInfo() << "[DownloadStatsSession] skipped (manual cancel, no finished files)";
        else
            qInfo() << "[DownloadStatsSession] skipped (no files)";
        return;
    }

    // These placeholders remain when "meta" or "derived" is absent or no object; that alone does
    // not stop the upload.
    QString env = QStringLiteral("-");
    QString platform = QStringLiteral("-");
    int fileCnt = 0;
    const auto meta = run.find("meta");
    if (meta != run.end() && meta->is_object()) {
        env = stringMember(*meta, "env");
        platform = stringMember(*meta, "platform");
    }
    const auto derived = run.find("derived");
    if (derived != run.end() && derived->is_object())
        fileCnt = integerMember(*derived, "fileCnt");

    qInfo().noquote() << "[DownloadStatsSession] result env=" << env << "platform=" << platform
                      << "fileCnt=" << fileCnt << (cancelled ? " (manual cancel, unfinished dropped)" : "");
    // env and platform are separate copies and stay valid although report is moved in the same
    // call.
    DownloadStatsUploader::instance()->saveAndUploadAsync(std::move(report), env, platform);
}

// Reads the collector without changing it, and passes the engine's manager along. finish supplies
// the combined cancel flag here, not just its own argument.
nlohmann::json DownloadStatsSession::buildReport(bool succeed, const ResultInfo &info, const std::string &text,
                                                 bool manualCancel) const
{
    return m_collector.buildResultJson(succeed, info, text, DownloadGameManager::instance(), manualCancel);
}

// This handler and the five after it run queued, so one may arrive after finish has closed the
// run; the m_active test then drops it.
void DownloadStatsSession::onFileDownloadResult(const std::string &url, DownloadResult result,
                                                const DownloadGameError &error, const CURLcode &curlCode,
                                                const CURLMcode &multiCode, uint64_t speed)
{
    if (m_active)
        m_collector.onFileDownloadResult(url, result, error, curlCode, multiCode, speed,
                                         DownloadGameManager::instance());
}

void DownloadStatsSession::onFileRetry(const std::string &url, const DownloadGameError &error,
                                       const CURLcode &curlCode, const CURLMcode &multiCode, uint64_t speed)
{
    if (m_active)
        m_collector.onFileRetry(url, error, curlCode, multiCode, speed, DownloadGameManager::instance());
}

void DownloadStatsSession::onFileStart(const std::string &url)
{
    if (m_active)
        m_collector.onFileStart(url);
}

void DownloadStatsSession::onFileFinish(const std::string &url)
{
    if (m_active)
        m_collector.onFileFinish(url);
}

void DownloadStatsSession::onAlreadyExistFile(uint64_t count)
{
    if (m_active)
        m_collector.onAlreadyExistFile(count);
}

void DownloadStatsSession::onCurlConnectionStats(int newConnections, int reusedConnections)
{
    if (m_active)
        m_collector.onCurlConnectionStats(newConnections, reusedConnections);
}

DownloadRunStatsCollector::SessionConfig makeDownloadStatsSessionConfig(const GameDataInfo &gameData,
                                                                        const QString &latestVersion,
                                                                        const QString &bundleName,
                                                                        const QString &udid)
{
    DownloadRunStatsCollector::SessionConfig config;
    config.env = utf8(mapStatsEnvironment(QString::fromLatin1(launcher::kBuildEnvironment)));
    // A blank platform falls back to "nx", so the report names one in either case.
    const QString platform = gameData.launchPlatform.trimmed();
    config.platform = platform.isEmpty() ? std::string("nx") : utf8(platform);
    const QString version = latestVersion.trimmed();
    // The latest version wins if it is not blank: " 1.4 " gives "1.4", while "  " gives the
    // trimmed server version.
    config.gameVersion = utf8(version.isEmpty() ? gameData.serverVersion.trimmed() : version);
    config.udid = utf8(udid);
    config.bundleName = utf8(bundleName);
    config.lang = "zh_CN";
    config.openCdnAuth = false;
    config.stopLevel = DownloadRunStatsCollector::kStopLevelRunToCompletion;
    config.downloader =
        utf8(QDir(PlatformPaths::programDir()).filePath(QString::fromLatin1(kDownloaderLibraryName)));
    return config;
}

bool isDevOrTestEnvironment(const QString &environment)
{
    // The name is tested as it is given, without the normalising of mapStatsEnvironment: "cndev"
    // and "cn_test" match, "CN_DEV" does not.
    return !environment.isEmpty()
           && (environment.contains(QLatin1String("dev")) || environment.contains(QLatin1String("test")));
}

bool isDevOrTestEnvironment()
{
    return isDevOrTestEnvironment(QString::fromLatin1(launcher::kBuildEnvironment));
}

QString mapStatsEnvironment(const QString &name)
{
    // Normalising first lets the four comparisons below cover every spelling in case: "VGTest"
    // becomes "vgtest" and then "vg-test". "CN_Dev" already comes out as "cn-dev" here and, like
    // any other name, is returned unchanged at the end.
    const QString normal = name.trimmed().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
    if (normal == QLatin1String("cndev"))
        return QStringLiteral("cn-dev");
    if (normal == QLatin1String("vgdev"))
        return QStringLiteral("vg-dev");
    if (normal == QLatin1String("cntest"))
        return QStringLiteral("cn-test");
    if (normal == QLatin1String("vgtest"))
        return QStringLiteral("vg-test");
    return normal;
}
