/*
 * Decides where UpdateGame leads: into the update flow, through an uninstallation, or out again
 * after a resource check. An uninstallation stays in UpdateGame and is marked by a flag until its
 * result arrives; success empties what is known of the installed game and gives GetGame. An update
 * click goes through enterDeviceCheck, which records UpdateGame as the state to return to when the
 * check fails.
 */
#include "Game/Model/transition_handler/updategamehandlers.h"

#include "Game/Model/game_status_context.h"
#include "Game/Model/transition_handler/transitionrules.h"
#include "Game/gamesetting.h"

#include <QDebug>

using namespace transitionrules;

namespace {

// The game is gone: unbound, its installed values emptied, everything due for a new install.
void forgetInstalledGame(UpdateContext &context)
{
    context.SetGameRunning(false);
    context.gameSetting().clearGameInfoDatas();
    // An empty installed version makes hasInstalled false, so installedCurrent cannot lead back to
    // StartGame.
    context.updateCurGamePackageVersion(QString());
    context.updateCurGamePackageRegion(QString());
    context.updateCurGamePackageEnv(QString());
    context.updateCurGameMainResourceRV(QString());
    context.updateCurGamePakRV(QString());
    // Raised rather than cleared: with the latest version known, updateDue is now true, as a new
    // install needs.
    context.SetNeedUpdateMajor(true);
    context.SetNeedUpdatePak(true);
    // gameClientPresent is false for an empty root, so the rules for UpdateGame no longer match.
    context.SetInstallRootPath(QString());
    context.SetGameRelating(false);
    context.SetUinstalling(false);
    context.SetUpdating(false);
    context.setCurrentState(GetGame);
}

} // namespace

bool UpdateGameToMaintainingHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != UpdateGame || event != UserFetchingResourceDiffServerForbiddenStopDonwload)
        return false;
    context.setCurrentState(Maintaining);
    // Leaving the flags set would keep updateDue true in Maintaining on the strength of the old
    // check.
    clearUpdate(context);
    return true;
}

bool UpdateGameToWaitingHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != UpdateGame || event != ResourceFetchFailed)
        return false;
    // Back in Detecting, the next successful check is judged by the start-up rules, which depend
    // on the flags being set anew.
    context.setCurrentState(Detecting);
    clearUpdate(context);
    return true;
}

bool UpdateGameToGetGameHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != UpdateGame)
        return false;
    if (event == GameUninstallSucceed) {
        forgetInstalledGame(context);
        return true;
    }
    // The one branch in these handlers that changes the context and still returns false, so the
    // caller cannot take false to mean that nothing happened.
    if (event == GameUninstalledFailed) {
        // The game stays as it was; the event goes on down the chain, where nothing takes it.
        context.SetGameRunning(false);
        context.SetUinstalling(false);
        qCritical().noquote() << "[UpdateGameToGetGameHandler] uninstall game failed";
    }
    return false;
}

bool UpdateGameToDeviceCheckingHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != UpdateGame || event != UserClickedUpdate)
        return false;
    // A click while updating is set changes nothing and is passed on with a warning in the log.
    return enterDeviceCheck(context, UpdateGame, "UpdateGameToDeviceCheckingHandler");
}

bool UpdateGameToUninstallingHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != UpdateGame)
        return false;
    // Only the flag changes. The state has to stay UpdateGame because UpdateGameToGetGameHandler
    // accepts the result, success or failure, in that state alone.
    if (event == UserClickedUninstall) {
        context.SetUinstalling(true);
        return true;
    }
    // Undoes the mark set by the click; the installed values were never touched, so nothing else
    // needs restoring.
    if (event == GameUninstallCanceled) {
        context.SetUinstalling(false);
        return true;
    }
    return false;
}

bool UpdateGameToStartGameHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    // A successful check that still finds an update due is not taken here, and the state remains
    // UpdateGame. StartGame needs both versions known and both flags false.
    if (context.currentState() != UpdateGame || event != ResourceFetchSuccess || !installedCurrent(context))
        return false;
    context.setCurrentState(StartGame);
    return true;
}
