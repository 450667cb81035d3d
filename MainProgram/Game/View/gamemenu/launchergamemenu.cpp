#include "Game/View/gamemenu/launchergamemenu.h"

#include "Game/View/gamemenu/gamemenustyle.h"
#include "Game/View/gamemenu/gamesettingdialog.h"

kite_components::KiteWindow *LauncherGameMenu::createGameMenu(const QString &name, QWidget *parent,
                                                              StartUninstall onStartUninstall)
{
    auto *menu = new GameSettingDialog(name, parent);
    menu->SetParentWindowMaskAutoShowOrHide(true, false);
    if (onStartUninstall)
        QObject::connect(menu, &GameSettingDialog::sgStartUninstallGame, menu, std::move(onStartUninstall));
    return menu;
}

void LauncherGameMenu::showGameMenu(kite_components::KiteWindow *menu, QWidget *parent)
{
    if (!menu)
        return;
    if (auto *settings = qobject_cast<GameSettingDialog *>(menu))
        settings->showFirstPage();
    if (parent)
        menu->MoveToCenter(parent);
    menu->show();
    menu->raise();
    menu->activateWindow();
}

void LauncherGameMenu::setUninstallBusyState(kite_components::KiteWindow *confirmation, bool busy)
{
    ::setUninstallBusyState(confirmation, busy);
}
