/*
 * Fixes the device id at start-up and, at the end, saves it and stops the shared services in a set
 * order.
 */
#include "InstallerServices.h"

#include "InstallerSingleInstance.h"
#include "commontool/CommonSDKTools.h"
#include "dctool/NxSDKEventTrackerManager.h"
#include "log/Logger.h"
#include "log/NxSDKLogReportManager.h"
#include "sys_info/UniqueDeviceFingerprint.h"
#include "sys_info/UniqueDeviceIdFile.h"
#include "sys_info/UniqueDeviceIdPayload.h"

#include <QLocalServer>
#include <QtDebug>

void fixInstallerDeviceId(const QString &tag)
{
    const QString state = getUniqueDeviceId();
    const QString udid = resolveDeviceUdidForState(state, collectLiveDeviceFingerprint());
    UniqueDeviceIdPayload payload;
    // The payload is parsed only for the log line; the id is handed on even when parsing fails.
    if (!udid.isEmpty() && parseUniqueDeviceIdPayload(state, &payload))
        qInfo().noquote() << tag << "unique device state loaded mode=" << payload.mode;
    if (udid.isEmpty())
        qInfo().noquote() << tag << "unique device id:" << state;
    CommonSDKTools::initUdid(udid);
}

void shutDownInstallerServices(QLocalServer *server, InstallerSingleInstance &instance)
{
    CommonSDKTools::persistUdid();
    // Closed before the lock is released, so that a new start which gets the lock is not answered
    // by this server. A null server is allowed; otherwise the caller's pointer is invalid
    // afterwards.
    if (server) {
        server->close();
        delete server;
    }
    instance.release();
    NxSDKEventTrackerManager::instance().shutdown();
    Logger::instance()->shutdown(true);
    NxSDKLogReportManager::instance().ClearResource();
}
