// The updater's window and notices in fixed states, for tst_screens_update. Each function makes
// its state, checks that what is pictured is whole and writes <name>.png.
#pragma once

#include <QString>

class QWidget;
class Update;
namespace kite_components {
class KiteSmallInformationDialog;
}

namespace updater_shots {

// What every updater shot shares: the language, saving over the backdrop that the translucent
// window needs, and the window's notice of a name.
void useLanguage(const QString &language);
void saveWindow(Update &window, const QString &name);
void saveDialogOverWindow(QWidget &window, QWidget &dialog, const QString &name);
kite_components::KiteSmallInformationDialog *dialogNamed(QWidget &window, const QString &name);

// Before the download; downloading at 37.25 %; extracting.
void windowIdle();
void windowDownloading();
void windowExtracting();
// The old launcher could not be started again; a launcher tried to start during the update.
void processFailed();
void updaterRunningTip();

} // namespace updater_shots
