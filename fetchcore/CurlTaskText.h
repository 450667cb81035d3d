#pragma once

// Small text and option helpers shared by the transfer's source files; not part of the
// engine's interface.

#include "CurlDownloadGameTask.h"

#include <cctype>
#include <string>

namespace tasktext {

constexpr size_t kResumeHashChunk = 10485760;
constexpr int kFileWaitMs = 1000;
// How much a transfer writes before it starts the write-back of what it wrote.
constexpr int64_t kWriteBehindBytes = 1048576;

inline std::string trimRight(std::string text)
{
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
        text.pop_back();
    return text;
}

inline std::string trimBlanks(const std::string &text)
{
    size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    return trimRight(text.substr(start));
}

inline bool sameNameIgnoringCase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Both protocol lists are limited so a redirect can never lead a transfer to file://, ftp:// or
// anything else libcurl speaks, and redirects are bounded: a URL that redirects to itself must
// end as a failure, not as thousands of requests.
inline void restrictProtocols(CURL *easy)
{
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, CurlDownloadGameTask::kMaxRedirects);
}

} // namespace tasktext
