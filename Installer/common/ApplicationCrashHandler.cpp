/*
 * Turns a module value into a dump folder and writer options, makes the folder, then returns the
 * result of CrashSignalWriter::install unchanged.
 */
#include "ApplicationCrashHandler.h"

#include "platform/CrashSignalWriter.h"
#include "platform/PlatformPaths.h"

#include <QDir>

bool ApplicationCrashHandler::install(Module module)
{
    CrashSignalOptions options;
    options.dumpDir = dumpFolder(module);
    options.module = moduleName(module);
    options.logToStderr = module == Module::Install;
    // The path is several levels deep; mkpath makes the missing parents too and accepts a folder
    // that exists.
    QDir().mkpath(options.dumpDir);
    return CrashSignalWriter::install(options);
}

QString ApplicationCrashHandler::moduleName(Module module)
{
    return module == Module::Install ? QStringLiteral("install") : QStringLiteral("lanuch_update");
}

QString ApplicationCrashHandler::dumpFolder(Module module)
{
    return PlatformPaths::appDataRoot() + QStringLiteral("/VeldmarkLauncherGlobal/Logs/") + moduleName(module)
           + QStringLiteral("/dmps");
}
