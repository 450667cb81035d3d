// CommonSDKTools: network and machine information, and the small caches that keep the
// network values cheap to read for every event.
#include "commontool/CommonSDKTools.h"

#include "commontool/MachineFacts.h"
#include "commontool/ScreenFacts.h"
#include "commontool/UserIpCache.h"
#include "groundkit_settings.h"
#include "platform/SysRoot.h"
#include "sys_info/CpuInfo.h"
#include "sys_info/MemoryInfo.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QGuiApplication>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QScreen>
#include <QStringList>
#include <QSysInfo>

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

// The one address cache behind userip(), GetIps(), refreshIpCache() and invalidateUserIpCache(),
// made on first use with the real probe and clock.
UserIpCache &ipCache()
{
    static UserIpCache cache(UserIpCache::probeLocalIpv4Address, UserIpCache::systemClock);
    return cache;
}

// A text cache with its own lock.
struct TextCache
{
    QMutex mutex;
    QString value;

    // Writers pass in a finished text, so the lock is held for the assignment only and a reader
    // never waits for the collecting.
    void store(const QString &text)
    {
        QMutexLocker lock(&mutex);
        value = text;
    }
    QString read()
    {
        QMutexLocker lock(&mutex);
        return value;
    }
};

TextCache &networkTypeCache()
{
    static TextCache cache;
    return cache;
}

TextCache &macListCache()
{
    static TextCache cache;
    return cache;
}

// Lives for the whole process. hookMutex guards hook, which may be replaced while a network change
// is being handled.
struct WatcherState
{
    bool installed = false;
    QMutex hookMutex;
    std::function<void()> hook;
};

WatcherState &watcherState()
{
    static WatcherState state;
    return state;
}

// Runs for each reachability or medium change. The address is dropped first, because refresh()
// probes before it takes the cache's lock and userip() could still hand out the old address
// meanwhile. The hook comes last, so it finds the address and the network type already renewed.
void onNetworkChanged()
{
    CommonSDKTools::invalidateUserIpCache();
    CommonSDKTools::refreshIpCache();
    CommonSDKTools::refreshNetworkPriority();
    // Copied under the lock but called outside it: the mutex is not recursive, so a hook that sets
    // another hook would otherwise deadlock.
    std::function<void()> hook;
    {
        QMutexLocker lock(&watcherState().hookMutex);
        hook = watcherState().hook;
    }
    if (hook)
        hook();
}

// Takes every interface that has a hardware address, up or not, unlike getMacAddress(). An address
// shared by several interfaces is listed once, at its first place.
QString collectAllMacAddresses()
{
    QStringList addresses;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const QString mac = interface.hardwareAddress().trimmed();
        if (!mac.isEmpty() && !addresses.contains(mac))
            addresses.append(mac);
    }
    return addresses.join(QLatin1Char(';'));
}

// The processor's brand string, as the firmware reports it.
QString cpuBrandString()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Leaf 0x80000000 returns the highest extended leaf in eax. The brand string needs the leaves
    // up to 0x80000004, so a processor with fewer gives an empty name and the caller falls back.
    if (!__get_cpuid(0x80000000, &eax, &ebx, &ecx, &edx) || eax < 0x80000004)
        return QString();
    // Three leaves of 16 bytes each make 48, and the zeroed 49th byte keeps the text terminated
    // even when the brand fills all of them.
    char brand[49] = {};
    for (unsigned int leaf = 0; leaf < 3; ++leaf) {
        unsigned int regs[4] = {};
        __get_cpuid(0x80000002 + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
        // The registers hold the text in the order eax, ebx, ecx, edx; leaf 1, for example, fills
        // bytes 16 to 31.
        std::memcpy(brand + leaf * 16, regs, sizeof(regs));
    }
    return QString::fromLatin1(brand).trimmed();
#else
    return QString();
#endif
}

// Asks the processor first and uses the name from CpuInfo only when that gives nothing, as on
// other architectures.
QString detectCpuAbiName()
{
    QString name = cpuBrandString();
    if (name.isEmpty()) {
        name = CpuInfo().getCpuStaticInfo().processorName;
        qInfo() << " cpu oupt" << name;
    }
    qInfo() << "wmic cpu get Name output" << name;
    return name;
}

struct NetInterface
{
    int index = 0;
    QString name;
};

} // namespace

// May block: when the cached address is missing or too old, the cache probes on the calling
// thread, and other callers wait for that probe.
QString CommonSDKTools::userip()
{
    return ipCache().userip();
}

// Probes at once whatever the age of the cached address, and stores the result even when it is
// empty.
void CommonSDKTools::refreshIpCache()
{
    ipCache().refresh();
}

void CommonSDKTools::invalidateUserIpCache()
{
    ipCache().invalidate();
}

// Reads the cached address without probing, so it is quick but can be empty before the first probe
// or after an invalidation.
QString CommonSDKTools::GetIps()
{
    return ipCache().current();
}

