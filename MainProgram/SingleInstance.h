#pragma once

#include <QString>

class QLocalServer;
class QLocalSocket;
class VeldmakLauncher;

// One launcher per user, and never one beside a running self-updater. The clients connect, write
// their one message, flush and close without waiting for a reply; the receivers look for a
// keyword in what they read.

// The hand-off message, 18 bytes, no terminator.
inline constexpr char kLauncherCallUpdateMessage[] = "launcherCallUpdate";
// The activation request, 10 bytes.
inline constexpr char kActivateMessage[] = "ACTIVATE\r\n";

// Tells a running self-updater that the launcher was started: true when its server accepted
// the connection within 100 ms and the message was written; then the launcher ends.
bool NotifyUpdaterIfRunning();

// Asks the launcher serving serverName to come to the front: true when it accepted the
// connection within 200 ms and the message was written.
bool IsServerRun(const QString &serverName);

// Opens the activation server for the window. The caller owns the server (no parent) and closes
// and deletes it at shutdown; it is returned, not listening, when it cannot listen.
QLocalServer *AppWakeup(VeldmakLauncher &window);

// Handles what arrived on one accepted connection: a text that contains "ACTIVATE" restores,
// raises and activates the window.
void OnConnected(VeldmakLauncher &window, QLocalSocket *socket);
