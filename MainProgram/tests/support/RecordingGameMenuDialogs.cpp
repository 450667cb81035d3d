/*
 * Plays the game menu with plain windows. createGameMenu keeps the uninstall handler, and
 * confirmUninstall later passes it a confirmation window, so a menu has to be made first. Both
 * windows delete themselves on close, after which the guarded pointers read null.
 */
#include "RecordingGameMenuDialogs.h"

using kite_components::KiteWindow;

KiteWindow *RecordingGameMenuDialogs::createGameMenu(const QString &name, QWidget *parent,
                                                     StartUninstall onStartUninstall)
{
    m_calls << QStringLiteral("create:") + name;
    m_menu = new KiteWindow(name, parent);
    m_menu->setObjectName(name);
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    m_onStartUninstall = std::move(onStartUninstall);
    return m_menu;
}

void RecordingGameMenuDialogs::showGameMenu(KiteWindow *menu, QWidget *)
{
    // A null menu is still logged, as "show:" with no name.
    m_calls << QStringLiteral("show:") + (menu ? menu->objectName() : QString());
    if (menu)
        menu->show();
}

void RecordingGameMenuDialogs::setUninstallBusyState(KiteWindow *, bool busy)
{
    m_calls << QStringLiteral("busy:") + (busy ? QStringLiteral("true") : QStringLiteral("false"));
}

// The confirmation callback is dropped, so nothing here ever runs it.
void RecordingGameMenuDialogs::openLocateGame(const QString &name, QWidget *parent, const QString &source,
                                              std::function<void()>)
{
    m_calls << QStringLiteral("locate:%1:%2").arg(name, source);
    m_locateParent = parent;
}

KiteWindow *RecordingGameMenuDialogs::confirmUninstall()
{
    // Also null once the last menu has been closed and deleted; nothing is logged then.
    if (!m_menu || !m_onStartUninstall)
        return nullptr;
    m_confirmation = new KiteWindow(QStringLiteral("GameUninstallConfirm"), m_menu);
    m_confirmation->setAttribute(Qt::WA_DeleteOnClose);
    m_confirmation->show();
    // Logged before the handler runs, so "busy:true" precedes whatever the handler causes to be
    // logged.
    m_calls << QStringLiteral("busy:true");
    m_onStartUninstall(m_confirmation);
    return m_confirmation;
}
