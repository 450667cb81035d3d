#pragma once

#include "widgetry_global.h"

namespace kite_components {

class KiteDialog;

// Look of the left (No) button of the information dialogs; every value but LeftButtonGrey gives
// the dark look.
enum InformationDialogLeftButtonStyle : int { LeftButtonDark = 0, LeftButtonGrey = 1 };

// The look and the button layout that every information dialog shares, whatever its base.
namespace information_dialog {

// Dark title bar and body, pill buttons, the grey left button; run at the end of construction.
void ApplyStyling(KiteDialog &dialog);
void StyleLeftButton(KiteDialog &dialog, InformationDialogLeftButtonStyle style);
// Spreads the visible buttons evenly across the row: equal outer margins and gap.
void SpreadButtons(KiteDialog &dialog);

} // namespace information_dialog
} // namespace kite_components
