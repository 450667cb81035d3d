#pragma once

#include "groundkit_global.h"

#include <QByteArray>
#include <QString>

#include <functional>

class PrivateLocalServer;
class QLocalSocket;

// The local server of the installer, the uninstaller and the updater: it reads the keywords
// other starts send (see local_message) and answers none.
namespace keyword_server {

// What a keyword does.
struct Actions
{
    // The keyword that shows the program's tip that it is running ("ShowMessageAndActive",
    // "launcherCallUpdate").
    QByteArray tipKeyword;
    std::function<void()> showTip;
    // "ACTIVATE": the window to the front.
    std::function<void()> activate;
};

// Reads what has arrived on socket and logs it; a text that contains the tip keyword shows the
// tip, else one that contains "ACTIVATE" activates. Case-sensitive, anywhere in the text; the
// tip wins. An action that is not set does nothing.
GROUNDKIT_EXPORT void read(QLocalSocket *socket, const Actions &actions);

// A new server without a parent (the caller closes and deletes it at shutdown), listening on
// serverName after any socket left by a dead server has been removed, and reading every
// connection it accepts. Returned even when it does not listen, after a line that says why in
// the log and on stderr: the program then runs without it.
GROUNDKIT_EXPORT PrivateLocalServer *listen(const QString &serverName, Actions actions);

} // namespace keyword_server
