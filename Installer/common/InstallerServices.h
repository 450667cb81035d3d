#pragma once

#include <QString>

class InstallerSingleInstance;
class QLocalServer;

// Start-up and shutdown steps that the installer and the uninstaller take alike.

// Resolves the device id from its stored state and the live machine and fixes it for the
// process; the two log lines carry the program's tag ("[InstallerStart]", "[Uninstall]").
void fixInstallerDeviceId(const QString &tag);

// After the event loop: the device id is kept, the local server closed and deleted, the lock
// released, then the tracker, the logger and the log upload are stopped.
void shutDownInstallerServices(QLocalServer *server, InstallerSingleInstance &instance);
