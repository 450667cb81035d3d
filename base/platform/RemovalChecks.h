#pragma once

#include "groundkit_global.h"

#include <QString>

// What a program asks of a folder before it removes it whole, beyond what SafeRemoval itself
// refuses. The installer, the uninstaller and the launcher take their folders from files the
// user can write (the uninstall entry, the game binding), so a damaged or planted value must
// never turn a removal onto the user's own folders.

// Why folder may not be removed whole, empty when it may: a folder SafeRemoval protects, an XDG
// user folder (desktop, documents, downloads, music, pictures, videos, public share,
// templates), or, when installRoot is given, the launcher's install root or a folder holding it.
GROUNDKIT_EXPORT QString folderRemovalRefusal(const QString &folder, const QString &installRoot);

// folderRemovalRefusal as a yes or no; a refusal is logged as one warning line naming what.
GROUNDKIT_EXPORT bool isSafeFolderToRemove(const QString &folder, const QString &installRoot, const QString &what);

// A version folder's name as the installer makes it: one component of letters, digits, ".", "_"
// and "-", but not "." or "..".
GROUNDKIT_EXPORT bool isSafeVersionName(const QString &name);

// Why the folder version of the installation in root is no version folder of ours to remove
// whole, empty when it is one: the name is no safe version name, the folder holds no main
// program (an empty folder, which an interrupted removal leaves, has nothing to lose), or
// folderRemovalRefusal refuses it with installRoot.
GROUNDKIT_EXPORT QString versionFolderRefusal(const QString &root, const QString &version, const QString &installRoot);
