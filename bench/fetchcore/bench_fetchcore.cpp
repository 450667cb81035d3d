// The download engine as a whole process (tests/fetchcore_get, a small CLI over its C interface)
// against curl and aria2c, all three fetching from the same local hosts in the same run. Each
// case alternates the contenders over several pairs and prints, per contender, the wall time
// (min / median / max), the CPU time per GiB, and the median of the paired ratios against the
// engine; a copy out of the page cache is printed beside the big cases as the floor nobody can
// beat. See README.md in this folder for how to run it.
//
//   bench_fetchcore [--pairs N] [--big-mib N] [--small-count N] [--small-kib N]
//                   [--throttled-mib N] [--throttle-mibps N] [--limited-mib N] [--limit-mibps N]

#include "ContentHost.h"
#include "NginxPeer.h"
#include "PeerProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include <sys/resource.h>

namespace {

struct Sample
{
    double wall = -1; // seconds; -1 when the run failed
    double cpu = 0;   // user + system seconds of the child
};

struct Settings
{
    int pairs = 5;
    qint64 bigMiB = 1024;
    int smallCount = 1000;
    qint64 smallKiB = 64;
    qint64 throttledMiB = 64;
    qint64 throttleMiBps = 32;
    qint64 limitedMiB = 40;
    qint64 limitMiBps = 10;
};

double childCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs one program to its end; wall and CPU time of that child alone.
Sample runProgram(const QString &program, const QStringList &arguments)
{
    const double cpuBefore = childCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    Sample sample;
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return sample;
    sample.wall = double(timer.nsecsElapsed()) / 1e9;
    sample.cpu = childCpuSeconds() - cpuBefore;
    return sample;
}

bool makeFile(const QString &path, qint64 size, quint32 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    quint32 state = seed ^ 0x9e3779b9u;
    for (char &c : block) {
        state = state * 1664525u + 1013904223u;
        c = char(state >> 24);
    }
    for (qint64 left = size; left > 0; left -= block.size()) {
        block[0] = char(left >> 20); // no two mebibytes alike
        file.write(block.constData(), qMin<qint64>(left, block.size()));
    }
    return true;
}

QString md5Of(const QString &path)
{
    QProcess process;
    process.start("md5sum", {path});
    process.waitForFinished(-1);
    return QString::fromLatin1(process.readAllStandardOutput()).section(' ', 0, 0);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One file the contenders fetch: where from, where to, and what the engine checks.
struct Fetch
{
    QString url;
    QString name;
    qint64 size = 0;
    QString fullMd5;
};

// A contender: how to fetch a list of files into a folder at a rate limit (0: none).
struct Contender
{
    QString name;
    std::function<Sample(const QList<Fetch> &, const QString &, qint64)> run;
};

QString g_root;
QString g_engine;

void clearFolder(const QString &folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

Sample engineRun(const QList<Fetch> &files, const QString &folder, qint64 limit, bool fullMd5)
{
    clearFolder(folder);
    QFile list(g_root + "/engine.list");
    list.open(QIODevice::WriteOnly);
    QTextStream out(&list);
    for (const Fetch &file : files)
        out << file.url << '\t' << folder << '/' << file.name << '\t' << file.size << "\t\t"
            << (fullMd5 ? file.fullMd5 : QString()) << '\n';
    list.close();
    QStringList arguments;
    if (limit > 0)
        arguments << "--limit" << QString::number(limit);
    return runProgram(g_engine, arguments << list.fileName());
}

Sample curlRun(const QList<Fetch> &files, const QString &folder, qint64 limit)
{
    clearFolder(folder);
    QStringList arguments{"-s", "--fail"};
    if (limit > 0)
        arguments << "--limit-rate" << QString::number(limit);
    if (files.size() == 1)
        return runProgram("curl", arguments << "-o" << folder + "/" + files[0].name << files[0].url);
    QFile config(g_root + "/curl.config");
    config.open(QIODevice::WriteOnly);
    QTextStream out(&config);
    for (const Fetch &file : files)
        out << "url = \"" << file.url << "\"\noutput = \"" << folder << '/' << file.name << "\"\n";
    config.close();
    return runProgram("curl", arguments << "--parallel" << "--parallel-max" << "4" << "-K" << config.fileName());
}

Sample ariaRun(const QList<Fetch> &files, const QString &folder, qint64 limit, bool fullMd5)
{
    clearFolder(folder);
    QFile input(g_root + "/aria.input");
    input.open(QIODevice::WriteOnly);
    QTextStream out(&input);
    for (const Fetch &file : files) {
        out << file.url << "\n  out=" << file.name << "\n";
        if (fullMd5)
            out << "  checksum=md5=" << file.fullMd5 << "\n";
    }
    input.close();
    QStringList arguments{"-q", "--file-allocation=none", "--allow-overwrite=true", "--auto-file-renaming=false",
                          "--check-certificate=false", "-j", "4", "-x", "1", "-d", folder, "-i", input.fileName()};
    if (limit > 0)
        arguments << "--max-overall-download-limit=" + QString::number(limit);
    if (fullMd5)
        arguments << "--check-integrity=true";
    return runProgram("aria2c", arguments);
}

Sample cacheCopy(const QList<Fetch> &files, const QString &served, const QString &folder)
{
    clearFolder(folder);
    QStringList arguments;
    for (const Fetch &file : files)
        arguments << served + "/" + file.name;
    return runProgram("cp", arguments << folder);
}

struct Results
{
    std::map<QString, std::vector<Sample>> samples;
};

void printCase(const QString &title, const Results &results, const QString &reference, qint64 bytes,
               const std::vector<QString> &order)
{
    std::printf("\n== %s\n", qPrintable(title));
    std::printf("  %-26s %9s %9s %9s %11s %s\n", "contender", "min s", "median s", "max s", "CPU s/GiB",
                "median of paired ratios");
    const auto &base = results.samples.at(reference);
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
            cpus.push_back(sample.cpu / (double(bytes) / 1073741824.0));
            if (name != reference && i < base.size() && base[i].wall > 0)
                ratios.push_back(base[i].wall / sample.wall);
        }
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

bool g_haveAria = false;

void addStandardContenders(std::vector<std::pair<QString, std::function<Sample()>>> &contenders,
                           const QList<Fetch> &files, qint64 limit)
{
    contenders.push_back({"engine", [files, limit] { return engineRun(files, g_root + "/out/engine", limit, false); }});
    contenders.push_back({"curl", [files, limit] { return curlRun(files, g_root + "/out/curl", limit); }});
    if (g_haveAria)
        contenders.push_back({"aria2c", [files, limit] { return ariaRun(files, g_root + "/out/aria", limit, false); }});
}

void benchBig(const Settings &settings, NginxPeer &nginx, const QString &served)
{
    const qint64 size = settings.bigMiB * 1048576;
    makeFile(served + "/big.bin", size, 1);
    const QList<Fetch> files{{nginx.url("big.bin"), "big.bin", size, md5Of(served + "/big.bin")}};
    std::vector<std::pair<QString, std::function<Sample()>>> contenders;
    addStandardContenders(contenders, files, 0);
    contenders.push_back({"page-cache copy (floor)", [files, served] { return cacheCopy(files, served, g_root + "/out/copy"); }});
    const Results plain = alternate(contenders, settings.pairs);
    printCase(QString("one file of %1 MiB from nginx").arg(settings.bigMiB), plain, "engine", size, names(contenders));

    std::vector<std::pair<QString, std::function<Sample()>>> digests;
    digests.push_back({"engine", [files] { return engineRun(files, g_root + "/out/engine", 0, false); }});
    digests.push_back({"engine, whole MD5", [files] { return engineRun(files, g_root + "/out/engine", 0, true); }});
    digests.push_back({"curl", [files] { return curlRun(files, g_root + "/out/curl", 0); }});
    if (g_haveAria)
        digests.push_back({"aria2c, whole MD5", [files] { return ariaRun(files, g_root + "/out/aria", 0, true); }});
    const Results hashed = alternate(digests, settings.pairs);
    printCase(QString("one file of %1 MiB with its whole-file MD5 (goal: engine / engine, whole MD5 >= 1/1.15 = 0.87)")
                  .arg(settings.bigMiB),
              hashed, "engine", size, names(digests));
    QFile::remove(served + "/big.bin");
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
    addStandardContenders(contenders, files, 0);
    const Results results = alternate(contenders, settings.pairs);
    printCase(QString("%1 files of %2 KiB, 4 at a time (goal: engine / curl >= 1/1.05 = 0.95 wall, CPU within 1.3x)")
                  .arg(settings.smallCount)
                  .arg(settings.smallKiB),
              results, "engine", qint64(settings.smallCount) * settings.smallKiB * 1024, names(contenders));
}

void benchThrottledHost(const Settings &settings, const QString &served)
{
    const qint64 size = settings.throttledMiB * 1048576;
    makeFile(served + "/slow.bin", size, 2);
    ContentHost host;
    if (!host.start(served)) {
        std::printf("\n== throttled host: content host not started (%s)\n", qPrintable(host.errorText()));
        return;
    }
    host.setRules({{"/slow.bin", QJsonObject{{"throttle_bps", settings.throttleMiBps * 1048576}}}});
    const QList<Fetch> files{{host.url("slow.bin"), "slow.bin", size, {}}};
    std::vector<std::pair<QString, std::function<Sample()>>> contenders;
    addStandardContenders(contenders, files, 0);
    const Results results = alternate(contenders, settings.pairs);
    printCase(QString("one file of %1 MiB from a host throttled to %2 MiB/s (content_host.py)")
                  .arg(settings.throttledMiB)
                  .arg(settings.throttleMiBps),
              results, "engine", size, names(contenders));
}

void rateRows(const Settings &settings, const QList<Fetch> &files, const QString &title)
{
    const qint64 limit = settings.limitMiBps * 1048576;
    qint64 bytes = 0;
    for (const Fetch &file : files)
        bytes += file.size;
    std::vector<std::pair<QString, std::function<Sample()>>> contenders;
    addStandardContenders(contenders, files, limit);
    const Results results = alternate(contenders, settings.pairs);
    std::printf("\n== rate under a limit of %lld MiB/s, %s (goal: within +-20 %% of the limit)\n",
                settings.limitMiBps, qPrintable(title));
    for (const QString &name : names(contenders)) {
        std::vector<double> rates;
        for (const Sample &sample : results.samples.at(name)) {
            if (sample.wall > 0)
                rates.push_back(double(bytes) / sample.wall / 1048576.0);
        }
        if (rates.empty()) {
            std::printf("  %-10s failed in every run\n", qPrintable(name));
            continue;
        }
        const double rate = median(rates);
        const double off = 100.0 * (rate - double(settings.limitMiBps)) / double(settings.limitMiBps);
        std::printf("  %-10s median %8.2f MiB/s (min %.2f, max %.2f)  %+6.1f %% of the limit  %s\n", qPrintable(name),
                    rate, *std::min_element(rates.begin(), rates.end()), *std::max_element(rates.begin(), rates.end()),
                    off, std::abs(off) <= 20.0 ? "within the goal" : "OUTSIDE the goal");
    }
}

void benchRateUnderLimit(const Settings &settings, NginxPeer &nginx, const QString &served)
{
    const qint64 size = settings.limitedMiB * 1048576;
    makeFile(served + "/limited.bin", size, 3);
    rateRows(settings, {{nginx.url("limited.bin"), "limited.bin", size, {}}},
             QString("one file of %1 MiB from nginx").arg(settings.limitedMiB));
    QList<Fetch> four;
    for (int i = 0; i < 4; ++i) {
        const QString name = QString("limited%1.bin").arg(i);
        makeFile(served + "/" + name, size / 4, quint32(10 + i));
        four.append({nginx.url(name), name, size / 4, {}});
    }
    rateRows(settings, four, QString("four files of %1 MiB from nginx, 4 at a time").arg(double(size / 4) / 1048576.0));
}

qint64 argument(const QStringList &args, const QString &name, qint64 fallback)
{
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toLongLong() : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("VELDMARK_PEERS_DIR"))
        qputenv("VELDMARK_PEERS_DIR", VELDMARK_PEERS_SOURCE_DIR);
    if (qEnvironmentVariableIsEmpty("VELDMARK_PYTHON"))
        qputenv("VELDMARK_PYTHON", "/usr/bin/python3");
    const QStringList args = app.arguments();
    Settings settings;
    settings.pairs = int(argument(args, "--pairs", settings.pairs));
    settings.bigMiB = argument(args, "--big-mib", settings.bigMiB);
    settings.smallCount = int(argument(args, "--small-count", settings.smallCount));
    settings.smallKiB = argument(args, "--small-kib", settings.smallKiB);
    settings.throttledMiB = argument(args, "--throttled-mib", settings.throttledMiB);
    settings.throttleMiBps = argument(args, "--throttle-mibps", settings.throttleMiBps);
    settings.limitedMiB = argument(args, "--limited-mib", settings.limitedMiB);
    settings.limitMiBps = argument(args, "--limit-mibps", settings.limitMiBps);
    g_engine = FETCHCORE_GET_PATH;
    g_haveAria = !QStandardPaths::findExecutable("aria2c").isEmpty();
    if (!g_haveAria)
        std::printf("aria2c not found (Debian package aria2): its rows are left out\n");
    QTemporaryDir dir;
    g_root = dir.path();
    const QString served = g_root + "/served";
    QDir().mkpath(served);
    NginxPeer nginx;
    if (!nginx.start(served)) {
        std::fprintf(stderr, "nginx did not start: %s\n", qPrintable(nginx.errorText()));
        return 1;
    }
    std::printf("%d pairs per case; times are whole processes\n", settings.pairs);
    benchBig(settings, nginx, served);
    benchSmall(settings, nginx, served);
    benchThrottledHost(settings, served);
    benchRateUnderLimit(settings, nginx, served);
    return 0;
}
