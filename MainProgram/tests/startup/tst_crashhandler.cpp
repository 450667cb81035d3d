// The launcher's crash dumps, written by a forked child that really crashes: the child ends by
// its signal and leaves exactly one dump in the crash-dump folder below "APPDATA".
#include "LauncherConstants.h"
#include "TestEnvironment.h"
#include "platform/CrashSignalWriter.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The rows carry these values as int, and dumpOfACrash() casts them back.
enum class Crash { NullWrite, DivideByZero, Abort, StackOverflow, NullWriteAfterFolderRemoved };

// Volatile, so the compiler cannot assume the null pointer or the zero divisor and drop the
// faulting operation.
volatile int *g_nowhere = nullptr;
volatile int g_zero = 0;

int overflow(int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    if (depth < 0) // never: keeps the compiler from calling the recursion endless
        return 0;
    // Adding frame[0] after the call keeps every frame in use, so the recursion cannot become a
    // loop. At 1 KiB or more a frame, an 8 MiB stack is gone before 8192 calls.
    return overflow(depth + 1) + frame[0];
}

// The faults are the point here: an undefined-behaviour check would stop the child before the
// signal the handler is for.
__attribute__((no_sanitize("undefined"))) void crash(Crash how)
{
    switch (how) {
    case Crash::NullWrite:
    case Crash::NullWriteAfterFolderRemoved:
        *g_nowhere = 1;
        break;
    case Crash::DivideByZero:
        g_zero = 10 / g_zero;
        break;
    case Crash::Abort:
        std::abort();
    case Crash::StackOverflow:
        overflow(0);
        break;
    }
}

void sendTid(int fd)
{
    const long tid = long(::syscall(SYS_gettid));
    // _exit() skips the exit handlers and buffered output the child inherited from the test
    // process. Codes 90 to 93 each mark a different step that went wrong.
    if (::write(fd, &tid, sizeof tid) != sizeof tid)
        ::_exit(90);
}

// The child: installs the handler, reports the thread that will crash, and crashes there.
[[noreturn]] void runChild(int fd, Crash how, bool onWorker)
{
    // The crash is real, so without this limit the system might also write a core file.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (!CrashSignalWriter::install(QString::fromLatin1(launcher::kApplicationId), launcher::crashDumpDir()))
        ::_exit(91);
    // Removed only after the handler is installed; the row still expects one dump, so the folder
    // has to be made again at crash time.
    if (how == Crash::NullWriteAfterFolderRemoved && !QDir(launcher::crashDumpDir()).removeRecursively())
        ::_exit(92);
    if (onWorker) {
        std::thread worker([fd, how]() {
            // Linux allows 15 characters for a thread name; these 12 fit and must appear whole in
            // the dump.
            pthread_setname_np(pthread_self(), "crash-worker");
            sendTid(fd);
            crash(how);
        });
        // The signal ends the whole process while this waits; code 93 is reached only if crash()
        // returned.
        worker.join();
    } else {
        sendTid(fd);
        crash(how);
    }
    ::_exit(93);
}

} // namespace

// Runs one data-driven case. Each row forks, so the signal ends the child while the parent stays
// alive to check the wait status and then the dump.
class TestCrashHandler : public QObject
{
    Q_OBJECT

private slots:
    void dumpOfACrash_data();
    void dumpOfACrash();
};

void TestCrashHandler::dumpOfACrash_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<bool>("onWorker");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("signalName");

    QTest::newRow("null write, main thread") << int(Crash::NullWrite) << false << SIGSEGV << "SIGSEGV";
    QTest::newRow("null write, worker thread") << int(Crash::NullWrite) << true << SIGSEGV << "SIGSEGV";
    // A handler cannot run on the stack that has just run out, so this row needs it to have a
    // stack of its own.
    QTest::newRow("stack overflow, main thread") << int(Crash::StackOverflow) << false << SIGSEGV << "SIGSEGV";
    QTest::newRow("division by zero, worker thread") << int(Crash::DivideByZero) << true << SIGFPE << "SIGFPE";
    QTest::newRow("abort, worker thread") << int(Crash::Abort) << true << SIGABRT << "SIGABRT";
    QTest::newRow("dump folder removed after set-up") << int(Crash::NullWriteAfterFolderRemoved) << false
                                                      << SIGSEGV << "SIGSEGV";
}

void TestCrashHandler::dumpOfACrash()
{
    QFETCH(int, how);
    QFETCH(bool, onWorker);
    QFETCH(int, signal);
    QFETCH(QString, signalName);

    // Made before the fork, so that parent and child resolve the same dump folder.
    TestEnvironment env;
    QVERIFY(env.isValid());
    int fds[2];
    QVERIFY(::pipe(fds) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(fds[0]);
        runChild(fds[1], Crash(how), onWorker);
    }
    ::close(fds[1]);
    long tid = 0;
    // The parent has closed its own write end, so a child that dies before reporting gives end of
    // file here, not an endless wait.
    const ssize_t got = ::read(fds[0], &tid, sizeof tid);
    ::close(fds[0]);
    int status = 0;
    // The child is collected before the byte count is checked, so a failure there leaves no
    // zombie.
    QCOMPARE(::waitpid(child, &status, 0), child);
    QCOMPARE(got, ssize_t(sizeof tid));
    // Prints the raw wait status, which holds the exit code times 256: code 91 shows as 23296.
    QVERIFY2(WIFSIGNALED(status), qPrintable(QStringLiteral("exit status %1").arg(status)));
    QCOMPARE(WTERMSIG(status), signal);

    const QString dumps = env.path(QStringLiteral("appdata/VeldmarkLauncherGlobal/Logs/MainApp/dmps"));
    QCOMPARE(launcher::crashDumpDir(), dumps);
    const QStringList files = QDir(dumps).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^PC_CC_\\d+\\.dmp$")).match(files.first()).hasMatch(),
             qPrintable(files.first()));
    // Cuts the six characters "PC_CC_" and the four of ".dmp": PC_CC_1700000000.dmp gives
    // 1700000000, which must lie within ten minutes of now.
    const qint64 seconds = files.first().mid(6).chopped(4).toLongLong();
    QVERIFY(qAbs(seconds - QDateTime::currentSecsSinceEpoch()) < 600);

    const QByteArray dump = TestEnvironment::readFile(dumps + QLatin1Char('/') + files.first());
    QVERIFY(!dump.isEmpty());
    QVERIFY(dump.contains("module: VeldmarkLauncherGlobal\n"));
    QVERIFY2(dump.contains(QStringLiteral("\nsignal: %1 %2\n").arg(signal).arg(signalName).toLatin1()),
             dump.left(400).constData());
    // The blank after the number keeps thread 123 from matching a line for thread 1234.
    QVERIFY2(dump.contains(QStringLiteral("\nthread: %1 ").arg(tid).toLatin1()), dump.left(400).constData());
    if (onWorker)
        QVERIFY(dump.contains(QStringLiteral("\nthread: %1 crash-worker\n").arg(tid).toLatin1()));
    QVERIFY(dump.contains("\nregisters:\n"));
    QVERIFY(dump.contains("\nstack:\n"));
    // The copy of the memory map ends the dump, the program's own mapping among its lines.
    const qsizetype maps = dump.indexOf("\nmaps:\n");
    // indexOf() gives -1 when the section is missing.
    QVERIFY(maps > 0);
    QVERIFY(dump.mid(maps).contains("tst_crashhandler"));
}

QTEST_GUILESS_MAIN(TestCrashHandler)
#include "tst_crashhandler.moc"
