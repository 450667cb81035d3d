// The uninstall run: the confirmation, what goes at once on the GUI thread (account database,
// login entry, user data, the game's local data and shortcuts), and the list the deletion
// worker removes (the game, the user data folder, the version folder, the start stub).
#include "VeldmakLauncherUninstaller.h"

#include "FileDeleter.h"
#include "InstallerEvents.h"
#include "UninstallChecks.h"

#include "KiteTitleButton.h"
#include "KiteSmallBlockingInformationDialog.h"
#include "commontool/CommonSDKTools.h"
#include "dctool/NxSDKEventTrackerManager.h"
#include "log/Logger.h"
#include "platform/PlatformPaths.h"
#include "platform/ProgramNames.h"
#include "platform/RegistryStore.h"
#include "platform/SafeRemoval.h"
#include "platform/ShellFolders.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QStackedWidget>
#include <QtDebug>

#include <cerrno>

using kite_components::KiteSmallBlockingInformationDialog;

namespace {

// Where the launcher keeps the key of its account database.
const QString kLoginKey = QStringLiteral("Software\\nimbral\\VeldmarkLauncherGlobal");

QString userDataFolder()
{
    return PlatformPaths::appDataRoot() + QStringLiteral("/VeldmarkLauncherGlobal");
}

QString sdkDataFolder()
{
    return PlatformPaths::localAppDataRoot() + QStringLiteral("/Veldmark/Saved/NxSDK");
}

QString gameLocalDataFolder()
{
    return PlatformPaths::localAppDataRoot() + QStringLiteral("/Veldmark");
}

QString gameFlag(bool removeGame)
{
    return removeGame ? QStringLiteral("1") : QStringLiteral("0");
}

// Removes a whole folder on the GUI thread once the checks allow it; false when it was refused
// or did not go completely.
bool removeCheckedFolder(const QString &folder, const QString &installRoot, const QString &what)
{
    if (!isSafeFolderToRemove(folder, installRoot, what))
        return false;
    return SafeRemoval::removeFolder(folder, true, false);
}

// The game folder named by the launcher's settings file: "VeldmarkrPath" of the first object
// that holds it.
QString gameFolderFromSettings(const QString &settingsFile)
{
    if (!QFileInfo::exists(settingsFile))
        return {};
    for (const QJsonValue &value : readHashedJsonArray(settingsFile)) {
        const QJsonObject object = value.toObject();
        if (object.contains(QStringLiteral("VeldmarkrPath")))
            return object.value(QStringLiteral("VeldmarkrPath")).toString();
    }
    return {};
}

// The game folder to remove: the launcher's settings name it, or, when they no longer do (a
// launcher that found no game there clears its path), the install binding.
QString gameFolderToRemove(const QString &version)
{
    const QString settingsFile = PlatformPaths::programDir() + QLatin1Char('/') + version + QStringLiteral("/app.conf.dat");
    const QString game = gameFolderFromSettings(settingsFile);
    return game.isEmpty() ? readBoundGamePath() : game;
}

} // namespace

