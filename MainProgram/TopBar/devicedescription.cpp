/*
 * Describes the machine as one JSON text of five fields. The functions ending in "Of" are pure
 * rules over figures passed in, the readers fetch those figures from files under SysRoot, and the
 * functions without arguments join the two. Model, graphics and system are kept in function-local
 * statics from the first call on, so a later change of the machine does not show, while processor
 * and memory are asked again each time. A text that cannot be found out stays empty, but its key
 * remains in the JSON.
 */
#include "TopBar/devicedescription.h"

#include "commontool/CommonSDKTools.h"
#include "platform/SysRoot.h"
#include "sys_info/GpuDriverChecker.h"
#include "sys_info/MemoryInfo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>

namespace {

constexpr quint32 kSoftwareRendererVendor = 0x1414;
// Serves twice: as the smallest size worth naming and as the half added before cutting down to
// whole GiB.
constexpr quint64 kHalfGiB = 0x20000000;

// The part before the first comma, trimmed; empty for "unknown" in any case.
QString firstKnown(const QString &list)
{
    // Entries after the first are not tried: "DDR4,DDR5" gives "DDR4", and "Unknown,DDR4" gives an
    // empty text.
    const QString first = list.section(QLatin1Char(','), 0, 0).trimmed();
    return first.compare(QLatin1String("unknown"), Qt::CaseInsensitive) == 0 ? QString() : first;
}

// Finds the first listed GPU whose device id contains the "VEN_xxxx&DEV_xxxx" text, so two cards
// of the same model both get the first one's name.
QString gpuNameOf(const QList<GpuInfo> &gpus, const QString &pciIds)
{
    for (const GpuInfo &gpu : gpus) {
        if (gpu.deviceId.contains(pciIds, Qt::CaseInsensitive))
            return gpu.name;
    }
    return QString();
}

// Brings an id to four upper-case hex digits, the form the device ids are searched for: "0x2f"
// becomes "002F". Empty or non-hex text gives an empty result, which readDisplayAdapters() takes
// as a reason to skip the card.
QString hexId(const QString &text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    return ok ? QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper() : QString();
}

// A value of an os-release file: the text after "NAME=", its quotes taken off.
QString osReleaseValue(const QByteArray &file, const QByteArray &name)
{
    const QList<QByteArray> lines = file.split('\n');
    for (const QByteArray &line : lines) {
        const QByteArray trimmed = line.trimmed();
        // The "=" belongs to the match, so a longer name that merely starts with this one is not
        // taken for it.
        if (!trimmed.startsWith(name + '='))
            continue;
        QByteArray value = trimmed.mid(name.size() + 1).trimmed();
        // Quotes come off only as a matching pair; the length check keeps a lone quote from
        // counting as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return QString::fromUtf8(value).trimmed();
    }
    return QString();
}

} // namespace

QString primaryGpuDescriptionOf(const QList<DisplayAdapterFacts> &adapters)
{
    const DisplayAdapterFacts *chosen = nullptr;
    QString chosenText;
    for (const DisplayAdapterFacts &adapter : adapters) {
        const QString text = adapter.description.trimmed();
        if (adapter.vendorId == kSoftwareRendererVendor || text.isEmpty())
            continue;
        // The strict comparison keeps the first of equals. The first usable adapter is taken even
        // with 0 bytes, which is what a card without a memory figure reports.
        if (!chosen || adapter.dedicatedBytes > chosen->dedicatedBytes) {
            chosen = &adapter;
            chosenText = text;
        }
    }
    if (!chosen)
        return QString();
    // 11.6 GiB plus the half is 12.1 and the shift cuts it to 12; exactly 512 MiB gives "1GB",
    // while 511 MiB adds no size at all.
    if (chosen->dedicatedBytes >= kHalfGiB)
        chosenText += QStringLiteral(" %1GB").arg((chosen->dedicatedBytes + kHalfGiB) >> 30);
    return chosenText;
}

QString memoryDescriptionOf(quint64 megabytes, const QString &generations, const QString &frequencies)
{
    if (megabytes == 0)
        return QString();
    // Adding 512 before the shift rounds to the nearest GiB: 15927 + 512 = 16439, and 16439 >> 10
    // is 16, though the system reports less than the full 16384.
    QString text = QStringLiteral("%1GB").arg((megabytes + 512) >> 10);
    const QString generation = firstKnown(generations);
    if (!generation.isEmpty())
        text += QLatin1Char(' ') + generation.toUpper();
    const QString frequency = firstKnown(frequencies);
    if (!frequency.isEmpty())
        text += QLatin1Char(' ') + frequency + QStringLiteral("MHz");
    return text;
}

