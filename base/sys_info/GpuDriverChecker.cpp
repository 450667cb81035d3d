/*
 * Lists the display adapters from sysfs once and then answers from the stored list. A load builds
 * its list locally, card by card from the DRM class or, if that gives nothing, from the PCI bus,
 * then publishes it under m_mutex and sets m_ready. Two locks have separate jobs: m_mutex guards
 * the list, while m_loadMutex with m_loadEnded lets callers wait for a load running on another
 * thread. Names come from the PCI id database, whose lines are shared by the lookups of one
 * enumeration.
 */
#include "sys_info/GpuDriverChecker.h"

#include "platform/SysRoot.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonObject>
#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace {

// The vendor of a device id, by the PCI vendor text it contains; first hit wins.
const struct {
    const char *text;
    const char *vendor;
} kDeviceIdVendors[] = {
    {"VEN_10DE", "NVIDIA"}, {"BasicDisplay", "Microsoft Basic"}, {"VEN_1002", "AMD"},
    {"VEN_8086", "Intel"}, {"VEN_1A03", "ASPEED"}, {"VEN_102B", "Matrox"},
    {"VEN_100C", "Tseng Labs"}, {"VEN_104A", "STMicroelectronics"}, {"VEN_5333", "S3 Graphics"},
    {"VEN_1414", "Microsoft"},
};

// The match is case-sensitive and relies on hex4 writing upper case: a vendor file of 0x10de
// becomes VEN_10DE and hits the first row. An empty id, left by a card without PCI ids, gives
// "Unknown".
QString vendorOfDeviceId(const QString &deviceId)
{
    for (const auto &row : kDeviceIdVendors) {
        if (deviceId.contains(QLatin1String(row.text), Qt::CaseSensitive))
            return QString::fromLatin1(row.vendor);
    }
    return QStringLiteral("Unknown");
}

// Used by the PCI bus scan, which has the number at hand. It knows fewer vendors than the text
// table, so 0x102B is "Unknown" here but has a name when found through drmCard.
QString vendorOfPciId(uint vendorId)
{
    switch (vendorId) {
    case 0x10DE:
        return QStringLiteral("NVIDIA");
    case 0x1002:
        return QStringLiteral("AMD");
    case 0x8086:
        return QStringLiteral("Intel");
    case 0x1A03:
        return QStringLiteral("ASPEED");
    default:
        return QStringLiteral("Unknown");
    }
}

// A sysfs id file ("0x10de") as a number; -1 when absent.
int idValue(const QString &deviceFolder, const char *file)
{
    bool ok = false;
    // Base 16 accepts the "0x" prefix. Failure is -1 and not 0, because 0 is a readable value.
    const int value = SysRoot::readTrimmed(deviceFolder + QLatin1Char('/') + QLatin1String(file)).toInt(&ok, 16);
    return ok ? value : -1;
}

