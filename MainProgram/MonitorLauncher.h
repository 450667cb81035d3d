#pragma once

#include <QString>
#include <QStringList>

#include <future>
#include <optional>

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

// The monitor's program and its two arguments, "-e" and the Base64 of the encrypted option
// string; none (and one warning line) when the monitor is missing or its options cannot be
// made.
struct MonitorStart
{
    QString program;
    QStringList arguments;
};
std::optional<MonitorStart> prepareMonitorStart();
// Starts it detached; waits until the new process runs the program or failed to. True when it
// was started; a failure is one warning line.
bool startMonitorProcess(const MonitorStart &start);

// Starts "<program folder>/VeldmarkMonitorGlobal -e <Base64 of the encrypted option string>"
// detached. True when the monitor process was started; every failure is one warning line.
bool launchMonitor();
// The same, its options made on the calling thread and the process started on a thread of
// its own, so that the caller does not wait for the new process; the future tells the result.
std::future<bool> launchMonitorInBackground();
