/*
 * Writes a small imitation of /proc and /sys below a root folder and points VELDMARK_SYSROOT at it
 * until the object is destroyed. The setters take system paths and turn them into files, folders
 * and symbolic links under that root. Block devices share one helper that writes their number and
 * the links by which they are found. Disks and partitions must be added before the volumes stacked
 * on them.
 */
#include "SysRootFixture.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

// The cleaned root has no trailing slash, so appending a system path gives no double slash and the
// prefix test in link() matches.
SysRootFixture::SysRootFixture(const QString &root)
    : m_root(QDir::cleanPath(root))
    , m_previous(qgetenv("VELDMARK_SYSROOT"))
    , m_wasSet(qEnvironmentVariableIsSet("VELDMARK_SYSROOT"))
{
    QDir().mkpath(m_root);
    qputenv("VELDMARK_SYSROOT", QFile::encodeName(m_root));
}

SysRootFixture::~SysRootFixture()
{
    if (m_wasSet)
        qputenv("VELDMARK_SYSROOT", m_previous);
    else
        qunsetenv("VELDMARK_SYSROOT");
}

QString SysRootFixture::path(const QString &systemPath) const
{
    // Plain joining, so systemPath must begin with a slash: root "/tmp/a" and "/proc/meminfo" give
    // "/tmp/a/proc/meminfo".
    return m_root + systemPath;
}

bool SysRootFixture::write(const QString &systemPath, const QByteArray &data) const
{
    return TestEnvironment::writeFile(path(systemPath), data);
}

void SysRootFixture::remove(const QString &systemPath) const
{
    const QFileInfo info(path(systemPath));
    // For a link to a folder only the link is removed; going through it would empty the device
    // folder it points to.
    if (info.isDir() && !info.isSymLink())
        QDir(info.filePath()).removeRecursively();
    else
        QFile::remove(info.filePath());
}

void SysRootFixture::setBios(const QByteArray &vendor, const QByteArray &version, const QByteArray &date) const
{
    setDmi(QStringLiteral("bios_vendor"), vendor);
    setDmi(QStringLiteral("bios_version"), version);
    setDmi(QStringLiteral("bios_date"), date);
}

void SysRootFixture::setFirmware(Firmware firmware) const
{
    // Cleared first, so that a change away from Uefi leaves no efi folder behind.
    remove(QStringLiteral("/sys/firmware"));
    if (firmware == Firmware::None)
        return;
    QDir().mkpath(path(QStringLiteral("/sys/firmware/acpi")));
    if (firmware == Firmware::Uefi)
        QDir().mkpath(path(QStringLiteral("/sys/firmware/efi/efivars")));
}

void SysRootFixture::setDmi(const QString &name, const QByteArray &value) const
{
    // The line break imitates sysfs, whose text values end in one; readers have to trim it.
    write(QStringLiteral("/sys/class/dmi/id/") + name, value + '\n');
}

void SysRootFixture::setMemInfo(qint64 totalKiB, qint64 availableKiB, qint64 commitLimitKiB, qint64 committedKiB) const
{
    // MemFree is fixed and far below most totals, so a reader that takes it for MemAvailable shows
    // up in the result.
    const QString text = QStringLiteral("MemTotal:       %1 kB\nMemFree:         1024 kB\nMemAvailable:   %2 kB\n"
                                        "CommitLimit:    %3 kB\nCommitted_AS:   %4 kB\n")
                             .arg(totalKiB)
                             .arg(availableKiB)
                             .arg(commitLimitKiB)
                             .arg(committedKiB);
    write(QStringLiteral("/proc/meminfo"), text.toLatin1());
}

void SysRootFixture::addDisk(const QString &name, int major, int minor, bool rotational) const
{
    // The real folder sits under /sys/devices, and /sys/block holds only a link to it, as on
    // Linux.
    const QString folder = QStringLiteral("/sys/devices/pci0000:00/block/") + name;
    addBlockDevice(folder, name, major, minor);
    write(folder + QStringLiteral("/queue/rotational"), rotational ? "1\n" : "0\n");
    link(folder, QStringLiteral("/sys/block/") + name);
}

void SysRootFixture::addPartition(const QString &disk, const QString &name, int major, int minor) const
{
    const QString folder = QStringLiteral("/sys/devices/pci0000:00/block/") + disk + QLatin1Char('/') + name;
    // The partition lies inside its disk's folder and gets no queue folder, so whether it rotates
    // must be read from the parent disk. It gets no /sys/block link either.
    addBlockDevice(folder, name, major, minor);
    write(folder + QStringLiteral("/partition"), "1\n");
}

void SysRootFixture::addStackedVolume(const QString &name, int major, int minor, const QStringList &slaves) const
{
    const QString folder = QStringLiteral("/sys/devices/virtual/block/") + name;
    addBlockDevice(folder, name, major, minor);
    // Stacked volumes say they do not rotate, whatever lies below.
    write(folder + QStringLiteral("/queue/rotational"), "0\n");
    QDir().mkpath(path(folder + QStringLiteral("/slaves")));
    for (const QString &slave : slaves) {
        // Follows the class link to the device's real folder. For a name not added yet this is
        // empty, and no usable slave link results.
        const QString target = QFileInfo(path(QStringLiteral("/sys/class/block/") + slave)).canonicalFilePath();
        QFile::link(target, path(folder + QStringLiteral("/slaves/") + slave));
    }
    link(folder, QStringLiteral("/sys/block/") + name);
}

void SysRootFixture::addDisplayAdapter(int card, const QString &pciAddress, const QByteArray &vendorId,
                                       const QByteArray &deviceId) const
{
    const QString device = QStringLiteral("/sys/bus/pci/devices/") + pciAddress;
    write(device + QStringLiteral("/class"), "0x030000\n");
    write(device + QStringLiteral("/vendor"), vendorId + '\n');
    write(device + QStringLiteral("/device"), deviceId + '\n');
    write(device + QStringLiteral("/enable"), "1\n");
    QDir().mkpath(path(QStringLiteral("/sys/bus/pci/drivers/fixturedrv")));
    // Adapters share this one driver folder; each has its own link to it.
    link(path(QStringLiteral("/sys/bus/pci/drivers/fixturedrv")), device + QStringLiteral("/driver"));
    const QString cardFolder = QStringLiteral("/sys/class/drm/card") + QString::number(card);
    QDir().mkpath(path(cardFolder));
    link(path(device), cardFolder + QStringLiteral("/device"));
}

void SysRootFixture::addBlockDevice(const QString &folder, const QString &name, int major, int minor) const
{
    // For major 8 and minor 1 this is "8:1", used both as the content of dev and as the link name
    // in /sys/dev/block.
    const QString number = QStringLiteral("%1:%2").arg(major).arg(minor);
    write(folder + QStringLiteral("/dev"), number.toLatin1() + '\n');
    link(folder, QStringLiteral("/sys/class/block/") + name);
    link(folder, QStringLiteral("/sys/dev/block/") + number);
}

void SysRootFixture::link(const QString &target, const QString &systemPath) const
{
    const QString linkPath = path(systemPath);
    QDir().mkpath(QFileInfo(linkPath).path());
    // Callers pass either a system path or one already below the root. Both end up absolute inside
    // the root, so a link never leads to the machine's real /sys.
    const QString absoluteTarget = target.startsWith(m_root) ? target : path(target);
    QFile::link(absoluteTarget, linkPath);
}
