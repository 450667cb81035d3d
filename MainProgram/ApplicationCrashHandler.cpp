/*
 * Sets the dump folder, module name and stderr logging, then leaves installing the handler to
 * CrashSignalWriter.
 */
#include "ApplicationCrashHandler.h"

#include "LauncherConstants.h"

#include "platform/CrashSignalWriter.h"

bool ApplicationCrashHandler::install()
{
    CrashSignalOptions options;
    options.dumpDir = launcher::crashDumpDir();
    options.module = QString::fromLatin1(launcher::kApplicationId);
    options.logToStderr = true;
    return CrashSignalWriter::install(options);
}
