// The process a PID-mode monitor watches: monitor_target_helper <dump folder> <go file>
// installs the crash-signal writer for "MainApp", waits until the go file exists and then
// raises SIGSEGV (its dump lands in the folder). "exit" instead of a dump folder ends it with 0.
#include "platform/CrashSignalWriter.h"

#include <QFileInfo>
#include <QString>

#include <csignal>
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const bool crash = std::strcmp(argv[1], "exit") != 0;
    if (crash) {
        CrashSignalOptions options;
        options.dumpDir = QString::fromLocal8Bit(argv[1]);
        options.module = QStringLiteral("MainApp");
        options.logToStderr = false;
        if (!CrashSignalWriter::install(options))
            return 3;
    }
    const QString go = QString::fromLocal8Bit(argv[2]);
    while (!QFileInfo::exists(go))
        ::usleep(20000);
    if (crash)
        std::raise(SIGSEGV);
    return 0;
}
