#include "MonitorModes.h"
#include "MonitorOptions.h"

#include "commontool/LauncherVersion.h"
#include "log/Logger.h"
#include "platform/SessionEndSignals.h"

#include <QCoreApplication>

#include <sys/resource.h>

namespace {

// A crash of the monitor ends it silently: no core file, and the signals keep their default
// actions (no dump writer is installed).
void endSilentlyOnCrash()
{
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

} // namespace

int main(int argc, char *argv[])
{
    endSilentlyOnCrash();
    QCoreApplication app(argc, argv);
    // The end of the session leaves the event loop: the log's last lines are still written.
    const SessionEndSignals sessionEnd;
    QCoreApplication::setApplicationName(QStringLiteral("VeldmarkMonitor"));
    QCoreApplication::setApplicationVersion(veldmark::launcherVersion());
    MonitorOptions options = parseMonitorOptions(decryptMonitorArguments(argc, argv));
    int result = 0;
    if (options.scanMode) {
        result = runScanMode(app, options);
    } else {
        options.initLogging();
        result = runPidMode(app, options);
    }
    Logger::instance()->shutdown(false);
    return result;
}
