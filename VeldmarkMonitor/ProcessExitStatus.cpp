/*
 * Answers whether a process is alive, has ended and how, from a pidfd and from /proc. A caller
 * opens the pidfd, waits on it and then asks for the exit code, which isOrdinaryEnd sorts into
 * ordinary or not. No state is kept here, and the caller closes the pidfd.
 */
#include "ProcessExitStatus.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef P_PIDFD
// Linux's number for waiting on a pidfd, for headers without this macro. It has to follow the
// includes, or it would replace the name inside them.
#define P_PIDFD 3
#endif

namespace {

// The fields after the command name of /proc/<pid>/stat (field 3 first); empty when unreadable.
QList<QByteArray> statFields(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    // The command name may itself hold blanks and ")", so only the last one ends it: "42 (a) b) S
    // 1" leaves "S 1".
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return {};
    // simplified drops the leading blank, which would otherwise become an empty first field. Field
    // n is at index n - 3.
    return text.mid(close + 1).simplified().split(' ');
}

// Expects the status of an ended process: 256 gives 1, and 9 gives 137.
quint32 fromWaitStatus(int status)
{
    if (WIFSIGNALED(status))
        return quint32(128 + WTERMSIG(status));
    return quint32(WEXITSTATUS(status));
}

} // namespace

namespace process_exit {

int openPidfd(qint64 pid)
{
    if (pid <= 0) {
        // Callers print errno after a -1, so it is set here too.
        errno = ESRCH;
        return -1;
    }
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
}

bool isLive(qint64 pid)
{
    const QList<QByteArray> fields = statFields(pid);
    return !fields.isEmpty() && fields.first() != "Z";
}

bool hasEnded(int pidfd)
{
    // Without a pidfd nothing is known, and that counts as not ended.
    if (pidfd < 0)
        return false;
    pollfd entry{pidfd, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLIN | POLLHUP));
}

bool readExitCode(qint64 pid, int pidfd, quint32 *code, int *endedBySignal)
{
    *code = 0;
    if (endedBySignal)
        *endedBySignal = 0;
    siginfo_t info{};
    // WNOHANG also returns 0 for a child still running, but leaves si_pid at 0. WNOWAIT keeps the
    // status for a later reader. For a process that is not our child the call fails and the stat
    // line is tried.
    if (pidfd >= 0 && ::waitid(idtype_t(P_PIDFD), id_t(pidfd), &info, WEXITED | WNOHANG | WNOWAIT) == 0
        && info.si_pid != 0) {
        // si_status is the exit status after CLD_EXITED, else the signal: 11 gives 139.
        const bool exited = info.si_code == CLD_EXITED;
        *code = exited ? quint32(info.si_status) : quint32(128 + info.si_status);
        if (endedBySignal && !exited)
            *endedBySignal = info.si_status;
        return true;
    }
    // Another parent's process: the kernel keeps its status in the stat line until it is reaped.
    const QList<QByteArray> fields = statFields(pid);
    // Field 52 is the 50th after the command name.
    if (fields.size() < 50 || fields.first() != "Z")
        return false;
    bool ok = false;
    const int status = fields.at(49).toInt(&ok);
    if (!ok)
        return false;
    *code = fromWaitStatus(status);
    if (endedBySignal && WIFSIGNALED(status))
        *endedBySignal = WTERMSIG(status);
    return true;
}

bool isOrdinaryEnd(quint32 code, int endedBySignal)
{
    // A program that handles SIGTERM and exits with 143 itself has signal 0 here and is not
    // ordinary.
    if (endedBySignal != 0)
        return endedBySignal == SIGTERM || endedBySignal == SIGINT || endedBySignal == SIGHUP;
    return code == 0;
}

QString codeText(bool known, quint32 code)
{
    // A failed read leaves code 0, which would look like a normal exit in the log.
    return known ? QString::number(code) : QStringLiteral("unknown");
}

} // namespace process_exit
