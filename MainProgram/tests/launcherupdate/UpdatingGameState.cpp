/*
 * Keeps the fed events with their trace ids in order of arrival.
 */
#include "UpdatingGameState.h"

void UpdatingGameState::processEvent(UpdateEvent event, const QString &traceId)
{
    m_events.append({event, traceId});
}
