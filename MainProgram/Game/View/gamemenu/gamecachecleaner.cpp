/*
 * Empties a game's caches in three steps and logs how long each took. clear first lets the game
 * drop its own partial downloads, then removes the pak store, then walks the Saved folder entry by
 * entry. A step that fails does not stop the next one; failures are gathered and decide the result
 * at the end. The two folders removed here are checked against the game root before anything in
 * them is deleted.
 */
#include "Game/View/gamemenu/gamecachecleaner.h"

#include "GameStateSource.h"
#include "NxSDKTools/NxSDKTools.h"
#include "platform/SafePath.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtDebug>

namespace {

// Names that removeSavedEntry passes over. They count for folders only: a plain file called "Paks"
// is still removed.
const QSet<QString> &keptSavedFolders()
{
    static const QSet<QString> names{QStringLiteral("Env"), QStringLiteral("Version"),
                                     QStringLiteral("PersistentDownloadDir"), QStringLiteral("Paks")};
    return names;
}

// Keeps the fraction that a whole-millisecond count would lose: 2500000 ns gives 2.5.
double elapsedMs(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// The folder that holds path lies inside root without a link leading out on the way.
bool parentInsideRoot(const QString &root, const QString &path)
{
    // The parent is tested rather than the path itself, so that a link as last part is not
    // followed here; the callers deal with that case themselves. An empty root holds nothing.
    return !root.isEmpty() && SafePath::isInside(root, QFileInfo(path).path());
}

} // namespace

// The pointer is kept and never deleted here, so a non-null table must outlive the cleaner. It
// reaches just the removal of folders inside Saved; the pak store goes through QDir and QFile.
GameCacheCleaner::GameCacheCleaner(const SafeRemoval::FileOperations *operations)
    : m_operations(operations)
{
}

bool GameCacheCleaner::clear(GameStateSource &game) const
{
    QElapsedTimer total;
    total.start();
    // Built for the log alone; the game finds its download data by itself.
    const QString downloading =
        QDir::toNativeSeparators(game.installRootPath() + QDir::separator() + QStringLiteral("Downloading"));
    qInfo() << "[ClearCache] clear Downloading dir:" << downloading;
    QElapsedTimer step;
    step.start();
    // Gives back nothing that is used here, so the result of clear does not cover this step.
    game.clearDownloadingData();
    qInfo() << "[ClearCache] ClearDownloading duration_ms:" << elapsedMs(step);

    const QString root = game.veldmarkPath();
    const QString pakPath = game.gamePaksDir();
    step.restart();
    // Stays false when the store path is empty, which makes the whole run a failure although Saved
    // is still cleaned.
    bool pakRemoved = false;
    if (pakPath.isEmpty()) {
        qWarning() << "[ClearCache] game pak store path is empty";
    } else {
        qInfo() << "[ClearCache] remove game pak store dir:" << pakPath;
        pakRemoved = removePakStore(pakPath, root);
        if (pakRemoved)
            qInfo() << "[ClearCache] removed game pak store dir:" << pakPath;
        else
            qWarning() << "[ClearCache] remove game pak store dir failed:" << pakPath;
    }
    qInfo() << "[ClearCache] remove pak store duration_ms:" << elapsedMs(step);

    SavedCounts counts;
    QString savedPath;
    const bool savedCleared = clearSaved(root, counts, savedPath);
    const bool success = !pakPath.isEmpty() && pakRemoved && savedCleared;
    qInfo() << "[ClearCache] finished, success:" << success << "total duration_ms:" << elapsedMs(total)
            << "pak path:" << pakPath << "pak removed:" << pakRemoved << "saved path:" << savedPath
            << "saved removed:" << counts.removed << "saved skipped:" << counts.skipped
            << "saved failed:" << counts.failed;
    return success;
}

// Deletes the store only if its parent folder passes the root check, so a wrong path from the game
// cannot take other folders with it.
bool GameCacheCleaner::removePakStore(const QString &path, const QString &root) const
{
    if (!parentInsideRoot(root, path)) {
        qWarning() << "[ClearCache] pak store lies outside the game folder, left alone:" << path;
        return false;
    }
    const QFileInfo store(path);
    // A store that is itself a link goes as a link; its target is not the game's.
    if (store.isSymLink())
        return QFile::remove(path);
    // A store that is already gone counts as removed, since removeRecursively returns true for a
    // missing folder.
    return QDir(path).removeRecursively();
}

// Fills counts and savedPath for the summary line in clear. savedPath stays empty if root is
// empty.
bool GameCacheCleaner::clearSaved(const QString &root, SavedCounts &counts, QString &savedPath) const
{
    QElapsedTimer timer;
    timer.start();
    if (root.isEmpty()) {
        qWarning() << "[ClearCache] game path is empty, skip Saved cleanup";
        return false;
    }
    savedPath = QDir::toNativeSeparators(root + QDir::separator() + QStringLiteral("Veldmark") + QDir::separator()
                                         + QStringLiteral("Saved"));
    qInfo() << "[ClearCache] start clear Saved, path:" << savedPath;
    const QFileInfo saved(savedPath);
    bool outcome = true;
    // A Saved folder that is itself a link is refused wherever it points, because listing it would
    // delete entries in the link's target.
    if (saved.isSymLink() || (saved.exists() && !parentInsideRoot(root, savedPath))) {
        qWarning() << "[ClearCache] Saved leads outside the game folder, left alone:" << savedPath;
        outcome = false;
    } else if (!saved.isDir()) {
        // A missing folder leaves nothing to clean, so outcome stays true.
        qWarning() << "[ClearCache] Saved directory does not exist, skip:" << savedPath;
    } else {
        // Hidden and system entries have to be asked for, or they would stay behind uncounted. The
        // list is complete before the first removal, so deleting does not disturb the loop.
        const QFileInfoList entries = QDir(savedPath).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QFileInfo &entry : entries) {
            // isDir() follows a symbolic link to its target, so the second test is what keeps a
            // linked folder from being emptied.
            const bool isFolder = entry.isDir() && !entry.isSymLink();
            removeSavedEntry(entry.fileName(), QDir::toNativeSeparators(entry.absoluteFilePath()), isFolder, counts);
        }
        // Skipped folders do not matter here; one failed entry is enough for false.
        outcome = counts.failed == 0;
    }
    qInfo() << "[ClearCache] clear Saved duration_ms:" << elapsedMs(timer);
    return outcome;
}

void GameCacheCleaner::removeSavedEntry(const QString &name, const QString &path, bool isFolder,
                                        SavedCounts &counts) const
{
    if (isFolder && keptSavedFolders().contains(name)) {
        ++counts.skipped;
        qInfo() << "[ClearCache] skip whitelist dir:" << name << "path:" << path;
        return;
    }
    if (isFolder) {
        if (NxSDKTools::removeDirectoryLongPathRecursively(path, false, false, m_operations)) {
            ++counts.removed;
            qInfo() << "[ClearCache] removed dir:" << name << path;
        } else {
            ++counts.failed;
            qWarning() << "[ClearCache] remove dir failed:" << name << path;
        }
        return;
    }
    // Files and links of any kind: a link goes as a link, its target stays.
    if (QFile::remove(path)) {
        ++counts.removed;
        qInfo() << "[ClearCache] removed file:" << name << path;
    } else {
        ++counts.failed;
        qWarning() << "[ClearCache] remove file failed:" << name << path;
    }
}
