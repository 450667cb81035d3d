#include "TopBar/settingdialogservices.h"

#include "Login/loginservice.h"
#include "NxSDKTools/NxSDKTools.h"
#include "TopBar/settinglogupload.h"
#include "TopBar/settingspeedlimit.h"
#include "TopBar/settingupdatecheck.h"

SettingDialogServices SettingDialogServices::launcherDefaults()
{
    SettingDialogServices services;
    services.logUpload = SettingLogUpload::launcherDefault();
    services.updateCheck = SettingUpdateCheck::launcherDefault();
    services.speedLimit = SettingSpeedLimit::launcherDefault();
    services.keyActionAllowed = [](const QString &traceId, const QString &action, QWidget *parent) {
        return NxSDKLoginService::instance().CheckKeyActionAllowed(traceId, action, parent);
    };
    services.releaseEnv = NxSDKTools::isReleaseEnv();
    return services;
}
