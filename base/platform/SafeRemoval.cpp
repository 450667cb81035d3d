/*
 * Empties a folder tree and, unless told to keep it, removes the top folder too. removeFolder
 * first turns away protected folders, then opens the top folder and hands its descriptor to a
 * Walk, which goes down depth first. Below the top, entries are looked at, opened and unlinked
 * relative to an open parent descriptor, so renaming a folder higher up cannot redirect the work.
 * The path strings carried along serve the log and the mount point lookup. A failure is logged
 * where it happens and comes back as false; continueOnErrors decides whether the walk goes on
 * after it.
 */
#include "platform/SafeRemoval.h"

#include "platform/MountTable.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const QStringList kSystemFolders = {
    QStringLiteral("bin"), QStringLiteral("boot"), QStringLiteral("dev"), QStringLiteral("etc"),
    QStringLiteral("opt"), QStringLiteral("proc"), QStringLiteral("root"), QStringLiteral("run"),
    QStringLiteral("sbin"), QStringLiteral("srv"), QStringLiteral("sys"), QStringLiteral("tmp"),
    QStringLiteral("usr"), QStringLiteral("var")};

bool isTopLevelSystemFolder(const QString &cleanPath)
{
    // A last slash at index 0 means a single component: "/usr" goes on to the name test, while
    // "/usr/share" has its last slash at index 4 and is not a top-level folder.
    if (!cleanPath.startsWith(QLatin1Char('/')) || cleanPath.lastIndexOf(QLatin1Char('/')) != 0)
        return false;
    const QString name = cleanPath.mid(1);
    return kSystemFolders.contains(name) || name.startsWith(QLatin1String("lib"));
}

QString envOr(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name);
    // A variable that is set but empty takes the fallback as well.
    return value.isEmpty() ? fallback : value;
}

