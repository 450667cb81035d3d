/*
 * Supplies the texts of the statistics report: names for numeric codes, a short key for a
 * failure's reason, parts cut out of a URL, and time stamps. No state is kept between calls. The
 * name functions have a default for unknown codes and so never return an empty string. reasonKey()
 * compares against the exact names they return, so a name changed in one place must be changed in
 * the other.
 */
#include "DownloadStatsText.h"

#include <cctype>
#include <cstdio>
#include <ctime>

std::string DownloadStatsText::errorTypeName(int error)
{
    switch (error) {
    case 0: return "unknown";
    case 1: return "Downloaded";
    case 2: return "InitCurlHandlerFailed";
    case 3: return "DirCreateFailed";
    case 4: return "SpaceNotEnough";
    case 5: return "OpenFileFailed";
    case 6: return "FileCheckFailed";
    case 7: return "Stopped";
    case 8: return "AuthenticationFailed";
    case 20: return "NetworkError";
    default: return "Other";
    }
}

std::string DownloadStatsText::curlHint(int curlCode)
{
    switch (curlCode) {
    // With code 0 curl itself saw no error, so a failure that carries it came from elsewhere, such
    // as the HTTP status.
    case 0: return "OK_or_HttpStatusFail";
    case 6: return "CouldntResolveHost";
    case 7: return "CouldntConnect";
    case 28: return "OperationTimeout";
    case 35: return "SSLConnectError";
    case 52: return "GotNothing";
    case 56: return "RecvError";
    default: return "CurlOther";
    }
}

std::string DownloadStatsText::resultName(int result)
{
    switch (result) {
    case 1: return "NeednotDownload";
    case 2: return "DownloadFailed";
    case 3: return "DownloadSucceed";
    default: return "Unknown";
    }
}

namespace {

// Returns the characters after the label up to the next white space: "type=" in "type=NetworkError
// curl=28" gives "NetworkError". A missing label gives an empty string.
std::string valueAfter(const std::string &text, const std::string &label)
{
    const size_t at = text.find(label);
    if (at == std::string::npos)
        return {};
    size_t end = at + label.size();
    // The cast matters for bytes above 127, as isspace() is undefined for negative values.
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
        ++end;
    return text.substr(at + label.size(), end - at - label.size());
}

std::string httpKey(const std::string &reason)
{
    const size_t at = reason.find("HTTP");
    if (at == std::string::npos)
        return {};
    size_t pos = at + 4;
    // Skips the separators, so "HTTP 404" and "HTTP: 404" both end up as "HTTP404".
    while (pos < reason.size() && (reason[pos] == '/' || reason[pos] == ' ' || reason[pos] == ':'))
        ++pos;
    if (pos + 3 > reason.size())
        return {};
    for (size_t i = pos; i < pos + 3; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(reason[i])))
            return {};
    }
    return "HTTP" + reason.substr(pos, 3);
}

} // namespace

// Goes from the most telling cause to the least: HTTP status, timeout, a specific type name, a
// specific hint, then the general type name and the bare codes. NetworkError with hint
// CouldntConnect gives "CouldntConnect", because the general type is passed over at first; with
// hint CurlOther it gives "NetworkError".
std::string DownloadStatsText::reasonKey(const std::string &typeName, const std::string &hint, const std::string &reason,
                                         int error, int curlCode)
{
    const std::string t = typeName.empty() ? valueAfter(reason, "type=") : typeName;
    const std::string h = hint.empty() ? valueAfter(reason, "curlHint=") : hint;
    if (const std::string http = httpKey(reason); !http.empty())
        return http;
    if (curlCode == 28 || h == "OperationTimeout" || h == "Timeout")
        return "Timeout";
    if (!t.empty() && t != "unknown" && t != "Other" && t != "NetworkError")
        return t;
    if (!h.empty() && h != "OK_or_HttpStatusFail" && h != "CurlOther")
        return h;
    if (!t.empty())
        return t;
    if (error != 0)
        return "err" + std::to_string(error);
    if (curlCode != 0)
        return "curl" + std::to_string(curlCode);
    return "Unknown";
}

std::string DownloadStatsText::fileKey(const std::string &url)
{
    const std::string rest = url.substr(0, url.find('?'));
    const size_t slash = rest.rfind('/');
    // "a/b.pak?x=1" gives "b.pak". With nothing after the last slash, as in "a/b/", the text
    // before the '?' is returned whole.
    if (slash != std::string::npos && slash + 1 < rest.size())
        return rest.substr(slash + 1);
    return rest;
}

std::string DownloadStatsText::contentHost(const std::string &url)
{
    if (url.size() < 3)
        return {};
    const size_t scheme = url.find("://");
    // Without a scheme the host is empty, and the report's host list skips it.
    if (scheme == std::string::npos)
        return {};
    const size_t start = scheme + 3;
    // A port stays in the result, since only these three characters end the host.
    const size_t end = url.find_first_of("/?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string DownloadStatsText::utcTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[80];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions: month 0 prints as 01.
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

std::string DownloadStatsText::localTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[32];
    // Carries no zone mark, so it cannot be compared directly with the UTC stamps, which end in Z.
    std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}
