#pragma once

#include "Game/Model/gameresourcestate.h"

#include <QString>

#include <functional>

// The one way into the update state machine for the launcher's views and the launch-server
// client: the player's steps and the server's answers go in as events, and the machine's new
// states come back through the status callback.
class GameEventSink
{
public:
    virtual ~GameEventSink() = default;

    // Feeds one event to the update state machine; the state has moved on when this returns.
    virtual void processEvent(UpdateEvent event, const QString &traceId) = 0;
    using StatusChangeCallback = std::function<void(const GameResourceState &)>;
    // Called with every new state, on the GUI thread; an empty function stops the calls.
    virtual void setStatusChangeCallback(StatusChangeCallback callback) = 0;
};
