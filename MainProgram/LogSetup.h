#pragma once

#include "DownloadTypes.h"

#include <QString>
#include <QtGlobal>

#include <string>

// The launcher's logging set-up: log files and log uploads under the launcher's logs root, Qt's
// messages into the logger, and the download engine's log, translation and URL-path hooks.

// Points the logger and the log-report manager at the logs root ("MainApp" files, one per
// process and day, encrypted; upload records on) and then calls redirectDebugToFile().
void initLogging(const QString &language);
// Installs the logger's message handler and the three download-engine callbacks.
void redirectDebugToFile();
// One info line naming the build, the device, the language, the launch servers and the command
// line.
void logStartupBanner(const QString &language);

// The callbacks redirectDebugToFile() gives the download engine.
// Logs the UTF-8 text at the Qt level of 0 debug, 1 info, 2 warning, 3 critical; other levels
// are dropped.
void downloadLogCallback(DownloadLogLevel level, const std::string &text);
// The translation of text (the key) in context, as UTF-8; a null pointer counts as "".
std::string downloadTranslateCallback(const char *context, const char *text);
// The fully decoded path of the URL, so that one file on two content hosts shares its key;
// the input itself when it is no URL or has no path.
std::string urlPathForHashCallback(const std::string &url);
