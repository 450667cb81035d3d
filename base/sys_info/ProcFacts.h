#pragma once

#include "groundkit_global.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// Readers of the kernel's text files behind the system information, kept apart from the
// reading itself so that snapshots can be checked on their own.
namespace ProcFacts {

// One "processor" block of /proc/cpuinfo: its "key : value" lines.
using CpuInfoBlock = QMap<QString, QString>;
GROUNDKIT_EXPORT QList<CpuInfoBlock> parseCpuInfo(const QByteArray &text);

// "Key:   123 kB" lines of /proc/meminfo or /proc/self/status, in bytes; -1 when absent.
GROUNDKIT_EXPORT qint64 kilobyteField(const QByteArray &text, const QByteArray &key);

// Busy percentage of each "cpuN" line between two /proc/stat snapshots, by processor number,
// for the processors present in both.
struct ProcessorLoad
{
    int processorIndex = 0;
    double usagePercent = 0.0;
};
GROUNDKIT_EXPORT QList<ProcessorLoad> loadBetween(const QByteArray &firstStat, const QByteArray &secondStat);

// Memory modules from SMBIOS type-17 records: generations ("ddr4") without duplicates and
// frequencies (MT/s) with, each joined by ',', or "unknown" when there is none.
struct MemoryModuleTexts
{
    QString generation;
    QString frequency;
};
GROUNDKIT_EXPORT MemoryModuleTexts describeMemoryModules(const QList<QByteArray> &type17Records);
// The raw type-17 records under /sys/firmware/dmi/entries, in entry order.
GROUNDKIT_EXPORT QList<QByteArray> readMemoryDeviceRecords();

} // namespace ProcFacts
