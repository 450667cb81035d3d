/*
 * Finds, moves, copies and removes template folders on disk. swapDirIntoPlace sets the current
 * folder aside as a backup, brings the ready one in through moveDirWithRetry and moves the backup
 * back on failure. moveDirWithRetry tries the given rename and then falls back on
 * copyDirRecursively. Folders are removed through removeEntry, which first checks that the entry's
 * parent lies inside a given root. The waits between renames block the calling thread.
 */
#include "NetWork/TemplateFolders.h"

#include "platform/PlatformFiles.h"
#include "platform/SafePath.h"
#include "platform/SafeRemoval.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace TemplateFolders {

namespace {

const QString kManifest = QStringLiteral("manifest.json");
const QString kTemplate = QStringLiteral("template");
const QString kExtract = QStringLiteral("template.extract");
const QString kStalePrefix = QStringLiteral("template_");
// Eight failed attempts wait 50 + 100 + ... + 400 = 1800 ms in all before the copy starts.
constexpr int kRenameAttempts = 8;
constexpr int kRetryStepMs = 50;

QString joined(const QString &folder, const QString &name)
{
    return QDir::toNativeSeparators(folder + QDir::separator() + name);
}

// The entry itself may be a link (it is removed as one); the folder that holds it must be root
// or lie inside it without a link leading out.
bool isEntryInside(const QString &path, const QString &root)
{
    const QFileInfo entry(path);
    const QString name = entry.fileName();
    // An empty name comes from a path that ends in a separator; "." and ".." would name the folder
    // itself or the one above it, so all three are refused, as is an empty root.
    return !root.isEmpty() && !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && SafePath::isInside(root, entry.absolutePath());
}

// Something at path, a dangling link included.
bool entryExists(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows a link and is false when its target is gone, hence the second test.
    return info.exists() || info.isSymLink();
}

QString parentOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

// The sub-folders of folder, by name, without links.
QStringList subFolders(const QString &folder)
{
    QStringList names;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                                                             QDir::Name);
    for (const QFileInfo &entry : entries) {
        // The Dirs filter also lists links that lead to folders, so they are dropped here.
        if (!entry.isSymLink())
            names.append(entry.fileName());
    }
    return names;
}

bool belongsToPackage(const QString &folderName, const QString &packageName)
{
    // The "_" keeps a match on whole name parts: package "template_12_3" belongs to folder
    // "template_12" but not to "template_1".
    return packageName == folderName || packageName.startsWith(folderName + QLatin1Char('_'));
}

} // namespace

bool renameFolder(const QString &from, const QString &to)
{
    return PlatformFiles::renameNoReplace(from, to);
}

bool removeEntry(const QString &path, const QString &root)
{
    if (!entryExists(path))
        return true;
    if (!isEntryInside(path, root)) {
        qWarning().noquote() << "[NxSDKRequestSourceInfo] refusing to remove outside" << root << ":" << path;
        return false;
    }
    const QFileInfo info(path);
    // The link test comes first because isDir() follows links: a link to a folder must go as a
    // link, with its target's contents left alone.
    if (info.isSymLink() || !info.isDir())
        return QFile::remove(path);
    return SafeRemoval::removeFolder(path, false, false);
}

bool hasManifestJson(const QString &folder)
{
    const QFileInfo manifest(joined(folder, kManifest));
    // isFile() is also true for a link to a file, so a linked manifest has to be refused
    // separately.
    return manifest.isFile() && !manifest.isSymLink();
}

bool isReservedTemplateEntry(const QString &name)
{
    // ".old" is the suffix of swapDirIntoPlace's backups, so a leftover backup is never picked as
    // a template. The comparison is case-sensitive.
    return name == kTemplate || name == kExtract || name.endsWith(QLatin1String(".tmp"))
           || name.endsWith(QLatin1String(".old"));
}

bool holdsSymbolicLink(const QString &folder)
{
    // The iterator reports links without descending into them, and the System flag makes it list
    // dangling ones too. The folder itself is not tested, only what lies below it.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileInfo().isSymLink())
            return true;
    }
    return false;
}

