#pragma once

#include "groundkit_global.h"

#include "platform/RegistryKey.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSize>
#include <QString>

#include <functional>

class FileRenameAvailabilityChecker;
class QObject;

// One supported language: code ("en_US") and English display name.
struct LanguageOption
{
    QString code;
    QString name;
};

// The suite's static utilities. The operations are grouped by concern, each group implemented
// in a source file of its own.
class GROUNDKIT_EXPORT CommonSDKTools
{
public:
    // ---- Hashed JSON info files: compact JSON text, "\n", lowercase SHA-256 of the text ----
    static QJsonArray loadJsonFromFile(const QString &path);
    static bool saveJsonToFile(const QString &path, const QJsonArray &array, bool atomicReplace = true);
    static bool updateFieldByKey(QJsonArray &array, const QString &key, const QJsonValue &value);
    static bool getInfoByBool(const QString &path, const QString &key, bool defaultValue);
    static QString getInfoByString(const QString &path, const QString &key);
    static bool updateInfoByBool(const QString &path, const QString &key, bool value);
    static bool updateInfoByInt(const QString &path, const QString &key, int value);
    static bool updateInfoByString(const QString &path, const QString &key, const QString &value);
    static bool updateInfoFields(const QString &path, const QHash<QString, QJsonValue> &fields);
    static bool updateInfoStringFields(const QString &path, const QHash<QString, QString> &fields);
    static bool appendDownloadInfo(const QString &path, const QJsonObject &record);

    // ---- File digests, Base64 and deflate ----
    // MD5 of the whole file up to 1 MiB, else of its first and last MiB.
    static QString CalculateFileMD5(const QString &path);
    static QString CalculateFileMD5(const QString &path, quint64 &size);
    static bool checkMd5Matched(const QString &path, const QString &expectedMd5);
    static bool checkFileHeadTailMd5(const QString &path, const QString &expectedMd5, quint64 expectedSize);
    static QByteArray computeSHA256(const QByteArray &data);
    static QByteArray md5EncryptToArray(const QString &text);
    static QByteArray decodeBase64(const QString &text);
    static QByteArray deflateCompress(const QString &text);

    // ---- Supported languages and lag warnings ----
    enum class LagScene {
        GameStatusBtnClick = 0,
        OpenSettingExplorer = 1,
        OpenGameSettingExplorer = 2,
        RepairBtnClick = 3,
    };
    static QList<LanguageOption> supportedLanguages();
    static bool isLanguageSupported(const QString &code);
    static QString systemLanguage(const QString &localeName);
    static QString resolveLanguage(const QString &preferredCode, const QString &localeName);
    static void warnLag(LagScene scene, qint64 elapsedMs, qint64 thresholdMs, const QString &tag);

    // ---- Registry keys and identifiers ----
    // The product key, the uninstall entry and the autostart list of the INI-backed registry.
    static RegistryKey installRegistry();
    static RegistryKey uninstallRegistry();
    static RegistryKey autoStartRegistry();
    // Fixes the process udid once: the trimmed candidate, else the registry's "DeviceUDID",
    // else a generated one; the value is written back to the registry.
    static void initUdid(const QString &candidate);
    static QString udid();
    static void persistUdid();
    // MD5 of "<udid>|<machine GUID>", frozen at its first call.
    static QString launchId();
    static QString dcsession_id();
    static QString installKey();
    static int firstInstallKey();
    // The machine id (/etc/machine-id) shown as 8-4-4-4-12, or empty; fixed at the first call.
    static QString machineGuid();
    // The same, read afresh.
    static QString readMachineGuid();
    static QString SubPlatform();
    static QString TrackId();
    static QString TrackIdFromLogin();
    // <APPDATA>/VeldmarkLauncherGlobal/, with a trailing separator; the flag has no effect.
    static QString launcherAppDataRoot(bool unused = false);
    static QString gameInstallMiddleDirIfAny(const QString &installPath);

    // ---- Network and machine information ----
    // Local IPv4 address of the default route, cached for 60 s (an empty result is retried
    // at most every 2 s); the getters below only read their caches.
    static QString userip();
    static void refreshIpCache();
    static void invalidateUserIpCache();
    static QString GetIps();
    // "Wi-Fi" when an active wireless interface exists, else "Ethernet" for an active wired
    // one, else "Unknown" (from /sys/class/net).
    static QString collectNetworkPriority();
    static void refreshNetworkPriority();
    static QString GetNetworkPriority();
    static QString getMacAddress();
    static void refreshAllMacAddressesCache();
    static QString GetAllMacAddresses();
    // Clears and refills the network caches whenever reachability or the transport medium
    // changes; needs the application object. The hook runs after the caches are refilled
    // (the log upload registers its own cache reset there).
    static void installUserIpNetworkWatcher();
    static void setUserIpNetworkChangeHook(std::function<void()> hook);
    static quint64 getTotalRamMB();
    static quint64 getAvailableRamMB();
    static QSize getScreenResolution();
    static double getScreenDiagonalInches();
    static QString sizeToString(const QSize &size);
    static QString osVersion();
    // The text the services classify on, not a description of this machine.
    static QString platform();
    static QString cpuabi();
    // The region part of the system locale ("US" for en_US), or "none".
    static QString getRegionCode();

    // ---- Process termination and rename-availability checks ----
    // Ends every process whose image is exactly <folder>/<name> (canonical paths, compared
    // case-sensitively), with its child processes; an empty folder ends every process of that
    // name. Blocks until the processes have gone or the waits have run out.
    static void killProcessByNameThorough(const QString &name, const QString &folder);
    static void killProcessByName(const QString &name, const QString &folder);
    // True once no other process holds the regular file path open; polls with a growing pause
    // until timeoutMs has passed. Blocks the caller.
    static bool waitUntilFileAvailableForRename(const QString &path, int timeoutMs);
    // A new checker whose check starts on the next turn of its event loop, so the caller can
    // connect to its signals first; it deletes itself after its one outcome.
    static FileRenameAvailabilityChecker *waitUntilFileAvailableForRenameAsync(
        const QString &path, int timeoutMs, QObject *parent);
};
