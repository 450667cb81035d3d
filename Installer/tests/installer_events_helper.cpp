// The installer's event parameters in a process of their own (the machine facts behind them are
// read once per process).
//   installer_events_helper params    prints the object appendInstallerEventParams writes
//   installer_events_helper collect   tracks one event through the real tracker, with the
//                                     installer's parameters registered, and runs until ended
#include "InstallIdentity.h"
#include "InstallerEvents.h"
#include "commontool/CommonSDKTools.h"
#include "dctool/NxSDKEventTrackerManager.h"
#include "sys_info/GpuDriverChecker.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    fixInstallKey();
    if (argc > 1 && std::strcmp(argv[1], "params") == 0) {
        GpuDriverChecker::instance()->getAllGpus(true);
        QJsonObject object;
        appendInstallerEventParams(QStringLiteral("installer"), object);
        std::printf("%s\n", QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "collect") == 0) {
        CommonSDKTools::initUdid(QStringLiteral("u-installer-events"));
        NxSDKEventTrackerManager::setRealtimeUploadEnabled(true);
        NxSDKEventTrackerManager::instance().registerAppendParamsFunction(appendInstallerEventParams);
        trackInstallerEvent(QStringLiteral("install_panel"), QStringLiteral("explore"));
        // The test ends the helper once the event has arrived; this is only a backstop.
        QTimer::singleShot(120000, &app, &QCoreApplication::quit);
        const int result = app.exec();
        NxSDKEventTrackerManager::instance().shutdown();
        return result;
    }
    return 2;
}
