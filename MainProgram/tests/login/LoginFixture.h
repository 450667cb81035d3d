#pragma once

#include "Login/logindata.h"
#include "Login/loginservice.h"

#include <QString>
#include <QStringList>

class LoginRecordStore;

// The signed-in account of the login service's tests, and what they build the service with.
namespace login_fixture {

inline constexpr char kChannelToken[] = "ct-5e1c-fixture";
inline constexpr char kNxiToken[] = "nxi-2a7d-fixture";
// The fixed clock of the service under test.
inline constexpr qint64 kNowMs = 1760000000000;

// Every field filled, tokens included; expireTime "0" (no end).
LoginData account();
bool sameData(const LoginData &a, const LoginData &b);
// A service over store with the fixed clock and the engine system file's text.
NxSDKLoginService::Collaborators collaborators(LoginRecordStore &store, const QString &engineText = QString());
// A message log entry as the debug stream writes its pieces: one blank between each two.
QString logLine(const QString &level, const QStringList &pieces);

} // namespace login_fixture
