/*
 * Adds up a thread's two switch counters from /proc, and provides a wait that hardly adds to them.
 */
#include "ContextSwitches.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>

namespace ContextSwitches {

qint64 inStatus(const QByteArray &status)
{
    qint64 total = 0;
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
            total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return total;
}

qint64 ofThisThread()
{
    // /proc/self would give the main thread's counts, whichever thread asks.
    QFile status(QStringLiteral("/proc/thread-self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    return inStatus(status.readAll());
}

void idleFor(int ms)
{
    QEventLoop loop;
    // The one timer is the wait's only wake-up of its own.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace ContextSwitches
