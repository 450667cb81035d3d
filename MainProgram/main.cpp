// The main launcher. The whole start-up and shutdown road lives in launcher_core, so that the
// tests can run it with a recording seam.
#include "LauncherRoad.h"

int main(int argc, char *argv[])
{
    return runLauncher(argc, argv);
}
