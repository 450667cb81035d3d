#pragma once

#include "sys_info/GpuInfo.h"

#include <QList>
#include <QString>
#include <QtGlobal>

// The device description the customer-service site receives: processor, model, graphics,
// memory and operating system. Each text is a rule over plain figures (tested alone) fed by a
// reader of the machine's files under SysRoot.

// One display adapter as the description weighs it.
struct DisplayAdapterFacts
{
    QString description;
    quint32 vendorId = 0;
    quint64 dedicatedBytes = 0;
};

// The operating system's figures, Windows' names kept: on Linux the product name is the
// release's PRETTY_NAME, the build the kernel release, and there is no display version or UBR.
struct OsVersionFacts
{
    QString productName;
    QString displayVersion;
    QString currentBuild;
    QString ubr;
};

// The adapter with the most dedicated memory (the first of equals), the software renderer
// (vendor 0x1414) and adapters without a description left out; from 512 MiB on its size in
// whole GiB, rounded, follows (" 12GB"). Empty when none qualifies.
QString primaryGpuDescriptionOf(const QList<DisplayAdapterFacts> &adapters);
// "16GB DDR4 3200MHz": the size rounded to whole GiB, then the first generation and the first
// frequency unless they are "unknown" (in any case); empty when megabytes is 0.
QString memoryDescriptionOf(quint64 megabytes, const QString &generations, const QString &frequencies);
// "Windows 11 Pro 23H2 (Build 22631.2861, 64-bit)"; fallback when the facts give nothing.
QString osDescriptionOf(const OsVersionFacts &facts, const QString &cpuArchitecture, const QString &fallback);
// The compact JSON object with the keys in sorted order.
QString deviceInfoJsonOf(const QString &cpu, const QString &deviceModel, const QString &gpu,
                         const QString &memory, const QString &operatingSystem);

// Readers of the machine (under SysRoot).
// "/sys/class/dmi/id/product_name", trimmed; empty when absent.
QString readBiosProductName();
// The DRM cards' devices: vendor, "mem_info_vram_total" (0 when absent) and the name the GPU
// list gives that device.
QList<DisplayAdapterFacts> readDisplayAdapters(const QList<GpuInfo> &knownGpus);
// PRETTY_NAME of "/etc/os-release" and "/proc/sys/kernel/osrelease".
OsVersionFacts readOsVersionFacts();

// The machine's texts; model, graphics and system are worked out once per process.
QString biosProductName();
QString primaryGpuDescription();
QString memoryDescription();
QString osDescription();
QString deviceInfoJson();
