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
    return state().veldmarkPath;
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
