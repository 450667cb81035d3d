#include "platform/AutoStart.h"

#include "platform/DesktopEntry.h"
#include "platform/PlatformPaths.h"

#include <QFile>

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

QString AutoStart::commandLine(const QStringList &command)
{
    const QLatin1Char quote('"');
    QStringList parts;
    for (qsizetype i = 0; i < command.size(); ++i) {
        QString part = command.at(i);
        // The program is always quoted, as the Run value has it; an argument only when a blank,
        // a quote or nothing would otherwise end or lose it.
        const bool quoted = i == 0 || part.isEmpty() || part.contains(QLatin1Char(' '))
                            || part.contains(QLatin1Char('\t')) || part.contains(quote);
        if (i > 0)
            part.replace(quote, QStringLiteral("\\\""));
        parts.append(quoted ? quote + part + quote : part);
    }
    return parts.join(QLatin1Char(' '));
}

bool AutoStart::setValue(const QString &name, const QStringList &command)
{
    if (!isFileNameComponent(name) || command.isEmpty() || command.first().isEmpty())
        return false;
    DesktopEntry entry;
    entry.name = name;
    entry.exec = command;
    const bool wroteEntry = entry.write(entryFile(name), 0755);
    const bool wroteValue = runKey().setValue(name, commandLine(command));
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
