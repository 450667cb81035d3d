// Installs the crash filter for a log module as the installer (lines on stderr) and the
// updater (silent) install it, and then raises a signal, on the main thread or on a worker:
// crashfilter_helper <install|lanuch_update> <SEGV|ABRT> <main|worker>.
#include "log/ProgramLogSetup.h"
#include "platform/CrashSignalWriter.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    const bool update = std::strcmp(argv[1], "lanuch_update") == 0;
    const int signal = std::strcmp(argv[2], "ABRT") == 0 ? SIGABRT : SIGSEGV;
    const bool worker = std::strcmp(argv[3], "worker") == 0;
    const QString logKey = QString::fromLatin1(argv[1]);
    if (!CrashSignalWriter::install(logKey, program_log::dumpFolder(logKey), !update))
        return 3;
    if (worker) {
        std::thread thread([signal] { std::raise(signal); });
        thread.join();
    } else {
        std::raise(signal);
    }
    std::puts("survived");
    return 4;
}
