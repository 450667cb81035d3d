/*
 * Passes each speed-limit call straight to DownloadGameManager and holds no state of its own.
 */
#include "TopBar/settingspeedlimit.h"

#include "DownloadGameManager.h"

namespace {

class EngineSpeedLimit : public SettingSpeedLimit
{
public:
    void setMaxDownloadSpeed(quint64 bytesPerSecond) override
    {
        DownloadGameManager::instance()->setMaxDownloadSpeed(bytesPerSecond);
    }
    void applyCurrentSpeedLimitToRunningTasks() override
    {
        DownloadGameManager::instance()->applyCurrentSpeedLimitToRunningTasks();
    }
};

} // namespace

SettingSpeedLimit *SettingSpeedLimit::launcherDefault()
{
    // Built at the first call and owned by this function; callers must not delete it.
    static EngineSpeedLimit engine;
    return &engine;
}
