// UpdateContext: the game state file "game.conf.dat", its commit and the Downloading folder.
#include "Game/Model/game_status_context.h"

#include "Game/Model/gamefolderlayout.h"
#include "Game/gamesetting.h"
#include "NxSDKTools/NxSDKTools.h"

#include "commontool/CommonSDKTools.h"
#include "commontool/InfoFile.h"
#include "platform/InfoFileLock.h"
#include "platform/MountTable.h"
#include "platform/PlatformFiles.h"
#include "platform/PlatformPaths.h"

#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutexLocker>
#include <QRegularExpression>

using namespace GameFolderLayout;

namespace {

// Reads and writes the state file that describes the installed package, and turns a finished
// download into the installed one. Reads and writes of a single value go through installedValue
// and writeValue to the final file, whose path is asked from the settings at every call. A commit
// works on an InstallCommitFiles snapshot: installCommitFiles gathers it from memory, then static
// helpers put its values into the downloading copy and move that copy over the final file. In
// writeInstallCommit the Downloading folder goes last, once the move has succeeded. The helpers
// touch no member, so they can run on another thread, but the snapshot must be taken before the
// downloading values are emptied.
const QChar kSeparator = QLatin1Char('/');

// The installed package as the state file records it.
struct InstalledPackage
{
    QString version;
    QString env;
    QString region;
    // Only reaches the log line of InitDataFromInstallPath; the other five values are also written
    // back to the file.
    QString installTime;
    QString mainRV;
    QString pakRV;
};

// Each object gives at most one value: the first of the six keys it holds, in this order.
void takeFirstKnownKey(const QJsonObject &object, InstalledPackage &package)
{
    // The pairs hold references to the key constants and pointers into package, so a match writes
    // straight into the caller's struct. The platform key is not among them, which is why
    // InitDataFromInstallPath leaves a stored platform alone.
    const std::pair<const QString &, QString *> keys[] = {
        {kGamePackageVersion, &package.version}, {kGamePackageEnv, &package.env},
        {kGamePackageRegion, &package.region},   {kGameInstallTime, &package.installTime},
        {kMainPackageRV, &package.mainRV},       {kPakRV, &package.pakRV},
    };
    for (const auto &[key, value] : keys) {
        if (object.contains(key)) {
            *value = object.value(key).toString();
            // Stopping here makes the table's order decide:
            // {"pakRV":"7","gamePackageVersion":"1.2"} yields version 1.2 and no pakRV, while the
            // same two keys in separate objects yield both.
            return;
        }
    }
}

// Walks the file's array in order, so when two objects carry the same key the later one wins.
// Elements that are not objects are skipped, and a value no object supplies stays empty.
InstalledPackage readInstalledPackage(const QString &path)
{
    InstalledPackage package;
    const QJsonArray array = CommonSDKTools::loadJsonFromFile(path);
    for (const QJsonValue &element : array) {
        if (element.isObject())
            takeFirstKnownKey(element.toObject(), package);
    }
    return package;
}

// Logs the game's own version text; false when the file is there but cannot be read.
bool logLocalGameVersion()
{
    // This file lies under the local data root, not under the install root, so it can be missing
    // while a game is installed.
    const QString path = QDir::toNativeSeparators(PlatformPaths::localAppDataRoot() + kSeparator + kGameFolder
                                                  + kSeparator + kSavedFolder + kSeparator + kVersionFolder
                                                  + kSeparator + kVersionTextFile);
    // A missing text counts as success, so the caller still goes on to save the state file.
    if (!QFileInfo::exists(path))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning().noquote() << "[GameSetting]" << "Failed to open file:" << path;
        return false;
    }
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    // Whitespace is removed everywhere, not just at the ends: "1.2 .3\n" is logged as "1.2.3".
    const QString version = QString::fromUtf8(file.readAll()).remove(whiteSpace);
    qInfo().noquote() << "[GameSetting] local games version:" << version;
    return true;
}

