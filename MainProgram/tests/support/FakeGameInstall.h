#pragma once

#include <QJsonObject>
#include <QString>

// The test programs that play the game client and the crash monitor, copied into a test's
// folders under the names the launcher starts, and what they recorded.
namespace fakegame {

// The fake game as "<root>/VeldmarkClient" and as the shipping client of the binaries folder,
// executable; false when a copy failed.
bool installClient(const QString &root);
// The fake crash monitor as "<folder>/VeldmarkMonitorGlobal".
bool installMonitor(const QString &folder);
// The JSON object the client wrote to its record file; empty while there is none.
QJsonObject readRecord(const QString &path);

} // namespace fakegame
