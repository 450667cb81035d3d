#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtGlobal>

#include <functional>

class NetworkReplyHandle;
struct NetworkResponse;

// What one identity-token request sends of the signed-in account.
struct IdentityTokenRequestParams
{
    QString channelToken;
    QString nxiToken;
    QString channelName;
};

// Keeps the identity token fresh: once polling is on it asks the login server for a token at
// once and then every two hours, retries a failed attempt after five seconds, and reports each
// attempt and its outcome through its signals. Request and reply travel sealed with the account
// session of the request crypto. Everything runs on the GUI thread.
class AccountDataManager : public QObject
{
    Q_OBJECT
public:
    using LoginDataProvider = std::function<IdentityTokenRequestParams()>;
    using SuccessCallback = std::function<void(QByteArray)>;
    using FailureCallback = std::function<void(int, QString)>;

    explicit AccountDataManager(QObject *parent = nullptr);
    ~AccountDataManager() override;

    // The owner's view of the signed-in account, asked at every attempt.
    void SetLoginDataProvider(LoginDataProvider provider);

    // Turns polling on and asks for a token at once.
    void StartPolling();
    // One attempt, unless one is in flight.
    void RequestIdentityToken();
    // Arms the retry timer, unless a retry is pending already.
    void ScheduleRetry();
    // Stops a pending retry and drops the request in flight; polling goes on.
    void Clear();
    // Builds and sends one issue request. onFailure is called at once when the request cannot
    // be sealed; otherwise exactly one of the callbacks runs when the reply arrives.
    void Post(const QString &channelToken, const QString &nxiToken, const QString &channelName, int expireDuration,
              const SuccessCallback &onSuccess, const FailureCallback &onFailure);
    // The two outcomes of an attempt.
    void OnIdentityTokenSuccess(const QByteArray &body);
    void OnIdentityTokenFail(int code, const QString &message);

    bool IsPolling() const { return polling_; }
    bool IsInflight() const { return inflight_; }
    bool IsRetryPending() const { return retryTimer_.isActive(); }

public slots:
    // Asks for a token now if polling is on; the slot of both timers.
    void TriggerRefresh();

signals:
    void TokenUpdated(QString account_data, int expire_duration_sec);
    void IdentityTokenRequestStarted();
    void IdentityTokenRequestFinished(int err_code, QString msg, bool serverCode);
    void IdentityTokenInvalidated();

private:
    Q_DISABLE_COPY_MOVE(AccountDataManager)

    bool LoginServerConfigured();
    void HandleReply(const NetworkResponse &response, quint64 serial, const QString &timestamp,
                     const QString &nonce, const SuccessCallback &onSuccess, const FailureCallback &onFailure);
    void DropRequestInFlight();
    void FailAndRetry(const QString &logText, const QString &message);

    LoginDataProvider loginDataProvider_;
    bool polling_ = false;
    bool inflight_ = false;
    QTimer pollTimer_;
    QTimer retryTimer_;
    QPointer<NetworkReplyHandle> reply_;
    // The request whose reply may still change the state above; 0 when none. A reply of a
    // request dropped meanwhile must not clear the state of the one sent after it.
    quint64 activeSerial_ = 0;
    quint64 lastSerial_ = 0;
    bool notConfiguredLogged_ = false;
};
