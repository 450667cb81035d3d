#pragma once

#include "Game/Model/gameresourcestate.h"
#include "NetWork/GameDataRecords.h"
#include "platform/SafeRemoval.h"

#include <QList>
#include <QString>

#include <functional>

class GameSetting;

// The values the update state machine and the game's code keep about the game: the offered
// package, the package being downloaded, the folders and the flags. A plain copyable value.
struct UpdateContextData
{
    // The package the launch server offers; empty until the game data query has answered.
    QString latestGamePackageVersion;
    QString latestGamePackageRegion;
    QString latestGamePackagePlatform;
    QString latestGamePackageEnv;
    QString latestGameMainResourceRV;
    QString latestGamePakRV;

    // The package being downloaded, set when a run starts.
    QString downloadingVersion;
    QString downloadingGamePackageRegion;
    QString downloadingGamePackagePlatform;
    QString downloadingGamePackageEnv;
    QString downloadingMainPackageRV;
    QString downloadingPakRV;
    // The downloading copy of the game state file.
    QString downloadingConfigPath;

    QString installRootPath;
    // The name of the download's folder under ROOT/Downloading.
    QString curDownloadingDir;

    bool needUpdatePak = false;
    bool needUpdateMajor = false;
    bool updating = false; // an install, update or continued download is under way
    bool gameRunning = false;
    bool gameRelating = false; // the player is relating an existing installation
    bool uinstalling = false;
    bool downloadingZipExists = false; // the current run downloads a main-package archive
    QString downloadingZipFilePath;
    // The state from which the device check was entered; None while no check is pending.
    GameResourceState statebeforeDeviceChecking = None;

    // Copies of the game data, made when a run starts. The pak part uses chunks and
    // totalBytes only; packageTextPairs holds the files an update removes.
    NxSDKDownloadInfoEx mainPackage;
    NxSDKDownloadInfoEx pakPackage;
    QList<DeletedFileEntry> packageTextPairs;
    QString updateStrategy;
    // The game's size on disk, as a display text.
    QString gameSize = QStringLiteral("0");
};

// What the commit of a validated install writes to disk, read from the context beforehand so
// that the writing can run on another thread.
struct InstallCommitFiles
{
    QString finalConfigPath; // empty without an install root
    QString downloadingConfigPath;
    QString installRootPath;
    QString version;
    QString env;
    QString region;
    QString platform; // as committed: a blank one is the default
    QString mainRV;
    QString pakRV;
    QString gameStartTime;
    QString installDate;
};

// The one record of where the game stands: the current state, the installed package (read
// from the game state file at every call, never cached), the values above, and the commit of
// a finished install or update. Used on the GUI thread; the getters of installed values may
// also be called from workers. Every setter of a value in memory logs it.
class UpdateContext
{
public:
    using StatusChangeCallback = std::function<void(const GameResourceState &)>;

    // A context over the process's game settings.
    UpdateContext();
    // A context over settings of its own; setting outlives the context.
    explicit UpdateContext(GameSetting *setting);

    // The settings whose install root and dates the context reads.
    GameSetting &gameSetting() const;

    GameResourceState currentState() const;
    // Stores the state and then tells the status-change callback.
    void setCurrentState(const GameResourceState &state);
    void setStatusChangeCallback(StatusChangeCallback callback);
    UpdateContextData &data();
    const UpdateContextData &data() const;

    // The installed package, from the final game state file; empty without a root, a file or
    // the key, and when the file does not load cleanly.
    QString curGamePackageVersion() const;
    QString curGamePackageEnv() const;
    QString curGamePackageRegion() const;
    QString curGamePackagePlatform() const;
    QString curGameMainResourceRV() const;
    QString curGamePakRV() const;
    // Writers of the final file; an empty value never creates a file that does not exist.
    void updateCurGamePackageVersion(const QString &value);
    void updateCurGamePackageEnv(const QString &value);
    void updateCurGamePackageRegion(const QString &value);
    void updateCurGamePackagePlatform(const QString &value);
    void updateCurGameMainResourceRV(const QString &value);
    void updateCurGamePakRV(const QString &value);

    void updateLatestGamePackageVersion(const QString &value);
    void updateLatestGamePackageRegion(const QString &value);
    void updateLatestGamePackagePlatform(const QString &value);
    void updateLatestGamePackageEnv(const QString &value);
    void updateLatestGameMainResourceRV(const QString &value);
    void updateLatestGamePakRV(const QString &value);
    QString latestGamePackageVersion() const;
    QString latestGamePackageRegion() const;
    QString latestGamePackagePlatform() const;
    QString latestGamePackageEnv() const;
    QString latestGameMainResourceRV() const;
    QString latestGamePakRV() const;

