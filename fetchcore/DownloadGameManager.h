#pragma once

#include "CallbackList.h"
#include "DownloadCallbacks.h"
#include "DownloadTypes.h"

#include <atomic>
#include <cstdint>
#include <string>

// Downloads a queued list of files in parallel. One instance per process.
class FETCHCORE_EXPORT DownloadGameManager
{
public:
    static DownloadGameManager *instance();

    // The user text of an error, translated, with its code appended where it has one.
    static std::string GetErrorStringByCode(DownloadGameError error, CURLcode curlCode, CURLMcode multiCode);

    uint64_t addDownloadProgressCallback(DownloadProgressCallback callback);
    void removeDownloadProgressCallback(uint64_t id);
    uint64_t addDownloadFinishedCallback(DownloadFinishedCallback callback);
    void removeDownloadFinishedCallback(uint64_t id);
    uint64_t addUpdateSpeedCallback(UpdateSpeedCallback callback);
    void removeUpdateSpeedCallback(uint64_t id);
    uint64_t addDownloadStartedCallback(DownloadStartedCallback callback);
    void removeDownloadStartedCallback(uint64_t id);
    uint64_t addTaskNeedStopCallback(TaskNeedStopCallback callback);
    void removeTaskNeedStopCallback(uint64_t id);
    uint64_t addFileDownloadFinishCallback(FileDownloadFinishCallback callback);
    void removeFileDownloadFinishCallback(uint64_t id);
    uint64_t addFileDownloadResultCallback(FileDownloadResultCallback callback);
    void removeFileDownloadResultCallback(uint64_t id);
    uint64_t addFileRetryCallback(FileRetryCallback callback);
    void removeFileRetryCallback(uint64_t id);
    uint64_t addFileStartCallback(FileStartCallback callback);
    void removeFileStartCallback(uint64_t id);
    uint64_t addFileFinishCallback(FileFinishCallback callback);
    void removeFileFinishCallback(uint64_t id);
    uint64_t addAlreadyExistFileCallback(AlreadyExistFileCallback callback);
    void removeAlreadyExistFileCallback(uint64_t id);
    uint64_t addCurlConnectionStatsCallback(CurlConnectionStatsCallback callback);
    void removeCurlConnectionStatsCallback(uint64_t id);

    // Whether the content host answers a range request as a range. Blocks for one small
    // request; needs no run.
    static bool preCheckServerSupport(const std::string &url, bool openCdnAuth, const std::string &udid);

    bool isStopRequested() const { return stop_requested_.load(); }

    // Counts new and reused connections from libcurl's informational texts.
    void onCurlDebugMessage(const std::string &url, const std::string &text);
    int newConnectionCount() const { return new_connection_cnt_.load(); }
    int reusedConnectionCount() const { return reused_connection_cnt_.load(); }

private:
    DownloadGameManager();
    ~DownloadGameManager();
    DownloadGameManager(const DownloadGameManager &) = delete;
    DownloadGameManager &operator=(const DownloadGameManager &) = delete;

    void notifyDownloadProgress(int64_t downloaded, int64_t total);
    void notifyDownloadFinished(bool success, const ResultInfo &info, const std::string &errorText);
    void notifyUpdateSpeed(uint64_t speed);
    void notifyDownloadStarted();
    void notifyTaskNeedStop();
    void notifyFileDownloadFinish(const std::string &url, DownloadResult result, const DownloadGameError &error,
                                  const CURLcode &curlCode, const CURLMcode &multiCode, const std::string &tempPath);
    void notifyFileDownloadResult(const std::string &url, DownloadResult result, const DownloadGameError &error,
                                  const CURLcode &curlCode, const CURLMcode &multiCode, uint64_t speedKBps);
    void notifyFileRetry(const std::string &url, const DownloadGameError &error, const CURLcode &curlCode,
                         const CURLMcode &multiCode, uint64_t speedKBps);
    void notifyFileStart(const std::string &url);
    void notifyFileFinish(const std::string &url);
    void notifyAlreadyExistFile(uint64_t count);
    void notifyCurlConnectionStats(int newConnections, int reusedConnections);

    std::atomic<bool> stop_requested_{false};
    std::atomic<int> new_connection_cnt_{0};
    std::atomic<int> reused_connection_cnt_{0};

    CallbackList<DownloadProgressSignature> m_downloadProgressCallbacks;
    CallbackList<DownloadFinishedSignature> m_downloadFinishedCallbacks;
    CallbackList<UpdateSpeedSignature> m_updateSpeedCallbacks;
    CallbackList<DownloadStartedSignature> m_downloadStartedCallbacks;
    CallbackList<TaskNeedStopSignature> m_taskNeedStopCallbacks;
    CallbackList<FileDownloadFinishSignature> m_fileDownloadFinishCallbacks;
    CallbackList<FileDownloadResultSignature> m_fileDownloadResultCallbacks;
    CallbackList<FileRetrySignature> m_fileRetryCallbacks;
    CallbackList<FileStartSignature> m_fileStartCallbacks;
    CallbackList<FileFinishSignature> m_fileFinishCallbacks;
    CallbackList<AlreadyExistFileSignature> m_alreadyExistFileCallbacks;
    CallbackList<CurlConnectionStatsSignature> m_curlConnectionStatsCallbacks;
};
