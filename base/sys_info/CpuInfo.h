#pragma once

#include "groundkit_global.h"

#include <QList>
#include <QString>

// Static facts of the processor (the first one the kernel lists).
struct CpuCoreInfo
{
    int reserved = 0;
    QString reservedText;
    QString processorName;
    qint64 currentMHz = 0;
    qint64 maxMHz = 0;
    qint32 physicalCores = 0;
    qint32 logicalProcessors = 0;
    int reserved2 = 0;
};

// The processor's name, frequency, load and microcode revision, read afresh on every call
// from /proc under VELDMARK_SYSROOT.
class GROUNDKIT_EXPORT CpuInfo
{
public:
    struct CpuUsage
    {
        qint32 processorIndex = 0;
        double usagePercent = 0.0;
        qint64 reserved1 = 0;
        qint64 reserved2 = 0;
    };

    CpuInfo() = default;

    QString getCpuName() const;
    CpuCoreInfo getCpuStaticInfo() const;
    // Busy time of each processor over one second (the call sleeps that long).
    QList<CpuUsage> getCpuUsage() const;
    double getOverallCpuUsage() const;
    QString getCpuInfoString() const;
    static QString formatFrequency(qint64 hertz);
    // The microcode revision of the first processor, or -1 when it cannot be read.
    qint64 getCpuMicrocode() const;
    // A 13th or 14th generation Intel Core model whose microcode predates the fix for its
    // instability (revision 0x12B).
    bool IsAffectedCPU() const;
};
