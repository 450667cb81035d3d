#pragma once

#include "DownloadTypes.h"

#include <functional>
#include <string>

// The engine has no logging, translation or URL parsing of its own: the host lends them through
// these process-wide hooks, installed once at start-up.

using DownloadLogFunction = std::function<void(DownloadLogLevel, const std::string &)>;
using DownloadTranslateFunction = std::function<std::string(const char *context, const char *text)>;
using DownloadUrlPathFunction = std::function<std::string(const std::string &url)>;

FETCHCORE_EXPORT void setDownloadLogCallback(DownloadLogFunction sink);
FETCHCORE_EXPORT void writeDownloadLog(DownloadLogLevel level, const std::string &text);
// The lowest level the host writes (debug unless set). A line below it, and every line while
// no sink is installed, is never built: its items are not even evaluated (DownloadLogLine.h).
FETCHCORE_EXPORT void setDownloadLogLevel(DownloadLogLevel minimum);
FETCHCORE_EXPORT bool downloadLogWanted(DownloadLogLevel level);

FETCHCORE_EXPORT void setDownloadTranslateCallback(DownloadTranslateFunction hook);
FETCHCORE_EXPORT std::string translateDownloadText(const char *context, const char *text);

FETCHCORE_EXPORT void setUrlPathWithoutHostForHashCallback(DownloadUrlPathFunction hook);
FETCHCORE_EXPORT std::string urlPathWithoutHostForHash(const std::string &url);
// The rule used when no hook is installed (or the hook throws): the URL's path without scheme,
// host, port, query and fragment.
FETCHCORE_EXPORT std::string defaultUrlPathForHash(const std::string &url);

FETCHCORE_EXPORT const char *toString(DownloadGameManagerStep step);
FETCHCORE_EXPORT std::string stepTag(DownloadGameManagerStep step, const std::string &traceId);
