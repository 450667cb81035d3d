#pragma once

#include "Game/View/selectpath/locategameopener.h"

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace kite_components {
class KiteWindow;
} // namespace kite_components

// The game menu's dialogs as the game panel uses them: the game menu itself, the locate-game
// dialog (through LocateGameOpener) and the busy view of the uninstall confirmation. The game
// menu registers its implementation at start-up; until then the empty one answers: no menu is
// made, no locate dialog opens (each logs one line), and the busy view does nothing. All calls
// are made on the GUI thread.
class GameMenuDialogs : public LocateGameOpener
{
public:
    // Handed the uninstall confirmation dialog, already in its busy view, when the player
    // confirms the uninstall in the menu.
    using StartUninstall = std::function<void(kite_components::KiteWindow *confirmation)>;

    ~GameMenuDialogs() override = default;

    // Makes the game menu named name with parent as its parent, turns on the parent's mask
    // (SetParentWindowMaskAutoShowOrHide(true, false)) and connects its uninstall confirmation
    // to onStartUninstall. The menu is not shown yet; it deletes itself when closed. Null when
    // there is no menu to make.
    virtual kite_components::KiteWindow *createGameMenu(const QString &name, QWidget *parent,
                                                        StartUninstall onStartUninstall);
    // Selects the menu's first row and page, centres it over parent, shows, raises and
    // activates it. menu is one that createGameMenu made; null does nothing.
    virtual void showGameMenu(kite_components::KiteWindow *menu, QWidget *parent);
    // Switches the uninstall confirmation between its busy view (spinner, closing blocked)
    // and its normal view.
    virtual void setUninstallBusyState(kite_components::KiteWindow *confirmation, bool busy);

    void openLocateGame(const QString &name, QWidget *parent, const QString &source,
                        std::function<void()> onConfirmed) override;

    // The registered dialogs, or the empty ones; the caller keeps the pointer while it uses it.
    static std::shared_ptr<GameMenuDialogs> current();
    // nullptr puts the empty ones back.
    static void install(std::shared_ptr<GameMenuDialogs> dialogs);
};
