#pragma once

#include "GameStateSource.h"

#include <QMutex>

// The game's state as the test sets it.
class FakeGameStateSource : public GameStateSource
{
public:
    struct State
    {
        QString curGamePackageVersion;
        QString latestGamePackageVersion;
        QString gameInstallTime;
        QString gameStartTime;
    };

    QString curGamePackageVersion() const override;
    QString latestGamePackageVersion() const override;
    QString gameInstallTime() const override;
    QString gameStartTime() const override;
    QString veldmarkPath() const override;
    int currentGameResourceState() const override;

    void setState(const State &state);
    void setVeldmarkPath(const QString &path);
    void setGameResourceState(int state);

private:
    State state() const;

    mutable QMutex m_mutex;
    State m_state;
    QString m_veldmarkPath;
    int m_gameResourceState = 0;
};
