#include "WidgetryResources.h"

#include <QtCore/qglobal.h>

// Q_INIT_RESOURCE declares the registration function in the enclosing namespace, so it must be
// called from a function of the global one.
static void registerWidgetryResources()
{
    Q_INIT_RESOURCE(kite_components);
    Q_INIT_RESOURCE(kite_components_fonts);
}

namespace kite_components {

void WidgetryResources::ensureRegistered()
{
    static const bool registered = [] {
        registerWidgetryResources();
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace kite_components
