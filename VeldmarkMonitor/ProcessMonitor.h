#pragma once

#include <QObject>
#include <QString>

class QThread;

// Watches one running process by its id until it ends and says whether it ended normally or
// crashed; on request starts the watched program again. The wait runs on a thread of its own
// and reports back on the watcher's thread.
class ProcessMonitor : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProcessMonitor)

public:
    explicit ProcessMonitor(quint32 targetPid, QObject *parent = nullptr);
    // Ends a wait still under way and its thread (at most 5000 ms).
    ~ProcessMonitor() override;

    // Opens the process; true when it is open and has not ended.
    bool attach();
    // Begins the wait and returns at once; one of the two signals follows. Without an attached
    // process, processExitedNormally comes before start returns.
    void start();
    // Starts targetExe with restartArgs split into plain arguments, never through a shell, in
    // workDir (else the current folder); true when it started. The new process is not watched.
    bool restart();
    // On the wait thread only.
    void waitForExit();

    QString targetExe;
    QString workDir;
    QString restartArgs;

signals:
    // A non-zero code: an exit status, or 128 + the signal's number.
    void processCrashed(quint32 exitCode);
    void processExitedNormally();

private:
    void closeHandles();

    quint32 m_targetPid = 0;
    int m_pidfd = -1;
    // Written by the destructor to end a wait that is still blocked.
    int m_stopFd = -1;
    QThread *m_waitThread = nullptr;
};
