// CommonSDKTools: stopping the programs that run from a folder before it is replaced or removed.
#include "commontool/CommonSDKTools.h"

#include "platform/ProcessTable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <unistd.h>

namespace {

// How long the forced first pass is given to take effect, and how long the second pass waits
// for each process it ends itself.
constexpr int kFirstPassWaitMs = 1000;
constexpr int kSecondPassWaitMs = 3000;

bool isPlainName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".")
           && name != QLatin1String("..");
}

QString canonicalFolder(const QString &folder)
{
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

QString imageOf(qint64 pid, const QList<ProcessTable::Entry> &snapshot)
{
    for (const ProcessTable::Entry &entry : snapshot) {
        if (entry.pid == pid)
            return entry.imagePath;
    }
    return {};
}

// The forced end of a process with its children, as taskkill /F /T does. This process is never
// a target, even when it descends from one.
QList<qint64> killTree(qint64 pid, const QList<ProcessTable::Entry> &snapshot)
{
    QList<qint64> killed;
    const qint64 self = ::getpid();
    const QList<qint64> members = ProcessTable::tree(pid, snapshot);
    for (qint64 member : members) {
        if (member != self && ProcessTable::kill(member, imageOf(member, snapshot)))
            killed.append(member);
    }
    return killed;
}

void waitAll(const QList<qint64> &pids, int budgetMs)
{
    QElapsedTimer timer;
    timer.start();
    for (qint64 pid : pids)
        ProcessTable::waitForExit(pid, static_cast<int>(qMax<qint64>(0, budgetMs - timer.elapsed())));
}

template<typename Match>
QList<qint64> killMatching(const QList<ProcessTable::Entry> &snapshot, Match match)
{
    QList<qint64> killed;
    for (const ProcessTable::Entry &entry : snapshot) {
        if (match(entry.imagePath))
            killed += killTree(entry.pid, snapshot);
    }
    return killed;
}

} // namespace

void CommonSDKTools::killProcessByNameThorough(const QString &name, const QString &folder)
{
    if (!isPlainName(name))
        return;
    if (folder.isEmpty()) {
        const QList<qint64> killed = killMatching(ProcessTable::snapshot(), [&](const QString &image) {
            return QFileInfo(image).fileName() == name;
        });
        waitAll(killed, kFirstPassWaitMs);
        return;
    }
    const QString expected = canonicalFolder(folder) + QLatin1Char('/') + name;
    const auto isExpected = [&](const QString &image) { return image == expected; };
    const QList<qint64> killed = killMatching(ProcessTable::snapshot(), isExpected);
    if (!killed.isEmpty())
        waitAll(killed, kFirstPassWaitMs);
    // A second pass catches what survived the first or was started in the meantime.
    const QList<ProcessTable::Entry> again = ProcessTable::snapshot();
    for (const ProcessTable::Entry &entry : again) {
        if (isExpected(entry.imagePath) && entry.pid != ::getpid()
            && ProcessTable::kill(entry.pid, expected))
            ProcessTable::waitForExit(entry.pid, kSecondPassWaitMs);
    }
}

void CommonSDKTools::killProcessByName(const QString &name, const QString &folder)
{
    killProcessByNameThorough(name, folder);
}