    void updateDownloadingVersionToMemory(const QString &value);
    void updateDownloadingGamePackageRegionToMemory(const QString &value);
    void updateDownloadingGamePackagePlatformToMemory(const QString &value);
    void updateDownloadingGamePackageEnvToMemory(const QString &value);
    void updateDownloadingMainPackageRVToMemory(const QString &value);
    void updateDownloadingPakRVToMemory(const QString &value);
    QString downloadingVersion() const;
    QString downloadingGamePackageRegion() const;
    QString downloadingGamePackagePlatform() const;
    QString downloadingGamePackageEnv() const;
    QString downloadingMainPackageRV() const;
    QString downloadingPakRV() const;

    void SetInstallRootPath(const QString &path);
    // Names the download's folder and points downloadingConfigPath at its state file copy.
    void updateCurDownloadingDirToMemory(const QString &name);
    QString curDownloadingDir() const;
    // ROOT/Downloading/DIR/Majordata; empty without a root. create makes it when missing.
    QString downloadingMajordataDir(bool create) const;
    // ROOT/Downloading/DIR/SDKGamedata/Paks; empty without a root.
    QString downloadingPaksDir() const;
    // The same two folders for a given folder name, whatever the root.
    QString downloadingMajordataDirOf(const QString &name) const;
    QString downloadingPaksDirOf(const QString &name) const;
    void SetDownloadingZipFilePath(const QString &path);
    // The two halves of SetDownloadingZipFilePath, for the queueing of a run: it writes the
    // setter's line for every volume it queues, off the GUI thread, and the path is stored
    // once afterwards.
    static void logDownloadingZipFilePath(const QString &path);
    void storeDownloadingZipFilePath(const QString &path) { m_data.downloadingZipFilePath = path; }
    void SetDownloadingZipExists(bool exists);
    // Removes ROOT/Downloading: never a drive root, a link only as a link, never across
    // file systems.
    void RemoveDownloadingDirectory();
    // RemoveDownloadingDirectory, then the downloading values are emptied.
    void clearDownloadingData();

    void SetNeedUpdatePak(bool value);
    void SetNeedUpdateMajor(bool value);
    void SetUpdating(bool value);
    void SetGameRunning(bool value);
    void SetGameRelating(bool value);
    void SetUinstalling(bool value);
    void SetStatebeforeDeviceChecking(const GameResourceState &state);

    void storeMainPackage(const NxSDKDownloadInfoEx &package);
    void storePakPackage(const NxSDKDownloadInfoEx &package);
    void storePackageTextPairs(const QList<DeletedFileEntry> &pairs);
    void storeUpdateStrategy(const QString &strategy);
    void updateGameSize(const QString &size);

    // Logs the installed package and saves the final file again in the current form.
    void InitDataFromInstallPath();
    // The commit of a finished install or update: the downloading copy gets the downloaded
    // package's values and replaces the final file. False when nothing was committed.
    bool saveDownloadingDatasToConfFile();
    // Replaces the final file by the downloading copy (rename, else copy and rename); the old
    // final file stays whenever this fails.
    bool moveDownloadingConfFileToFinalConfFile();

    // The commit's files can be written after its event, off the thread that handles it: the
    // writes sync to disk. installCommitFiles reads the values on the context's thread (before
    // the event empties them); deferInstallCommitFiles makes the next commit of that version
    // change memory only; writeInstallCommit (any thread) then makes the commit's writes in
    // the commit's order and the same removal of ROOT/Downloading. False when nothing was
    // committed.
    InstallCommitFiles installCommitFiles() const;
    static bool writeInstallCommit(const InstallCommitFiles &files, const SafeRemoval::FileOperations *operations);
    void deferInstallCommitFiles(const QString &version);
    // True once, for the commit of the version whose files were deferred.
    bool takeInstallCommitDeferred(const QString &version);

private:
    QString installedValue(const QString &key) const;
    void writeInstalledValue(const char *operation, const QString &key, const QString &value);
    QString downloadingDirOf(const QString &name) const;
    static void writeValue(const QString &path, const char *operation, const QString &key, const QString &value);
    static bool saveDownloadingFields(const InstallCommitFiles &files);
    static bool moveConfFile(const QString &source, const QString &target);
    static void removeDownloadingFolder(const QString &installRoot, const SafeRemoval::FileOperations *operations);

    GameSetting *m_setting = nullptr;
    GameResourceState m_currentState = None;
    UpdateContextData m_data;
    // The version whose commit files are written after its event, elsewhere; null for none.
    QString m_commitDeferredVersion;
    StatusChangeCallback m_statusChangeCallback;
};
