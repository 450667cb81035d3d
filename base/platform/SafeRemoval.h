#pragma once

#include "groundkit_global.h"

#include <QString>

// The one removal of whole folders. It refuses the folders whose loss would hurt the machine
// or the user (drive roots, the home folder, the XDG base folders, the top-level system
// folders), works relative to open folder descriptors so no path length limit applies, removes
// a symbolic link as a link without following it, and stops at mount points inside the tree.
class GROUNDKIT_EXPORT SafeRemoval
{
public:
    // The calls that remove entries. The walk goes through this interface so a test can make
    // one entry fail where permissions would not (root may remove anything).
    class FileOperations
    {
    public:
        virtual ~FileOperations() = default;
        // unlinkat(2): 0 on success, else -1 with errno set.
        virtual int unlinkAt(int folderFd, const char *name, int flags) const;
    };

    // A drive root ("/" or a mount point), the home folder, an XDG base folder, a folder that
    // holds one of those two, or a top-level system folder (/bin, /boot, /dev, /etc, /lib*,
    // /opt, /proc, /root, /run, /sbin, /srv, /sys, /tmp, /usr, /var).
    static bool isProtectedFolder(const QString &path);

    // Removes everything inside folder and then, unless keepFolder, the folder itself. Without
    // continueOnErrors the first failure ends the walk and leaves the rest in place; with it
    // the walk goes on and the failure is remembered. True only when everything that was to go
    // has gone. A protected folder, a link or anything but a folder is refused (false). A folder
    // without write permission for its owner gets it before its entries go.
    static bool removeFolder(const QString &folder, bool continueOnErrors, bool keepFolder,
                             const FileOperations *operations = nullptr);
};
