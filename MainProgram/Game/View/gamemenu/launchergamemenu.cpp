/*
 * Creates the game settings window and the locate dialog and passes each the launcher services it
 * needs. createGameMenu only builds and wires its window, and showGameMenu displays it, so one
 * window can be shown again and again. openLocateGame builds, connects and shows its dialog in a
 * single call.
 */
#include "Game/View/gamemenu/launchergamemenu.h"

#include "Game/View/gamemenu/gamemenustyle.h"
#include "Game/View/gamemenu/gamesettingdialog.h"
#include "Game/View/gamemenu/locategamedialog.h"
#include "NxSDKTools/NxSDKTools.h"
#include "veldmaklauncher.h"

LauncherGameMenu::LauncherGameMenu(LauncherServices services) : m_services(std::move(services)) {}

// This object must already be owned by a shared_ptr; otherwise weak_from_this().lock() yields an
// empty pointer and the settings window receives no menu.
kite_components::KiteWindow *LauncherGameMenu::createGameMenu(const QString &name, QWidget *parent,
                                                              StartUninstall onStartUninstall)
{
    auto *menu = new GameSettingDialog(name, parent, m_services.gameState, m_services.gameEvents);
    menu->setRepairServices({m_services.requestSource, {}});
    // The settings window's relocation opens this menu's locate dialog.
    menu->setMenuServices({m_services.login, weak_from_this().lock()});
    menu->SetParentWindowMaskAutoShowOrHide(true, false);
    if (onStartUninstall)
        QObject::connect(menu, &GameSettingDialog::sgStartUninstallGame, menu, std::move(onStartUninstall));
    return menu;
}

void LauncherGameMenu::showGameMenu(kite_components::KiteWindow *menu, QWidget *parent)
{
    if (!menu)
        return;
    // For a window of another class the cast gives null, and the window is shown on whatever page
    // it has.
    if (auto *settings = qobject_cast<GameSettingDialog *>(menu))
        settings->showFirstPage();
    if (parent)
        menu->MoveToCenter(parent);
    menu->show();
    menu->raise();
    menu->activateWindow();
}

// The leading :: selects the free function; without it this member would call itself without end.
void LauncherGameMenu::setUninstallBusyState(kite_components::KiteWindow *confirmation, bool busy)
{
    ::setUninstallBusyState(confirmation, busy);
}

void LauncherGameMenu::openLocateGame(const QString &name, QWidget *parent, const QString &source,
                                      std::function<void()> onConfirmed)
{
    LocateGameDialogServices services;
    // chooseFolder and makeSearcher stay empty here, so the dialog falls back on its own defaults.
    services.gameState = m_services.gameState;
    services.gameEvents = m_services.gameEvents;
    auto *dialog = new LocateGameDialog(name, parent, source, std::move(services));
    dialog->SetParentWindowMaskAutoShowOrHide(true, false);
    if (onConfirmed)
        QObject::connect(dialog, &LocateGameDialog::sButtonYesClicked, dialog, std::move(onConfirmed));
    dialog->ShowToCenter(NxSDKTools::findLauncherWindow(parent), 0);
}
