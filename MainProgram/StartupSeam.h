#pragma once

#include <functional>

// The calls of the start-up road whose services have not joined the launcher yet, each empty
// until its service fills it (an empty entry is skipped), and an optional observer of the
// road's numbered steps.
struct StartupSeam
{
    // Start-up step 14: old log files deleted, each log folder trimmed to its limit.
    std::function<void()> cleanupOldLogs;
    // Start-up step 15: local download results of an earlier run cleared.
    std::function<void()> clearLocalResultsOnStartup;

    // Told the number of each start-up step just before it runs, and of each shutdown step.
    std::function<void(int step)> startupStep;
    std::function<void(int step)> shutdownStep;
};
