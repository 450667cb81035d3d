#pragma once

#include "Game/View/gamemenu/gamemenudialogs.h"

// The game menu the launcher registers for the game panel: the game settings window, its
// uninstall confirmation's busy view and, until the locate dialog is built, the empty locate
// opener.
class LauncherGameMenu : public GameMenuDialogs
{
public:
    kite_components::KiteWindow *createGameMenu(const QString &name, QWidget *parent,
                                                StartUninstall onStartUninstall) override;
    void showGameMenu(kite_components::KiteWindow *menu, QWidget *parent) override;
    void setUninstallBusyState(kite_components::KiteWindow *confirmation, bool busy) override;
};
