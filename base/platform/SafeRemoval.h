#pragma once

#include "groundkit_global.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <sys/stat.h>
#include <vector>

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

    // The steps of the walk, for a removal that lists a tree first and removes it later (the
    // uninstaller's list with progress): the same rules on the same calls.
    class Tree
    {
    public:
        // The tree of a folder on device: its mount points are read once, here.
        explicit Tree(dev_t device);
        // An entry below the top that is on another device or a mount point (real is its path
        // with the top's canonical path in front): the walk does not go into it.
        bool isOtherFileSystem(const struct stat &st, const QString &real) const;
        // The names in the open folder fd, "." and ".." left out, in byte order; false when the
        // folder cannot be read (errno set).
        static bool listNames(int fd, std::vector<QByteArray> *names);
        // Opens the folder name of the open folder fd without following a link, and only when
        // it is still the folder expected (device and inode): a descriptor, or -1 with errno set
        // (ELOOP for a link, ESTALE for another folder in its place).
        static int openFolder(int fd, const QByteArray &name, const struct stat &expected);

    private:
        dev_t m_device;
        QSet<QString> m_mountPoints;
    };

    // A drive root ("/" or a mount point), the home folder, an XDG base folder, a folder that
    // holds one of those two, or a top-level system folder (/bin, /boot, /dev, /etc, /lib*,
    // /opt, /proc, /root, /run, /sbin, /srv, /sys, /tmp, /usr, /var).
    static bool isProtectedFolder(const QString &path);

    // Removes everything inside folder and then, unless keepFolder, the folder itself. Without
    // continueOnErrors the first failure ends the walk and leaves the rest in place; with it
    // the walk goes on and the failure is remembered. True only when everything that was to go
    // has gone. A protected folder, a link or anything but a folder is refused (false). A folder
    // without write permission for its owner gets it before its entries go. With more than one
    // worker the files of each folder are unlinked by that many threads at once, in no fixed
    // order (a failure without continueOnErrors then leaves an unpredictable rest in place).
    static bool removeFolder(const QString &folder, bool continueOnErrors, bool keepFolder,
                             const FileOperations *operations = nullptr, int workers = 1);
};
