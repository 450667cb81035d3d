#include "RecordingLoginGate.h"

void RecordingLoginGate::keyActionLoginCheck(QWidget *, const QString &action, std::function<void()> onContinue,
                                             std::function<void()>, const QString &traceId)
{
    m_gateCalls.append({action, traceId});
    if (onContinue)
        onContinue();
}

void RecordingLoginGate::logOut(const QString &traceId, bool showTip)
{
    m_logOutCalls.append({traceId, showTip});
    setLoginData({});
    setLoginState(LoginState::NotLoggedIn);
    announce(LoginState::NotLoggedIn, QString());
}

QMetaObject::Connection RecordingLoginGate::onLoginStateChanged(QObject *context,
                                                                std::function<void(LoginState, const QString &)> handler)
{
    m_subscribers.append({context, std::move(handler)});
    return {};
}

void RecordingLoginGate::announce(LoginState state, const QString &accountName)
{
    const QList<Subscriber> subscribers = m_subscribers;
    for (const Subscriber &subscriber : subscribers) {
        if (subscriber.context && subscriber.handler)
            subscriber.handler(state, accountName);
    }
}
