#pragma once

#include "TopBar/settingspeedlimit.h"

#include <QStringList>

// Takes the download engine's place for the settings dialog and writes down its calls in order:
// "setMaxDownloadSpeed(<bytes>)" and "apply()".
class RecordingSpeedLimit : public SettingSpeedLimit
{
public:
    void setMaxDownloadSpeed(quint64 bytesPerSecond) override;
    void applyCurrentSpeedLimitToRunningTasks() override;

    QStringList calls;
};
