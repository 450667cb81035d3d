#pragma once

#include "NetWork/networkmonitor.h"
#include "sys_info/MemoryInfo.h"

#include <QTime>

#include <functional>

// What the main window reads of the machine and the process, and the event tracker's exit
// flush it hands on to, each replaceable by a test. An empty member stands for the machine's
// own.
struct MainWindowSystem
{
    // What the network's reachability backend says: whether one could be loaded and, when one
    // could, its reachability (QNetworkInformation::Reachability as a number; -1 when no
    // instance exists).
    struct Reachability
    {
        bool backendLoaded = false;
        int reachability = -1;
    };

    // The local time of day.
    std::function<QTime()> timeOfDay;
    std::function<ProcessMemoryUsage()> processMemory;
    std::function<SystemMemoryUsage()> systemMemory;
    // Whether the desktop shows tray icons.
    std::function<bool()> systemTrayAvailable;
    // The event tracker's last flush while the window closes.
    std::function<void()> finalEventFlush;
    // The network monitor's query, polled every 2 s; empty: the machine's state.
    NetworkMonitor::Query networkQuery;
    // The launcher update's network check, asked when the player accepts an update.
    std::function<Reachability()> networkReachability;

    // A copy with every empty member filled in with the machine's own (networkQuery stays as
    // it is: the monitor fills it itself).
    MainWindowSystem completed() const;
};
