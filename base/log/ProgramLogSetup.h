#pragma once

#include "groundkit_global.h"
#include "log/BaseLoggerWorker.h"

#include <QString>

// The log set-up every program of the suite makes at start-up, and where the programs keep
// their logs and crash dumps: each program below one logs root, in a folder named by its log
// key.
namespace program_log {

// Points the logger at folder (made when missing): the files of key, split as split asks,
// local lines encrypted, the upload writer on; the log-report manager sends from the same
// folder under the key in language; Qt's messages go to the logger.
GROUNDKIT_EXPORT void start(const QString &folder, const QString &key, LoggerSplitType split,
                            const QString &language);

// "<application data>/VeldmarkLauncherGlobal/Logs/", with the trailing "/".
GROUNDKIT_EXPORT QString logsRoot();

// "<logs root><key>/dmps": the crash dumps of the program that logs under key, where the log
// upload of a later start finds them.
GROUNDKIT_EXPORT QString dumpFolder(const QString &key);

} // namespace program_log
