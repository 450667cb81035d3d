// The update flow's notices over the updater's window, for tst_screens_update: the failed
// download, the failed extraction (any error, and a full disk) and the new version's stub that
// could not be started. Each function makes its state, checks that what is pictured is whole
// and writes <name>.png.
#pragma once

namespace updateflow_shots {

void downloadFailed();
void extractError();
void extractErrorDiskFull();
void openLauncherFailed();

} // namespace updateflow_shots
