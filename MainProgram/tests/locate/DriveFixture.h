#pragma once

#include "SysRootFixture.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// A machine whose mount table lists folders of the test as drives: the mountinfo and the
// /sys/dev/block devices live under a fixture root that VELDMARK_SYSROOT points at.
class DriveFixture
{
public:
    enum class Removable { Yes, No, Unreadable };

    explicit DriveFixture(const QString &sysRoot);

    // A mount of the table; root is the folder of the file system shown there.
    void addMount(const QString &mountPoint, const QString &fsType, int major, int minor,
                  const QString &root = QStringLiteral("/"));
    // A whole disk with its removable flag (none for Unreadable).
    void addDisk(const QString &name, int major, int minor, Removable removable) const;
    // A partition of an added disk; it takes its disk's flag.
    void addPartition(const QString &disk, const QString &name, int major, int minor) const;

    SysRootFixture &sysRoot() { return m_sysRoot; }

private:
    void writeTable() const;

    SysRootFixture m_sysRoot;
    QStringList m_lines;
};

// Entries counted by an independent walk in Python: "drive" leaves out links, the skip list
// and the other drives' mount points; "folder" leaves out links only.
quint64 pythonEntryCount(const QString &mode, const QString &root, const QStringList &otherDrives = {});
