/*
 * Answers questions about running processes by reading /proc and ends processes with SIGKILL. The
 * pid list and the stat reader feed the snapshot, from which tree picks out a process and its
 * descendants without touching /proc again. Ending a process takes two calls, since kill only
 * sends the signal and waitForExit watches for the end. The open-file queries compare device and
 * inode numbers of descriptors. Nothing is cached, so an answer can be out of date as soon as it
 * is returned.
 */
#include "platform/ProcessTable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

namespace {

const QString kProc = QStringLiteral("/proc");

QList<qint64> allPids()
{
    QList<qint64> pids;
    const QStringList names = QDir(kProc).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (ok && pid > 0)
            pids.append(pid);
    }
    // Directory entries come sorted as text, with "10" before "9", so the pids are sorted again as
    // numbers.
    std::sort(pids.begin(), pids.end());
    return pids;
}

// State letter and parent from /proc/<pid>/stat; the command name in parentheses may hold
// blanks and parentheses itself, so the fields are read after the last ')'.
bool readStat(qint64 pid, char *state, qint64 *parent)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return false;
    // For "42 (a b) S 1 7" the part after the last parenthesis splits into "S", "1" and "7", which
    // gives state S and parent 1.
    const QList<QByteArray> fields = text.mid(close + 1).simplified().split(' ');
    if (fields.size() < 2 || fields.at(0).isEmpty())
        return false;
    *state = fields.at(0).at(0);
    *parent = fields.at(1).toLongLong();
    return true;
}

// A negative result means no descriptor could be had, whether the build lacks the call, the kernel
// lacks it or the process is gone. Callers then work with the bare pid, and they must close a
// descriptor they do get.
int openPidFd(qint64 pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
    Q_UNUSED(pid);
    errno = ENOSYS;
    return -1;
#endif
}

bool sendKill(int pidFd, qint64 pid)
{
#ifdef SYS_pidfd_send_signal
    // With a descriptor its result is final; the plain kill below is used only when there is none.
    if (pidFd >= 0)
        return ::syscall(SYS_pidfd_send_signal, pidFd, SIGKILL, nullptr, 0) == 0;
#else
    Q_UNUSED(pidFd);
#endif
    return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

// stat follows the descriptor's link to the open file itself. Both numbers are needed because an
// inode number is unique only within one device.
bool sameFile(const QString &fdPath, const struct stat &target)
{
    struct stat st;
    if (::stat(QFile::encodeName(fdPath).constData(), &st) != 0)
        return false;
    return st.st_dev == target.st_dev && st.st_ino == target.st_ino;
}

bool holdsOpen(qint64 pid, const struct stat &target)
{
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
    // QDir::System keeps descriptors of sockets, pipes and devices in the list. A folder that
    // cannot be read gives an empty list, so the process counts as not holding the file.
    const QStringList fds = QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &fd : fds) {
        if (sameFile(fdDir + QLatin1Char('/') + fd, target))
            return true;
    }
    return false;
}

using FileId = std::pair<quint64, quint64>;

FileId fileId(const struct stat &st)
{
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

// Accepts digits only, so entries such as "self" are skipped without converting the name.
bool isPidName(const char *name)
{
    if (*name == '\0')
        return false;
    for (const char *c = name; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
    }
    return true;
}

// Held as bytes so that runningImages can compare the raw link targets without decoding each one.
const QByteArray kDeletedMark = QByteArrayLiteral(" (deleted)");

} // namespace

QString ProcessTable::imagePath(qint64 pid)
{
    const QByteArray link = QFile::encodeName(QStringLiteral("/proc/%1/exe").arg(pid));
    char buffer[4096];
    // readlink adds no terminating NUL, so the string is built from the returned length.
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    QString path = QFile::decodeName(QByteArray(buffer, static_cast<int>(n)));
    // The kernel marks an image whose file is gone; the process still runs from that path.
    static const QString deleted = QStringLiteral(" (deleted)");
    // A file whose real name ends in the mark still exists under the full path, and then nothing
    // is cut off.
    if (path.endsWith(deleted) && !QFile::exists(path))
        path.chop(deleted.size());
    return path;
}

QList<ProcessTable::Entry> ProcessTable::snapshot()
{
    QList<Entry> entries;
    const QList<qint64> pids = allPids();
    for (qint64 pid : pids) {
        char state = 0;
        Entry entry;
        entry.pid = pid;
        // A zombie has ended and only waits for its parent to collect it, so it is left out.
        if (!readStat(pid, &state, &entry.parentPid) || state == 'Z' || state == 'X')
            continue;
        entry.imagePath = imagePath(pid);
        if (!entry.imagePath.isEmpty())
            entries.append(entry);
    }
    return entries;
}

