#pragma once

// Time limits of the identity-token client. The defaults are the product's; tests shorten them
// so that a time-out or a retry is seen in a second instead of hours.
struct AccountDataTuning
{
    int pollIntervalMs = 7200000;  // a new token every two hours
    int retryDelayMs = 5000;       // a failed attempt is retried once after this
    int transferTimeoutMs = 10000; // one issue request at most this long

    static AccountDataTuning current();
    // Tests only: a shipped launcher always runs with the defaults. The intervals are read when
    // a manager is made, the transfer time-out at every request.
    static void setForTesting(const AccountDataTuning &tuning);
    static void resetForTesting();
};
