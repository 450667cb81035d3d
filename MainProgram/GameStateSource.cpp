/*
 * Answers questions about the game's state with neutral values and holds the process-wide slot for
 * the source that knows better. The base methods return empty text, 0, None or false and drop what
 * they are given. current() hands out the installed source, or one shared base object while the
 * slot is empty, so callers need no null check. Start-up fills the slot through install(), and
 * shutdown empties it with nullptr.
 */
#include "GameStateSource.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

// Guards the pointer below only; calls on the source it points to run outside this lock.
QMutex g_mutex;
std::shared_ptr<GameStateSource> g_installed;

const std::shared_ptr<GameStateSource> &emptySource()
{
    static const std::shared_ptr<GameStateSource> source = std::make_shared<GameStateSource>();
    return source;
}

} // namespace

QString GameStateSource::curGamePackageVersion() const
{
    return {};
}

QString GameStateSource::latestGamePackageVersion() const
{
    return {};
}

QString GameStateSource::gameInstallTime() const
{
    return {};
}

QString GameStateSource::gameStartTime() const
{
    return {};
}

QString GameStateSource::veldmarkPath() const
{
    return {};
}

int GameStateSource::currentGameResourceState() const
{
    return 0;
}

QString GameStateSource::curGameMainResourceRV() const
{
    return {};
}

QString GameStateSource::curGamePakRV() const
{
    return {};
}

QString GameStateSource::curGamePackageEnv() const
{
    return {};
}

QString GameStateSource::curGamePackageRegion() const
{
    return {};
}

GameResourceState GameStateSource::statebeforeDeviceChecking() const
{
    return None;
}

bool GameStateSource::updating() const
{
    return false;
}

QString GameStateSource::installRootPath() const
{
    return {};
}

void GameStateSource::updateLatestGamePackageEnv(const QString &) {}

void GameStateSource::updateLatestGamePackageRegion(const QString &) {}

void GameStateSource::updateLatestGamePackagePlatform(const QString &) {}

void GameStateSource::updateLatestGamePackageVersion(const QString &) {}

// Nothing is remembered here: after SetNeedUpdateMajor(true) on the empty source,
// needUpdateMajor() still answers false.
void GameStateSource::SetNeedUpdateMajor(bool) {}

void GameStateSource::SetNeedUpdatePak(bool) {}

bool GameStateSource::needUpdateMajor() const
{
    return false;
}

bool GameStateSource::needUpdatePak() const
{
    return false;
}

bool GameStateSource::gameRunning() const
{
    return false;
}

bool GameStateSource::uinstalling() const
{
    return false;
}

void GameStateSource::updateGameSize(const QString &) {}

QString GameStateSource::gamePaksDir() const
{
    return {};
}

void GameStateSource::clearDownloadingData() {}

void GameStateSource::setStatebeforeDeviceChecking(GameResourceState) {}

void GameStateSource::updateVeldmarkPath(const QString &) {}

void GameStateSource::setGameRunning(bool) {}

void GameStateSource::updateGameStartTime(const QString &) {}

void GameStateSource::updateGameInstallTime(const QString &) {}

QString GameStateSource::expectedGameRegion() const
{
    return {};
}

QString GameStateSource::expectedGameEnv() const
{
    return {};
}

QString GameStateSource::expectedGamePlatform() const
{
    return {};
}

std::shared_ptr<GameStateSource> GameStateSource::current()
{
    QMutexLocker lock(&g_mutex);
    // The pointer is copied while the lock is held, so the caller's source stays alive even if
    // install() replaces it straight afterwards.
    return g_installed ? g_installed : emptySource();
}

void GameStateSource::install(std::shared_ptr<GameStateSource> source)
{
    QMutexLocker lock(&g_mutex);
    // If the slot held the last reference, the old source is destroyed here under the lock, so its
    // destructor must not call current() or install().
    g_installed = std::move(source);
}
