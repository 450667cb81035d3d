// Throughput of the download engine against curl, both fetching from nginx on loopback in the
// same run, and the engine's CPU use while four transfers are stalled (it must not busy-wait).
//
//   bench_fetchcore [--big-mib N] [--small-count N] [--small-kib N]
// Needs VELDMARK_PEERS_DIR (tests/peers) for the stalled host; defaults: 1024 MiB, 1000 x 64 KiB.

#include "DownloadGameManager.h"
#include "DownloadTuning.h"

#include "ContentHost.h"
#include "NginxPeer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QJsonObject>

#include <condition_variable>
#include <cstdio>
#include <mutex>

#include <sys/resource.h>

namespace {

struct Finished
{
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    bool success = false;
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool makeFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    quint32 state = quint32(size) ^ 0x9e3779b9u;
    for (char &c : block) {
        state = state * 1664525u + 1013904223u;
        c = char(state >> 24);
    }
    for (qint64 left = size; left > 0; left -= block.size())
        file.write(block.constData(), qMin<qint64>(left, block.size()));
    return true;
}

// One engine run over the given (url, target) pairs; seconds, or -1 on failure.
double engineRun(const QList<QPair<QString, QString>> &files, qint64 size)
{
    auto *manager = DownloadGameManager::instance();
    Finished finished;
    const uint64_t id = manager->addDownloadFinishedCallback(
        DownloadFinishedCallback([&finished](bool success, ResultInfo, const std::string &) {
            std::lock_guard<std::mutex> lock(finished.mutex);
            finished.done = true;
            finished.success = success;
            finished.cv.notify_all();
        }));
    for (const auto &file : files)
        manager->addDownload(true, file.first.toStdString(), file.second.toStdString(), "", "", uint64_t(size), "bench");
    QElapsedTimer timer;
    timer.start();
    manager->startDownloads(false, "bench");
    {
        std::unique_lock<std::mutex> lock(finished.mutex);
        finished.cv.wait(lock, [&finished] { return finished.done; });
    }
    manager->waitForExit();
    const double seconds = timer.nsecsElapsed() / 1e9;
    manager->removeDownloadFinishedCallback(id);
    return finished.success ? seconds : -1;
}

double curlRun(const QStringList &arguments)
{
    QElapsedTimer timer;
    timer.start();
    QProcess curl;
    curl.start("curl", arguments);
    if (!curl.waitForFinished(-1) || curl.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

QString curlConfig(const QString &folder, const QList<QPair<QString, QString>> &files)
{
    const QString path = folder + "/curl.config";
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QTextStream out(&file);
    for (const auto &entry : files)
        out << "url = \"" << entry.first << "\"\noutput = \"" << entry.second << "\"\n";
    return path;
}

void report(const char *what, double engine, double baseline, const char *baselineName)
{
    std::printf("%-34s engine %8.3f s  %-28s %8.3f s  ratio engine/baseline %.2f\n", what, engine, baselineName, baseline,
                baseline > 0 ? engine / baseline : 0.0);
}

void benchBig(const QString &root, NginxPeer &nginx, qint64 bigMiB)
{
    const qint64 size = bigMiB * 1048576;
    makeFile(root + "/served/big.bin", size);
    const QString url = nginx.url("big.bin");
    const double curl = curlRun({"-s", "-o", root + "/curl/big.bin", url});
    const double engine = engineRun({{url, root + "/engine/big.bin"}}, size);
    report(QString("one file of %1 MiB").arg(bigMiB).toUtf8().constData(), engine, curl, "curl");
    QFile::remove(root + "/served/big.bin");
    QFile::remove(root + "/curl/big.bin");
    QFile::remove(root + "/engine/big.bin");
}

void benchSmall(const QString &root, NginxPeer &nginx, int count, qint64 kib)
{
    QList<QPair<QString, QString>> engineFiles;
    QList<QPair<QString, QString>> curlFiles;
    for (int i = 0; i < count; ++i) {
        const QString name = QString("s%1.bin").arg(i);
        makeFile(root + "/served/" + name, kib * 1024);
        engineFiles.append({nginx.url(name), root + "/engine/" + name});
        curlFiles.append({nginx.url(name), root + "/curl/" + name});
    }
    const QString config = curlConfig(root, curlFiles);
    const double sequential = curlRun({"-s", "-K", config});
    const double parallel = curlRun({"-s", "--parallel", "--parallel-max", "4", "-K", config});
    const double engine = engineRun(engineFiles, kib * 1024);
    const QString what = QString("%1 files of %2 KiB").arg(count).arg(kib);
    report(what.toUtf8().constData(), engine, sequential, "curl (one process)");
    report(what.toUtf8().constData(), engine, parallel, "curl --parallel-max 4");
}

// Four transfers that receive a little and then nothing: the engine should sleep in poll.
void benchStalled(const QString &root)
{
    makeFile(root + "/stall/st.bin", 4 * 1048576);
    ContentHost host;
    if (!host.start(root + "/stall")) {
        std::printf("stalled transfers: content host not started (%s)\n", qPrintable(host.errorText()));
        return;
    }
    QJsonObject rules;
    QList<QPair<QString, QString>> files;
    for (int i = 0; i < 4; ++i) {
        rules[QString("/st%1.bin").arg(i)] = QJsonObject{};
        QFile::copy(root + "/stall/st.bin", root + QString("/stall/st%1.bin").arg(i));
        rules[QString("/st%1.bin").arg(i)] = QJsonObject{{"stall_after", 65536}, {"stall_ms", 4000}};
        files.append({host.url(QString("st%1.bin").arg(i)), root + QString("/engine/st%1.bin").arg(i)});
    }
    host.setRules(rules);
    auto *manager = DownloadGameManager::instance();
    for (const auto &file : files)
        manager->addDownload(false, file.first.toStdString(), file.second.toStdString(), "", "", 4 * 1048576, "stall");
    manager->startDownloads(false, "stall");
    QThread::msleep(500);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    QThread::msleep(2500);
    const double cpu = cpuSeconds() - cpuBefore;
    const double wall = timer.nsecsElapsed() / 1e9;
    manager->stopDownload("stall");
    manager->waitForExit();
    std::printf("%-34s engine CPU %.3f s over %.3f s wall: %.1f %% of one core\n", "four stalled transfers", cpu, wall,
                100.0 * cpu / wall);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 bigMiB = 1024;
    int smallCount = 1000;
    qint64 smallKiB = 64;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--big-mib")
            bigMiB = args[i + 1].toLongLong();
        else if (args[i] == "--small-count")
            smallCount = args[i + 1].toInt();
        else if (args[i] == "--small-kib")
            smallKiB = args[i + 1].toLongLong();
    }
    QTemporaryDir dir;
    const QString root = dir.path();
    for (const char *sub : {"served", "engine", "curl", "stall"})
        QDir().mkpath(root + "/" + sub);
    NginxPeer nginx;
    if (!nginx.start(root + "/served")) {
        std::fprintf(stderr, "nginx did not start: %s\n", qPrintable(nginx.errorText()));
        return 1;
    }
    benchBig(root, nginx, bigMiB);
    benchSmall(root, nginx, smallCount, smallKiB);
    benchStalled(root);
    return 0;
}