// Reads sysfs anew on each call. Wireless wins over wired: with eth0 and wlan0 both up the result
// is "Wi-Fi", with eth0 alone "Ethernet", and with no matching interface "Unknown".
QString CommonSDKTools::collectNetworkPriority()
{
    const QString net = QStringLiteral("/sys/class/net/");
    QList<NetInterface> interfaces;
    const QStringList names = SysRoot::entries(net);
    // An ifindex that cannot be read as a number counts as 0 and sorts first; the stable sort
    // keeps such entries in their listed order.
    for (const QString &name : names)
        interfaces.append({SysRoot::readTrimmed(net + name + QStringLiteral("/ifindex")).toInt(), name});
    std::stable_sort(interfaces.begin(), interfaces.end(),
                     [](const NetInterface &a, const NetInterface &b) { return a.index < b.index; });
    QString result = QStringLiteral("Unknown");
    for (const NetInterface &interface : interfaces) {
        const QString base = net + interface.name;
        // Only the exact state "up" counts, so an interface that reports "unknown" is passed over.
        if (SysRoot::readTrimmed(base + QStringLiteral("/operstate")) != QLatin1String("up"))
            continue;
        // ARPHRD_ETHER: wired, or wireless when the interface has its 802.11 side.
        if (SysRoot::readTrimmed(base + QStringLiteral("/type")) != QLatin1String("1"))
            continue;
        if (SysRoot::exists(base + QStringLiteral("/wireless")) || SysRoot::exists(base + QStringLiteral("/phy80211")))
            return QStringLiteral("Wi-Fi");
        // Remembered rather than returned, because a later interface may still turn out to be
        // wireless.
        result = QStringLiteral("Ethernet");
    }
    return result;
}

void CommonSDKTools::refreshNetworkPriority()
{
    networkTypeCache().store(collectNetworkPriority());
}

// Returns what the last refreshNetworkPriority() stored, and empty text, not "Unknown", before the
// first one.
QString CommonSDKTools::GetNetworkPriority()
{
    return networkTypeCache().read();
}

// The first interface that is up, is not the loopback and has a hardware address. It is looked up
// once per process, so a later change of interfaces, or an empty first result, does not alter the
// answer.
QString CommonSDKTools::getMacAddress()
{
    static const QString mac = [] {
        const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
        for (const QNetworkInterface &interface : interfaces) {
            const auto flags = interface.flags();
            if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
                continue;
            const QString address = interface.hardwareAddress().trimmed();
            if (!address.isEmpty())
                return address;
        }
        return QString();
    }();
    return mac;
}

void CommonSDKTools::refreshAllMacAddressesCache()
{
    macListCache().store(collectAllMacAddresses());
}

// Empty until refreshAllMacAddressesCache() has run; the list is not renewed by
// onNetworkChanged().
QString CommonSDKTools::GetAllMacAddresses()
{
    return macListCache().read();
}

// Safe to repeat: once the signals are connected, further calls return at once, and a call that
// failed earlier leaves installed false so that a later one can try again.
void CommonSDKTools::installUserIpNetworkWatcher()
{
    WatcherState &state = watcherState();
    if (state.installed)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        qWarning() << "[CommonSDKTools] installUserIpNetworkWatcher: QCoreApplication not ready.";
        return;
    }
    // Done before the backend is loaded, so the address is filled in even where network changes
    // cannot be watched.
    refreshIpCache();
    // Must precede instance(), which stays null until a backend is loaded.
    if (!QNetworkInformation::loadDefaultBackend()) {
        qWarning() << "[CommonSDKTools] QNetworkInformation::loadDefaultBackend failed; userip() uses TTL refresh only.";
        return;
    }
    QNetworkInformation *information = QNetworkInformation::instance();
    if (!information) {
        qWarning() << "[CommonSDKTools] QNetworkInformation::instance() is null.";
        return;
    }
    // With app as the context object, the handler runs on the application's thread and the
    // connection ends with the application.
    QObject::connect(information, &QNetworkInformation::reachabilityChanged, app, [] { onNetworkChanged(); });
    QObject::connect(information, &QNetworkInformation::transportMediumChanged, app, [] { onNetworkChanged(); });
    state.installed = true;
}

// Replaces the earlier hook; an empty function removes it, since onNetworkChanged() tests the hook
// before the call.
void CommonSDKTools::setUserIpNetworkChangeHook(std::function<void()> hook)
{
    QMutexLocker lock(&watcherState().hookMutex);
    watcherState().hook = std::move(hook);
}

// Read once and kept, while getAvailableRamMB() reads anew each time. The shift by 20 divides by
// 1048576 and rounds down: 17179869184 bytes give 16384.
quint64 CommonSDKTools::getTotalRamMB()
{
    static const quint64 total = getSystemMemoryUsage().totalBytes >> 20;
    return total;
}

quint64 CommonSDKTools::getAvailableRamMB()
{
    return getSystemMemoryUsage().availableBytes >> 20;
}

// Both are read on the event tracker's thread: from the cache the GUI thread keeps.
QSize CommonSDKTools::getScreenResolution()
{
    return ScreenFacts::resolution();
}

double CommonSDKTools::getScreenDiagonalInches()
{
    return ScreenFacts::diagonalInches();
}

QString CommonSDKTools::sizeToString(const QSize &size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

QString CommonSDKTools::osVersion()
{
    // Every event carries it, and the name is read from the OS release file each time.
    static const QString version = QSysInfo::prettyProductName();
    return version;
}

QString CommonSDKTools::platform()
{
    return QStringLiteral("Windows");
}

// The detection runs on the first call only; later calls return the kept name.
QString CommonSDKTools::cpuabi()
{
    static const QString name = detectCpuAbiName();
    return name;
}

QString CommonSDKTools::getRegionCode()
{
    return MachineFacts::regionFromLocaleName(QLocale::system().name());
}
