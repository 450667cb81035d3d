#include "MainWindowSystem.h"

#include "dctool/NxSDKEventTrackerManager.h"

#include <QSystemTrayIcon>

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
    return filled;
}
