#pragma once

#include "groundkit_global.h"

#include <QString>

// Memory of the calling process, in bytes; all zero when it cannot be read.
struct ProcessMemoryUsage
{
    quint64 workingSetBytes = 0;
    quint64 privateBytes = 0;
    quint64 peakWorkingSetBytes = 0;
};

// Physical memory of the machine, in bytes; all zero when it cannot be read.
struct SystemMemoryUsage
{
    quint64 totalBytes = 0;
    quint64 availableBytes = 0;
    quint64 usedBytes = 0;
    quint32 memoryLoadPercent = 0;
};

GROUNDKIT_EXPORT ProcessMemoryUsage getCurrentProcessMemoryUsage();
GROUNDKIT_EXPORT SystemMemoryUsage getSystemMemoryUsage();
// The memory modules' generations ("ddr4", "ddr4,ddr5") and frequencies ("3200,3200"), read
// once per process from the SMBIOS tables; "unknown" when they say nothing.
GROUNDKIT_EXPORT QString getDeviceRamGeneration();
GROUNDKIT_EXPORT QString getDeviceRamFrequency();
