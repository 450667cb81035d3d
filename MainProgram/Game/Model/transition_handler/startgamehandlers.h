#pragma once

#include "Game/Model/transition_handler/transitionhandler.h"

// The rules that leave StartGame ("Ready"): the installed game is current.

// Resource check succeeded with an update due: UpdateGame.
class ReadyToUpdateGameHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// The uninstallation ended: GetGame.
class ReadyToGetGameHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// Start clicked: the device check before a start (the caller has recorded StartGame as
// the state before the check).
class ReadyToDeviceCheckingHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// The server refused the game data: Maintaining.
class StartGameToMaintainingHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// The resource check failed: back to Detecting.
class StartGameToWaitingHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};
