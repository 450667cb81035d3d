#pragma once

#include "Game/View/gamemenu/gamemenudialogs.h"

#include "LauncherServices.h"

#include <memory>

// The game menu the launcher registers for the game panel: the game settings window, its
// uninstall confirmation's busy view and the locate dialog.
class LauncherGameMenu : public GameMenuDialogs, public std::enable_shared_from_this<LauncherGameMenu>
{
public:
    // The windows read the game's state of services and hand the player's steps to its door to
    // the state machine; the settings window's repair asks its launch-server client for the
    // manifest. All outlive the menu.
    explicit LauncherGameMenu(LauncherServices services);

    kite_components::KiteWindow *createGameMenu(const QString &name, QWidget *parent,
                                                StartUninstall onStartUninstall) override;
    void showGameMenu(kite_components::KiteWindow *menu, QWidget *parent) override;
    void setUninstallBusyState(kite_components::KiteWindow *confirmation, bool busy) override;
    // A new locate dialog over the main window of parent; onConfirmed runs once a game is linked.
    void openLocateGame(const QString &name, QWidget *parent, const QString &source,
                        std::function<void()> onConfirmed) override;

private:
    const LauncherServices m_services;
};
