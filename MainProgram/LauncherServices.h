#pragma once

#include <memory>

class GameEventSink;
class GameMenuDialogs;
class GameStateSource;
class LoginStateSource;
class NxSDKSetting;
class RequestSourceClient;
class UpdateStateMachine;

// The services the start-up road makes before the main window, handed down through the view
// factory to the views that talk to them. Each outlives every view it is given to. Tests fill
// in the ones the views under test use, with fakes.
struct LauncherServices
{
    // The login service; made first, on the GUI thread.
    std::shared_ptr<LoginStateSource> login;
    // The update state machine; the game model's events go to it.
    UpdateStateMachine *machine = nullptr;
    // What the views read of the game's state, and where their events for the machine go.
    std::shared_ptr<GameStateSource> gameState;
    std::shared_ptr<GameEventSink> gameEvents;
    // The launch-server client.
    RequestSourceClient *requestSource = nullptr;
    // The launcher's settings store.
    NxSDKSetting *settings = nullptr;
    // The game menu's dialogs, made over the services above.
    std::shared_ptr<GameMenuDialogs> menuDialogs;
};
