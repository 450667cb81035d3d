// The updater's checks that the update flow does not call.
#include "UpdaterTools.h"

#include "platform/ProcessTable.h"
#include "platform/RegistryStore.h"
#include "platform/SysRoot.h"

#include <QtDebug>

namespace {

// Sysfs gives the ids as hexadecimal text, so they are compared as lower-case strings, not
// numbers.
constexpr char kNvidiaVendor[] = "0x10de";
// The display controller class (PCI base class 0x03).
constexpr char kDisplayClassPrefix[] = "0x03";

} // namespace

// Vendor and class must match on the same device. A class of "0x030000" or "0x030200" counts,
// while the card's audio function, "0x040300", does not.
bool NxSDKTools::updater::hasNvidiaGpu()
{
    const QString devices = QStringLiteral("/sys/bus/pci/devices");
    bool found = false;
    for (const QString &device : SysRoot::entries(devices)) {
        const QString folder = devices + QLatin1Char('/') + device;
        const QString vendor = SysRoot::readTrimmed(folder + QStringLiteral("/vendor")).toLower();
        const QString deviceClass = SysRoot::readTrimmed(folder + QStringLiteral("/class")).toLower();
        if (vendor == QLatin1String(kNvidiaVendor) && deviceClass.startsWith(QLatin1String(kDisplayClassPrefix)))
            found = true;
    }
    qInfo().noquote() << "[Nvidia Driver]" << "check result" << found;
    return found;
}

// True only for the number 1. A value that does not convert to a number is treated as 0, so it
// reads as not installed.
bool NxSDKTools::updater::IsVCRuntimeInstalled()
{
    const QString key = QStringLiteral("SOFTWARE\\Microsoft\\VisualStudio\\14.0\\VC\\Runtimes\\") + QStringLiteral("x64");
    qInfo().noquote() << "[VCRuntime]" << "path:" << key;
    bool numeric = false;
    int installed = RegistryStore::value(RegistryHive::LocalMachine, key, QStringLiteral("Installed")).toInt(&numeric);
    if (!numeric)
        installed = 0;
    qInfo().noquote() << "[VCRuntime]" << "installed:" << installed;
    return installed == 1;
}

// Compares the part after the last slash, case-sensitively; a path without a slash is compared
// whole. The snapshot can include the caller, so a program asking about its own name needs a
// minimum of 2 to detect another instance. A minimum of 0 is met by no process at all.
bool NxSDKTools::updater::isProcessRunning(const QString &exeName, int minimumCount)
{
    int count = 0;
    for (const ProcessTable::Entry &process : ProcessTable::snapshot()) {
        if (process.imagePath.mid(process.imagePath.lastIndexOf(QLatin1Char('/')) + 1) == exeName)
            ++count;
    }
    return count >= minimumCount;
}
