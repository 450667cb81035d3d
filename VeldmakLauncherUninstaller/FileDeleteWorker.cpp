/*
 * Walks the given paths into one flat list, then removes that list entry by entry through folder
 * descriptors. startDelete lets listRoot and listFolder fill entries, roots and folders; after
 * that removeEntry gets the parent descriptor from FolderChain, compares what stands there with
 * what the walk saw, and unlinks it. FolderChain reads roots and folders by reference, so both
 * must stay unchanged while it lives. Cancelling only sets a flag, which is looked at between
 * steps.
 */
#include "FileDeleteWorker.h"

#include "platform/MountTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

const SafeRemoval::FileOperations &realOperations()
{
    // Built on first use and kept until the program ends, so the pointer a worker stores to it
    // stays valid.
    static const SafeRemoval::FileOperations operations;
    return operations;
}

// Device and inode together identify an entry. Size and times are left out, so a file rewritten in
// place since the walk still matches.
bool sameEntry(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What removeEntry answers when nothing stands there any more.
const QString kMissing = QStringLiteral("missing");

} // namespace

// The descriptors from one given folder down to the folder of the entry being removed. The
// removals come in the walk's order, so consecutive entries share most of the chain and only
// the folders that differ are closed and opened.
class FileDeleteWorker::FolderChain
{
public:
    explicit FolderChain(const FileDeleteWorker &worker)
        : m_worker(worker)
    {
    }
    ~FolderChain()
    {
        keep(0);
        closeParent();
    }
    FolderChain(const FolderChain &) = delete;
    FolderChain &operator=(const FolderChain &) = delete;

    // The open folder that holds entry, or -1 with errno set (ENOENT when a folder on the way
    // has gone, ELOOP or ESTALE when a link or another folder stands in its place).
    int parentOf(const Entry &entry)
    {
        // The entries of one given path lie next to each other in the list, so its descriptors are
        // dropped once, when the next root begins. The starting -1 matches no root.
        if (entry.root != m_root) {
            keep(0);
            closeParent();
            m_root = entry.root;
        }
        // The given path itself is removed from the folder above it, so the chain below is not
        // needed and its descriptors are closed first.
        if (entry.names.isEmpty()) {
            keep(0);
            return givenPathsParent();
        }
        const qsizetype depth = entry.names.size() - 1;
        qsizetype common = 0;
        while (!m_fds.empty() && common < m_names.size() && common < depth && m_names[common] == entry.names[common])
            ++common;
        if (m_fds.empty() && !openGivenFolder())
            return -1;
        // The extra one is the given folder's own descriptor. After a/b/c the chain holds the
        // given folder, a and b; for the entry a/b, depth is 1 and common is 1, so two descriptors
        // stay and b is closed before it is removed.
        keep(common + 1);
        for (qsizetype i = common; i < depth; ++i) {
            // A record exists for every folder above a listed entry, because the walk stores a
            // folder before it lists anything inside it.
            const struct stat expected = m_worker.folders.value(folderKey(m_root, entry.names, i + 1));
            const int fd = SafeRemoval::Tree::openFolder(m_fds.back(), entry.names[i], expected);
            if (fd < 0)
                return -1;
            m_fds.push_back(fd);
            m_names.append(entry.names[i]);
        }
        return m_fds.back();
    }

private:
    // Keeps the first count descriptors of the chain.
    void keep(qsizetype count)
    {
        while (qsizetype(m_fds.size()) > count) {
            ::close(m_fds.back());
            m_fds.pop_back();
        }
        // There is one name fewer than descriptors, as the given folder has none: with two
        // descriptors left, one name stays. The lower bound of 0 covers the empty chain.
        m_names = m_names.mid(0, std::max<qsizetype>(qsizetype(m_fds.size()) - 1, 0));
    }

    bool openGivenFolder()
    {
        const QByteArray path = QFile::encodeName(QDir::cleanPath(m_worker.roots.at(m_root)));
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat opened;
        if (::fstat(fd, &opened) != 0 || !sameEntry(opened, m_worker.folders.value(folderKey(m_root, {}, 0)))) {
            ::close(fd);
            // Set after close, which may change errno itself. ESTALE also keeps removeEntry from
            // reporting a replaced folder as missing.
            errno = ESTALE;
            return false;
        }
        m_fds.push_back(fd);
        return true;
    }

