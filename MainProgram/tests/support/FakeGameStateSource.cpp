#include "FakeGameStateSource.h"

#include <QMutexLocker>

QString FakeGameStateSource::curGamePackageVersion() const
{
    return state().curGamePackageVersion;
}

QString FakeGameStateSource::latestGamePackageVersion() const
{
    return state().latestGamePackageVersion;
}

QString FakeGameStateSource::gameInstallTime() const
{
    return state().gameInstallTime;
}

QString FakeGameStateSource::gameStartTime() const
{
    return state().gameStartTime;
}

QString FakeGameStateSource::veldmarkPath() const
{
    QMutexLocker lock(&m_mutex);
    return m_veldmarkPath;
}

void FakeGameStateSource::setVeldmarkPath(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    m_veldmarkPath = path;
}

void FakeGameStateSource::setState(const State &state)
{
    QMutexLocker lock(&m_mutex);
    m_state = state;
}

FakeGameStateSource::State FakeGameStateSource::state() const
{
    QMutexLocker lock(&m_mutex);
    return m_state;
}

int FakeGameStateSource::currentGameResourceState() const
{
    QMutexLocker lock(&m_mutex);
    return m_gameResourceState;
}

void FakeGameStateSource::setGameResourceState(int state)
{
    QMutexLocker lock(&m_mutex);
    m_gameResourceState = state;
}
