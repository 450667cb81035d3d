#pragma once

#include "widgetry_global.h"

namespace kite_components {

// The widget set's resource tree (":/kite_components/fonts", "imgs", "svgs"). A shared library
// registers it when it is loaded; a program that carries the static twin has to ask for it,
// because the linker may drop resource objects nothing refers to.
class WIDGETRY_EXPORT WidgetryResources
{
public:
    static void ensureRegistered();
};

} // namespace kite_components
