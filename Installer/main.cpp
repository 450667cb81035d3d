/*
 * Passes the command line and makeInstallerWindow to runInstaller, whose result is the exit code.
 */
#include "InstallerStartup.h"

int main(int argc, char *argv[])
{
    return runInstaller(argc, argv, makeInstallerWindow);
}
