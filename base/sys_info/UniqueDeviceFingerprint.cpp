/*
 * Collects four strings that describe the machine and reduces them to a hash, the seal by which a
 * stored device id is recognised. Collection takes the machine GUID, two DMI values and the CPU
 * name; the seal is then computed over one labelled text of the normalized fields. The comparison
 * helpers normalize in the same way, so braces, outer blanks and case do not separate equal
 * machines. collectLiveDeviceFingerprint keeps one result for the process behind a mutex.
 */
#include "sys_info/UniqueDeviceFingerprint.h"

#include "commontool/CommonSDKTools.h"
#include "platform/SysRoot.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>

namespace {

QString dmi(const char *name)
{
    return SysRoot::readTrimmed(QStringLiteral("/sys/class/dmi/id/") + QLatin1String(name));
}

// Returns one entry per "model name" line, usually the same text many times, with the blanks after
// the colon still in place; pickCpuName trims them.
QStringList cpuModelNames()
{
    QStringList names;
    const QString text = QString::fromUtf8(SysRoot::read(QStringLiteral("/proc/cpuinfo")));
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0 && line.left(colon).trimmed() == QLatin1String("model name"))
            names << line.mid(colon + 1);
    }
    return names;
}

const char *flag(bool value)
{
    return value ? "true" : "false";
}

} // namespace

QString normalizeFingerprintField(const QString &field)
{
    QString text = field.trimmed();
    // Removes one pair of braces only: "{AB-12}" becomes "AB-12", and "{{a}}" becomes "{a}".
    if (text.size() >= 2 && text.startsWith(QLatin1Char('{')) && text.endsWith(QLatin1Char('}')))
        text = text.mid(1, text.size() - 2).trimmed();
    return text;
}

// This text is the hash input, so a change to its labels, order or normalization changes the seals
// and stored ids no longer match. The multi-argument arg() replaces the markers in one pass, so a
// "%2" inside a hardware name stays as it is.
QString buildFingerprintText(const UniqueDeviceFingerprint &fp)
{
    return QStringLiteral("v=1|uuid=%1|boardManufacturer=%2|boardProduct=%3|cpuName=%4")
        .arg(normalizeFingerprintField(fp.uuid).toLower(),
             normalizeFingerprintField(fp.boardManufacturer).toLower(),
             normalizeFingerprintField(fp.boardProduct).toLower(),
             normalizeFingerprintField(fp.cpuName).toLower());
}

QString computeFingerprintSeal(const UniqueDeviceFingerprint &fp)
{
    // A field that is unreadable in one run and readable in the next would give two seals for one
    // machine, so a partial fingerprint gets none.
    if (!isFingerprintComplete(fp))
        return QString();
    return QString::fromLatin1(
        QCryptographicHash::hash(buildFingerprintText(fp).toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool fingerprintFieldEquals(const QString &a, const QString &b)
{
    return normalizeFingerprintField(a).compare(normalizeFingerprintField(b), Qt::CaseInsensitive) == 0;
}

bool partialFingerprintMatches(const UniqueDeviceFingerprint &live, const UniqueDeviceFingerprint &snapshot)
{
    // Only the live side may be empty; a live value against an empty snapshot field fails. A
    // wholly empty live fingerprint would match everything, so callers have to rule that out
    // first.
    const auto fieldOk = [](const QString &l, const QString &s) { return l.isEmpty() || fingerprintFieldEquals(l, s); };
    return fieldOk(live.uuid, snapshot.uuid) && fieldOk(live.boardManufacturer, snapshot.boardManufacturer)
        && fieldOk(live.boardProduct, snapshot.boardProduct) && fieldOk(live.cpuName, snapshot.cpuName);
}

bool isFingerprintEmpty(const UniqueDeviceFingerprint &fp)
{
    return fp.uuid.isEmpty() && fp.boardManufacturer.isEmpty() && fp.boardProduct.isEmpty() && fp.cpuName.isEmpty();
}

bool isFingerprintComplete(const UniqueDeviceFingerprint &fp)
{
    return !fp.uuid.isEmpty() && !fp.boardManufacturer.isEmpty() && !fp.boardProduct.isEmpty() && !fp.cpuName.isEmpty();
}

QString pickCpuName(const QStringList &candidates)
{
    QStringList names;
    for (const QString &candidate : candidates) {
        const QString name = candidate.trimmed();
        if (!name.isEmpty())
            names << name;
    }
    if (names.isEmpty())
        return QString();
    // Taking the minimum makes the choice independent of the order in which the processors are
    // listed, which matters on machines with mixed core types.
    return *std::min_element(names.cbegin(), names.cend());
}

UniqueDeviceFingerprint collectHardwareFingerprintUncached()
{
    UniqueDeviceFingerprint fp;
    // The machine GUID whatever the process may read: product_uuid is readable by root only,
    // and a root run and a user run must not produce two ids for one machine.
    fp.uuid = CommonSDKTools::machineGuid().trimmed();
    fp.boardManufacturer = dmi("board_vendor");
    fp.boardProduct = dmi("board_name");
    fp.cpuName = pickCpuName(cpuModelNames());
    // The log tells which fields were found, not their values.
    if (isFingerprintComplete(fp)) {
        qInfo() << "[DeviceId] fingerprint collected, complete=true";
    } else {
        qWarning() << "[DeviceId] hardware fingerprint incomplete"
                   << "hasUuid=" << flag(!fp.uuid.isEmpty())
                   << "hasBoardManufacturer=" << flag(!fp.boardManufacturer.isEmpty())
                   << "hasBoardProduct=" << flag(!fp.boardProduct.isEmpty())
                   << "hasCpuName=" << flag(!fp.cpuName.isEmpty());
    }
    return fp;
}

UniqueDeviceFingerprint collectLiveDeviceFingerprint()
{
    static QMutex mutex;
    static bool collected = false;
    static UniqueDeviceFingerprint cached;
    // Held during the collection too, so threads arriving at the same time wait for the first
    // result and do not collect again.
    QMutexLocker locker(&mutex);
    if (!collected) {
        cached = collectHardwareFingerprintUncached();
        collected = true;
    }
    return cached;
}
