// A program of the suite at start-up, for the crash-dump tests: sets the log report up with
// <base folder> and <key>, runs the first upload and waits until the dump folder is empty (every
// dump sent and deleted, by this process or another), then stops the upload thread and prints
// "done". Exits with 1 when the folder is not empty after 60 s.
#include "log/NxSDKLogReportManager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: logreport_program <base folder> <key>\n");
        return 2;
    }
    const QString dumpDir = args.at(1) + QStringLiteral("/") + args.at(2) + QStringLiteral("/dmps");
    NxSDKLogReportManager &manager = NxSDKLogReportManager::instance();
    manager.SetLogBaseDir(args.at(1));
    manager.SetKey(args.at(2));
    manager.FirstUpload();

    const QDeadlineTimer deadline(60000);
    int exitCode = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        const bool empty = QDir(dumpDir).entryList({QStringLiteral("*.dmp*")}, QDir::Files).isEmpty();
        if (empty || deadline.hasExpired()) {
            exitCode = empty ? 0 : 1;
            app.quit();
        }
    });
    poll.start(100);
    app.exec();
    manager.ClearResource();
    std::printf("done\n");
    return exitCode;
}
