#pragma once

#include "groundkit_global.h"

#include "platform/RegistryKey.h"

#include <QString>
#include <QStringList>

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
    // Writes the value and an entry named name, mode 0755. command is the program and its
    // arguments: the entry's Exec is built from that list as it is, and only the registry value
    // holds it as a Windows command line (the program in double quotes, then the arguments),
    // never read back as the entry's program. False when either write fails, command is empty
    // or name is not a single file-name component.
    static bool setValue(const QString &name, const QStringList &command);
    // The registry value's text for command: "program" arg1 "arg two" ...
    static QString commandLine(const QStringList &command);
    // Removes the value and the entry; a missing one is no error.
    static bool remove(const QString &name);
};
