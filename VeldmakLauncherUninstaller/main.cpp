/*
 * Starts the uninstaller with a factory that makes its window.
 */
#include "UninstallerStartup.h"
#include "VeldmakLauncherUninstaller.h"

int main(int argc, char *argv[])
{
    return runUninstaller(argc, argv, [] { return std::make_unique<VeldmakLauncherUninstaller>(); });
}
