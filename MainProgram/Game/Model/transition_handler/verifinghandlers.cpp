#include "Game/Model/transition_handler/verifinghandlers.h"

#include "Game/Model/game_status_context.h"
#include "Game/Model/gamefolderlayout.h"
#include "Game/Model/transition_handler/transitionrules.h"
#include "Game/gamesetting.h"

#include <QDate>

using namespace transitionrules;

namespace {

bool isStartFlow(const UpdateContext &context)
{
    return context.data().statebeforeDeviceChecking == StartGame;
}

QString committedPlatform(const QString &platform)
{
    const QString trimmed = platform.trimmed();
    return trimmed.isEmpty() ? GameFolderLayout::kDefaultPlatform : trimmed;
}

// A validated install or update becomes the installed game. The views are told StartGame
// first; the downloading folder is removed only when the game state file was committed, so
// that a failed commit can be retried from what is on disk. The files may be left to the
// caller (UpdateContext::writeInstallCommit, after the event): then only the memory changes here.
void commitInstall(UpdateContext &context)
{
    const bool written = context.takeInstallCommitDeferred(context.downloadingVersion());
    context.SetUpdating(false);
    context.setCurrentState(StartGame);
    if (!written) {
        context.updateCurGamePackageVersion(context.downloadingVersion());
        context.gameSetting().updateGameInstallTime(QDate::currentDate().toString(GameFolderLayout::kDateFormat));
    }
    const bool committed = written || context.saveDownloadingDatasToConfFile();
    context.updateDownloadingVersionToMemory(QString());
    context.updateCurDownloadingDirToMemory(QString());
    if (!written) {
        context.updateCurGamePackageRegion(context.downloadingGamePackageRegion());
        context.updateCurGamePackageEnv(context.downloadingGamePackageEnv());
        // The platform as the commit wrote it: a blank one is recorded as the default.
        context.updateCurGamePackagePlatform(committedPlatform(context.downloadingGamePackagePlatform()));
        context.updateCurGameMainResourceRV(context.downloadingMainPackageRV());
        context.updateCurGamePakRV(context.downloadingPakRV());
    }
    if (committed && !written)
        context.RemoveDownloadingDirectory();
    context.updateDownloadingGamePackageEnvToMemory(QString());
    context.updateDownloadingGamePackageRegionToMemory(QString());
    context.updateDownloadingGamePackagePlatformToMemory(QString());
    context.SetDownloadingZipExists(false);
    context.SetNeedUpdatePak(false);
    context.SetNeedUpdateMajor(false);
}

} // namespace

bool VerifingToStartGameHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != ResourceVerifing)
        return false;
    if (event == ResourceVerifyFailed && isStartFlow(context)) {
        context.SetGameRunning(false);
        context.setCurrentState(StartGame);
        return true;
    }
    if (event == ResourceVerifySucceed && !isStartFlow(context)) {
        commitInstall(context);
        return true;
    }
    if (event == UserStartGameCanceled) {
        context.setCurrentState(StartGame);
        context.SetStatebeforeDeviceChecking(None);
        context.SetGameRunning(false);
        return true;
    }
    return false;
}

bool VerifingToContinueDownloadHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != ResourceVerifing)
        return false;
    if (event == ResourceVerifyFailed && !isStartFlow(context)) {
        // The flow's updating flag is left as it stands.
        context.setCurrentState(GameDownloadContinue);
        clearDownloading(context);
        return true;
    }
    if (event == UnzipAndMovingFailed) {
        // A validation after an update that could not put the files in place ends the flow
        // like a failed extraction; otherwise the machine would stay here with updating set
        // and refuse every later click until a restart.
        returnToContinue(context);
        return true;
    }
    return false;
}

bool VerifingToGameRunningHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != ResourceVerifing || event != ResourceVerifySucceed)
        return false;
    context.setCurrentState(StartGameExecuting);
    context.SetStatebeforeDeviceChecking(None);
    return true;
}
