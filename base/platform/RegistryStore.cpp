/*
 * Keeps a registry as a tree of INI files: each key is one file, and its subkeys lie in a folder
 * of the same name beside it. Hive and key path are turned into a file name, a QSettings object is
 * opened on it for the one call, and the value name is matched without regard to case. The calls
 * that read or change values hold one process-wide mutex while they work. The overloads taking a
 * full key text only split it and pass it on.
 */
#include "platform/RegistryStore.h"

#include "platform/PlatformPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>

namespace {

// QSettings objects on one file must not interleave within a process.
QMutex &registryMutex()
{
    // The mutex is not recursive: a function that holds it must not call another one that locks
    // it.
    static QMutex mutex;
    return mutex;
}

// Lower-casing makes key names case-insensitive on a case-sensitive file system, and dropping the
// dot parts keeps the file inside its hive folder. "Software\A\..\B" becomes "software/a/b".
QString normalisedKeyPath(const QString &keyPath)
{
    QString path = keyPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList kept;
    for (const QString &part : parts) {
        // A key name is never a path step of its own.
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            continue;
        kept << part.toLower();
    }
    return kept.join(QLatin1Char('/'));
}

QString hiveFolder(RegistryHive hive)
{
    return hive == RegistryHive::LocalMachine ? QStringLiteral("HKLM") : QStringLiteral("HKCU");
}

// Returns the spelling stored in the file, which QSettings needs to find the entry, or an empty
// string when no name matches.
QString matchingName(const QSettings &settings, const QString &name)
{
    const QStringList keys = settings.childKeys();
    for (const QString &key : keys) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return key;
    }
    return {};
}

} // namespace

bool RegistryStore::parseKey(const QString &fullKey, RegistryHive *hive, QString *keyPath)
{
    // "HKLM\Software\X" gives LocalMachine and "Software\X"; a root alone gives an empty key path.
    // With an unknown root the outputs are left untouched.
    QString text = fullKey;
    text.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const qsizetype sep = text.indexOf(QLatin1Char('\\'));
    const QString root = (sep < 0 ? text : text.left(sep)).toUpper();
    RegistryHive parsed;
    if (root == QLatin1String("HKEY_LOCAL_MACHINE") || root == QLatin1String("HKLM"))
        parsed = RegistryHive::LocalMachine;
    else if (root == QLatin1String("HKEY_CURRENT_USER") || root == QLatin1String("HKCU"))
        parsed = RegistryHive::CurrentUser;
    else
        return false;
    if (hive)
        *hive = parsed;
    if (keyPath)
        *keyPath = sep < 0 ? QString() : text.mid(sep + 1);
    return true;
}

// The key "Software\Nimbral" in HKLM lands in HKLM/software/nimbral.ini under the registry root.
QString RegistryStore::keyFile(RegistryHive hive, const QString &keyPath)
{
    return PlatformPaths::registryRoot() + QLatin1Char('/') + hiveFolder(hive) + QLatin1Char('/')
           + normalisedKeyPath(keyPath) + QStringLiteral(".ini");
}

bool RegistryStore::keyExists(RegistryHive hive, const QString &keyPath)
{
    const QString file = keyFile(hive, keyPath);
    // Cutting the four characters of ".ini" gives the subkey folder, so a key that has only
    // subkeys exists too.
    return QFileInfo::exists(file) || QFileInfo(file.chopped(4)).isDir();
}

bool RegistryStore::contains(RegistryHive hive, const QString &keyPath, const QString &name)
{
    QMutexLocker lock(&registryMutex());
    const QString file = keyFile(hive, keyPath);
    if (!QFileInfo::exists(file))
        return false;
    QSettings settings(file, QSettings::IniFormat);
    return !matchingName(settings, name).isEmpty();
}

QVariant RegistryStore::value(RegistryHive hive, const QString &keyPath, const QString &name,
                              const QVariant &defaultValue)
{
    QMutexLocker lock(&registryMutex());
    const QString file = keyFile(hive, keyPath);
    if (!QFileInfo::exists(file))
        return defaultValue;
    QSettings settings(file, QSettings::IniFormat);
    const QString stored = matchingName(settings, name);
    return stored.isEmpty() ? defaultValue : settings.value(stored);
}

