#pragma once

#include <string>

// A value of the suite's settings file (the INI file named in VELDMARK_SETTINGS), which the game
// shares with the launcher in the demo world; empty when the file or the value is missing.
std::string gameSetting(const char *name);
