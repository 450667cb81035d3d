#pragma once

#include <QString>

// The crash-dump filter of the installer, the uninstaller and the updater: a crash on any thread
// leaves "PC_CC_<seconds>.dmp" in the "dmps" folder of the program's log module, where the log
// upload of a later start finds it, and the process ends by its signal. Installed before the
// application object exists; the folder is made at installation.
class ApplicationCrashHandler
{
public:
    enum class Module {
        Install,      // installer and uninstaller: "install", with "[Crash]" lines on stderr
        LaunchUpdate, // updater: "lanuch_update", silent
    };

    // False when the handler could not be installed (the program runs on without it).
    static bool install(Module module);

    // "install" or "lanuch_update" (spelled so: the log upload and the services know it so).
    static QString moduleName(Module module);
    // "<application data>/VeldmarkLauncherGlobal/Logs/<module>/dmps".
    static QString dumpFolder(Module module);
};
