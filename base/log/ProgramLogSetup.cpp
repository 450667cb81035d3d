#include "log/ProgramLogSetup.h"

#include "log/Logger.h"
#include "log/NxSDKLogReportManager.h"
#include "platform/PlatformPaths.h"

#include <QDir>

namespace program_log {

void start(const QString &folder, const QString &key, LoggerSplitType split, const QString &language)
{
    QDir().mkpath(folder);
    Logger::instance()->initialize(folder, split, key, true, true);
    NxSDKLogReportManager &reports = NxSDKLogReportManager::instance();
    reports.SetLogBaseDir(folder);
    reports.SetLang(language);
    reports.SetKey(key);
    // Again, for a logger set up earlier in the process whose handler was replaced since.
    qInstallMessageHandler(&Logger::messageHandler);
}

QString logsRoot()
{
    return PlatformPaths::appDataRoot() + QStringLiteral("/VeldmarkLauncherGlobal/Logs/");
}

QString dumpFolder(const QString &key)
{
    return logsRoot() + key + QStringLiteral("/dmps");
}

} // namespace program_log
