#pragma once

#include "groundkit_global.h"

#include "platform/RegistryKey.h"

#include <QString>

// The Linux form of the Run key: a value under the current user's Run key of the INI registry,
// mirrored by "$XDG_CONFIG_HOME/autostart/<name>.desktop", which the desktop session starts at
// log-in. Both are written and removed together; the value is what the programs read back.
class GROUNDKIT_EXPORT AutoStart
{
public:
    // HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run.
    static RegistryKey runKey();
    // "$XDG_CONFIG_HOME/autostart/<name>.desktop".
    static QString entryFile(const QString &name);

    // The registry value (a command line), empty when absent.
    static QString value(const QString &name);
    // Writes the value and an entry named name whose Exec is the command split by
    // QProcess::splitCommand, mode 0755. False when either write fails or name is not a single
    // file-name component.
    static bool setValue(const QString &name, const QString &command);
    // Removes the value and the entry; a missing one is no error.
    static bool remove(const QString &name);
};
