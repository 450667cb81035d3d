/*
 * Declares the collector that turns the callbacks of a download run into one JSON report. The
 * caller begins with reset(), then names the expected URLs and forwards the callbacks, and last
 * asks buildResultJson() for the report. m_files holds the current state per URL and m_events the
 * history of retries and failures; the URL links the two when a cancelled run is filtered.
 */
#pragma once

#include "DownloadTypes.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// A forward declaration is enough, because only pointers to the manager appear in this header.
class DownloadGameManager;

// Gathers the statistics of one download run from the engine's per-file callbacks and turns
// them into the download statistics report. Used from one thread at a time; owns no lock and
// registers nothing itself.
class FETCHCORE_EXPORT DownloadRunStatsCollector
{
public:
    static constexpr int kStopLevelRunToCompletion = 3;

    struct SessionConfig
    {
        std::string env;
        std::string platform;
        std::string gameVersion;
        std::string udid;
        std::string bundleName;
        // An empty value falls back to this same language when the report is built.
        std::string lang = "zh_CN";
        bool openCdnAuth = false;
        // Copied into the summary as it is; the collector does not act on it.
        int stopLevel = kStopLevelRunToCompletion;
        std::string downloader; // path of the download library file
    };

    struct FileRunStats
    {
        int resultCnt = 0;
        int retryCnt = 0;
        bool finished = false;
        int failCnt = 0;
        // From here down the fields describe the latest result and are overwritten together, while
        // the counts above add up over the run.
        DownloadResult status = DownloadResult::None;
        DownloadGameError err = DownloadGameError::None;
        CURLcode curl = CURLE_OK;
        CURLMcode mcode = CURLM_OK;
        uint64_t speedKBps = 0;
        std::string reason;
        // UTC time of the latest result. Empty means no result yet, and a cancelled run leaves
        // such a file out.
        std::string finishedAt;
    };

    struct ErrorEvent
    {
        // Either "retry" or "fail" from the callbacks here; the report counts events by comparing
        // these exact words.
        std::string kind;
        std::string url;
        DownloadGameError err = DownloadGameError::None;
        CURLcode curl = CURLE_OK;
        CURLMcode mcode = CURLM_OK;
        uint64_t speedKBps = 0;
        std::string reason;
        std::string typeName;
        std::string eventTime;
    };

    void reset(const SessionConfig &config);
    void addExpectedUrl(const std::string &url);
    void onFileStart(const std::string &url);
    void onFileFinish(const std::string &url);
    void onFileRetry(const std::string &url, const DownloadGameError &error, const CURLcode &curlCode,
                     const CURLMcode &multiCode, uint64_t speedKBps, DownloadGameManager *manager);
    void onFileDownloadResult(const std::string &url, DownloadResult result, const DownloadGameError &error,
                              const CURLcode &curlCode, const CURLMcode &multiCode, uint64_t speedKBps,
                              DownloadGameManager *manager);
    void onAlreadyExistFile(uint64_t count);
    void onCurlConnectionStats(int newConnections, int reusedConnections);

    nlohmann::json buildResultJson(bool succeed, const ResultInfo &info, const std::string &message,
                                   DownloadGameManager *manager, bool cancelled) const;

    const SessionConfig &config() const { return m_config; }
    uint64_t alreadyExistFileCount() const { return m_alreadyExistFileCnt; }

private:
    std::string formatErrorReason(int error, int curlCode, int multiCode, DownloadGameManager *manager) const;
    void recordErrorEvent(const char *kind, const std::string &url, int error, int curlCode, int multiCode,
                          uint64_t speedKBps, DownloadGameManager *manager);
    bool includesFile(const FileRunStats &file, bool cancelled) const;
    bool includesEvent(const ErrorEvent &event, bool cancelled) const;
    nlohmann::json buildSummary(bool succeed, const ResultInfo &info, const std::string &message, bool cancelled) const;
    nlohmann::json buildErrorTypes(bool cancelled) const;
    nlohmann::json buildErrorEvents(bool cancelled) const;
    nlohmann::json buildFiles(bool cancelled, nlohmann::json &derived) const;
    nlohmann::json buildMeta() const;

    SessionConfig m_config;
    // Kept apart from m_files, since an expected URL may never start and a callback may name one
    // that was not announced.
    std::set<std::string> m_expectedUrls;
    std::map<std::string, FileRunStats> m_files;
    std::vector<ErrorEvent> m_events;
    int m_neednotDownloadCnt = 0;
    // Counts failed results, not files: one URL that fails twice adds 2.
    int m_failedResultCnt = 0;
    uint64_t m_alreadyExistFileCnt = 0;
    int m_curlNew = 0;
    int m_curlReuse = 0;
    bool m_policyStop = false;
};
