#pragma once

#include "groundkit_global.h"

#include <QString>

// The folders the system writes to, each redirectable through its environment variable so
// tests and demos never touch the user's real folders.
class GROUNDKIT_EXPORT PlatformPaths
{
public:
    // %APPDATA%: env APPDATA, else the generic data location.
    static QString appDataRoot();
    // %LOCALAPPDATA%, the root of the game's local data: env LOCALAPPDATA, else $XDG_DATA_HOME
    // (else ~/.local/share). An empty variable counts as unset.
    static QString localAppDataRoot();
    // %ProgramData%: env ProgramData, else the same root as appDataRoot().
    static QString programDataRoot();
    // Root of the INI-backed registry: env VELDMARK_REGISTRY_ROOT, else
    // $XDG_CONFIG_HOME/Nimbral/registry.
    static QString registryRoot();
    // Per-user folder for locks and local sockets, created 0700. Env VELDMARK_RUNTIME_DIR,
    // else $XDG_RUNTIME_DIR/VeldmarkLauncherGlobal, else /tmp/VeldmarkLauncherGlobal-<uid>.
    // Empty when the folder cannot be made or belongs to someone else (or is a link).
    static QString runtimeDir();
    // The same, with the reason in error (the folder's path and what is wrong with it) when
    // the answer is empty.
    static QString runtimeDir(QString *error);
    // The parent of default install folders (%ProgramFiles%): env ProgramFiles, else
    // $XDG_DATA_HOME/Programs (else ~/.local/share/Programs), a per-user place beside, never
    // equal to, the launcher's own data folder.
    static QString programFilesRoot();
    // Folder for temporary files: QDir::tempPath(), which honours TMPDIR.
    static QString tempRoot();
    // $XDG_CONFIG_HOME, else ~/.config.
    static QString configHome();
    // The running program's own folder: env VELDMARK_PROGRAM_DIR when set, else the folder of
    // the executable. Needs no application object.
    static QString programDir();

    // Creates the folder (and parents) if needed, with mode 0700 on the last component, and
    // checks that it is a real folder owned by this user with no access for others.
    static bool ensurePrivateFolder(const QString &path, QString *error = nullptr);
};
