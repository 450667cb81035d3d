#pragma once

#include "Game/Model/transition_handler/transitionhandler.h"

// The rules that leave GetGame: no installed game is known.

// The server refused the game data: Maintaining.
class GetGameToMaintainingHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// The resource check failed: back to Detecting.
class GetGameToWaitingHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// Locating an existing installation: opening and closing the locate panel only mark it;
// a bound installation gives StartGame.
class GetGameToStartGameHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// Download clicked: the device check of a first install, unless a flow runs already.
class GetGameToDeviceCheckingHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};
