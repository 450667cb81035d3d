/*
 * Describes the processor by parsing the kernel's text files each time it is asked, so no result
 * is kept between calls. Name, clock and microcode come from the first block of /proc/cpuinfo,
 * while load is worked out from two readings of /proc/stat. The summary string and the
 * affected-model check are built on the other getters, so one call to either reads the files more
 * than once.
 */
#include "sys_info/CpuInfo.h"

#include "platform/SysRoot.h"
#include "sys_info/ProcFacts.h"

#include <QDebug>
#include <QThread>

#include <cerrno>
#include <unistd.h>

namespace {

const char *const kAffectedModels[] = {
    "i9-13900KS", "i9-13900K", "i9-13900KF", "i9-13900F", "i9-13900", "i7-13700K",
    "i7-13700KF", "i7-13790F", "i7-13700F", "i7-13700", "i5-13600K", "i5-13600KF",
    "i9-14900KS", "i9-14900K", "i9-14900KF", "i9-14900F", "i9-14900", "i7-14700K",
    "i7-14700KF", "i7-14790F", "i7-14700F", "i7-14700", "i5-14600K", "i5-14600KF",
};
constexpr qint64 kFixedMicrocode = 0x12B;

QList<ProcFacts::CpuInfoBlock> cpuBlocks()
{
    return ProcFacts::parseCpuInfo(SysRoot::read(QStringLiteral("/proc/cpuinfo")));
}

QString firstProcessorField(const QString &key)
{
    // Calling first() on an empty list is not allowed, so a cpuinfo that yields no blocks gives an
    // empty string here.
    const QList<ProcFacts::CpuInfoBlock> blocks = cpuBlocks();
    return blocks.isEmpty() ? QString() : blocks.first().value(key);
}

} // namespace

QString CpuInfo::getCpuName() const
{
    return firstProcessorField(QStringLiteral("model name"));
}

CpuCoreInfo CpuInfo::getCpuStaticInfo() const
{
    const QList<ProcFacts::CpuInfoBlock> blocks = cpuBlocks();
    CpuCoreInfo info;
    // Each cpuinfo block stands for one logical processor. Without blocks the count comes from
    // sysconf, whose -1 on failure is raised to 1.
    info.logicalProcessors = blocks.isEmpty() ? qint32(qMax(1L, sysconf(_SC_NPROCESSORS_ONLN))) : qint32(blocks.size());
    const ProcFacts::CpuInfoBlock first = blocks.value(0);
    info.processorName = first.value(QStringLiteral("model name")).trimmed();
    if (info.processorName.isEmpty())
        info.processorName = QStringLiteral("Unknown Processor");
    bool ok = false;
    const double mhz = first.value(QStringLiteral("cpu MHz")).toDouble(&ok);
    // The fraction is dropped, so 3792.87 becomes 3792; a missing, unparsable or zero clock
    // becomes 3000.
    info.currentMHz = ok && mhz > 0 ? qint64(mhz) : 3000;
    info.maxMHz = info.currentMHz;
    // Estimated from the logical count, not read from cpuinfo: 16 gives 8, and 1 gives 1 instead
    // of 0.
    info.physicalCores = qMax(1, info.logicalProcessors / 2);
    return info;
}

QList<CpuInfo::CpuUsage> CpuInfo::getCpuUsage() const
{
    const QByteArray first = SysRoot::read(QStringLiteral("/proc/stat"));
    if (first.isEmpty())
        return {};
    // The counters in /proc/stat are running totals since boot, so a current load needs two
    // readings some time apart.
    QThread::msleep(1000);
    const QList<ProcFacts::ProcessorLoad> loads = ProcFacts::loadBetween(first, SysRoot::read(QStringLiteral("/proc/stat")));
    QList<CpuUsage> usage;
    for (const ProcFacts::ProcessorLoad &load : loads)
        usage.append({load.processorIndex, load.usagePercent, 0, 0});
    return usage;
}

// The plain mean over the processors: loads of 100, 50, 0 and 50 give 50. It goes through
// getCpuUsage and so blocks for the same second, as does getCpuInfoString.
double CpuInfo::getOverallCpuUsage() const
{
    const QList<CpuUsage> usage = getCpuUsage();
    if (usage.isEmpty())
        return 0.0;
    double sum = 0.0;
    for (const CpuUsage &one : usage)
        sum += one.usagePercent;
    return sum / double(usage.size());
}

QString CpuInfo::getCpuInfoString() const
{
    const CpuCoreInfo info = getCpuStaticInfo();
    const double usage = getOverallCpuUsage();
    return QStringLiteral("Processor: %1; ").arg(info.processorName)
           + QStringLiteral("Physical Cores: %1; ").arg(info.physicalCores)
           + QStringLiteral("Logical Processors: %1; ").arg(info.logicalProcessors)
           + QStringLiteral("Current Frequency: %1; ").arg(formatFrequency(info.currentMHz * 1000000))
           + QStringLiteral("Maximum Frequency: %1; ").arg(formatFrequency(info.maxMHz * 1000000))
           + QStringLiteral("Current Usage: %1%").arg(QString::number(usage, 'f', 1));
}

QString CpuInfo::formatFrequency(qint64 hertz)
{
    // The unit follows the size: 3000000000 gives "3.00 GHz", 2500000 gives "2.50 MHz" and 999999
    // stays "999999 Hz".
    if (hertz >= 1000000000)
        return QStringLiteral("%1 GHz").arg(QString::number(double(hertz) / 1e9, 'f', 2));
    if (hertz < 1000000)
        return QStringLiteral("%1 Hz").arg(hertz);
    return QStringLiteral("%1 MHz").arg(QString::number(double(hertz) / 1e6, 'f', 2));
}

qint64 CpuInfo::getCpuMicrocode() const
{
    const QByteArray text = SysRoot::read(QStringLiteral("/proc/cpuinfo"));
    const QList<ProcFacts::CpuInfoBlock> blocks = ProcFacts::parseCpuInfo(text);
    const QString field = blocks.value(0).value(QStringLiteral("microcode"));
    bool ok = false;
    // Base 0 lets the prefix choose the base, so "0x12b" is read as hexadecimal 299.
    const qint64 revision = field.toLongLong(&ok, 0);
    // A revision must fit in 32 bits without a sign, which also keeps -1 free as the failure mark.
    if (!ok || revision < 0 || revision > 0xFFFFFFFFLL) {
        qWarning() << "[CpuInfo] failed to read CPU microcode from registry, error:" << (text.isEmpty() ? ENOENT : EINVAL);
        return -1;
    }
    return revision;
}

bool CpuInfo::IsAffectedCPU() const
{
    const QString name = getCpuName();
    const qint64 revision = getCpuMicrocode();
    for (const char *model : kAffectedModels) {
        // A substring test, because the kernel's model name has other words around the model
        // number.
        if (!name.contains(QLatin1String(model), Qt::CaseSensitive))
            continue;
        if (revision < 0) {
            qWarning() << "[CpuInfo] affected CPU but microcode unavailable, skip BIOS check, cpu:" << name;
            return false;
        }
        // The bound itself is not affected: 0x12A returns true, while 0x12B lets the loop run on
        // to the final false.
        if (revision < kFixedMicrocode) {
            qInfo().noquote() << "[CpuInfo] affected CPU detected, microcode:" << QStringLiteral("0x%1").arg(revision, 0, 16)
                              << "cpu:" << name;
            return true;
        }
    }
    return false;
}
