#pragma once

#include "Login/logindata.h"
#include "Login/loginstate.h"

#include <QMetaObject>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class QObject;
class QWidget;

// What the launcher uses of the login service. The login service is registered here at
// start-up; until then the empty source answers: nobody logged in, no track id, no token, and
// the gate lets every action go on. Reads may come from any thread (the event tracker's among
// them), so an implementation takes its own lock; the gate, the polling start, logout and the
// subscription are GUI-thread calls.
class LoginStateSource
{
public:
    virtual ~LoginStateSource() = default;

    // A copy of the cached login record.
    virtual LoginData loginData() const;
    // The login track id: the engine system file's text, else the sdk uid; empty when neither.
    virtual QString loginTrackId() const;
    virtual IdentityTokenState identityTokenState() const;
    virtual LoginState loginState(const QString &traceId) const;
    // The pre-check before a key action; true lets it go on (the empty source always does).
    virtual bool checkKeyActionAllowed(const QString &traceId, const QString &action, QWidget *parent) const;
    // The gate before a key action: onContinue runs before the call returns when the action
    // may go on; onCancel runs when it may not.
    virtual void keyActionLoginCheck(QWidget *parent, const QString &action, std::function<void()> onContinue,
                                     std::function<void()> onCancel, const QString &traceId);
    virtual void startIdentityTokenPolling();
    virtual void logOut(const QString &traceId, bool showTip);
    // Calls handler in context's thread whenever the login state changes by a logout; the
    // connection ends with context. An invalid connection when the source never changes.
    virtual QMetaObject::Connection onLoginStateChanged(QObject *context,
                                                        std::function<void(LoginState, const QString &)> handler);

    // The installed source, or the empty one. The caller keeps the returned pointer for as long
    // as it reads from it, so replacing the source never pulls it away from under a reader.
    static std::shared_ptr<LoginStateSource> current();
    // nullptr puts the empty source back.
    static void install(std::shared_ptr<LoginStateSource> source);
};
