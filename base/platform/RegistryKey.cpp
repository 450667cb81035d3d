/*
 * Binds a hive and a key path so that callers give only a value name; each call goes straight to
 * RegistryStore, so nothing is cached and the key need not exist yet.
 */
#include "platform/RegistryKey.h"

RegistryKey::RegistryKey(RegistryHive hive, const QString &keyPath)
    : m_hive(hive)
    , m_keyPath(keyPath)
{
}

bool RegistryKey::contains(const QString &name) const
{
    return RegistryStore::contains(m_hive, m_keyPath, name);
}

QVariant RegistryKey::value(const QString &name, const QVariant &defaultValue) const
{
    return RegistryStore::value(m_hive, m_keyPath, name, defaultValue);
}

bool RegistryKey::setValue(const QString &name, const QVariant &value) const
{
    return RegistryStore::setValue(m_hive, m_keyPath, name, value);
}

bool RegistryKey::remove(const QString &name) const
{
    return RegistryStore::removeValue(m_hive, m_keyPath, name);
}
