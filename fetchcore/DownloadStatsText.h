#pragma once

#include "fetchcore_global.h"

#include <string>

// The small texts of the download statistics: names of codes, keys of URLs and reasons, times.
class FETCHCORE_EXPORT DownloadStatsText
{
public:
    DownloadStatsText() = delete;

    static std::string errorTypeName(int error);
    static std::string curlHint(int curlCode);
    static std::string resultName(int result);
    static std::string reasonKey(const std::string &typeName, const std::string &curlHint, const std::string &reason,
                                 int error, int curlCode);
    static std::string fileKey(const std::string &url);
    static std::string contentHost(const std::string &url);
    static std::string utcTimeText();   // 2026-03-07T09:05:01Z
    static std::string localTimeText(); // 2026-03-07 17:05:01
};
