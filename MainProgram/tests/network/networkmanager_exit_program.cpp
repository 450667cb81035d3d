// Issues a request that the services double holds, then leaves main without shutting the
// network manager down: the application object's end must stop its thread, and the process
// must exit with 0 instead of hanging or aborting on a running thread.
//
//   networkmanager_exit_program <url>
#include "NetWork/NetworkManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Whether a thread of this process carries the network thread's name (the kernel keeps 15
// characters of it).
bool networkThreadRunning()
{
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("NetworkManagerT"))
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    int result = 0;
    {
        QCoreApplication app(argc, argv);
        QObject context;
        NetworkManager::instance()->get(QNetworkRequest(QUrl(QString::fromLocal8Bit(argv[1]))), &context,
                                        [](const NetworkResponse &) {});
        // Long enough for the request to reach the double, which holds it.
        QTimer::singleShot(1500, &app, [] {
            std::puts("leaving");
            std::fflush(stdout);
            QCoreApplication::quit();
        });
        result = app.exec();
        std::puts(networkThreadRunning() ? "thread running before the end" : "no thread before the end");
    }
    // QThread::wait() returns before the kernel has reaped the thread's task, so give a thread
    // that has finished a moment to leave /proc; one that still runs stays listed.
    bool running = networkThreadRunning();
    for (int i = 0; running && i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        running = networkThreadRunning();
    }
    std::puts(running ? "thread outlived the application" : "thread stopped with the application");
    return result;
}