QSet<QString> ProcessTable::runningImages(const QSet<QString> &imagePaths)
{
    QSet<QString> running;
    QHash<QByteArray, QString> wanted;
    // The keys are the encoded paths, ready to compare with link targets, and the values are the
    // caller's own strings, which go into the result.
    for (const QString &path : imagePaths)
        wanted.insert(QFile::encodeName(path), path);
    if (wanted.isEmpty())
        return running;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return running;
    char link[64];
    char target[4096];
    while (const dirent *entry = ::readdir(proc)) {
        if (!isPidName(entry->d_name))
            continue;
        std::snprintf(link, sizeof link, "/proc/%s/exe", entry->d_name);
        const ssize_t n = ::readlink(link, target, sizeof target);
        // A target that fills the whole buffer may have been cut short, so it is not compared.
        if (n <= 0 || n == ssize_t(sizeof target))
            continue;
        // This wraps the buffer without copying, so image is valid only until the next readlink.
        QByteArray image = QByteArray::fromRawData(target, qsizetype(n));
        auto found = wanted.constFind(image);
        // An image whose file is gone runs on from the path it had (as imagePath() tells it).
        if (found == wanted.constEnd() && image.endsWith(kDeletedMark)
            && !QFile::exists(QFile::decodeName(QByteArray(target, qsizetype(n))))) {
            image.chop(kDeletedMark.size());
            found = wanted.constFind(image);
        }
        // The stat file is read last, only for a process whose image matched, which keeps the pass
        // cheap.
        if (found == wanted.constEnd() || !isRunning(QByteArray(entry->d_name).toLongLong()))
            continue;
        running.insert(found.value());
        // A found image is no longer looked for, and the pass ends early once none is left.
        wanted.erase(found);
        if (wanted.isEmpty())
            break;
    }
    ::closedir(proc);
    return running;
}

QList<qint64> ProcessTable::tree(qint64 pid, const QList<Entry> &snapshot)
{
    QList<qint64> result{pid};
    // The list grows while it is walked, which gives the descendants level by level. With 11 a
    // child of 10 and 12 a child of 11, tree(10) goes from 10 to 10, 11 and then 10, 11, 12. The
    // contains test stops a loop in the parent links. The given pid is in the result even if the
    // snapshot lacks it.
    for (qsizetype i = 0; i < result.size(); ++i) {
        for (const Entry &entry : snapshot) {
            if (entry.parentPid == result.at(i) && !result.contains(entry.pid))
                result.append(entry.pid);
        }
    }
    return result;
}

bool ProcessTable::kill(qint64 pid, const QString &expectedImage)
{
    // To the kill call, 0 means the whole process group and -1 every process it may signal, so
    // such values must not get through.
    if (pid <= 0)
        return false;
    // The pid file descriptor pins the process: once it is open, the image check below and the
    // signal reach the same process even if the pid were recycled in between.
    const int pidFd = openPidFd(pid);
    bool sent = false;
    if (expectedImage.isEmpty() || imagePath(pid) == expectedImage)
        sent = sendKill(pidFd, pid);
    if (pidFd >= 0)
        ::close(pidFd);
    return sent;
}

bool ProcessTable::isRunning(qint64 pid)
{
    char state = 0;
    qint64 parent = 0;
    return readStat(pid, &state, &parent) && state != 'Z' && state != 'X';
}

bool ProcessTable::waitForExit(qint64 pid, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    const int pidFd = openPidFd(pid);
    if (pidFd >= 0) {
        // A pid file descriptor turns readable when the process ends, child of ours or not.
        pollfd pfd{pidFd, POLLIN, 0};
        int rc = 0;
        do {
            // The time left is worked out anew after each interruption, so signals cannot stretch
            // the wait: interrupted after 300 of 1000 ms, it waits at most 700 more.
            const int left = qMax<qint64>(0, timeoutMs - timer.elapsed());
            rc = ::poll(&pfd, 1, left);
        } while (rc < 0 && errno == EINTR);
        ::close(pidFd);
        if (rc > 0)
            return true;
    }
    // Reached without a descriptor, or after a poll that timed out or failed. After a timeout this
    // is one last look at the process; otherwise it checks every 10 ms until the time is up.
    while (isRunning(pid)) {
        if (timer.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(10);
    }
    return true;
}

QList<qint64> ProcessTable::holdersOf(const QString &path)
{
    QList<qint64> holders;
    struct stat target;
    // A path that cannot be read gives the same empty list as a file nobody holds.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &target) != 0)
        return holders;
    const qint64 self = ::getpid();
    const QList<qint64> pids = allPids();
    for (qint64 pid : pids) {
        if (pid != self && holdsOpen(pid, target))
            holders.append(pid);
    }
    return holders;
}

bool ProcessTable::isOpenInThisProcess(const QString &path)
{
    struct stat target;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &target) != 0)
        return false;
    return holdsOpen(::getpid(), target);
}

QSet<QString> ProcessTable::heldOpen(const QStringList &paths)
{
    QSet<QString> held;
    // The paths still unseen, by the file they name (two names of one file share an entry).
    QHash<FileId, QStringList> wanted;
    for (const QString &path : paths) {
        struct stat target;
        if (!path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &target) == 0)
            wanted[fileId(target)].append(path);
    }
    // With no file to look for, the process table is not read at all.
    const QList<qint64> pids = wanted.isEmpty() ? QList<qint64>() : allPids();
    for (qint64 pid : pids) {
        const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
        const QStringList fds = QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &fd : fds) {
            struct stat st;
            if (::stat(QFile::encodeName(fdDir + QLatin1Char('/') + fd).constData(), &st) != 0)
                continue;
            const auto found = wanted.constFind(fileId(st));
            if (found == wanted.constEnd())
                continue;
            // All the names given for this file are reported together, and the entry is dropped so
            // later descriptors of the same file cost nothing more.
            for (const QString &path : found.value())
                held.insert(path);
            wanted.erase(found);
            if (wanted.isEmpty())
                return held;
        }
    }
    return held;
}
