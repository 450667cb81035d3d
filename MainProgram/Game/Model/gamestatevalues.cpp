/*
 * Answers the launcher's questions about the game's state and passes its changes on, holding
 * nothing but three borrowed pointers. Dates and folders come from the settings, while versions,
 * flags and the resource state come from the update context. Changes go to the same two objects,
 * except that events, the running flag and the state before the device check go to the state
 * machine. A value can therefore be written through the machine and read back from the context,
 * which works only when the two belong together.
 */
#include "Game/Model/gamestatevalues.h"

#include "Game/Model/game_status_context.h"
#include "Game/Model/updatestatemachine.h"
#include "Game/gamesetting.h"
#include "Common/gamelocateutils.h"

// Setting and context are used without a test by the methods below, so neither may be null; only
// the machine may be left out.
GameStateValues::GameStateValues(GameSetting *setting, UpdateContext *context,
                                 UpdateStateMachine *machine)
    : m_setting(setting)
    , m_context(context)
    , m_machine(machine)
{
}

QString GameStateValues::curGamePackageVersion() const
{
    return m_context->curGamePackageVersion();
}

QString GameStateValues::latestGamePackageVersion() const
{
    return m_context->latestGamePackageVersion();
}

QString GameStateValues::gameInstallTime() const
{
    return m_setting->gameInstallTime();
}

QString GameStateValues::gameStartTime() const
{
    return m_setting->gameStartTime();
}

QString GameStateValues::veldmarkPath() const
{
    return m_setting->veldmarkPath();
}

// Returned as a plain int, to be compared with the numbers of GameResourceState.
int GameStateValues::currentGameResourceState() const
{
    return m_context->currentState();
}

QString GameStateValues::curGameMainResourceRV() const
{
    return m_context->curGameMainResourceRV();
}

QString GameStateValues::curGamePakRV() const
{
    return m_context->curGamePakRV();
}

QString GameStateValues::curGamePackageEnv() const
{
    return m_context->curGamePackageEnv();
}

QString GameStateValues::curGamePackageRegion() const
{
    return m_context->curGamePackageRegion();
}

// Read from the context, though its setter goes through the machine: without a machine the setter
// changes nothing and this keeps its old value.
GameResourceState GameStateValues::statebeforeDeviceChecking() const
{
    return m_context->data().statebeforeDeviceChecking;
}

bool GameStateValues::updating() const
{
    return m_context->data().updating;
}

QString GameStateValues::installRootPath() const
{
    return m_context->data().installRootPath;
}

void GameStateValues::updateLatestGamePackageEnv(const QString &value)
{
    m_context->updateLatestGamePackageEnv(value);
}

void GameStateValues::updateLatestGamePackageRegion(const QString &value)
{
    m_context->updateLatestGamePackageRegion(value);
}

void GameStateValues::updateLatestGamePackagePlatform(const QString &value)
{
    m_context->updateLatestGamePackagePlatform(value);
}

void GameStateValues::updateLatestGamePackageVersion(const QString &value)
{
    m_context->updateLatestGamePackageVersion(value);
}

void GameStateValues::SetNeedUpdateMajor(bool value)
{
    m_context->SetNeedUpdateMajor(value);
}

void GameStateValues::SetNeedUpdatePak(bool value)
{
    m_context->SetNeedUpdatePak(value);
}

// Without a machine the event is dropped silently and the caller gets no sign of it.
void GameStateValues::processEvent(UpdateEvent event, const QString &traceId)
{
    if (m_machine)
        m_machine->processEvent(event, traceId);
}

// The reading side of setGameRunning, which writes through the machine and not to the context
// directly.
bool GameStateValues::gameRunning() const
{
    return m_context->data().gameRunning;
}

bool GameStateValues::uinstalling() const
{
    return m_context->data().uinstalling;
}

bool GameStateValues::needUpdateMajor() const
{
    return m_context->data().needUpdateMajor;
}

bool GameStateValues::needUpdatePak() const
{
    return m_context->data().needUpdatePak;
}

void GameStateValues::updateGameSize(const QString &size)
{
    m_context->updateGameSize(size);
}

QString GameStateValues::gamePaksDir() const
{
    return m_setting->gamePaksDir(false);
}

void GameStateValues::clearDownloadingData()
{
    m_context->clearDownloadingData();
}

// The callback is moved on to the context; this object keeps no copy and never calls it itself.
void GameStateValues::setStatusChangeCallback(StatusChangeCallback callback)
{
    m_context->setStatusChangeCallback(std::move(callback));
}

void GameStateValues::setStatebeforeDeviceChecking(GameResourceState state)
{
    if (m_machine)
        m_machine->setStatebeforeDeviceChecking(state);
}

void GameStateValues::updateVeldmarkPath(const QString &path)
{
    m_setting->updateVeldmarkPath(path);
}

void GameStateValues::setGameRunning(bool running)
{
    if (m_machine)
        m_machine->setGameRunning(running);
}

void GameStateValues::updateGameStartTime(const QString &date)
{
    m_setting->updateGameStartTime(date);
}

void GameStateValues::updateGameInstallTime(const QString &date)
{
    m_setting->updateGameInstallTime(date);
}

// This and the two methods after it work the expected value out anew at each call from the context
// as it then stands, so a result kept by the caller does not follow later changes.
QString GameStateValues::expectedGameRegion() const
{
    return resolveExpectedGameRegion(*m_context);
}

QString GameStateValues::expectedGameEnv() const
{
    return resolveExpectedGameEnv(*m_context);
}

QString GameStateValues::expectedGamePlatform() const
{
    return resolveExpectedGamePlatform(*m_context);
}
