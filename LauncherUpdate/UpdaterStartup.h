#pragma once

#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;
class Update;

// The updater's start-up road: single instance, crash dumps, logging, events and the device id
// as the other programs have them, the command line, the window and its update server, the
// event loop, and the shut-down in a fixed order.
namespace updater_protocol {

// "Global_" with an underscore: the lock lives in the user's own namespace.
inline constexpr char kMutexName[] = "Global_OFFICIAL_Update_SingleInstance_Mutex";
inline constexpr char kUpdateServer[] = "VeldmarkLauncherGlobal_OFFICIAL_UpdateServer";
// Spelled so: the log sub-folder, the dump folder and the key of the log uploads.
inline constexpr char kLogKey[] = "lanuch_update";
// From a second updater.
inline constexpr char kActivate[] = "ACTIVATE";
// From a launcher that finds the updater running as it starts.
inline constexpr char kLauncherCallUpdate[] = "launcherCallUpdate";

inline constexpr int kConnectTimeoutMs = 200;

} // namespace updater_protocol

// Checks argv (every entry but the program read in the local 8-bit encoding) and fills the
// current version, the trace id and the encrypted order. "--from-mainprogram" (any case),
// "launcherVersion:" and "encryptedUpdateInfo:" are required, "traceId:" is not; prefixes are
// case-sensitive, a later argument wins, an empty value counts as present.
bool HasUpdaterLaunchArg(int argc, char **argv, QString &version, QString &traceId, QString &encryptedInfo);

// Writes the message to a running updater's server; false when none answered within 200 ms.
bool ActivateRunningUpdater(const QString &message);

// The window's update server, listening after a socket left by a dead updater was removed;
// returned even when it does not listen. The window holds it (Update::setUpdateServer).
QLocalServer *createUpdateServer(Update *window);
// One arrival: "launcherCallUpdate" shows the running-updater tip, else "ACTIVATE" brings the
// window to the front; anything is logged.
void onUpdateServerMessage(Update *window, QLocalSocket *socket);

// The uninstall entry's "language" as it stands, else the system locale's name (not resolved
// against the supported languages).
QString updaterLanguage();

// What the road does with the encrypted order once the window has its versions (the update
// flow; tests hand their own).
using UpdateOrderHandler = std::function<void(Update &window, const QString &encryptedInfo)>;

// The whole road; 0 for a second instance and a rejected command line, else the event loop's
// result (0 as well when the window closed before the loop would start).
int runUpdater(int argc, char **argv, const UpdateOrderHandler &handleOrder);
