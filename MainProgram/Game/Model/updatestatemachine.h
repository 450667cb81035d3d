#pragma once

#include "Game/Model/game_status_context.h"
#include "Game/Model/gameresourcestate.h"

#include "log/TraceLogEnum.h"

#include <QObject>

class GameSetting;

// The single place where the game's state changes. It owns the launcher's update context; the
// events that move the state arrive on the GUI thread.
class UpdateStateMachine : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateStateMachine)

public:
    // The process's machine, over GameSetting::instance(); made on first use and never
    // destroyed (the game's values are read from other threads until exit).
    static UpdateStateMachine *instance();

    // A machine whose context reads the process's game settings.
    UpdateStateMachine();
    // A machine whose context reads setting, which outlives it.
    explicit UpdateStateMachine(GameSetting *setting);
    ~UpdateStateMachine() override;

    UpdateContext &context();

    // Feeds one event to the transition handlers on the calling (GUI) thread; the trace id may
    // be empty.
    void processEvent(UpdateEvent event, const QString &traceId);

    // The printed name of a state; "Other" outside 0 to 15.
    static const char *stateName(GameResourceState state);
    // The step under which the log names an event, found by the event's name; StateEvent_Other
    // for 0 and for values outside the enumeration.
    static TraceLogEnum::GameStateMachineStep traceStep(UpdateEvent event);

private:
    UpdateContext m_context;
};
