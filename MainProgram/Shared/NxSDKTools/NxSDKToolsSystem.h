#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

#include <string>

// The machine's facts and the starts of other programs: the part of the launcher's utilities
// that the installer and the updater carry as well. Every fact is read under SysRoot
// (VELDMARK_SYSROOT); the answers that cannot change while the process runs are cached at their
// first use.

// COM has no Linux form: there is nothing to set up, so the answer is always true.
bool InitCOMOnce();

namespace NxSDKTools {

struct BiosInfo
{
    std::wstring manufacturer;
    std::wstring version;       // the SMBIOS version when there is one
    std::wstring smbiosVersion; // as read
    std::wstring releaseDate;   // year/month/day when it could be rewritten, else as read
    std::wstring mode;          // "UEFI", "Legacy BIOS" or "Unknown"
};

enum class MachineType { Desktop = 0, Laptop = 1, Undetermined = 2 };

// Byte counts.
struct SystemMemory
{
    quint64 totalPhysical = 0;
    quint64 availablePhysical = 0;
    quint64 totalVirtual = 0;
    quint64 availableVirtual = 0;
    quint64 totalPageFile = 0;
    quint64 availablePageFile = 0;
};

// ---- BIOS, machine kind and system UUID ----

// Fills info from /sys/class/dmi/id and the firmware folder; false (info untouched) when the
// dmi folder cannot be read.
bool GetBiosInfo(BiosInfo &info);
// The record read once per process.
BiosInfo cachedBiosInfo();
// {"bios_date","bios_mode","bios_version"} of the cached record, compact.
QString biosInfoJson();
// "20210105..." -> "2021/1/5"; anything whose first eight characters are not all digits, or
// that is shorter, comes back unchanged.
std::wstring formatBiosDate(const std::wstring &date);
// The chassis class of /sys/class/dmi/id/chassis_type; Undetermined when it says nothing.
MachineType GetMachineType();
// "Desktop", "Laptop" or "Unknown".
QString machineTypeText();
// machineTypeText, decided once per process.
QString deviceRoleText();
// The product UUID when readable, else the machine GUID; empty when neither can be read.
std::wstring GetSystemUUID();
// GetSystemUUID read once per process, "INVALID-UUID" when empty.
QString boardUuid();

// ---- Memory, processor, disks ----

// From /proc/meminfo; all zero when it cannot be read.
SystemMemory GetSystemMemoryInfo();
// Total physical memory rounded up: "16G" above 1024 MiB, else "1000M".
QString totalMemoryText();
// Total physical memory in whole MiB, "16000M".
QString totalMemoryMBText();
// The processor's name, read once per process.
QString cpuabi();
// Whether the volume that holds path lies on solid-state disks; true when that cannot be told.
bool IsSSD(const QString &path);
// The same test for the volume of a block device number (the device of a stat): false only
// when one of the volume's disks is rotational.
bool isVolumeOnSsdDisks(quint32 major, quint32 minor);
// IsSSD of the program's folder, decided once per process.
bool isLauncherDirOnSsd();
// The mount point that holds path; empty when the mount table cannot be read.
std::wstring volumeRootOf(const std::wstring &path);

// ---- Versions ----

// The game's runtime check: the INI registry's runtime key with Installed 1 and a Version of at
// least 14.38.33130.0; true when the key does not exist (no such runtime on this platform).
bool IsVCRuntimeInstalled();
// Dotted comparison after versionDigitsText; missing or non-numeric parts count as 0.
bool isVersionAtLeast(const QString &version, const QString &required);
// The text trimmed, without what comes before its first decimal digit.
QString versionDigitsText(const QString &text);

// ---- Serial numbers and texts built from them ----

QString readDiskDriveSerial();
QString readBaseboardSerial();
// readBaseboardSerial, read once per process.
QString baseboardSerial();
// "<board serial>|<disk serial>|<MAC>|<local time>|<launcher key text>"; a secret, never logged.
QString buildGameTicketSource();
// buildGameTicketSource of the first call, the same text afterwards.
QString gameTicketSource();
// Upper-case hex SHA-256 of "<board serial>|<disk serial>|<MAC>".
QString machineHash();
// AES-128-CTR with the local log cipher's key and IV; the same call encrypts and decrypts.
// Empty when that key or IV is not 32 hex digits.
QByteArray aesCtrTransform(const QByteArray &data);

// ---- Processes and the build's environment ----

// A process whose image is exactly <dir>/<exeName> runs (names and paths case-sensitive).
bool isProcessRunningFromDir(const QString &exeName, const QString &dir);
// The same for several (exeName, dir) pairs at once, on one reading of the process table:
// true when any of them runs.
bool isAnyProcessRunningFromDirs(const QList<QPair<QString, QString>> &images);
// A process whose image file is named exactly exeName runs.
bool isExeNameRunning(const QString &exeName);
bool isTestEnv();
bool envNameHasDev();
bool envNameHasRelease();
bool envNameHasStable();
// The main log folder, with its trailing separator.
QString mainAppLogDir();

// Starts program with the arguments (an argument list, never a command line; never elevated)
// in the program's folder; waits for its end when wait is true. True when it started.
bool executeProcess(const QString &program, const QList<QString> &arguments, bool wait);
// "台式机" (desktop), "笔记本" (laptop) or "未知", from the machine kind.
QString queryPcSystemTypeText();

} // namespace NxSDKTools
