#pragma once

#include "GameStateFixture.h"

#include <QList>
#include <QString>

#include <functional>

// One test's update state machine with its chain linked, over a game bound to a private
// install root, and the status-change callback recording what it is told.
class MachineFixture
{
public:
    MachineFixture();

    GameStateFixture &game() { return m_game; }
    UpdateStateMachine &machine() { return m_game.machine(); }
    UpdateContext &context() { return m_game.context(); }
    QString root() const { return m_root; }
    QString finalConf() const { return GameStateFixture::finalConfOf(m_root); }

    // "game.conf.dat" recording version as installed; without "gamePackageVersion" when empty.
    void writeInstalled(const QString &version);
    // The game client in the install root.
    void putClient();
    // A file under ROOT/Downloading/<dirName>; its path.
    QString putDownloadingFile(const QString &dirName, const QString &relative);
    QString downloadingFolder() const { return m_root + QStringLiteral("/Downloading"); }

    // Moves the machine to state without telling the recorder.
    void startIn(GameResourceState state);
    // The flags named in words ("major pak updating running relating uninstalling zip") set,
    // all others cleared; and the same words for the flags set now, in that order.
    void setFlags(const QString &words);
    QString flags();
    // The downloading values a started run leaves in the context.
    void setDownloading(const QString &dirName, const QString &version);
    // Folder name, version, env, region, platform, main and pak resource versions.
    QStringList downloadingValues();

    // The states the status-change callback was told, in order.
    QList<int> calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }
    // Runs in the callback after the state was recorded.
    std::function<void(GameResourceState)> onStatus;

private:
    GameStateFixture m_game;
    QString m_root;
    QList<int> m_calls;
};

// An UpdateEvent or a GameResourceState from a row's int.
inline UpdateEvent eventOf(int value) { return static_cast<UpdateEvent>(value); }
inline GameResourceState stateOf(int value) { return static_cast<GameResourceState>(value); }
