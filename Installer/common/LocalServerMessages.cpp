/*
 * Connects a window to the keyword server by filling in its tip and activation actions.
 */
#include "LocalServerMessages.h"

#include "WindowActivation.h"
#include "platform/KeywordServer.h"
#include "platform/PrivateLocalServer.h"

#include <QPointer>
#include <QWidget>

QLocalServer *createLocalServer(QWidget *window, InstallerRole role, RunningTip showRunningTip)
{
    // The server can outlive the window; the guarded pointer then reads as null instead of
    // dangling.
    const QPointer<QWidget> guardedWindow(window);
    keyword_server::Actions actions;
    actions.tipKeyword = QByteArray(installer_protocol::kShowMessageAndActive);
    actions.showTip = std::move(showRunningTip);
    actions.activate = [guardedWindow] { kite_components::activateOnRequest(guardedWindow); };
    return keyword_server::listen(installer_protocol::ownServerName(role), std::move(actions));
}
