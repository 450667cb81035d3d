#pragma once

// The game client as the launcher starts it ("-Key=<encrypted block name>" first): writes what
// it was given to FAKEGAME_RECORD as one JSON object (its arguments, working folder,
// NXSDK_LAUNCHER_DIR, and the decrypted launch data or why there is none), then runs the
// FAKEGAME_IPC steps on the launch data's pipe, or, without FAKEGAME_IPC, plays (PlayMode.h).
// Started as "<root>/VeldmarkClient", it runs the shipping copy in the binaries folder instead,
// waits for it and ends as it ended. Returns the exit code.
int runLaunchMode(int argc, char **argv);
