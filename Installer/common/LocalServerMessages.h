#pragma once

#include "InstallerProtocol.h"

#include <functional>

class QLocalServer;
class QWidget;

// What a program's own local server does with the keywords it receives: "ShowMessageAndActive"
// shows the window's tip that the other program is running, "ACTIVATE" brings the window to
// the front. Both are looked for anywhere in what arrived, case-sensitively; the tip wins.
using RunningTip = std::function<void()>;

// A new server without a parent (the caller closes and deletes it at shutdown), listening on
// the program's own name after any socket left by a dead server has been removed. Returned even
// when it does not listen: the program then runs without an activation server. Each accepted
// socket is deleted once its peer has disconnected.
QLocalServer *createLocalServer(QWidget *window, InstallerRole role, RunningTip showRunningTip);
