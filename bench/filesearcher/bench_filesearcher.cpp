// Entries per second of the whole-drive search over a generated tree, against `find -xdev`
// over the same tree in the same run. The tree is the only drive of a mount table written
// under a private VELDMARK_SYSROOT.
#include "Common/filesearcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kFolders = 2000;
constexpr int kFilesPerFolder = 99; // with the folders: 200,000 entries

bool makeTree(const QString &root)
{
    for (int f = 0; f < kFolders; ++f) {
        // Two levels, so the walk goes deeper than one listing.
        const QString folder = root + QStringLiteral("/group%1/folder%2").arg(f / 50).arg(f);
        if (!QDir().mkpath(folder))
            return false;
        for (int i = 0; i < kFilesPerFolder; ++i) {
            QFile file(folder + QStringLiteral("/file%1.pak").arg(i));
            if (!file.open(QIODevice::WriteOnly))
                return false;
        }
    }
    QFile client(root + QStringLiteral("/group7/folder360/VeldmarkClient"));
    return client.open(QIODevice::WriteOnly);
}

bool writeMountTable(const QString &sysRoot, const QString &drive)
{
    QDir().mkpath(sysRoot + QStringLiteral("/proc/self"));
    QFile table(sysRoot + QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::WriteOnly))
        return false;
    table.write(QStringLiteral("100 1 8:1 / %1 rw,relatime - ext4 /dev/bench rw\n").arg(drive).toUtf8());
    return true;
}

struct Run
{
    quint64 entries = 0;
    qint64 nanoseconds = 0;
    double perSecond() const { return nanoseconds > 0 ? double(entries) * 1e9 / double(nanoseconds) : 0.0; }
};

Run searchRun()
{
    FileSearcher searcher;
    QEventLoop loop;
    Run run;
    QObject::connect(&searcher, &FileSearcher::searchCompleted, &loop,
                     [&](quint64 count, quint64) {
                         run.entries = count;
                         loop.quit();
                     },
                     Qt::QueuedConnection);
    QElapsedTimer timer;
    timer.start();
    searcher.startSearch(QStringLiteral("VeldmarkClient"));
    loop.exec();
    run.nanoseconds = timer.nsecsElapsed();
    return run;
}

Run findRun(const QString &root)
{
    QProcess find;
    QElapsedTimer timer;
    timer.start();
    find.start(QStringLiteral("find"), {root, QStringLiteral("-xdev")});
    find.waitForFinished(-1);
    Run run;
    run.nanoseconds = timer.nsecsElapsed();
    // Every line is an entry, the root's own line aside.
    run.entries = quint64(find.readAllStandardOutput().count('\n')) - 1;
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    // Quiet the searcher's own lines; the figures below are the output.
    qputenv("QT_LOGGING_RULES", "*.info=false");
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString drive = dir.filePath(QStringLiteral("drive"));
    const QString sysRoot = dir.filePath(QStringLiteral("sysroot"));
    if (!dir.isValid() || !makeTree(drive) || !writeMountTable(sysRoot, drive)) {
        std::fprintf(stderr, "could not generate the tree\n");
        return 1;
    }
    qputenv("VELDMARK_SYSROOT", QFile::encodeName(sysRoot));

    findRun(drive); // warms the caches for both
    const Run search = searchRun();
    const Run find = findRun(drive);
    std::printf("drive search: %llu entries in %.1f ms, %.0f entries/s\n", static_cast<unsigned long long>(search.entries),
                double(search.nanoseconds) / 1e6, search.perSecond());
    std::printf("find -xdev:   %llu entries in %.1f ms, %.0f entries/s\n", static_cast<unsigned long long>(find.entries),
                double(find.nanoseconds) / 1e6, find.perSecond());
    std::printf("ratio (drive search / find): %.2f\n", find.perSecond() > 0 ? search.perSecond() / find.perSecond() : 0.0);
    return 0;
}
