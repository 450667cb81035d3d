#pragma once

// Small helpers shared by the manager's source files (its run, worker loop, settling and
// progress); not part of the engine's interface.

#include "DownloadHooks.h"
#include "DownloadLogLine.h"
#include "LogRedaction.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace managerlog {

inline int64_t nowNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline DownloadLogLine makeStepLine(DownloadLogLevel level, DownloadGameManagerStep step, const std::string &traceId)
{
    return DownloadLogLine(level, "[DownloadGameManager]: ", stepTag(step, traceId));
}

// A line that carries a run step; built only when the host writes its level.
#define stepLine(level, step, traceId)                                                                                 \
    for (bool fetchcoreLogOnce = downloadLogWanted(level); fetchcoreLogOnce; fetchcoreLogOnce = false)               \
        ::managerlog::makeStepLine(level, step, traceId)

inline std::string shown(const std::string &url)
{
    return logredaction::maskQuery(url);
}

inline void traceHandleOp(const char *operation, const char *stage, const std::string &url, const void *multi,
                          const void *easy, const void *task, int code, const char *codeText)
{
    if (!downloadLogWanted(DownloadLogLevel::Info))
        return;
    DownloadLogLine line(DownloadLogLevel::Info);
    line << "[DownloadGameManager][Trace]" << operation << stage << "url" << shown(url) << "easy" << easy << "multi"
         << multi << "task" << task;
    if (codeText)
        line << "code" << code << "codeStr" << codeText;
}

} // namespace managerlog
