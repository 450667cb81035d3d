// UpdateContext: the state, the values kept in memory, the download's folders and the flags.
#include "Game/Model/game_status_context.h"

#include "Game/Model/gamefolderlayout.h"
#include "Game/gamesetting.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

using namespace GameFolderLayout;

namespace {

// Paths are joined with a forward slash, which Qt accepts on each platform; the methods that give
// out finished paths convert them at the end.
const QChar kSeparator = QLatin1Char('/');

// " <label> <value>": the one line every setter of a value in memory writes.
void logValue(const char *label, const QString &value)
{
    qInfo().noquote().nospace() << ' ' << label << ' ' << value;
}

// A string literal passed as the value would land here, because pointer to bool is a standard
// conversion and wins over the one to QString. Text therefore has to be passed as a QString.
void logValue(const char *label, bool value)
{
    logValue(label, value ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace

UpdateContext::UpdateContext() = default;

UpdateContext::UpdateContext(GameSetting *setting)
    : m_setting(setting)
{
}

// A setting given at construction takes precedence; with a null pointer the shared instance is
// asked for on each call. The reference is mutable although the method is const.
GameSetting &UpdateContext::gameSetting() const
{
    return m_setting ? *m_setting : *GameSetting::instance();
}

GameResourceState UpdateContext::currentState() const
{
    return m_currentState;
}

// The state is stored before the callback runs, so a callback that reads currentState() already
// sees the new value. The old state is not compared: setting the same state again notifies again.
// Without a callback the state still changes and only the notification is left out.
void UpdateContext::setCurrentState(const GameResourceState &state)
{
    qInfo().noquote() << "[UpdateStateMachine] setCurrentState " << qint32(state);
    m_currentState = state;
    if (!m_statusChangeCallback) {
        qWarning().noquote() << " setCurrentState failed status_change_cb_ is nullptr";
        return;
    }
    m_statusChangeCallback(state);
}

// There is one callback at a time: a new one replaces the last, and an empty one ends the
// notifications. It is not called for the state already set, so a listener that needs that one has
// to read currentState().
void UpdateContext::setStatusChangeCallback(StatusChangeCallback callback)
{
    m_statusChangeCallback = std::move(callback);
}

// Writing through this reference skips the log lines of the setters below.
UpdateContextData &UpdateContext::data()
{
    return m_data;
}

const UpdateContextData &UpdateContext::data() const
{
    return m_data;
}

// The "latest" values and the "downloading" values further down are separate sets with matching
// members. Setting one does not touch the other, and clearDownloadingData() empties only the
// second.
void UpdateContext::updateLatestGamePackageVersion(const QString &value)
{
    m_data.latestGamePackageVersion = value;
    logValue("updateLatestGamePackageVersion", value);
}

void UpdateContext::updateLatestGamePackageRegion(const QString &value)
{
    m_data.latestGamePackageRegion = value;
    logValue("updateLatestGamePackageRegion", value);
}

void UpdateContext::updateLatestGamePackagePlatform(const QString &value)
{
    m_data.latestGamePackagePlatform = value;
    logValue("updateLatestGamePackagePlatform", value);
}

void UpdateContext::updateLatestGamePackageEnv(const QString &value)
{
    m_data.latestGamePackageEnv = value;
    logValue("updateLatestGamePackageEnv", value);
}

void UpdateContext::updateLatestGameMainResourceRV(const QString &value)
{
    m_data.latestGameMainResourceRV = value;
    logValue("updateLatestGameMainResourceRV", value);
}

void UpdateContext::updateLatestGamePakRV(const QString &value)
{
    m_data.latestGamePakRV = value;
    logValue("updateLatestGamePakRV", value);
}

QString UpdateContext::latestGamePackageVersion() const
{
    return m_data.latestGamePackageVersion;
}

QString UpdateContext::latestGamePackageRegion() const
{
    return m_data.latestGamePackageRegion;
}

QString UpdateContext::latestGamePackagePlatform() const
{
    return m_data.latestGamePackagePlatform;
}

QString UpdateContext::latestGamePackageEnv() const
{
    return m_data.latestGamePackageEnv;
}

QString UpdateContext::latestGameMainResourceRV() const
{
    return m_data.latestGameMainResourceRV;
}

QString UpdateContext::latestGamePakRV() const
{
    return m_data.latestGamePakRV;
}

// The log label here, as for region, platform and env, lacks the "ToMemory" of the method's name,
// while the two RV setters log it in full. This matters when searching a log.
void UpdateContext::updateDownloadingVersionToMemory(const QString &value)
{
    m_data.downloadingVersion = value;
    logValue("updateDownloadingVersion", value);
}

void UpdateContext::updateDownloadingGamePackageRegionToMemory(const QString &value)
{
    m_data.downloadingGamePackageRegion = value;
    logValue("updateDownloadingGamePackageRegion", value);
}

void UpdateContext::updateDownloadingGamePackagePlatformToMemory(const QString &value)
{
    m_data.downloadingGamePackagePlatform = value;
    logValue("updateDownloadingGamePackagePlatform", value);
}

void UpdateContext::updateDownloadingGamePackageEnvToMemory(const QString &value)
{
    m_data.downloadingGamePackageEnv = value;
    logValue("updateDownloadingGamePackageEnv", value);
}

void UpdateContext::updateDownloadingMainPackageRVToMemory(const QString &value)
{
    m_data.downloadingMainPackageRV = value;
    logValue("updateDownloadingMainPackageRVToMemory", value);
}

void UpdateContext::updateDownloadingPakRVToMemory(const QString &value)
{
    m_data.downloadingPakRV = value;
    logValue("updateDownloadingPakRVToMemory", value);
}

QString UpdateContext::downloadingVersion() const
{
    return m_data.downloadingVersion;
}

QString UpdateContext::downloadingGamePackageRegion() const
{
    return m_data.downloadingGamePackageRegion;
}

QString UpdateContext::downloadingGamePackagePlatform() const
{
    return m_data.downloadingGamePackagePlatform;
}

QString UpdateContext::downloadingGamePackageEnv() const
{
    return m_data.downloadingGamePackageEnv;
}

QString UpdateContext::downloadingMainPackageRV() const
{
    return m_data.downloadingMainPackageRV;
}

QString UpdateContext::downloadingPakRV() const
{
    return m_data.downloadingPakRV;
}

// Does not recompute downloadingConfigPath, which was built from the root valid at that time.
// After a change of root, updateCurDownloadingDirToMemory() has to run again for the two to agree.
void UpdateContext::SetInstallRootPath(const QString &path)
{
    m_data.installRootPath = path;
    logValue("SetInstallRootPath", path);
}

// Keeps the folder's name and the path of its configuration file in step, so the name should be
// changed here and not through data(). The install root must be set beforehand. With root D:/Games
// and name 1.2, the path is D:/Games, kDownloadingFolder, 1.2, kSdkGameDataFolder, kVersionFolder
// and kGameConfFileName joined by separators, with backslashes on Windows.
void UpdateContext::updateCurDownloadingDirToMemory(const QString &name)
{
    m_data.curDownloadingDir = name;
    m_data.downloadingConfigPath = QDir::toNativeSeparators(downloadingDirOf(name) + kSeparator + kSdkGameDataFolder
                                                            + kSeparator + kVersionFolder + kSeparator
                                                            + kGameConfFileName);
    // In the log this step is found under updateLastGamePackageVersion, not under the method's
    // name.
    qInfo().noquote() << " updateLastGamePackageVersion " << name << " downloadingConfigPath "
                      << m_data.downloadingConfigPath;
}

QString UpdateContext::curDownloadingDir() const
{
    return m_data.curDownloadingDir;
}

// The result keeps its forward slashes, because the callers here append to it and convert the
// whole path afterwards.
QString UpdateContext::downloadingDirOf(const QString &name) const
{
    // Joined as text: an empty name leaves two separators in a row, as callers expect.
    return m_data.installRootPath + kSeparator + kDownloadingFolder + kSeparator + name;
}

// Works for any name, not just the current download's. It neither checks the install root nor
// touches the disk; downloadingMajordataDir() adds both.
QString UpdateContext::downloadingMajordataDirOf(const QString &name) const
{
    return QDir::toNativeSeparators(downloadingDirOf(name) + kSeparator + kMajordataFolder);
}

// The paks lie one level deeper than the major data: below kSdkGameDataFolder instead of directly
// in the download's folder.
QString UpdateContext::downloadingPaksDirOf(const QString &name) const
{
    return QDir::toNativeSeparators(downloadingDirOf(name) + kSeparator + kSdkGameDataFolder + kSeparator
                                    + kPaksFolder);
}

// Without an install root the joined path would begin with a separator and point to the root of
// the file system, so an empty string is returned and nothing is created. Only the root is
// checked; an empty download name still gives a path.
QString UpdateContext::downloadingMajordataDir(bool create) const
{
    if (m_data.installRootPath.isEmpty())
        return QString();
    const QString folder = downloadingMajordataDirOf(m_data.curDownloadingDir);
    // mkpath also makes the missing parent folders. Its result is not looked at, so a returned
    // path does not prove that the folder exists.
    if (create && !QFileInfo::exists(folder))
        QDir().mkpath(folder);
    return folder;
}

// Has the same guard as downloadingMajordataDir(), but never creates the folder.
QString UpdateContext::downloadingPaksDir() const
{
    if (m_data.installRootPath.isEmpty())
        return QString();
    return downloadingPaksDirOf(m_data.curDownloadingDir);
}

void UpdateContext::SetDownloadingZipFilePath(const QString &path)
{
    storeDownloadingZipFilePath(path);
    logDownloadingZipFilePath(path);
}

// Writes only the log line, under the label of the setter, and leaves the stored path as it is.
void UpdateContext::logDownloadingZipFilePath(const QString &path)
{
    logValue("SetDownloadingZipFilePath", path);
}

// Unlike the flags below, this one is set without a log line.
void UpdateContext::SetDownloadingZipExists(bool exists)
{
    m_data.downloadingZipExists = exists;
}

void UpdateContext::clearDownloadingData()
{
    // Has to come before the fields are cleared, while curDownloadingDir still names one download.
    // With an empty name downloadingDirOf() gives kDownloadingFolder itself, the parent of every
    // download's folder.
    RemoveDownloadingDirectory();
    // The name and the configuration path derived from it are emptied together. The install root,
    // the "latest" values, the flags and the stored packages are not reset here.
    m_data.curDownloadingDir.clear();
    m_data.downloadingConfigPath.clear();
    m_data.downloadingVersion.clear();
    m_data.downloadingGamePackageEnv.clear();
    m_data.downloadingGamePackageRegion.clear();
    m_data.downloadingGamePackagePlatform.clear();
    m_data.downloadingPakRV.clear();
    m_data.downloadingMainPackageRV.clear();
}

// The flags from here on are independent: setting one neither clears another nor changes the
// current state.
void UpdateContext::SetNeedUpdatePak(bool value)
{
    m_data.needUpdatePak = value;
    logValue("SetNeedUpdatePak", value);
}

void UpdateContext::SetNeedUpdateMajor(bool value)
{
    m_data.needUpdateMajor = value;
    logValue("SetNeedUpdateMajor", value);
}

void UpdateContext::SetUpdating(bool value)
{
    m_data.updating = value;
    logValue("SetUpdating", value);
}

void UpdateContext::SetGameRunning(bool value)
{
    m_data.gameRunning = value;
    logValue("SetGameRunning", value);
}

void UpdateContext::SetGameRelating(bool value)
{
    m_data.gameRelating = value;
    logValue("SetGameRelating", value);
}

void UpdateContext::SetUinstalling(bool value)
{
    m_data.uinstalling = value;
    logValue("SetUinstalling", value);
}

// Logged as the same number that setCurrentState() writes, so the two lines can be compared in a
// log.
void UpdateContext::SetStatebeforeDeviceChecking(const GameResourceState &state)
{
    m_data.statebeforeDeviceChecking = state;
    logValue("SetStatebeforeDeviceChecking", QString::number(qint32(state)));
}

// This and the next three store methods replace the whole value and write no log line.
void UpdateContext::storeMainPackage(const NxSDKDownloadInfoEx &package)
{
    m_data.mainPackage = package;
}

void UpdateContext::storePakPackage(const NxSDKDownloadInfoEx &package)
{
    m_data.pakPackage = package;
}

void UpdateContext::storePackageTextPairs(const QList<DeletedFileEntry> &pairs)
{
    m_data.packageTextPairs = pairs;
}

void UpdateContext::storeUpdateStrategy(const QString &strategy)
{
    m_data.updateStrategy = strategy;
}

// The size is kept as the text it was given; nothing here parses it or checks its unit.
void UpdateContext::updateGameSize(const QString &size)
{
    m_data.gameSize = size;
    logValue("updateGameSize", size);
}
