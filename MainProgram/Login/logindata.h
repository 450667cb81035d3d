#pragma once

#include <QString>
#include <QtGlobal>

// The signed-in account as the login record stores it. The field names are also the members
// of the stored JSON record.
struct LoginData
{
    QString channelUid;   // the account's uid at its login channel
    QString channelName;  // the login channel
    QString channelToken; // the channel's token
    QString expireTime;   // end of the login, ms since the epoch as decimal text; <= 0: no end
    QString nxiToken;     // the account token
    QString sdkUid;       // the account uid
    QString channelAppId; // the channel's application id
    QString unionid;      // the union id
    QString accountName;  // the account name
    qint64 passportId = 0;
};
