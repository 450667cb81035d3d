#pragma once

#include <QString>

// The single-instance protocol that the installer and the uninstaller share: one lock for both
// programs and one local server each. A message is a bare keyword (no line end, no framing, no
// reply); the receiver looks for the keyword anywhere in what arrived.
enum class InstallerRole { Installer, Uninstaller };

namespace installer_protocol {

inline constexpr char kApplicationId[] = "VeldmarkLauncherGlobal";
inline constexpr char kMutexName[] = "VeldmarkLauncherGlobal_Installer_SingleInstance_Mutex";
inline constexpr char kInstallServer[] = "VeldmarkLauncherGlobal_OFFICIAL_InstallServer";
inline constexpr char kUninstallServer[] = "VeldmarkLauncherGlobal_OFFICIAL_UnInstallServer";
// Bring the window to the front.
inline constexpr char kActivate[] = "ACTIVATE";
// The other program tried to start: show the tip that it is running.
inline constexpr char kShowMessageAndActive[] = "ShowMessageAndActive";

inline constexpr int kConnectTimeoutMs = 100;

// The program's own server: the install server for the installer, the uninstall server for the
// uninstaller.
QString ownServerName(InstallerRole role);

// Connects to a server for at most 100 ms and writes the keyword; true when it connected (a
// write that fails still counts as delivered).
bool deliverKeyword(const QString &serverName, const QByteArray &keyword);

} // namespace installer_protocol

// To the install server: "ACTIVATE" from the installer, "ShowMessageAndActive" from the
// uninstaller. True when a server took the message.
bool NotifyIntsallerIfRunning(InstallerRole role);
// To the uninstall server: "ShowMessageAndActive" from the installer, "ACTIVATE" from the
// uninstaller.
bool NotifyUnIntsallerIfRunning(InstallerRole role);

// The other program's server, told to show its tip; asked before the lock is tried.
bool notifyOtherProgramIfRunning(InstallerRole role);
// The program's own server, told to come to the front; asked when the lock is held elsewhere
// or has just been taken.
bool notifyOwnProgramIfRunning(InstallerRole role);
