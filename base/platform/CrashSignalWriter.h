#pragma once

#include "groundkit_global.h"

#include <QString>
#include <QtGlobal>

// What a program's crash dumps look like: where they go, the program named in them, and
// whether the handler says what it does on stderr.
struct CrashSignalOptions
{
    // Folder of the dumps; made when the handler is installed and again when it has gone.
    QString dumpDir;
    // The program named in the dump header.
    QString module;
    // "[Crash] ..." lines on stderr (written with write(2), never through Qt's logging, whose
    // lock may be held by the crashing thread).
    bool logToStderr = true;
};

// The Linux form of an unhandled-exception filter with a minidump: a sigaction handler for
// SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, on an alternate stack for the installing thread,
// that writes "PC_CC_<seconds since the epoch>.dmp" into the dump folder (a crash in the same
// second replaces the earlier file) and then lets the signal end the process. The dump is a
// small text of our own: signal, code, fault address, the faulting thread's id and name, the
// registers of the context, the stack, and a copy of /proc/self/maps. The handler makes only
// async-signal-safe calls; everything it needs is prepared by install().
class GROUNDKIT_EXPORT CrashSignalWriter
{
public:
    // Installs (or re-points) the handler. False when the folder's path does not fit the
    // handler's buffers or a signal action cannot be set.
    static bool install(const CrashSignalOptions &options);
    // The same for the program named module, its dumps in dumpDir: what each program calls
    // first at start-up.
    static bool install(const QString &module, const QString &dumpDir, bool logToStderr = true);
    static bool isInstalled();

    // "PC_CC_<seconds>.dmp".
    static QString dumpFileName(qint64 seconds);
};
