/*
 * Builds the fixed account, the service's collaborators and the expected log text for login tests.
 * The account is made of constants, so two calls of account() give records that sameData finds
 * equal.
 */
#include "LoginFixture.h"

namespace login_fixture {

LoginData account()
{
    LoginData data;
    data.channelUid = QStringLiteral("cu-4411");
    data.channelName = QStringLiteral("mobile");
    data.channelToken = QLatin1String(kChannelToken);
    data.expireTime = QStringLiteral("0");
    data.nxiToken = QLatin1String(kNxiToken);
    data.sdkUid = QStringLiteral("sdk-7788");
    data.channelAppId = QStringLiteral("app-12");
    data.unionid = QStringLiteral("un-31");
    data.accountName = QStringLiteral("Rin Okada");
    // Past the 53 bits of a double: the passport id must stay a 64-bit integer.
    data.passportId = 9007199254740993;
    return data;
}

bool sameData(const LoginData &a, const LoginData &b)
{
    // Fields are compared by hand: one added to LoginData has to be added here too, or a
    // difference in it goes unseen.
    return a.channelUid == b.channelUid && a.channelName == b.channelName && a.channelToken == b.channelToken
           && a.expireTime == b.expireTime && a.nxiToken == b.nxiToken && a.sdkUid == b.sdkUid
           && a.channelAppId == b.channelAppId && a.unionid == b.unionid && a.accountName == b.accountName
           && a.passportId == b.passportId;
}

NxSDKLoginService::Collaborators collaborators(LoginRecordStore &store, const QString &engineText)
{
    NxSDKLoginService::Collaborators made;
    // The text is captured by value, while the store below is kept as a bare pointer and must
    // outlive the users of the result.
    made.readEngineSystemFile = [engineText] { return engineText; };
    made.loginDb = &store;
    made.nowMs = [] { return kNowMs; };
    return made;
}

QString logLine(const QString &level, const QStringList &pieces)
{
    return level + QLatin1Char(' ') + pieces.join(QLatin1Char(' '));
}

} // namespace login_fixture
