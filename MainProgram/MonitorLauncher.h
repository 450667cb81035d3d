#pragma once

#include <QString>

// The crash monitor's start: the monitor watches this launcher from its own process and, when
// the launcher ends by a crash, uploads the dumps the crash handler wrote. Everything the monitor
// needs travels in one encrypted argument.
struct MonitorOptionValues
{
    qint64 targetPid = 0;
    QString targetExe;
    QString workDir;
    QString dumpDir;
    QString logDir;
    QString uploadUrl;
    QString bundleName;
    QString appVersion;
    QString language;
    QString uploadParamsApp;
};

// The values of this process: its pid, the program folder, the launcher folders, the build's
// log service and identity, and the language of this run (startupLanguage).
MonitorOptionValues currentMonitorOptionValues();

// The option string, every placeholder filled in one pass. Empty when a value holds a double
// quote: the monitor groups its options by quotes and knows no escape, so such a value could
// add options of its own.
QString monitorOptionString(const MonitorOptionValues &values);

// Starts "<program folder>/VeldmarkMonitorGlobal -e <Base64 of the encrypted option string>"
// detached. True when the monitor process was started; every failure is one warning line.
bool launchMonitor();
