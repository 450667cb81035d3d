// The disk and board serial numbers, the texts built from them, and the local log cipher.
#include "NxSDKTools/NxSDKToolsSystem.h"

#include "LauncherConstants.h"
#include "commontool/CommonSDKTools.h"
#include "log/LocalLoggerWorker.h"
#include "platform/SysRoot.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QStringList>

namespace {

// Matched as prefixes, so "sr" covers sr0 and sr1. Device-mapper and md volumes are built on other
// block devices and would not name a physical disk.
const QStringList kVirtualBlockPrefixes = {QStringLiteral("loop"), QStringLiteral("ram"), QStringLiteral("zram"),
                                           QStringLiteral("dm-"), QStringLiteral("md"), QStringLiteral("sr")};

bool isVirtualBlockDevice(const QString &name)
{
    for (const QString &prefix : kVirtualBlockPrefixes) {
        if (name.startsWith(prefix))
            return true;
    }
    return false;
}

// udev's record of a block device ("E:ID_SERIAL_SHORT=..." among its lines).
QString udevSerial(const QString &deviceNumber)
{
    // Without a number the path below would end in a bare "b" and name no device.
    if (deviceNumber.isEmpty())
        return QString();
    const QByteArray record = SysRoot::read(QStringLiteral("/run/udev/data/b") + deviceNumber, 65536);
    const QByteArray key = QByteArrayLiteral("E:ID_SERIAL_SHORT=");
    for (const QByteArray &line : record.split('\n')) {
        if (line.startsWith(key))
            return QString::fromUtf8(line.mid(key.size())).trimmed();
    }
    return QString();
}

// The first call reads and later ones reuse the result, even an empty one, so a disk that gave no
// serial then stays without one until the process ends.
QString cachedDiskDriveSerial()
{
    static const QString serial = NxSDKTools::readDiskDriveSerial();
    return serial;
}

} // namespace

// The first device that is not virtual decides, and later disks are not consulted. Its own serial
// attribute comes first, then udev's record.
QString NxSDKTools::readDiskDriveSerial()
{
    const QStringList devices = SysRoot::entries(QStringLiteral("/sys/block"));
    for (const QString &name : devices) {
        if (isVirtualBlockDevice(name))
            continue;
        const QString folder = QStringLiteral("/sys/block/") + name;
        const QString serial = SysRoot::readTrimmed(folder + QStringLiteral("/device/serial"));
        if (!serial.isEmpty())
            return serial;
        // The dev attribute holds "major:minor", so a disk with 8:0 leads to the record
        // /run/udev/data/b8:0.
        return udevSerial(SysRoot::readTrimmed(folder + QStringLiteral("/dev")));
    }
    return QString();
}

QString NxSDKTools::readBaseboardSerial()
{
    return SysRoot::readTrimmed(QStringLiteral("/sys/class/dmi/id/board_serial"));
}

QString NxSDKTools::baseboardSerial()
{
    static const QString serial = readBaseboardSerial();
    return serial;
}

// Takes the current time at each call, so two calls normally give different texts. Callers that
// need one stable text go through gameTicketSource, which keeps the first.
QString NxSDKTools::buildGameTicketSource()
{
    const QStringList parts = {baseboardSerial(), cachedDiskDriveSerial(), CommonSDKTools::getMacAddress(),
                               QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
                               launcher::launcherKeyText()};
    return parts.join(QLatin1Char('|'));
}

QString NxSDKTools::gameTicketSource()
{
    static const QString source = buildGameTicketSource();
    return source;
}

// Holds no time, unlike the ticket source, so the hash stays the same across runs while the three
// values do. An empty value keeps its separator: with only the MAC known, "||<MAC>" is hashed.
QString NxSDKTools::machineHash()
{
    const QString text = baseboardSerial() + QLatin1Char('|') + cachedDiskDriveSerial() + QLatin1Char('|')
        + CommonSDKTools::getMacAddress();
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().toUpper());
}

QByteArray NxSDKTools::aesCtrTransform(const QByteArray &data)
{
    return LocalLoggerWorker::transformWithLocalLogCipher(data);
}
