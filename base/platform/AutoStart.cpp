#include "platform/AutoStart.h"

#include "platform/DesktopEntry.h"
#include "platform/PlatformPaths.h"

#include <QFile>
#include <QProcess>

namespace {

// The name becomes a file name in the autostart folder: one component, nothing else.
bool isFileNameComponent(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace

RegistryKey AutoStart::runKey()
{
    return RegistryKey(RegistryHive::CurrentUser, QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run"));
}

QString AutoStart::entryFile(const QString &name)
{
    return PlatformPaths::configHome() + QStringLiteral("/autostart/") + name + QStringLiteral(".desktop");
}

QString AutoStart::value(const QString &name)
{
    return runKey().value(name).toString();
}

bool AutoStart::setValue(const QString &name, const QString &command)
{
    if (!isFileNameComponent(name))
        return false;
    DesktopEntry entry;
    entry.name = name;
    entry.exec = QProcess::splitCommand(command);
    const bool wroteEntry = entry.write(entryFile(name), 0755);
    const bool wroteValue = runKey().setValue(name, command);
    return wroteEntry && wroteValue;
}

bool AutoStart::remove(const QString &name)
{
    if (!isFileNameComponent(name))
        return false;
    const QString file = entryFile(name);
    const bool removedEntry = !QFile::exists(file) || QFile::remove(file);
    const bool removedValue = !runKey().contains(name) || runKey().remove(name);
    return removedEntry && removedValue;
}
