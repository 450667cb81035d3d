#pragma once

#include "groundkit_global.h"

#include <QString>

// The shell's folders for links on this system, and the rule that makes a name a link file's
// name. Every folder is redirectable, so tests never touch the user's own desktop or menu.
class GROUNDKIT_EXPORT ShellFolders
{
public:
    // env VELDMARK_DESKTOP_DIR, else what `xdg-user-dir DESKTOP` answers, else ~/Desktop.
    static QString desktopDir();
    // $XDG_DATA_HOME/applications (else ~/.local/share/applications): the start menu.
    static QString startMenuDir();
    // What `xdg-user-dir <name>` answers (DESKTOP, DOCUMENTS, DOWNLOAD, MUSIC, PICTURES, VIDEOS,
    // PUBLICSHARE, TEMPLATES), cleaned; empty when the tool cannot tell.
    static QString xdgUserDir(const QString &name);

    // name when it can stand as one file-name component (not empty, no "/", no NUL, no leading
    // "." so neither "." nor ".." nor a hidden file), else fallback. Registry values and
    // translations become link file names only through this.
    static QString fileNameComponent(const QString &name, const QString &fallback);
};
