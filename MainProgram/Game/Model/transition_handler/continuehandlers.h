#pragma once

#include "Game/Model/transition_handler/transitionhandler.h"

// The rules that leave GameDownloadContinue: a partial download can be continued.

// Continue clicked: the device check of a continued download, unless a flow runs already.
class ContinueToDeviceCheckingHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// The uninstallation ended: GetGame.
class ContinueToGetGameHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// Resource check succeeded with the installed game current, or an existing installation
// was bound: StartGame.
class ContinueToStartGameHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// The server refused the game data: Maintaining.
class ContinueToMaintainingHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// The resource check failed: back to Detecting.
class ContinueToWaitingHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};
