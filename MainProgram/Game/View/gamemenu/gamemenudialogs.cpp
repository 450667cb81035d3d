/*
 * Keeps the process-wide set of game menu dialogs and supplies the base versions, which open
 * nothing while none is registered. install replaces the shared pointer and current copies it out
 * under the same mutex. The copy holds its own reference, so a caller in the middle of a dialog
 * call keeps its object when another is installed.
 */
#include "Game/View/gamemenu/gamemenudialogs.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex g_mutex;
std::shared_ptr<GameMenuDialogs> g_installed;

const std::shared_ptr<GameMenuDialogs> &emptyDialogs()
{
    static const std::shared_ptr<GameMenuDialogs> dialogs = std::make_shared<GameMenuDialogs>();
    return dialogs;
}

} // namespace

kite_components::KiteWindow *GameMenuDialogs::createGameMenu(const QString &name, QWidget *,
                                                             StartUninstall)
{
    qWarning().noquote() << "[GameMenuDialogs] no game menu registered, not opening" << name;
    return nullptr;
}

void GameMenuDialogs::showGameMenu(kite_components::KiteWindow *, QWidget *)
{
}

void GameMenuDialogs::setUninstallBusyState(kite_components::KiteWindow *, bool)
{
}

void GameMenuDialogs::openLocateGame(const QString &name, QWidget *, const QString &,
                                     std::function<void()>)
{
    qWarning().noquote() << "[GameMenuDialogs] no locate dialog registered, not opening" << name;
}

std::shared_ptr<GameMenuDialogs> GameMenuDialogs::current()
{
    QMutexLocker lock(&g_mutex);
    // g_installed is null before the first install and after install(nullptr); both cases end in
    // the fallback.
    return g_installed ? g_installed : emptyDialogs();
}

void GameMenuDialogs::install(std::shared_ptr<GameMenuDialogs> dialogs)
{
    QMutexLocker lock(&g_mutex);
    g_installed = std::move(dialogs);
}