QString hex4(int value)
{
    // Pads to four digits, so 0x2b gives "002B". The id strings need this upper case form;
    // pciDeviceName lowers it again for the database.
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

// The lines of each PCI id database the machine has, read at the first lookup of an
// enumeration and kept for its other adapters.
using PciDatabases = std::optional<QList<QList<QByteArray>>>;

QList<QList<QByteArray>> readPciDatabases()
{
    static const QStringList databases = {QStringLiteral("/usr/share/misc/pci.ids"), QStringLiteral("/usr/share/hwdata/pci.ids")};
    QList<QList<QByteArray>> texts;
    for (const QString &database : databases) {
        const QByteArray text = SysRoot::read(database, 16 * 1024 * 1024);
        if (!text.isEmpty())
            texts.append(text.split('\n'));
    }
    return texts;
}

// The device's name from the PCI id database, when the machine has one.
QString pciDeviceName(PciDatabases &databases, int vendorId, int deviceId)
{
    // The optional tells "not read yet" from "read, but no database found", so a machine without
    // one is not searched again for each adapter.
    if (!databases)
        databases = readPciDatabases();
    const QByteArray vendor = hex4(vendorId).toLower().toLatin1();
    const QByteArray device = hex4(deviceId).toLower().toLatin1();
    for (const QList<QByteArray> &lines : std::as_const(*databases)) {
        bool inVendor = false;
        for (const QByteArray &line : lines) {
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            // In pci.ids a line without a tab starts a vendor, one tab marks a device of that
            // vendor, and two tabs mark a subsystem, which is passed over here.
            if (line.at(0) != '\t') {
                // The next vendor line ends the wanted block. Only this database is given up; the
                // loop goes on to the next one.
                if (inVendor)
                    break;
                inVendor = line.startsWith(vendor + "  ");
            } else if (inVendor && line.size() > 1 && line.at(1) != '\t' && line.mid(1).startsWith(device + "  ")) {
                // Skips the tab, the four digits and the two spaces, 7 characters in all, which
                // leaves the device name.
                return QString::fromUtf8(line.mid(1 + device.size() + 2)).trimmed();
            }
        }
    }
    return QString();
}

QString driverName(const QString &deviceFolder)
{
    // The driver entry is a symbolic link to the driver's folder, so the last part of its resolved
    // path is the driver's name. A card with no driver bound has no link and gives an empty name.
    const QFileInfo link(SysRoot::path(deviceFolder + QStringLiteral("/driver")));
    if (!link.exists())
        return QString();
    return QFileInfo(link.canonicalFilePath()).fileName();
}

// An out-of-tree module names its version; an in-tree driver is as old as the kernel.
QString driverVersion(const QString &driver)
{
    // Without this check a card that has no driver would be given the kernel release as its driver
    // version.
    if (driver.isEmpty())
        return QString();
    const QString version = SysRoot::readTrimmed(QStringLiteral("/sys/module/") + driver + QStringLiteral("/version"));
    return version.isEmpty() ? SysRoot::readTrimmed(QStringLiteral("/proc/sys/kernel/osrelease")) : version;
}

GpuInfo drmCard(const QString &card, PciDatabases &databases)
{
    const QString device = QStringLiteral("/sys/class/drm/") + card + QStringLiteral("/device");
    GpuInfo info;
    const int vendorId = idValue(device, "vendor");
    const int deviceId = idValue(device, "device");
    // Both ids are needed to build the id string and look up the name. A card lacking either is
    // still returned, with name and deviceId empty.
    if (vendorId >= 0 && deviceId >= 0) {
        // The subsystem's device id goes before its vendor id: device 0x8872 and vendor 0x1043
        // give SUBSYS_88721043. The qMax calls turn an absent file's -1 into zeros.
        info.deviceId = QStringLiteral("PCI\\VEN_%1&DEV_%2&SUBSYS_%3%4&REV_%5")
                            .arg(hex4(vendorId), hex4(deviceId), hex4(qMax(0, idValue(device, "subsystem_device"))),
                                 hex4(qMax(0, idValue(device, "subsystem_vendor"))),
                                 QStringLiteral("%1").arg(qMax(0, idValue(device, "revision")), 2, 16, QLatin1Char('0')).toUpper());
        info.name = pciDeviceName(databases, vendorId, deviceId);
        if (info.name.isEmpty())
            info.name = QStringLiteral("VEN_%1&DEV_%2").arg(hex4(vendorId), hex4(deviceId));
    }
    // An empty driver name makes the card unavailable below. An empty "enable" text differs from
    // "0" and so counts as switched on.
    const QString driver = driverName(device);
    info.driverVersion = driverVersion(driver);
    info.vendor = vendorOfDeviceId(info.deviceId);
    // In service: a driver drives it and the device is switched on.
    info.available = !driver.isEmpty() && SysRoot::readTrimmed(device + QStringLiteral("/enable")) != QLatin1String("0");
    qInfo() << "[GpuDriverChecker]" << " info.renderer  " << info.name;
    qInfo() << "[GpuDriverChecker]" << " info.deviceId  " << info.deviceId;
    qInfo() << "[GpuDriverChecker]" << " info.vendor  " << info.vendor;
    return info;
}

QStringList numbered(const QStringList &names, const QString &prefix)
{
    // The anchored pattern keeps "card0" but drops connector entries such as "card0-HDMI-A-1",
    // which share the folder.
    QStringList cards = names.filter(QRegularExpression(QStringLiteral("^%1\\d+$").arg(prefix)));
    // Sorts by number, because as text "card10" would come before "card2".
    std::sort(cards.begin(), cards.end(), [&prefix](const QString &a, const QString &b) {
        return a.mid(prefix.size()).toInt() < b.mid(prefix.size()).toInt();
    });
    return cards;
}

} // namespace

GpuDriverChecker *GpuDriverChecker::instance()
{
    static GpuDriverChecker checker;
    return &checker;
}

GpuDriverChecker::~GpuDriverChecker()
{
    // Destroying a std::thread that is still joinable ends the process. Joining also keeps the
    // members alive until the loader has stopped using them.
    if (m_loader.joinable())
        m_loader.join();
}

void GpuDriverChecker::init()
{
    if (m_ready) {
        qInfo() << " m_ready true";
        return;
    }
    bool expected = false;
    // The exchange lets one caller go on to load; others that arrive meanwhile return at once,
    // with the list perhaps not yet filled.
    if (!m_loading.compare_exchange_strong(expected, true))
        return;
    loadGpuInfo();
    // The flag is cleared under the mutex that initAndWait holds while testing it. Otherwise the
    // wake could fall between that test and the wait, and the waiter would sleep on.
    QMutexLocker lock(&m_loadMutex);
    m_loading = false;
    m_loadEnded.wakeAll();
}

void GpuDriverChecker::initInBackground()
{
    QMutexLocker lock(&m_loadMutex);
    // A finished thread stays joinable until the destructor joins it, so a checker starts at most
    // one loader. Assigning over a joinable thread would end the process.
    if (m_ready || m_loader.joinable())
        return;
    m_loader = std::thread([this] { init(); });
}

