// The updater's window and notices in fixed states, for tst_screens_update. Each function makes
// its state, checks that what is pictured is whole and writes <name>.png.
#pragma once

namespace updater_shots {

// Before the download; downloading at 37.25 %; extracting.
void windowIdle();
void windowDownloading();
void windowExtracting();
// The old launcher could not be started again; a launcher tried to start during the update.
void processFailed();
void updaterRunningTip();

} // namespace updater_shots
