// The resume probe: one small blocking range request that tells whether a host serves ranges.
#include "CurlDownloadGameTask.h"

#include "ContentTrust.h"
#include "CurlTaskText.h"
#include "DownloadLogLine.h"
#include "DownloadTuning.h"
#include "LogRedaction.h"

#include <chrono>

using namespace tasktext;

namespace {

// Asks a server for two bytes of a URL and reports true when the answer is a 206 with a
// Content-Range header. The request blocks the calling thread until it completes or times out.
// Callbacks gather the headers in one string, drop the body and log the trace with masking, and
// the verdict is then drawn from status and headers. A failed setup, transfer or check all give
// false.
size_t collectHeaders(char *data, size_t size, size_t count, void *buffer)
{
    static_cast<std::string *>(buffer)->append(data, size * count);
    return size * count;
}

// Claiming the full size keeps libcurl from failing the transfer; without a write function it
// would print the body to stdout.
size_t dropBody(char *, size_t size, size_t count, void *)
{
    return size * count;
}

int probeDebug(CURL *, curl_infotype kind, char *data, size_t size, void *)
{
    if (kind != CURLINFO_TEXT && kind != CURLINFO_HEADER_OUT)
        return 0;
    const std::string text = (data && size > 0) ? std::string(data, size) : std::string();
    if (kind == CURLINFO_TEXT)
        logDebug() << "== curl info: " << logredaction::maskQuery(text);
    else if (kind == CURLINFO_HEADER_OUT)
        logDebug() << "== Send header: " << logredaction::redactHeaderTrace(text);
    return 0;
}

} // namespace

bool CurlDownloadGameTask::preCheckServerSupport(const std::string &url, bool openCdnAuth, const std::string &udid)
{
    const std::string shownUrl = logredaction::maskQuery(url);
    CURL *easy = curl_easy_init();
    if (!easy) {
        logDebug() << "[CurlDownloadGameTask] preCheckServerSupport curl init failed" << shownUrl;
        return false;
    }
    const auto started = std::chrono::steady_clock::now();
    logInfo() << "[CurlDownloadGameTask] preCheckServerSupport begin";
    const DownloadTuning tuning = DownloadTuning::current();
    std::string headers;
    curl_slist *lines = nullptr;
    // The device id goes out only to hosts that need CDN authentication, as on the download path.
    if (openCdnAuth) {
        lines = curl_slist_append(lines, "sdk-appid: veld");
        // curl_slist_append copies the text, so the temporary string may end with this statement.
        lines = curl_slist_append(lines, ("sdk-udid: " + udid).c_str());
    }
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, tuning.probeConnectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, tuning.probeTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    restrictProtocols(easy);
    // Keeps libcurl from using signals for timeouts, which is needed in a program with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    // libcurl keeps a pointer to this list, not a copy, so the list is freed after the handle on
    // both exits below.
    if (lines)
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, lines);
    // Both ends are inclusive, so this asks for 2 bytes, the length checked below. A server that
    // ignores ranges answers 200 instead.
    curl_easy_setopt(easy, CURLOPT_RANGE, "1-2");
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &collectHeaders);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &headers);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &dropBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);
    // libcurl calls the debug function just in verbose mode.
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &probeDebug);
    contenttrust::apply(easy);
    const CURLcode result = curl_easy_perform(easy);
    const int64_t costMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    if (costMs > 3000)
        logInfo() << "[CurlDownloadGameTask] preCheckServerSupport cost time" << costMs;
    if (result != CURLE_OK) {
        curl_easy_cleanup(easy);
        curl_slist_free_all(lines);
        if (result == CURLE_OPERATION_TIMEDOUT)
            logDebug() << "[CurlDownloadGameTask] preCheckServerSupport res is CURLE_OPERATION_TIMEDOUT" << shownUrl;
        else
            logDebug() << "[CurlDownloadGameTask] preCheckServerSupport res is " << int(result) << " url is " << shownUrl;
        return false;
    }
    // Status and length have to be read before the cleanup frees the handle.
    long status = 0;
    if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        status = 0;
    // HTTP/2 sends header names in lower case, hence the second spelling.
    const bool hasRange = headers.find("Content-Range: bytes") != std::string::npos
                          || headers.find("content-range: bytes") != std::string::npos;
    // -1 stands for an unknown length, as in libcurl itself.
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK)
        length = -1;
    curl_easy_cleanup(easy);
    curl_slist_free_all(lines);
    if (status == 206 && hasRange) {
        // An unexpected length is logged but does not change the verdict; an unknown one is not
        // reported.
        if (length >= 0 && length != 2)
            logWarning() << "[CurlDownloadGameTask] preCheckServerSupport content length mismatch:" << int64_t(length)
                         << "url:" << shownUrl;
        return true;
    }
    logInfo() << "[CurlDownloadGameTask] preCheckServerSupport range check failed, http:" << status
              << "has Content-Range:" << hasRange << "content length:" << int64_t(length);
    return false;
}
