/*
 * Decides whether a machine should run in instance mode by judging how likely it is to be virtual.
 * shouldCreateInstanceMode first lets a known hardware maker veto, then asks computeVmScore for a
 * score of 0 to 100 and a separate "strong" flag. The score adds evidence from firmware names,
 * disk and adapter names, and the CPUID hypervisor leaves. Two rules then combine score and flag
 * with the quality of the fingerprint's UUID and board fields. The only state held here is the
 * replaceable CPUID source, guarded by its mutex.
 */
#include "sys_info/InstanceModeDecision.h"

#include "platform/SysRoot.h"
#include "sys_info/GpuDriverChecker.h"

#include <QDebug>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

QMutex g_providerMutex;
std::function<HypervisorCpuid()> g_provider;

struct MakerModel
{
    QString manufacturer;
    QString model;
};

QString dmi(const char *name)
{
    return SysRoot::readTrimmed(QStringLiteral("/sys/class/dmi/id/") + QLatin1String(name));
}

MakerModel computerSystem()
{
    return {dmi("sys_vendor"), dmi("product_name")};
}

bool namesVm(const QString &a, const QString &b)
{
    return containsVmMarker(a.trimmed() + QLatin1Char(' ') + b.trimmed());
}

bool anyNamesVm(const QStringList &texts)
{
    return std::any_of(texts.cbegin(), texts.cend(), [](const QString &t) { return containsVmMarker(t); });
}

QStringList diskModels()
{
    QStringList models;
    // Devices without a model leave an empty text in the list, which matches no marker.
    for (const QString &disk : SysRoot::entries(QStringLiteral("/sys/block")))
        models << SysRoot::readTrimmed(QStringLiteral("/sys/block/%1/device/model").arg(disk));
    return models;
}

QStringList gpuNames()
{
    QStringList names;
    // May start the adapter enumeration, or wait for one under way, so scoring can block on it.
    for (const GpuInfo &gpu : GpuDriverChecker::instance()->getAllGpus(true))
        names << gpu.name;
    return names;
}

HypervisorCpuid hypervisorCpuid()
{
    {
        // The provider runs while the lock is held, so it must not call
        // setHypervisorCpuidProvider, which would deadlock.
        QMutexLocker locker(&g_providerMutex);
        if (g_provider)
            return g_provider();
    }
    return readHypervisorCpuid();
}

} // namespace

bool containsVmMarker(const QString &text)
{
    static const char *const markers[] = {"vmware", "virtualbox", "vbox", "innotek", "qemu", "kvm",
                                          "xen", "parallels", "virtual machine", "bochs"};
    const QString lower = text.toLower();
    for (const char *marker : markers) {
        if (lower.contains(QLatin1String(marker)))
            return true;
    }
    // Neither word is enough alone: "Microsoft Virtual Disk" matches, a Microsoft Surface does
    // not.
    return lower.contains(QLatin1String("microsoft")) && lower.contains(QLatin1String("virtual"));
}

bool isPhysicalOemMachine(const QString &manufacturer, const QString &model)
{
    static const char *const makers[] = {"dell", "lenovo", "hewlett-packard", "hp ", "hp,", "asus", "acer",
                                         "msi", "gigabyte", "micro-star", "apple inc.", "huawei", "honor",
                                         "samsung"};
    const QString maker = manufacturer.trimmed().toLower();
    const QString product = model.trimmed().toLower();
    // Tested before the makers, so a virtual machine that carries a known maker's name is not
    // taken for physical hardware.
    if (containsVmMarker(maker + QLatin1Char(' ') + product))
        return false;
    for (const char *word : makers) {
        if (maker.contains(QLatin1String(word)))
            return true;
    }
    return maker.contains(QLatin1String("microsoft")) && product.contains(QLatin1String("surface"));
}

bool isGenericBoard(const UniqueDeviceFingerprint &fp)
{
    const QString maker = normalizeFingerprintField(fp.boardManufacturer).toLower();
    const QString product = normalizeFingerprintField(fp.boardProduct).toLower();
    const QLatin1String generic("default string");
    // One blank field is not enough: both must be empty, or either must contain the filler text.
    return (maker.isEmpty() && product.isEmpty()) || maker.contains(generic) || product.contains(generic);
}

bool isPlaceholderUuid(const UniqueDeviceFingerprint &fp)
{
    const QString uuid = normalizeFingerprintField(fp.uuid).toLower().remove(QLatin1Char('-'));
    // all_of is true for an empty range, so without this length check a missing UUID would count
    // as a placeholder.
    if (uuid.size() < 8)
        return false;
    const auto all = [&uuid](QChar c) { return std::all_of(uuid.cbegin(), uuid.cend(), [c](QChar x) { return x == c; }); };
    return all(QLatin1Char('0')) || all(QLatin1Char('f'));
}

