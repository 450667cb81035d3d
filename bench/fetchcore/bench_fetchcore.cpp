// The download engine as a whole process (tests/fetchcore_get, a small CLI over its C interface)
// against curl and aria2c, all three fetching from the same local hosts in the same run. Each
// case alternates the contenders over several pairs and prints, per contender, the wall time
// (min / median / max), the CPU time per GiB, and the median of the paired ratios against the
// engine; a copy out of the page cache is printed beside the big cases as the floor nobody can
// beat. See README.md in this folder for how to run it.
//
//   bench_fetchcore [--quick] [--only big,small,volumes,throttled,limit] [--pairs N] [--big-mib N]
//                   [--small-count N] [--small-kib N] [--throttled-mib N] [--throttle-mibps N]
//                   [--limit-seconds N] [--limit-pairs N] [--volume-count N] [--volume-kib N]

#include "BenchMedian.h"
#include "ContentHost.h"
#include "NginxPeer.h"
#include "PeerProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include <sys/resource.h>

using bench::median;

namespace {

// A default Sample counts as a failed run: runProgram hands it back untouched when the child
// fails, printCase tests for wall < 0, and the paired ratios use a run only when its wall is above
// 0.
struct Sample
{
    double wall = -1; // seconds; -1 when the run failed
    double cpu = 0;   // user + system seconds of the child
};

// The defaults for a full run; main overwrites them from the command line. Sizes are kept in MiB
// or KiB and turned into bytes where a case makes its files.
struct Settings
{
    int pairs = 5;
    qint64 bigMiB = 1024;
    int smallCount = 1000;
    qint64 smallKiB = 64;
    qint64 throttledMiB = 64;
    qint64 throttleMiBps = 32;
    int limitSeconds = 30; // each limited run lasts about this long
    int limitPairs = 1;
    int volumeCount = 777;
    qint64 volumeKiB = 1024;
};

// RUSAGE_CHILDREN is a running total over children that have ended and been waited for,
// descendants they waited for included. Callers therefore subtract two readings, and a server
// still running in the background adds nothing.
double childCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The bytes received so far into a folder (aria2c's control files left out).
qint64 folderBytes(const QString &folder)
{
    qint64 bytes = 0;
    // Hidden is needed so that partial files stored under a dot name count too, and Subdirectories
    // so that nested ones do.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (!it.fileName().endsWith(".aria2"))
            bytes += it.fileInfo().size();
    }
    return bytes;
}

// When set, runProgram samples the bytes in g_traceFolder every 100 ms into g_trace.
std::vector<std::pair<double, qint64>> *g_trace = nullptr;
// Read only while g_trace is set. It must name the folder the traced program writes to, or the
// trace shows no progress.
QString g_traceFolder;

// Runs one program to its end; wall and CPU time of that child alone.
Sample runProgram(const QString &program, const QStringList &arguments)
{
    // Taken before the start, so that the difference at the end holds the CPU time of this run and
    // not that of earlier children.
    const double cpuBefore = childCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    // Output goes to the null device, so this process spends no time collecting it while the clock
    // runs.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    Sample sample;
    bool ended = false;
    if (g_trace) {
        g_trace->clear();
        // A starting point at zero, so that a lookup before the first real sample finds 0 bytes.
        g_trace->push_back({0.0, 0});
        // The 100 ms wait doubles as the sampling interval: it returns true as soon as the child
        // ends, so the wall time is not rounded up to the next tick. The time is read before the
        // folder is walked, so a point's bytes can be slightly newer than its time.
        while (!(ended = process.waitForFinished(100)) && process.state() != QProcess::NotRunning)
            g_trace->push_back({double(timer.nsecsElapsed()) / 1e9, folderBytes(g_traceFolder)});
        if (!ended)
            ended = process.state() == QProcess::NotRunning;
    } else {
        ended = process.waitForFinished(-1);
    }
    // A crash or a nonzero exit code leaves wall at -1, so a broken run is counted as failed
    // instead of showing up as a very fast one.
    if (!ended || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return sample;
    sample.wall = double(timer.nsecsElapsed()) / 1e9;
    // The child has been waited for by now, so its usage is already part of the total.
    sample.cpu = childCpuSeconds() - cpuBefore;
    return sample;
}

// Fills a file with repeatable noise: the same seed and size give the same bytes. One block of 1
// MiB is generated and then written over and over with its first byte changed, which keeps the
// setup of large files cheap.
bool makeFile(const QString &path, qint64 size, quint32 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    quint32 state = seed ^ 0x9e3779b9u;
    for (char &c : block) {
        // Unsigned 32-bit arithmetic wraps by definition. The top byte is used because the low
        // bits of such a generator repeat after very few steps.
        state = state * 1664525u + 1013904223u;
        c = char(state >> 24);
    }
    // left goes below zero after a partial last block, which ends the loop. For 1.5 MiB the writes
    // are 1048576 and then 524288 bytes; a size of 0 gives an empty file.
    for (qint64 left = size; left > 0; left -= block.size()) {
        block[0] = char(left >> 20); // no two mebibytes alike
        file.write(block.constData(), qMin<qint64>(left, block.size()));
    }
    return true;
}

// md5sum prints the digest, blanks and then the path, so the text before the first blank is the
// digest. No output gives an empty string.
QString md5Of(const QString &path)
{
    QProcess process;
    process.start("md5sum", {path});
    process.waitForFinished(-1);
    return QString::fromLatin1(process.readAllStandardOutput()).section(' ', 0, 0);
}

// One file the contenders fetch: where from, where to, and what the engine checks.
struct Fetch
{
    QString url;
    QString name;
    qint64 size = 0;
    // Filled by the big-file case alone; the other cases leave it empty and run without a digest.
    QString fullMd5;
};

// A contender: how to fetch a list of files into a folder at a rate limit (0: none).
struct Contender
{
    QString name;
    std::function<Sample(const QList<Fetch> &, const QString &, qint64)> run;
};

// Set in main before the first case. The served files, the list files and the output folders all
// live below it.
QString g_root;
QString g_engine;

// The run functions call this before runProgram starts its clock, so deleting the previous
// download is not part of the measured time.
void clearFolder(const QString &folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

// Writes one line per file with tab-separated fields: URL, target path, size, an empty fourth
// field and the digest. The digest field stays empty unless fullMd5 is set, which is how the same
// file list serves both the plain and the checked run.
Sample engineRun(const QList<Fetch> &files, const QString &folder, qint64 limit, bool fullMd5)
{
    clearFolder(folder);
    QFile list(g_root + "/engine.list");
    list.open(QIODevice::WriteOnly);
    QTextStream out(&list);
    for (const Fetch &file : files)
        out << file.url << '\t' << folder << '/' << file.name << '\t' << file.size << "\t\t"
            << (fullMd5 ? file.fullMd5 : QString()) << '\n';
    // The stream buffers its text, so the list has to be closed before the child reads it.
    list.close();
    QStringList arguments;
    if (limit > 0)
        arguments << "--limit" << QString::number(limit);
    return runProgram(g_engine, arguments << list.fileName());
}

Sample curlRun(const QList<Fetch> &files, const QString &folder, qint64 limit)
{
    clearFolder(folder);
    // Without --fail curl would save an HTTP error page and exit with 0, and the run would be
    // timed as a success.
    QStringList arguments{"-s", "--fail"};
    if (limit > 0)
        arguments << "--limit-rate" << QString::number(limit);
    // A single file goes straight on the command line; several are listed in a config file, as
    // pairs of url and output lines, and fetched in parallel.
    if (files.size() == 1)
        return runProgram("curl", arguments << "-o" << folder + "/" + files[0].name << files[0].url);
    QFile config(g_root + "/curl.config");
    config.open(QIODevice::WriteOnly);
    QTextStream out(&config);
    for (const Fetch &file : files)
        out << "url = \"" << file.url << "\"\noutput = \"" << folder << '/' << file.name << "\"\n";
    config.close();
    // Four transfers at once, the same number ariaRun allows with -j 4.
    return runProgram("curl", arguments << "--parallel" << "--parallel-max" << "4" << "-K" << config.fileName());
}

Sample ariaRun(const QList<Fetch> &files, const QString &folder, qint64 limit, bool fullMd5)
{
    clearFolder(folder);
    QFile input(g_root + "/aria.input");
    input.open(QIODevice::WriteOnly);
    QTextStream out(&input);
    for (const Fetch &file : files) {
        // In aria2c's input format the indented lines are options of the URL above them, so the
        // leading blanks matter. The out name is relative to the folder given with -d.
        out << file.url << "\n  out=" << file.name << "\n";
        if (fullMd5)
            out << "  checksum=md5=" << file.fullMd5 << "\n";
    }
    input.close();
    // With --file-allocation=none a file grows as data arrives, which folderBytes relies on; a
    // preallocated file would show its full size at once. -x 1 keeps aria2c to one connection per
    // server.
    QStringList arguments{"-q", "--file-allocation=none", "--allow-overwrite=true", "--auto-file-renaming=false",
                          "--check-certificate=false", "-j", "4", "-x", "1", "-d", folder, "-i", input.fileName()};
    // This limit covers the whole process, so it stays comparable when several files share it;
    // curl's --limit-rate does not.
    if (limit > 0)
        arguments << "--max-overall-download-limit=" + QString::number(limit);
    if (fullMd5)
        arguments << "--check-integrity=true";
    return runProgram("aria2c", arguments);
}

// The source files were written shortly before by the same process, so cp normally reads them from
// memory. Nothing is synced, which makes this a floor for moving the bytes and not for making them
// durable.
Sample cacheCopy(const QList<Fetch> &files, const QString &served, const QString &folder)
{
    clearFolder(folder);
    QStringList arguments;
    for (const Fetch &file : files)
        arguments << served + "/" + file.name;
    return runProgram("cp", arguments << folder);
}

// The served files matching a pattern copied into a folder and made durable, each file's data
// synced (eight syncs at a time), as the engine does before it renames a file onto its target:
// the floor for anyone who makes every file durable on this disk.
Sample syncedCopy(const QString &served, const QString &pattern, const QString &folder)
{
    clearFolder(folder);
    // The second "sh" becomes $0, so the folders and the pattern arrive as $1 to $3. The folders
    // are quoted against blanks in a path; $3 is left unquoted so that the shell expands it. The
    // && keeps a failed cp from being hidden by a successful sync.
    return runProgram("sh", {"-c", "cp \"$1\"/$3 \"$2\"/ && find \"$2\" -type f -print0 | xargs -0 -P 8 -n 32 sync -d", "sh",
                             served, folder, pattern});
}

// Index i of each vector belongs to pair i. Failed runs are stored as well, so the indexes of all
// contenders stay aligned; dropping them would pair runs from different rounds.
struct Results
{
    std::map<QString, std::vector<Sample>> samples;
};

// Prints one table, in which a ratio is the reference's time divided by the contender's. With the
// engine at 2.0 s and curl at 2.5 s the row shows engine / curl = 0.80, so below 1 the reference
// is the faster one.
void printCase(const QString &title, const Results &results, const QString &reference, qint64 bytes,
               const std::vector<QString> &order)
{
    std::printf("\n== %s\n", qPrintable(title));
    std::printf("  %-26s %9s %9s %9s %11s %s\n", "contender", "min s", "median s", "max s", "CPU s/GiB",
                "median of paired ratios");
    // at() throws for an unknown name, so the reference must be among the contenders and at least
    // one pair must have run.
    const auto &base = results.samples.at(reference);
    // The map sorts by name, so the row order comes from this list instead.
    for (const QString &name : order) {
        const auto it = results.samples.find(name);
        if (it == results.samples.end())
            continue;
        std::vector<double> walls;
        std::vector<double> cpus;
        std::vector<double> ratios;
        int failed = 0;
        for (size_t i = 0; i < it->second.size(); ++i) {
            const Sample &sample = it->second[i];
            if (sample.wall < 0) {
                ++failed;
                continue;
            }
            walls.push_back(sample.wall);
            // Scaled by the bytes of one run: 0.05 s of CPU for 64 MiB is 0.05 / 0.0625 = 0.8 s
            // per GiB.
            cpus.push_back(sample.cpu / (double(bytes) / 1073741824.0));
            // A pair in which the reference failed gives no ratio, though the contender's own time
            // still counts.
            if (name != reference && i < base.size() && base[i].wall > 0)
                ratios.push_back(base[i].wall / sample.wall);
        }
        // Nothing to take a minimum or maximum of, and both are dereferenced below.
        if (walls.empty()) {
            std::printf("  %-26s failed in every run\n", qPrintable(name));
            continue;
        }
        QString ratio = name == reference ? QString("(reference)")
                                          : QString("%1 / %2 = %3").arg(reference, name).arg(median(ratios), 0, 'f', 2);
        if (failed)
            ratio += QString("  (%1 failed runs)").arg(failed);
        std::printf("  %-26s %9.3f %9.3f %9.3f %11.3f %s\n", qPrintable(name),
                    *std::min_element(walls.begin(), walls.end()), median(walls),
                    *std::max_element(walls.begin(), walls.end()), median(cpus), qPrintable(ratio));
    }
}

// Runs every contender once per pair, the order rotating from pair to pair.
Results alternate(const std::vector<std::pair<QString, std::function<Sample()>>> &contenders, int pairs)
{
    Results results;
    for (int pair = 0; pair < pairs; ++pair) {
        for (size_t k = 0; k < contenders.size(); ++k) {
            // With three contenders the rounds run 0 1 2, then 1 2 0, then 2 0 1, so the first
            // place moves along and a drift in the machine's state does not fall on the same one
            // each time.
            const auto &contender = contenders[(k + size_t(pair)) % contenders.size()];
            results.samples[contender.first].push_back(contender.second());
        }
    }
    return results;
}

std::vector<QString> names(const std::vector<std::pair<QString, std::function<Sample()>>> &contenders)
{
    std::vector<QString> list;
    for (const auto &contender : contenders)
        list.push_back(contender.first);
    return list;
}

// The cases read this while building their contender lists, so main sets it before running them.
bool g_haveAria = false;

// The lambdas hold their own copies of the file list and the limit, so they stay valid after the
// caller's variables are gone. Each contender reuses one folder, which its run function empties
// first.
void addStandardContenders(std::vector<std::pair<QString, std::function<Sample()>>> &contenders,
                           const QList<Fetch> &files, qint64 limit)
{
    contenders.push_back({"engine", [files, limit] { return engineRun(files, g_root + "/out/engine", limit, false); }});
    contenders.push_back({"curl", [files, limit] { return curlRun(files, g_root + "/out/curl", limit); }});
    if (g_haveAria)
        contenders.push_back({"aria2c", [files, limit] { return ariaRun(files, g_root + "/out/aria", limit, false); }});
}

// Runs two rounds over the same file: plain downloads beside a bare copy, then downloads with the
// whole-file digest beside md5sum.
void benchBig(const Settings &settings, NginxPeer &nginx, const QString &served)
{
    const qint64 size = settings.bigMiB * 1048576;
    makeFile(served + "/big.bin", size, 1);
    // The digest is taken before any timing, and reading the file for it also brings its data into
    // the page cache.
    const QList<Fetch> files{{nginx.url("big.bin"), "big.bin", size, md5Of(served + "/big.bin")}};
    std::vector<std::pair<QString, std::function<Sample()>>> contenders;
    addStandardContenders(contenders, files, 0);
    contenders.push_back({"page-cache copy (floor)", [files, served] { return cacheCopy(files, served, g_root + "/out/copy"); }});
    const Results plain = alternate(contenders, settings.pairs);
    printCase(QString("one file of %1 MiB from nginx").arg(settings.bigMiB), plain, "engine", size, names(contenders));

    std::vector<std::pair<QString, std::function<Sample()>>> digests;
    // The plain engine runs again in this round, so that the digest runs have a partner from the
    // same pair and not from the earlier round.
    digests.push_back({"engine", [files] { return engineRun(files, g_root + "/out/engine", 0, false); }});
    digests.push_back({"engine, whole MD5", [files] { return engineRun(files, g_root + "/out/engine", 0, true); }});
    digests.push_back({"curl", [files] { return curlRun(files, g_root + "/out/curl", 0); }});
    digests.push_back({"md5sum", [served] { return runProgram("md5sum", {served + "/big.bin"}); }});
    if (g_haveAria)
        digests.push_back({"aria2c, whole MD5", [files] { return ariaRun(files, g_root + "/out/aria", 0, true); }});
    const Results hashed = alternate(digests, settings.pairs);
    printCase(QString("one file of %1 MiB with its whole-file MD5").arg(settings.bigMiB), hashed, "engine", size,
              names(digests));
    // One MD5 stream cannot beat md5sum of the same file, nor the download without a digest.
    std::vector<double> ratios;
    // Despite the name these come from the digest round, not from the results called plain above.
    const auto &plainRuns = hashed.samples.at("engine");
    const auto &md5Runs = hashed.samples.at("engine, whole MD5");
    const auto &sumRuns = hashed.samples.at("md5sum");
    // The slower of the two partners is the bound. With 1.0 s plain, 1.6 s for md5sum and 1.7 s
    // with the digest, the ratio is 1.7 / 1.6 = 1.06, within the goal of 1.10.
    for (size_t i = 0; i < md5Runs.size(); ++i)
        if (md5Runs[i].wall > 0 && plainRuns[i].wall > 0 && sumRuns[i].wall > 0)
            ratios.push_back(md5Runs[i].wall / std::max(plainRuns[i].wall, sumRuns[i].wall));
    std::printf("  engine, whole MD5 / max(engine, md5sum), median of %zu paired ratios: %.2f  (goal: <= 1.10) %s\n",
                ratios.size(), median(ratios), median(ratios) <= 1.10 ? "within the goal" : "OUTSIDE the goal");
    QFile::remove(served + "/big.bin");
}

// A folder no run has used. ext4 without a journal (as here) makes every new file skip the
// inodes freed in the last minute, checking each of them, and that check costs most where files
// are synced: a run into a folder just emptied of the previous run's thousand files paid up to a
// second of kernel time for it, the durable contenders far more than curl. The small-file runs
// therefore each get a folder of their own, and the case removes them all at its end.
QString freshFolder(const QString &name)
{
    // One counter for all names, so the folders read engine-1, curl-2 and so on, and no number
    // comes twice within a process.
    static int runs = 0;
    return QString("%1/out/%2-%3").arg(g_root, name).arg(++runs);
}

void benchSmall(const Settings &settings, NginxPeer &nginx, const QString &served)
{
    QList<Fetch> files;
    for (int i = 0; i < settings.smallCount; ++i) {
        const QString name = QString("s%1.bin").arg(i);
        makeFile(served + "/" + name, settings.smallKiB * 1024, quint32(100 + i));
        files.append({nginx.url(name), name, settings.smallKiB * 1024, {}});
    }
    std::vector<std::pair<QString, std::function<Sample()>>> contenders;
    // freshFolder is called inside the lambda, at the moment of the run. Called while building the
    // list, it would give every pair the same folder.
    contenders.push_back({"engine", [files] { return engineRun(files, freshFolder("engine"), 0, false); }});
    contenders.push_back({"curl", [files] { return curlRun(files, freshFolder("curl"), 0); }});
    if (g_haveAria)
        contenders.push_back({"aria2c", [files] { return ariaRun(files, freshFolder("aria"), 0, false); }});
    // The pattern takes everything in served that starts with s and ends in .bin. The throttled
    // case's slow.bin would match too, so this case has to run before that one.
    contenders.push_back({"synced copy (floor)", [served] { return syncedCopy(served, "s*.bin", freshFolder("copy")); }});
    const Results results = alternate(contenders, settings.pairs);
    // Done once all runs have ended, so no deletion falls between two timed runs. Later cases get
    // the folder back through mkpath.
    QDir(g_root + "/out").removeRecursively();
    printCase(QString("%1 files of %2 KiB, 4 at a time").arg(settings.smallCount).arg(settings.smallKiB), results,
              "engine", qint64(settings.smallCount) * settings.smallKiB * 1024, names(contenders));
    std::vector<double> wall;
    std::vector<double> cpu;
    const auto &engine = results.samples.at("engine");
    const auto &curl = results.samples.at("curl");
    // Here the engine is on top of both fractions, so smaller is better for it. The check on
    // curl's CPU time avoids a division by zero when a run is too short to register any.
    for (size_t i = 0; i < engine.size() && i < curl.size(); ++i)
        if (engine[i].wall > 0 && curl[i].wall > 0 && curl[i].cpu > 0) {
            wall.push_back(engine[i].wall / curl[i].wall);
            cpu.push_back(engine[i].cpu / curl[i].cpu);
        }
    std::printf("  engine / curl, median of %zu paired ratios: wall %.2f (goal: <= 1.05) %s, CPU %.2f (goal: <= 1.30) %s\n",
                wall.size(), median(wall), median(wall) <= 1.05 ? "within the goal" : "OUTSIDE the goal", median(cpu),
                median(cpu) <= 1.30 ? "within the goal" : "OUTSIDE the goal");
    for (const Fetch &file : files)
        QFile::remove(served + "/" + file.name);
}

// Many volumes of a release to a folder on the disk: the engine makes each durable before its
// rename, curl never syncs.
void benchVolumes(const Settings &settings, NginxPeer &nginx, const QString &served)
{
    QList<Fetch> files;
    const qint64 size = settings.volumeKiB * 1024;
    for (int i = 0; i < settings.volumeCount; ++i) {
        const QString name = QString("v%1.bin").arg(i);
        makeFile(served + "/" + name, size, quint32(5000 + i));
        files.append({nginx.url(name), name, size, {}});
    }
    const QString out = g_root + "/out";
    QDir().mkpath(out);
    std::vector<std::pair<QString, std::function<Sample()>>> contenders;
    contenders.push_back({"engine", [files] { return engineRun(files, g_root + "/out/engine", 0, false); }});
    contenders.push_back({"curl", [files] { return curlRun(files, g_root + "/out/curl", 0); }});
    contenders.push_back({"synced copy (floor)", [served] { return syncedCopy(served, "v*.bin", g_root + "/out/copy"); }});
    const Results results = alternate(contenders, settings.pairs);
    // The file system type goes into the title because the cost of syncing depends on it. The path
    // and the type are passed in one arg call, so a per cent sign in the path is not taken for a
    // placeholder.
    printCase(QString("%1 volumes of %2 KiB to %3 (%4), 4 at a time")
                  .arg(settings.volumeCount)
                  .arg(settings.volumeKiB)
                  .arg(out, QString::fromLatin1(QStorageInfo(out).fileSystemType())),
              results, "engine", qint64(settings.volumeCount) * size, names(contenders));
    std::vector<double> wall;
    std::vector<double> floorRatio;
    const auto &engine = results.samples.at("engine");
    const auto &curl = results.samples.at("curl");
    const auto &floor = results.samples.at("synced copy (floor)");
    for (size_t i = 0; i < engine.size() && i < curl.size() && i < floor.size(); ++i)
        if (engine[i].wall > 0 && curl[i].wall > 0 && floor[i].wall > 0) {
            wall.push_back(engine[i].wall / curl[i].wall);
            floorRatio.push_back(engine[i].wall / floor[i].wall);
        }
    // An empty vector has no smallest or largest element to dereference, so the spread is printed
    // as 0.00 when no pair had all three runs succeed.
    std::printf("  engine / curl, median of %zu paired ratios: wall %.2f (goal: <= 1.10) %s; engine / synced copy %.2f "
                "(min %.2f, max %.2f)\n",
                wall.size(), median(wall), median(wall) <= 1.10 ? "within the goal" : "OUTSIDE the goal",
                median(floorRatio), floorRatio.empty() ? 0.0 : *std::min_element(floorRatio.begin(), floorRatio.end()),
                floorRatio.empty() ? 0.0 : *std::max_element(floorRatio.begin(), floorRatio.end()));
    for (const Fetch &file : files)
        QFile::remove(served + "/" + file.name);
}

void benchThrottledHost(const Settings &settings, const QString &served)
{
    const qint64 size = settings.throttledMiB * 1048576;
    makeFile(served + "/slow.bin", size, 2);
    ContentHost host;
    // A host that does not start ends this case alone; the cases after it still run.
    if (!host.start(served)) {
        std::printf("\n== throttled host: content host not started (%s)\n", qPrintable(host.errorText()));
        return;
    }
    // The rule takes the rate multiplied out: 32 MiB/s becomes 33554432. At that pace the default
    // 64 MiB needs about 2 s.
    host.setRules({{"/slow.bin", QJsonObject{{"throttle_bps", settings.throttleMiBps * 1048576}}}});
    const QList<Fetch> files{{host.url("slow.bin"), "slow.bin", size, {}}};
    std::vector<std::pair<QString, std::function<Sample()>>> contenders;
    // No limit is given to the contenders, since here the host sets the pace.
    addStandardContenders(contenders, files, 0);
    const Results results = alternate(contenders, settings.pairs);
    printCase(QString("one file of %1 MiB from a host throttled to %2 MiB/s (content_host.py)")
                  .arg(settings.throttledMiB)
                  .arg(settings.throttleMiBps),
              results, "engine", size, names(contenders));
}

// The rate over every 5 s window that starts after the first second, from the sampled bytes.
struct WindowRates
{
    double worst = 0; // the largest deviation from the limit, in per cent (signed)
    int windows = 0;
};

// Gives the last sample at or before t, without interpolating: with samples at 0.1 s and 0.2 s, t
// = 0.15 gives the bytes of 0.1 s. The trace must be in time order, or the break would stop too
// early. A value can lag by about one sampling interval, some 2 % of a 5 s window.
qint64 bytesAt(const std::vector<std::pair<double, qint64>> &trace, double t)
{
    qint64 bytes = 0;
    for (const auto &point : trace) {
        if (point.first > t)
            break;
        bytes = point.second;
    }
    return bytes;
}

WindowRates windowRates(const std::vector<std::pair<double, qint64>> &trace, double wall, double limit)
{
    WindowRates rates;
    // The windows overlap, starting every half second. A run of 30 s has starts from 1.0 to 25.0,
    // which makes 49 windows; one shorter than 6 s has none, and worst stays 0.
    for (double from = 1.0; from + 5.0 <= wall; from += 0.5) {
        const double rate = double(bytesAt(trace, from + 5.0) - bytesAt(trace, from)) / 5.0;
        const double off = 100.0 * (rate - limit) / limit;
        // Compared by size but stored with its sign, so the row shows whether the worst window was
        // too fast (+) or too slow (-).
        if (std::abs(off) > std::abs(rates.worst))
            rates.worst = off;
        ++rates.windows;
    }
    return rates;
}

void rateRow(const Settings &settings, NginxPeer &nginx, const QString &served, qint64 limitMiBps, int fileCount)
{
    const qint64 limit = limitMiBps * 1048576;
    // The files share the limit, so the run lasts the same whatever their number: 2 MiB/s for 30 s
    // over 4 files is 15 MiB each.
    const qint64 each = limit * settings.limitSeconds / fileCount;
    QList<Fetch> files;
    for (int i = 0; i < fileCount; ++i) {
        const QString name = QString("limited%1.bin").arg(i);
        makeFile(served + "/" + name, each, quint32(10 + i));
        files.append({nginx.url(name), name, each, {}});
    }
    // Recomputed from the file size, because the division above may have rounded down.
    const qint64 bytes = each * fileCount;
    const double expected = double(bytes) / double(limit);
    std::vector<std::pair<QString, std::function<Sample()>>> contenders;
    contenders.push_back({"engine", [files, limit] { return engineRun(files, g_root + "/out/engine", limit, false); }});
    if (g_haveAria)
        contenders.push_back({"aria2c", [files, limit] { return ariaRun(files, g_root + "/out/aria", limit, false); }});
    // curl's limit is per transfer: a peer for the one-file rows only.
    if (fileCount == 1)
        contenders.push_back({"curl", [files, limit] { return curlRun(files, g_root + "/out/curl", limit); }});
    std::printf("\n== limit %lld MiB/s, %d file%s of %.1f MiB (%.0f s at the limit; goal: every 5 s window after the "
                "first second and the whole run within +-10 %%)\n",
                limitMiBps, fileCount, fileCount == 1 ? "" : "s", double(each) / 1048576.0, expected);
    if (!g_haveAria)
        std::printf("  aria2c missing (Debian package aria2): its row is left out\n");
    std::vector<std::pair<double, qint64>> trace;
    for (int pair = 0; pair < settings.limitPairs; ++pair) {
        for (size_t k = 0; k < contenders.size(); ++k) {
            const auto &contender = contenders[(k + size_t(pair)) % contenders.size()];
            // Must match the folder inside the contender's lambda, where aria2c writes to "aria"
            // and the others to their own name. A mismatch would sample the wrong folder and
            // report rates near -100 %.
            const QString folder = g_root + "/out/" + (contender.first == "aria2c" ? QString("aria") : contender.first);
            // Set just around the run and reset right after it: the pointer refers to a local
            // vector, and the untraced cases should wait without walking folders. runProgram
            // clears the vector, so it can serve every run.
            g_trace = &trace;
            g_traceFolder = folder;
            const Sample sample = contender.second();
            g_trace = nullptr;
            if (sample.wall < 0) {
                std::printf("  %-8s failed\n", qPrintable(contender.first));
                continue;
            }
            const WindowRates windows = windowRates(trace, sample.wall, double(limit));
            // The sign here is about time, so + means slower than the limit allows: 31.5 s against
            // 30 s is +5 %. In the window figure + means faster.
            const double whole = 100.0 * (sample.wall - expected) / expected;
            // When a run is too short for any window, the first test passes with 0 and the
            // whole-run figure alone decides.
            const bool held = std::abs(windows.worst) <= 10.0 && std::abs(whole) <= 10.0;
            std::printf("  %-8s %7.2f s  whole run %+6.1f %% of size/limit, worst of %d windows %+6.1f %%  CPU %.2f s  %s\n",
                        qPrintable(contender.first), sample.wall, whole, windows.windows, windows.worst, sample.cpu,
                        held ? "within the goal" : "OUTSIDE the goal");
        }
    }
    for (const Fetch &file : files)
        QFile::remove(served + "/" + file.name);
}

void benchRateUnderLimit(const Settings &settings, NginxPeer &nginx, const QString &served)
{
    // Six rows. With aria2c present and the default settings that is 9 runs with one file and 6
    // with four, about 30 s each, so seven to eight minutes in all.
    for (int fileCount : {1, 4})
        for (qint64 limitMiBps : {2, 8, 32})
            rateRow(settings, nginx, served, limitMiBps, fileCount);
}

// Takes the argument after the name; a missing name, or one with nothing after it, gives the
// fallback. Text that is not a number turns into 0.
qint64 argument(const QStringList &args, const QString &name, qint64 fallback)
{
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toLongLong() : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Line buffering makes each row appear when it is finished even if the output goes to a pipe
    // or a file, where full buffering is the usual default.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Both variables are set only when empty, so the caller's own values win, and early enough
    // that every child started below inherits them.
    if (qEnvironmentVariableIsEmpty("VELDMARK_PEERS_DIR"))
        qputenv("VELDMARK_PEERS_DIR", VELDMARK_PEERS_SOURCE_DIR);
    if (qEnvironmentVariableIsEmpty("VELDMARK_PYTHON"))
        qputenv("VELDMARK_PYTHON", "/usr/bin/python3");
    const QStringList args = app.arguments();
    Settings settings;
    settings.smallKiB = argument(args, "--small-kib", settings.smallKiB);
    settings.throttledMiB = argument(args, "--throttled-mib", settings.throttledMiB);
    settings.throttleMiBps = argument(args, "--throttle-mibps", settings.throttleMiBps);
    // --quick replaces three defaults before their own options are read, so an explicit size wins
    // wherever it stands on the command line: --big-mib 512 --quick still gives 512.
    if (args.contains("--quick")) {
        settings.bigMiB = 256;
        settings.limitSeconds = 8;
        settings.smallCount = 300;
    }
    settings.pairs = int(argument(args, "--pairs", settings.pairs));
    settings.bigMiB = argument(args, "--big-mib", settings.bigMiB);
    settings.smallCount = int(argument(args, "--small-count", settings.smallCount));
    settings.limitSeconds = int(argument(args, "--limit-seconds", settings.limitSeconds));
    settings.limitPairs = int(argument(args, "--limit-pairs", settings.limitPairs));
    settings.volumeCount = int(argument(args, "--volume-count", settings.volumeCount));
    settings.volumeKiB = argument(args, "--volume-kib", settings.volumeKiB);
    const int onlyAt = args.indexOf("--only");
    // An empty list means every case runs; see wanted below.
    const QStringList only = onlyAt >= 0 && onlyAt + 1 < args.size() ? args[onlyAt + 1].split(',') : QStringList();
    g_engine = FETCHCORE_GET_PATH;
    g_haveAria = !QStandardPaths::findExecutable("aria2c").isEmpty();
    if (!g_haveAria)
        std::printf("aria2c not found (Debian package aria2): its rows are left out\n");
    // Deletes the whole scratch tree when main returns. It is declared before nginx, so by the
    // reverse order of destruction the server object goes first and its folder after it.
    QTemporaryDir dir;
    g_root = dir.path();
    const QString served = g_root + "/served";
    QDir().mkpath(served);
    NginxPeer nginx;
    if (!nginx.start(served)) {
        std::fprintf(stderr, "nginx did not start: %s\n", qPrintable(nginx.errorText()));
        return 1;
    }
    std::printf("%d pairs per timed case, %d run(s) per contender of each limited case; times are whole processes\n",
                settings.pairs, settings.limitPairs);
    const auto wanted = [&only](const char *name) { return only.isEmpty() || only.contains(name); };
    if (wanted("big"))
        benchBig(settings, nginx, served);
    if (wanted("small"))
        benchSmall(settings, nginx, served);
    if (wanted("volumes"))
        benchVolumes(settings, nginx, served);
    if (wanted("throttled"))
        benchThrottledHost(settings, served);
    if (wanted("limit"))
        benchRateUnderLimit(settings, nginx, served);
    // Missed goals and failed contenders show in the printed rows alone; they do not change the
    // exit code.
    return 0;
}
