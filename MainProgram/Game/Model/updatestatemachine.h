#pragma once

#include "Game/Model/game_status_context.h"
#include "Game/Model/gameresourcestate.h"

#include "log/TraceLogEnum.h"

#include <QObject>

#include <memory>

class GameSetting;
class TransitionHandler;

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

    // Start-up, before the main window exists: links the transition handlers into a new chain
    // (releasing an earlier one), takes the install root from the game settings and reads the
    // game state file.
    void init();
    // The chain's first handler; empty until init.
    std::shared_ptr<TransitionHandler> head() const;

    // Feeds one event to the transition handlers on the calling (GUI) thread and logs what it
    // did; the trace id may be empty (the machine's module id is used then). Before init no
    // handler takes anything.
    void processEvent(UpdateEvent event, const QString &traceId);

    void setGameRunning(bool running);
    // Called right before a click that starts a device check, with the state it starts from.
    void setStatebeforeDeviceChecking(GameResourceState state);
    void setDownloadingZipExists(bool exists);
    void setDownloadingZipFilePath(const QString &path);

    // The printed name of a state; "Other" outside 0 to 15.
    static const char *stateName(GameResourceState state);
    // The step under which the log names an event, found by the event's name; StateEvent_Other
    // for 0 and for values outside the enumeration.
    static TraceLogEnum::GameStateMachineStep traceStep(UpdateEvent event);

private:
    // Destroyed in reverse: the chain goes before the context.
    UpdateContext m_context;
    std::shared_ptr<TransitionHandler> m_head;
};
