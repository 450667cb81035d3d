/*
 * Fills the gaps in a set of replaceable system queries with the machine's own, working on a copy
 * so that the caller's struct stays as it was. Members already set are kept, and the defaults read
 * the machine when they are called, not when they are filled in.
 */
#include "MainWindowSystem.h"

#include "dctool/NxSDKEventTrackerManager.h"

#include <QNetworkInformation>
#include <QSystemTrayIcon>

namespace {

MainWindowSystem::Reachability defaultBackendReachability()
{
    MainWindowSystem::Reachability answer;
    // Loading comes before instance(), which returns null while no backend is loaded; reachability
    // then stays at -1.
    answer.backendLoaded = QNetworkInformation::loadDefaultBackend();
    if (const QNetworkInformation *information = QNetworkInformation::instance())
        answer.reachability = int(information->reachability());
    return answer;
}

} // namespace

MainWindowSystem MainWindowSystem::completed() const
{
    MainWindowSystem filled = *this;
    if (!filled.timeOfDay)
        filled.timeOfDay = [] { return QTime::currentTime(); };
    if (!filled.processMemory)
        filled.processMemory = [] { return getCurrentProcessMemoryUsage(); };
    if (!filled.systemMemory)
        filled.systemMemory = [] { return getSystemMemoryUsage(); };
    if (!filled.systemTrayAvailable)
        filled.systemTrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    if (!filled.finalEventFlush)
        filled.finalEventFlush = [] { NxSDKEventTrackerManager::instance().finalFlushOnExit(); };
    if (!filled.networkReachability)
        filled.networkReachability = defaultBackendReachability;
    return filled;
}
