// The updater's start-up road with an order handler that gives up at once, as a rejected order
// does: the old launcher is started again before the event loop would run.
#include "Update.h"
#include "UpdaterStartup.h"

int main(int argc, char *argv[])
{
    return runUpdater(argc, argv, [](Update &window, const QString &) { window.processFailed(); });
}
