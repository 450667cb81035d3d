#pragma once

#include <QString>

#include <memory>

// What the launcher reads of the game's update state and settings: the installed and the
// announced version, the install date, the last start and the bound install folder. The update state machine and the game
// settings install their answers here; until then every text is empty.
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

    // The installed source, or the empty one; the caller keeps the pointer while it reads.
    static std::shared_ptr<GameStateSource> current();
    // nullptr puts the empty source back.
    static void install(std::shared_ptr<GameStateSource> source);
};
