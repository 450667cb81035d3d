#include "GameSettings.h"

#include <QSettings>
#include <QStringList>

#include <cstdlib>

std::string gameSetting(const char *name)
{
    const char *path = std::getenv("VELDMARK_SETTINGS");
    if (!path || !*path)
        return {};
    const QSettings settings(QString::fromLocal8Bit(path), QSettings::IniFormat);
    // The INI reader splits a value at its commas; the suite's values are single texts.
    return settings.value(QString::fromLatin1(name)).toStringList().join(QLatin1Char(',')).toStdString();
}
