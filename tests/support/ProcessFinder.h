#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Processes found through /proc by the program they run, for tests that check what a detached
// start left running (the installed launcher, the stand-in) and end it.
struct FoundProcess
{
    qint64 pid = 0;
    QString workingFolder;
    QStringList arguments; // without the program itself
};

// Every process of this user whose image is program (canonical paths).
QList<FoundProcess> processesRunning(const QString &program);
// Waits up to timeoutMs for one whose arguments are these; pid 0 when none came.
FoundProcess waitForProcess(const QString &program, const QStringList &arguments, int timeoutMs);
// SIGTERM to each, then waits up to 10 s for it to go.
void terminateProcesses(const QList<FoundProcess> &processes);
