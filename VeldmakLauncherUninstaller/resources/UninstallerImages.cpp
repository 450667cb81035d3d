#include "UninstallerImages.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE declares the registration function in the enclosing namespace, so it must be
// called from a function of the global one.
static void registerUninstallerImages()
{
    Q_INIT_RESOURCE(uninstaller_images);
}

void UninstallerImages::ensureRegistered()
{
    static const bool registered = [] {
        registerUninstallerImages();
        return true;
    }();
    Q_UNUSED(registered);
}
