#pragma once

#include "FakeGameStateSource.h"

#include <QList>
#include <QPair>

// The game's state with a download or update the test lets run, and the events the launcher
// fed to the update state machine.
class UpdatingGameState : public FakeGameStateSource
{
public:
    bool updating() const override { return m_updating; }
    void processEvent(UpdateEvent event, const QString &traceId) override;

    void setUpdating(bool updating) { m_updating = updating; }
    QList<QPair<UpdateEvent, QString>> events() const { return m_events; }

private:
    bool m_updating = false;
    QList<QPair<UpdateEvent, QString>> m_events;
};
