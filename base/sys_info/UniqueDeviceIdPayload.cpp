/*
 * Converts between a device-id state token and the id derived from it. Building packs mode, salt,
 * seal and the raw fingerprint fields into a token; parsing unpacks and validates one. Resolving a
 * token parses it, picks a fingerprint that reproduces the stored seal (the live one when
 * complete, otherwise the stored snapshot) and hashes that. Failure is reported as an empty string
 * or false, and nothing is remembered between calls.
 */
#include "sys_info/UniqueDeviceIdPayload.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString udidOf(const QByteArray &material)
{
    // 36 hex digits are the first 18 bytes of the 32-byte digest.
    return QString::fromLatin1(QCryptographicHash::hash(material, QCryptographicHash::Sha256).toHex().left(36));
}

// Lenient: characters outside the alphabet (and padding) are skipped by Qt's decoder.
QByteArray decodeToken(const QString &state)
{
    const QByteArray latin = state.toLatin1();
    QByteArray bytes = QByteArray::fromBase64(latin, QByteArray::Base64UrlEncoding);
    if (bytes.isEmpty())
        bytes = QByteArray::fromBase64(latin, QByteArray::Base64Encoding);
    return bytes;
}

QString stringMember(const QJsonObject &object, const char *key)
{
    // A number, null or absent member reads as empty, so the checks in the parser treat a wrong
    // type like an absent value.
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

} // namespace

QString makeDeviceUdid(const UniqueDeviceFingerprint &fingerprint)
{
    return udidOf(buildFingerprintText(fingerprint).toUtf8());
}

QString resolveDeviceUdid(const UniqueDeviceFingerprint &fingerprint, const QString &mode, const QString &salt)
{
    if (!isFingerprintComplete(fingerprint))
        return QString();
    // Anything but "instance", even an unknown or empty mode, yields the standard id here; the
    // parser is stricter and rejects such modes.
    if (mode.trimmed().toLower() != QLatin1String("instance"))
        return makeDeviceUdid(fingerprint);
    const QString trimmedSalt = salt.trimmed();
    // A blank salt gives no id instead of quietly falling back to the standard one.
    if (trimmedSalt.isEmpty())
        return QString();
    return udidOf(buildFingerprintText(fingerprint).toUtf8() + kDeviceIdFieldSeparator + trimmedSalt.toUtf8());
}

QString buildDeviceIdState(const UniqueDeviceFingerprint &fingerprint, const QString &mode, const QString &salt)
{
    const QString seal = computeFingerprintSeal(fingerprint);
    if (seal.isEmpty())
        return QString();
    QJsonObject object;
    // 2 is the lowest version the parser accepts, so the two must change together.
    object.insert(QStringLiteral("v"), 2);
    object.insert(QStringLiteral("mode"), mode);
    object.insert(QStringLiteral("salt"), salt);
    object.insert(QStringLiteral("fp"), seal);
    // The fields go in as collected, with their case and braces; the seal is compared after
    // normalisation, so it still matches.
    object.insert(QStringLiteral("uuid"), fingerprint.uuid);
    object.insert(QStringLiteral("boardManufacturer"), fingerprint.boardManufacturer);
    object.insert(QStringLiteral("boardProduct"), fingerprint.boardProduct);
    object.insert(QStringLiteral("cpuName"), fingerprint.cpuName);
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool parseUniqueDeviceIdPayload(const QString &state, UniqueDeviceIdPayload *payload)
{
    if (state.isEmpty() || !payload)
        return false;
    const QByteArray bytes = decodeToken(state);
    if (bytes.isEmpty())
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return false;
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(QLatin1String("v"));
    if (!version.isDouble() || version.toInteger() < 2)
        return false;
    // Filled locally and copied out at the end, so a rejected token leaves the caller's record
    // untouched.
    UniqueDeviceIdPayload parsed;
    parsed.mode = stringMember(object, "mode").trimmed().toLower();
    parsed.salt = stringMember(object, "salt").trimmed();
    parsed.fp = stringMember(object, "fp").trimmed().toLower();
    if (parsed.fp.size() != 64)
        return false;
    const bool instance = parsed.mode == QLatin1String("instance");
    if (!instance && parsed.mode != QLatin1String("standard"))
        return false;
    // The two flags are equal in exactly the bad cases: instance mode with a blank salt (true,
    // true) and standard mode with a salt (false, false).
    if (instance == parsed.salt.isEmpty())
        return false;
    parsed.uuid = stringMember(object, "uuid").trimmed();
    parsed.boardManufacturer = stringMember(object, "boardManufacturer").trimmed();
    parsed.boardProduct = stringMember(object, "boardProduct").trimmed();
    parsed.cpuName = stringMember(object, "cpuName").trimmed();
    const UniqueDeviceFingerprint snapshot = payloadSnapshot(parsed);
    // An incomplete snapshot has no seal to compare and is let through; payloadHasValidSnapshot
    // later keeps it from being used for an id.
    if (isFingerprintComplete(snapshot) && computeFingerprintSeal(snapshot) != parsed.fp)
        return false;
    *payload = parsed;
    return true;
}

UniqueDeviceFingerprint payloadSnapshot(const UniqueDeviceIdPayload &payload)
{
    return UniqueDeviceFingerprint{payload.uuid, payload.boardManufacturer, payload.boardProduct, payload.cpuName};
}

bool payloadHasValidSnapshot(const UniqueDeviceIdPayload &payload)
{
    const UniqueDeviceFingerprint snapshot = payloadSnapshot(payload);
    return isFingerprintComplete(snapshot) && computeFingerprintSeal(snapshot) == payload.fp;
}

QString resolveUdidFromPayloadAndLive(const UniqueDeviceIdPayload &payload, const UniqueDeviceFingerprint &live)
{
    // Complete live hardware decides alone: on a seal mismatch the snapshot is not tried, or a
    // state copied from another machine would still yield that machine's id.
    if (isFingerprintComplete(live)) {
        if (computeFingerprintSeal(live) == payload.fp)
            return resolveDeviceUdid(live, payload.mode, payload.salt);
        qWarning() << "[DeviceId] resolve udid fp seal mismatch";
        return QString();
    }
    const UniqueDeviceFingerprint snapshot = payloadSnapshot(payload);
    if (payloadHasValidSnapshot(payload) && partialFingerprintMatches(live, snapshot)) {
        qInfo() << "[DeviceId] resolve udid using file snapshot"
                << (isFingerprintEmpty(live) ? "(no live hardware)" : "(partial live match)");
        return resolveDeviceUdid(snapshot, payload.mode, payload.salt);
    }
    return QString();
}

QString resolveDeviceUdidForState(const QString &state, const UniqueDeviceFingerprint &live)
{
    UniqueDeviceIdPayload payload;
    if (!parseUniqueDeviceIdPayload(state, &payload))
        return QString();
    return resolveUdidFromPayloadAndLive(payload, live);
}
