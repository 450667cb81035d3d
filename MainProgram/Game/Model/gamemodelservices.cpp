#include "Game/Model/gamemodelservices.h"

#include "Game/Model/launcherdialoghost.h"
#include "Game/Model/updatestatemachine.h"
#include "NetWork/DownloadStats/DownloadStatsSessionAdapter.h"
#include "NetWork/NxSDKRequestSourceInfo.h"
#include "Setting/NxSDKSetting.h"

#include <QDateTime>

GameModelServices GameModelServices::completed(QObject *anchor) const
{
    GameModelServices done = *this;
    if (!done.requestSource)
        done.requestSource = &NxSDKRequestSourceInfo::instance();
    if (!done.settings)
        done.settings = NxSDKSetting::instance();
    if (!done.machine)
        done.machine = UpdateStateMachine::instance();
    if (!done.dialogHost)
        done.dialogHost = std::make_shared<LauncherDialogHost>(anchor);
    if (!done.clock)
        done.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (!done.removal)
        done.removal = std::make_shared<SafeRemoval::FileOperations>();
    if (!done.statsFactory)
        done.statsFactory = downloadStatsFactoryForThisBuild();
    return done;
}