// Copies source to "<target>.tmp", flushes it and renames it over target, all under the
// target's writer lock; on failure the old target stays and the ".tmp" goes.
bool copyOver(const QString &source, const QString &target)
{
    const QString tmp = target + QStringLiteral(".tmp");
    // QFile::copy refuses to overwrite, so a ".tmp" left by an interrupted run would otherwise
    // make the copy fail.
    QFile::remove(tmp);
    bool done = QFile::copy(source, tmp);
    if (done) {
        // The scope closes the file before the rename below, because Windows can refuse to rename
        // a file that is still open. The flush comes before the rename so that the target's name
        // does not come to stand for content that has not reached the disk.
        QFile copy(tmp);
        done = copy.open(QIODevice::ReadOnly) && PlatformFiles::syncFile(copy);
    }
    QString error;
    if (done && !PlatformFiles::renameOver(tmp, target, &error)) {
        qWarning().noquote() << "moveDownloadingConfFileToFinalConfFile:" << error;
        done = false;
    }
    if (!done)
        QFile::remove(tmp);
    return done;
}

} // namespace

QString UpdateContext::installedValue(const QString &key) const
{
    const QString path = gameSetting().GameFinalConfFilePath();
    if (path.isEmpty()) {
        qInfo().noquote() << " version save failed confPath empty";
        return QString();
    }
    return CommonSDKTools::getInfoByString(path, key);
}

void UpdateContext::writeInstalledValue(const char *operation, const QString &key, const QString &value)
{
    writeValue(gameSetting().GameFinalConfFilePath(), operation, key, value);
}

// Shared by the setters of the installed values and by writeInstallCommit; operation serves only
// as the label in the log. With no file on disk, "" returns early while "1.2" is passed on to be
// written. With a file present, "" is passed on too, so a stored value can be emptied.
void UpdateContext::writeValue(const QString &path, const char *operation, const QString &key, const QString &value)
{
    if (path.isEmpty()) {
        qInfo().noquote() << " version save failed confPath empty";
        return;
    }
    // An empty value never brings a state file (or its folders) into being.
    if (!QFileInfo::exists(path) && value.isEmpty())
        return;
    qInfo().noquote().nospace() << ' ' << operation << ' ' << value;
    CommonSDKTools::updateInfoByString(path, key, value);
}

QString UpdateContext::curGamePackageVersion() const
{
    return installedValue(kGamePackageVersion);
}

QString UpdateContext::curGamePackageEnv() const
{
    return installedValue(kGamePackageEnv);
}

QString UpdateContext::curGamePackageRegion() const
{
    return installedValue(kGamePackageRegion);
}

QString UpdateContext::curGamePackagePlatform() const
{
    return installedValue(kGamePackagePlatform);
}

QString UpdateContext::curGameMainResourceRV() const
{
    return installedValue(kMainPackageRV);
}

QString UpdateContext::curGamePakRV() const
{
    return installedValue(kPakRV);
}

void UpdateContext::updateCurGamePackageVersion(const QString &value)
{
    writeInstalledValue("updateCurGamePackageVersion", kGamePackageVersion, value);
}

void UpdateContext::updateCurGamePackageEnv(const QString &value)
{
    writeInstalledValue("updateCurGamePackageEnv", kGamePackageEnv, value);
}

void UpdateContext::updateCurGamePackageRegion(const QString &value)
{
    writeInstalledValue("updateCurGamePackageRegion", kGamePackageRegion, value);
}

void UpdateContext::updateCurGamePackagePlatform(const QString &value)
{
    writeInstalledValue("updateCurGamePackagePlatform", kGamePackagePlatform, value);
}

void UpdateContext::updateCurGameMainResourceRV(const QString &value)
{
    writeInstalledValue("updateCurGameMainResourceRV", kMainPackageRV, value);
}

void UpdateContext::updateCurGamePakRV(const QString &value)
{
    writeInstalledValue("updateCurGamePakRV", kPakRV, value);
}

void UpdateContext::InitDataFromInstallPath()
{
    const QString path = gameSetting().GameFinalConfFilePath();
    if (path.isEmpty()) {
        qWarning().noquote() << "cannot find game conf file ";
        return;
    }
    qInfo().noquote() << "gameConfPath " << path;
    InstalledPackage package;
    if (QFileInfo::exists(path))
        package = readInstalledPackage(path);
    else
        qInfo().noquote() << "cannot open game conf file, file not exist " << path;
    qInfo().noquote() << "m_curGamePackageVersion:" << package.version << " m_gameInstallTime " << package.installTime
                      << " curGamePackageEnv " << package.env << " curGamePackageVersion " << package.version
                      << " curGamePackageRegion " << package.region;
    // An existing version text that cannot be opened ends the method here, before anything is
    // written back.
    if (!logLocalGameVersion())
        return;
    // The package was read in full before the first of these writes, so none of them affects what
    // the next one stores. When there was no file, the values are all empty and writeValue creates
    // nothing.
    updateCurGamePackageEnv(package.env);
    updateCurGamePackageVersion(package.version);
    updateCurGamePackageRegion(package.region);
    updateCurGameMainResourceRV(package.mainRV);
    updateCurGamePakRV(package.pakRV);
}

