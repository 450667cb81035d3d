#pragma once

#include "InstallerProtocol.h"

#include <functional>

class QLocalServer;
class QLocalSocket;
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

// Handles whatever has arrived on one socket.
void onLocalServerMessage(QWidget *window, const RunningTip &showRunningTip, QLocalSocket *socket);

// The same server on any name, with the keyword that shows the tip (the updater's server knows
// "launcherCallUpdate" and "ACTIVATE").
QLocalServer *createKeywordServer(QWidget *window, const QString &serverName, const QByteArray &tipKeyword,
                                  RunningTip showRunningTip);
void onKeywordServerMessage(QWidget *window, const QByteArray &tipKeyword, const RunningTip &showRunningTip,
                            QLocalSocket *socket);

// Restores the window from minimised, shows it, raises it and asks for the focus; the window
// manager has the last word. Nothing for a null widget.
void bringWindowToFront(QWidget *widget);
