/*
 * Puts the login service behind the LoginStateSource interface, so that callers can use it without
 * knowing its class. Each call is handed to the one service the adapter refers to, and the adapter
 * keeps no state, so the service's own locking and thread rules apply unchanged.
 */
#include "Login/loginservicestatesource.h"

#include "Login/loginservice.h"

LoginServiceStateSource::LoginServiceStateSource(NxSDKLoginService &service)
    : m_service(service)
{
}

std::shared_ptr<LoginStateSource> LoginServiceStateSource::registerProcessService()
{
    // The service is fully constructed, first login state included, before install makes the
    // source reachable.
    const auto source = std::make_shared<LoginServiceStateSource>(NxSDKLoginService::instance());
    LoginStateSource::install(source);
    return source;
}

LoginData LoginServiceStateSource::loginData() const
{
    return m_service.GetLoginData();
}

QString LoginServiceStateSource::loginTrackId() const
{
    return m_service.getLoginTrackId();
}

IdentityTokenState LoginServiceStateSource::identityTokenState() const
{
    return m_service.ReadIdentityTokenState();
}

LoginState LoginServiceStateSource::loginState(const QString &traceId) const
{
    return m_service.getLoginState(traceId);
}

bool LoginServiceStateSource::checkKeyActionAllowed(const QString &traceId, const QString &action,
                                                    QWidget *parent) const
{
    return m_service.CheckKeyActionAllowed(traceId, action, parent);
}

void LoginServiceStateSource::keyActionLoginCheck(QWidget *parent, const QString &action,
                                                  std::function<void()> onContinue, std::function<void()> onCancel,
                                                  const QString &traceId)
{
    // The callbacks arrive by value and are moved on; an empty onContinue stays empty, and the
    // service then returns without running the flow.
    m_service.keyActionLoginCheck(parent, action, std::move(onContinue), std::move(onCancel), traceId);
}

void LoginServiceStateSource::startIdentityTokenPolling()
{
    m_service.StartIdentityTokenPolling();
}

void LoginServiceStateSource::logOut(const QString &traceId, bool showTip)
{
    m_service.logOut(traceId, showTip);
}

// Qt drops the connection when context or the service is destroyed, and runs the handler on
// context's thread. The returned connection lets a caller disconnect earlier.
QMetaObject::Connection
LoginServiceStateSource::onLoginStateChanged(QObject *context, std::function<void(LoginState, const QString &)> handler)
{
    return QObject::connect(&m_service, &NxSDKLoginService::loginStateChanged, context,
                            [handler = std::move(handler)](LoginState state, const QString &userId) {
                                handler(state, userId);
                            });
}
