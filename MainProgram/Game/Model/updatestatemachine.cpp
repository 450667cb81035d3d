/*
 * Decides how the game's state moves: an ordered chain of handlers is offered each event along
 * with the shared update context, and the first one that accepts it may change the state there.
 * init has to run before the first event, because it links the chain and then loads the context
 * from the install root; until then an event is logged but moves nothing. processEvent wraps the
 * chain in bookkeeping: a failed device check is reported beforehand, the remembered starting
 * state is cleared afterwards, and each event other than 0 leaves one log line. The small setters
 * at the end write into that same context.
 */
#include "Game/Model/updatestatemachine.h"

#include "Game/Model/transition_handler/continuehandlers.h"
#include "Game/Model/transition_handler/devicecheckinghandlers.h"
#include "Game/Model/transition_handler/downloadhandlers.h"
#include "Game/Model/transition_handler/getgamehandlers.h"
#include "Game/Model/transition_handler/resourcefetchinghandlers.h"
#include "Game/Model/transition_handler/runninghandlers.h"
#include "Game/Model/transition_handler/startgamehandlers.h"
#include "Game/Model/transition_handler/startuphandlers.h"
#include "Game/Model/transition_handler/updategamehandlers.h"
#include "Game/Model/transition_handler/verifinghandlers.h"
#include "Game/gamesetting.h"
#include "Report/SdkServerEventReports.h"
#include "log/NxSdkTraceLogManager.h"

#include <QByteArray>
#include <QDebug>
#include <QMetaEnum>

#include <array>
#include <vector>