QString osDescriptionOf(const OsVersionFacts &facts, const QString &cpuArchitecture, const QString &fallback)
{
    QString product = facts.productName.trimmed();
    const QString display = facts.displayVersion.trimmed();
    const QString build = facts.currentBuild.trimmed();
    const QString ubr = facts.ubr.trimmed();
    // Windows 11 still calls itself "Windows 10" in its product name, so the build number decides:
    // 22631 turns "Windows 10 Pro" into "Windows 11 Pro". A Linux kernel release with its dots
    // does not parse as a number, counts as 0 and leaves the name alone.
    if (build.toInt() >= 22000 && product.startsWith(QLatin1String("Windows 10")))
        product.replace(0, 10, QStringLiteral("Windows 11"));
    QString text = product;
    if (!display.isEmpty())
        text += QLatin1Char(' ') + display;
    if (!build.isEmpty()) {
        // Matches "x86_64" as well as "arm64"; "i386" falls to 32-bit.
        const QString bits = cpuArchitecture.contains(QLatin1String("64")) ? QStringLiteral("64-bit")
                                                                           : QStringLiteral("32-bit");
        const QString fullBuild = ubr.isEmpty() ? build : build + QLatin1Char('.') + ubr;
        text += QStringLiteral(" (Build %1, %2)").arg(fullBuild, bits);
    }
    return text.isEmpty() ? fallback : text;
}

QString deviceInfoJsonOf(const QString &cpu, const QString &deviceModel, const QString &gpu,
                         const QString &memory, const QString &operatingSystem)
{
    // QJsonObject keeps its keys sorted, so equal facts give an identical text.
    // CustomerServiceExtReporter depends on that when it compares descriptions to spot a repeat.
    const QJsonObject object{{QStringLiteral("cpu"), cpu},
                             {QStringLiteral("deviceModel"), deviceModel},
                             {QStringLiteral("gpu"), gpu},
                             {QStringLiteral("memory"), memory},
                             {QStringLiteral("operatingSystem"), operatingSystem}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString readBiosProductName()
{
    return SysRoot::readTrimmed(QStringLiteral("/sys/class/dmi/id/product_name"));
}

QList<DisplayAdapterFacts> readDisplayAdapters(const QList<GpuInfo> &knownGpus)
{
    // The anchors leave out the connectors in the same folder, such as "card0-HDMI-A-1".
    static const QRegularExpression cardName(QStringLiteral("^card(\\d+)$"));
    QStringList cards = SysRoot::entries(QStringLiteral("/sys/class/drm")).filter(cardName);
    // Compares the numbers after "card", so "card10" follows "card2"; a text sort would reverse
    // them. The order matters because the first of equal adapters wins.
    std::sort(cards.begin(), cards.end(),
              [](const QString &a, const QString &b) { return a.mid(4).toInt() < b.mid(4).toInt(); });
    QList<DisplayAdapterFacts> adapters;
    for (const QString &card : std::as_const(cards)) {
        const QString device = QStringLiteral("/sys/class/drm/") + card + QStringLiteral("/device/");
        const QString vendor = hexId(SysRoot::readTrimmed(device + QStringLiteral("vendor")));
        const QString model = hexId(SysRoot::readTrimmed(device + QStringLiteral("device")));
        if (vendor.isEmpty() || model.isEmpty())
            continue;
        DisplayAdapterFacts facts;
        facts.vendorId = vendor.toUInt(nullptr, 16);
        // A missing or unreadable figure converts to 0, so the card stays in the list but loses to
        // one with known memory.
        facts.dedicatedBytes = SysRoot::readTrimmed(device + QStringLiteral("mem_info_vram_total")).toULongLong();
        // A card the GPU list does not know gets an empty description, and
        // primaryGpuDescriptionOf() then passes it over.
        facts.description = gpuNameOf(knownGpus, QStringLiteral("VEN_%1&DEV_%2").arg(vendor, model));
        adapters.append(facts);
    }
    return adapters;
}

OsVersionFacts readOsVersionFacts()
{
    OsVersionFacts facts;
    facts.productName = osReleaseValue(SysRoot::read(QStringLiteral("/etc/os-release")), "PRETTY_NAME");
    facts.currentBuild = SysRoot::readTrimmed(QStringLiteral("/proc/sys/kernel/osrelease"));
    return facts;
}

QString biosProductName()
{
    static const QString name = readBiosProductName();
    return name;
}

QString primaryGpuDescription()
{
    static const QString description = [] {
        GpuDriverChecker *checker = GpuDriverChecker::instance();
        const QString chosen = primaryGpuDescriptionOf(readDisplayAdapters(checker->getAllGpus(true)));
        // When no DRM card qualifies, the first name in the checker's list is used, without a
        // memory size.
        if (!chosen.isEmpty())
            return chosen;
        const QList<GpuInfo> gpus = checker->getAllGpus(false);
        return gpus.isEmpty() ? QString() : gpus.first().name.trimmed();
    }();
    return description;
}

QString memoryDescription()
{
    return memoryDescriptionOf(CommonSDKTools::getTotalRamMB(), getDeviceRamGeneration(), getDeviceRamFrequency());
}

QString osDescription()
{
    static const QString description =
        osDescriptionOf(readOsVersionFacts(), QSysInfo::currentCpuArchitecture(), CommonSDKTools::osVersion());
    return description;
}

QString deviceInfoJson()
{
    // Five strings in a row: a swapped pair would still compile and put the texts under the wrong
    // keys.
    return deviceInfoJsonOf(CommonSDKTools::cpuabi(), biosProductName(), primaryGpuDescription(),
                            memoryDescription(), osDescription());
}