void VeldmakLauncherUninstaller::onConfirmBtnClicked()
{
    const QString flag = gameFlag(removeGame);
    trackUninstallEventWithGameFlag(QStringLiteral("unload_panel"), QStringLiteral("click_start"), flag);
    trackUninstallEventWithGameFlag(QStringLiteral("unload_panel_2"), QStringLiteral("explore"), flag);
    const int answer = askForConfirmation();
    if (answer == 2) {
        trackInstallerEvent(QStringLiteral("unload_panel_2"), QStringLiteral("click_x"));
        return;
    }
    if (answer == 1) {
        trackInstallerEvent(QStringLiteral("unload_panel_2"), QStringLiteral("click_cancel"));
        return;
    }
    trackInstallerEvent(QStringLiteral("unload_panel_2"), QStringLiteral("click_start"));
    applyRunBackground();

    const RegistryKey entry = CommonSDKTools::uninstallRegistry();
    const QString version = entry.value(QStringLiteral("DisplayVersion")).toString();
    const QString installPath = QDir::fromNativeSeparators(entry.value(QStringLiteral("InstallPath")).toString());
    registryInstallPath = installPath;
    const QString versionFolder = installPath.isEmpty() ? QString() : installPath + QLatin1Char('/') + version;
    if (!versionFolder.isEmpty())
        CommonSDKTools::killProcessByNameThorough(QLatin1String(programs::kLauncher), versionFolder);
    closeButton->setEnabled(false);
    pageStack->setCurrentIndex(1);

    // Read before the user data goes: the install binding is among them.
    const QString game = removeGame ? gameFolderToRemove(version) : QString();
    if (removeUserData)
        removeUserDataNow(installPath);
    removeAccountData();
    trackUninstallEventWithGameFlag(QStringLiteral("unload_start"), QStringLiteral("unload_progress"), flag);

    QStringList deletion;
    if (removeGame)
        removeGameNow(game, installPath, deletion);
    if (removeUserData) {
        const QString userData = CommonSDKTools::launcherAppDataRoot();
        if (isRemovablePath(userData) && isSafeFolderToRemove(userData, installPath, QStringLiteral("user data")))
            deletion << userData;
    }
    appendInstalledFiles(installPath, version, deletion);

    deleter = new FileDeleter(this, fileOperations);
    connect(deleter, &FileDeleter::progress, this, &VeldmakLauncherUninstaller::onDeleteProgress);
    connect(deleter, &FileDeleter::error, this, &VeldmakLauncherUninstaller::onDeleteError);
    connect(deleter, &FileDeleter::finished, this, &VeldmakLauncherUninstaller::onDeleteFinished);
    // What tells the version folder and the game folder apart from any other goes last in
    // them: a run that is stopped part-way leaves folders a second run still recognises.
    deleter->start(deletion, true,
                   {QLatin1String(programs::kLauncher), QStringLiteral("game.conf.dat"),
                    QLatin1String(programs::kGameClient)});
}

int VeldmakLauncherUninstaller::askForConfirmation()
{
    KiteSmallBlockingInformationDialog dialog(QStringLiteral("VeldmakLauncherUninstaller"), this);
    dialog.setObjectName(QStringLiteral("VeldmakLauncherUninstaller"));
    dialog.SetParentWindowMaskAutoShowOrHide(true, false);
    dialog.SetTitleText(QStringLiteral("Uninstalling prompt"));
    dialog.SetInformationText(QStringLiteral("Are you sure to uninstall the Veld Starter"));
    dialog.SetDialogDeafultButtonVisible(true);
    dialog.SetButtonOkText(QStringLiteral("Cancel"));
    dialog.SetButtonCancelText(QStringLiteral("Confirm"));
    dialog.SetCloseWhenCloseButtonClicked(true);
    return dialog.exec();
}

void VeldmakLauncherUninstaller::applyRunBackground()
{
    QString path = QStringLiteral(":/images/imgs/%1_main_thumbnail.png").arg(qApp->property("currentLanguage").toString());
    if (!QFile::exists(path))
        path = QStringLiteral(":/images/imgs/en_US_main_thumbnail.png");
    SetBackgroundImagePath(path);
}

void VeldmakLauncherUninstaller::removeUserDataNow(const QString &installRoot)
{
    // Nothing of this program writes into the user data once it is gone: the log stops here and
    // the events of the rest of the run go out without the cache.
    Logger::instance()->shutdown(false);
    NxSDKEventTrackerManager::setEventCacheEnabled(false);
    const QString sdkData = sdkDataFolder();
    if (QFileInfo::exists(sdkData)) {
        qInfo().noquote() << sdkData;
        if (!QDir(sdkData).isEmpty() && !removeCheckedFolder(sdkData, installRoot, QStringLiteral("SDK data")))
            qInfo().noquote() << "uesdk_dir remove error " << errno;
    }
    const QString binding = userDataFolder() + QStringLiteral("/game_install_binding.conf.dat");
    if (QFileInfo::exists(binding) && !QFile::remove(binding))
        qWarning().noquote() << "remove game_install_binding.conf.dat failed:" << binding;
    const QString userData = userDataFolder();
    if (QFileInfo::exists(userData) && !removeCheckedFolder(userData, installRoot, QStringLiteral("user data")))
        qInfo().noquote() << "userdata_dir remove error " << errno;
}

