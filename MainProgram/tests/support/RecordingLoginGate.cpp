/*
 * Answers login checks as scripted: keyActionLoginCheck records the call, picks one of its two
 * callbacks, and runs it or holds it for release(). Logouts and state changes reach subscribers
 * through announce, in the order they subscribed.
 */
#include "RecordingLoginGate.h"

#include <utility>

void RecordingLoginGate::setAnswer(Answer answer, bool held)
{
    m_answer = answer;
    m_holding = held;
}

void RecordingLoginGate::release()
{
    // Emptied before the answers run, so a check that one of them makes is held for the next
    // release and does not alter the list being walked.
    const QList<std::function<void()>> held = std::exchange(m_held, {});
    for (const std::function<void()> &answer : held)
        answer();
}

void RecordingLoginGate::keyActionLoginCheck(QWidget *, const QString &action, std::function<void()> onContinue,
                                             std::function<void()> onCancel, const QString &traceId)
{
    m_gateCalls.append({action, traceId});
    // Chosen now, so a later setAnswer does not change a held call. An empty callback leaves just
    // the record.
    std::function<void()> answer = m_answer == Answer::Continue ? std::move(onContinue) : std::move(onCancel);
    if (!answer)
        return;
    if (m_holding)
        m_held.append(std::move(answer));
    else
        answer();
}

void RecordingLoginGate::logOut(const QString &traceId, bool showTip)
{
    m_logOutCalls.append({traceId, showTip});
    // Data and state are set before the announcement, so handlers run after both.
    setLoginData({});
    setLoginState(LoginState::NotLoggedIn);
    announce(LoginState::NotLoggedIn, QString());
}

QMetaObject::Connection RecordingLoginGate::onLoginStateChanged(QObject *context,
                                                                std::function<void(LoginState, const QString &)> handler)
{
    m_subscribers.append({context, std::move(handler)});
    // The empty connection cannot be used to disconnect; a subscription ends when its context is
    // destroyed.
    return {};
}

void RecordingLoginGate::announce(LoginState state, const QString &accountName)
{
    // Walks a copy, so a handler may subscribe during the announcement; the newcomer waits for the
    // next one.
    const QList<Subscriber> subscribers = m_subscribers;
    for (const Subscriber &subscriber : subscribers) {
        if (subscriber.context && subscriber.handler)
            subscriber.handler(state, accountName);
    }
}
