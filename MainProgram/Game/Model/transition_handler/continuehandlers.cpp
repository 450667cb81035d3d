/*
 * Moves the game status out of GameDownloadContinue. Each handler tests the current state and the
 * event first and returns false with the context untouched when they don't match; otherwise it
 * changes the context and returns true. The device check goes through enterDeviceCheck, which is
 * given the state to come back to.
 */
#include "Game/Model/transition_handler/continuehandlers.h"

#include "Game/Model/game_status_context.h"
#include "Game/Model/transition_handler/transitionrules.h"

using namespace transitionrules;

bool ContinueToDeviceCheckingHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != GameDownloadContinue || event != UserClickedContinue)
        return false;
    return enterDeviceCheck(context, GameDownloadContinue, "ContinueToDeviceCheckingHandler");
}

bool ContinueToGetGameHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != GameDownloadContinue || event != GameUninstallSucceed)
        return false;
    context.setCurrentState(GetGame);
    context.SetUinstalling(false);
    return true;
}

bool ContinueToStartGameHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != GameDownloadContinue)
        return false;
    // A successful fetch without a current installation matches neither branch, so the state stays
    // GameDownloadContinue and the partial download can still be continued.
    if (event == ResourceFetchSuccess && installedCurrent(context)) {
        context.setCurrentState(StartGame);
        return true;
    }
    // Binding an existing installation needs no installedCurrent test here; it ends the relating
    // flag and clears the pending update as well.
    if (event == UserRelatedGameFinished) {
        context.SetGameRelating(false);
        context.setCurrentState(StartGame);
        clearUpdate(context);
        return true;
    }
    return false;
}

bool ContinueToMaintainingHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != GameDownloadContinue || event != UserFetchingResourceDiffServerForbiddenStopDonwload)
        return false;
    context.setCurrentState(Maintaining);
    clearUpdate(context);
    return true;
}

bool ContinueToWaitingHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != GameDownloadContinue || event != ResourceFetchFailed)
        return false;
    context.setCurrentState(Detecting);
    clearUpdate(context);
    return true;
}
