/*
 * Runs the updater, passing each order handed over to the window's analysis.
 */
#include "Update.h"
#include "UpdaterStartup.h"

int main(int argc, char *argv[])
{
    return runUpdater(argc, argv, [](Update &window, const QString &order) { window.analysisLauncherUpdateInfo(order); });
}
