#pragma once

#include <QString>
#include <QtGlobal>

// The Linux form of a process handle and its exit code: a pidfd, the "Z" state of
// /proc/<pid>/stat, and the code of a process that has ended.
namespace process_exit {

// A pidfd of the process (close-on-exec), or -1 with errno set.
int openPidfd(qint64 pid);
// The process exists and is not a zombie.
bool isLive(qint64 pid);
// The pidfd is readable: the process has ended (no waiting).
bool hasEnded(int pidfd);

// The code of an ended process: of our own child from waitid (without reaping it), else from
// field 52 of /proc/<pid>/stat while its parent has not reaped it. An exit status n gives n, a
// death by signal s gives 128 + s. False (code 0) when it cannot be read.
// endedBySignal (optional) receives the signal that ended it, 0 for an exit of its own.
bool readExitCode(qint64 pid, int pidfd, quint32 *code, int *endedBySignal = nullptr);

// An ending that is no crash: exit code 0, or the end of the session (SIGTERM, SIGINT or SIGHUP)
// delivered to a process that did not handle it.
bool isOrdinaryEnd(quint32 code, int endedBySignal);

// The code as the log lines write it: the number, or "unknown".
QString codeText(bool known, quint32 code);

} // namespace process_exit
