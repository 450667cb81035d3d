// CommonSDKTools: the registry keys the programs meet in and the identifiers that requests,
// events and uploads carry.
#include "commontool/CommonSDKTools.h"

#include "cps/CpsInfoStore.h"
#include "platform/AutoStart.h"
#include "platform/PlatformPaths.h"
#include "platform/SysRoot.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>

namespace {

const QString kAppId = QStringLiteral("VeldmarkLauncherGlobal");
const QString kDeviceUdid = QStringLiteral("DeviceUDID");
const QString kInstallKey = QStringLiteral("installKey");

// The process-wide udid and the mutex that guards it; value stays empty until initUdid has run.
struct UdidState
{
    QMutex mutex;
    QString value;
};

UdidState &udidState()
{
    static UdidState state;
    return state;
}

QString appIdAsKeyName()
{
    QString id = kAppId;
    return id.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

void writeDeviceUdidToRegistry(const QString &id)
{
    if (id.isEmpty())
        return;
    const RegistryKey key = CommonSDKTools::installRegistry();
    if (key.value(kDeviceUdid).toString() == id)
        return;
    // Cleared so that the warning shows an error of this write and not an older one; -1 stands for
    // a failure that set no errno.
    errno = 0;
    if (!key.setValue(kDeviceUdid, id))
        qWarning() << "[udid] registry save DeviceUDID err" << (errno ? errno : -1);
}

QString generatedUdid()
{
    const QByteArray bytes = QUuid::createUuid().toRfc4122();
    // The 16 UUID bytes hash to 64 hex digits, of which the first 36 are kept; the result has no
    // hyphens.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(36));
}

CpsInfo channelBackup()
{
    CpsInfo info;
    if (!cps_info_store::ReadBackup(&info))
        return CpsInfo();
    return info;
}

} // namespace

RegistryKey CommonSDKTools::installRegistry()
{
    static const QString path = QStringLiteral("Software\\Nimbral\\") + appIdAsKeyName();
    return RegistryKey(RegistryHive::LocalMachine, path);
}

RegistryKey CommonSDKTools::uninstallRegistry()
{
    static const QString path = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + appIdAsKeyName();
    return RegistryKey(RegistryHive::LocalMachine, path);
}

RegistryKey CommonSDKTools::autoStartRegistry()
{
    return AutoStart::runKey();
}

// The first call settles the value and later ones return at once, whatever their candidate. The
// mutex is held through the registry read and write, so two threads starting together cannot
// settle on different ids. A candidate of blanks only counts as empty after trimming.
void CommonSDKTools::initUdid(const QString &candidate)
{
    UdidState &state = udidState();
    QMutexLocker lock(&state.mutex);
    if (!state.value.isEmpty())
        return;
    QString id = candidate.trimmed();
    if (id.isEmpty()) {
        id = installRegistry().value(kDeviceUdid).toString().trimmed();
        if (!id.isEmpty())
            qInfo() << "[udid] registry fallback DeviceUDID";
    }
    if (id.isEmpty()) {
        id = generatedUdid();
        qWarning() << "[udid] fingerprint and registry empty, generated fallback" << id;
    }
    state.value = id;
    writeDeviceUdidToRegistry(id);
}

QString CommonSDKTools::udid()
{
    UdidState &state = udidState();
    QMutexLocker lock(&state.mutex);
    return state.value;
}

void CommonSDKTools::persistUdid()
{
    UdidState &state = udidState();
    QMutexLocker lock(&state.mutex);
    writeDeviceUdidToRegistry(state.value);
}

QString CommonSDKTools::launchId()
{
    // initUdid has to run before the first call, because the static keeps whatever udid() returns
    // at that moment.
    static const QString id = QString::fromLatin1(
        QCryptographicHash::hash(QStringLiteral("%1|%2").arg(udid(), machineGuid()).toUtf8(), QCryptographicHash::Md5)
            .toHex());
    return id;
}

QString CommonSDKTools::dcsession_id()
{
    static const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return id;
}

QString CommonSDKTools::installKey()
{
    static const QString key = installRegistry().value(kInstallKey).toString();
    return key;
}

// Gives 1 when installKey is missing or empty, else 0. The answer is kept from the first call, so
// it stays 1 for the rest of the process even if the key is written later.
int CommonSDKTools::firstInstallKey()
{
    static const int first = [] {
        const RegistryKey key = installRegistry();
        return key.contains(kInstallKey) && !key.value(kInstallKey).toString().isEmpty() ? 0 : 1;
    }();
    return first;
}

QString CommonSDKTools::machineGuid()
{
    static const QString guid = readMachineGuid();
    return guid;
}

QString CommonSDKTools::readMachineGuid()
{
    QString id = SysRoot::readTrimmed(QStringLiteral("/etc/machine-id"));
    if (id.isEmpty())
        id = SysRoot::readTrimmed(QStringLiteral("/var/lib/dbus/machine-id"));
    static const QRegularExpression machineId(QStringLiteral("^[0-9a-fA-F]{32}$"));
    if (!machineId.match(id).hasMatch())
        return QString();
    id = id.toLower();
    // 0123456789ABCDEF0123456789ABCDEF becomes 01234567-89ab-cdef-0123-456789abcdef; the 32-digit
    // check above guarantees that the last part has 12 digits.
    return QStringLiteral("%1-%2-%3-%4-%5").arg(id.mid(0, 8), id.mid(8, 4), id.mid(12, 4), id.mid(16, 4), id.mid(20));
}

QString CommonSDKTools::SubPlatform()
{
    static const QString subPlatform = channelBackup().sub_platform;
    return subPlatform;
}

QString CommonSDKTools::TrackId()
{
    // The login id is looked up afresh on each call, so it takes over as soon as it appears; the
    // backup is read once, at the first call that needs it.
    const QString fromLogin = TrackIdFromLogin();
    if (!fromLogin.isEmpty())
        return fromLogin;
    static const QString fromBackup = channelBackup().track_id;
    return fromBackup;
}

// The binding file names the game root, and the id is the whole text of a file below that root.
// getInfoByString gives an empty path when the binding fails its hash check, which ends the search
// here too.
QString CommonSDKTools::TrackIdFromLogin()
{
    const QString binding = launcherAppDataRoot() + QStringLiteral("game_install_binding.conf.dat");
    if (!QFileInfo::exists(binding))
        return QString();
    const QString gameRoot = getInfoByString(binding, QStringLiteral("VeldmarkrPath"));
    // An unbound root would otherwise name "/Engine/.system" at the top of the filesystem.
    if (gameRoot.trimmed().isEmpty())
        return QString();
    QFile file(QDir::toNativeSeparators(gameRoot + QStringLiteral("/Engine/.system")));
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QString CommonSDKTools::launcherAppDataRoot(bool)
{
    return QDir::toNativeSeparators(PlatformPaths::appDataRoot() + QLatin1Char('/') + kAppId + QLatin1Char('/'));
}

QString CommonSDKTools::gameInstallMiddleDirIfAny(const QString &installPath)
{
    // cleanPath drops a trailing slash, which would leave dirName empty.
    // "/games/VeldmarkGamesGlobal/Veldmark/" gives "/games/VeldmarkGamesGlobal", while
    // "/games/Veldmark" gives nothing.
    const QString cleaned = QDir::cleanPath(installPath);
    // QDir takes an empty path as the current folder, so it has to be turned away here.
    if (cleaned.isEmpty())
        return QString();
    QDir dir(cleaned);
    if (dir.dirName().compare(QLatin1String("Veldmark"), Qt::CaseInsensitive) != 0)
        return QString();
    if (!dir.cdUp())
        return QString();
    if (dir.dirName().compare(QLatin1String("VeldmarkGamesGlobal"), Qt::CaseInsensitive) != 0)
        return QString();
    return dir.absolutePath();
}
