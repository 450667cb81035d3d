// The end of a successful unpacking: what an earlier installation leaves is carried over or
// removed, the uninstall entry and the auto-start value are written, the install key, the click
// id and the channel information stored, and the temporary folder removed.
#include "Installer.h"

#include "InstallerPaths.h"
#include "InstallerShortcuts.h"

#include "InstallIdentity.h"
#include "LauncherConstants.h"

#include "commontool/CommonSDKTools.h"
#include "commontool/LauncherVersion.h"
#include "cps/CpsInfoStore.h"
#include "platform/PlatformPaths.h"
#include "platform/ProgramNames.h"
#include "platform/RemovalChecks.h"
#include "platform/SafeRemoval.h"
#include "platform/ShellFolders.h"
#include "platform/AutoStart.h"
#include "translation/TranslationManager.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// The folder of the launcher's start-menu links.
const QString kMenuFolder = QStringLiteral("VeldmarkLauncherGlobal");

QString global(const QString &key)
{
    return TranslationManager::instance()->translate(key, QStringLiteral("Global"));
}

// Copies name from one folder to the other unless the target already has it; true when copied.
bool copyWithoutOverwriting(const QString &from, const QString &to, const QString &name)
{
    const QString source = joinedPath(from, name);
    const QString target = joinedPath(to, name);
    return QFileInfo::exists(source) && !QFileInfo::exists(target) && QFile::copy(source, target);
}

// Two spellings of one folder (a link, a trailing "/") are the same folder; folders that differ
// in case are not.
bool sameFolder(const QString &a, const QString &b)
{
    const QString first = QFileInfo(a).canonicalFilePath();
    const QString second = QFileInfo(b).canonicalFilePath();
    if (!first.isEmpty() && !second.isEmpty())
        return first == second;
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

void removeVersionFolder(const QString &folder)
{
    qInfo().noquote() << "[Installer] removing the earlier version folder" << folder;
    CommonSDKTools::killProcessByNameThorough(QLatin1String(programs::kLauncher), folder);
    if (!SafeRemoval::removeFolder(folder, true, false))
        qWarning().noquote() << "[Installer] the earlier version folder did not go completely:" << folder;
}

// A registry value or a translation as one file-name component, else the translated product name.
QString linkFileName(const QString &name)
{
    return ShellFolders::fileNameComponent(name, ShellFolders::fileNameComponent(global(QStringLiteral("Veldmark")),
                                                                                QStringLiteral("Veldmark")));
}

} // namespace

void Installer::completeInstall()
{
    const RegistryKey entry = CommonSDKTools::uninstallRegistry();
    const QString earlierLocation = entry.value(QStringLiteral("InstallLocation")).toString();
    const QString earlierVersion = entry.value(QStringLiteral("DisplayVersion")).toString();
    const bool earlierRegistered = !earlierLocation.isEmpty() && !earlierVersion.isEmpty();
    StartMenuRefreshResult refreshed;
    QString menuFolder;
    if (earlierRegistered && startMenuFolder(kMenuFolder, &menuFolder))
        refreshed = refreshStartMenuShortcuts(menuFolder, earlierLocation, installPath);
    if (earlierRegistered)
        carryOverEarlierInstallation(earlierLocation, earlierVersion);
    registerUninstaller();
    writeShortcutIcon();
    if (desktopShortcut)
        createDesktopShortcut();
    const QString displayName = entry.value(QStringLiteral("DisplayName")).toString();
    if (refreshed.launcherShortcuts.isEmpty())
        createStartMenuShortcut(kMenuFolder, linkFileName(displayName),
                                joinedPath(installPath, QLatin1String(programs::kLauncherStart)), installPath, displayName);
    setAutoStartEntry(autoStart);
    if (refreshed.uninstallerShortcuts.isEmpty())
        createStartMenuShortcut(kMenuFolder, linkFileName(global(QStringLiteral("UninstallVeldmarkLauncher"))),
                                joinedPath(installPath, QLatin1String(programs::kUninstaller)), installPath,
                                QStringLiteral("Uninstall VeldmarkLauncher"));
    const RegistryKey product = CommonSDKTools::installRegistry();
    if (!product.contains(QStringLiteral("installKey")))
        product.setValue(QStringLiteral("installKey"), currentInstallKey());
    entry.setValue(QStringLiteral("click_id"), installerClickId());
    storeChannelInformation();
}

