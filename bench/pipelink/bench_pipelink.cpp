// bench_pipelink [frames]: median and p99 of ping round trips (default 100,000 frames) through
// the pipe server, the fake game client being the peer, against the baseline of a bare
// SOCK_SEQPACKET echo of 48-byte messages between two threads measured in the same run.
#include "Pipelink.h"
#include "pipelink_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Times two request-and-reply loops one after the other and prints both with their ratio. The
// baseline runs inside this process over a socket pair, while the pipelink run starts the server
// here and a copied client program as a child, which does its own timing and reports it as text on
// standard output. The pipelink run works in a temporary folder and points the process environment
// at it, so that setup has to come before the server starts. A failed pipelink run ends the
// program with 1.
const char *kAppId = "VELDMARK-BENCH-1";

struct Result
{
    double medianUs = 0;
    double p99Us = 0;
};

// Sends one message at a time and waits for its echo, so each sample is a full round trip. Without
// a socket pair or any completed trip it returns zeros, which main takes as no baseline.
Result baseline(long frames)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return {};
    std::thread echo([fd = pair[1], frames] {
        char buffer[64];
        for (long i = 0; i < frames; ++i) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0 || ::send(fd, buffer, size_t(n), MSG_NOSIGNAL) != n)
                return;
        }
    });
    std::vector<long long> times;
    times.reserve(size_t(frames));
    char frame[48] = {'V', 'M', 'R', 'C'};
    for (long i = 0; i < frames; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        if (::send(pair[0], frame, sizeof frame, MSG_NOSIGNAL) != 48 || ::recv(pair[0], frame, sizeof frame, 0) != 48)
            break;
        times.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now() - begin).count());
    }
    echo.join();
    ::close(pair[0]);
    ::close(pair[1]);
    if (times.empty())
        return {};
    std::sort(times.begin(), times.end());
    // Indexes into the sorted samples, nanoseconds to microseconds: 100000 samples give entries
    // 50000 and 99000. The p99 index stays below the size for any non-empty list.
    return {times[times.size() / 2] / 1000.0, times[times.size() * 99 / 100] / 1000.0};
}

void noRestart(uint64_t requestId, uint32_t, void *)
{
    // Answers inside the callback with the same fixed values for each request, echoing the id it
    // was given.
    PipelinkReplyRestart(requestId, 0, 1);
}

bool pipelinkRun(long frames, Result *result)
{
    QTemporaryDir root;
    if (!root.isValid())
        return false;
    QDir().mkpath(root.filePath("runtime"));
    QFile::setPermissions(root.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root.filePath("runtime")));
    QFile settings(root.filePath("settings.ini"));
    if (!settings.open(QIODevice::WriteOnly))
        return false;
    settings.write(QByteArray("pipe_app_id=") + kAppId + "\n");
    settings.close();
    // The variable has to be set before reload, and the file closed before that so its buffered
    // line is on disk.
    qputenv("VELDMARK_SETTINGS", QFile::encodeName(settings.fileName()));
    pipelink::settings::reload();

    const QString game = root.filePath("game");
    QDir().mkpath(game);
    const QString client = game + "/VeldmarkClient";
    if (!QFile::copy(FAKEGAME_PATH, client))
        return false;
    QFile::setPermissions(client, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    char16_t name[64];
    PipelinkGeneratePipeName(name, 64);
    // Named because config keeps only a raw pointer into it; a temporary's buffer would be gone
    // before PipelinkStart reads it.
    const std::u16string dir = game.toStdU16String();
    PipelinkConfig config{name, dir.c_str(), &noRestart, nullptr, nullptr};
    if (!PipelinkStart(&config))
        return false;
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(client, {QString::fromUtf16(name)});
    // The client gets its whole script at once: the frame count with the app id also written to
    // the settings file, then quit.
    process.write(QByteArray("pingbench ") + QByteArray::number(qlonglong(frames)) + ' ' + kAppId + "\nquit\n");
    process.closeWriteChannel();
    // Waits up to ten minutes; the server is stopped whether or not the client finished.
    const bool done = process.waitForFinished(600000);
    PipelinkStop();
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    const auto match = QRegularExpression("median_ns=(\\d+) p99_ns=(\\d+)").match(output);
    if (!done || !match.hasMatch()) {
        std::fprintf(stderr, "fake client said: %s\n", qPrintable(output));
        return false;
    }
    *result = {match.captured(1).toDouble() / 1000.0, match.captured(2).toDouble() / 1000.0};
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Text that is not a number becomes 0 and is raised to 100 frames.
    const long frames = argc > 1 ? std::max(100L, std::atol(argv[1])) : 100000L;
    const Result bare = baseline(frames);
    Result pipe;
    if (!pipelinkRun(frames, &pipe)) {
        std::fprintf(stderr, "pipelink run failed\n");
        return 1;
    }
    std::printf("frames: %ld\n", frames);
    std::printf("baseline (bare SOCK_SEQPACKET echo, two threads): median %.2f us, p99 %.2f us\n",
                bare.medianUs, bare.p99Us);
    std::printf("pipelink ping/pong (fake game client process):    median %.2f us, p99 %.2f us\n",
                pipe.medianUs, pipe.p99Us);
    // Skips the ratios when the baseline returned zeros, which would otherwise be divisors.
    if (bare.medianUs > 0 && bare.p99Us > 0)
        std::printf("ratio to baseline: median %.2fx, p99 %.2fx\n", pipe.medianUs / bare.medianUs,
                    pipe.p99Us / bare.p99Us);
    return 0;
}
