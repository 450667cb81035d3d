#pragma once

#include "groundkit_global.h"

#include "platform/RegistryStore.h"

#include <QString>
#include <QVariant>

// One registry key of the INI-backed registry, handed out where the programs expect an open
// key they can read and write values under (value names compare case-insensitively).
class GROUNDKIT_EXPORT RegistryKey
{
public:
    RegistryKey(RegistryHive hive, const QString &keyPath);

    RegistryHive hive() const { return m_hive; }
    QString keyPath() const { return m_keyPath; }

    bool contains(const QString &name) const;
    QVariant value(const QString &name, const QVariant &defaultValue = {}) const;
    bool setValue(const QString &name, const QVariant &value) const;
    bool remove(const QString &name) const;

private:
    RegistryHive m_hive;
    QString m_keyPath;
};
