/*
 * Keeps the device-id state in a JSON file and decides whether a stored state belongs to this
 * machine or a new one is needed. getUniqueDeviceId runs initializeUniqueDeviceId once per
 * process. That function takes the file guard, collects the live fingerprint, tries the stored
 * record, creates and saves a state if none is accepted, and finally adds hardware snapshot fields
 * to a state that lacks them. A record carries an HMAC over its state and link, and is accepted by
 * the fingerprint seal, by a partial snapshot match or by the MAC address in the link.
 */
#include "sys_info/UniqueDeviceIdFile.h"

#include "commontool/CommonSDKTools.h"
#include "groundkit_settings.h"
#include "platform/PlatformFiles.h"
#include "sys_info/UniqueDeviceIdFileGuard.h"
#include "sys_info/UniqueDeviceIdPayload.h"
#include "sys_info/InstanceModeDecision.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QMutexLocker>
#include <QUuid>

namespace {

const char kAppId[] = "VeldmarkLauncherGlobal";

QString currentLink()
{
    return CommonSDKTools::getMacAddress().trimmed().toLower();
}

// Any defect gives an empty record, so callers need to test only the state. The payload is parsed
// just to reject a malformed state and is then dropped.
UniqueDeviceIdRecord parseRecord(const QByteArray &bytes, const QString &path)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return {};
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(QLatin1String("version"));
    if (!version.isDouble() || version.toInteger() < 1)
        return {};
    const QString state = object.value(QLatin1String("state")).toString().trimmed();
    UniqueDeviceIdPayload payload;
    if (!parseUniqueDeviceIdPayload(state, &payload))
        return {};
    // A missing link becomes an empty string and enters the integrity value as such, so removing a
    // link from the file breaks the check.
    const QString link = object.value(QLatin1String("link")).toString().trimmed();
    const QString stored = object.value(QLatin1String("integrity")).toString().trimmed();
    if (!constantTimeEquals(stored, computeDeviceIdIntegrity(state, link))) {
        qWarning().noquote() << "[DeviceId] integrity check failed, ignore file:" << path;
        return {};
    }
    return UniqueDeviceIdRecord{state, link};
}

} // namespace

QString uniqueDeviceIdFilePath()
{
    return QDir::toNativeSeparators(CommonSDKTools::launcherAppDataRoot() + QStringLiteral("data/unique_device_id.conf.dat"));
}

// Files already written verify only while both the label and kAppId stay the same; changing either
// makes them all be ignored.
QByteArray deviceIdIntegrityKey()
{
    const QByteArray label = QByteArray::fromStdString(groundkit::settings::deviceIdIntegrityLabel());
    return QCryptographicHash::hash(label + QByteArray(kAppId), QCryptographicHash::Sha256);
}

QString computeDeviceIdIntegrity(const QString &state, const QString &link)
{
    // The separator keeps the boundary between the parts: without it, state "ab" with link "c" and
    // state "a" with link "bc" would give the same message. The link is lower-cased as in
    // uniqueDeviceIdLinkMatches, while the state counts exactly as written.
    const QByteArray message = state.toUtf8() + '\x1e' + link.trimmed().toLower().toUtf8();
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(message, deviceIdIntegrityKey(), QCryptographicHash::Sha256).toHex());
}

// Collects the differences of all bytes before deciding, so the time taken does not show where the
// first one lies. Empty texts never match, which rejects a file without an integrity value.
bool constantTimeEquals(const QString &a, const QString &b)
{
    const QByteArray x = a.toLatin1();
    const QByteArray y = b.toLatin1();
    if (x.isEmpty() || x.size() != y.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < x.size(); ++i)
        diff |= static_cast<unsigned char>(x[i] ^ y[i]);
    return diff == 0;
}

UniqueDeviceIdRecord readUniqueDeviceIdRecord(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    file.close();
    return parseRecord(bytes, path);
}

// Both sides must be known. Two empty links would otherwise compare equal and accept a file with
// no evidence at all.
bool uniqueDeviceIdLinkMatches(const QString &fileLink)
{
    const QString link = fileLink.trimmed().toLower();
    if (link.isEmpty()) {
        qWarning() << "[DeviceId] link missing in file";
        return false;
    }
    const QString mac = currentLink();
    if (mac.isEmpty()) {
        qWarning() << "[DeviceId] cannot verify link, mac empty";
        return false;
    }
    if (link == mac)
        return true;
    qWarning() << "[DeviceId] link mismatch, ignore file";
    return false;
}

