#pragma once

#include "groundkit_global.h"
#include "sys_info/UniqueDeviceFingerprint.h"

#include <QString>
#include <QStringList>

#include <functional>

// What the processor's CPUID says about a hypervisor: leaf 1 ECX bit 31 and the vendor text
// of leaf 0x40000000 (EBX, ECX, EDX, trimmed).
struct HypervisorCpuid
{
    bool present = false;
    QString vendor;
};

// Whether a new device-id state gets instance mode (a random salt in the id): virtual
// machines and placeholder system UUIDs, unless a physical maker's name vetoes it. The texts
// come from DMI (system, BIOS), the disk models and the display adapters.
GROUNDKIT_EXPORT bool shouldCreateInstanceMode(const UniqueDeviceFingerprint &fingerprint);
GROUNDKIT_EXPORT int computeVmScore(const UniqueDeviceFingerprint &fingerprint, bool *strong);
GROUNDKIT_EXPORT int virtualDiskOrGpuScore();
// 20 for one kind naming a virtual machine, 25 for both, else 0.
GROUNDKIT_EXPORT int diskOrGpuScore(const QStringList &diskModels, const QStringList &gpuNames);
GROUNDKIT_EXPORT bool containsVmMarker(const QString &text);
GROUNDKIT_EXPORT bool isPhysicalOemMachine(const QString &manufacturer, const QString &model);
GROUNDKIT_EXPORT bool isGenericBoard(const UniqueDeviceFingerprint &fingerprint);
GROUNDKIT_EXPORT bool isPlaceholderUuid(const UniqueDeviceFingerprint &fingerprint);

GROUNDKIT_EXPORT HypervisorCpuid readHypervisorCpuid();
// Replaces the CPUID reader (tests); an empty function restores the processor's.
GROUNDKIT_EXPORT void setHypervisorCpuidProvider(std::function<HypervisorCpuid()> provider);
