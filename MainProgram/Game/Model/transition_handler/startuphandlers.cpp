/*
 * Picks the first usable state after start-up or after maintenance. Detecting and Maintaining have
 * parallel rules for a successful resource check: an update due leads to GameDownloadContinue,
 * UpdateGame or GetGame, and a current installation leads to StartGame. The three update rules
 * overlap, so their order in the chain decides: the one for GetGame has the loosest test and must
 * come after the other two.
 */
#include "Game/Model/transition_handler/startuphandlers.h"

#include "Game/Model/game_status_context.h"
#include "Game/Model/transition_handler/transitionrules.h"

#include <QDebug>

using namespace transitionrules;

namespace {

bool isResourceFetchSuccessIn(const UpdateContext &context, UpdateEvent event, GameResourceState from)
{
    return context.currentState() == from && event == ResourceFetchSuccess;
}

} // namespace

bool NoneToDetectingHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != None || event != AppInited)
        return false;
    // Logged before the change, so the number is that of the state being left.
    qInfo().noquote() << "[StateMachine] NoneToDetectingHandler accept AppInited event from state"
                      << qint32(context.currentState());
    context.setCurrentState(Detecting);
    return true;
}

bool ResourceWaitToMaintainingHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != Detecting || event != UserFetchingResourceDiffServerForbiddenStopDonwload)
        return false;
    // Besides dropping the update flags, this ends any flow under way and forgets the recorded
    // source.
    stopForMaintenance(context);
    return true;
}

bool ResourceWaitToContinueHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    // The folders are listed only after the cheap tests pass. When an unfinished download and an
    // installed client are both present, ResourceWaitToUpdateGameHandler matches too, and
    // whichever comes first in the chain wins.
    if (!isResourceFetchSuccessIn(context, event, Detecting) || !updateDue(context)
        || !partialDownloadPresent(context, ZipVolumes::Count))
        return false;
    context.setCurrentState(GameDownloadContinue);
    return true;
}

bool ResourceWaitToUpdateGameHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (!isResourceFetchSuccessIn(context, event, Detecting) || !updateDue(context) || !gameClientPresent(context))
        return false;
    context.setCurrentState(UpdateGame);
    return true;
}

bool ResourceWaitToGetGameHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    // Tests neither the disk nor the install root. Placed ahead of the two rules above, it would
    // take their events and offer a new install to someone who has the game.
    if (!isResourceFetchSuccessIn(context, event, Detecting) || !updateDue(context))
        return false;
    context.setCurrentState(GetGame);
    return true;
}

bool ResourceWaitToStartGameHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    // installedCurrent and updateDue exclude each other, so this rule's place among the update
    // rules does not matter. An empty installed version fails the test even with both flags false.
    if (!isResourceFetchSuccessIn(context, event, Detecting) || !installedCurrent(context))
        return false;
    context.clearDownloadingData();
    context.setCurrentState(StartGame);
    return true;
}

bool MaintainingToContinueHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    // With ZipVolumes::Ignore, a folder holding just "game.zip.002" does not count here, although
    // it does from Detecting; "game.zip" or a ".tmp" file counts in both.
    if (!isResourceFetchSuccessIn(context, event, Maintaining) || !updateDue(context)
        || !partialDownloadPresent(context, ZipVolumes::Ignore))
        return false;
    context.setCurrentState(GameDownloadContinue);
    return true;
}

bool MaintainingToUpdateGameHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (!isResourceFetchSuccessIn(context, event, Maintaining) || !updateDue(context) || !gameClientPresent(context))
        return false;
    context.setCurrentState(UpdateGame);
    return true;
}

bool MainTainingToGetGameHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    // As from Detecting, this also matches whenever the continue or update rule does, so it has to
    // follow both in the chain.
    if (!isResourceFetchSuccessIn(context, event, Maintaining) || !updateDue(context))
        return false;
    context.setCurrentState(GetGame);
    return true;
}

bool MaintainingToStartGameHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    // Needs a latest version, an installed version and both flags false, which no update rule
    // accepts.
    if (!isResourceFetchSuccessIn(context, event, Maintaining) || !installedCurrent(context))
        return false;
    context.clearDownloadingData();
    context.setCurrentState(StartGame);
    return true;
}
