// Whether a folder lies on solid-state disks: the device of the folder's file system leads to
// its block device under /sys/dev/block, a partition to its disk, a device-mapper or md volume
// to every device it is made of. A disk whose queue reports itself rotational incurs a seek
// penalty; every failure to find out counts as solid-state.
#include "NxSDKTools/NxSDKToolsSystem.h"

#include "platform/MountTable.h"
#include "platform/PlatformPaths.h"
#include "platform/SysRoot.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// Volumes stacked deeper than this are taken as a loop in the tables.
constexpr int kMostStackedLevels = 8;

QString readTrimmedFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.read(4096)).trimmed();
}

// The device of the file system that holds path, or of the deepest existing folder above it.
bool deviceOf(const QString &path, dev_t *device)
{
    QString probe = QFileInfo(path).absoluteFilePath();
    for (;;) {
        struct stat st;
        if (::stat(QFile::encodeName(probe).constData(), &st) == 0) {
            *device = st.st_dev;
            return true;
        }
        const QString parent = QFileInfo(probe).path();
        if (parent == probe)
            return false;
        probe = parent;
    }
}

// The physical disks under one block device folder (canonical, of /sys/devices).
void collectDisks(const QString &folder, int level, QStringList *disks)
{
    if (level > kMostStackedLevels)
        return;
    const QDir slaves(folder + QStringLiteral("/slaves"));
    const QStringList parts = slaves.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    if (!parts.isEmpty()) {
        for (const QString &part : parts) {
            const QString target = QFileInfo(slaves.filePath(part)).canonicalFilePath();
            if (!target.isEmpty())
                collectDisks(target, level + 1, disks);
        }
        return;
    }
    const QString disk = QFileInfo::exists(folder + QStringLiteral("/partition")) ? QFileInfo(folder).path() : folder;
    if (!disks->contains(disk))
        disks->append(disk);
}

// True only when the disk says it rotates.
bool physicalDriveIncursSeekPenalty(const QString &diskFolder)
{
    const QString rotational = readTrimmedFile(diskFolder + QStringLiteral("/queue/rotational"));
    if (rotational.isEmpty()) {
        qDebug().noquote() << "[IsSSD] queue/rotational unreadable, disk =" << QFileInfo(diskFolder).fileName();
        return false;
    }
    return rotational == QLatin1String("1");
}

} // namespace

bool NxSDKTools::isVolumeOnSsdDisks(quint32 major, quint32 minor)
{
    if (major == 0) {
        // overlay, tmpfs and other file systems without a block device of their own
        qDebug().noquote() << "[IsSSD] no block device, device =" << QStringLiteral("%1:%2").arg(major).arg(minor);
        return true;
    }
    const QString node = SysRoot::path(QStringLiteral("/sys/dev/block/%1:%2").arg(major).arg(minor));
    const QString folder = QFileInfo(node).canonicalFilePath();
    if (folder.isEmpty()) {
        qDebug().noquote() << "[IsSSD] block device not found:" << node;
        return true;
    }
    QStringList disks;
    collectDisks(folder, 0, &disks);
    if (disks.isEmpty()) {
        qDebug().noquote() << "[IsSSD] no disks under" << node;
        return true;
    }
    for (const QString &disk : std::as_const(disks)) {
        if (physicalDriveIncursSeekPenalty(disk)) {
            qDebug().noquote() << "[IsSSD] disk" << QFileInfo(disk).fileName() << "incurs seek penalty (HDD)";
            return false;
        }
    }
    return true;
}

bool NxSDKTools::IsSSD(const QString &path)
{
    dev_t device = 0;
    if (!deviceOf(QDir::fromNativeSeparators(path), &device)) {
        qWarning().noquote() << "[IsSSD]" << "stat error" << path;
        return true;
    }
    return isVolumeOnSsdDisks(::major(device), ::minor(device));
}

bool NxSDKTools::isLauncherDirOnSsd()
{
    static const bool onSsd = IsSSD(PlatformPaths::programDir());
    return onSsd;
}

std::wstring NxSDKTools::volumeRootOf(const std::wstring &path)
{
    return MountTable::mountPointOf(QString::fromStdWString(path)).toStdWString();
}
