#pragma once

#include <QString>

// The updater's own tool functions: carrying the launcher settings file over to a new version
// folder, a copy that never leaves a half-written target, the updater's folders under the
// launcher's application data, and the graphics adapter's strings for its events.
namespace NxSDKTools {

// The three strings the OpenGL driver reports; empty when unknown.
struct OpenGlInfo
{
    QString vendor;
    QString renderer;
    QString version;
};

// The target then holds a settings file: the source's array rewritten with a fresh digest line,
// else a byte copy of a damaged source, else (no source) an empty array with its digest line.
bool copyAppConfDat(const QString &source, const QString &target);
// The source copied beside the target as "<target>.tmp" and renamed over it; a failed attempt
// removes its temporary file and leaves the target as it was.
bool copyFileAtomically(const QString &source, const QString &target);

// "<launcher application data>Tmp/" and "<launcher application data>Logs/", made when missing.
QString appDataTmpDir();
QString appDataLogsDir();

// Asks a fresh context on an off-screen surface; needs the GUI thread of a QGuiApplication.
OpenGlInfo queryOpenGlInfo();
// queryOpenGlInfo of the first call, kept for the process. The window asks it on the GUI thread
// before the event tracker's thread can.
const OpenGlInfo &openGlInfo();

// Checks the update flow never calls, in their Linux forms. They live apart from the
// launcher's checks of the same name, whose rules differ.
namespace updater {

// A display adapter of NVIDIA's PCI vendor id (0x10de) under /sys/bus/pci/devices.
bool hasNvidiaGpu();
// The INI registry's runtime key holds "Installed" 1.
bool IsVCRuntimeInstalled();
// At least minimumCount live processes whose image file is named exeName.
bool isProcessRunning(const QString &exeName, int minimumCount);

} // namespace updater

} // namespace NxSDKTools
