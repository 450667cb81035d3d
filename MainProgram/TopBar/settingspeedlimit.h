#pragma once

#include <QtGlobal>

// What the settings dialog's Download page tells the download engine: the limit in bytes per
// second (0: none) and that the running transfers take it at once. The launcher's one is
// DownloadGameManager::instance(); tests hand in a recorder.
class SettingSpeedLimit
{
public:
    virtual ~SettingSpeedLimit() = default;

    // The engine of the process.
    static SettingSpeedLimit *launcherDefault();

    virtual void setMaxDownloadSpeed(quint64 bytesPerSecond) = 0;
    virtual void applyCurrentSpeedLimitToRunningTasks() = 0;
};
