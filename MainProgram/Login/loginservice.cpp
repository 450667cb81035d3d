/*
 * Keeps the account's login record, login state and identity token in memory and changes them as
 * the identity-token client, a server verdict or a logout demands. Construction fills in the
 * collaborators, picks the track id, connects the client and derives the first state from the
 * record's expiry time. Replacing or wiping the token raises a generation number, and a verdict
 * carries the generation it was asked under, so an answer about an earlier token is recognised and
 * dropped. Key actions go through a login flow that calls the caller back.
 */
#include "Login/loginservice.h"

#include "LauncherConstants.h"
#include "Login/kp_login_flow_coordinator.h"
#include "Login/loginrecordstore.h"
#include "NxSDKTools/NxSDKTools.h"
#include "Report/LoginEventReports.h"

#include "ToastWidget.h"
#include "log/NxSdkTraceLogManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QMutexLocker>
#include <QReadLocker>
#include <QThread>
#include <QWriteLocker>

namespace {

// ApplyRemoteVerdict gives these two codes a state of their own; 0 changes nothing and any other
// code becomes Invalid.
constexpr int kIllegalCode = 50;
constexpr int kExpiredCode = 51;
constexpr int kLogoutTipMs = 3000;

QString prefix(TraceLogEnum::LoginServerStep step, const QString &traceId = QString())
{
    return NxSdkTraceLogManager::instance()->makeTraceLogPrefix(TraceLogEnum::LogModule::LoginServer, step, traceId);
}

// Without an application object this is false, so GetLoginData then takes the direct path and
// loads the cache on the calling thread.
bool offApplicationThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() != app->thread();
}

} // namespace

NxSDKLoginService::Collaborators NxSDKLoginService::Collaborators::defaults()
{
    Collaborators collaborators;
    collaborators.readEngineSystemFile = &NxSDKTools::readEngineSystemFile;
    collaborators.loginDb = &LoginRecordStore::database();
    collaborators.nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    return collaborators;
}

NxSDKLoginService &NxSDKLoginService::instance()
{
    // The thread that gets here first constructs the service, and a QObject belongs to the thread
    // that creates it, so the first caller decides where queued calls to the service run.
    static NxSDKLoginService service(Collaborators::defaults());
    return service;
}

NxSDKLoginService::NxSDKLoginService(Collaborators given, QObject *parent)
    : QObject(parent)
    , collaborators(std::move(given))
{
    if (offApplicationThread()) {
        // Made here, the service and its cache load belong to this thread: the load, queued to
        // the thread that is waiting for it, never runs.
        qCritical().noquote() << "[LoginService] created off the GUI thread: the login cache cannot load and the"
                                 " identity-token handlers run on this thread";
    }
    // A caller may supply only some of the collaborators; each gap is filled here, so the later
    // code uses all three without a null check. Building the fallback does not open the database,
    // because the default store reaches its manager only when it is asked to query or clear.
    const Collaborators fallback = Collaborators::defaults();
    if (!collaborators.readEngineSystemFile)
        collaborators.readEngineSystemFile = fallback.readEngineSystemFile;
    if (!collaborators.loginDb)
        collaborators.loginDb = fallback.loginDb;
    if (!collaborators.nowMs)
        collaborators.nowMs = fallback.nowMs;

    // The file's text comes first; when it is empty, the sdkUid of the stored record is used,
    // which loads the cache at this point. If both are empty the id stays empty. A later logout
    // does not change it.
    loginTrackId = collaborators.readEngineSystemFile();
    if (loginTrackId.isEmpty())
        loginTrackId = GetLoginData().sdkUid;
    wireAccountDataManager();
    InitLoginStateFromHistory();
}

NxSDKLoginService::~NxSDKLoginService() = default;

// The connections have Qt's automatic type and this service as receiver: a signal emitted on
// another thread is queued to the service's own thread instead of running the handler where it was
// emitted.
void NxSDKLoginService::wireAccountDataManager()
{
    connect(&accountDataManager, &AccountDataManager::TokenUpdated, this, &NxSDKLoginService::OnTokenUpdated);
    connect(&accountDataManager, &AccountDataManager::IdentityTokenRequestStarted, this,
            &NxSDKLoginService::OnIdentityTokenRequestStarted);
    connect(&accountDataManager, &AccountDataManager::IdentityTokenRequestFinished, this,
            &NxSDKLoginService::OnIdentityTokenRequestFinished);
    connect(&accountDataManager, &AccountDataManager::IdentityTokenInvalidated, this,
            &NxSDKLoginService::OnIdentityTokenInvalidated);
    // Each attempt sends the account as cached at that moment.
    accountDataManager.SetLoginDataProvider([this] {
        const LoginData data = GetLoginData();
        return IdentityTokenRequestParams{data.channelToken, data.nxiToken, data.channelName};
    });
}

