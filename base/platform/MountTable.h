#pragma once

#include "groundkit_global.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The mounts of this process's mount namespace, from /proc/self/mountinfo read through SysRoot
// (so tests read fixture tables). The drive roots of the Windows forms are the mount points.
class GROUNDKIT_EXPORT MountTable
{
public:
    struct Mount
    {
        QString mountPoint; // where it is mounted, escapes decoded
        QString root;       // the folder of the file system that appears there ("/" unless a bind mount)
        quint32 major = 0;
        quint32 minor = 0;
        QString fsType;
        QString source;
        bool readOnly = false; // mounted "ro"
    };

    // Every mount in the table's order; empty when the table cannot be read.
    static QList<Mount> read();
    // The mounts of a mountinfo text; lines that do not have the kernel's shape are skipped.
    static QList<Mount> parse(const QByteArray &text);
    // A field of the table with the kernel's three-digit octal escapes ("\040" for a blank)
    // decoded; the bytes are UTF-8.
    static QString decodeField(const QByteArray &field);

    // The path as the table compares it: canonical when it exists, else absolute and cleaned.
    static QString comparablePath(const QString &path);
    // "/" or a mount point of the table.
    static bool isDriveRoot(const QString &path);
    // The mount point that holds path (the longest one that contains it); empty when the
    // table cannot be read or no mount contains it.
    static QString mountPointOf(const QString &path);
};
