#pragma once

#include "groundkit_global.h"

#include <QString>
#include <QStringList>
#include <QVariant>

// The registry as INI files: one file per key under PlatformPaths::registryRoot(),
// "<HKLM|HKCU>/<key path with '\' as '/', lower case>.ini". Key paths and value names compare
// case-insensitively, as on Windows; value names keep the case they were first written with.
// DWORD values are stored and read back as int.
enum class RegistryHive { LocalMachine, CurrentUser };

class GROUNDKIT_EXPORT RegistryStore
{
public:
    // Splits "HKEY_LOCAL_MACHINE\Software\X" (or "HKLM\...", "HKEY_CURRENT_USER\...",
    // "HKCU\...") into its hive and key path. False for any other root.
    static bool parseKey(const QString &fullKey, RegistryHive *hive, QString *keyPath);
    // The INI file that holds a key's values.
    static QString keyFile(RegistryHive hive, const QString &keyPath);

    static bool keyExists(RegistryHive hive, const QString &keyPath);
    static bool contains(RegistryHive hive, const QString &keyPath, const QString &name);
    static QVariant value(RegistryHive hive, const QString &keyPath, const QString &name,
                          const QVariant &defaultValue = {});
    static bool setValue(RegistryHive hive, const QString &keyPath, const QString &name,
                         const QVariant &value);
    static bool removeValue(RegistryHive hive, const QString &keyPath, const QString &name);
    // Removes the key with all its values and subkeys.
    static bool removeKey(RegistryHive hive, const QString &keyPath);
    static QStringList valueNames(RegistryHive hive, const QString &keyPath);

    // The same operations on a full key text; an unknown hive reads as absent and writes fail.
    static QVariant value(const QString &fullKey, const QString &name, const QVariant &defaultValue = {});
    static bool setValue(const QString &fullKey, const QString &name, const QVariant &value);
};
