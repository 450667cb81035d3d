/*
 * Turns plain C calls into calls on the shared download manager: null texts become empty strings,
 * int flags become bool, and bool results become 1 or 0. Callbacks travel the other way, through
 * lambdas that hold the C function and its userData and convert strings to char pointers and enums
 * to int before calling out. The lambdas keep userData as a bare pointer, so it must stay valid
 * for as long as the callback can still fire. Log and translate callbacks go to free setter
 * functions instead of the manager.
 */
#include "DownloaderCApi.h"

#include "DownloadGameManager.h"
#include "DownloadHooks.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Building a std::string from a null pointer is undefined behaviour, so null has to be turned into
// an empty string before it goes further.
std::string text(const char *value)
{
    return value ? std::string(value) : std::string();
}

DownloadGameManager *manager()
{
    return DownloadGameManager::instance();
}

// Size of the first try including the terminator, so translations of up to 2047 bytes need only
// one call.
constexpr int kTranslateBuffer = 2048;

// Calls the C translator with a fixed buffer, then once more with an exact one if the reported
// length does not fit: a length of 2048 leads to a second buffer of 2049 bytes, text plus NUL. The
// function may therefore run twice for one text and should answer the same both times; the second
// return value is ignored. A negative length gives back the key itself.
std::string translateThrough(DownloaderTranslateFunction function, void *userData, const char *context, const char *key)
{
    std::vector<char> buffer(kTranslateBuffer, '\0');
    const int length = function(context, key, buffer.data(), kTranslateBuffer, userData);
    if (length < 0)
        return text(key);
    if (length >= kTranslateBuffer) {
        std::vector<char> bigger(size_t(length) + 1, '\0');
        function(context, key, bigger.data(), length + 1, userData);
        // Forcing the last byte to NUL keeps the string construction inside the buffer even if the
        // callback wrote no terminator.
        bigger.back() = '\0';
        return std::string(bigger.data());
    }
    buffer.back() = '\0';
    return std::string(buffer.data());
}

} // namespace

