// A program of the suite in miniature: tracks <count> events named "run" (with "n" = 0..count-1),
// keeps its event loop running for <runMs> milliseconds, then winds event tracking down as a
// program does at exit and prints "done".
#include "dctool/NxSDKEventTrackerManager.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int count = args.value(1).toInt();
    const int runMs = args.value(2).toInt();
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
