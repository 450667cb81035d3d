#pragma once

#include "platform/RemovalChecks.h"

#include <QJsonArray>
#include <QString>

// What the uninstall run asks of a path before it removes it, and the launcher's hashed files
// it reads the game folder from.

// False for an empty path and for "/" after cleaning; true when the path opens as a file for
// reading, else whether something exists there (so folders pass when they exist).
bool isRemovablePath(const QString &path);

// The JSON array of a file whose last line feed parts the JSON from its lower-case hex SHA-256;
// an empty array, with a warning, when the file cannot be read, has no hash line, does not match
// its hash or holds no array.
QJsonArray readHashedJsonArray(const QString &file);

// The game folder named in the launcher's binding file ("game_install_binding.conf.dat" in the
// user data folder): element 0's "VeldmarkrPath" when its "version" is above 0, cleaned, when it
// is absolute and an existing folder; else empty.
QString readBoundGamePath();

// The game folder holds the game's settings "game.conf.dat" or its client "VeldmarkClient".
bool holdsGameMarker(const QString &folder);
