/*
 * Follows the game client from launch to exit and keeps the running flag in step with the state:
 * GameStarted raises it, GameExited drops it and leads back to StartGame.
 */
#include "Game/Model/transition_handler/runninghandlers.h"

#include "Game/Model/game_status_context.h"

bool GameExecutingToRunningHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != StartGameExecuting)
        return false;
    if (event == GameStarted) {
        context.setCurrentState(GameRunning);
        context.SetGameRunning(true);
        return true;
    }
    // GameRunningToReadyHandler accepts an exit only in GameRunning, so a client that ends before
    // GameStarted must be handled here, or the state would stay StartGameExecuting.
    if (event == GameExited) {
        context.setCurrentState(StartGame);
        context.SetGameRunning(false);
        return true;
    }
    return false;
}

bool GameRunningToReadyHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != GameRunning || event != GameExited)
        return false;
    context.setCurrentState(StartGame);
    context.SetGameRunning(false);
    return true;
}
