// The game model's uninstall: the client ended, the game's local data and its folder removed,
// the game unbound.
#include "Game/Model/gamestatusmodel.h"

#include "Game/Model/updatestatemachine.h"
#include "Game/gamesetting.h"
#include "NxSDKTools/NxSDKTools.h"
#include "Report/UnloadEventReports.h"

#include "commontool/CommonSDKTools.h"
#include "platform/MountTable.h"
#include "platform/PlatformPaths.h"
#include "platform/ProgramNames.h"
#include "platform/RemovalChecks.h"
#include "platform/SafeRemoval.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <cstring>

namespace {

// A folder that a removal must never take whole: a drive root, and what the uninstaller
// refuses (home, XDG base and user folders, system folders, the launcher's install root).
bool untouchable(const QString &path, const QString &what)
{
    return MountTable::isDriveRoot(path) || !isSafeFolderToRemove(path, NxSDKTools::installRootDir(), what);
}

void removeLocalData(const QString &localPath)
{
    const bool exists = !localPath.isEmpty() && QFileInfo(localPath).isDir();
    qInfo() << "gameLocalpath " << localPath << "gameLocalDir " << exists;
    if (!exists)
        return;
    if (untouchable(localPath, QStringLiteral("game local data"))) {
        qWarning() << "gameLocalpath remove failed errorcode " << "refused folder";
        return;
    }
    if (NxSDKTools::removeDirectoryLongPathRecursively(localPath, false, false))
        qInfo() << "gameLocalpath remove success";
    else
        qWarning() << "gameLocalpath remove failed errorcode " << std::strerror(errno);
}

} // namespace

GameUninstallWorkerResult runUninstallFilesystemWork(const QString &gamePath, const QString &localPath)
{
    // An empty or relative root would resolve against the working folder.
    if (gamePath.trimmed().isEmpty() || QDir::isRelativePath(gamePath)) {
        qCritical() << "[unInstall]" << "remove dir failed:" << gamePath << "not an absolute install root";
        return GameUninstallWorkerResult::RemoveFailed;
    }
    CommonSDKTools::killProcessByNameThorough(QLatin1String(programs::kGameClient), gamePath);
    qInfo() << "[GameSetting]" << "game path:" << gamePath;
    removeLocalData(localPath);

    if (!QFileInfo(gamePath).isDir())
        return GameUninstallWorkerResult::FolderMissing;
    if (untouchable(gamePath, QStringLiteral("game folder")))
        return GameUninstallWorkerResult::RemoveFailed;
    // The middle folder is the launcher's games folder: it goes only once nothing else is in it.
    const QString middle = CommonSDKTools::gameInstallMiddleDirIfAny(gamePath);
    if (!NxSDKTools::removeDirectoryLongPathRecursively(gamePath, false, false)) {
        qCritical() << "[unInstall]" << "remove dir failed:" << gamePath;
        return GameUninstallWorkerResult::RemoveFailed;
    }
    if (!middle.isEmpty() && !untouchable(middle, QStringLiteral("game middle folder")) && QDir().rmdir(middle))
        qInfo() << "[unInstall] removed game middle path:" << middle;
    return GameUninstallWorkerResult::Removed;
}

bool GameStatusModel::unInstallGame()
{
    qInfo() << "[GameSetting] unInstallGame start";
    if (m_uninstallWatcher->isRunning()) {
        qWarning() << "[GameSetting] unInstallGame already in progress";
        return false;
    }
    UpdateContext &ctx = context();
    const QString gamePath = ctx.data().installRootPath;
    const QString localPath = QDir::toNativeSeparators(PlatformPaths::localAppDataRoot() + QStringLiteral("/Veldmark"));
    m_uninstallVersion = ctx.curGamePackageVersion();
    m_uninstallInstallTime = ctx.gameSetting().gameInstallTime();
    reportUnloadProgressUnloadStart(ctx.data().gameSize);
    qInfo() << "[GameSetting] unInstallGame start gamePath:" << gamePath << "gameLocalPath:" << localPath;
    m_uninstallWatcher->setFuture(QtConcurrent::run(runUninstallFilesystemWork, gamePath, localPath));
    return true;
}

void GameStatusModel::onUninstallWorkFinished()
{
    const GameUninstallWorkerResult result = m_uninstallWatcher->result();
    const QString size = context().data().gameSize;
    if (result == GameUninstallWorkerResult::RemoveFailed) {
        emit sgUnInstallGame(false);
        feed(GameUninstalledFailed, QString());
        reportUnloadProgressUnloadEnd(QStringLiteral("fail"), size);
        return;
    }
    context().gameSetting().updateVeldmarkPath(QString());
    // A game folder that was already gone still leaves the game unbound and uninstalled.
    if (result == GameUninstallWorkerResult::FolderMissing)
        qCritical() << "[unInstall]" << "error :dir not exist";
    emit sgUnInstallGame(true);
    feed(GameUninstallSucceed, QString());
    reportUnloadProgressUnloadEnd(result == GameUninstallWorkerResult::Removed ? QStringLiteral("success")
                                                                              : QStringLiteral("fail"),
                                  size);
}