QStringList envList(const char *name, const QString &fallback)
{
    return envOr(name, fallback).split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// The home folder and the XDG base folders, with their defaults when a variable is unset.
QStringList userBaseFolders()
{
    const QString home = QDir::homePath();
    QStringList folders = {home,
                           envOr("XDG_DATA_HOME", home + QStringLiteral("/.local/share")),
                           envOr("XDG_CONFIG_HOME", home + QStringLiteral("/.config")),
                           envOr("XDG_CACHE_HOME", home + QStringLiteral("/.cache")),
                           envOr("XDG_STATE_HOME", home + QStringLiteral("/.local/state"))};
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The runtime folder has no default, so it is protected only when the variable names one.
    if (!runtime.isEmpty())
        folders.append(runtime);
    folders += envList("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
    folders += envList("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
    return folders;
}

bool holdsOrIs(const QString &folder, const QString &path)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

void warnWithCode(const char *what, const QString &path, int code)
{
    qWarning().noquote() << what << path << ", error code:" << code << ", error message:" << systemText(code);
}

QString shownPath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// One removal: the calls, the flags and the file system and mount points of the top folder.
class Walk
{
public:
    Walk(const SafeRemoval::FileOperations &operations, bool continueOnErrors, dev_t device, int workers)
        : m_operations(operations)
        , m_continue(continueOnErrors)
        , m_tree(device)
        , m_workers(std::max(1, workers))
    {
    }

    // Removes the entries of the open folder fd; shown is its path for the log, real its
    // canonical path (no link is followed below the top, so the names extend it).
    bool emptyFolder(int fd, const QString &shown, const QString &real) const
    {
        // Unlinking an entry needs write permission on the folder that holds it, so this comes
        // before the first removal. A failed change is not reported here; the unlinks that then
        // fail are.
        grantOwnerWrite(fd);
        // The names are collected before anything is unlinked, so removals cannot disturb the
        // directory reading.
        std::vector<QByteArray> names;
        if (!SafeRemoval::Tree::listNames(fd, &names)) {
            const int code = errno;
            warnWithCode("[RemoveDir] FindFirstFileW failed, path:", shownPath(shown + QStringLiteral("/*")), code);
            return false;
        }
        bool ok = true;
        std::vector<Entry> files;
        for (const QByteArray &name : names) {
            const QString entry = QFile::decodeName(name);
            Entry one{name, shown + QLatin1Char('/') + entry, real + QLatin1Char('/') + entry};
            // With one worker this stays true and each entry goes straight to removeEntry. With
            // more, plain entries are put aside for unlinkTogether, and subfolders are still
            // walked here, one after another. False means isPlainEntry has already logged the
            // failure, so removeEntry is not tried again.
            bool removed = true;
            if (m_workers > 1 && isPlainEntry(fd, one, &removed))
                files.push_back(std::move(one));
            else if (!removed || !removeEntry(fd, one.name, one.shown, one.real))
                ok = false;
            // Stopping here also leaves the files gathered so far in place.
            if (!ok && !m_continue)
                return false;
        }
        // The call stands before ok on purpose: the other way round, an earlier failure would skip
        // the gathered files even with continueOnErrors.
        return unlinkTogether(fd, files) && ok;
    }

private:
    struct Entry
    {
        QByteArray name;
        QString shown;
        QString real;
    };

    // Whether the entry is anything but a folder (a file or a link), to be unlinked with the
    // others; false with *ok false when it cannot be looked at, with *ok true when it is a
    // folder or already gone (the serial walk then handles it).
    bool isPlainEntry(int fd, const Entry &entry, bool *ok) const
    {
        struct stat st;
        if (::fstatat(fd, entry.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // errno is copied first because logging may change it.
            const int code = errno;
            *ok = code == ENOENT;
            if (!*ok)
                warnWithCode("[RemoveDir] Failed to remove file:", shownPath(entry.shown), code);
            return false;
        }
        return !S_ISDIR(st.st_mode);
    }

    // The plain entries of one folder, unlinked by several threads at once: where freed blocks
    // are discarded as they are freed, each unlink waits for the disk, and the waits overlap.
    // Without continueOnErrors a failure stops the threads from taking more entries.
    bool unlinkTogether(int fd, const std::vector<Entry> &files) const
    {
        // Each thread draws its next index from this counter, so no file is taken twice.
        std::atomic<size_t> next{0};
        std::atomic<bool> failed{false};
        const auto work = [&] {
            for (size_t i = next++; i < files.size() && (m_continue || !failed); i = next++) {
                // With several workers this runs on several threads at once, so the operations
                // object must bear concurrent calls.
                if (m_operations.unlinkAt(fd, files[i].name.constData(), 0) == 0)
                    continue;
                const int code = errno;
                warnWithCode("[RemoveDir] Failed to remove file:", shownPath(files[i].shown), code);
                failed = true;
            }
        };
        std::vector<std::thread> helpers;
        // The calling thread is one of the workers: 8 workers and 3 files give 3 threads, that is
        // 2 helpers and this one. With no files no helper starts and work() returns at once.
        const size_t threads = std::min(size_t(m_workers), files.size());
        for (size_t t = 1; t < threads; ++t)
            helpers.emplace_back(work);
        work();
        // The helpers hold references to next, failed and files, so they must end before this
        // method returns.
        for (std::thread &helper : helpers)
            helper.join();
        return !failed;
    }

    static void grantOwnerWrite(int fd)
    {
        struct stat st;
        // The mask keeps the permission bits and drops the file type; a folder with mode 0555
        // becomes 0755.
        if (::fstat(fd, &st) == 0 && !(st.st_mode & S_IWUSR))
            ::fchmod(fd, (st.st_mode & 07777) | S_IWUSR);
    }

    bool removeEntry(int fd, const QByteArray &name, const QString &shown, const QString &real) const
    {
        struct stat st;
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int code = errno;
            if (code == ENOENT)
                return true; // gone already
            warnWithCode("[RemoveDir] Failed to remove file:", shownPath(shown), code);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            if (removeSubfolder(fd, name, st, shown, real))
                return true;
            qWarning().noquote() << "[RemoveDir] Failed to remove subdirectory:" << shownPath(shown);
            return false;
        }
        if (m_operations.unlinkAt(fd, name.constData(), 0) != 0) {
            const int code = errno;
            warnWithCode("[RemoveDir] Failed to remove file:", shownPath(shown), code);
            return false;
        }
        return true;
    }

    bool removeSubfolder(int fd, const QByteArray &name, const struct stat &st, const QString &shown,
                         const QString &real) const
    {
        // Checked before the subfolder is opened, so nothing inside a mounted file system is
        // touched.
        if (m_tree.isOtherFileSystem(st, real)) {
            qWarning().noquote() << "[RemoveDir] not crossing into another file system:" << shownPath(shown);
            return false;
        }
        // The entry may have been swapped between the look and the open.
        const int subFd = SafeRemoval::Tree::openFolder(fd, name, st);
        if (subFd < 0) {
            const int code = errno;
            // ESTALE comes from openFolder when the entry is no longer the one looked at;
            // removeEntry's warning then stands alone.
            if (code != ESTALE)
                warnWithCode("[RemoveDir] FindFirstFileW failed, path:", shownPath(shown + QStringLiteral("/*")), code);
            return false;
        }
        const bool emptied = emptyFolder(subFd, shown, real);
        ::close(subFd);
        // With continueOnErrors the folder is still tried after a failure inside it. If entries
        // remain, that call fails and is logged too.
        if (!emptied && !m_continue)
            return false;
        if (m_operations.unlinkAt(fd, name.constData(), AT_REMOVEDIR) != 0) {
            const int code = errno;
            warnWithCode("[RemoveDir] RemoveDirectory failed:", shownPath(shown), code);
            return false;
        }
        return emptied;
    }

    // Held by reference, so the operations must outlive the walk.
    const SafeRemoval::FileOperations &m_operations;
    const bool m_continue;
    const SafeRemoval::Tree m_tree;
    const int m_workers;
};

} // namespace

SafeRemoval::Tree::Tree(dev_t device)
    : m_device(device)
{
    // The mount table is read once per Tree; a mount made later is noticed only by its device
    // number.
    for (const MountTable::Mount &mount : MountTable::read())
        m_mountPoints.insert(QDir::cleanPath(mount.mountPoint));
}

bool SafeRemoval::Tree::isOtherFileSystem(const struct stat &st, const QString &real) const
{
    // A bind mount from the same file system has the same device number, so only the list of mount
    // points reveals it. The lookup is by exact text, which is why real must be the canonical
    // path.
    return st.st_dev != m_device || m_mountPoints.contains(real);
}

// The names in byte order, so a walk that stops early stops at a predictable place.
bool SafeRemoval::Tree::listNames(int fd, std::vector<QByteArray> *names)
{
    // A fresh descriptor is opened because closedir() closes the one given to fdopendir(), while
    // the caller still needs fd for its unlinks.
    const int listFd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return false;
    DIR *dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return false;
    }
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names->push_back(QByteArray(entry->d_name));
    }
    ::closedir(dir);
    std::sort(names->begin(), names->end());
    return true;
}

