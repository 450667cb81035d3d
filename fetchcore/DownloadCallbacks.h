#pragma once

#include "DownloadTypes.h"
#include "WeakCallback.h"

#include <cstdint>
#include <string>

// The twelve kinds of callback the manager fires, with their arguments.
using DownloadProgressSignature = void(int64_t downloaded, int64_t total);
using DownloadFinishedSignature = void(bool success, ResultInfo info, const std::string &errorText);
using UpdateSpeedSignature = void(uint64_t);
using DownloadStartedSignature = void();
using TaskNeedStopSignature = void();
using FileDownloadFinishSignature = void(const std::string &url, DownloadResult, const DownloadGameError &,
                                         const CURLcode &, const CURLMcode &, const std::string &tempPath);
using FileDownloadResultSignature = void(const std::string &url, DownloadResult, const DownloadGameError &,
                                         const CURLcode &, const CURLMcode &, uint64_t speedKBps);
using FileRetrySignature = void(const std::string &url, const DownloadGameError &, const CURLcode &,
                                const CURLMcode &, uint64_t speedKBps);
using FileStartSignature = void(const std::string &url);
using FileFinishSignature = void(const std::string &url);
using AlreadyExistFileSignature = void(uint64_t urlCount);
using CurlConnectionStatsSignature = void(int newConnections, int reusedConnections);

using DownloadProgressCallback = WeakCallback<DownloadProgressSignature>;
using DownloadFinishedCallback = WeakCallback<DownloadFinishedSignature>;
using UpdateSpeedCallback = WeakCallback<UpdateSpeedSignature>;
using DownloadStartedCallback = WeakCallback<DownloadStartedSignature>;
using TaskNeedStopCallback = WeakCallback<TaskNeedStopSignature>;
using FileDownloadFinishCallback = WeakCallback<FileDownloadFinishSignature>;
using FileDownloadResultCallback = WeakCallback<FileDownloadResultSignature>;
using FileRetryCallback = WeakCallback<FileRetrySignature>;
using FileStartCallback = WeakCallback<FileStartSignature>;
using FileFinishCallback = WeakCallback<FileFinishSignature>;
using AlreadyExistFileCallback = WeakCallback<AlreadyExistFileSignature>;
using CurlConnectionStatsCallback = WeakCallback<CurlConnectionStatsSignature>;
