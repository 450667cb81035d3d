/*
 * Derives the launcher's identity texts, launch source, folders and start-up language from the
 * settings, the command line and CommonSDKTools. The folder functions build on one another, from
 * the data root to the logs root and the folders below it, so a change to the root moves them all.
 */
#include "LauncherConstants.h"

#include "commontool/CommonSDKTools.h"
#include "commontool/LauncherVersion.h"
#include "groundkit_settings.h"
#include "launcher_shared_settings.h"
#include "platform/PlatformPaths.h"
#include "platform/RegistryKey.h"

#include <QDir>
#include <QLocale>
#include <QStringList>

namespace launcher {

QString applicationVersion()
{
    return veldmark::launcherVersion();
}

QString buildNumber()
{
    return veldmark::launcherBuildNumber();
}

QString organizationDomain()
{
    return QString::fromStdString(launcher_shared::settings::organizationDomain());
}

QString launcherKeyText()
{
    const QString pair = QString::fromStdString(groundkit::settings::aesOpenApi());
    // A pair "abc, def" gives "abc"; a text without a comma is returned whole.
    return pair.section(QLatin1Char(','), 0, 0).trimmed();
}

QString launchSourceFromArguments(const QStringList &arguments)
{
    QString source = QString::fromLatin1(kLaunchSourceDefault);
    // There is no early exit, so the last flagged argument decides: a shortcut flag followed by a
    // start-menu flag gives "1".
    for (const QString &argument : arguments) {
        // Both tests run on every argument: one that carries both flags counts as a shortcut.
        if (argument.contains(QLatin1String("--from-startmenu")))
            source = QString::fromLatin1(kLaunchSourceStartMenu);
        if (argument.contains(QLatin1String("--from-shortcut")))
            source = QString::fromLatin1(kLaunchSourceShortcut);
    }
    return source;
}

QString launcherDataDir()
{
    QString dir = QDir::fromNativeSeparators(CommonSDKTools::launcherAppDataRoot());
    // logsRootDir() adds its own slash: "C:/App/" becomes "C:/App", then "C:/App/Logs/".
    if (dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    return dir;
}

QString logsRootDir()
{
    return launcherDataDir() + QStringLiteral("/Logs/");
}

QString mainAppLogDir()
{
    return logsRootDir() + QStringLiteral("MainApp/");
}

QString crashDumpDir()
{
    return logsRootDir() + QStringLiteral("MainApp/dmps");
}

QString startupLanguage()
{
    const QString stored = CommonSDKTools::uninstallRegistry().value(QStringLiteral("language")).toString();
    return CommonSDKTools::resolveLanguage(stored, QLocale::system().name());
}

} // namespace launcher
