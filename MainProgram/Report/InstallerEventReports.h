#pragma once

#include <QString>

// Event "installer": the launcher's own update prompt and update check. "type" is "1" for a
// forced update, "0" otherwise.
void reportLauncherUpdatePanel(const QString &subCategory, const QString &updateVersion, const QString &type);
// "network_check": "1" when the network is unreachable; "disk_space_check": "0" passed, "1"
// failed, empty when the check did not run (then it stays out of the event).
void reportLauncherUpdatePanelClickStart(const QString &updateVersion, const QString &type,
                                         const QString &networkCheck, const QString &diskSpaceCheck = {});
void reportLauncherUpdateProgressCheckState(const QString &updateVersion, const QString &type);
