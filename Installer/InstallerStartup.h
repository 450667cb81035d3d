#pragma once

#include "LocalServerMessages.h"

#include <QString>

#include <functional>
#include <memory>

#include <QWidget>

// The installer's start-up road, from the crash filter to the shutdown after the event loop.

// The Windows rule: versions before 6.2 (Windows 8) are refused; a version that cannot be read
// lets the program run.
bool isUnsupportedVersion(bool available, int major, int minor);
// The gate on this system: only a 64-bit system runs the program.
bool isUnsupportedWindows();

// The uninstall entry's "language" when supported, else the system locale's, else "en_US".
QString startupLanguage();
void logStartupLanguage(const QString &language);

// The window the road opens, with the tip its local server shows on "ShowMessageAndActive".
struct InstallerWindow
{
    std::unique_ptr<QWidget> widget;
    RunningTip showRunningTip;
};
using InstallerWindowFactory = std::function<InstallerWindow()>;

// The installer's window.
InstallerWindow makeInstallerWindow();

// The whole road; 0 for every early exit, else the event loop's result. makeWindow is called
// once the services are up (the tests give a window of their own).
int runInstaller(int argc, char **argv, const InstallerWindowFactory &makeWindow);
