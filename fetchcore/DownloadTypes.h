#pragma once

#include "fetchcore_global.h"

#include <curl/curl.h>

#include <cstdint>
#include <string>

// The vocabulary every part of the engine and every host share.

enum class DownloadLogLevel : int32_t { Debug = 0, Info = 1, Warning = 2, Critical = 3 };

// Why a file failed or how it ended. The gap 9..19 is intentional: the numbers are part of the
// error codes shown to players, so they never move.
enum class DownloadGameError : int32_t {
    None = 0,
    Downloaded = 1,
    InitCurlHandlerFailed = 2,
    DirCreateFailed = 3,
    SpaceNotEnough = 4,
    OpenFileFailed = 5,
    FileCheckFailed = 6,
    Stopped = 7,
    AuthenticationFailed = 8,
    NetworkError = 20,
};

enum class DownloadResult : int32_t {
    None = 0,
    NeednotDownload = 1,
    DownloadFailed = 2,
    DownloadSucceed = 3,
};

enum class DownloadGameManagerStep : int32_t {
    AddDownload = 0,
    AddDownload_SkipDuplicate,
    AddDownload_HasRunning_Error,
    StopDownload,
    StartDownloads,
    StartDownloads_HasRunning_Error,
    StartDownloads_ClearPreviousTasks,
    StartDownloads_ClearPreviousTasks_Finished,
    StartDownloads_StartTask,
    StartDownloads_Error,
    StartDownloads_Success,
    ClearTaskDatas,
    ClearTaskDatas_Finished,
    WorkerThread_Start,
    WorkerThread_TaskFinish,
    WorkerThread_TaskFinish_Error,
    WorkerThread_AllTasksFinished,
    WorkerThread_AllTasksFinished_Error,
    WorkerThread_AllTasksFinished_Success,
    WorkerThreadFunc_Start,
    WorkerThreadFunc_Progress,
    WorkerThreadFunc_ProgressWarning,
    WorkerThreadFunc_PerformError,
    WorkerThreadFunc_Error,
    WorkThreadFunc_ThreadFinished,
    WorkThreadFunc_Finished,
    WorkerThreadFunc_UnknownMsgError,
    WorkerThreadFunc_NullMsgError,
    WorkerThreadFunc_FdsetError,
    WorkerThreadFunc_TimeoutError,
    WorkerThreadFunc_SelectError,
    WorkerThreadFunc_SleepLongWarning,
    WorkerThreadFunc_SelectSlowWarning,
    WorkerThreadFunc_TaskFinished,
    WorkerThreadFunc_TaskSucceed,
    WorkerThreadFunc_TaskFailed,
    WorkerThreadFunc_TaskFailed_CurlError,
    WorkerThreadFunc_TaskFailed_AuthenticationError,
    WorkerThreadFunc_TaskFailed_HttpError,
    WorkerThreadFunc_TaskFailed_UnknownError,
    StopDownloads,
    IsStopRequested,
    WorkerThreadFunc_DownloadSpeedCalculation,
    PreProcess_Summary,
    PreProcess_NeednotDownload_Notify,
};

// One file's outcome, or the whole run's report. A plain value: copied, never shared.
// "tagert_filepath" is spelled as the hosts know it.
struct ResultInfo
{
    std::string tagert_filepath;
    DownloadResult resultcode = DownloadResult::None;
    DownloadGameError error = DownloadGameError::None;
    CURLcode curlcode = CURLE_OK;
    CURLMcode mcurlcode = CURLM_OK;
    uint64_t filesz = 0;
    const void *taskPtr = nullptr; // identity only; never dereferenced by a host
    std::string url;
    std::string traceId;
};
