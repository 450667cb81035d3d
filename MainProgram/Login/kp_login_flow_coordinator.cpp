/*
 * Carries a login run from start to result inside a single call. start() stores the run's
 * callbacks, resets the flags and passes the outcome to finalizeOnce, which hands it to
 * onFinalResult. The atomic finalized flag alone decides whether a result still goes out; state is
 * only written to the log.
 */
#include "Login/kp_login_flow_coordinator.h"

#include "log/NxSdkTraceLogManager.h"

#include <QDebug>

namespace {

constexpr qint32 kStateStarted = 0;
constexpr qint32 kStateEligible = 1;
constexpr qint32 kStateFinalized = 4;

QString prefix(TraceLogEnum::LoginFlowCoordinatorStep step, const QString &traceId)
{
    return NxSdkTraceLogManager::instance()->makeTraceLogPrefix(TraceLogEnum::LogModule::LoginFlowCoordinator,
                                                                step, traceId);
}

} // namespace

LoginFlowCoordinator::LoginFlowCoordinator(QObject *parent)
    : QObject(parent)
{
}

LoginFlowCoordinator::~LoginFlowCoordinator() = default;

void LoginFlowCoordinator::start(QWidget *parent, NxSDKLoginCallbacks callbacks, const QString &traceId,
                                 const QString &action)
{
    this->callbacks = std::move(callbacks);
    this->parent = parent;
    this->action = action;
    // Has to be reset before finalizeOnce is called: left true by the previous run, it would make
    // this run end without a result.
    finalized.exchange(false);
    state = kStateStarted;
    NxSdkTraceLogManager::instance()->setModuleTraceId(TraceLogEnum::LogModule::LoginFlowCoordinator, traceId);

    qInfo().noquote() << "[LoginFlowCoordinator]" << prefix(TraceLogEnum::LoginFlowCoordinatorStep::Start, traceId)
                      << "LoginFlowCoordinator start, parent widget is null: " << (parent == nullptr)
                      << ", current flow state: " << state;
    qInfo().noquote() << "[LoginFlowCoordinator]"
                      << prefix(TraceLogEnum::LoginFlowCoordinatorStep::Success, traceId)
                      << " skip force login, login flow success";
    state = kStateEligible;
    finalizeOnce(true, 0, QStringLiteral("skip force login"), {}, traceId);
}

void LoginFlowCoordinator::finalizeOnce(bool success, int code, const QString &message,
                                        const QMap<QString, QVariant> &ext, const QString &traceId)
{
    qInfo().noquote() << "[LoginFlowCoordinator]"
                      << prefix(TraceLogEnum::LoginFlowCoordinatorStep::FinalizeOnce, traceId)
                      << " start finalize once, state is finalized : " << (state == kStateFinalized)
                      << ", state: " << state << ", success: " << success << ", final code: " << code
                      << ", final message: " << message << ", ext: " << ext;
    // exchange returns the old value, so the first call of a run sees false and goes on, while a
    // later one sees true and has only written its log line.
    if (finalized.exchange(true))
        return;
    state = kStateFinalized;
    // The result handler may start the next run on this coordinator, which replaces the
    // record; the handler that is running must not be the one that goes.
    const auto onFinalResult = callbacks.onFinalResult;
    // Calling an empty std::function would throw, so a run without a handler ends silently. No
    // field is touched after the call, so a run started inside the handler keeps the values it
    // set.
    if (onFinalResult)
        onFinalResult(success, code, message, ext);
}

// Compiled with this file, so that a test can build its own copy of it.
#include "moc_kp_login_flow_coordinator.cpp"
