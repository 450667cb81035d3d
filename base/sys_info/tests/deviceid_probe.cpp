// Prints "<udid> <state>" for this machine as a launcher would resolve it at start-up.
#include "sys_info/UniqueDeviceFingerprint.h"
#include "sys_info/UniqueDeviceIdFile.h"
#include "sys_info/UniqueDeviceIdPayload.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString state = getUniqueDeviceId();
    const QString id = resolveDeviceUdidForState(state, collectLiveDeviceFingerprint());
    std::printf("%s %s\n", qPrintable(id), qPrintable(state));
    return 0;
}
