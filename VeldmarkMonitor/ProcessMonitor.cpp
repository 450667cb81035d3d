/*
 * Waits for one process on a separate thread and turns its end into one of two signals on the
 * watcher's own thread. attach opens the pidfd, start hands it to the wait thread, and waitForExit
 * blocks there until the process ends or the destructor writes to the stop descriptor. Both
 * descriptors are shared with that thread, so they are closed only after it has been waited for.
 */
#include "ProcessMonitor.h"

#include "ProcessExitStatus.h"

#include <QDir>
#include <QProcess>
#include <QThread>
#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

ProcessMonitor::ProcessMonitor(quint32 targetPid, QObject *parent)
    : QObject(parent)
    , m_targetPid(targetPid)
{
}

ProcessMonitor::~ProcessMonitor()
{
    if (m_stopFd >= 0) {
        // An eventfd takes exactly eight bytes, hence the 64-bit value. The write makes m_stopFd
        // readable and wakes the poll in waitForExit.
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_stopFd, &one, sizeof one);
    }
    if (m_waitThread) {
        // After waitForExit the thread goes on into its event loop. Without quit it would idle
        // there and the wait below would run its full time.
        m_waitThread->quit();
        m_waitThread->wait(5000);
        delete m_waitThread;
    }
    closeHandles();
}

void ProcessMonitor::closeHandles()
{
    if (m_pidfd >= 0)
        ::close(m_pidfd);
    if (m_stopFd >= 0)
        ::close(m_stopFd);
    // Back to -1, so that a second call closes nothing.
    m_pidfd = -1;
    m_stopFd = -1;
}

bool ProcessMonitor::attach()
{
    m_pidfd = process_exit::openPidfd(m_targetPid);
    if (m_pidfd < 0) {
        qWarning().noquote() << "[ProcessMonitor] OpenProcess failed for PID" << m_targetPid << "error:"
                             << QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // A pidfd can also be opened for a zombie, so opening alone does not prove that the process
    // runs. Opening first and checking second leaves no gap: an end after the check still makes
    // the pidfd readable.
    if (process_exit::isLive(m_targetPid)) {
        qInfo().noquote() << "[ProcessMonitor] Attached to PID" << m_targetPid;
        return true;
    }
    qWarning().noquote() << "[ProcessMonitor] Target PID" << m_targetPid << "already exited";
    ::close(m_pidfd);
    m_pidfd = -1;
    return false;
}

void ProcessMonitor::start()
{
    if (m_pidfd < 0) {
        emit processExitedNormally();
        return;
    }
    // If this fails the value is -1 and waitForExit polls the process alone.
    m_stopFd = ::eventfd(0, EFD_CLOEXEC);
    m_waitThread = new QThread;
    // Lives on the wait thread, so the slot connected to it runs there; with the watcher as
    // context the blocking wait would run on the watcher's thread.
    auto *context = new QObject;
    context->moveToThread(m_waitThread);
    connect(m_waitThread, &QThread::started, context, [this, context] {
        waitForExit();
        context->deleteLater();
    });
    m_waitThread->start(QThread::InheritPriority);
}

void ProcessMonitor::waitForExit()
{
    // The order matters: entry 0 is the process, entry 1 the stop request, and the count passed to
    // poll drops the second when there is no stop descriptor.
    pollfd entries[2] = {{m_pidfd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(entries, m_stopFd >= 0 ? 2 : 1, -1);
        // A signal handled by this program only interrupts the poll; it says nothing about the
        // target.
        if (ready < 0 && errno == EINTR)
            continue;
        break;
    }
    // The watcher is going away: nobody waits for a result.
    if (entries[1].revents & POLLIN)
        return;
    quint32 code = 0;
    int signal = 0;
    // When the code cannot be read, code and signal are both 0, so the log says "unknown" and
    // processExitedNormally follows.
    const bool known = process_exit::readExitCode(m_targetPid, m_pidfd, &code, &signal);
    qInfo().noquote() << "[ProcessMonitor] PID" << m_targetPid << "exited with code"
                      << process_exit::codeText(known, code);
    // The end of the session (SIGTERM, SIGINT, SIGHUP) ends a program the way a logout ends it on
    // Windows: an ordinary exit, whatever code the signal gives.
    const bool ordinary = process_exit::isOrdinaryEnd(code, signal);
    // An ordinary end with a non-zero code can only come from a signal, for example 143 for
    // SIGTERM.
    if (ordinary && code != 0)
        qInfo().noquote() << "[ProcessMonitor] PID" << m_targetPid << "was ended by signal" << signal
                          << "(end of the session)";
    // Queued to the watcher, so the signals are emitted on its thread and a call still pending
    // when it is destroyed is dropped.
    QMetaObject::invokeMethod(
        this,
        [this, code, ordinary] {
            if (!ordinary)
                emit processCrashed(code);
            else
                emit processExitedNormally();
        },
        Qt::QueuedConnection);
}

bool ProcessMonitor::restart()
{
    if (targetExe.isEmpty()) {
        qWarning() << "[ProcessMonitor] No target exe path set, cannot restart";
        return false;
    }
    // For the log line only. The start below takes the program and its arguments separately, so
    // blanks in targetExe need no quotes there.
    QString commandLine = QStringLiteral("\"%1\"").arg(targetExe);
    if (!restartArgs.isEmpty())
        commandLine += QLatin1Char(' ') + restartArgs;
    qInfo().noquote() << "[ProcessMonitor] Restart command line:" << commandLine;
    qint64 pid = 0;
    const QString folder = workDir.isEmpty() ? QDir::currentPath() : workDir;
    // splitCommand honours double quotes: -a "b c" becomes the two arguments -a and b c. The
    // started program is detached and goes on when the monitor quits.
    if (!QProcess::startDetached(targetExe, QProcess::splitCommand(restartArgs), folder, &pid)) {
        qWarning().noquote() << "[ProcessMonitor] Restart failed:" << QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    qInfo().noquote() << "[ProcessMonitor] Restarted target, new PID:" << pid;
    return true;
}
