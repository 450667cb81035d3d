/*
 * Keeps the game's install root in a small JSON file and decides which folders may be used as one.
 * Reading takes the first array element through parseBinding and isValidInstallRoot, so a stored
 * path is checked against the disk on every read. Writing stores the path unchecked and replaces
 * the file by a rename under a lock. Migration joins the two: it copies a valid path from the
 * settings file when reading yields no accepted binding.
 */
#include "Common/gameinstallbindingstore.h"

#include "Game/Model/gamefolderlayout.h"

#include "commontool/CommonSDKTools.h"
#include "commontool/InfoFile.h"
#include "platform/InfoFileLock.h"
#include "platform/PlatformFiles.h"
#include "platform/ProgramNames.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMutexLocker>

namespace GameInstallBindingStore {
namespace {

const QString kBindingFileName = QStringLiteral("game_install_binding.conf.dat");
const QString kVersionKey = QStringLiteral("version");
constexpr int kBindingVersion = 1;

// Writes the array to "<file>.tmp" and renames it over the file, so the binding is never
// missing: a failure leaves the old file and removes only the ".tmp".
bool saveBindingAtomic(const QString &file, const QJsonArray &array)
{
    // Placed beside the target so that the rename stays within one file system, where it replaces
    // the old file in a single step.
    const QString temp = file + QStringLiteral(".tmp");
    QMutexLocker lock(&InfoFile::infoFileMutex());
    // The lock is taken for the final file, not the ".tmp", and is held together with the mutex
    // across both the write and the rename.
    const InfoFileLock fileLock(file);
    if (fileLock.isLocked() && CommonSDKTools::saveJsonToFile(temp, array, false)) {
        if (PlatformFiles::renameOver(temp, file))
            return true;
        qWarning().noquote() << "[GameInstallBindingStore] rename failed tmp ->" << file;
    } else {
        // Reached when the lock was not obtained as well as when writing failed.
        qWarning().noquote() << "[GameInstallBindingStore] saveJsonToFile tmp failed:" << temp;
    }
    QFile::remove(temp);
    return false;
}

} // namespace

QString bindingDir()
{
    return QDir::toNativeSeparators(QDir::cleanPath(CommonSDKTools::launcherAppDataRoot()));
}

QString bindingFilePath()
{
    return QDir::toNativeSeparators(bindingDir() + QDir::separator() + kBindingFileName);
}

bool isValidInstallRoot(const QString &path)
{
    if (path.trimmed().isEmpty())
        return false;
    const QString cleaned = QDir::cleanPath(path);
    if (cleaned.isEmpty() || cleaned == QLatin1String("."))
        return false;
    // The path is not trimmed, so " /games" with a leading space is not absolute and is refused.
    if (!QDir::isAbsolutePath(cleaned) || !QFileInfo(cleaned).isDir())
        return false;
    if (!isEmptyOrGameFolder(cleaned)) {
        qWarning().noquote() << "[GameInstallBindingStore] no game in the folder, not bound:" << cleaned;
        return false;
    }
    return true;
}

bool isEmptyOrGameFolder(const QString &folder)
{
    const QDir dir(folder);
    // Hidden and system entries count, so a folder holding only ".config" is not empty. A missing
    // folder lists nothing and would pass as empty, which is why isValidInstallRoot checks that it
    // exists first.
    if (dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return true;
    // The client the game starts from, the installed package's state file, or a download that
    // has begun: what the launcher itself puts into a game folder.
    const QString conf = GameFolderLayout::kSdkGameDataFolder + QLatin1Char('/') + GameFolderLayout::kVersionFolder
                         + QLatin1Char('/') + GameFolderLayout::kGameConfFileName;
    return QFileInfo(dir.filePath(QLatin1String(programs::kGameClient))).isFile()
           || QFileInfo(dir.filePath(conf)).isFile()
           || QFileInfo(dir.filePath(GameFolderLayout::kDownloadingFolder)).isDir();
}

bool parseBinding(const QJsonObject &object, QString *out)
{
    if (!out)
        return false;
    // A missing or non-numeric version reads as 0 and is refused; any higher version than the one
    // written here is accepted. out is left untouched on refusal.
    if (object.value(kVersionKey).toInt(0) <= 0)
        return false;
    const QString root = object.value(GameFolderLayout::kVeldmarkrPath).toString();
    if (!isValidInstallRoot(root))
        return false;
    *out = QDir::cleanPath(root);
    return true;
}

bool readVeldmarkrPath(QString *out)
{
    if (!out)
        return false;
    // Cleared first so that a false return cannot leave a stale path with the caller.
    out->clear();
    const QString file = bindingFilePath();
    if (!QFileInfo::exists(file))
        return false;
    const QJsonArray array = CommonSDKTools::loadJsonFromFile(file);
    if (array.isEmpty() || !array.first().isObject())
        return false;
    return parseBinding(array.first().toObject(), out);
}

bool writeVeldmarkrPath(const QString &path)
{
    const QString dir = bindingDir();
    if (!QDir().mkpath(dir)) {
        qWarning().noquote() << "[GameInstallBindingStore] mkpath failed:" << dir;
        return false;
    }
    // An empty path is stored like any other; parseBinding refuses it on the next read, and that
    // is how unbinding works.
    const QJsonObject binding{{kVersionKey, kBindingVersion}, {GameFolderLayout::kVeldmarkrPath, path}};
    return saveBindingAtomic(bindingFilePath(), QJsonArray{binding});
}

bool readPathFromAppConf(const QString &settingsPath, QString *out)
{
    if (!out)
        return false;
    out->clear();
    const QJsonArray array = CommonSDKTools::loadJsonFromFile(settingsPath);
    for (const QJsonValue &element : array) {
        const QJsonObject object = element.toObject();
        // The first object holding the key decides, even when its value is not a string: the
        // result is then true with an empty path, so callers must validate it.
        if (element.isObject() && object.contains(GameFolderLayout::kVeldmarkrPath)) {
            *out = object.value(GameFolderLayout::kVeldmarkrPath).toString();
            return true;
        }
    }
    return false;
}

void migrateFromAppConfIfNeeded(const QString &settingsPath)
{
    QString bound;
    // A binding whose folder has since disappeared is not accepted by the read, so the settings
    // path may replace it here. The same holds after unbinding with an empty path.
    if (readVeldmarkrPath(&bound))
        return;
    QString fromSettings;
    if (!readPathFromAppConf(settingsPath, &fromSettings) || !isValidInstallRoot(fromSettings))
        return;
    if (!writeVeldmarkrPath(QDir::cleanPath(fromSettings)))
        qWarning().noquote() << "[GameInstallBindingStore] migrate write failed";
}

} // namespace GameInstallBindingStore
