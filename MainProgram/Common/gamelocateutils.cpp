/*
 * Turns a list of found client executables into a sorted list of acceptable installations. Each
 * path is made canonical, judged by evaluate against the package data in the game.conf.dat below
 * its folder, and given a random key before comesFirst orders the survivors. The resolve functions
 * choose the expected region, environment and platform from an UpdateContext, falling back when
 * the latest package does not name them. No state is kept between calls.
 */
#include "Common/gamelocateutils.h"

#include "Game/Model/gamefolderlayout.h"
#include "Game/Model/game_status_context.h"
#include "commontool/CommonSDKTools.h"
#include "platform/MountTable.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QVersionNumber>

#include <algorithm>

namespace {

bool sameIgnoringCase(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Dotted versions segment by segment; a version that is another with segments appended is
// the higher one, and an unreadable (empty) version is below every readable one.
int compareVersions(const QString &a, const QString &b)
{
    // Segments compare as numbers, so "1.10" is above "1.9", which a text comparison would
    // reverse. Parsing stops at the first part that is not numeric: "1.2-beta" counts as 1, 2.
    const QList<int> left = QVersionNumber::fromString(a).segments();
    const QList<int> right = QVersionNumber::fromString(b).segments();
    const qsizetype common = std::min(left.size(), right.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (left.at(i) != right.at(i))
            return left.at(i) < right.at(i) ? -1 : 1;
    }
    if (left.size() == right.size())
        return 0;
    return left.size() < right.size() ? -1 : 1;
}

// The recommended version leads even when a higher one is present: if 2.0 is expected, the order
// is 2.0, 2.1, 1.10, 1.9. Equal versions fall back to the random key, and full equality gives
// false both ways, as std::sort requires.
bool comesFirst(const GameLocateCandidate &a, const GameLocateCandidate &b)
{
    if (a.isRecommended != b.isRecommended)
        return a.isRecommended;
    const int version = compareVersions(a.gameVersion, b.gameVersion);
    if (version != 0)
        return version > 0;
    return a.tieBreakKey < b.tieBreakKey;
}

// For "/g/VeldmarkClient" this is "/g/SDKGamedata/Version/game.conf.dat"; the file need not exist.
QString gameConfOf(const QString &exePath)
{
    const QString folder = QFileInfo(exePath).absolutePath();
    return QDir::cleanPath(folder + QLatin1Char('/') + GameFolderLayout::kSdkGameDataFolder + QLatin1Char('/')
                           + GameFolderLayout::kVersionFolder + QLatin1Char('/')
                           + GameFolderLayout::kGameConfFileName);
}

// Empty when both values are present and equal; else the reason word.
QString matchReason(const QString &installed, const QString &expected, const QString &what)
{
    const QString have = installed.trimmed();
    const QString want = expected.trimmed();
    // The installed value is tested first, so two empty values do not match: for "region" the
    // result is "region_empty_in_game_conf".
    if (have.isEmpty())
        return what + QStringLiteral("_empty_in_game_conf");
    if (want.isEmpty())
        return QStringLiteral("expected_") + what + QStringLiteral("_empty");
    if (!sameIgnoringCase(have, want))
        return what + QStringLiteral("_dismatch");
    return QString();
}

struct Expected
{
    QString region;
    QString env;
    QString platform;
    QString version;
    // When false, env has no say in acceptance, though it still appears in the log line of a
    // refusal.
    bool checkEnv = false;
};

// The candidate the path stands for, or false when the installation is not acceptable.
bool evaluate(const QString &path, const Expected &expected, GameLocateCandidate *candidate)
{
    if (!QFileInfo(path).isFile())
        return false;
    const QString conf = gameConfOf(path);
    if (!QFileInfo::exists(conf))
        return false;
    // The candidate is filled in while checks are still to come, so after a false return it is
    // only partly set and must be discarded.
    candidate->exePath = QDir::toNativeSeparators(path);
    candidate->installDir = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    // A client lying directly in the root of a drive is refused, since its install folder would be
    // the whole drive.
    if (MountTable::isDriveRoot(candidate->installDir))
        return false;
    candidate->gameVersion = CommonSDKTools::getInfoByString(conf, GameFolderLayout::kGamePackageVersion);
    candidate->gameRegion = CommonSDKTools::getInfoByString(conf, GameFolderLayout::kGamePackageRegion);
    candidate->gameEnv = CommonSDKTools::getInfoByString(conf, GameFolderLayout::kGamePackageEnv);
    candidate->gamePlatform = CommonSDKTools::getInfoByString(conf, GameFolderLayout::kGamePackagePlatform).trimmed();
    // A conf without a platform is judged as the default one, whereas an empty region, or an empty
    // env when it is checked, leads to refusal.
    if (candidate->gamePlatform.isEmpty())
        candidate->gamePlatform = GameFolderLayout::kDefaultPlatform;
    if (candidate->gameVersion.isEmpty())
        return false;

    // The first mismatch decides, in the order region, env, platform, and only that reason is
    // logged. The refusals above return without a log line.
    QString reason = matchReason(candidate->gameRegion, expected.region, QStringLiteral("region"));
    if (reason.isEmpty() && expected.checkEnv)
        reason = matchReason(candidate->gameEnv, expected.env, QStringLiteral("env"));
    if (reason.isEmpty()) {
        const QString platform = expected.platform.trimmed();
        if (platform.isEmpty())
            reason = QStringLiteral("expected_platform_empty");
        else if (!sameIgnoringCase(candidate->gamePlatform, platform))
            reason = QStringLiteral("platform_dismatch");
    }
    if (!reason.isEmpty()) {
        logGameRelateIgnoreFileInfo(path, *candidate, reason, expected.region, expected.env, expected.platform);
        return false;
    }
    const QString latest = expected.version.trimmed();
    // A comparison of text, not of segments: "1.2" does not recommend "1.2.0". Without an expected
    // version no candidate is recommended.
    candidate->isRecommended = !latest.isEmpty() && sameIgnoringCase(latest, candidate->gameVersion.trimmed());
    candidate->tieBreakKey = 0;
    return true;
}

} // namespace

QList<GameLocateCandidate> buildGameLocateCandidates(const QStringList &exePaths, const QString &expectedRegion,
                                                     const QString &expectedEnv, const QString &expectedPlatform,
                                                     const QString &expectedVersion, bool checkEnv)
{
    const Expected expected{expectedRegion, expectedEnv, expectedPlatform, expectedVersion, checkEnv};
    QStringList acceptedKeys;
    QList<GameLocateCandidate> candidates;
    for (const QString &given : exePaths) {
        // Resolves links, so several paths to one executable share a key and yield one candidate.
        // It is empty for a file that does not exist; the path as given is then used, and evaluate
        // refuses it.
        const QString canonical = QFileInfo(given).canonicalFilePath();
        const QString key = canonical.isEmpty() ? QDir::toNativeSeparators(given) : canonical;
        if (acceptedKeys.contains(key, Qt::CaseInsensitive))
            continue;
        GameLocateCandidate candidate;
        if (!evaluate(canonical.isEmpty() ? given : canonical, expected, &candidate))
            continue;
        // Remembered only after acceptance, so a refused path that is listed twice is judged
        // twice.
        acceptedKeys.append(key);
        // Drawn once per candidate before sorting. Drawing it inside the comparison would give
        // std::sort contradictory answers.
        candidate.tieBreakKey = QRandomGenerator::global()->generate();
        candidates.append(candidate);
    }
    std::sort(candidates.begin(), candidates.end(), comesFirst);
    return candidates;
}

bool hasDuplicateGameVersions(const QList<GameLocateCandidate> &candidates)
{
    QHash<QString, int> counts;
    for (const GameLocateCandidate &candidate : candidates) {
        // A new key starts at 0 and becomes 1, so the second candidate of a version makes 2 and
        // ends the loop. Versions are compared as trimmed lower-case text, which keeps "1.2" and
        // "1.2.0" apart.
        if (++counts[candidate.gameVersion.trimmed().toLower()] > 1)
            return true;
    }
    return false;
}

// Falls back straight to "global" without consulting the current package, unlike the env and
// platform versions below.
QString resolveExpectedGameRegion(const UpdateContext &context)
{
    const QString region = context.latestGamePackageRegion().trimmed();
    return region.isEmpty() ? QStringLiteral("global") : region;
}

// May return an empty text when neither package names an env. If buildGameLocateCandidates is then
// told to check it, matchReason refuses every installation whose region matches.
QString resolveExpectedGameEnv(const UpdateContext &context)
{
    const QString env = context.latestGamePackageEnv().trimmed();
    return env.isEmpty() ? context.curGamePackageEnv().trimmed() : env;
}

// Tries the latest package, then the current one, then the same default that evaluate assumes for
// a conf without a platform.
QString resolveExpectedGamePlatform(const UpdateContext &context)
{
    QString platform = context.latestGamePackagePlatform().trimmed();
    if (platform.isEmpty())
        platform = context.curGamePackagePlatform().trimmed();
    return platform.isEmpty() ? GameFolderLayout::kDefaultPlatform : platform;
}

void logGameRelateIgnoreFileInfo(const QString &exePath, const GameLocateCandidate &candidate, const QString &reason,
                                 const QString &expectedRegion, const QString &expectedEnv,
                                 const QString &expectedPlatform)
{
    // Joined into one string before streaming, because qInfo puts a space between separately
    // streamed items and that would break up the "; " separated fields.
    qInfo().noquote() << QStringLiteral("GameRelateIgnoreFileInfo") + QStringLiteral(" reason=") + reason
                             + QStringLiteral("; exePath=") + exePath + QStringLiteral("; gameVersion=")
                             + candidate.gameVersion + QStringLiteral("; gameRegion=") + candidate.gameRegion
                             + QStringLiteral("; gameEnv=") + candidate.gameEnv + QStringLiteral("; gamePlatform=")
                             + candidate.gamePlatform + QStringLiteral("; expectedRegion=") + expectedRegion
                             + QStringLiteral("; expectedEnv=") + expectedEnv
                             + QStringLiteral("; expectedPlatform=") + expectedPlatform;
}
