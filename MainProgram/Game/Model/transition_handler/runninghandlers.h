#pragma once

#include "Game/Model/transition_handler/transitionhandler.h"

// The rules that leave StartGameExecuting and GameRunning: the game client's start and exit.

// The client started (GameRunning) or ended at once (StartGame).
class GameExecutingToRunningHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// The client ended: StartGame.
class GameRunningToReadyHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};
