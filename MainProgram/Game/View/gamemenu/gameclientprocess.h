#pragma once

#include <QString>

// Whether a copy of the game client runs from the install root: the client in the root
// itself, or the shipping, test or plain client in "<root>/Veldmark/Binaries/Win64". A client
// of the same name run from anywhere else does not count; an empty root never matches.
bool isGameClientRunningFrom(const QString &root);