void VeldmakLauncherUninstaller::removeAccountData()
{
    const QString database = CommonSDKTools::launcherAppDataRoot() + QStringLiteral("data/presistentData.db");
    if (QFileInfo::exists(database) && !QFile::remove(database))
        qWarning().noquote() << "remove presistentData.db failed:" << database;
    if (RegistryStore::keyExists(RegistryHive::CurrentUser, kLoginKey)
        && !RegistryStore::removeKey(RegistryHive::CurrentUser, kLoginKey))
        qWarning() << "RemoveLoginEntry registry failed";
}

void VeldmakLauncherUninstaller::removeGameNow(const QString &game, const QString &installRoot,
                                               QStringList &deletion)
{
    appendGameFolder(QDir::cleanPath(QDir::fromNativeSeparators(game)), installRoot, deletion);

    const QString localData = gameLocalDataFolder();
    const bool localDataExists = QFileInfo(localData).isDir();
    qInfo().noquote() << "gameLocalath " << localData;
    qInfo().noquote() << "gameLocalDir " << (localDataExists ? "true" : "false");
    if (localDataExists) {
        if (removeCheckedFolder(localData, installRoot, QStringLiteral("game local data")))
            qInfo() << "gameLocalpath remove success";
        else
            qWarning() << "gameLocalpath remove failed";
    }
    const QString desktopLink = ShellFolders::desktopDir() + QStringLiteral("/Veldmark.desktop");
    if (isRemovablePath(desktopLink))
        QFile::remove(desktopLink);
    const QString menuLink = ShellFolders::startMenuDir() + QStringLiteral("/Veldmark/Veldmark.desktop");
    if (!QFileInfo(menuLink).isDir()) {
        if (QFile::remove(menuLink))
            qInfo().noquote() << "delete success:" << menuLink;
        else
            qInfo().noquote() << "delete failed:" << menuLink;
    }
}

void VeldmakLauncherUninstaller::appendGameFolder(const QString &game, const QString &installRoot,
                                                  QStringList &deletion)
{
    if (game.isEmpty() || game == QLatin1String(".") || !QFileInfo(game).isDir() || !isRemovablePath(game))
        return;
    if (!holdsGameMarker(game)) {
        qWarning().noquote() << "[Uninstall] refused to remove the game folder" << game << "(no game in it)";
        return;
    }
    if (!isSafeFolderToRemove(game, installRoot, QStringLiteral("game folder")))
        return;
    const QString parent = CommonSDKTools::gameInstallMiddleDirIfAny(game);
    if (!parent.isEmpty() && isRemovablePath(parent)
        && isSafeFolderToRemove(parent, installRoot, QStringLiteral("game parent folder"))) {
        deletion << parent;
        return;
    }
    deletion << game;
}

void VeldmakLauncherUninstaller::appendInstalledFiles(const QString &installRoot, const QString &version,
                                                      QStringList &deletion)
{
    if (installRoot.isEmpty())
        return;
    const QString versionFolder = installRoot + QLatin1Char('/') + version;
    const QString refusal = versionFolderRefusal(installRoot, version, installRoot);
    if (!refusal.isEmpty())
        qWarning().noquote() << "[Uninstall] the version folder is left:" << refusal;
    else if (isRemovablePath(versionFolder))
        deletion << versionFolder;
    qDebug().noquote() << "launchVersionDir " << versionFolder;
    // The start stub, and the picture its links show.
    for (const char *name : {programs::kLauncherStart, "AppIco.png"}) {
        const QString file = installRoot + QLatin1Char('/') + QLatin1String(name);
        if (QFileInfo::exists(file) && isRemovablePath(file))
            deletion << file;
    }
}
