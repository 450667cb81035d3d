#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

// The demo world's generator (tests/peers/world/world.py) run from a test, and what its tests
// read of a generated world.
namespace WorldFixture {

// Runs world.py with the arguments, in workingDir when one is given; true when it ended with 0.
bool runWorld(const QStringList &arguments, const QString &workingDir = {});
// generate --out folder [--seed seed], with the built fake game as the game client; a relative
// folder is taken from workingDir.
bool generate(const QString &folder, int seed = 1, const QString &workingDir = {});
QJsonObject readIndex(const QString &folder);
// Every file below folder by its "/"-path, with its bytes' MD5 as hex.
QMap<QString, QString> fileDigests(const QString &folder);
// MD5 of the first MiB and, for a larger file, the last MiB, as hex.
QString headTailMd5(const QString &path);
QString fullMd5(const QString &path);

} // namespace WorldFixture
