#pragma once

#include "Game/Model/gameresourcestate.h"

#include <QString>

#include <functional>
#include <memory>

// What the launcher reads of the game's update state and settings: the installed and the
// announced version, the install date, the last start and the bound install folder, and what it
// keeps there. The update state machine and the game settings install their answers here; until
// then every text is empty. Events for the machine go through a GameEventSink.
class GameStateSource
{
public:
    virtual ~GameStateSource() = default;

    // The installed game version; empty while no game is installed.
    virtual QString curGamePackageVersion() const;
    // The latest version the launch server announced; empty until it has answered.
    virtual QString latestGamePackageVersion() const;
    virtual QString gameInstallTime() const;
    // The last start of the game.
    virtual QString gameStartTime() const;
    // The game's bound install folder; empty while none is bound. Read from any thread.
    virtual QString veldmarkPath() const;
    // The update state machine's current game resource state as its number (0 "None" until
    // the game panel has announced itself, 10 "Extracting", 11 "ResourceVerifing", ...).
    virtual int currentGameResourceState() const;
    // The installed package's main-resource and pak revisions; empty while unknown. Read from
    // any thread (the log upload's worker).
    virtual QString curGameMainResourceRV() const;
    virtual QString curGamePakRV() const;

    // The rest is read and called on the GUI thread only, like the update context behind it.

    // The installed package's environment and region; empty while unknown.
    virtual QString curGamePackageEnv() const;
    virtual QString curGamePackageRegion() const;
    // The state in which the player clicked when the device check began (None before any).
    virtual GameResourceState statebeforeDeviceChecking() const;
    // True while a game download or update is under way.
    virtual bool updating() const;
    // The install root as the context holds it; for log lines.
    virtual QString installRootPath() const;

    // What the launch server announced; kept in memory only.
    virtual void updateLatestGamePackageEnv(const QString &value);
    virtual void updateLatestGamePackageRegion(const QString &value);
    virtual void updateLatestGamePackagePlatform(const QString &value);
    virtual void updateLatestGamePackageVersion(const QString &value);
    virtual void SetNeedUpdateMajor(bool value);
    virtual void SetNeedUpdatePak(bool value);
    // Whether the announced version needs a new main package, or new paks.
    virtual bool needUpdateMajor() const;
    virtual bool needUpdatePak() const;

    // True while the game runs, and while an uninstall runs.
    virtual bool gameRunning() const;
    virtual bool uinstalling() const;
    // Keeps the game folder's size text, which the uninstall's events report later.
    virtual void updateGameSize(const QString &size);
    // The bound install's pak store ("SDKGamedata/Paks" in native separators), not created;
    // empty when no game is bound.
    virtual QString gamePaksDir() const;
    // Removes the install root's "Downloading" folder and forgets the download under way.
    virtual void clearDownloadingData();
    // The game views' side of the machine, on the GUI thread. The empty source ignores them.
    // Records the state a click starts its device check from.
    virtual void setStatebeforeDeviceChecking(GameResourceState state);
    // Binds a new install root and stores it.
    virtual void updateVeldmarkPath(const QString &path);
    // Whether the game client runs.
    virtual void setGameRunning(bool running);
    // The day of the last start, "yyyy-MM-dd".
    virtual void updateGameStartTime(const QString &date);
    // The day the game was installed, "yyyy-MM-dd"; stored with the game settings.
    virtual void updateGameInstallTime(const QString &date);
    // The region, environment and platform an existing installation must carry to be bound;
    // empty while unknown.
    virtual QString expectedGameRegion() const;
    virtual QString expectedGameEnv() const;
    virtual QString expectedGamePlatform() const;

    // The installed source, or the empty one; the caller keeps the pointer while it reads.
    static std::shared_ptr<GameStateSource> current();
    // nullptr puts the empty source back.
    static void install(std::shared_ptr<GameStateSource> source);
};