void GpuDriverChecker::initAndWait()
{
    init();
    QMutexLocker lock(&m_loadMutex);
    // Tested in a loop because a wait may wake without cause. If this thread did the load itself,
    // the flag is already clear.
    while (m_loading)
        m_loadEnded.wait(&m_loadMutex);
}

QList<GpuInfo> GpuDriverChecker::getAllGpus(bool loadWhenEmpty)
{
    if (loadWhenEmpty) {
        bool empty = false;
        {
            // The lock is released before initAndWait, because loadGpuInfo takes m_mutex too and a
            // QMutex cannot be locked twice by one thread.
            QMutexLocker lock(&m_mutex);
            empty = m_gpus.isEmpty();
        }
        if (empty)
            initAndWait();
    }
    QMutexLocker lock(&m_mutex);
    return m_gpus;
}

QJsonArray GpuDriverChecker::getAllGpusInfoList(bool withDates)
{
    if (!m_ready)
        initAndWait();
    QJsonArray array;
    // Works on a copy of the list, so the JSON is built without holding the lock.
    const QList<GpuInfo> gpus = getAllGpus(false);
    for (const GpuInfo &gpu : gpus) {
        QJsonObject object;
        object.insert(QStringLiteral("driver_desc"), gpu.name.trimmed());
        object.insert(QStringLiteral("driver_version"), gpu.driverVersion.trimmed());
        if (withDates)
            object.insert(QStringLiteral("device_date"), gpu.driverDate.trimmed());
        object.insert(QStringLiteral("provider_name"), gpu.vendor.trimmed());
        array.append(object);
    }
    return array;
}

bool GpuDriverChecker::hasAvailableGpu()
{
    if (!m_ready)
        initAndWait();
    QMutexLocker lock(&m_mutex);
    // Entries from the PCI scan are all marked available, so after that fallback a single listed
    // controller is enough for true.
    return std::any_of(m_gpus.cbegin(), m_gpus.cend(), [](const GpuInfo &gpu) { return gpu.available; });
}

bool GpuDriverChecker::isReady() const
{
    return m_ready;
}

void GpuDriverChecker::loadGpuInfo()
{
    QList<GpuInfo> gpus;
    const QString drm = QStringLiteral("/sys/class/drm");
    const bool complete = SysRoot::exists(drm);
    if (complete) {
        const QStringList cards = numbered(SysRoot::entries(drm), QStringLiteral("card"));
        PciDatabases databases;
        for (const QString &card : cards)
            gpus.append(drmCard(card, databases));
        qInfo() << "[GpuDriverChecker] WMI enumeration false";
    } else {
        // A machine without the DRM class (a container, a server without graphics) stays so:
        // the PCI list below is its whole answer, said once per process.
        static std::atomic_bool told{false};
        if (!told.exchange(true))
            qWarning() << "[GpuDriverChecker] WMI enumeration failed, hr =" << "no /sys/class/drm";
    }
    qInfo() << "[GpuDriverChecker] Found" << gpus.size() << "GPUs";
    // Also reached when the DRM class exists but holds no numbered card.
    if (gpus.isEmpty())
        queryGpuInfoViaDXGI(gpus);
    {
        QMutexLocker lock(&m_mutex);
        m_gpus = gpus;
    }
    // Set after the list is stored, so a thread that sees m_ready true finds the finished list.
    m_ready = true;
}

// Every PCI display controller (class 0x03), in bus order, with its vendor and device ids.
bool GpuDriverChecker::queryGpuInfoViaDXGI(QList<GpuInfo> &list)
{
    qWarning() << "[GpuDriverChecker] queryGpuInfoViaDXGI";
    const QString bus = QStringLiteral("/sys/bus/pci/devices/");
    const QStringList devices = SysRoot::entries(bus);
    int index = 0;
    PciDatabases databases;
    for (const QString &address : devices) {
        const QString device = bus + address;
        // The top byte of the class is the display class, so "0x030000" and "0x030200" pass while
        // "0x020000" does not.
        if (!SysRoot::readTrimmed(device + QStringLiteral("/class")).startsWith(QLatin1String("0x03")))
            continue;
        const int vendorId = idValue(device, "vendor");
        const int deviceId = idValue(device, "device");
        if (vendorId < 0 || deviceId < 0)
            continue;
        GpuInfo info;
        info.name = pciDeviceName(databases, vendorId, deviceId);
        info.deviceId = QStringLiteral("VEN_%1&DEV_%2").arg(hex4(vendorId), hex4(deviceId));
        if (info.name.isEmpty())
            info.name = info.deviceId;
        info.vendor = vendorOfPciId(uint(vendorId));
        info.available = true;
        // The index counts accepted adapters only, so a skipped device does not use up the first
        // place. Cards from drmCard leave this flag false.
        info.firstAdapter = index == 0;
        ++index;
        qInfo() << "[GpuDriverChecker] DXGI found:" << info.name;
        list.append(info);
    }
    return !list.isEmpty();
}
