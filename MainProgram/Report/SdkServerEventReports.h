#pragma once

#include <QString>

// Event "sdk_server": the game version check, the device check and the game's IPC pipe. The
// pipe reports come from the pipe server's worker thread.

void reportGameversionCheckStart();
// "message": "0" failed, "1" no update needed, "2"/"3" an update is needed.
void reportGameversionCheckEnd(const QString &message);
// "op_step": "startgame" or "download".
void reportHardwareCheckStart(const QString &opStep);
// "message": "success" or "fail"; "op_step" stays out when empty.
void reportHardwareCheckEnd(const QString &message, const QString &opStep = {});
// "result" is "success" or "fail": the event carries no JSON boolean.
void reportIpcIdentityTokenRequest(bool ok, const QString &pipename);
void reportIpcPipeConnected(const QString &pipename);
void reportIpcRestartRequest(const QString &pipename);
