/*
 * Walks directory trees on worker threads and reports files whose name matches. Both startSearch
 * forms first stop and join the previous search, then reset the shared counters and start workers,
 * each owning one ThreadData. A drive search walks raw directory entries with enumerateDrive,
 * while a folder search uses Qt's listing in enumerateFolder. The atomic stopped flag is the only
 * way to interrupt a worker. Every worker ends in finishWorkerThread, where the last one to arrive
 * emits searchCompleted, also after a stop.
 */
#include "Common/filesearcher.h"

#include "platform/ProgramNames.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// The loop ends at the first terminator, so the final test is true only when both names end
// together: "abc" against "abcd" leaves 0 against 'd' and is unequal. Bytes outside A-Z compare
// unchanged.
bool asciiEqualsIgnoreCase(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b) {
        if (asciiLower(*a) != asciiLower(*b))
            return false;
    }
    return *a == *b;
}

bool isAscii(const QByteArray &bytes)
{
    for (const char c : bytes) {
        // Plain char may be signed, and then a byte such as 0xC3 would be negative and pass as
        // ASCII without the cast.
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// Folders the whole-drive search never enters, compared with the entry name alone.
const std::vector<QByteArray> &skipList()
{
    // The drive workers share this list; a function-local static is initialised once even when
    // several threads get here together.
    static const std::vector<QByteArray> names = {
        QByteArrayLiteral("$RECYCLE.BIN"), QByteArrayLiteral("System Volume Information"),
        QByteArrayLiteral("Windows"),      QByteArrayLiteral("Recovery"),
        QByteArrayLiteral("!@#1sjxnrgth"), QByteArrayLiteral("Documents and Settings")};
    return names;
}

// Asked for folders only, at any depth and in any case: "/data/WINDOWS" is left out as well, while
// a plain file of that name is still compared with the wanted one.
bool isSkipped(const char *name)
{
    for (const QByteArray &skipped : skipList()) {
        if (asciiEqualsIgnoreCase(name, skipped.constData()))
            return true;
    }
    return false;
}

// Compares entry names with the wanted one ignoring case, without building Qt strings when
// the wanted name is plain ASCII (the game client's is).
class NameMatcher
{
public:
    explicit NameMatcher(const QString &fileName)
        : m_name(fileName)
        , m_bytes(QFile::encodeName(fileName))
        , m_ascii(isAscii(m_bytes))
    {
    }

    bool matches(const char *entryName) const
    {
        if (m_ascii)
            return asciiEqualsIgnoreCase(entryName, m_bytes.constData());
        // Byte-wise folding knows only A-Z, so a wanted name with other letters needs Qt's Unicode
        // comparison, at the cost of decoding each entry name.
        return QFile::decodeName(entryName).compare(m_name, Qt::CaseInsensitive) == 0;
    }

private:
    QString m_name;
    QByteArray m_bytes;
    // Must stay declared after m_bytes: members are initialised in declaration order and this one
    // is computed from m_bytes.
    bool m_ascii;
};

// One '/' between folder and name, whatever the folder ends with.
QByteArray joinPath(const QByteArray &folder, const char *name)
{
    QByteArray path = folder;
    if (!path.endsWith('/'))
        path += '/';
    path += name;
    return path;
}

QString joinPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// A copy of the game's shortcut, or something standing inside a folder named like it.
bool isShortcutPath(const QString &path)
{
    // The second test looks anywhere in the path, so "/d/Veldmark.lnk/VeldmarkClient" is rejected
    // although it does not end in ".lnk".
    static const QString shortcutFolder = QStringLiteral("veldmark.lnk/") + QLatin1String(programs::kGameClient);
    return path.endsWith(QLatin1String(".lnk"), Qt::CaseInsensitive)
           || path.contains(shortcutFolder, Qt::CaseInsensitive);
}

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

FileSearcher::FileSearcher(QObject *parent)
    : QObject(parent)
{
}

// Joining here matters because the workers run member functions of this object and must not
// outlive it.
FileSearcher::~FileSearcher()
{
    stopSearch();
}

void FileSearcher::startSearch(const QString &fileName)
{
    stopSearch();
    beginSearch(true);
    QStringList drives;
    for (const MountTable::Mount &mount : fixedDriveMounts()) {
        // Canonical paths make two mount points that resolve to one folder a single drive, and let
        // enumerateDrive compare paths byte by byte. A mount point that does not resolve gives an
        // empty path and is dropped.
        const QString canonical = QFileInfo(mount.mountPoint).canonicalFilePath();
        if (!canonical.isEmpty() && !drives.contains(canonical))
            drives.append(canonical);
    }
    qInfo().noquote() << QStringLiteral("GlobalFindPerf begin target=") + fileName
                      << QStringLiteral("drives=") + QString::number(drives.size());
    if (drives.isEmpty()) {
        // No worker exists to report the end, so it is emitted here, on the caller's thread.
        emit searchCompleted(0, quint64(timer.elapsed()));
        return;
    }
    // Set before the first worker starts. Counting up while starting them would let a quick worker
    // reach zero and report the end while other drives are still to come.
    remainingWorkers = int(drives.size());
    for (const QString &drive : drives) {
        // Each drive has its own worker: the others do not walk into its mount point.
        QSet<QByteArray> otherDrives;
        for (const QString &other : drives) {
            if (other != drive)
                otherDrives.insert(QFile::encodeName(other));
        }
        // Handed over to the worker; finishWorkerThread deletes it.
        auto *data = new ThreadData;
        startWorker([this, drive, fileName, otherDrives, data] { driveWorker(drive, fileName, otherDrives, data); });
    }
}

void FileSearcher::startSearch(const QString &fileName, const QString &folder)
{
    stopSearch();
    beginSearch(false);
    remainingWorkers = 1;
    auto *data = new ThreadData;
    startWorker([this, folder, fileName, data] { folderWorker(folder, fileName, data); });
}

void FileSearcher::stopSearch()
{
    // Raised before waiting, since the workers leave their loops only when they see it. The wait
    // has no time limit and lasts until each worker reaches its next check.
    stopped = true;
    {
        QMutexLocker locker(&mutex);
        for (const QPointer<QThread> &thread : std::as_const(workers)) {
            if (thread && thread->isRunning())
                thread->wait();
        }
        for (const QPointer<QThread> &thread : std::as_const(workers)) {
            if (thread)
                thread->deleteLater();
        }
        workers.clear();
    }
    remainingWorkers = 0;
}

// Call only after stopSearch has joined the old workers: clearing stopped earlier would let them
// carry on. driveSearch is a plain bool because it is written before the workers start and not
// changed while they run.
void FileSearcher::beginSearch(bool drives)
{
    driveSearch = drives;
    stopped = false;
    fileCount = 0;
    timer.start();
    emit searchStarted();
}

void FileSearcher::startWorker(const std::function<void()> &work)
{
    QThread *thread = QThread::create(work);
    // Connected before start so that the end of a very short run is not missed. The queued call
    // runs on the searcher's thread, not on the one that is finishing.
    connect(
        thread, &QThread::finished, this, [this, thread] { onWorkerFinished(thread); }, Qt::QueuedConnection);
    {
        QMutexLocker locker(&mutex);
        workers.append(QPointer<QThread>(thread));
    }
    thread->start(QThread::InheritPriority);
}

void FileSearcher::onWorkerFinished(QThread *thread)
{
    // stopSearch may have taken the thread already; then it is no longer listed and the
    // pointer is only compared, never used.
    QMutexLocker locker(&mutex);
    // Runs backwards so that removing an item does not shift those still to be visited.
    for (qsizetype i = workers.size() - 1; i >= 0; --i) {
        QThread *listed = workers.at(i).data();
        if (listed == nullptr) {
            workers.removeAt(i);
        } else if (listed == thread) {
            workers.removeAt(i);
            listed->deleteLater();
        }
    }
}

void FileSearcher::driveWorker(const QString &root, const QString &fileName, const QSet<QByteArray> &otherDrives,
                               ThreadData *data)
{
    QElapsedTimer own;
    own.start();
    enumerateDrive(QFile::encodeName(root), fileName, otherDrives, data);
    // Logged before finishWorkerThread, which deletes data.
    qInfo().noquote() << QStringLiteral("GlobalFindPerf drive=") + root
                      << QStringLiteral("durationMs=") + QString::number(own.elapsed())
                      << QStringLiteral("entries=") + QString::number(data->entries)
                      << QStringLiteral("enumFailures=") + QString::number(data->enumFailures)
                      << QStringLiteral("stopped=") + flagText(stopped);
    finishWorkerThread(data);
}

void FileSearcher::folderWorker(const QString &folder, const QString &fileName, ThreadData *data)
{
    enumerateFolder(folder, fileName, data);
    finishWorkerThread(data);
}

void FileSearcher::finishWorkerThread(ThreadData *data)
{
    // The entries are added before the countdown, so the last worker sees the full sum. With
    // drives of 100 and 50 entries, the first to finish lowers the counter from 2 to 1 and
    // returns; the second reaches 0 and reports 150.
    fileCount += data->entries;
    delete data;
    if (--remainingWorkers != 0)
        return;
    const quint64 elapsed = quint64(timer.elapsed());
    const quint64 total = fileCount;
    if (driveSearch) {
        qInfo().noquote() << QStringLiteral("GlobalFindPerf end durationMs=") + QString::number(elapsed)
                          << QStringLiteral("files=") + QString::number(total)
                          << QStringLiteral("stopped=") + flagText(stopped);
    }
    emit searchCompleted(total, elapsed);
}

void FileSearcher::reportIfWanted(const QString &path)
{
    if (!isShortcutPath(path))
        emit matchFound(path);
}

// Depth first over one drive: links are never entered, nor folders on another device or the
// mount point of another drive.
void FileSearcher::enumerateDrive(const QByteArray &root, const QString &fileName,
                                  const QSet<QByteArray> &otherDrives, ThreadData *data)
{
    const NameMatcher matcher(fileName);
    struct stat rootStat;
    if (::stat(root.constData(), &rootStat) != 0) {
        ++data->enumFailures;
        return;
    }
    std::vector<QByteArray> pending{root};
    while (!pending.empty()) {
        if (stopped)
            return;
        // Taken out by value, because pop_back destroys the stored element and the path is still
        // needed below to build the child paths.
        const QByteArray folder = std::move(pending.back());
        pending.pop_back();
        // O_NOFOLLOW makes the open fail if the folder has been replaced by a link since it was
        // listed.
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            ++data->enumFailures;
            continue;
        }
        struct stat folderStat;
        // Compared with the root's device to stay on this drive: a mount of another device below
        // it is opened, recognised here and closed unread.
        if (::fstat(fd, &folderStat) != 0 || folderStat.st_dev != rootStat.st_dev) {
            ::close(fd);
            continue;
        }
        // On success the stream owns fd and closedir closes it; on failure fd is still ours to
        // close.
        DIR *dir = ::fdopendir(fd);
        if (dir == nullptr) {
            ::close(fd);
            ++data->enumFailures;
            continue;
        }
        if (stopped) {
            ::closedir(dir);
            return;
        }
        for (;;) {
            // readdir returns null both at the end and on an error; only errno tells them apart,
            // so it has to be cleared before each call.
            errno = 0;
            const dirent *entry = ::readdir(dir);
            if (entry == nullptr) {
                if (errno != 0)
                    ++data->enumFailures;
                break;
            }
            const char *name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            ++data->entries;
            unsigned char type = entry->d_type;
            // Some file systems do not fill in the type. If the lookup fails too, the entry is
            // handled as a non-folder and its name is still compared.
            if (type == DT_UNKNOWN) {
                struct stat entryStat;
                if (::fstatat(::dirfd(dir), name, &entryStat, AT_SYMLINK_NOFOLLOW) == 0)
                    type = S_ISDIR(entryStat.st_mode) ? DT_DIR : (S_ISLNK(entryStat.st_mode) ? DT_LNK : DT_REG);
            }
            if (type == DT_DIR) {
                if (!isSkipped(name)) {
                    QByteArray child = joinPath(folder, name);
                    // With drives "/" and "/home", the worker for "/" holds "/home" in the set and
                    // does not push that child. This also covers a mount that has the same device
                    // number, which the st_dev test cannot see.
                    if (otherDrives.isEmpty() || !otherDrives.contains(child))
                        pending.push_back(std::move(child));
                }
            } else if (matcher.matches(name)) {
                reportIfWanted(QFile::decodeName(joinPath(folder, name)));
            }
            // Leaves by break rather than return, so that closedir still runs.
            if (stopped)
                break;
        }
        ::closedir(dir);
    }
}

// Depth first through Qt's listing; folders reached through links are not entered, so a link
// back to an ancestor cannot make the search go round.
void FileSearcher::enumerateFolder(const QString &folder, const QString &fileName, ThreadData *data)
{
    if (!QFileInfo::exists(folder))
        return;
    QStringList pending{folder};
    while (!pending.isEmpty() && !stopped) {
        // The last folder added is taken first: with subfolders a, b and c, c is walked before b.
        // Matches directly in a folder are reported before those below it.
        const QString current = pending.takeLast();
        const QDir dir(current);
        if (!dir.exists())
            continue;
        const QFileInfoList entries =
            dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                              QDir::Name | QDir::DirsFirst);
        for (const QFileInfo &entry : entries) {
            if (stopped)
                return;
            ++data->entries;
            const QString path = joinPath(current, entry.fileName());
            // isDir follows links, so a link to a folder lands here and is neither entered nor
            // compared by name, while a link to a file goes on to the name test.
            if (entry.isDir()) {
                if (!entry.isSymLink())
                    pending.append(path);
            } else if (entry.fileName().compare(fileName, Qt::CaseInsensitive) == 0) {
                reportIfWanted(path);
            }
        }
    }
}
