#pragma once

#include "Game/Model/transition_handler/transitionhandler.h"

// The rules that leave ResourceFetching: the resource check of a click answered, failed or was
// refused.

// An install flow with an update due: the download runs.
class ResourceFetchingToDownloadingHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// A start that found an update due (reported with the version check's answer), or a
// failed check of an update: UpdateGame.
class ResourceFetchingToUpdateGameHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// An install flow with nothing due, a failed check of a start, or a start abandoned:
// StartGame.
class ResourceFetchingToStartGameHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// An install flow without the server's version, or a failed check of a continued
// download: GameDownloadContinue.
class ResourceFetchingToContinueHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// A start with nothing due: the checks before the start.
class ResourceFetchingToVerifingHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// A failed check of a first install: GetGame.
class ResourceFetchingToGetGameHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// The server refused the game data: Maintaining (the name is historical).
class ResourceFetchingToDetectingHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};
