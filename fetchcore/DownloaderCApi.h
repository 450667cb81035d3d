#pragma once

/* The download engine's C interface: plain C types, callbacks with a user-data pointer that is
 * passed back unchanged. Texts are NUL-terminated UTF-8; a null text counts as empty. Texts
 * handed to a callback are valid only during that call. */

#include "fetchcore_global.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DownloaderResultInfo
{
    const char *tagert_filepath;
    int resultcode;
    int error;
    int curlcode;
    int mcurlcode;
    uint64_t filesz;
    const char *url;
} DownloaderResultInfo;

typedef void (*DownloaderLogFunction)(int level, const char *text, void *userData);
/* Writes at most bufferSize - 1 bytes and a NUL; returns the translation's full length, or a
 * negative value to keep the untranslated text. */
typedef int (*DownloaderTranslateFunction)(const char *context, const char *text, char *buffer, int bufferSize,
                                           void *userData);
typedef void (*DownloaderStartedFunction)(void *userData);
typedef void (*DownloaderProgressFunction)(int64_t downloaded, int64_t total, void *userData);
typedef void (*DownloaderFinishedFunction)(int success, const DownloaderResultInfo *info, const char *errorText,
                                           void *userData);
typedef void (*DownloaderFileFunction)(const char *url, void *userData);
typedef void (*DownloaderFileRetryFunction)(const char *url, int error, int curlcode, int mcurlcode, uint64_t speedKBps,
                                            void *userData);
typedef void (*DownloaderFileResultFunction)(const char *url, int result, int error, int curlcode, int mcurlcode,
                                             uint64_t speedKBps, void *userData);
typedef void (*DownloaderAlreadyExistFunction)(uint64_t count, void *userData);
typedef void (*DownloaderCurlStatsFunction)(int newConnections, int reusedConnections, void *userData);

FETCHCORE_EXPORT void Downloader_AddDownload(int supportResume, const char *url, const char *savePath, const char *md5,
                                             const char *fullMd5, uint64_t size);
FETCHCORE_EXPORT int Downloader_StartDownloads(int openCdnAuth);
FETCHCORE_EXPORT int Downloader_StopDownload(void);
/* Blocks until every thread of every started run has ended. The finished callback fires while
 * the run is still clearing up; after it, a caller that wants to queue the next run (or unload
 * the library) calls this first. Must not be called from one of the engine's callbacks. */
FETCHCORE_EXPORT void Downloader_WaitForExit(void);
FETCHCORE_EXPORT int Downloader_PreCheckServerSupport(const char *url, int openCdnAuth, const char *udid);
FETCHCORE_EXPORT void Downloader_SetUdid(const char *udid);
/* Copies at most bufferSize - 1 bytes and a NUL; returns the text's full length. */
FETCHCORE_EXPORT int Downloader_GetErrorString(int error, int curlcode, int mcurlcode, char *buffer, int bufferSize);
FETCHCORE_EXPORT void Downloader_SetLogCallback(DownloaderLogFunction function, void *userData);
FETCHCORE_EXPORT void Downloader_SetTranslateCallback(DownloaderTranslateFunction function, void *userData);

/* Each returns the registration's id, 0 for a null function. */
FETCHCORE_EXPORT uint64_t Downloader_AddStartedCallback(DownloaderStartedFunction function, void *userData);
FETCHCORE_EXPORT uint64_t Downloader_AddProgressCallback(DownloaderProgressFunction function, void *userData);
FETCHCORE_EXPORT uint64_t Downloader_AddFinishedCallback(DownloaderFinishedFunction function, void *userData);
FETCHCORE_EXPORT uint64_t Downloader_AddFileStartCallback(DownloaderFileFunction function, void *userData);
FETCHCORE_EXPORT uint64_t Downloader_AddFileFinishCallback(DownloaderFileFunction function, void *userData);
FETCHCORE_EXPORT uint64_t Downloader_AddFileRetryCallback(DownloaderFileRetryFunction function, void *userData);
FETCHCORE_EXPORT uint64_t Downloader_AddFileResultCallback(DownloaderFileResultFunction function, void *userData);
FETCHCORE_EXPORT uint64_t Downloader_AddAlreadyExistCallback(DownloaderAlreadyExistFunction function, void *userData);
FETCHCORE_EXPORT uint64_t Downloader_AddCurlStatsCallback(DownloaderCurlStatsFunction function, void *userData);

FETCHCORE_EXPORT void Downloader_RemoveStartedCallback(uint64_t id);
FETCHCORE_EXPORT void Downloader_RemoveProgressCallback(uint64_t id);
FETCHCORE_EXPORT void Downloader_RemoveFinishedCallback(uint64_t id);
FETCHCORE_EXPORT void Downloader_RemoveFileStartCallback(uint64_t id);
FETCHCORE_EXPORT void Downloader_RemoveFileFinishCallback(uint64_t id);
FETCHCORE_EXPORT void Downloader_RemoveFileRetryCallback(uint64_t id);
FETCHCORE_EXPORT void Downloader_RemoveFileResultCallback(uint64_t id);
FETCHCORE_EXPORT void Downloader_RemoveAlreadyExistCallback(uint64_t id);
FETCHCORE_EXPORT void Downloader_RemoveCurlStatsCallback(uint64_t id);

#ifdef __cplusplus
}
#endif
