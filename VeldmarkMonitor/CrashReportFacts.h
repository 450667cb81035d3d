#pragma once

#include <QMap>
#include <QString>

// What a crash report tells about the machine and, for game dumps, about the game's crash: the
// readers of the dump folder's crash context and log marker, and the device values.

// Adds "runtimeCrashType", "runtimeErrorMessage" and "exeBaseDir" from the folder's
// "CrashContext.runtime-xml", each only when not empty; true when one was found.
bool readRuntimeCrashContext(const QString &folder, QMap<QString, QString> &context);
// The bundle name and version of the game log's marker "NXSDK_META_INFO ... <bundle||version>";
// a log over 5 MiB is not read. Either output may come back empty; true when neither is.
bool readLogMetaInfo(const QString &logPath, QString &bundleName, QString &version);
// The trimmed text between the first "<name>" and the next "</name>"; empty when either is missing.
QString xmlElementText(const QString &text, const QString &name);

// The processor name ("Unknown" when none is known), once per process.
QString cpuAbiName();
// The hardware address of the first interface that is up and not a loopback, once per process.
QString primaryMacAddress();
// The machine's id in GUID form, once per process.
QString registryMachineGuid();
// The local IPv4 address of the default route, cached: 60 s after a success, and while there is
// none a probe at most every 2 s.
QString localIp();
// One probe for localIp.
QString probeLocalIp();
