#pragma once

#include "Game/Model/transition_handler/transitionhandler.h"

// The rules that leave the start-up states: None, Detecting (the start-up resource check)
// and Maintaining (the launch server refused the game data).

// None, AppInited: the game panel is up; the start-up resource check begins.
class NoneToDetectingHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// Detecting, the server refused the game data: Maintaining.
class ResourceWaitToMaintainingHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// Detecting, resource check succeeded, an update is due and an unfinished download lies
// on disk (split zip volumes count): GameDownloadContinue.
class ResourceWaitToContinueHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// Detecting, resource check succeeded, an update is due and the client is installed:
// UpdateGame.
class ResourceWaitToUpdateGameHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// Detecting, resource check succeeded and an update is due: GetGame.
class ResourceWaitToGetGameHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// Detecting, resource check succeeded, the installed game is current: StartGame, after the
// leftovers of any download are removed.
class ResourceWaitToStartGameHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// Maintaining, resource check succeeded, an update is due and an unfinished download lies
// on disk (split zip volumes do not count): GameDownloadContinue.
class MaintainingToContinueHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// Maintaining, resource check succeeded, an update is due and the client is installed:
// UpdateGame.
class MaintainingToUpdateGameHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// Maintaining, resource check succeeded and an update is due: GetGame.
class MainTainingToGetGameHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};

// Maintaining, resource check succeeded, the installed game is current: StartGame, after
// the leftovers of any download are removed.
class MaintainingToStartGameHandler : public TransitionHandler
{
public:
    bool tryTransition(UpdateContext &context, UpdateEvent event) override;
};
