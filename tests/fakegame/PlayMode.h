#pragma once

#include <string>

// The game at play, as the launcher starts it without FAKEGAME_IPC: the files it leaves
// (GameFiles), the pipe and the commands (PlaySession), and its window when there is a display.
// Runs until a command ends it; the exit code.
int runPlayMode(int argc, char **argv, const std::string &pipeName);