int diskOrGpuScore(const QStringList &disks, const QStringList &gpus)
{
    const int disk = anyNamesVm(disks) ? 20 : 0;
    const int gpu = anyNamesVm(gpus) ? 20 : 0;
    // One kind of hit gives 20 + 0 = 20, and both give 20 + 5 = 25.
    return std::min(25, std::max(disk, gpu) + std::min(std::min(disk, gpu), 5));
}

int virtualDiskOrGpuScore()
{
    return diskOrGpuScore(diskModels(), gpuNames());
}

HypervisorCpuid readHypervisorCpuid()
{
    HypervisorCpuid result;
#if defined(__x86_64__) || defined(__i386__)
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(1, eax, ebx, ecx, edx);
    // Bit 31 of ECX in leaf 1 is the hypervisor-present flag. On other architectures this whole
    // block is left out and the default result is returned.
    result.present = (ecx >> 31) & 1u;
    __cpuid(0x40000000, eax, ebx, ecx, edx);
    char vendor[12];
    // The signature lies in EBX, ECX, EDX in that order, lowest byte first: EBX 0x7263694D yields
    // "Micr".
    for (int i = 0; i < 4; ++i) {
        vendor[i] = static_cast<char>((ebx >> (8 * i)) & 0xff);
        vendor[4 + i] = static_cast<char>((ecx >> (8 * i)) & 0xff);
        vendor[8 + i] = static_cast<char>((edx >> (8 * i)) & 0xff);
    }
    result.vendor = QString::fromLatin1(vendor, 12).trimmed();
#endif
    return result;
}

void setHypervisorCpuidProvider(std::function<HypervisorCpuid()> provider)
{
    // Passing an empty function brings back the real CPUID reading.
    QMutexLocker locker(&g_providerMutex);
    g_provider = std::move(provider);
}

int computeVmScore(const UniqueDeviceFingerprint &fp, bool *strongOut)
{
    const MakerModel system = computerSystem();
    bool strong = namesVm(system.manufacturer, system.model);
    int score = strong ? 40 : 0;
    if (namesVm(dmi("bios_vendor"), dmi("bios_version"))) {
        // A BIOS marker alone gives 35; together with a system marker the score stays 40, so the
        // two do not add up.
        score = strong ? 40 : 35;
        strong = true;
    }
    // A board marker lifts the score to at least 25 but does not make the evidence strong.
    if (namesVm(fp.boardManufacturer, fp.boardProduct))
        score = std::max(score, 25);
    score += virtualDiskOrGpuScore();
    const HypervisorCpuid cpuid = hypervisorCpuid();
    static const QStringList signatures{QStringLiteral("Microsoft Hv"), QStringLiteral("VMwareVMware"),
                                        QStringLiteral("VBoxVBoxVBox"), QStringLiteral("KVMKVMKVM")};
    const int cpuidPoints = (cpuid.present ? 15 : 0) + (signatures.contains(cpuid.vendor) ? 25 : 0);
    // Flag and known signature together make 40, cut to 35.
    score += std::min(cpuidPoints, 35);
    if (strong) {
        const MakerModel again = computerSystem();
        // A marker in the system names rules out a physical maker, so this deduction applies when
        // only the BIOS named a virtual machine: 35 - 15 = 20 before the other points.
        // shouldCreateInstanceMode vetoes such a machine before scoring.
        if (isPhysicalOemMachine(again.manufacturer, again.model))
            score -= 15;
    } else if (cpuid.present) {
        score -= 5;
    }
    if (strongOut)
        *strongOut = strong;
    return std::clamp(score, 0, 100);
}

bool shouldCreateInstanceMode(const UniqueDeviceFingerprint &fp)
{
    const MakerModel system = computerSystem();
    // Either the system or the board naming a physical maker is enough for the veto, whatever the
    // score would be.
    if (isPhysicalOemMachine(system.manufacturer, system.model)
        || isPhysicalOemMachine(fp.boardManufacturer, fp.boardProduct)) {
        qInfo() << "[DeviceId] physical OEM veto, mode=standard";
        return false;
    }
    bool strong = false;
    const int score = computeVmScore(fp, &strong);
    // A high score alone does not pass. A BIOS marker with full CPUID points just does: 35 + 35 =
    // 70.
    if (strong && score >= 70) {
        qInfo() << "[DeviceId] instance mode rule A vmScore=" << score;
        return true;
    }
    // With a placeholder UUID, strong evidence is enough at any score. A generic board also lets
    // weak evidence through from 50 up: disk and adapter hits with full CPUID points give 25 + 35
    // - 5 = 55.
    if (isPlaceholderUuid(fp) && (isGenericBoard(fp) ? (strong || score >= 50) : strong)) {
        qInfo() << "[DeviceId] instance mode rule B vmScore=" << score;
        return true;
    }
    qInfo() << "[DeviceId] mode=standard vmScore=" << score;
    return false;
}
