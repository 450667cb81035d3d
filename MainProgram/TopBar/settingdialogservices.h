#pragma once

class SettingLogUpload;
class SettingSpeedLimit;
class SettingUpdateCheck;

// The neighbours the settings dialog acts on, none of them owned by it; each must outlive
// the dialogs made with it.
struct SettingDialogServices
{
    SettingLogUpload *logUpload = nullptr;
    SettingUpdateCheck *updateCheck = nullptr;
    SettingSpeedLimit *speedLimit = nullptr;

    // The launcher's own: the log uploader, the update checker and the download engine.
    static SettingDialogServices launcherDefaults();
};
