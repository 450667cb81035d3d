#pragma once

#include "LoginStateSource.h"

#include <QMutex>

// A login service stand-in with answers the test sets; counts the login-record reads.
class FakeLoginStateSource : public LoginStateSource
{
public:
    LoginData loginData() const override;
    QString loginTrackId() const override;
    IdentityTokenState identityTokenState() const override;
    void startIdentityTokenPolling() override;

    void setLoginData(const LoginData &data);
    void setLoginTrackId(const QString &trackId);
    void setIdentityTokenState(const IdentityTokenState &state);
    int loginDataReads() const;
    int pollingStarts() const;

private:
    mutable QMutex m_mutex;
    LoginData m_loginData;
    QString m_trackId;
    IdentityTokenState m_token;
    mutable int m_loginDataReads = 0;
    int m_pollingStarts = 0;
};
