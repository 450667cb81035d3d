// A program that sets the logger up with upload on and then the log-report manager, as the
// programs of the suite do, and returns from main without Logger::shutdown. At exit the manager
// is then destroyed before the logger, whose upload worker's timer thread runs until the
// logger's own destruction. An object destroyed between the two asks for an upload the way that
// timer does and prints "refused" (nothing reached the manager) or "passed on".
// Usage: logexit_program <log folder>
#include "log/Logger.h"
#include "log/NxSDKLogReportManager.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

struct LateTimer
{
    ~LateTimer()
    {
        std::printf("%s\n", NxSDKLogReportManager::uploadLogsWhileAlive() ? "passed on" : "refused");
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: logexit_program <log folder>\n");
        return 2;
    }
    const QString logs = app.arguments().at(1);
    const QString key = QStringLiteral("Exit");
    Logger::instance()->initialize(logs, LoggerSplitType::SplitSingleFile, key, true, true);
    static LateTimer lateTimer; // constructed after the logger, before the manager
    NxSDKLogReportManager &manager = NxSDKLogReportManager::instance();
    manager.SetLogBaseDir(logs);
    manager.SetKey(key);
    qWarning("about to exit without Logger::shutdown");
    // While the manager lives, the timer's requests reach it.
    std::printf("%s\n", NxSDKLogReportManager::uploadLogsWhileAlive() ? "alive" : "not alive");
    std::fflush(stdout);
    return 0;
}