void NxSDKLoginService::OnIdentityTokenRequestStarted()
{
    reportAccountDataIdentityTokenRequest();
}

// Every result is reported, but only one with serverCode set counts as a verdict on the account.
// It is applied under the generation read at this moment, not the one in force when the request
// started.
void NxSDKLoginService::OnIdentityTokenRequestFinished(int err_code, const QString &msg, bool serverCode)
{
    reportAccountDataIdentityTokenRespond(err_code, msg);
    if (serverCode)
        ApplyRemoteVerdict(currentGeneration(), err_code, QStringLiteral("issue"));
}

// A new token repairs only Expired; Invalid, Illegal and NotLoggedIn stay as they are. The
// generation rises even if the text is the same as before: a verdict asked at generation 4 is
// stale once a token has made it 5.
void NxSDKLoginService::OnTokenUpdated(const QString &account_data, int expire_duration_sec)
{
    Q_UNUSED(expire_duration_sec)
    QMutexLocker lock(&stateMutex);
    ++generation;
    identityToken = account_data;
    if (loginState == LoginState::Expired)
        loginState = LoginState::LoggedIn;
}

void NxSDKLoginService::OnIdentityTokenInvalidated()
{
    QMutexLocker lock(&stateMutex);
    // With no token held there is nothing to replace, so the generation stays and verdicts still
    // on their way remain valid. The login state is left alone in either case.
    if (identityToken.isEmpty())
        return;
    ++generation;
    identityToken.clear();
    qInfo().noquote() << "[LoginService] issue rejected, clear account_data generation=" << generation;
}

// The expiry text decides: no number gives NotLoggedIn, which is also the result for an empty
// record, zero or less means no expiry, and otherwise the time is compared with the clock in
// milliseconds. The record is fetched before stateMutex is taken, since fetching it may take
// cacheLock.
void NxSDKLoginService::InitLoginStateFromHistory()
{
    const LoginData data = GetLoginData();
    bool parsed = false;
    const qint64 expireTime = data.expireTime.toLongLong(&parsed, 10);
    if (!parsed) {
        qInfo().noquote() << "[LoginService]" << prefix(TraceLogEnum::LoginServerStep::GetLoginStatus_NotLogged)
                          << " not logged in (invalid token) account name " << data.accountName;
        QMutexLocker lock(&stateMutex);
        changeLoginStateLocked(LoginState::NotLoggedIn);
        return;
    }
    // The comparison is strict: with expireTime 5000 the account is logged in at 4999 and expired
    // at 5000.
    if (expireTime <= 0 || collaborators.nowMs() < expireTime) {
        qInfo().noquote() << "[LoginService]" << prefix(TraceLogEnum::LoginServerStep::GetLoginStatus_LoggedIn)
                          << " account name " << data.accountName;
        QMutexLocker lock(&stateMutex);
        loginState = LoginState::LoggedIn;
        return;
    }
    qInfo().noquote() << "[LoginService]" << prefix(TraceLogEnum::LoginServerStep::GetLoginStatus_Expired)
                      << QStringLiteral(u" token expired\uFF1A") << QString::number(expireTime) << " account name "
                      << data.accountName;
    QMutexLocker lock(&stateMutex);
    loginState = LoginState::Expired;
}

// A service built on the GUI thread has loaded its cache by the end of construction, so later
// calls just copy it under the read lock. If it is still unloaded, the GUI thread loads it
// directly, and another thread queues the load to the service's thread and blocks until it has
// run. Such a caller must not hold a lock that the service's thread may need.
LoginData NxSDKLoginService::GetLoginData()
{
    bool loaded = false;
    {
        QReadLocker lock(&cacheLock);
        loaded = loginCacheLoaded;
    }
    if (!loaded) {
        // Never with the read lock held: the loader on the GUI thread takes it for writing.
        if (!offApplicationThread()) {
            loadLoginCacheFromDb();
        } else if (thread() != QThread::currentThread()) {
            QMetaObject::invokeMethod(this, &NxSDKLoginService::loadLoginCacheFromDb, Qt::BlockingQueuedConnection);
        }
        // A service made off the GUI thread would wait here for its own thread: it stays
        // without its cache, as its construction has logged.
    }
    QReadLocker lock(&cacheLock);
    return loginCache;
}

