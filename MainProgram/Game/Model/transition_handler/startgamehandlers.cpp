/*
 * Decides where StartGame leads once the server, the user or an uninstallation reports something.
 * Each rule checks state and event first and leaves the context alone when it refuses. A refused
 * or failed resource check also drops both update flags.
 */
#include "Game/Model/transition_handler/startgamehandlers.h"

#include "Game/Model/game_status_context.h"
#include "Game/Model/transition_handler/transitionrules.h"

using namespace transitionrules;

bool ReadyToUpdateGameHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    // A successful check with nothing due is not taken, so the state stays StartGame.
    if (context.currentState() != StartGame || event != ResourceFetchSuccess || !updateDue(context))
        return false;
    context.setCurrentState(UpdateGame);
    return true;
}

bool ReadyToGetGameHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != StartGame || event != GameUninstallSucceed)
        return false;
    context.setCurrentState(GetGame);
    return true;
}

bool ReadyToDeviceCheckingHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != StartGame || event != UserClickedStart)
        return false;
    // This bypasses enterDeviceCheck: the updating flag is neither tested nor raised, and no
    // source is recorded. StartGame must be recorded before the event arrives, or the
    // ResourceFetching rules would treat the start as an install.
    context.setCurrentState(DeviceValidChecking);
    return true;
}

bool StartGameToMaintainingHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != StartGame || event != UserFetchingResourceDiffServerForbiddenStopDonwload)
        return false;
    context.setCurrentState(Maintaining);
    // Otherwise a flag left from the previous check could still make updateDue true.
    clearUpdate(context);
    return true;
}

bool StartGameToWaitingHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != StartGame || event != ResourceFetchFailed)
        return false;
    context.setCurrentState(Detecting);
    clearUpdate(context);
    return true;
}
