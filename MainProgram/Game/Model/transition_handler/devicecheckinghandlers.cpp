/*
 * Resolves the end of a device check. The context remembers the state the check was entered from,
 * and a failure goes back there through the one handler that matches it, clearing the updating
 * flag and the remembered state. A pass goes on to ResourceFetching from whichever state it came
 * and leaves both values as they are.
 */
#include "Game/Model/transition_handler/devicecheckinghandlers.h"

#include "Game/Model/game_status_context.h"
#include "Report/SdkServerEventReports.h"

namespace {

// A failed device check entered from source.
bool isFailedCheckFrom(const UpdateContext &context, UpdateEvent event, GameResourceState source)
{
    // Comparing the source keeps the four failure handlers apart, so their order doesn't matter: a
    // failed check entered from UpdateGame matches DeviceCheckingToUpdateGameHandler and is
    // declined by the other three.
    return context.currentState() == DeviceValidChecking && event == DeviceValidCheckFailed
           && context.data().statebeforeDeviceChecking == source;
}

} // namespace

bool DeviceCheckingToStartGameHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (!isFailedCheckFrom(context, event, StartGame))
        return false;
    // With the source back at None, a later failure matches no handler here until a new check
    // records where it came from.
    context.SetStatebeforeDeviceChecking(None);
    context.setCurrentState(StartGame);
    context.SetUpdating(false);
    return true;
}

bool DeviceCheckingToContinueHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (!isFailedCheckFrom(context, event, GameDownloadContinue))
        return false;
    context.SetUpdating(false);
    context.setCurrentState(GameDownloadContinue);
    context.SetStatebeforeDeviceChecking(None);
    return true;
}

bool DeviceCheckingToFetchingHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (context.currentState() != DeviceValidChecking || event != DeviceValidCheckSucceed)
        return false;
    // Only a start and a first install report the check's end; an update or a continued
    // download does not.
    const GameResourceState source = context.data().statebeforeDeviceChecking;
    // The source must still be set at this point, since it alone tells a start from a first
    // install.
    if (source == StartGame)
        reportHardwareCheckEnd(QStringLiteral("success"), QStringLiteral("startgame"));
    else if (source == GetGame)
        reportHardwareCheckEnd(QStringLiteral("success"), QStringLiteral("download"));
    context.setCurrentState(ResourceFetching);
    return true;
}

bool DeviceCheckingToGetGameHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (!isFailedCheckFrom(context, event, GetGame))
        return false;
    context.setCurrentState(GetGame);
    context.SetUpdating(false);
    context.SetStatebeforeDeviceChecking(None);
    return true;
}

bool DeviceCheckingToUpdateGameHandler::tryTransition(UpdateContext &context, UpdateEvent event)
{
    if (!isFailedCheckFrom(context, event, UpdateGame))
        return false;
    context.SetUpdating(false);
    context.setCurrentState(UpdateGame);
    context.SetStatebeforeDeviceChecking(None);
    return true;
}
