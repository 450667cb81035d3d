#pragma once

#include <QObject>
#include <QString>

// What the settings dialog uses of the launcher update checker: a check the player asks for,
// and the answer that no newer launcher was found (or that the check failed). The launcher's
// one relays LauncherUpdateManager; tests hand in their own.
class SettingUpdateCheck : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingUpdateCheck)

public:
    explicit SettingUpdateCheck(QObject *parent = nullptr) : QObject(parent) {}
    ~SettingUpdateCheck() override = default;

    // The relay over LauncherUpdateManager::instance(), made at the first call; lives until exit.
    static SettingUpdateCheck *launcherDefault();

    virtual void manualCheck() = 0;

signals:
    void sigNotifyNoUpdate(QString traceId, bool bCheckFailed);
};
