// A program of the suite in miniature: tracks <count> events named "run" (with "n" = 0..count-1),
// keeps its event loop running for <runMs> milliseconds, then winds event tracking down as a
// program does at exit and prints "done". With a third argument, a crash (or the SIGABRT a test
// sends to a run that hangs) leaves a dump with the signal and the stack in that folder.
#include "dctool/NxSDKEventTrackerManager.h"
#include "platform/CrashSignalWriter.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int count = args.value(1).toInt();
    const int runMs = args.value(2).toInt();
    if (args.size() > 3 && !CrashSignalWriter::install({args.at(3), QStringLiteral("eventtracker_program"), true}))
        std::fprintf(stderr, "crash handler not installed\n");
    NxSDKEventTrackerManager &manager = NxSDKEventTrackerManager::instance();
    for (int n = 0; n < count; ++n)
        manager.trackEvent(QStringLiteral("run"), {{QStringLiteral("n"), n}, {QStringLiteral("udid"), QStringLiteral("u-test")}});
    QTimer::singleShot(runMs, &app, &QCoreApplication::quit);
    app.exec();
    manager.shutdown();
    manager.shutdown();
    std::printf("done\n");
    return 0;
}
