#pragma once

#include "groundkit_global.h"
#include "sys_info/UniqueDeviceFingerprint.h"

#include <QByteArray>
#include <QString>

// The verified content of the device-id state file; both empty when it was absent or rejected.
struct UniqueDeviceIdRecord
{
    QString state;
    QString link;
};

// A stored state checked against the live fingerprint; empty when it was not accepted.
struct CachedUniqueDeviceId
{
    QString state;
};

// The machine's device-id state token (not the id), determined on the first call of the
// process and cached, an empty result included.
GROUNDKIT_EXPORT QString getUniqueDeviceId();

// The steps behind it, for the launchers' tests and tools.
GROUNDKIT_EXPORT QString initializeUniqueDeviceId();
GROUNDKIT_EXPORT QString uniqueDeviceIdFilePath();
GROUNDKIT_EXPORT UniqueDeviceIdRecord readUniqueDeviceIdRecord(const QString &path);
GROUNDKIT_EXPORT CachedUniqueDeviceId readCachedUniqueDeviceId(const UniqueDeviceFingerprint &live);
GROUNDKIT_EXPORT bool uniqueDeviceIdLinkMatches(const QString &fileLink);
GROUNDKIT_EXPORT bool writeUniqueDeviceIdToFile(const QString &state, const UniqueDeviceFingerprint &fingerprint);
GROUNDKIT_EXPORT QString upgradeDeviceIdStateWithSnapshot(const QString &state, const UniqueDeviceFingerprint &live);
// HMAC-SHA256 (lower-case hex) over state, 0x1E and the trimmed, lower-cased link.
GROUNDKIT_EXPORT QString computeDeviceIdIntegrity(const QString &state, const QString &link);
// SHA-256 of the integrity label setting followed by the application id.
GROUNDKIT_EXPORT QByteArray deviceIdIntegrityKey();
// Equal only for the same non-zero length; always runs over the whole length.
GROUNDKIT_EXPORT bool constantTimeEquals(const QString &a, const QString &b);
