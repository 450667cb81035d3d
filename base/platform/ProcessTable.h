#pragma once

#include "groundkit_global.h"

#include <QList>
#include <QSet>
#include <QString>

// The Linux form of the Toolhelp snapshot, process image paths and forced termination:
// /proc/<pid>/exe, /proc/<pid>/stat and /proc/<pid>/fd, and signals. Processes of other users
// cannot be read and are simply absent from what this class reports.
class GROUNDKIT_EXPORT ProcessTable
{
public:
    struct Entry
    {
        qint64 pid = 0;
        qint64 parentPid = 0;
        // Canonical path of the running image (the kernel resolves links); a running image whose
        // file was replaced or removed keeps the path it was started from.
        QString imagePath;
    };

    // Every live (not zombie) process whose image path can be read, in pid order.
    static QList<Entry> snapshot();
    // The image path of one process, empty when it is gone or cannot be read.
    static QString imagePath(qint64 pid);
    // Those of imagePaths (canonical paths) that a live process runs, read with one link a
    // process: the state of a process is read only when its image is one of them.
    static QSet<QString> runningImages(const QSet<QString> &imagePaths);
    // The process and all its descendants in snapshot, parents before children.
    static QList<qint64> tree(qint64 pid, const QList<Entry> &snapshot);

    // Sends SIGKILL to pid, but only while its image is still expectedImage (an empty
    // expectation accepts any image), so a recycled pid is never hit. True when sent.
    static bool kill(qint64 pid, const QString &expectedImage = QString());
    // Waits until pid has ended (a zombie counts as ended), at most timeoutMs.
    static bool waitForExit(qint64 pid, int timeoutMs);
    static bool isRunning(qint64 pid);

    // Processes other than this one that hold path open through a file descriptor (compared by
    // device and inode, so another name of the same file counts too).
    static QList<qint64> holdersOf(const QString &path);
    // Whether this process itself holds path open through a file descriptor.
    static bool isOpenInThisProcess(const QString &path);
    // Those of paths that some process, this one included, holds open through a file
    // descriptor; one pass over the process table serves all of them.
    static QSet<QString> heldOpen(const QStringList &paths);
};
