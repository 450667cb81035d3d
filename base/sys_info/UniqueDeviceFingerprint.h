#pragma once

#include "groundkit_global.h"

#include <QString>
#include <QStringList>

// The machine's hardware identity, the root of the stable device id. Each field holds the
// value as read, trimmed, or is empty when it could not be read.
struct GROUNDKIT_EXPORT UniqueDeviceFingerprint
{
    QString uuid;
    QString boardManufacturer;
    QString boardProduct;
    QString cpuName;
};

// The first call collects the fingerprint (complete or not) and caches it for the process.
GROUNDKIT_EXPORT UniqueDeviceFingerprint collectLiveDeviceFingerprint();

// Collection from the machine, without the cache: DMI (product_uuid, else the machine GUID
// for an unprivileged process), the board vendor and name, and /proc/cpuinfo.
GROUNDKIT_EXPORT UniqueDeviceFingerprint collectHardwareFingerprintUncached();

// Trimmed, and "{...}" unwrapped (and trimmed again); case and inner blanks stay.
GROUNDKIT_EXPORT QString normalizeFingerprintField(const QString &field);
GROUNDKIT_EXPORT QString buildFingerprintText(const UniqueDeviceFingerprint &fingerprint);
// Lower-case hex SHA-256 of the fingerprint text; empty unless all four fields are set.
GROUNDKIT_EXPORT QString computeFingerprintSeal(const UniqueDeviceFingerprint &fingerprint);
GROUNDKIT_EXPORT bool fingerprintFieldEquals(const QString &a, const QString &b);
// Every live field is empty or equal to the snapshot's field.
GROUNDKIT_EXPORT bool partialFingerprintMatches(const UniqueDeviceFingerprint &live,
                                                const UniqueDeviceFingerprint &snapshot);
GROUNDKIT_EXPORT bool isFingerprintEmpty(const UniqueDeviceFingerprint &fingerprint);
GROUNDKIT_EXPORT bool isFingerprintComplete(const UniqueDeviceFingerprint &fingerprint);
// The smallest (in QString order) non-blank candidate, trimmed; empty when none.
GROUNDKIT_EXPORT QString pickCpuName(const QStringList &candidates);
