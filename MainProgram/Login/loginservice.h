#pragma once

#include "Login/accountdatamanager.h"
#include "Login/logindata.h"
#include "Login/loginstate.h"

#include <QMutex>
#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class LoginFlowCoordinator;
class LoginRecordStore;
class QWidget;

// The launcher's one holder of the player's account state: the cached login record, the login
// state with the identity token and its generation, and the login track id. It owns the
// identity-token client and passes every key action through its login gate.
//
// It lives on the GUI thread: the cache load and the handlers of the identity-token client run
// there. GetLoginData, ReadIdentityTokenState, getLoginState and getLoginTrackId may be called
// from any thread.
class NxSDKLoginService : public QObject
{
    Q_OBJECT
public:
    // What the service reads from outside.
    struct Collaborators
    {
        // The text of the game's engine system file; empty when there is none.
        std::function<QString()> readEngineSystemFile;
        // The login database (not owned; it outlives the service).
        LoginRecordStore *loginDb = nullptr;
        // Milliseconds since the Unix epoch.
        std::function<qint64()> nowMs;

        // The process's own: the engine system file, the login database and the system clock.
        static Collaborators defaults();
    };

    // The one service of the process, made at the first call. That call must come from the
    // GUI thread.
    static NxSDKLoginService &instance();

    explicit NxSDKLoginService(Collaborators collaborators, QObject *parent = nullptr);
    ~NxSDKLoginService() override;

    // A copy of the cached login record, loaded first when it is not loaded yet.
    LoginData GetLoginData();
    IdentityTokenState ReadIdentityTokenState() const;
    void SetLoginState(LoginState state);
    // Applies a server's verdict on the account asked for at generation; true when it was
    // applied to a stored account.
    bool ApplyRemoteVerdict(quint64 generation, int identityCheckCode, const QString &api);
    // The pre-check before a key action: it lets every action go on.
    bool CheckKeyActionAllowed(const QString &traceId, const QString &action, QWidget *parent) const;
    void StartIdentityTokenPolling();
    // Derives the login state from the stored record; run once, by the constructor.
    void InitLoginStateFromHistory();

    // Empties the cached login record for good; the database is not read again.
    void resetLoginCache();
    LoginState getLoginState(const QString &traceId);
    QString getLoginTrackId() const;
    // Local logout: deletes the stored record, empties the cache and the token state and,
    // when showTip, shows a short notice. GUI thread only.
    void logOut(const QString &traceId, bool showTip);

    // The gate every key action passes: runs the login flow and then onContinue, before it
    // returns. onCancel is kept with the run; this launcher never cancels one. GUI thread only.
    void keyActionLoginCheck(QWidget *parent, const QString &action, std::function<void()> onContinue,
                             std::function<void()> onCancel, const QString &traceId);

    // The identity-token client, for reading its state (tests).
    const AccountDataManager &identityTokenClient() const { return accountDataManager; }

public slots:
    void loadLoginCacheFromDb();
    void OnTokenUpdated(const QString &account_data, int expire_duration_sec);
    void OnIdentityTokenRequestStarted();
    void OnIdentityTokenRequestFinished(int err_code, const QString &msg, bool serverCode);
    void OnIdentityTokenInvalidated();

signals:
    void loginStateChanged(LoginState state, QString userId);

private:
    Q_DISABLE_COPY_MOVE(NxSDKLoginService)

    void wireAccountDataManager();
    // The change of SetLoginState; the caller holds stateMutex.
    void changeLoginStateLocked(LoginState state);
    quint64 currentGeneration() const;

    Collaborators collaborators;
    // The key-action gate's coordinator, made at its first run. Released with the members,
    // before the QObject base would delete it as a child.
    std::shared_ptr<LoginFlowCoordinator> coordinator;
    AccountDataManager accountDataManager;

    // Guards the identity-token state: generation, loginState and identityToken.
    mutable QMutex stateMutex;
    quint64 generation = 0;
    LoginState loginState = LoginState::NotLoggedIn;
    QString identityToken;
    // Written only while the service is constructed, so read without a lock.
    QString loginTrackId;

    // Guards the cache. Never held together with stateMutex.
    mutable QReadWriteLock cacheLock;
    LoginData loginCache;
    bool loginCacheLoaded = false;
};
