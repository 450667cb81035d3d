/*
 * Passes an event along a linked chain until a handler takes it. handle and passToNext call each
 * other from link to link, so the chain must not loop: a refused event would recurse without end,
 * and the shared pointers would keep the links alive.
 */
#include "Game/Model/transition_handler/transitionhandler.h"

TransitionHandler::~TransitionHandler() = default;

bool TransitionHandler::handle(UpdateContext &context, UpdateEvent event)
{
    // A refusing rule may still have changed the context, as UpdateGameToGetGameHandler does on a
    // failed uninstallation; later links see those changes.
    if (tryTransition(context, event))
        return true;
    return passToNext(context, event);
}

// The base rule refuses everything, so a plain TransitionHandler works as a link that merely
// forwards.
bool TransitionHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    Q_UNUSED(context);
    Q_UNUSED(event);
    return false;
}

bool TransitionHandler::passToNext(UpdateContext &context, UpdateEvent event)
{
    return m_next ? m_next->handle(context, event) : false;
}

void TransitionHandler::setNext(std::shared_ptr<TransitionHandler> next)
{
    m_next = std::move(next);
}

const std::shared_ptr<TransitionHandler> &TransitionHandler::next() const
{
    return m_next;
}
