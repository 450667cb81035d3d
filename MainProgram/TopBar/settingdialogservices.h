#pragma once

#include "Setting/updatelogservices.h"
#include "TopBar/settingdevicefacts.h"

#include <functional>

class QString;
class QWidget;
class SettingLogUpload;
class SettingSpeedLimit;
class SettingUpdateCheck;

// The neighbours the settings dialog acts on, none of them owned by it; each must outlive
// the dialogs made with it.
struct SettingDialogServices
{
    using KeyActionCheck = std::function<bool(const QString &traceId, const QString &action, QWidget *parent)>;

    SettingLogUpload *logUpload = nullptr;
    SettingUpdateCheck *updateCheck = nullptr;
    SettingSpeedLimit *speedLimit = nullptr;
    // The pre-check of a key action (the launcher update check); empty lets every action go on.
    KeyActionCheck keyActionAllowed;
    // The About page's device facts, asked once per page.
    std::function<SettingDeviceFacts()> deviceFacts = SettingDeviceFacts::read;
    // What the change-log dialog asks through, asked when it opens.
    std::function<UpdateLogServices()> updateLog = UpdateLogServices::launcherDefaults;
    // Whether this build talks to the release services (the update check is offered only then).
    bool releaseEnv = true;

    // The launcher's own: the log uploader, the update checker, the download engine, the login
    // service's pre-check, this machine's facts and the build's environment.
    static SettingDialogServices launcherDefaults();
};
