#pragma once

// The launcher's crash dumps: "PC_CC_<seconds>.dmp" in the crash-dump folder below the main log
// folder, where the log-report manager and the crash monitor pick them up.
class ApplicationCrashHandler
{
public:
    // Installs the process-wide crash-signal handler; false when it could not be installed.
    static bool install();
};
