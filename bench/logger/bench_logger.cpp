// Caller-side cost of Logger::log from 4 threads while the local worker writes to a slow disk.
//
// The slow disk is simulated in this program: it replaces write(2) (the dynamic linker binds
// Qt's calls to this definition), and every write to a file under the "slow" folder costs
// 200 us plus 100 ns per byte (about 10 MB/s). Three figures are measured in one run:
//   fast   Logger::log, log files on the ordinary disk       (baseline)
//   slow   Logger::log, log files on the slow disk
//   sync   a caller that writes and flushes each line itself on the slow disk
// Printed: nanoseconds per call and the ratios slow/fast (near 1 when callers never wait for
// the disk) and sync/slow (what waiting for the disk would cost). Then the whole CPU cost of one
// record on the ordinary disk, the caller's share (formatting and queueing) and the writer
// thread's (encrypting, encoding and writing), from one caller's burst and the drain after it.
#include "log/Logger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

char g_slowDir[PATH_MAX] = {0};
std::atomic<long long> g_slowWrites{0};

bool isSlowFile(int fd)
{
    if (!g_slowDir[0])
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    target[n] = '\0';
    return std::strncmp(target, g_slowDir, std::strlen(g_slowDir)) == 0;
}

void slowDown(size_t bytes)
{
    const long long ns = 200000LL + 100LL * static_cast<long long>(bytes);
    timespec delay{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
    nanosleep(&delay, nullptr);
    ++g_slowWrites;
}

} // namespace

extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void *buf, size_t count)
{
    if (isSlowFile(fd))
        slowDown(count);
    return syscall(SYS_write, fd, buf, count);
}

namespace {

constexpr int kThreads = 4;
constexpr int kCallsPerThread = 25000;
constexpr int kSyncCallsPerThread = 1000;

// Runs body(thread, i) on kThreads threads at once; returns the wall time per call of one thread.
template <typename Body>
double runThreads(int callsPerThread, Body body)
{
    QList<QThread *> threads;
    std::atomic<bool> go{false};
    for (int t = 0; t < kThreads; ++t) {
        threads << QThread::create([&go, &body, t, callsPerThread] {
            while (!go)
                QThread::yieldCurrentThread();
            for (int i = 0; i < callsPerThread; ++i)
                body(t, i);
        });
        threads.last()->start();
    }
    QElapsedTimer timer;
    timer.start();
    go = true;
    for (QThread *thread : threads) {
        thread->wait();
        delete thread;
    }
    const double elapsedNs = double(timer.nsecsElapsed());
    return elapsedNs / callsPerThread; // as one caller sees it: its calls ran side by side
}

struct LoggerRun {
    double nsPerCall = 0;
    double drainMs = 0;
};

LoggerRun runLogger(const QString &dir)
{
    Logger::instance()->initialize(dir, LoggerSplitType::SplitPerProcessDay,
                                   QStringLiteral("Bench"), true, false);
    LoggerRun run;
    run.nsPerCall = runThreads(kCallsPerThread, [](int t, int i) {
        qInfo("[bench] thread %d message %d with some payload text", t, i);
    });
    QElapsedTimer drain;
    drain.start();
    Logger::instance()->shutdown(false);
    run.drainMs = double(drain.elapsed());
    return run;
}

double runSync(const QString &dir)
{
    QFile file(dir + QStringLiteral("/sync.log"));
    if (!file.open(QIODevice::Append))
        return 0;
    QMutex mutex;
    return runThreads(kSyncCallsPerThread, [&](int t, int i) {
        const QByteArray line = QStringLiteral("[bench] thread %1 message %2 with some payload text\n")
                                    .arg(t)
                                    .arg(i)
                                    .toUtf8();
        QMutexLocker locker(&mutex);
        file.write(line);
        file.flush();
    });
}

double cpuNs(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

struct RecordCost {
    double callerNs = 0;
    double writerNs = 0;
};

RecordCost runCost(const QString &dir)
{
    constexpr int kRecords = 100000;
    Logger::instance()->initialize(dir, LoggerSplitType::SplitPerProcessDay, QStringLiteral("Cost"), true, false);
    const double processBefore = cpuNs(CLOCK_PROCESS_CPUTIME_ID);
    const double callerBefore = cpuNs(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < kRecords; ++i)
        qInfo("[bench] GetTasks end task %d of the trace with some payload text", i);
    const double caller = cpuNs(CLOCK_THREAD_CPUTIME_ID) - callerBefore;
    Logger::instance()->shutdown(false);
    const double process = cpuNs(CLOCK_PROCESS_CPUTIME_ID) - processBefore;
    return {caller / kRecords, (process - caller) / kRecords};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("bench_logger"));
    QTemporaryDir fastRoot;
    QTemporaryDir slowRoot;
    if (!fastRoot.isValid() || !slowRoot.isValid())
        return 1;
    const std::string slow = slowRoot.path().toStdString();
    std::strncpy(g_slowDir, slow.c_str(), sizeof g_slowDir - 1);

    const LoggerRun fast = runLogger(fastRoot.path());
    const long long writesBefore = g_slowWrites;
    const LoggerRun slowRun = runLogger(slowRoot.path());
    const long long loggerSlowWrites = g_slowWrites - writesBefore;
    const double sync = runSync(slowRoot.path());
    QTemporaryDir costRoot;
    const RecordCost cost = runCost(costRoot.path());

    std::printf("Logger::log from %d threads, %d calls each\n", kThreads, kCallsPerThread);
    std::printf("  fast disk (baseline): %8.0f ns per call, worker drained in %6.0f ms\n",
                fast.nsPerCall, fast.drainMs);
    std::printf("  slow disk           : %8.0f ns per call, worker drained in %6.0f ms (%lld slow writes)\n",
                slowRun.nsPerCall, slowRun.drainMs, loggerSlowWrites);
    std::printf("  caller writing itself to the slow disk: %8.0f ns per call (%d calls each)\n",
                sync, kSyncCallsPerThread);
    std::printf("ratio slow/fast: %.2f (near 1: callers do not wait for the disk)\n",
                slowRun.nsPerCall / fast.nsPerCall);
    std::printf("ratio sync/slow: %.1f (cost a caller would pay by waiting for the disk)\n",
                sync / slowRun.nsPerCall);
    std::printf("one encrypted record: %6.0f ns of CPU (caller %6.0f ns, writer thread %6.0f ns)\n",
                cost.callerNs + cost.writerNs, cost.callerNs, cost.writerNs);
    return loggerSlowWrites > 0 ? 0 : 2;
}
