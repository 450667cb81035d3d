#pragma once

#include "Game/Model/gamedownloadstats.h"
#include "platform/SafeRemoval.h"

#include <QtGlobal>

#include <functional>
#include <memory>

class GameDialogHost;
class NxSDKSetting;
class RequestSourceClient;
class UpdateStateMachine;

// What the game model talks to. A member left empty takes the process's own: the launch-server
// client, the settings store, the update state machine, the wall clock in ms since the epoch, the
// statistics this build's environment keeps (development and test builds only, so none in a
// release build), and the system's own calls for the removal of the downloaded volumes. The
// notices go through dialogHost, which the views give; without one they are not shown.
struct GameModelServices
{
    RequestSourceClient *requestSource = nullptr;
    NxSDKSetting *settings = nullptr;
    UpdateStateMachine *machine = nullptr;
    std::shared_ptr<GameDialogHost> dialogHost;
    std::function<qint64()> clock;
    GameDownloadStatsFactory statsFactory;
    // Called from a pool thread while the downloaded volumes are removed.
    std::shared_ptr<const SafeRemoval::FileOperations> removal;

    // A copy with every empty member filled by the process's default.
    GameModelServices completed() const;
};