namespace {

// Indexed by the numeric value of GameResourceState, so the order must follow the enumeration. The
// size is spelled out: raising it without adding a string leaves a null entry at the end.
constexpr std::array<const char *, 16> kStateNames = {
    "None", "Detecting", "Maintaining", "GetGame", "GameDownloading", "GameDownloadContinue",
    "StartGame", "UpdateGame", "DeviceValidChecking", "ResourceFetching", "Extracting",
    "ResourceVerifing", "Wating", "StartGameExecuting", "GameRunning", "Pausing"};

// The event names, index = event value; 0 is no event.
constexpr std::array<const char *, 34> kEventNames = {
    nullptr,
    "AppInited",
    "UserClickedUninstall",
    "UserClickedContinue",
    "UserClickedPause",
    "UserClickedUpdate",
    "UserClickedDownload",
    "UserClickedStart",
    "UserFetchingResourceDiffReturned",
    "UserFetchingResourceDiffServerForbiddenStopDonwload",
    "UserFetchingResourceDiffFailedStopDonwload",
    "UserFetchingResourceDiffFailedStopStartGame",
    "UserClickRelatedGame",
    "UserRelatedGameCanceled",
    "UserRelatedGameFinished",
    "UserStartGameCanceled",
    "ResourceFetchSuccess",
    "ResourceFetchFailed",
    "DownloadProgress",
    "DownloadSucceed",
    "UnzipAndMovingSucceed",
    "UnzipAndMovingFailed",
    "DownloadFailed",
    "ResourceVerifySucceed",
    "ResourceVerifyFailed",
    "GameUninstallSucceed",
    "GameUninstalledFailed",
    "GameUninstallCanceled",
    "GameStarted",
    "GameExited",
    "DeviceValidCheckSucceed",
    "DeviceValidCheckFailed",
    "NetworkLost",
    "NetworkRestored",
};

using HandlerPtr = std::shared_ptr<TransitionHandler>;

// The handlers in the order they are asked: where two share a state and an event, the first
// whose guard holds wins.
std::vector<HandlerPtr> makeHandlers()
{
    // The order carries meaning. VerifingToStartGameHandler stands before
    // VerifingToGameRunningHandler: on ResourceVerifySucceed the first commits an install and
    // declines when the flow began at StartGame, and the second takes the event without looking at
    // the flow. Swapped, a finished install would start the client instead of being committed.
    return {
        std::make_shared<NoneToDetectingHandler>(),
        std::make_shared<ResourceWaitToMaintainingHandler>(),
        std::make_shared<ResourceWaitToContinueHandler>(),
        std::make_shared<ResourceWaitToUpdateGameHandler>(),
        std::make_shared<ResourceWaitToGetGameHandler>(),
        std::make_shared<ResourceWaitToStartGameHandler>(),
        std::make_shared<MaintainingToContinueHandler>(),
        std::make_shared<MaintainingToUpdateGameHandler>(),
        std::make_shared<MainTainingToGetGameHandler>(),
        std::make_shared<MaintainingToStartGameHandler>(),
        std::make_shared<GetGameToMaintainingHandler>(),
        std::make_shared<GetGameToWaitingHandler>(),
        std::make_shared<UpdateGameToMaintainingHandler>(),
        std::make_shared<UpdateGameToWaitingHandler>(),
        std::make_shared<ReadyToUpdateGameHandler>(),
        std::make_shared<ReadyToGetGameHandler>(),
        std::make_shared<GetGameToStartGameHandler>(),
        std::make_shared<GetGameToDeviceCheckingHandler>(),
        std::make_shared<UpdateGameToGetGameHandler>(),
        std::make_shared<UpdateGameToDeviceCheckingHandler>(),
        std::make_shared<ContinueToDeviceCheckingHandler>(),
        std::make_shared<ReadyToDeviceCheckingHandler>(),
        std::make_shared<DeviceCheckingToStartGameHandler>(),
        std::make_shared<DeviceCheckingToContinueHandler>(),
        std::make_shared<DeviceCheckingToFetchingHandler>(),
        std::make_shared<DeviceCheckingToGetGameHandler>(),
        std::make_shared<DeviceCheckingToUpdateGameHandler>(),
        std::make_shared<ResourceFetchingToDownloadingHandler>(),
        std::make_shared<ResourceFetchingToUpdateGameHandler>(),
        std::make_shared<ResourceFetchingToStartGameHandler>(),
        std::make_shared<ResourceFetchingToContinueHandler>(),
        std::make_shared<ResourceFetchingToVerifingHandler>(),
        std::make_shared<DownloadingToContinueHandler>(),
        std::make_shared<DownloadingToPausingHandler>(),
        std::make_shared<PausingToContinueHandler>(),
        std::make_shared<DownloadingToInstallingHandler>(),
        std::make_shared<InstallingToVerifingHandler>(),
        std::make_shared<InstallingToContinueDownloadHandler>(),
        std::make_shared<VerifingToStartGameHandler>(),
        std::make_shared<VerifingToContinueDownloadHandler>(),
        std::make_shared<VerifingToGameRunningHandler>(),
        std::make_shared<GameExecutingToRunningHandler>(),
        std::make_shared<UpdateGameToUninstallingHandler>(),
        std::make_shared<GameRunningToReadyHandler>(),
        std::make_shared<ContinueToGetGameHandler>(),
        std::make_shared<UpdateGameToStartGameHandler>(),
        std::make_shared<ContinueToStartGameHandler>(),
        std::make_shared<StartGameToMaintainingHandler>(),
        std::make_shared<StartGameToWaitingHandler>(),
        std::make_shared<ContinueToMaintainingHandler>(),
        std::make_shared<ContinueToWaitingHandler>(),
        std::make_shared<ResourceFetchingToGetGameHandler>(),
        std::make_shared<DownloadingToVerifingHandler>(),
        std::make_shared<ResourceFetchingToDetectingHandler>(),
    };
}

// A failed device check of a start or a first install reports the check's end, whatever
// happens to the event afterwards.
void reportFailedDeviceCheck(GameResourceState source)
{
    // Other sources are left out on purpose of the two labels: a check that began at UpdateGame,
    // for example, falls through without a report.
    if (source == StartGame)
        reportHardwareCheckEnd(QStringLiteral("fail"), QStringLiteral("startgame"));
    else if (source == GetGame)
        reportHardwareCheckEnd(QStringLiteral("fail"), QStringLiteral("download"));
}

// The events after whose acceptance no device check is pending any more.
bool endsDeviceCheckFlow(UpdateEvent event)
{
    // DeviceValidCheckSucceed is not listed, because the remembered state is still needed after
    // it: the verification handlers read it to tell a start from an install.
    return event == ResourceFetchFailed || event == ResourceVerifySucceed || event == ResourceVerifyFailed
           || event == DeviceValidCheckFailed;
}

} // namespace

UpdateStateMachine *UpdateStateMachine::instance()
{
    // A local static is initialised once even when two threads arrive together. It holds a plain
    // pointer, so no destructor runs at exit.
    static UpdateStateMachine *const machine = new UpdateStateMachine();
    return machine;
}

UpdateStateMachine::UpdateStateMachine() = default;

UpdateStateMachine::UpdateStateMachine(GameSetting *setting)
    : m_context(setting)
{
}

UpdateStateMachine::~UpdateStateMachine() = default;

UpdateContext &UpdateStateMachine::context()
{
    return m_context;
}

const char *UpdateStateMachine::stateName(GameResourceState state)
{
    // Compared as a signed number, so that a value cast from outside the enumeration cannot index
    // past the table: 15 gives "Pausing", 16 and -1 give "Other".
    const qint32 value = state;
    if (value < 0 || value >= qint32(kStateNames.size()))
        return "Other";
    return kStateNames[size_t(value)];
}

