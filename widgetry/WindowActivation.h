#pragma once

#include "widgetry_global.h"

class QWidget;

namespace kite_components {

// Restores the window from minimised, shows it, raises it and asks for the focus; the window
// manager has the last word. Nothing for a null widget.
WIDGETRY_EXPORT void bringWindowToFront(QWidget *widget);

// What an activation request from another start does to the installer's, the uninstaller's
// and the updater's windows: shown normal, raised, activated, then brought to the front as
// above. Nothing for a null widget.
WIDGETRY_EXPORT void activateOnRequest(QWidget *window);

} // namespace kite_components
