#pragma once

#include "groundkit_global.h"
#include "sys_info/UniqueDeviceFingerprint.h"

#include <QString>

// The parsed device-id state: how the id is derived on this machine, with a snapshot of
// the fingerprint it was made from (empty or partial in states of the earlier form).
struct GROUNDKIT_EXPORT UniqueDeviceIdPayload
{
    QString mode;
    QString salt;
    QString fp;
    QString uuid;
    QString boardManufacturer;
    QString boardProduct;
    QString cpuName;
};

// The byte between the fingerprint text and the salt (and between state and link).
inline constexpr char kDeviceIdFieldSeparator = '\x1e';

GROUNDKIT_EXPORT bool parseUniqueDeviceIdPayload(const QString &state, UniqueDeviceIdPayload *payload);
GROUNDKIT_EXPORT QString resolveDeviceUdidForState(const QString &state, const UniqueDeviceFingerprint &live);
GROUNDKIT_EXPORT QString resolveDeviceUdid(const UniqueDeviceFingerprint &fingerprint, const QString &mode,
                                           const QString &salt);
GROUNDKIT_EXPORT QString makeDeviceUdid(const UniqueDeviceFingerprint &fingerprint);

// The state token (URL-safe Base64 of compact JSON), or empty for an incomplete fingerprint.
GROUNDKIT_EXPORT QString buildDeviceIdState(const UniqueDeviceFingerprint &fingerprint, const QString &mode,
                                            const QString &salt);
GROUNDKIT_EXPORT UniqueDeviceFingerprint payloadSnapshot(const UniqueDeviceIdPayload &payload);
GROUNDKIT_EXPORT bool payloadHasValidSnapshot(const UniqueDeviceIdPayload &payload);
GROUNDKIT_EXPORT QString resolveUdidFromPayloadAndLive(const UniqueDeviceIdPayload &payload,
                                                       const UniqueDeviceFingerprint &live);
