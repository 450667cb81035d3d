/*
 * Turns the kernel's status, smaps_rollup and meminfo texts into byte counts, and the SMBIOS
 * memory records into two texts. The counts are read afresh on each call, while both texts come
 * from one function-local static filled on first use.
 */
#include "sys_info/MemoryInfo.h"

#include "platform/SysRoot.h"
#include "sys_info/ProcFacts.h"

namespace {

// kilobyteField reports an absent or malformed value as -1, which a plain cast would turn into a
// huge unsigned number.
quint64 bytesOrZero(qint64 value)
{
    return value < 0 ? 0 : quint64(value);
}

const ProcFacts::MemoryModuleTexts &memoryModuleTexts()
{
    static const ProcFacts::MemoryModuleTexts texts = ProcFacts::describeMemoryModules(ProcFacts::readMemoryDeviceRecords());
    return texts;
}

} // namespace

ProcessMemoryUsage getCurrentProcessMemoryUsage()
{
    const QByteArray status = SysRoot::read(QStringLiteral("/proc/self/status"));
    const qint64 resident = ProcFacts::kilobyteField(status, "VmRSS");
    const qint64 peak = ProcFacts::kilobyteField(status, "VmHWM");
    // Without a resident size the whole result stays zero; a missing peak or private figure counts
    // as zero on its own.
    if (resident < 0)
        return {};
    // The private part: pages of this process that no other process shares.
    const QByteArray rollup = SysRoot::read(QStringLiteral("/proc/self/smaps_rollup"));
    const qint64 clean = ProcFacts::kilobyteField(rollup, "Private_Clean");
    const qint64 dirty = ProcFacts::kilobyteField(rollup, "Private_Dirty");
    ProcessMemoryUsage usage;
    usage.workingSetBytes = bytesOrZero(resident);
    usage.peakWorkingSetBytes = bytesOrZero(peak);
    usage.privateBytes = bytesOrZero(clean) + bytesOrZero(dirty);
    return usage;
}

SystemMemoryUsage getSystemMemoryUsage()
{
    const QByteArray meminfo = SysRoot::read(QStringLiteral("/proc/meminfo"));
    const qint64 total = ProcFacts::kilobyteField(meminfo, "MemTotal");
    const qint64 available = ProcFacts::kilobyteField(meminfo, "MemAvailable");
    // The total is the divisor below, so zero is rejected here along with -1.
    if (total <= 0 || available < 0)
        return {};
    SystemMemoryUsage usage;
    usage.totalBytes = quint64(total);
    usage.availableBytes = quint64(available);
    usage.usedBytes = usage.availableBytes < usage.totalBytes ? usage.totalBytes - usage.availableBytes : 0;
    // Adding half the divisor rounds to the nearest percent: 5 used of 8 gives (500 + 4) / 8 = 63,
    // where plain division gives 62.
    usage.memoryLoadPercent = quint32((usage.usedBytes * 100 + usage.totalBytes / 2) / usage.totalBytes);
    return usage;
}

QString getDeviceRamGeneration()
{
    return memoryModuleTexts().generation;
}

QString getDeviceRamFrequency()
{
    return memoryModuleTexts().frequency;
}
