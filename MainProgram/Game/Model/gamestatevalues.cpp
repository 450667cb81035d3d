#include "Game/Model/gamestatevalues.h"

#include "Game/Model/game_status_context.h"
#include "Game/gamesetting.h"

GameStateValues::GameStateValues(GameSetting *setting, UpdateContext *context)
    : m_setting(setting)
    , m_context(context)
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
