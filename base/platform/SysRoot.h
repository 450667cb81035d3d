#pragma once

#include "groundkit_global.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The root under which the machine's facts are read (/proc, /sys, /etc/machine-id): env
// VELDMARK_SYSROOT, else "/". Tests point it at fixture trees.
class GROUNDKIT_EXPORT SysRoot
{
public:
    static QString root();
    // root() joined with an absolute system path such as "/proc/meminfo".
    static QString path(const QString &systemPath);
    // The file's bytes, at most maxBytes; empty when it cannot be read.
    static QByteArray read(const QString &systemPath, qint64 maxBytes = 4 * 1024 * 1024);
    // The file's text, trimmed; empty when it cannot be read.
    static QString readTrimmed(const QString &systemPath);
    // Names of the entries of a folder, sorted; empty when it cannot be read.
    static QStringList entries(const QString &systemFolder);
    static bool exists(const QString &systemPath);
};
