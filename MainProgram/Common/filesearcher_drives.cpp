// fixedDriveMounts: the drives of the whole-drive search, from the mount table.
#include "Common/filesearcher.h"

#include "platform/SysRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

// Local disk file systems; network, pseudo, overlay, squashfs and tmpfs mounts are not drives.
const QSet<QString> &localDiskFileSystems()
{
    static const QSet<QString> types = {
        QStringLiteral("ext2"),  QStringLiteral("ext3"),     QStringLiteral("ext4"),    QStringLiteral("xfs"),
        QStringLiteral("btrfs"), QStringLiteral("f2fs"),     QStringLiteral("jfs"),     QStringLiteral("reiserfs"),
        QStringLiteral("zfs"),   QStringLiteral("ntfs"),     QStringLiteral("ntfs3"),   QStringLiteral("fuseblk"),
        QStringLiteral("vfat"),  QStringLiteral("exfat")};
    return types;
}

bool readsRemovable(const QString &deviceFolder)
{
    QFile file(deviceFolder + QStringLiteral("/removable"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(16).trimmed() == "1";
}

// /sys/dev/block/<major>:<minor>/removable, or its disk's for a partition; a device whose
// flag cannot be read counts as fixed.
bool isRemovable(const MountTable::Mount &mount)
{
    const QString link = SysRoot::path(QStringLiteral("/sys/dev/block/%1:%2").arg(mount.major).arg(mount.minor));
    const QString device = QFileInfo(link).canonicalFilePath();
    if (device.isEmpty())
        return false;
    if (QFileInfo::exists(device + QStringLiteral("/partition")))
        return readsRemovable(QFileInfo(device).path());
    return readsRemovable(device);
}

} // namespace

QList<MountTable::Mount> fixedDriveMounts()
{
    QList<MountTable::Mount> drives;
    QSet<QString> seen;
    const QList<MountTable::Mount> mounts = MountTable::read();
    for (const MountTable::Mount &mount : mounts) {
        if (!localDiskFileSystems().contains(mount.fsType) || isRemovable(mount))
            continue;
        // A bind mount shows a device and a folder of it that an earlier mount shows already.
        const QString shown = QStringLiteral("%1:%2:").arg(mount.major).arg(mount.minor) + mount.root;
        if (seen.contains(shown))
            continue;
        seen.insert(shown);
        drives.append(mount);
    }
    return drives;
}
