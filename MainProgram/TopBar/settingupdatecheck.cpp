/*
 * Hands manual checks on to LauncherUpdateManager and re-emits its sigNotifyNoUpdate for the
 * settings dialog.
 */
#include "TopBar/settingupdatecheck.h"

#include "Content/LauncherUpdate/launcherupdatemanager.h"

namespace {

class LauncherUpdateCheck : public SettingUpdateCheck
{
public:
    LauncherUpdateCheck()
        : m_manager(LauncherUpdateManager::instance())
    {
        // Connected signal to signal, so the trace id and the failure flag reach listeners
        // unchanged.
        connect(m_manager, &LauncherUpdateManager::sigNotifyNoUpdate, this, &SettingUpdateCheck::sigNotifyNoUpdate);
    }

    void manualCheck() override { m_manager->manualCheck(); }

private:
    LauncherUpdateManager *m_manager;
};

} // namespace

SettingUpdateCheck *SettingUpdateCheck::launcherDefault()
{
    static LauncherUpdateCheck *relay = new LauncherUpdateCheck;
    return relay;
}
