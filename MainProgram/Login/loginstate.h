#pragma once

#include <QString>
#include <QtGlobal>

// The login state. The values are logged, stored and compared as numbers, so they never change.
enum class LoginState : qint32 {
    NotLoggedIn = 0,
    LoggedIn = 1,
    Invalid = 2,
    Illegal = 3,
    Expired = 4,
};

// One consistent view of the identity-token state: the three fields always belong together.
struct IdentityTokenState
{
    // How often the token state has been replaced or wiped; it never goes down.
    quint64 generation = 0;
    LoginState loginState = LoginState::NotLoggedIn;
    // Empty while no identity token is held.
    QString token;
};
