#pragma once

#include "widgetry_global.h"

namespace kite_components {

class KiteWindow;

// The dark frame of the installer's and the game menu's dialogs: rounded title and content
// frames in near-black, the title text in grey, a grey border round the content and no line
// under the title. Nothing for a null window; a title contents frame without the title label
// still gets the rest.
WIDGETRY_EXPORT void applyDarkDialogFrame(KiteWindow *window);

} // namespace kite_components