void NxSDKLoginService::loadLoginCacheFromDb()
{
    QWriteLocker lock(&cacheLock);
    // Checked again under the write lock, because several threads can find the cache unloaded and
    // each ask for a load; the first one reads the database and the rest stop here. It also keeps
    // a late load from refilling a cache that logout has emptied.
    if (loginCacheLoaded)
        return;
    // Without a readable record the data stays empty, and counts as loaded all the same.
    LoginData data;
    collaborators.loginDb->query(data);
    loginCache = data;
    loginCacheLoaded = true;
}

IdentityTokenState NxSDKLoginService::ReadIdentityTokenState() const
{
    // One lock covers all three copies, so a token cannot be paired with the generation or state
    // of another one.
    QMutexLocker lock(&stateMutex);
    return IdentityTokenState{generation, loginState, identityToken};
}

quint64 NxSDKLoginService::currentGeneration() const
{
    QMutexLocker lock(&stateMutex);
    return generation;
}

void NxSDKLoginService::SetLoginState(LoginState state)
{
    QMutexLocker lock(&stateMutex);
    changeLoginStateLocked(state);
}

// Only a move to NotLoggedIn wipes the token and raises the generation; Invalid, Illegal and
// Expired keep both. Setting the present state again does nothing, so a repeated logout does not
// raise the generation twice. stateMutex is not recursive, so code that already holds it must call
// this and not SetLoginState.
void NxSDKLoginService::changeLoginStateLocked(LoginState state)
{
    if (state == loginState)
        return;
    if (state != LoginState::NotLoggedIn) {
        loginState = state;
        return;
    }
    ++generation;
    loginState = LoginState::NotLoggedIn;
    identityToken.clear();
}

bool NxSDKLoginService::ApplyRemoteVerdict(quint64 askedGeneration, int identityCheckCode, const QString &api)
{
    // The snapshot is copied and the mutex released at once, because the database query and
    // SetLoginState below must not run with it held.
    const IdentityTokenState snapshot = ReadIdentityTokenState();
    if (askedGeneration != snapshot.generation) {
        qInfo().noquote() << "[LoginService] ignore stale verdict generation=" << askedGeneration
                          << "current=" << snapshot.generation << "code=" << identityCheckCode;
        return false;
    }
    if (identityCheckCode == 0) {
        qInfo().noquote() << "[LoginService] ApplyRemoteVerdict code == 0";
        return true;
    }
    // Code 50 gives Illegal, 51 gives Expired and, for example, 7 gives Invalid. Zero has already
    // returned above.
    const LoginState verdict = identityCheckCode == kIllegalCode   ? LoginState::Illegal
                               : identityCheckCode == kExpiredCode ? LoginState::Expired
                                                                   : LoginState::Invalid;
    // The stored record itself, not the cache: logout may have emptied the cache only.
    LoginData stored;
    const bool found = collaborators.loginDb->query(stored);
    // A record missing either token cannot stand for a logged-in account, so the code is not
    // reported and the state falls back to NotLoggedIn, which also wipes the identity token.
    if (!found || stored.nxiToken.isEmpty() || stored.channelToken.isEmpty()) {
        qInfo().noquote() << "[LoginService] no local login data, treat as not logged in, ignore identityCheckCode="
                          << identityCheckCode << "api=" << api;
        if (snapshot.loginState != LoginState::NotLoggedIn)
            SetLoginState(LoginState::NotLoggedIn);
        return false;
    }
    reportAccountDataLauncherApiAccountError(identityCheckCode, api);
    switch (verdict) {
    case LoginState::Invalid:
        SetLoginState(LoginState::Invalid);
        qWarning().noquote() << "[LoginService] mark invalid, generation=" << snapshot.generation;
        break;
    case LoginState::Illegal:
        SetLoginState(LoginState::Illegal);
        qWarning().noquote() << "[LoginService] mark illegal, generation=" << snapshot.generation;
        break;
    // Only Expired can arrive here, as the verdict has just three possible values.
    default:
        qInfo().noquote() << "[LoginService] current generation expired, refresh now generation="
                          << snapshot.generation;
        // Expired must be set before the refresh starts: OnTokenUpdated returns to LoggedIn only
        // from Expired, and setting it afterwards could overwrite the result of a quick answer.
        SetLoginState(LoginState::Expired);
        accountDataManager.TriggerRefresh();
        break;
    }
    return true;
}