    // The folder the given path stands in, as the uninstall run named it.
    int givenPathsParent()
    {
        if (m_parent < 0) {
            // Cleaning drops a trailing slash first: for /opt/app/ this gives /opt, where the
            // uncleaned path would give /opt/app.
            const QString parent = QFileInfo(QDir::cleanPath(m_worker.roots.at(m_root))).absolutePath();
            m_parent = ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        return m_parent;
    }

    void closeParent()
    {
        if (m_parent >= 0)
            ::close(m_parent);
        m_parent = -1;
    }

    const FileDeleteWorker &m_worker;
    int m_root = -1;
    int m_parent = -1;
    // m_fds[0] is the given folder, m_fds[i] the folder m_names[0..i-1] below it.
    std::vector<int> m_fds;
    QByteArrayList m_names;
};

FileDeleteWorker::FileDeleteWorker(const QStringList &paths, bool continueOnError,
                                   const SafeRemoval::FileOperations *operations, const QStringList &lastNames)
    : paths(paths)
    , continueOnError(continueOnError)
    , operations(operations ? operations : &realOperations())
{
    // Kept as encoded bytes because listFolder compares them with the raw names read from the
    // folder.
    for (const QString &name : lastNames)
        this->lastNames.append(QFile::encodeName(name));
}

// The names a, b, c under root 0 with count 2 give "0:a/b", and the given folder itself gives
// "0:". The root number keeps the records apart when the same path is given twice.
QByteArray FileDeleteWorker::folderKey(int root, const QByteArrayList &names, qsizetype count)
{
    // A name never holds '/', so the joined names tell the folder apart.
    return QByteArray::number(root) + ':' + names.mid(0, count).join('/');
}

QString FileDeleteWorker::entryPath(const Entry &entry) const
{
    const QString given = roots.at(entry.root);
    if (entry.names.isEmpty())
        return given;
    QString path = QDir::cleanPath(given);
    for (const QByteArray &name : entry.names)
        path += QLatin1Char('/') + QFile::decodeName(name);
    return path;
}

void FileDeleteWorker::collectPaths(const QString &path, QStringList &list)
{
    // listRoot only appends, so entries from an earlier call stay in front and are skipped here.
    const size_t first = entries.size();
    listRoot(path);
    for (size_t i = first; i < entries.size(); ++i)
        list.append(entryPath(entries[i]));
}

void FileDeleteWorker::listRoot(const QString &path)
{
    if (cancelled())
        return;
    // With a trailing slash lstat would follow a link to its folder; the cleaned path makes it
    // look at the link itself.
    const QString clean = QDir::cleanPath(path);
    const QByteArray encoded = QFile::encodeName(clean);
    struct stat st;
    if (clean.isEmpty() || ::lstat(encoded.constData(), &st) != 0)
        return;
    const int root = int(roots.size());
    roots.append(path);
    if (!S_ISDIR(st.st_mode)) {
        entries.push_back(Entry{root, {}, st, false});
        return;
    }
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened;
    if (fd < 0 || ::fstat(fd, &opened) != 0 || !sameEntry(opened, st)) {
        qWarning().noquote() << "[Uninstall] the folder could not be listed:" << path;
        if (fd >= 0)
            ::close(fd);
        // Still listed, since removing it needs only the folder above: an empty folder can go
        // without being readable.
        entries.push_back(Entry{root, {}, st, true});
        return;
    }
    folders.insert(folderKey(root, {}, 0), opened);
    const SafeRemoval::Tree tree(opened.st_dev);
    listFolder(fd, tree, root, {}, MountTable::comparablePath(clean));
    ::close(fd);
    // After a cancel the contents may be listed only in part, so the folder is left out.
    if (!cancelled())
        entries.push_back(Entry{root, {}, opened, true});
}

void FileDeleteWorker::listFolder(int fd, const SafeRemoval::Tree &tree, int root, const QByteArrayList &names,
                                  const QString &real)
{
    std::vector<QByteArray> children;
    if (!SafeRemoval::Tree::listNames(fd, &children)) {
        qWarning().noquote() << "[Uninstall] the folder could not be listed:" << real;
        return;
    }
    // Folders before files, and the names to keep for last after both.
    struct Child
    {
        QByteArray name;
        struct stat st;
    };
    std::vector<Child> ordered[4];
    for (const QByteArray &name : children) {
        struct stat st;
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone since the listing
        // A link to a folder sorts with the folders, as a listing shows it, and still goes
        // as a link.
        struct stat target;
        // The second fstatat follows the link. It fails for a broken link, which then sorts with
        // the files.
        const bool folderLike = S_ISDIR(st.st_mode)
                                || (S_ISLNK(st.st_mode) && ::fstatat(fd, name.constData(), &target, 0) == 0
                                    && S_ISDIR(target.st_mode));
        // Groups run from 0 to 3: an ordinary folder gets 0, an ordinary file 1, a folder kept for
        // last 2 and such a file 3. Within a group the order from listNames stays.
        const int group = (lastNames.contains(name) ? 2 : 0) + (folderLike ? 0 : 1);
        ordered[group].push_back(Child{name, st});
    }
    for (const std::vector<Child> &group : ordered) {
        for (const Child &child : group) {
            if (cancelled())
                return;
            const QByteArrayList childNames = names + QByteArrayList{child.name};
            if (!S_ISDIR(child.st.st_mode)) {
                entries.push_back(Entry{root, childNames, child.st, false});
                continue;
            }
            const QString childReal = real + QLatin1Char('/') + QFile::decodeName(child.name);
            // The skipped folder gets no entry, so the folders above it stay non-empty and cannot
            // be removed either.
            if (tree.isOtherFileSystem(child.st, childReal)) {
                qWarning().noquote() << "[Uninstall] not crossing into another file system:" << childReal;
                continue;
            }
            const int subFd = SafeRemoval::Tree::openFolder(fd, child.name, child.st);
            // A folder that cannot be opened is listed without its contents. Its removal is still
            // tried, and is reported if it fails.
            if (subFd >= 0) {
                folders.insert(folderKey(root, childNames, childNames.size()), child.st);
                listFolder(subFd, tree, root, childNames, childReal);
                ::close(subFd);
            }
            if (cancelled())
                return;
            entries.push_back(Entry{root, childNames, child.st, true});
        }
    }
}

void FileDeleteWorker::startDelete()
{
    entries.clear();
    roots.clear();
    folders.clear();
    for (const QString &path : std::as_const(paths)) {
        if (cancelled())
            break;
        if (SafeRemoval::isProtectedFolder(path)) {
            qWarning().noquote() << "[Uninstall] refused to delete a protected folder:" << path;
            continue;
        }
        listRoot(path);
    }
    // Counted once the walk of all paths is done, so the total stays the same through the whole
    // run.
    total = int(entries.size());
    processed = 0;
    FolderChain chain(*this);
    for (const Entry &entry : entries) {
        if (cancelled())
            break;
        const QString path = entryPath(entry);
        QString failure = removeEntry(entry, chain);
        // A missing entry is reported but not counted: with one of five entries gone, progress
        // ends at 4 of 5. Other failures do count.
        if (failure == kMissing) {
            failure = tr("Path not found");
            emit error(path, failure);
        } else {
            if (!failure.isEmpty())
                emit error(path, failure);
            ++processed;
            emit progress(processed, total, path);
        }
        // A missing entry stops the run here too. If a path is given twice, its second round finds
        // nothing left and ends the run unless continueOnError is set.
        if (!failure.isEmpty() && !continueOnError) {
            emit finished();
            return;
        }
    }
    emit finished();
}

QString FileDeleteWorker::removeEntry(const Entry &entry, FolderChain &chain) const
{
    // Translated before parentOf, so that nothing runs between its failure and the reading of
    // errno.
    const QString failure = entry.folder ? tr("Failed to remove folder") : tr("Failed to delete file");
    const int parent = chain.parentOf(entry);
    if (parent < 0)
        return errno == ENOENT ? kMissing : failure;
    const QByteArray name =
        entry.names.isEmpty() ? QFile::encodeName(QFileInfo(QDir::cleanPath(roots.at(entry.root))).fileName())
                              : entry.names.last();
    struct stat now;
    if (::fstatat(parent, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? kMissing : failure;
    // Something else stands where the walk saw this entry: it is not ours to remove.
    if (!sameEntry(now, entry.seen))
        return failure;
    // AT_REMOVEDIR removes only an empty folder, which is why the list has children before their
    // folder.
    if (operations->unlinkAt(parent, name.constData(), entry.folder ? AT_REMOVEDIR : 0) == 0)
        return {};
    return failure;
}

void FileDeleteWorker::cancel()
{
    // Nothing sets the flag back, so a cancelled worker stays cancelled; startDelete still emits
    // finished.
    cancelFlag.store(1);
}
