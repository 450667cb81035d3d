#pragma once

#include "FakeLoginStateSource.h"

#include <QList>
#include <QPointer>
#include <QStringList>

// The login stand-in of views that act on the login: the gate records each action's name and
// trace id and lets it go on (or, when the test says, cancels it, at once or when the test
// releases the held calls), logOut records its arguments and announces the logout as the
// service does, and the test announces other state changes when it says.
class RecordingLoginGate : public FakeLoginStateSource
{
public:
    struct GateCall
    {
        QString action;
        QString traceId;
    };
    struct LogOutCall
    {
        QString traceId;
        bool showTip = false;
    };

    enum class Answer { Continue, Cancel };
    // How later gate calls are answered; held ones wait for release().
    void setAnswer(Answer answer, bool held = false);
    // Answers every held call, oldest first, as setAnswer said when it was made.
    void release();
    int heldCalls() const { return int(m_held.size()); }

    void keyActionLoginCheck(QWidget *parent, const QString &action, std::function<void()> onContinue,
                             std::function<void()> onCancel, const QString &traceId) override;
    void logOut(const QString &traceId, bool showTip) override;
    QMetaObject::Connection onLoginStateChanged(QObject *context,
                                                std::function<void(LoginState, const QString &)> handler) override;

    // Calls every subscriber whose context still exists.
    void announce(LoginState state, const QString &accountName);

    QList<GateCall> gateCalls() const { return m_gateCalls; }
    QList<LogOutCall> logOutCalls() const { return m_logOutCalls; }

private:
    struct Subscriber
    {
        QPointer<QObject> context;
        std::function<void(LoginState, const QString &)> handler;
    };
    QList<GateCall> m_gateCalls;
    QList<std::function<void()>> m_held;
    Answer m_answer = Answer::Continue;
    bool m_holding = false;
    QList<LogOutCall> m_logOutCalls;
    QList<Subscriber> m_subscribers;
};
