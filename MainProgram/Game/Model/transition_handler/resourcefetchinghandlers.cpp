/*
 * Settles a pending resource check from three things: the event, the version tests and the state
 * recorded before the device check. That recorded state tells a start (StartGame) from an install,
 * an update or a continued download, and names the state a failed check returns to. Every exit but
 * the one to ResourceVerifing resets it to None, so it has to be tested before the reset. Exits
 * that end a flow started through enterDeviceCheck also drop the updating flag, since that
 * function refuses new flows while it is set.
 */
#include "Game/Model/transition_handler/resourcefetchinghandlers.h"

#include "Game/Model/game_status_context.h"
#include "Game/Model/transition_handler/transitionrules.h"
#include "Report/SdkServerEventReports.h"

using namespace transitionrules;

namespace {

bool isFetching(const UpdateContext &context)
{
    return context.currentState() == ResourceFetching;
}

// Still holds the source here because nothing resets it between the device check's entry and the
// exits below.
bool enteredFrom(const UpdateContext &context, GameResourceState source)
{
    return context.data().statebeforeDeviceChecking == source;
}

bool isStartFlow(const UpdateContext &context)
{
    return enteredFrom(context, StartGame);
}

} // namespace

bool ResourceFetchingToDownloadingHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    // With a latest version, needUpdatePak true and GetGame recorded, the download runs; with
    // StartGame recorded, the same answer is left to ResourceFetchingToUpdateGameHandler.
    if (!isFetching(context) || event != UserFetchingResourceDiffReturned || !updateDue(context)
        || isStartFlow(context))
        return false;
    // The updating flag is not touched, so enterDeviceCheck keeps refusing other flows during the
    // download.
    context.SetStatebeforeDeviceChecking(None);
    context.setCurrentState(GameDownloading);
    return true;
}

bool ResourceFetchingToUpdateGameHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (!isFetching(context))
        return false;
    if (event == UserFetchingResourceDiffReturned && updateDue(context) && isStartFlow(context)) {
        // The latest version goes first: latest 1.1 against installed 1.0 reports "2", and swapped
        // arguments would report "3".
        reportGameversionCheckEnd(versionCheckMessage(context.latestGamePackageVersion(),
                                                      context.curGamePackageVersion()));
        context.SetGameRunning(false);
        context.setCurrentState(UpdateGame);
        context.SetStatebeforeDeviceChecking(None);
        return true;
    }
    // The same failure event is used by three handlers; the recorded state (UpdateGame,
    // GameDownloadContinue or GetGame) picks one, so their order in the chain does not matter.
    if (event == UserFetchingResourceDiffFailedStopDonwload && enteredFrom(context, UpdateGame)) {
        context.SetUpdating(false);
        context.setCurrentState(UpdateGame);
        context.SetStatebeforeDeviceChecking(None);
        return true;
    }
    return false;
}

bool ResourceFetchingToStartGameHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (!isFetching(context))
        return false;
    // hasLatest is tested on its own because both update flags can be false while the server's
    // version is still unknown; that case belongs to ResourceFetchingToContinueHandler.
    const bool nothingDue = event == UserFetchingResourceDiffReturned && hasLatest(context) && !needsUpdate(context)
                            && !isStartFlow(context);
    // The start failure is taken whatever state was recorded, unlike the other two ways into
    // StartGame.
    if (nothingDue || event == UserFetchingResourceDiffFailedStopStartGame) {
        context.SetUpdating(false);
        context.setCurrentState(StartGame);
        context.SetStatebeforeDeviceChecking(None);
        return true;
    }
    // Only a start can be cancelled this way. The updating flag is left alone, as
    // ReadyToDeviceCheckingHandler does not raise it.
    if (event == UserStartGameCanceled && isStartFlow(context)) {
        context.setCurrentState(StartGame);
        context.SetStatebeforeDeviceChecking(None);
        context.SetGameRunning(false);
        return true;
    }
    return false;
}

bool ResourceFetchingToContinueHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (!isFetching(context))
        return false;
    // Without a latest version, every flow except a start ends in GameDownloadContinue, even one
    // that came from GetGame.
    const bool noVersion = event == UserFetchingResourceDiffReturned && !hasLatest(context) && !isStartFlow(context);
    const bool failed = event == UserFetchingResourceDiffFailedStopDonwload
                        && enteredFrom(context, GameDownloadContinue);
    if (!noVersion && !failed)
        return false;
    context.SetUpdating(false);
    context.setCurrentState(GameDownloadContinue);
    context.SetStatebeforeDeviceChecking(None);
    return true;
}

bool ResourceFetchingToVerifingHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (!isFetching(context) || event != UserFetchingResourceDiffReturned || !hasLatest(context)
        || needsUpdate(context) || !isStartFlow(context))
        return false;
    // The version check's answer when nothing is due; versionCheckMessage supplies "2" or "3" when
    // something is.
    reportGameversionCheckEnd(QStringLiteral("1"));
    // StartGame stays recorded as the source while the checks before the start run.
    context.setCurrentState(ResourceVerifing);
    return true;
}

bool ResourceFetchingToGetGameHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (!isFetching(context) || event != UserFetchingResourceDiffFailedStopDonwload || !enteredFrom(context, GetGame))
        return false;
    context.SetUpdating(false);
    context.setCurrentState(GetGame);
    context.SetStatebeforeDeviceChecking(None);
    return true;
}

bool ResourceFetchingToDetectingHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (!isFetching(context) || event != UserFetchingResourceDiffServerForbiddenStopDonwload)
        return false;
    // Taken from any flow, so the helper also drops the updating flag and the recorded source.
    stopForMaintenance(context);
    return true;
}
