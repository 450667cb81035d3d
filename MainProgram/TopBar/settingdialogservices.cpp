/*
 * Bundles the process-wide default neighbours of the settings dialog, listed in the order of the
 * struct's fields.
 */
#include "TopBar/settingdialogservices.h"

#include "TopBar/settinglogupload.h"
#include "TopBar/settingspeedlimit.h"
#include "TopBar/settingupdatecheck.h"

SettingDialogServices SettingDialogServices::launcherDefaults()
{
    return {SettingLogUpload::launcherDefault(), SettingUpdateCheck::launcherDefault(),
            SettingSpeedLimit::launcherDefault()};
}