TraceLogEnum::GameStateMachineStep UpdateStateMachine::traceStep(UpdateEvent event)
{
    const qint32 value = event;
    // Zero is turned away with the negatives, since slot 0 holds a null pointer that must not be
    // appended to the key below.
    if (value <= 0 || value >= qint32(kEventNames.size()))
        return TraceLogEnum::GameStateMachineStep::StateEvent_Other;
    // The lookup goes by spelling, not by number: event 1 becomes "StateEvent_AppInited" and is
    // searched in the meta-enum. A name spelled differently in the two places ends as
    // StateEvent_Other.
    const QByteArray key = QByteArrayLiteral("StateEvent_") + kEventNames[size_t(value)];
    bool found = false;
    const int step = QMetaEnum::fromType<TraceLogEnum::GameStateMachineStep>().keyToValue(key.constData(), &found);
    return found ? static_cast<TraceLogEnum::GameStateMachineStep>(step)
                 : TraceLogEnum::GameStateMachineStep::StateEvent_Other;
}

void UpdateStateMachine::init()
{
    // The loop stops one short of the end, so the last handler gets no successor and the chain
    // ends there.
    const std::vector<HandlerPtr> handlers = makeHandlers();
    for (size_t i = 0; i + 1 < handlers.size(); ++i)
        handlers[i]->setNext(handlers[i + 1]);
    // Replaces this object's hold on an earlier chain; an event still being handled keeps that
    // chain alive through its own copy of the head.
    m_head = handlers.front();
    // The root must be in the context before InitDataFromInstallPath, which loads the data found
    // under it.
    m_context.SetInstallRootPath(m_context.gameSetting().veldmarkPath());
    m_context.InitDataFromInstallPath();
}

std::shared_ptr<TransitionHandler> UpdateStateMachine::head() const
{
    return m_head;
}

void UpdateStateMachine::processEvent(UpdateEvent event, const QString &traceId)
{
    // Has to come before the chain runs: once the failure is accepted, the remembered state is
    // reset to None below and the source of the check would be lost.
    if (event == DeviceValidCheckFailed)
        reportFailedDeviceCheck(m_context.data().statebeforeDeviceChecking);
    // Event 0 ends here, without reaching the handlers or the log.
    if (event == 0)
        return;

    // Read before the handlers run, because the log line needs the state on both sides of the
    // event.
    const GameResourceState oldState = m_context.currentState();
    // Held for the whole event: a status-change callback may feed further events, or even
    // link a new chain, while a handler of this one is still running.
    const HandlerPtr head = m_head;
    const bool transitioned = head && head->handle(m_context, event);
    // Cleared only after the handlers, which still read the value, and only when one accepted. A
    // late ResourceVerifyFailed that no handler takes must not wipe the source of a check that is
    // still pending.
    if (transitioned && endsDeviceCheckFlow(event))
        m_context.SetStatebeforeDeviceChecking(None);
    // If a callback fed further events meanwhile, this is the state after those as well, and their
    // log lines stand before this one.
    const GameResourceState newState = m_context.currentState();

    // The log drops the "StateEvent_" prefix, so the step prints as "AppInited". An event without
    // a matching step can still be told by its eventCode.
    const TraceLogEnum::GameStateMachineStep step = traceStep(event);
    qInfo().noquote() << "[StateMachine]"
                      << NxSdkTraceLogManager::instance()->makeTraceLogPrefix(TraceLogEnum::LogModule::GameStateMachine,
                                                                              step, traceId)
                      << "change State form " << qint32(oldState) << " to " << qint32(newState)
                      << "event=" << stepName(step).mid(int(qstrlen("StateEvent_"))) << "eventCode=" << qint32(event)
                      << "oldState=" << stateName(oldState) << "oldStateCode=" << qint32(oldState)
                      << "newState=" << stateName(newState) << "newStateCode=" << qint32(newState)
                      << "transitioned=" << transitioned;
}

void UpdateStateMachine::setGameRunning(bool running)
{
    // The verification rules drop this flag again when a start fails or is cancelled.
    m_context.SetGameRunning(running);
}

void UpdateStateMachine::setStatebeforeDeviceChecking(GameResourceState state)
{
    // This value decides how a successful verification ends: with StartGame the client is started,
    // with another state the download is committed as the installed game.
    m_context.SetStatebeforeDeviceChecking(state);
}

void UpdateStateMachine::setDownloadingZipExists(bool exists)
{
    // Committing an install sets this back to false.
    m_context.SetDownloadingZipExists(exists);
}

void UpdateStateMachine::setDownloadingZipFilePath(const QString &path)
{
    m_context.SetDownloadingZipFilePath(path);
}
