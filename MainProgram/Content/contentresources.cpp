#include "contentresources.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE declares the registration function in the enclosing namespace, so it must be
// called from a function of the global one.
static void registerContentResources()
{
    Q_INIT_RESOURCE(content_resources);
}

void ContentResources::ensureRegistered()
{
    static const bool registered = [] {
        registerContentResources();
        return true;
    }();
    Q_UNUSED(registered);
}
