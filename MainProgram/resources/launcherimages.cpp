#include "launcherimages.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE declares the registration function in the enclosing namespace, so it must be
// called from a function of the global one.
static void registerLauncherImages()
{
    Q_INIT_RESOURCE(launcher_images);
}

void LauncherImages::ensureRegistered()
{
    static const bool registered = [] {
        registerLauncherImages();
        return true;
    }();
    Q_UNUSED(registered);
}