bool NxSDKLoginService::CheckKeyActionAllowed(const QString &traceId, const QString &action, QWidget *parent) const
{
    Q_UNUSED(traceId)
    Q_UNUSED(action)
    Q_UNUSED(parent)
    return true;
}

void NxSDKLoginService::StartIdentityTokenPolling()
{
    accountDataManager.StartPolling();
}

void NxSDKLoginService::resetLoginCache()
{
    QWriteLocker lock(&cacheLock);
    loginCache = LoginData();
    loginCacheLoaded = true;
}

LoginState NxSDKLoginService::getLoginState(const QString &traceId)
{
    // The record is needed only for the log line. It is fetched before stateMutex is taken, so a
    // cache load never happens under that mutex.
    const LoginData data = GetLoginData();
    qInfo().noquote() << "[LoginService]" << prefix(TraceLogEnum::LoginServerStep::GetLoginStatus, traceId)
                      << " get login status, account name " << data.accountName << "channelUid =" << data.channelUid
                      << "expireTime =" << data.expireTime << "sdkUid =" << data.sdkUid
                      << "channelName =" << data.channelName;
    QMutexLocker lock(&stateMutex);
    return loginState;
}

QString NxSDKLoginService::getLoginTrackId() const
{
    return loginTrackId;
}

void NxSDKLoginService::logOut(const QString &traceId, bool showTip)
{
    qInfo().noquote() << "[LoginService]" << prefix(TraceLogEnum::LoginServerStep::LoginOut, traceId) << "logOut";
    // A failure is logged by the database; logout goes on, and the record is read again at
    // the next start.
    collaborators.loginDb->clear();
    // This marks the emptied cache as loaded, so GetLoginData returns an empty record for the rest
    // of the run even when the delete above failed.
    resetLoginCache();
    if (showTip) {
        kite_components::ToastWidget::instance()->showTip(tr("nx_login_logout_successed"),
                                                          kite_components::ToastWidget::Success, kLogoutTipMs);
    }
    accountDataManager.Clear();
    {
        QMutexLocker lock(&stateMutex);
        changeLoginStateLocked(LoginState::NotLoggedIn);
    }
    // Emitted after the mutex is released, so a directly connected handler can ask for the login
    // state without a deadlock. It is sent on every logout, even if the state was NotLoggedIn
    // already.
    emit loginStateChanged(LoginState::NotLoggedIn, QString());
}

void NxSDKLoginService::keyActionLoginCheck(QWidget *parent, const QString &action, std::function<void()> onContinue,
                                            std::function<void()> onCancel, const QString &traceId)
{
    qInfo().noquote() << "[LoginService]" << prefix(TraceLogEnum::LoginServerStep::LoginCheck, traceId)
                      << "keyActionLoginCheck start, next step params check, env: " << launcher::kBuildEnvironment
                      << " is ForceLogin: " << false;
    // Refused before the session id is reset or the action reported, because the result callback
    // below calls onContinue without testing it, and calling an empty std::function throws.
    if (!onContinue) {
        qCritical().noquote() << "[LoginService]"
                              << prefix(TraceLogEnum::LoginServerStep::LoginCheck_Fail_ContinueFunctionNull, traceId)
                              << "keyActionLoginCheck fail, continue function is null";
        return;
    }
    resetLoginSessionId();
    reportKeyAction(action);
    // Made once and reused by later key actions.
    if (!coordinator)
        coordinator = std::make_shared<LoginFlowCoordinator>(this);

    NxSDKLoginCallbacks callbacks;
    // The functions and the trace id are captured by copy, so the callback does not depend on this
    // call's parameters staying alive.
    callbacks.onFinalResult = [this, onContinue, onCancel, traceId](bool, int, const QString &,
                                                                    const QMap<QString, QVariant> &) {
        qInfo().noquote() << "[LoginService]" << prefix(TraceLogEnum::LoginServerStep::LoginCheck_Success, traceId)
                          << "keyActionLoginCheck success";
        onContinue();
    };
    qInfo().noquote() << "[LoginService]"
                      << prefix(TraceLogEnum::LoginServerStep::LoginCheck_RunFlowCoordinator, traceId)
                      << "params check success, next step run flow coordinator";
    // The local copy shares ownership, so the coordinator outlives start even if a callback run
    // inside it causes the member to be released.
    const std::shared_ptr<LoginFlowCoordinator> flow = coordinator;
    flow->start(parent, callbacks, traceId, action);
}

// Compiled with this file, so that a test can build its own copy of it.
#include "moc_loginservice.cpp"