// Tries the strongest evidence first. A complete live fingerprint decides by its seal alone, so a
// mismatch rejects the file even if the link would match. With an incomplete one, the fields that
// could be read are compared with the snapshot, and the link is the last resort.
CachedUniqueDeviceId readCachedUniqueDeviceId(const UniqueDeviceFingerprint &live)
{
    const UniqueDeviceIdRecord record = readUniqueDeviceIdRecord(uniqueDeviceIdFilePath());
    UniqueDeviceIdPayload payload;
    if (record.state.isEmpty() || !parseUniqueDeviceIdPayload(record.state, &payload))
        return {};
    if (isFingerprintComplete(live)) {
        if (computeFingerprintSeal(live) == payload.fp) {
            qInfo() << "[DeviceId] live fp seal match" << "file";
            return {record.state};
        }
        qWarning() << "[DeviceId] live fp seal mismatch" << "file" << ", ignore possible foreign unique device id";
        return {};
    }
    // An empty fingerprint would pass the partial match against any snapshot, so it goes on to the
    // link check.
    if (!isFingerprintEmpty(live) && payloadHasValidSnapshot(payload)
        && partialFingerprintMatches(live, payloadSnapshot(payload))) {
        qInfo() << "[DeviceId] live fingerprint partial match snapshot, accept" << "file";
        return {record.state};
    }
    if (!uniqueDeviceIdLinkMatches(record.link))
        return {};
    if (isFingerprintEmpty(live))
        qInfo() << "[DeviceId] no live hardware, accept" << "file" << "by link";
    else
        qInfo() << "[DeviceId] live fingerprint incomplete, accept" << "file" << "by link";
    return {record.state};
}

// Saves only under a complete fingerprint, the one case in which a seal can be computed. Returns
// false on any failure and leaves the handling to the caller.
bool writeUniqueDeviceIdToFile(const QString &state, const UniqueDeviceFingerprint &fingerprint)
{
    if (!isFingerprintComplete(fingerprint)) {
        qWarning() << "[DeviceId] refuse to write file, fingerprint incomplete";
        return false;
    }
    const QString path = uniqueDeviceIdFilePath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        qWarning().noquote() << "[DeviceId] mkpath failed:" << folder;
        return false;
    }
    // May be empty when no MAC address is found. Such a file can still be accepted by seal or
    // snapshot, but not by link.
    const QString link = currentLink();
    QJsonObject object;
    object.insert(QStringLiteral("version"), 1);
    object.insert(QStringLiteral("state"), state);
    object.insert(QStringLiteral("link"), link);
    object.insert(QStringLiteral("integrity"), computeDeviceIdIntegrity(state, link));
    QString error;
    if (!PlatformFiles::replaceFileAtomically(path, QJsonDocument(object).toJson(QJsonDocument::Indented), &error)) {
        qWarning().noquote() << "[DeviceId] replace failed:" << path << "error:" << error;
        return false;
    }
    qInfo().noquote() << "[DeviceId] saved unique device id file:" << path;
    return true;
}

// Rebuilds a state whose snapshot is incomplete, so that later runs with only some readable fields
// can still match it. Whatever prevents this returns the given state unchanged.
QString upgradeDeviceIdStateWithSnapshot(const QString &state, const UniqueDeviceFingerprint &live)
{
    UniqueDeviceIdPayload payload;
    if (state.isEmpty() || !isFingerprintComplete(live) || !parseUniqueDeviceIdPayload(state, &payload))
        return state;
    const UniqueDeviceFingerprint snapshot = payloadSnapshot(payload);
    const bool snapshotComplete = isFingerprintComplete(snapshot);
    // The seal must match first; otherwise this machine's hardware fields would be attached to a
    // state made for another.
    if (snapshotComplete || computeFingerprintSeal(live) != payload.fp)
        return state;
    // Mode and salt are carried over, since a new salt would turn an instance id into a different
    // one.
    const QString upgraded = buildDeviceIdState(live, payload.mode, payload.salt);
    if (upgraded.isEmpty())
        return state;
    // A failed save does not withdraw the upgrade: the caller gets the new state, and the file
    // keeps the old one for another try.
    if (writeUniqueDeviceIdToFile(upgraded, live))
        qInfo() << "[DeviceId] upgraded state with hardware snapshot fields";
    return upgraded;
}

QString initializeUniqueDeviceId()
{
    // Lives until the function returns, so its scope spans the read, the creation and both
    // possible writes.
    UniqueDeviceIdFileGuard guard;
    const UniqueDeviceFingerprint live = collectLiveDeviceFingerprint();
    QString result = readCachedUniqueDeviceId(live).state;
    // With fields missing, no new state is created; the result is the accepted stored one or
    // empty.
    if (!isFingerprintComplete(live)) {
        if (result.isEmpty())
            qWarning() << "[DeviceId] unique device id is empty";
    } else if (result.isEmpty()) {
        QString mode = QStringLiteral("standard");
        QString salt;
        if (shouldCreateInstanceMode(live)) {
            mode = QStringLiteral("instance");
            // Machines cloned from one image can report the same hardware texts; the random salt
            // tells their ids apart.
            salt = QUuid::createUuid().toString(QUuid::WithoutBraces);
        }
        result = buildDeviceIdState(live, mode, salt);
        // A failed save is only logged, and the new state still serves this process.
        if (!writeUniqueDeviceIdToFile(result, live))
            qWarning() << "[DeviceId] save file failed";
        qInfo().noquote() << "[DeviceId] generated unique device id mode=" << mode;
    } else {
        qInfo() << "[DeviceId] reuse cached unique device id";
    }
    if (!result.isEmpty())
        result = upgradeDeviceIdStateWithSnapshot(result, live);
    return result;
}

QString getUniqueDeviceId()
{
    static QMutex mutex;
    static bool computed = false;
    static QString cached;
    // Held while the id is computed, so concurrent first callers share one result. An empty result
    // is kept as well and not tried again in this process.
    QMutexLocker locker(&mutex);
    if (!computed) {
        cached = initializeUniqueDeviceId();
        computed = true;
    }
    return cached;
}
