/*
 * Carries a download run from GameDownloading through Extracting to ResourceVerifing, one event
 * per step. A failed run, a failed extraction and the end of a paused run all leave through
 * returnToContinue, so they share the same way back to a resumable download.
 */
#include "Game/Model/transition_handler/downloadhandlers.h"

#include "Game/Model/game_status_context.h"
#include "Game/Model/transition_handler/transitionrules.h"

using namespace transitionrules;

bool DownloadingToContinueHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != GameDownloading || event != DownloadFailed)
        return false;
    returnToContinue(context);
    return true;
}

bool DownloadingToPausingHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != GameDownloading || event != UserClickedPause)
        return false;
    // Only the state changes here; the run still has to end, and PausingToContinueHandler waits
    // for that.
    context.setCurrentState(Pausing);
    return true;
}

bool PausingToContinueHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    // A paused run reports its end as DownloadFailed, the same event as a real failure, and only
    // the Pausing state tells them apart.
    if (context.currentState() != Pausing || event != DownloadFailed)
        return false;
    returnToContinue(context);
    return true;
}

bool DownloadingToInstallingHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != GameDownloading || event != DownloadSucceed)
        return false;
    context.setCurrentState(Extracting);
    return true;
}

bool InstallingToVerifingHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != Extracting || event != UnzipAndMovingSucceed)
        return false;
    context.setCurrentState(ResourceVerifing);
    return true;
}

bool InstallingToContinueDownloadHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != Extracting || event != UnzipAndMovingFailed)
        return false;
    returnToContinue(context);
    return true;
}

bool DownloadingToVerifingHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    // Accepts the end of extraction without a DownloadSucceed before it, so the Extracting step
    // can be skipped.
    if (context.currentState() != GameDownloading || event != UnzipAndMovingSucceed)
        return false;
    context.setCurrentState(ResourceVerifing);
    return true;
}
