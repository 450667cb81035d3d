#pragma once

#include "fetchcore_global.h"

#include <cstdint>

// Time limits of the transfers. The defaults are the product's; tests shorten them so that a
// stall or a slow host is seen in seconds instead of minutes.
struct FETCHCORE_EXPORT DownloadTuning
{
    int64_t stallMs = 60000;             // no new body bytes for this long after the first ones
    long lowSpeedLimit = 2048;           // bytes per second ...
    long lowSpeedTimeS = 30;             // ... sustained for this long ends the attempt
    long connectTimeoutS = 3;
    int64_t attemptTimeoutMs = 7200000;  // one attempt at most two hours
    long probeConnectTimeoutMs = 3000;
    long probeTimeoutMs = 5000;

    static DownloadTuning current();
    // Tests only: the engine of a shipped launcher always runs with the defaults.
    static void setForTesting(const DownloadTuning &tuning);
    static void resetForTesting();
};