InstallCommitFiles UpdateContext::installCommitFiles() const
{
    InstallCommitFiles files;
    files.finalConfigPath = gameSetting().GameFinalConfFilePath();
    files.downloadingConfigPath = m_data.downloadingConfigPath;
    files.installRootPath = m_data.installRootPath;
    files.version = m_data.downloadingVersion;
    files.env = m_data.downloadingGamePackageEnv;
    files.region = m_data.downloadingGamePackageRegion;
    // Only the platform is trimmed and given a default: " pc " is committed as "pc", and "  " as
    // "nx". The other values are taken as they are.
    const QString platform = m_data.downloadingGamePackagePlatform.trimmed();
    files.platform = platform.isEmpty() ? kDefaultPlatform : platform;
    files.mainRV = m_data.downloadingMainPackageRV;
    files.pakRV = m_data.downloadingPakRV;
    files.gameStartTime = gameSetting().gameStartTime();
    // The date is fixed when the snapshot is taken, so a commit written after midnight still
    // carries the day on which it was prepared.
    files.installDate = QDate::currentDate().toString(kDateFormat);
    return files;
}

// Writes the version and install date to the final file, has saveDownloadingFields move the
// downloading copy over it, then writes the remaining values to whatever file is now in place.
// After a successful move these repeat what the copy already holds, since both come from the same
// snapshot.
bool UpdateContext::writeInstallCommit(const InstallCommitFiles &files, const SafeRemoval::FileOperations *operations)
{
    writeValue(files.finalConfigPath, "updateCurGamePackageVersion", kGamePackageVersion, files.version);
    if (files.finalConfigPath.isEmpty())
        qInfo().noquote() << " version save failed confPath empty";
    else
        CommonSDKTools::updateInfoByString(files.finalConfigPath, kGameInstallTime, files.installDate);
    const bool committed = saveDownloadingFields(files);
    writeValue(files.finalConfigPath, "updateCurGamePackageRegion", kGamePackageRegion, files.region);
    writeValue(files.finalConfigPath, "updateCurGamePackageEnv", kGamePackageEnv, files.env);
    writeValue(files.finalConfigPath, "updateCurGamePackagePlatform", kGamePackagePlatform, files.platform);
    writeValue(files.finalConfigPath, "updateCurGameMainResourceRV", kMainPackageRV, files.mainRV);
    writeValue(files.finalConfigPath, "updateCurGamePakRV", kPakRV, files.pakRV);
    // The folder holds the downloading copy and the downloaded files, so it is kept when the
    // commit did not go through. The outcome of the removal does not change the returned result.
    if (committed)
        removeDownloadingFolder(files.installRootPath, operations);
    return committed;
}

void UpdateContext::deferInstallCommitFiles(const QString &version)
{
    m_commitDeferredVersion = version;
}

bool UpdateContext::takeInstallCommitDeferred(const QString &version)
{
    // In Qt a null string equals an empty one, so without the null check an empty version would
    // match even though nothing had been deferred.
    const bool deferred = !m_commitDeferredVersion.isNull() && m_commitDeferredVersion == version;
    // The mark is cleared on a mismatch too: after deferring "1.2", asking for "1.3" gives false,
    // and asking for "1.2" afterwards also gives false.
    m_commitDeferredVersion = QString();
    return deferred;
}

// Does only the middle step of writeInstallCommit: it fills and moves the copy, without the single
// writes to the final file and without removing the Downloading folder.
bool UpdateContext::saveDownloadingDatasToConfFile()
{
    InstallCommitFiles files = installCommitFiles();
    return saveDownloadingFields(files);
}

