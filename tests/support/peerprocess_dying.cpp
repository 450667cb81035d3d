// Test helper: starts a long-running peer through PeerProcess, prints its pid, and ends without
// stopping it: "abort" dies by SIGABRT (no exit handlers run), "leak" returns from main with the
// peer object never destroyed (exit handlers run).
#include "PeerProcess.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString lockFile = QString::fromLocal8Bit(argv[2]);
    QFile(lockFile).open(QIODevice::WriteOnly);
    auto *peer = new PeerProcess;
    if (!peer->start(QStringLiteral("hold_lock.py"), {lockFile, QStringLiteral("600000")}))
        return 3;
    std::printf("%lld\n", static_cast<long long>(peer->process().processId()));
    std::fflush(stdout);
    if (mode == QLatin1String("abort"))
        std::abort();
    return 0;
}