namespace {

// Whether the INI file's text for a value already is the text a new text, number or flag would
// be written as. The launcher sets the same values on every start, and each write waits for
// the disk. Other kinds are written whatever they hold.
bool holdsAlready(const QVariant &stored, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    // An int 5 compares as "5" and a true flag as "true", the same text the file holds for them.
    case QMetaType::Bool:
        // Read from the file a value is text; one this process wrote may still be held typed.
        if (stored.typeId() == QMetaType::QString)
            return stored.toString() == value.toString();
        // The types must agree as well, because QVariant can find the number 1 equal to true
        // although the two are written differently.
        return stored.typeId() == value.typeId() && stored == value;
    default:
        return false;
    }
}

} // namespace

bool RegistryStore::setValue(RegistryHive hive, const QString &keyPath, const QString &name,
                             const QVariant &value)
{
    QMutexLocker lock(&registryMutex());
    const QString file = keyFile(hive, keyPath);
    // QSettings is given a folder that exists, and a failure to make it is reported before any
    // value is touched.
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    QSettings settings(file, QSettings::IniFormat);
    const QString stored = matchingName(settings, name);
    if (!stored.isEmpty() && holdsAlready(settings.value(stored), value))
        return true;
    // An existing value keeps its first spelling; writing under the new one would leave two
    // entries that differ only in case.
    settings.setValue(stored.isEmpty() ? name : stored, value);
    // Syncing now brings a write error into status() while the caller can still be told.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool RegistryStore::removeValue(RegistryHive hive, const QString &keyPath, const QString &name)
{
    QMutexLocker lock(&registryMutex());
    const QString file = keyFile(hive, keyPath);
    // Removing something that is not there counts as success, for a missing file as for a missing
    // name.
    if (!QFileInfo::exists(file))
        return true;
    QSettings settings(file, QSettings::IniFormat);
    const QString stored = matchingName(settings, name);
    if (!stored.isEmpty())
        settings.remove(stored);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

bool RegistryStore::removeKey(RegistryHive hive, const QString &keyPath)
{
    QMutexLocker lock(&registryMutex());
    // The test uses the normalised path, so a key made only of separators or dots counts as empty
    // too.
    if (normalisedKeyPath(keyPath).isEmpty())
        return false; // never the whole hive
    const QString file = keyFile(hive, keyPath);
    bool ok = !QFileInfo::exists(file) || QFile::remove(file);
    // The subkeys live in the folder beside the file and go with the key. The removal stands
    // before ok in the condition so that it is tried even when deleting the file failed.
    QDir subkeys(file.chopped(4));
    if (subkeys.exists())
        ok = subkeys.removeRecursively() && ok;
    return ok;
}

QStringList RegistryStore::valueNames(RegistryHive hive, const QString &keyPath)
{
    QMutexLocker lock(&registryMutex());
    const QString file = keyFile(hive, keyPath);
    if (!QFileInfo::exists(file))
        return {};
    QSettings settings(file, QSettings::IniFormat);
    // The names come back as they were first written, not lower-cased like the key path.
    return settings.childKeys();
}

QVariant RegistryStore::value(const QString &fullKey, const QString &name, const QVariant &defaultValue)
{
    RegistryHive hive;
    QString keyPath;
    // An unknown root reads like a missing value. The lock is left to the overload called below,
    // which takes it itself.
    if (!parseKey(fullKey, &hive, &keyPath))
        return defaultValue;
    return value(hive, keyPath, name, defaultValue);
}

bool RegistryStore::setValue(const QString &fullKey, const QString &name, const QVariant &value)
{
    RegistryHive hive;
    QString keyPath;
    // Unlike a read, a write under an unknown root is reported as failed, and no file is created.
    if (!parseKey(fullKey, &hive, &keyPath))
        return false;
    return setValue(hive, keyPath, name, value);
}
