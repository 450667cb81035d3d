#pragma once

#include "Game/Model/updatestatemachine.h"
#include "Game/gamesetting.h"

#include "TestEnvironment.h"

#include <QByteArray>
#include <QString>

// One test's game state: a private root, game settings over its own "app.conf.dat" and a
// machine whose context reads those settings, wired to one another. LOCALAPPDATA is unset
// for the fixture's life unless a test sets it.
class GameStateFixture
{
public:
    GameStateFixture();
    ~GameStateFixture();
    GameStateFixture(const GameStateFixture &) = delete;
    GameStateFixture &operator=(const GameStateFixture &) = delete;

    TestEnvironment &env() { return m_env; }
    GameSetting &setting() { return m_setting; }
    UpdateStateMachine &machine() { return m_machine; }
    UpdateContext &context() { return m_machine.context(); }

    QString path(const QString &relative) const { return m_env.path(relative); }
    QString settingsPath() const { return m_env.path(QStringLiteral("program/app.conf.dat")); }
    // A folder under the test root, made with its parents.
    QString makeFolder(const QString &relative) const;
    // The folder the player chose: GameSetting::updateVeldmarkPath.
    void bind(const QString &root);
    // ROOT/SDKGamedata/Version/game.conf.dat of a root.
    static QString finalConfOf(const QString &root);

private:
    TestEnvironment m_env;
    GameSetting m_setting;
    UpdateStateMachine m_machine;
    QByteArray m_savedLocalAppData;
    bool m_localAppDataWasSet = false;
};

// Folders that fixture texts name: $ROOT an install folder, $OTHER another existing folder,
// $GONE one that was removed.
struct FixtureFolders
{
    explicit FixtureFolders(GameStateFixture &game);
    QString expand(const QString &text) const;
    QByteArray expand(const QByteArray &json) const;

    const QString root;
    const QString other;
    const QString gone;
};
