#pragma once

#include <QString>

// Fixed texts of the main launcher: its identity, the launch source that start-up events
// report, the launcher folders below the application-data root, and the build's environment.
namespace launcher {

inline constexpr char kApplicationId[] = "VeldmarkLauncherGlobal";
inline constexpr char kApplicationName[] = "VeldmakLauncher";
inline constexpr char kOrganizationName[] = "Nimbral";
inline constexpr char kWindowIcon[] = ":/images/imgs/topbar/AppIco.png";

// The local servers and the lock that keep one launcher per user and hand a start over to a
// running self-updater. The launcher's activation server is named by the application id.
inline constexpr char kUpdateServerName[] = "VeldmarkLauncherGlobal_OFFICIAL_UpdateServer";
inline constexpr char kSingleInstanceMutexName[] = "VeldmarkLauncherGlobal_Launcher_SingleInstance_Mutex";

// Fixed texts that events, requests and the crash monitor carry.
inline constexpr char kBuildEnvironment[] = "official_global_release";
inline constexpr char kChannel[] = "official";
inline constexpr char kAppId[] = "veld";
inline constexpr char kBundleId[] = "com.nimbral.vmlaunchervg";
inline constexpr char kBundleIdOfficial[] = "com.nimbral.vmlaunchervg_official";

// Launch source: "1" from the start menu, "3" from the desktop shortcut, "2" otherwise.
inline constexpr char kLaunchSourceStartMenu[] = "1";
inline constexpr char kLaunchSourceDefault[] = "2";
inline constexpr char kLaunchSourceShortcut[] = "3";

// The version and build number of this build ("1.2.8.2345", "2345").
QString applicationVersion();
QString buildNumber();

// The organisation domain (a setting; empty unless the deployment gives one).
QString organizationDomain();

// The launcher's key text: the Base64 key of the suite's aesOpenApi pair (the part before the
// comma), trimmed. Request signing and the game's ticket use it; a secret, never logged.
QString launcherKeyText();

// The launch source for a command line (argument 0 included or not).
QString launchSourceFromArguments(const QStringList &arguments);

// Launcher folders, "/"-separated; the logs root and the main log folder end with "/".
QString launcherDataDir();
QString logsRootDir();
QString mainAppLogDir();
QString crashDumpDir();

// The language of this run: the uninstall entry's "language" when supported, else the system
// locale's when supported, else "en_US".
QString startupLanguage();

} // namespace launcher
