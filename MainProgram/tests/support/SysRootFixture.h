#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// A machine described by files under root: VELDMARK_SYSROOT points there for the object's
// lifetime (the earlier value comes back after). The makers write what the kernel would show
// under /sys and /proc, links included, so readers walk the fixture as they would the system.
class SysRootFixture
{
public:
    enum class Firmware { Uefi, Legacy, None };

    explicit SysRootFixture(const QString &root);
    ~SysRootFixture();
    SysRootFixture(const SysRootFixture &) = delete;
    SysRootFixture &operator=(const SysRootFixture &) = delete;

    QString root() const { return m_root; }
    // root joined with a system path such as "/proc/meminfo".
    QString path(const QString &systemPath) const;
    bool write(const QString &systemPath, const QByteArray &data) const;
    // Removes a file or a whole folder of the fixture.
    void remove(const QString &systemPath) const;

    // bios_vendor, bios_version and bios_date of /sys/class/dmi/id.
    void setBios(const QByteArray &vendor, const QByteArray &version, const QByteArray &date) const;
    // /sys/firmware with or without efi, or no firmware folder at all.
    void setFirmware(Firmware firmware) const;
    // A file of /sys/class/dmi/id (chassis_type, product_uuid, board_serial).
    void setDmi(const QString &name, const QByteArray &value) const;
    // /proc/meminfo with the four fields the memory figures come from, in KiB.
    void setMemInfo(qint64 totalKiB, qint64 availableKiB, qint64 commitLimitKiB, qint64 committedKiB) const;

    // A whole disk, reachable through /sys/block, /sys/class/block and /sys/dev/block.
    void addDisk(const QString &name, int major, int minor, bool rotational) const;
    // A partition of an added disk.
    void addPartition(const QString &disk, const QString &name, int major, int minor) const;
    // A device-mapper (or md) volume over added disks or partitions, listed under its slaves.
    void addStackedVolume(const QString &name, int major, int minor, const QStringList &slaves) const;

    // A display adapter: a PCI display controller with a driver and its DRM card.
    void addDisplayAdapter(int card, const QString &pciAddress, const QByteArray &vendorId,
                           const QByteArray &deviceId) const;

private:
    void addBlockDevice(const QString &folder, const QString &name, int major, int minor) const;
    void link(const QString &target, const QString &systemPath) const;

    QString m_root;
    QByteArray m_previous;
    bool m_wasSet = false;
};
