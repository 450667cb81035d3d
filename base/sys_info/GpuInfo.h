#pragma once

#include <QString>

// One display adapter.
struct GpuInfo
{
    QString vendor;
    QString name;
    QString driverVersion;
    QString driverDate;    // yyyy-MM-dd when known
    QString deviceId;      // "PCI\VEN_…&DEV_…&SUBSYS_…&REV_…", or "VEN_…&DEV_…" from the PCI scan
    bool available = false;
    bool firstAdapter = false;
};
