#pragma once

#include <QString>

#include <functional>

// The folder work of a template package's installation in the launcher's application-data
// folder: finding the template in the extraction area, moving folders with retries and a copy
// as the last resort, the swap through a backup, and the removal of work folders. Nothing here
// follows a symbolic link, and every removal stays inside the folder it was meant for.
namespace TemplateFolders {

// A rename that never replaces an existing target; true when the folder moved.
using Rename = std::function<bool(const QString &from, const QString &to)>;
bool renameFolder(const QString &from, const QString &to);

// Removes the entry at path (a folder with its contents, a file, or a link as a link) when it
// lies inside root; true when nothing is left there.
bool removeEntry(const QString &path, const QString &root);

bool hasManifestJson(const QString &folder);
// "template", "template.extract" and every name ending in ".tmp" or ".old".
bool isReservedTemplateEntry(const QString &name);
// Whether the folder holds a symbolic link anywhere below it.
bool holdsSymbolicLink(const QString &folder);
// The folder of the extraction area that holds the template's "manifest.json": the area itself,
// its sub-folder named after the package, or the sub-folder with the longest name that is the
// package name or begins it followed by "_". Empty when there is none.
QString locateExtractedTemplateDir(const QString &extractRoot, const QString &packageName);

// Moves from to to, which must not exist: 8 renames with waits of 50·k ms in between, then a
// copy and the removal of the source. False when nothing moved (a partial copy may remain).
bool moveDirWithRetry(const QString &from, const QString &to, const Rename &rename = renameFolder);
bool copyDirRecursively(const QString &from, const QString &to);
// Puts ready in place of target, keeping target as "<target>.old" until ready is in place and
// moving it back when ready cannot move. False when ready is not in place.
bool swapDirIntoPlace(const QString &ready, const QString &target, const Rename &rename = renameFolder);
// Removes the extraction area and the "template_" folders of earlier layouts that belong to the
// package name.
void removeStaleTemplateDirs(const QString &appDataDir, const QString &packageName);

} // namespace TemplateFolders
