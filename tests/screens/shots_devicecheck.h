#pragma once

#include "shots_gamesettings.h"

#include <QString>

namespace shots {

// The device check's notices over the main window: the server's rejection with its fixed
// suffix ("device_check_rejected") and a result without its pass flag
// ("device_check_invalid_response").
void deviceCheckRejected(DialogSaver save);
void deviceCheckInvalidResponse(DialogSaver save);

// The game settings window's maintenance windows in the language: the uninstall confirmation
// ("uninstall_confirm_<lang>"), the repair's update-first notice ("repair_update_first_<lang>"),
// the tip that the game still runs ("uninstall_running_tip_<lang>") and the tip that there are
// no crash logs ("crash_log_tip_<lang>").
void uninstallConfirm(const QString &language, DialogSaver save);
void repairUpdateFirst(const QString &language, DialogSaver save);
void uninstallRunningTip(const QString &language, DialogSaver save);
void crashLogTip(const QString &language, DialogSaver save);
// The uninstall confirmation's busy view ("uninstall_busy_en_US").
void uninstallBusy(DialogSaver save);

} // namespace shots
