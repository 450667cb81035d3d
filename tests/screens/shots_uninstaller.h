// The uninstaller's window and dialogs in fixed states, for tst_screens_uninstaller. Each
// function makes its state, checks that what is pictured is whole and writes <name>.png.
#pragma once

namespace uninstaller_shots {

// The choose page as it opens and with "delete game source" ticked; the progress page at
// 42.00 %; the done page.
void choosePage();
void choosePageGameChecked();
void progressPage();
void donePage();
// The tip that the installer was blocked.
void runningTip();

} // namespace uninstaller_shots
