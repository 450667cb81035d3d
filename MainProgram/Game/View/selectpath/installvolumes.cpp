/*
 * Turns the mount table into the list of drives an install can go to. Each writable fixed mount is
 * given a base folder that depends on whether it holds the launcher, the home folder or neither;
 * mounts without a base are dropped, and the rest are measured. Paths are matched to mounts by the
 * longest mount point containing them.
 */
#include "Game/View/selectpath/installvolumes.h"

#include "Common/filesearcher.h"
#include "NxSDKTools/NxSDKToolsSystem.h"

#include "platform/PlatformFiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <unistd.h>

namespace installvolumes {

namespace {

bool isWithin(const QString &folder, const QString &path)
{
    // The added slash keeps "/data" from containing "/database/x". The root needs its own case,
    // because "/" plus a slash would match no normal path.
    return folder == QLatin1String("/") || path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// The mount of the list that holds path: the longest mount point that contains it.
QString holdingMount(const QList<MountTable::Mount> &mounts, const QString &path)
{
    const QString comparable = MountTable::comparablePath(path);
    QString best;
    for (const MountTable::Mount &mount : mounts) {
        // For "/home/ann/x" both "/" and "/home" match, and "/home" wins by length. The result
        // stays empty when no mount contains the path.
        if (isWithin(mount.mountPoint, comparable) && mount.mountPoint.size() > best.size())
            best = mount.mountPoint;
    }
    return best;
}

} // namespace

QList<MountTable::Mount> candidateMounts()
{
    QList<MountTable::Mount> mounts;
    for (const MountTable::Mount &mount : fixedDriveMounts()) {
        if (!mount.readOnly)
            mounts.append(mount);
    }
    return mounts;
}

bool canCreateIn(const QString &folder)
{
    // Creating an entry in a folder takes write and search permission on it, hence both flags.
    return QFileInfo(folder).isDir() && ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0;
}

QString installBaseFor(const QString &mountPoint, bool isLauncherDrive, const QString &programDir,
                       const QString &homeDir)
{
    // This branch comes first and does not test for write permission, so the launcher's volume is
    // offered in any case.
    if (isLauncherDrive)
        return QDir::cleanPath(QFileInfo(programDir).absolutePath());
    if (canCreateIn(mountPoint))
        return mountPoint;
    if (!homeDir.isEmpty() && isWithin(mountPoint, MountTable::comparablePath(homeDir)) && canCreateIn(homeDir))
        return QDir::cleanPath(homeDir);
    return QString();
}

QList<DriveInfo> collectDrives(const QString &programDir, const QString &homeDir)
{
    const QList<MountTable::Mount> all = MountTable::read();
    // The holders are looked up among all mounts, not just the candidates. Otherwise a launcher on
    // a read-only mount would be credited to the parent mount that is offered.
    const QString systemMount = holdingMount(all, QStringLiteral("/"));
    const QString launcherMount = holdingMount(all, programDir);
    const QString homeMount = homeDir.isEmpty() ? QString() : holdingMount(all, homeDir);
    QList<DriveInfo> drives;
    for (const MountTable::Mount &mount : candidateMounts()) {
        DriveInfo drive;
        drive.rootPath = mount.mountPoint;
        drive.driveLetter = mount.mountPoint;
        drive.isSystemDrive = mount.mountPoint == systemMount;
        drive.isLauncherDrive = mount.mountPoint == launcherMount;
        // Only the volume that holds the home folder may fall back to it.
        drive.installBase = installBaseFor(mount.mountPoint, drive.isLauncherDrive, programDir,
                                           mount.mountPoint == homeMount ? homeDir : QString());
        // Skipped before measuring, so no device is queried for a drive that is not offered.
        if (drive.installBase.isEmpty()) {
            qInfo().noquote() << "[DownloadSelectPathDialog] skip drive without install folder:" << mount.mountPoint
                              << mount.source;
            continue;
        }
        drive.bytesAvailable = PlatformFiles::freeBytes(mount.mountPoint);
        drive.bytesTotal = QStorageInfo(mount.mountPoint).bytesTotal();
        drive.isSsd = NxSDKTools::IsSSD(mount.mountPoint);
        qInfo().noquote() << "[DownloadSelectPathDialog] drive info:" << describeDrive(drive);
        drives.append(drive);
    }
    return drives;
}

} // namespace installvolumes
