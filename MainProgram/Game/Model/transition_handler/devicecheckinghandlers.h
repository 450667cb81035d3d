#pragma once

#include "Game/Model/transition_handler/transitionhandler.h"

// The rules that leave DeviceValidChecking: a failed check returns to the state it was entered
// from, a passed one goes on to the resource check.

// Failed check of a start: StartGame.
class DeviceCheckingToStartGameHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// Failed check of a continued download: GameDownloadContinue.
class DeviceCheckingToContinueHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// Passed check: ResourceFetching; a start or a first install reports the check's end.
class DeviceCheckingToFetchingHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// Failed check of a first install: GetGame.
class DeviceCheckingToGetGameHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// Failed check of an update: UpdateGame.
class DeviceCheckingToUpdateGameHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};