void Installer::carryOverEarlierInstallation(const QString &earlierLocation, const QString &earlierVersion)
{
    const QString earlierFolder = joinedPath(earlierLocation, earlierVersion);
    const QString newFolder = joinedPath(installPath, veldmark::launcherVersion());
    copyWithoutOverwriting(earlierFolder, newFolder, QStringLiteral("app.conf.dat"));
    // A launcher that was stopped may have left its newest rows in the write-ahead log, which
    // belongs to its own database only: it goes where that database went, never beside another.
    if (copyWithoutOverwriting(earlierFolder, newFolder, QStringLiteral("event_cache.db")))
        copyWithoutOverwriting(earlierFolder, newFolder, QStringLiteral("event_cache.db-wal"));
    const bool sameRoot = sameFolder(earlierLocation, installPath);
    if (sameRoot && (earlierVersion == veldmark::launcherVersion() || !QFileInfo::exists(earlierFolder)))
        return;
    // The entry is a file the user can write: only a version folder of ours goes, never what a
    // damaged or planted entry names beside it.
    const QString refusal = versionFolderRefusal(earlierLocation, earlierVersion, installPath);
    if (!refusal.isEmpty()) {
        qWarning().noquote() << "[Installer] the earlier installation is left:" << refusal;
        return;
    }
    removeVersionFolder(earlierFolder);
    if (sameRoot)
        return;
    qInfo().noquote() << "[Installer] removing the earlier start stub and uninstaller in" << earlierLocation;
    QFile::remove(joinedPath(earlierLocation, QLatin1String(programs::kLauncherStart)));
    QFile::remove(joinedPath(earlierLocation, QLatin1String(programs::kUninstaller)));
}

void Installer::createDesktopShortcut()
{
    const QString displayName = CommonSDKTools::uninstallRegistry().value(QStringLiteral("DisplayName")).toString();
    const QString linkPath = QDir::toNativeSeparators(commonDesktopFolder() + QLatin1Char('/') + linkFileName(displayName)
                                                      + QStringLiteral(".desktop"));
    if (!displayName.isEmpty())
        qInfo().noquote() << "[Installer] desktop link exist:" << linkPath;
    const QString target = QStringLiteral("%1%2%3").arg(installPath, QStringLiteral("/"),
                                                          QLatin1String(programs::kLauncherStart));
    writeShellLink(target, linkPath, QStringLiteral("--from-shortcut"));
}

void Installer::writeShortcutIcon()
{
    const QString icon = shortcutIconPath(installPath);
    QFile::remove(icon);
    if (!QFile::copy(QStringLiteral(":/images/AppIco.png"), icon))
        qWarning().noquote() << "[Installer] the links' picture could not be written:" << icon;
    QFile::setPermissions(icon, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

void Installer::registerUninstaller()
{
    const RegistryKey entry = CommonSDKTools::uninstallRegistry();
    if (entry.value(QStringLiteral("DisplayName")).toString().isEmpty())
        entry.setValue(QStringLiteral("DisplayName"), global(QStringLiteral("Veldmark")));
    entry.setValue(QStringLiteral("DisplayUninstallName"), global(QStringLiteral("UninstallVeldmarkLauncher")));
    const QString uninstaller =
        QLatin1Char('"') + joinedPath(installPath, QLatin1String(programs::kUninstaller)) + QLatin1Char('"');
    qInfo().noquote() << "[Installer] registerUninstaller the uninstallerPath is : " << uninstaller;
    entry.setValue(QStringLiteral("UninstallString"), uninstaller);
    entry.setValue(QStringLiteral("InstallLocation"), installPath);
    entry.setValue(QStringLiteral("DisplayIcon"), joinedPath(installPath, QLatin1String(programs::kLauncherStart)));
    entry.setValue(QStringLiteral("InstallPath"), installPath);
    entry.setValue(QStringLiteral("Publisher"), QStringLiteral("Nimbral"));
    entry.setValue(QStringLiteral("DisplayVersion"), veldmark::launcherVersion());
    if (!entry.contains(QStringLiteral("IsStartGameLauncher")))
        entry.setValue(QStringLiteral("IsStartGameLauncher"), 1);
    const QString language = qApp->property("currentLanguage").toString();
    if (entry.value(QStringLiteral("language")).toString() != language)
        entry.setValue(QStringLiteral("language"), language);
}

void Installer::setAutoStartEntry(bool enable)
{
    const QString name = QLatin1String(launcher::kApplicationId);
    if (!enable) {
        AutoStart::remove(name);
        return;
    }
    // The stub as a program of its own: the Run value quotes it, the entry names it as is.
    AutoStart::setValue(name, {joinedPath(installPath, QLatin1String(programs::kLauncherStart))});
}

void Installer::storeChannelInformation()
{
    CpsInfo info;
    if (!cps_info_store::ReadBackup(&info)) {
        qInfo() << "[CpsInfoStore] no cps backup, skip config.ini generation";
        return;
    }
    if (!cps_info_store::WriteConfigIni(installPath, info))
        qWarning().noquote() << "[CpsInfoStore] write config.ini failed:" << installPath;
}

void Installer::deleteTempFolder()
{
    const QString temp = installerTempFolder();
    if (QFileInfo::exists(temp)) {
        if (SafeRemoval::removeFolder(temp, true, false))
            qInfo().noquote() << "Temp directory deleted:" << temp;
        else
            qCritical().noquote() << "Failed to delete temp directory:" << temp;
    }
    QMetaObject::invokeMethod(this, &Installer::showFinishPage, Qt::QueuedConnection);
}