bool UpdateContext::saveDownloadingFields(const InstallCommitFiles &files)
{
    if (files.downloadingConfigPath.isEmpty()) {
        qWarning().noquote() << "saveDownloadingDatasToConfFile: downloadingConfigPath empty";
        return false;
    }
    // The move replaces the final file as a whole, so keys that only the old file had do not
    // survive. The copy therefore receives the full set here, including the install root and the
    // start time, which writeInstallCommit does not write singly.
    const QHash<QString, QString> fields = {
        {kGamePackageEnv, files.env},
        {kGamePackageVersion, files.version},
        {kGamePackageRegion, files.region},
        {kGamePackagePlatform, files.platform},
        {kPakRV, files.pakRV},
        {kMainPackageRV, files.mainRV},
        {kVeldmarkrPath, files.installRootPath},
        {kGameStartTime, files.gameStartTime},
        {kGameInstallTime, files.installDate},
    };
    qInfo().noquote() << " saveDownloadingDatasToConfFile " << " ver " << files.version << " env " << files.env
                      << " region " << files.region << " platform " << files.platform;
    // A failed write stops before the move, so a copy with incomplete values does not replace the
    // final file.
    if (!CommonSDKTools::updateInfoStringFields(files.downloadingConfigPath, fields)) {
        qWarning().noquote() << "saveDownloadingDatasToConfFile: write failed, skip move" << files.downloadingConfigPath;
        return false;
    }
    return moveConfFile(files.downloadingConfigPath, files.finalConfigPath);
}

bool UpdateContext::moveDownloadingConfFileToFinalConfFile()
{
    return moveConfFile(m_data.downloadingConfigPath, gameSetting().GameFinalConfFilePath());
}

bool UpdateContext::moveConfFile(const QString &source, const QString &target)
{
    if (source.isEmpty() || target.isEmpty()) {
        qWarning().noquote() << "moveDownloadingConfFileToFinalConfFile: empty path src" << source << "dst" << target;
        return false;
    }
    if (!QFileInfo(source).isFile()) {
        qWarning().noquote() << "moveDownloadingConfFileToFinalConfFile: source missing or not a file:" << source;
        return false;
    }
    // A rename does not create folders, so a first install needs the Version folder made
    // beforehand. A failure here is not checked; it surfaces as a failed move below.
    const QString folder = QFileInfo(target).absolutePath();
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    // The final file is replaced in one step, never removed first: a reader or a crash in
    // between always finds a whole file. Writers of the final file wait meanwhile.
    QMutexLocker lock(&InfoFile::infoFileMutex());
    // Taken after the mutex and held until the method returns, so it covers both the rename and
    // the copy fallback. If the lock is not obtained, neither is tried and the method returns
    // false.
    const InfoFileLock fileLock(target);
    if (fileLock.isLocked() && PlatformFiles::renameOver(source, target)) {
        qInfo().noquote() << "moveDownloadingConfFileToFinalConfFile: succeed" << source << "->" << target;
        return true;
    }
    // Another file system under Downloading: copy, then take the source away.
    if (fileLock.isLocked() && copyOver(source, target) && QFile::remove(source)) {
        qInfo().noquote() << "moveDownloadingConfFileToFinalConfFile: copy+remove succeed" << source << "->" << target;
        return true;
    }
    qWarning().noquote() << "moveDownloadingConfFileToFinalConfFile: failed" << source << "->" << target;
    return false;
}

void UpdateContext::RemoveDownloadingDirectory()
{
    removeDownloadingFolder(m_data.installRootPath, nullptr);
}

void UpdateContext::removeDownloadingFolder(const QString &installRoot, const SafeRemoval::FileOperations *operations)
{
    if (installRoot.isEmpty()) {
        qWarning().noquote() << "[installing] downloadingdir remove skipped, install path empty";
        return;
    }
    const QString folder = QDir::toNativeSeparators(installRoot + kSeparator + kDownloadingFolder);
    const QFileInfo info(folder);
    // exists() follows links and is false for one whose target is gone, so the link test is needed
    // for a dangling link to be removed as well.
    if (!info.exists() && !info.isSymLink())
        return;
    bool removed = false;
    // Tested before the recursive removal, which would otherwise be handed the link's path.
    if (info.isSymLink()) {
        // Only the link goes; what it points to is not ours.
        removed = QFile::remove(folder);
    } else if (MountTable::isDriveRoot(folder)) {
        qWarning().noquote() << "[installing] downloadingdir remove skipped, path is root" << folder;
        return;
    } else {
        removed = NxSDKTools::removeDirectoryLongPathRecursively(folder, true, false, operations);
    }
    // The result is only logged; callers do not learn whether the folder is gone.
    qInfo().noquote() << "[installing] downloadingdir remove" << folder << ", is remove success: " << removed;
}
