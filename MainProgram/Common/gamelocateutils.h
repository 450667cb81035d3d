#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class UpdateContext;

// One existing installation the launcher may bind to, made from a found client executable.
struct GameLocateCandidate
{
    QString exePath;      // native separators; canonical when the file exists
    QString installDir;   // the executable's folder, absolute, native separators
    QString gameVersion;  // "gamePackageVersion" of its game state file, as read
    QString gameRegion;   // "gamePackageRegion", as read
    QString gameEnv;      // "gamePackageEnv", as read
    QString gamePlatform; // "gamePackagePlatform" trimmed, "nx" when empty
    bool isRecommended = false; // its version is the latest one
    quint32 tieBreakKey = 0;    // random; orders candidates that are otherwise equal
};

// The acceptable installations among the found executables, each file once, recommended
// first, then by version (higher first), then by tieBreakKey. Rejections with a reason are
// logged by logGameRelateIgnoreFileInfo.
QList<GameLocateCandidate> buildGameLocateCandidates(const QStringList &exePaths, const QString &expectedRegion,
                                                     const QString &expectedEnv, const QString &expectedPlatform,
                                                     const QString &expectedVersion, bool checkEnv);
// True when two candidates share a version, trimmed and ignoring case.
bool hasDuplicateGameVersions(const QList<GameLocateCandidate> &candidates);

// The values an installation must carry, from what the context holds.
QString resolveExpectedGameRegion(const UpdateContext &context);
QString resolveExpectedGameEnv(const UpdateContext &context);
QString resolveExpectedGamePlatform(const UpdateContext &context);

// The rejection line of one installation.
void logGameRelateIgnoreFileInfo(const QString &exePath, const GameLocateCandidate &candidate, const QString &reason,
                                 const QString &expectedRegion, const QString &expectedEnv,
                                 const QString &expectedPlatform);
