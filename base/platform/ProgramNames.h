#pragma once

#include <array>

// The file names of the suite's programs and of the game client, as they stand in the installed
// layout. Every program that starts, finds or ends another one takes the name from here.
namespace programs {

// In each version folder.
inline constexpr char kLauncher[] = "VeldmarkLauncherGlobal";
inline constexpr char kUpdater[] = "Update";
inline constexpr char kMonitor[] = "VeldmarkMonitorGlobal";
// In the install root.
inline constexpr char kLauncherStart[] = "Launcher";
inline constexpr char kUninstaller[] = "Uninstaller";
// The set-up program.
inline constexpr char kInstaller[] = "Installer";

// The game client, in the game's binaries folder, in the order they are looked for.
inline constexpr char kGameClientShipping[] = "VeldmarkClient-Win64-Shipping";
inline constexpr char kGameClientTest[] = "VeldmarkClient-Win64-Test";
inline constexpr char kGameClient[] = "VeldmarkClient";
inline constexpr std::array<const char *, 3> kGameClientNames = {kGameClientShipping, kGameClientTest,
                                                                 kGameClient};

} // namespace programs
