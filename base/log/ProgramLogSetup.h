#pragma once

#include "groundkit_global.h"

#include <QString>

// Where the programs of the suite keep their logs and crash dumps: each program below one logs
// root, in a folder named by its log key.
namespace program_log {

// "<application data>/VeldmarkLauncherGlobal/Logs/", with the trailing "/".
GROUNDKIT_EXPORT QString logsRoot();

// "<logs root><key>/dmps": the crash dumps of the program that logs under key, where the log
// upload of a later start finds them.
GROUNDKIT_EXPORT QString dumpFolder(const QString &key);

} // namespace program_log
