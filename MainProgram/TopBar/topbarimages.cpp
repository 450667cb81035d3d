#include "TopBar/topbarimages.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE declares the registration function in the enclosing namespace, so it must be
// called from a function of the global one.
static void registerTopBarImages()
{
    Q_INIT_RESOURCE(topbar_images);
}

void TopBarImages::ensureRegistered()
{
    static const bool registered = [] {
        registerTopBarImages();
        return true;
    }();
    Q_UNUSED(registered);
}