QString locateExtractedTemplateDir(const QString &extractRoot, const QString &packageName)
{
    if (hasManifestJson(extractRoot))
        return extractRoot;
    if (packageName.isEmpty())
        return QString();
    const QString named = joined(extractRoot, packageName);
    if (hasManifestJson(named))
        return named;
    // The longest match wins: for package "a_b_c" with folders "a" and "a_b", both holding a
    // manifest, "a_b" is taken. Without the reserved-name test a folder "template" would match any
    // package beginning with "template_".
    QString best;
    for (const QString &name : subFolders(extractRoot)) {
        if (isReservedTemplateEntry(name) || !belongsToPackage(name, packageName))
            continue;
        if (name.size() > best.size() && hasManifestJson(joined(extractRoot, name)))
            best = name;
    }
    return best.isEmpty() ? QString() : joined(extractRoot, best);
}

bool moveDirWithRetry(const QString &from, const QString &to, const Rename &rename)
{
    // An existing target is refused before anything is tried, since the copy below would otherwise
    // mix its files with those already there.
    if (from.isEmpty() || to.isEmpty() || entryExists(to))
        return false;
    for (int attempt = 1; attempt <= kRenameAttempts; ++attempt) {
        if (rename(from, to))
            return true;
        QThread::msleep(kRetryStepMs * attempt);
    }
    // A failed copy leaves the source whole and may leave part of it at the target, which the
    // caller has to clear, as swapDirIntoPlace does.
    if (!copyDirRecursively(from, to))
        return false;
    // The source goes only after a complete copy; the result then tells whether the target is
    // there, not whether the source is gone.
    removeEntry(from, parentOf(from));
    return entryExists(to);
}

bool copyDirRecursively(const QString &from, const QString &to)
{
    // Stops at the first failure and leaves what was copied so far. A link at any depth makes the
    // whole copy fail rather than being followed or skipped.
    const QFileInfo source(from);
    if (!source.isDir() || source.isSymLink() || !QDir().mkpath(to))
        return false;
    const QFileInfoList entries =
        QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString target = joined(to, entry.fileName());
        if (entry.isSymLink())
            return false;
        if (entry.isDir()) {
            if (!copyDirRecursively(entry.filePath(), target))
                return false;
            continue;
        }
        // QFile::copy does not overwrite, so an older file has to go first; the link test also
        // catches a dangling link, which exists() misses.
        if (QFileInfo(target).isSymLink() || QFileInfo::exists(target))
            QFile::remove(target);
        if (!QFile::copy(entry.filePath(), target))
            return false;
    }
    return true;
}

bool swapDirIntoPlace(const QString &ready, const QString &target, const Rename &rename)
{
    const QString root = parentOf(target);
    const QString backup = target + QStringLiteral(".old");
    // A backup left by an earlier run would make the move below refuse its target.
    removeEntry(backup, root);
    const bool hadTarget = entryExists(target);
    if (hadTarget && !moveDirWithRetry(target, backup, rename)) {
        // A copy that stopped half-way is no backup.
        removeEntry(backup, root);
        qWarning().noquote() << "[NxSDKRequestSourceInfo] backup old template failed:" << target + QStringLiteral("->") + backup;
        return false;
    }
    // The backup is dropped only once the new folder is in place; until then it is the one copy of
    // the old template.
    if (moveDirWithRetry(ready, target, rename)) {
        removeEntry(backup, root);
        return true;
    }
    qWarning().noquote() << "[NxSDKRequestSourceInfo] move ready template failed:" << ready + QStringLiteral("->") + target;
    if (hadTarget) {
        // A copy that stopped half-way leaves a partial target: it must go before the backup
        // can move back under its own name.
        removeEntry(target, root);
        moveDirWithRetry(backup, target, rename);
    }
    return false;
}

void removeStaleTemplateDirs(const QString &appDataDir, const QString &packageName)
{
    if (appDataDir.isEmpty())
        return;
    // The extraction area goes whatever the package name is; the folders below need a name to
    // match against.
    removeEntry(joined(appDataDir, kExtract), appDataDir);
    if (packageName.isEmpty())
        return;
    for (const QString &name : subFolders(appDataDir)) {
        // For package "template_12_3" this removes "template_12" and "template_12_3" but keeps
        // "template_7".
        if (!isReservedTemplateEntry(name) && name.startsWith(kStalePrefix) && belongsToPackage(name, packageName))
            removeEntry(joined(appDataDir, name), appDataDir);
    }
}

} // namespace TemplateFolders
