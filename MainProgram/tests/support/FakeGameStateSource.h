#pragma once

#include "GameEventSink.h"
#include "GameStateSource.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QStringList>

// The game's state as the test sets it, and a recording stand-in for the update state machine:
// it keeps what the launcher hands it (the announced values, the two need-update flags) and
// every event fed to it with its trace id, in order, and moves its current state when the test
// said what an event leads to.
class FakeGameStateSource : public GameStateSource, public GameEventSink
{
public:
    // Every member has a default, so a test names only the leading facts it needs.
    struct State
    {
        QString curGamePackageVersion{};
        QString latestGamePackageVersion{};
        QString gameInstallTime{};
        QString gameStartTime{};
        QString curGamePackageEnv{};
        QString curGamePackageRegion{};
        QString installRootPath{};
        QString mainResourceRV{};
        QString pakRV{};
    };

    // What the launcher handed over with the setters; "unset" values are null texts.
    struct Latest
    {
        QString env;
        QString region;
        QString platform;
        QString version;
        bool needUpdateMajor = false;
        bool needUpdatePak = false;
        int needUpdateMajorCalls = 0;
        int needUpdatePakCalls = 0;
    };

    struct FedEvent
    {
        UpdateEvent event;
        QString traceId;
    };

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
    // The flags the last setters left.
    bool needUpdateMajor() const override;
    bool needUpdatePak() const override;
    void processEvent(UpdateEvent event, const QString &traceId) override;
    bool gameRunning() const override;
    bool uinstalling() const override;
    void updateGameSize(const QString &size) override;
    QString gamePaksDir() const override;
    void clearDownloadingData() override;
    void setStatusChangeCallback(StatusChangeCallback callback) override;
    // Records the binding too (veldmarkPathUpdates).
    void updateVeldmarkPath(const QString &path) override;
    // Both recorded in order: "running:<true|false>" and "startTime:<date>".
    void setGameRunning(bool running) override;
    void updateGameStartTime(const QString &date) override;
    // Sets the state's install time and records the date (installTimeUpdates).
    void updateGameInstallTime(const QString &date) override;
    QString expectedGameRegion() const override;
    QString expectedGameEnv() const override;
    QString expectedGamePlatform() const override;
    void setExpected(const QString &region, const QString &env, const QString &platform);
    QStringList installTimeUpdates() const;
    QStringList runCalls() const;

    void setState(const State &state);
    void setVeldmarkPath(const QString &path);
    void setGameResourceState(int state);
    void setStatebeforeDeviceChecking(GameResourceState state) override;
    void setUpdating(bool updating);
    // When event is fed, the current state becomes state.
    void setTransition(UpdateEvent event, int state);
    // Moves the current state and tells the registered callback, as the machine does.
    void pushState(GameResourceState state);
    bool hasStatusChangeCallback() const;
    QStringList veldmarkPathUpdates() const;

    Latest latest() const;
    QList<FedEvent> fedEvents() const;
    // The fed events' numbers, in order.
    QList<int> events() const;
    void clearEvents();

    void setUinstalling(bool uninstalling);
    // Every size text handed to updateGameSize, in order.
    QStringList gameSizes() const;
    void setGamePaksDir(const QString &path);
    int clearDownloadingDataCalls() const;

private:
    State state() const;

    mutable QMutex m_mutex;
    State m_state;
    Latest m_latest;
    QString m_veldmarkPath;
    int m_gameResourceState = 0;
    GameResourceState m_statebeforeDeviceChecking = GameResourceState::None;
    bool m_updating = false;
    QMap<int, int> m_transitions;
    QList<FedEvent> m_events;
    bool m_gameRunning = false;
    bool m_uinstalling = false;
    QStringList m_gameSizes;
    QString m_gamePaksDir;
    int m_clearDownloadingDataCalls = 0;
    StatusChangeCallback m_callback;
    QStringList m_pathUpdates;
    QStringList m_runCalls;
    QStringList m_installTimeUpdates;
    QString m_expectedRegion;
    QString m_expectedEnv;
    QString m_expectedPlatform;
};
