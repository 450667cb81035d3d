#pragma once

#include "LoginStateSource.h"

#include <QMutex>
#include <QStringList>

// A login service stand-in with answers the test sets; counts the login-record reads.
class FakeLoginStateSource : public LoginStateSource
{
public:
    LoginData loginData() const override;
    QString loginTrackId() const override;
    IdentityTokenState identityTokenState() const override;
    LoginState loginState(const QString &traceId) const override;
    void startIdentityTokenPolling() override;
    // The pre-check answers setKeyActionAllowed's value (true at first) and records the actions.
    bool checkKeyActionAllowed(const QString &traceId, const QString &action, QWidget *parent) const override;

    void setLoginData(const LoginData &data);
    void setLoginTrackId(const QString &trackId);
    void setIdentityTokenState(const IdentityTokenState &state);
    void setLoginState(LoginState state);
    int loginDataReads() const;
    int pollingStarts() const;
    void setKeyActionAllowed(bool allowed);
    QStringList keyActionChecks() const;

private:
    mutable QMutex m_mutex;
    LoginData m_loginData;
    QString m_trackId;
    IdentityTokenState m_token;
    LoginState m_loginState = LoginState::NotLoggedIn;
    mutable int m_loginDataReads = 0;
    int m_pollingStarts = 0;
    bool m_keyActionAllowed = true;
    mutable QStringList m_keyActionChecks;
};
