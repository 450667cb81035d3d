/*
 * Waits until no other process holds a file open. waitFor() checks the request and supplies the
 * real clock, sleep and probe, while poll() holds only the timing, so it can run with substitutes.
 */
#include "commontool/RenameAvailability.h"

#include "platform/ProcessTable.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

namespace {

constexpr int kFirstPauseMs = 20;
constexpr int kLongestPauseMs = 400;

} // namespace

bool RenameAvailability::canOpenForRename(const QString &path)
{
    const QFileInfo info(path);
    // A file that disappears during the wait counts as not available, so the polling goes on until
    // the time-out.
    return info.isFile() && ProcessTable::holdersOf(info.absoluteFilePath()).isEmpty();
}

// With a time-out of 100 the pauses are 20, 40 and 40, the last cut from 80, each followed by a
// probe. A time-out of 0 probes once.
RenameAvailability::Result RenameAvailability::poll(int timeoutMs, const Hooks &hooks)
{
    if (hooks.probe())
        return Available;
    int pause = kFirstPauseMs;
    for (;;) {
        const qint64 elapsed = hooks.elapsedMs();
        if (elapsed >= timeoutMs)
            return TimedOut;
        hooks.sleepMs(static_cast<int>(qMax<qint64>(1, qMin<qint64>(pause, timeoutMs - elapsed))));
        pause = qMin(pause * 2, kLongestPauseMs);
        if (hooks.probe())
            return Available;
    }
}

RenameAvailability::Result RenameAvailability::waitFor(const QString &path, int timeoutMs)
{
    if (path.isEmpty() || timeoutMs < 0 || !QFileInfo(path).isFile())
        return InvalidRequest;
    QElapsedTimer timer;
    timer.start();
    Hooks hooks;
    // The lambdas refer to path and timer on this stack, which is fine because poll() returns
    // before they go.
    hooks.probe = [&path] { return canOpenForRename(path); };
    hooks.elapsedMs = [&timer] { return timer.elapsed(); };
    hooks.sleepMs = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    return poll(timeoutMs, hooks);
}
