#pragma once

#include "groundkit_global.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Data bound to the current user, the Linux form of the Windows data-protection API: a blob
// opens only for the user whose master key made it and only with the same entropy.
//
// The master key is 32 random bytes in PlatformPaths::configHome() + "/Nimbral/dataprotection.key"
// (folder 0700, file 0600). A blob is "VMP1", a 12-byte nonce, the AES-256-GCM ciphertext and its
// 16-byte tag; the additional data are "VMP1" followed by the entropy, so a wrong entropy or any
// changed byte makes it fail to open.
class GROUNDKIT_EXPORT UserDataProtection
{
public:
    // The blob for plain bytes; empty when the master key cannot be read or made, or the cipher
    // fails. The first call of a user creates the master key.
    static QByteArray protect(const QByteArray &plain, const QByteArray &entropy);
    // The plain bytes of a blob; empty when the blob is malformed or changed, the entropy differs,
    // or the master key is missing or not trustworthy. Never creates the master key.
    static QByteArray unprotect(const QByteArray &blob, const QByteArray &entropy);

    // The master key file of the current user.
    static QString keyFilePath();

    // Decides whether a key file owned by this uid may be trusted; the default accepts only the
    // process's effective uid. Tests install their own; an empty function restores the default.
    using OwnerCheck = std::function<bool(unsigned int ownerUid)>;
    static void setOwnerCheck(OwnerCheck check);
};
