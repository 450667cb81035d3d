#pragma once

#include "Game/Model/gameresourcestate.h"

#include <memory>

class UpdateContext;

// One link of the update state machine's chain of responsibility. A handler keeps no state of
// its own: everything it decides on or changes lies in the context it is given. Each rule
// overrides tryTransition only; handle tries it and otherwise hands the event down the chain.
class TransitionHandler
{
public:
    TransitionHandler() = default;
    virtual ~TransitionHandler();
    TransitionHandler(const TransitionHandler &) = delete;
    TransitionHandler &operator=(const TransitionHandler &) = delete;

    // True when this handler or one after it took the event.
    virtual bool handle(UpdateContext &context, UpdateEvent event);
    // The handler's own test and transition; true when it took the event.
    virtual bool tryTransition(UpdateContext &context, UpdateEvent event);
    // The next handler's answer; false at the end of the chain.
    virtual bool passToNext(UpdateContext &context, UpdateEvent event);

    // Keeps next alive as this handler's successor, releasing an earlier one.
    void setNext(std::shared_ptr<TransitionHandler> next);
    // The successor; empty at the end of the chain.
    const std::shared_ptr<TransitionHandler> &next() const;

private:
    std::shared_ptr<TransitionHandler> m_next;
};