extern "C" {

void Downloader_AddDownload(int supportResume, const char *url, const char *savePath, const char *md5,
                            const char *fullMd5, uint64_t size)
{
    // The last argument is left empty because the C interface has no parameter for it.
    manager()->addDownload(supportResume != 0, text(url), text(savePath), text(md5), text(fullMd5), size, {});
}

int Downloader_StartDownloads(int openCdnAuth)
{
    return manager()->startDownloads(openCdnAuth != 0, {}) ? 1 : 0;
}

int Downloader_StopDownload(void)
{
    return manager()->stopDownload({}) ? 1 : 0;
}

void Downloader_WaitForExit(void)
{
    manager()->waitForExit();
}

int Downloader_PreCheckServerSupport(const char *url, int openCdnAuth, const char *udid)
{
    // Called on the class, so this check does not go through manager().
    return DownloadGameManager::preCheckServerSupport(text(url), openCdnAuth != 0, text(udid)) ? 1 : 0;
}

void Downloader_SetUdid(const char *udid)
{
    manager()->setUdid(text(udid));
}

// The full length comes back even when the text was cut, so a caller can pass a null buffer first
// and then allocate that length plus one. With a bufferSize of 5 and a six-byte message, four
// bytes and a NUL are written and 6 is returned.
int Downloader_GetErrorString(int error, int curlcode, int mcurlcode, char *buffer, int bufferSize)
{
    const std::string message =
        DownloadGameManager::GetErrorStringByCode(DownloadGameError(error), CURLcode(curlcode), CURLMcode(mcurlcode));
    // Sizes below 1 must be kept out: a bufferSize of 0 would make the limit -1, which as size_t
    // is huge and would let the whole message be copied.
    if (buffer && bufferSize >= 1) {
        const size_t copied = std::min(message.size(), size_t(bufferSize - 1));
        std::memcpy(buffer, message.data(), copied);
        buffer[copied] = '\0';
    }
    return int(message.size());
}

void Downloader_SetLogCallback(DownloaderLogFunction function, void *userData)
{
    // Null is passed on as an empty callback, because a lambda around a null function would look
    // valid and crash when called.
    if (!function) {
        setDownloadLogCallback({});
        return;
    }
    setDownloadLogCallback([function, userData](DownloadLogLevel level, const std::string &line) {
        function(int(level), line.c_str(), userData);
    });
}

void Downloader_SetTranslateCallback(DownloaderTranslateFunction function, void *userData)
{
    if (!function) {
        setDownloadTranslateCallback({});
        return;
    }
    setDownloadTranslateCallback([function, userData](const char *context, const char *key) {
        return translateThrough(function, userData, context, key);
    });
}

uint64_t Downloader_AddStartedCallback(DownloaderStartedFunction function, void *userData)
{
    if (!function)
        return 0;
    return manager()->addDownloadStartedCallback(DownloadStartedCallback([function, userData] { function(userData); }));
}

uint64_t Downloader_AddProgressCallback(DownloaderProgressFunction function, void *userData)
{
    if (!function)
        return 0;
    return manager()->addDownloadProgressCallback(DownloadProgressCallback(
        [function, userData](int64_t downloaded, int64_t total) { function(downloaded, total, userData); }));
}

uint64_t Downloader_AddFinishedCallback(DownloaderFinishedFunction function, void *userData)
{
    if (!function)
        return 0;
    return manager()->addDownloadFinishedCallback(
        DownloadFinishedCallback([function, userData](bool success, ResultInfo info, const std::string &errorText) {
            // The record borrows its pointers from info and dies with this call, so the C side
            // must copy what it wants to keep. The task pointer and trace id are not passed on.
            const DownloaderResultInfo record{info.tagert_filepath.c_str(), int(info.resultcode), int(info.error),
                                              int(info.curlcode),           int(info.mcurlcode), info.filesz,
                                              info.url.c_str()};
            function(success ? 1 : 0, &record, errorText.c_str(), userData);
        }));
}

uint64_t Downloader_AddFileStartCallback(DownloaderFileFunction function, void *userData)
{
    if (!function)
        return 0;
    return manager()->addFileStartCallback(
        FileStartCallback([function, userData](const std::string &url) { function(url.c_str(), userData); }));
}

uint64_t Downloader_AddFileFinishCallback(DownloaderFileFunction function, void *userData)
{
    if (!function)
        return 0;
    return manager()->addFileFinishCallback(
        FileFinishCallback([function, userData](const std::string &url) { function(url.c_str(), userData); }));
}

uint64_t Downloader_AddFileRetryCallback(DownloaderFileRetryFunction function, void *userData)
{
    if (!function)
        return 0;
    return manager()->addFileRetryCallback(FileRetryCallback(
        [function, userData](const std::string &url, const DownloadGameError &error, const CURLcode &curl,
                             const CURLMcode &multi, uint64_t speed) {
            function(url.c_str(), int(error), int(curl), int(multi), speed, userData);
        }));
}

uint64_t Downloader_AddFileResultCallback(DownloaderFileResultFunction function, void *userData)
{
    if (!function)
        return 0;
    return manager()->addFileDownloadResultCallback(FileDownloadResultCallback(
        [function, userData](const std::string &url, DownloadResult result, const DownloadGameError &error,
                             const CURLcode &curl, const CURLMcode &multi, uint64_t speed) {
            // Enums cross as their numeric values: a failed download with a network error arrives
            // as result 2 and error 20.
            function(url.c_str(), int(result), int(error), int(curl), int(multi), speed, userData);
        }));
}

uint64_t Downloader_AddAlreadyExistCallback(DownloaderAlreadyExistFunction function, void *userData)
{
    if (!function)
        return 0;
    return manager()->addAlreadyExistFileCallback(
        AlreadyExistFileCallback([function, userData](uint64_t count) { function(count, userData); }));
}

uint64_t Downloader_AddCurlStatsCallback(DownloaderCurlStatsFunction function, void *userData)
{
    if (!function)
        return 0;
    return manager()->addCurlConnectionStatsCallback(CurlConnectionStatsCallback(
        [function, userData](int fresh, int reused) { function(fresh, reused, userData); }));
}

// Each kind of callback has its own removal method in the manager, so an id must go to the Remove
// function that matches the Add function it came from.
void Downloader_RemoveStartedCallback(uint64_t id) { manager()->removeDownloadStartedCallback(id); }
void Downloader_RemoveProgressCallback(uint64_t id) { manager()->removeDownloadProgressCallback(id); }
void Downloader_RemoveFinishedCallback(uint64_t id) { manager()->removeDownloadFinishedCallback(id); }
void Downloader_RemoveFileStartCallback(uint64_t id) { manager()->removeFileStartCallback(id); }
void Downloader_RemoveFileFinishCallback(uint64_t id) { manager()->removeFileFinishCallback(id); }
void Downloader_RemoveFileRetryCallback(uint64_t id) { manager()->removeFileRetryCallback(id); }
void Downloader_RemoveFileResultCallback(uint64_t id) { manager()->removeFileDownloadResultCallback(id); }
void Downloader_RemoveAlreadyExistCallback(uint64_t id) { manager()->removeAlreadyExistFileCallback(id); }
void Downloader_RemoveCurlStatsCallback(uint64_t id) { manager()->removeCurlConnectionStatsCallback(id); }

} // extern "C"
