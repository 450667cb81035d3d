/*
 * Ranks the volumes offered for an install and builds the folder path proposed on one of them. The
 * ranking first marks which drives have room, then goes down a fixed ladder of cases, and one
 * shared comparison settles the order inside a case. Results are indices into the caller's list,
 * so they hold only while that list keeps its order.
 */
#include "Game/View/selectpath/driveinfo.h"

#include "platform/PlatformFiles.h"

#include <QDir>

#include <algorithm>

namespace {

struct Candidate
{
    // Points into the caller's list, which must stay unchanged while candidates exist.
    const DriveInfo *drive;
    int index;
    bool roomy;
};

// Orders by: the flags asked for first, then non-system before system, then more free bytes,
// then the key ascending.
bool before(const DriveInfo &a, const DriveInfo &b, bool ssdFirst, bool launcherFirst)
{
    if (ssdFirst && a.isSsd != b.isSsd)
        return a.isSsd;
    if (launcherFirst && a.isLauncherDrive != b.isLauncherDrive)
        return a.isLauncherDrive;
    if (a.isSystemDrive != b.isSystemDrive)
        return !a.isSystemDrive;
    // An unmeasurable figure is -1 and so ranks behind each measured one, although such a drive
    // counts as having room.
    if (a.bytesAvailable != b.bytesAvailable)
        return a.bytesAvailable > b.bytesAvailable;
    return a.driveLetter < b.driveLetter;
}

int firstOrdered(QList<Candidate> candidates, bool ssdFirst, bool launcherFirst)
{
    if (candidates.isEmpty())
        return -1;
    std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate &a, const Candidate &b) {
        return before(*a.drive, *b.drive, ssdFirst, launcherFirst);
    });
    return candidates.first().index;
}

} // namespace

int recommendedDriveIndex(const QList<DriveInfo> &drives, qint64 required)
{
    QList<Candidate> all;
    for (int i = 0; i < drives.size(); ++i)
        all.append({&drives.at(i), i, PlatformFiles::hasRoomFor(drives.at(i).bytesAvailable, required)});
    if (all.isEmpty())
        return -1;
    // A launcher SSD with room wins outright, even when another SSD has far more space free.
    for (const Candidate &c : all) {
        if (c.drive->isLauncherDrive && c.drive->isSsd && c.roomy)
            return c.index;
    }
    QList<Candidate> roomySsds;
    QList<Candidate> roomyOthers;
    for (const Candidate &c : all) {
        if (c.roomy)
            (c.drive->isSsd ? roomySsds : roomyOthers).append(c);
    }
    // Speed goes before nearness to the launcher: a roomy SSD elsewhere beats a roomy launcher
    // drive that is no SSD.
    if (!roomySsds.isEmpty())
        return firstOrdered(roomySsds, false, false);
    if (!roomyOthers.isEmpty())
        return firstOrdered(roomyOthers, false, true);
    // Reached only when no drive has room. An index is still returned, so the caller has to
    // compare the space itself.
    for (const Candidate &c : all) {
        if (c.drive->isLauncherDrive && c.drive->isSsd)
            return c.index;
    }
    return firstOrdered(all, true, true);
}

QString installPathFrom(const QString &base, bool withGamesFolder)
{
    QString path = base;
    if (withGamesFolder)
        path += QLatin1Char('/') + QLatin1String(kGamesFolderName);
    path += QLatin1Char('/') + QLatin1String(kProductFolderName);
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

QString describeDrive(const DriveInfo &drive)
{
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
        .arg(drive.rootPath, drive.driveLetter)
        .arg(drive.bytesAvailable)
        .arg(drive.bytesTotal)
        .arg(drive.isSsd)
        .arg(drive.isSystemDrive)
        .arg(drive.isLauncherDrive);
}
