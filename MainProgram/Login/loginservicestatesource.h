#pragma once

#include "LoginStateSource.h"

class NxSDKLoginService;

// The login service behind the launcher's login seam: every call goes to the service.
class LoginServiceStateSource final : public LoginStateSource
{
public:
    // service must outlive every reader of this source.
    explicit LoginServiceStateSource(NxSDKLoginService &service);

    // Makes the process's login service on the calling thread and installs it as the login
    // source. Start-up calls it on the GUI thread, before the event tracker and the network
    // thread start, so neither of them can be the first to make the service. Returns the
    // installed source.
    static std::shared_ptr<LoginStateSource> registerProcessService();

    LoginData loginData() const override;
    QString loginTrackId() const override;
    IdentityTokenState identityTokenState() const override;
    LoginState loginState(const QString &traceId) const override;
    bool checkKeyActionAllowed(const QString &traceId, const QString &action, QWidget *parent) const override;
    void keyActionLoginCheck(QWidget *parent, const QString &action, std::function<void()> onContinue,
                             std::function<void()> onCancel, const QString &traceId) override;
    void startIdentityTokenPolling() override;
    void logOut(const QString &traceId, bool showTip) override;
    QMetaObject::Connection onLoginStateChanged(QObject *context,
                                                std::function<void(LoginState, const QString &)> handler) override;

private:
    NxSDKLoginService &m_service;
};
