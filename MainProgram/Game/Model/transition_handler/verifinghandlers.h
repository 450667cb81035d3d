#pragma once

#include "Game/Model/transition_handler/transitionhandler.h"

// The rules that leave ResourceVerifing: the validation after an install, and the checks
// before a start.

// A failed or abandoned start: StartGame; a validated install is committed: StartGame.
class VerifingToStartGameHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// A failed validation after an install: GameDownloadContinue.
class VerifingToContinueDownloadHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// The checks before a start passed: the client is started.
class VerifingToGameRunningHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};
