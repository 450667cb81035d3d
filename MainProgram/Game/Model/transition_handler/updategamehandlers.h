#pragma once

#include "Game/Model/transition_handler/transitionhandler.h"

// The rules that leave UpdateGame: the game is installed and a newer version is due.

// The server refused the game data: Maintaining.
class UpdateGameToMaintainingHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// The resource check failed: back to Detecting.
class UpdateGameToWaitingHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// The uninstallation ended: after a success the game is unbound and forgotten (GetGame);
// after a failure only the running and uninstalling flags drop.
class UpdateGameToGetGameHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// Update clicked: the device check of an update, unless a flow runs already.
class UpdateGameToDeviceCheckingHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// The uninstall confirmation opened or was cancelled; the state stays.
class UpdateGameToUninstallingHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// Resource check succeeded and nothing is due any more: StartGame.
class UpdateGameToStartGameHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};
