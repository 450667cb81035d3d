/*
 * Finds running processes by scanning /proc and comparing each exe link with the program's
 * canonical path. processesRunning() takes one snapshot, waitForProcess() repeats it until the
 * arguments match, and terminateProcesses() signals processes and watches /proc until their
 * entries go. The waits use QTest::qWaitFor(), so the test's event loop keeps turning meanwhile.
 */
#include "ProcessFinder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <csignal>
#include <unistd.h>

QList<FoundProcess> processesRunning(const QString &program)
{
    const QString wanted = QFileInfo(program).canonicalFilePath();
    QList<FoundProcess> found;
    // A missing program has an empty canonical path, which would equal the empty target of an exe
    // link that cannot be read.
    if (wanted.isEmpty())
        return found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        const QString base = QStringLiteral("/proc/") + entry;
        if (QFileInfo(base + QStringLiteral("/exe")).symLinkTarget() != wanted)
            continue;
        QFile cmdline(base + QStringLiteral("/cmdline"));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        QList<QByteArray> parts = cmdline.readAll().split('\0');
        // Each argument ends in a NUL, so "prog\0-x\0" splits into "prog", "-x" and an empty
        // piece. That piece is dropped here, and the loop below skips "prog".
        if (!parts.isEmpty() && parts.last().isEmpty())
            parts.removeLast();
        FoundProcess process;
        process.pid = pid;
        process.workingFolder = QFileInfo(base + QStringLiteral("/cwd")).symLinkTarget();
        for (qsizetype i = 1; i < parts.size(); ++i)
            process.arguments << QString::fromLocal8Bit(parts.at(i));
        found << process;
    }
    return found;
}

FoundProcess waitForProcess(const QString &program, const QStringList &arguments, int timeoutMs)
{
    FoundProcess match;
    (void)QTest::qWaitFor(
        [&] {
            for (const FoundProcess &process : processesRunning(program)) {
                // The lists must agree in number, order and text.
                if (process.arguments == arguments) {
                    match = process;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return match;
}

void terminateProcesses(const QList<FoundProcess> &processes)
{
    for (const FoundProcess &process : processes) {
        ::kill(pid_t(process.pid), SIGTERM);
        (void)QTest::qWaitFor([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1/exe").arg(process.pid)); }, 10000);
    }
}
