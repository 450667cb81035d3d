#pragma once

#include "Common/WeakCallSupport.h"

#include "DownloadRunStatsCollector.h"
#include "DownloadTypes.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <string>

struct GameDataInfo;

// The statistics of one game download run: the collector of the download engine fed with the
// run's URLs and the engine's per-file notifications, and at the end the report handed to the
// statistics uploader. Lives on the GUI thread with its driver; the engine's notifications reach
// it queued, and only while it exists.
class DownloadStatsSession : public QObject, public WeakCallSupport<DownloadStatsSession>
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DownloadStatsSession)
public:
    explicit DownloadStatsSession(QObject *parent = nullptr);
    ~DownloadStatsSession() override;

    void begin(const DownloadRunStatsCollector::SessionConfig &config);
    void addExpectedUrl(const std::string &url);
    void attach();
    void detach();
    void markManualCancel();
    void finish(bool manualCancel, bool succeed, const ResultInfo &info, const std::string &text);

    // The engine's notifications, passed to the collector while a run is open.
    void onFileDownloadResult(const std::string &url, DownloadResult result, const DownloadGameError &error,
                              const CURLcode &curlCode, const CURLMcode &multiCode, uint64_t speed);
    void onFileRetry(const std::string &url, const DownloadGameError &error, const CURLcode &curlCode,
                     const CURLMcode &multiCode, uint64_t speed);
    void onFileStart(const std::string &url);
    void onFileFinish(const std::string &url);
    void onAlreadyExistFile(uint64_t count);
    void onCurlConnectionStats(int newConnections, int reusedConnections);

protected:
    // The collector's report of the run; a test's subclass may stand in a report of its own.
    virtual nlohmann::json buildReport(bool succeed, const ResultInfo &info, const std::string &text,
                                       bool manualCancel) const;

private:
    DownloadRunStatsCollector m_collector;
    bool m_active = false;
    bool m_attached = false;
    bool m_manualCancelMark = false;
    uint64_t m_resultId = 0;
    uint64_t m_retryId = 0;
    uint64_t m_startId = 0;
    uint64_t m_finishId = 0;
    uint64_t m_alreadyExistId = 0;
    uint64_t m_connectionStatsId = 0;
};

// The session's record for a run of the game data: this build's environment, the platform and
// version the launch server gave, and the launcher's own identity.
DownloadRunStatsCollector::SessionConfig makeDownloadStatsSessionConfig(const GameDataInfo &gameData,
                                                                        const QString &latestVersion,
                                                                        const QString &bundleName,
                                                                        const QString &udid);
// Whether runs of an environment collect statistics at all: a non-empty name containing "dev"
// or "test" (exactly so, case-sensitive). Without an argument, this build's environment.
bool isDevOrTestEnvironment(const QString &environment);
bool isDevOrTestEnvironment();
// The environment's name as the report carries it: trimmed, lower case, "-" for "_", and the
// four editions without separator ("cndev", ...) split as "cn-dev".
QString mapStatsEnvironment(const QString &name);
