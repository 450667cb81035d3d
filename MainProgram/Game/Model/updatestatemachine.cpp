#include "Game/Model/updatestatemachine.h"

#include <QByteArray>
#include <QMetaEnum>

#include <array>

namespace {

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

} // namespace

UpdateStateMachine *UpdateStateMachine::instance()
{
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
    const qint32 value = state;
    if (value < 0 || value >= qint32(kStateNames.size()))
        return "Other";
    return kStateNames[size_t(value)];
}

TraceLogEnum::GameStateMachineStep UpdateStateMachine::traceStep(UpdateEvent event)
{
    const qint32 value = event;
    if (value <= 0 || value >= qint32(kEventNames.size()))
        return TraceLogEnum::GameStateMachineStep::StateEvent_Other;
    const QByteArray key = QByteArrayLiteral("StateEvent_") + kEventNames[size_t(value)];
    bool found = false;
    const int step = QMetaEnum::fromType<TraceLogEnum::GameStateMachineStep>().keyToValue(key.constData(), &found);
    return found ? static_cast<TraceLogEnum::GameStateMachineStep>(step)
                 : TraceLogEnum::GameStateMachineStep::StateEvent_Other;
}

void UpdateStateMachine::processEvent(UpdateEvent event, const QString &traceId)
{
    // No transition handlers are linked yet: every event leaves the state as it is.
    Q_UNUSED(event);
    Q_UNUSED(traceId);
}
