#pragma once

#include "Game/View/gamemenu/gamemenudialogs.h"

#include <QPointer>
#include <QStringList>

#include "KiteWindow.h"

// Stands in for the game menu: a plain window named as asked plays the menu, another plays the
// uninstall confirmation when the test confirms an uninstall. Records every call, in order, as
// "create:<name>", "show:<name>", "busy:<true|false>", "locate:<name>:<source>".
class RecordingGameMenuDialogs : public GameMenuDialogs
{
public:
    kite_components::KiteWindow *createGameMenu(const QString &name, QWidget *parent,
                                                StartUninstall onStartUninstall) override;
    void showGameMenu(kite_components::KiteWindow *menu, QWidget *parent) override;
    void setUninstallBusyState(kite_components::KiteWindow *confirmation, bool busy) override;
    void openLocateGame(const QString &name, QWidget *parent, const QString &source,
                        std::function<void()> onConfirmed) override;

    // The player confirms the uninstall in the last menu: a confirmation window in its busy
    // view goes to the menu's handler. Null when no menu was made.
    kite_components::KiteWindow *confirmUninstall();

    QStringList calls() const { return m_calls; }
    kite_components::KiteWindow *menu() const { return m_menu; }
    kite_components::KiteWindow *confirmation() const { return m_confirmation; }
    QWidget *locateParent() const { return m_locateParent; }

private:
    QStringList m_calls;
    QPointer<kite_components::KiteWindow> m_menu;
    QPointer<kite_components::KiteWindow> m_confirmation;
    QPointer<QWidget> m_locateParent;
    StartUninstall m_onStartUninstall;
};
