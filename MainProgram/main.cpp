// The main launcher: decides within its first moments whether this process is to run at all (a
// running self-updater or a running launcher takes precedence), brings up what the main window
// relies on, shows the window without a visible jump, runs the event loop and tears the
// services down in a fixed order.
#include "ApplicationCrashHandler.h"
#include "LauncherConstants.h"
#include "LogSetup.h"
#include "NxSDKTools/NxSDKTools.h"
#include "SingleInstance.h"
#include "veldmaklauncher.h"

#include "commontool/CommonSDKTools.h"
#include "dctool/NxSDKEventTrackerManager.h"
#include "log/Logger.h"
#include "platform/UserLock.h"
#include "sys_info/UniqueDeviceFingerprint.h"
#include "sys_info/UniqueDeviceIdFile.h"
#include "sys_info/UniqueDeviceIdPayload.h"

#include <QApplication>
#include <QDebug>
#include <QLocalServer>
#include <QNetworkInformation>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <optional>

namespace {

void setApplicationIdentity()
{
    QCoreApplication::setApplicationName(QString::fromLatin1(launcher::kApplicationName));
    QCoreApplication::setApplicationVersion(launcher::applicationVersion());
    QCoreApplication::setOrganizationName(QString::fromLatin1(launcher::kOrganizationName));
    QCoreApplication::setOrganizationDomain(launcher::organizationDomain());
}

// True when this process may go on as the launcher: no updater took the start over, and no
// other launcher holds the lock or answers on its activation server. The lock stays taken then.
bool becomeTheOnlyLauncher(UserLock &lock)
{
    if (NotifyUpdaterIfRunning())
        return false;
    const QString serverName = QString::fromLatin1(launcher::kApplicationId);
    if (!lock.tryLock()) {
        // Held by a live launcher: ask it to come to the front. Any other failure ends quietly.
        if (lock.errorString().isEmpty())
            IsServerRun(serverName);
        return false;
    }
    if (IsServerRun(serverName)) {
        lock.unlock();
        return false;
    }
    return true;
}

void initDeviceId()
{
    const QString state = getUniqueDeviceId();
    const UniqueDeviceFingerprint live = collectLiveDeviceFingerprint();
    const QString udid = resolveDeviceUdidForState(state, live);
    if (udid.isEmpty()) {
        qInfo() << "[DeviceId] unique device id:" << state;
    } else {
        UniqueDeviceIdPayload payload;
        if (parseUniqueDeviceIdPayload(state, &payload))
            qInfo() << "[DeviceId] unique device state loaded mode=" << payload.mode;
    }
    CommonSDKTools::initUdid(udid);
}

void initRequestCrypto()
{
    int launchCode = 0;
    if (!initLaunchTovCrypto(&launchCode))
        qCritical() << "[main] launch Tov crypto init failed:" << launchCode;
    int accountCode = 0;
    if (!initAccountTovCrypto(&accountCode))
        qCritical() << "[main] account Tov crypto init failed:" << accountCode;
}

// Centres the window by the size of the primary screen's free area and makes it opaque.
void reveal(QWidget *window)
{
    if (!window)
        return;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const int x = (available.width() - window->width()) / 2;
    const int y = (available.height() - window->height()) / 2;
    window->move(x, y);
    window->setWindowOpacity(1.0);
    qInfo() << "move to pos {" << x << " , " << y << "}";
}

void shutDown(QLocalServer *server, UserLock &lock)
{
    NxSDKEventTrackerManager::instance().shutdown();
    Logger::instance()->shutdown(true);
    if (server) {
        server->close();
        delete server;
    }
    lock.unlock();
}

} // namespace

int main(int argc, char *argv[])
{
    ApplicationCrashHandler::install();
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    setApplicationIdentity();

    UserLock lock(QString::fromLatin1(launcher::kSingleInstanceMutexName));
    if (!becomeTheOnlyLauncher(lock))
        return 0;

    initDeviceId();
    const QString language = launcher::startupLanguage();
    initLogging(language);
    initRequestCrypto();
    logStartupBanner(language);

    std::optional<VeldmakLauncher> window;
    window.emplace(language);
    QLocalServer *server = AppWakeup(*window);
    window->setWindowOpacity(0);
    window->show();
    QPointer<QWidget> shown(&*window);
    QTimer::singleShot(0, [shown]() { reveal(shown); });

    const int exitCode = QApplication::exec();

    window.reset();
    shutDown(server, lock);
    return exitCode;
}
