#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

class UpdateContext;

// The game's install root (the folder the launcher is bound to) and the day the game was last
// started. Start-up resolves the root from the install binding and "app.conf.dat"; afterwards
// updateVeldmarkPath keeps it in step in the settings file, the binding and the update
// context. The root and the date are read from worker threads too, so they sit behind a lock
// and the getters return copies.
class GameSetting : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GameSetting)

public:
    // The process's settings over NxSDKTools::appConfFilePath(), keeping the process update
    // state machine's context in step; made on first use and never destroyed (readers on
    // other threads may still come at exit).
    static GameSetting *instance();

    // Settings over the given "app.conf.dat"; nothing is read until Init.
    explicit GameSetting(const QString &settingsPath, QObject *parent = nullptr);
    ~GameSetting() override;

    // The context updateVeldmarkPath keeps in step; without one, the process machine's.
    // context outlives the settings.
    void setUpdateContext(UpdateContext *context);
    QString settingsPath() const;

    // Start-up: migrates and reads the binding, writes the resolved root back into the
    // settings file and takes the last start date from it.
    void Init();

    QString veldmarkPath() const;
    QString gameStartTime() const;
    // Writes "GameStartTime" into the settings file, then keeps the date.
    void updateGameStartTime(const QString &date);

    // ROOT/SDKGamedata/Version/game.conf.dat; empty without a root.
    QString GameFinalConfFilePath() const;
    // "GameInstallTime" of the final game state file; no copy is kept.
    QString gameInstallTime() const;
    void updateGameInstallTime(const QString &date) const;
    // ROOT/SDKGamedata/Paks, made when create is true; empty without a root.
    QString gamePaksDir(bool create) const;
    // ROOT/Downloading; empty without a root.
    QString downloadingDir() const;

    // Binds a new install root (empty unbinds) everywhere it is kept.
    void updateVeldmarkPath(const QString &path);
    // Unbinds the root; the game state file stays as it is.
    void clearGameInfoDatas();

    // Empties the graphics drivers' shader caches under LOCALAPPDATA and the game's pipeline
    // cache under the root; the folders themselves stay.
    void clearPsoCache(const QString &traceId) const;

private:
    struct PsoCounts;
    void clearPsoFolder(const QString &traceId, const QString &label, const QString &folder,
                        PsoCounts &counts) const;
    UpdateContext &updateContext() const;
    void setVeldmarkPath(const QString &path);

    const QString m_settingsPath;
    UpdateContext *m_context = nullptr;
    mutable QMutex m_mutex;
    QString m_veldmarkPath;
    QString m_gameStartTime;
};
