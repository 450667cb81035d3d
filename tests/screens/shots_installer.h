// The installer's windows and dialogs in fixed states, for tst_screens_installer. Each function
// makes its state, checks that what is pictured is whole and writes <name>.png.
#pragma once

#include <QString>

namespace installer_shots {

// The window's install page in a language; the progress page at 57 %; the finish page.
void installPage(const QString &language);
void progressPage();
void finishPage();
// The install-path dialog with room and without.
void pathDialog(bool room);
// The quick installation's lack-of-space dialog.
void lackSpaceDialog();
// The tip that the uninstaller was blocked, and the launcher's start failure.
void runningTip();
void startFailed();
// The start's notices: the agreement prompt, the installed-version prompt, a folder that cannot
// be made, and the two unpacking failures.
void agreementPrompt();
void alreadyInstalled();
void createDirFailed();
void extractFailed(bool diskFull);

} // namespace installer_shots
