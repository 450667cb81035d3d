#include "log/ProgramLogSetup.h"

#include "platform/PlatformPaths.h"

namespace program_log {

QString logsRoot()
{
    return PlatformPaths::appDataRoot() + QStringLiteral("/VeldmarkLauncherGlobal/Logs/");
}

QString dumpFolder(const QString &key)
{
    return logsRoot() + key + QStringLiteral("/dmps");
}

} // namespace program_log
