#include "DownloadGameManager.h"

#include "CurlDownloadGameTask.h"
#include "DownloadHooks.h"
#include "DownloadLogLine.h"

#include <algorithm>

DownloadGameManager *DownloadGameManager::instance()
{
    static DownloadGameManager manager;
    return &manager;
}

DownloadGameManager::DownloadGameManager()
{
    curl_global_init(CURL_GLOBAL_ALL);
}

DownloadGameManager::~DownloadGameManager()
{
    curl_global_cleanup();
}

std::string DownloadGameManager::GetErrorStringByCode(DownloadGameError error, CURLcode curlCode, CURLMcode multiCode)
{
    const char *network = "Unable to connect to the network, please check your network settings";
    const char *saveFile = "Failed to open save file!";
    const char *text = nullptr;
    long code = -1;
    switch (error) {
    case DownloadGameError::InitCurlHandlerFailed: text = network; code = 2; break;
    case DownloadGameError::DirCreateFailed: text = saveFile; code = 3; break;
    case DownloadGameError::SpaceNotEnough:
        text = "The current disk space is insufficient. Please clean up the disk space or uninstall the game "
               "then choose another installation directory";
        break;
    case DownloadGameError::OpenFileFailed: text = saveFile; code = 5; break;
    case DownloadGameError::FileCheckFailed: text = "Game download failed!"; code = 6; break;
    case DownloadGameError::AuthenticationFailed: text = "Download_url_error"; code = 8; break;
    case DownloadGameError::NetworkError:
        text = network;
        code = multiCode != CURLM_OK ? 220 + long(multiCode) : 20 + long(curlCode);
        break;
    default: return {};
    }
    std::string result = translateDownloadText("Global", text);
    if (code >= 0)
        result += "(-" + std::to_string(code) + ")";
    return result;
}

bool DownloadGameManager::preCheckServerSupport(const std::string &url, bool openCdnAuth, const std::string &udid)
{
    return CurlDownloadGameTask::preCheckServerSupport(url, openCdnAuth, udid);
}

void DownloadGameManager::onCurlDebugMessage(const std::string &url, const std::string &text)
{
    if (text.empty())
        return;
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; });
    const auto has = [&lower](const char *needle) { return lower.find(needle) != std::string::npos; };
    if (has("reusing existing") || has("re-using existing") || has("using existing"))
        reused_connection_cnt_.fetch_add(1);
    else if (has("connected to ") || has("established connection to "))
        new_connection_cnt_.fetch_add(1);
    else if (has("operation too slow"))
        logWarning() << "[ERROR] " << url << " will fail " << text;
}

#define FETCHCORE_REGISTRY(Kind, member)                                                                     \
    uint64_t DownloadGameManager::add##Kind##Callback(Kind##Callback callback)                               \
    {                                                                                                        \
        return member.add(std::move(callback));                                                              \
    }                                                                                                        \
    void DownloadGameManager::remove##Kind##Callback(uint64_t id) { member.remove(id); }

FETCHCORE_REGISTRY(DownloadProgress, m_downloadProgressCallbacks)
FETCHCORE_REGISTRY(DownloadFinished, m_downloadFinishedCallbacks)
FETCHCORE_REGISTRY(UpdateSpeed, m_updateSpeedCallbacks)
FETCHCORE_REGISTRY(DownloadStarted, m_downloadStartedCallbacks)
FETCHCORE_REGISTRY(TaskNeedStop, m_taskNeedStopCallbacks)
FETCHCORE_REGISTRY(FileDownloadFinish, m_fileDownloadFinishCallbacks)
FETCHCORE_REGISTRY(FileDownloadResult, m_fileDownloadResultCallbacks)
FETCHCORE_REGISTRY(FileRetry, m_fileRetryCallbacks)
FETCHCORE_REGISTRY(FileStart, m_fileStartCallbacks)
FETCHCORE_REGISTRY(FileFinish, m_fileFinishCallbacks)
FETCHCORE_REGISTRY(AlreadyExistFile, m_alreadyExistFileCallbacks)
FETCHCORE_REGISTRY(CurlConnectionStats, m_curlConnectionStatsCallbacks)
#undef FETCHCORE_REGISTRY

void DownloadGameManager::notifyDownloadProgress(int64_t downloaded, int64_t total)
{
    m_downloadProgressCallbacks.fire(downloaded, total);
}

void DownloadGameManager::notifyDownloadFinished(bool success, const ResultInfo &info, const std::string &errorText)
{
    m_downloadFinishedCallbacks.fire(success, info, errorText);
}

void DownloadGameManager::notifyUpdateSpeed(uint64_t speed)
{
    m_updateSpeedCallbacks.fire(speed);
}

void DownloadGameManager::notifyDownloadStarted()
{
    m_downloadStartedCallbacks.fire();
}

void DownloadGameManager::notifyTaskNeedStop()
{
    m_taskNeedStopCallbacks.fire();
}

void DownloadGameManager::notifyFileDownloadFinish(const std::string &url, DownloadResult result,
                                                   const DownloadGameError &error, const CURLcode &curlCode,
                                                   const CURLMcode &multiCode, const std::string &tempPath)
{
    m_fileDownloadFinishCallbacks.fire(url, result, error, curlCode, multiCode, tempPath);
}

void DownloadGameManager::notifyFileDownloadResult(const std::string &url, DownloadResult result,
                                                   const DownloadGameError &error, const CURLcode &curlCode,
                                                   const CURLMcode &multiCode, uint64_t speedKBps)
{
    m_fileDownloadResultCallbacks.fire(url, result, error, curlCode, multiCode, speedKBps);
}

void DownloadGameManager::notifyFileRetry(const std::string &url, const DownloadGameError &error,
                                          const CURLcode &curlCode, const CURLMcode &multiCode, uint64_t speedKBps)
{
    m_fileRetryCallbacks.fire(url, error, curlCode, multiCode, speedKBps);
}

void DownloadGameManager::notifyFileStart(const std::string &url)
{
    m_fileStartCallbacks.fire(url);
}

void DownloadGameManager::notifyFileFinish(const std::string &url)
{
    m_fileFinishCallbacks.fire(url);
}

void DownloadGameManager::notifyAlreadyExistFile(uint64_t count)
{
    m_alreadyExistFileCallbacks.fire(count);
}

void DownloadGameManager::notifyCurlConnectionStats(int newConnections, int reusedConnections)
{
    m_curlConnectionStatsCallbacks.fire(newConnections, reusedConnections);
}
