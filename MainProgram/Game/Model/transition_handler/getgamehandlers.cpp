/*
 * Decides where GetGame leads. Each handler tests state and event before it touches the context,
 * so a refusal changes nothing and the chain can try the next rule. Refused or failed resource
 * checks also drop the update flags, while a download click goes through enterDeviceCheck, which
 * records GetGame so that a failed check can come back here.
 */
#include "Game/Model/transition_handler/getgamehandlers.h"

#include "Game/Model/game_status_context.h"
#include "Game/Model/transition_handler/transitionrules.h"

using namespace transitionrules;

bool GetGameToMaintainingHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != GetGame || event != UserFetchingResourceDiffServerForbiddenStopDonwload)
        return false;
    context.setCurrentState(Maintaining);
    // With both flags false, updateDue stays false until one of them is set again.
    clearUpdate(context);
    return true;
}

bool GetGameToWaitingHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != GetGame || event != ResourceFetchFailed)
        return false;
    context.setCurrentState(Detecting);
    clearUpdate(context);
    return true;
}

bool GetGameToStartGameHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != GetGame)
        return false;
    switch (event) {
    case UserClickRelatedGame:
        // The state stays GetGame, yet true is returned so that no later handler sees the event.
        context.SetGameRelating(true);
        return true;
    case UserRelatedGameCanceled:
        context.SetGameRelating(false);
        return true;
    case UserRelatedGameFinished:
        context.SetGameRelating(false);
        context.setCurrentState(StartGame);
        clearUpdate(context);
        return true;
    default:
        return false;
    }
}

bool GetGameToDeviceCheckingHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != GetGame || event != UserClickedDownload)
        return false;
    // False while the updating flag is set; the click then passes on down the chain with the
    // context unchanged.
    return enterDeviceCheck(context, GetGame, "GetGameToDeviceCheckingHandler");
}
