#pragma once

#include "GameEventSink.h"
#include "GameStateSource.h"

class GameSetting;
class UpdateContext;
class UpdateStateMachine;

// The game's real values behind the launcher's game-state seam: the installed package and
// the install date from the game state file, the offered version from the update context,
// and the bound folder and the last start from the game settings. Start-up installs one over
// the process's settings and machine (GameStateSource::install). The bound folder, the dates
// and the installed version may be read from any thread; the offered version is the
// context's and is read on the GUI thread like the rest of it.
class GameStateValues : public GameStateSource, public GameEventSink
{
public:
    // Both outlive the source. Events go to machine; without one they are ignored.
    GameStateValues(GameSetting *setting, UpdateContext *context,
                    UpdateStateMachine *machine = nullptr);

    QString curGamePackageVersion() const override;
    QString latestGamePackageVersion() const override;
    QString gameInstallTime() const override;
    QString gameStartTime() const override;
    QString veldmarkPath() const override;
    int currentGameResourceState() const override;
    QString curGameMainResourceRV() const override;
    QString curGamePakRV() const override;

    QString curGamePackageEnv() const override;
    QString curGamePackageRegion() const override;
    GameResourceState statebeforeDeviceChecking() const override;
    bool updating() const override;
    QString installRootPath() const override;

    void updateLatestGamePackageEnv(const QString &value) override;
    void updateLatestGamePackageRegion(const QString &value) override;
    void updateLatestGamePackagePlatform(const QString &value) override;
    void updateLatestGamePackageVersion(const QString &value) override;
    void SetNeedUpdateMajor(bool value) override;
    void SetNeedUpdatePak(bool value) override;

    void processEvent(UpdateEvent event, const QString &traceId) override;
    void setStatusChangeCallback(StatusChangeCallback callback) override;
    void setStatebeforeDeviceChecking(GameResourceState state) override;
    void updateVeldmarkPath(const QString &path) override;
    void setGameRunning(bool running) override;
    void updateGameStartTime(const QString &date) override;
    void updateGameInstallTime(const QString &date) override;
    QString expectedGameRegion() const override;
    QString expectedGameEnv() const override;
    QString expectedGamePlatform() const override;

    bool gameRunning() const override;
    bool uinstalling() const override;
    bool needUpdateMajor() const override;
    bool needUpdatePak() const override;
    void updateGameSize(const QString &size) override;
    QString gamePaksDir() const override;
    void clearDownloadingData() override;

private:
    GameSetting *const m_setting;
    UpdateContext *const m_context;
    UpdateStateMachine *const m_machine;
};
