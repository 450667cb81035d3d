#include "InstallerImages.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE declares the registration function in the enclosing namespace, so it must be
// called from a function of the global one.
static void registerInstallerImages()
{
    Q_INIT_RESOURCE(installer_images);
}

void InstallerImages::ensureRegistered()
{
    static const bool registered = [] {
        registerInstallerImages();
        return true;
    }();
    Q_UNUSED(registered);
}