int SafeRemoval::Tree::openFolder(int fd, const QByteArray &name, const struct stat &expected)
{
    // O_NOFOLLOW makes the open fail if a link has taken the folder's place; the device and inode
    // comparison below catches a different folder under the same name.
    const int subFd = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (subFd < 0)
        return -1;
    struct stat opened;
    if (::fstat(subFd, &opened) != 0 || opened.st_dev != expected.st_dev || opened.st_ino != expected.st_ino) {
        ::close(subFd);
        // Set after close(), which could overwrite errno.
        errno = ESTALE;
        return -1;
    }
    return subFd;
}

int SafeRemoval::FileOperations::unlinkAt(int folderFd, const char *name, int flags) const
{
    // Flags of 0 remove a file or link, AT_REMOVEDIR an empty folder. Callers read errno right
    // after a failure.
    return ::unlinkat(folderFd, name, flags);
}

bool SafeRemoval::isProtectedFolder(const QString &path)
{
    // Both spellings are tested, the cleaned path as given and the comparable one, so neither a
    // link nor its target gets past on its other name.
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QString real = MountTable::comparablePath(path);
    if (MountTable::isDriveRoot(path) || isTopLevelSystemFolder(clean) || isTopLevelSystemFolder(real))
        return true;
    const QStringList folders = userBaseFolders();
    for (const QString &folder : folders) {
        const QString protectedFolder = MountTable::comparablePath(folder);
        // This refuses a base folder and whatever holds it, not what lies inside: with the home
        // folder /home/user, /home is refused, while /home/user/games passes unless another base
        // folder is there.
        if (holdsOrIs(clean, protectedFolder) || holdsOrIs(real, protectedFolder))
            return true;
    }
    return false;
}

bool SafeRemoval::removeFolder(const QString &folder, bool continueOnErrors, bool keepFolder,
                               const FileOperations *operations, int workers)
{
    static const FileOperations systemOperations{};
    const FileOperations &calls = operations ? *operations : systemOperations;
    // A trailing separator would make the open below follow a link in the last place.
    const QString path = QDir::cleanPath(folder);
    if (path.isEmpty()) {
        warnWithCode("[RemoveDir] FindFirstFileW failed, path:", QStringLiteral("/*"), ENOENT);
        return false;
    }
    if (isProtectedFolder(path)) {
        qWarning().noquote() << "[RemoveDir] refusing to remove a protected folder:" << shownPath(folder);
        return false;
    }
    const QByteArray encoded = QFile::encodeName(path);
    // If the top folder is itself a link, the open fails and the link's target is left alone.
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        const int code = errno;
        if (fd >= 0)
            ::close(fd);
        warnWithCode("[RemoveDir] FindFirstFileW failed, path:", shownPath(path + QStringLiteral("/*")), code);
        return false;
    }
    // The top folder's device sets the boundary that the walk does not cross.
    const Walk walk(calls, continueOnErrors, st.st_dev, workers);
    const bool emptied = walk.emptyFolder(fd, path, MountTable::comparablePath(path));
    ::close(fd);
    // With keepFolder the result tells whether the folder was emptied. Otherwise the top folder is
    // tried when emptying succeeded or continueOnErrors is set.
    if (keepFolder || (!emptied && !continueOnErrors))
        return emptied;
    if (calls.unlinkAt(AT_FDCWD, encoded.constData(), AT_REMOVEDIR) != 0) {
        const int code = errno;
        warnWithCode("[RemoveDir] RemoveDirectory failed:", shownPath(path), code);
        return false;
    }
    // Still false if something inside failed, even when the top folder itself could be removed.
    return emptied;
}
