/*
 * Runs ProcessMonitor against real processes and checks how it reports their end and how it
 * restarts a program. Most children are spawned without Qt, so the test alone decides when they
 * are reaped and can hold one as a zombie. A watcher is attached first and started second; its
 * verdict then arrives as a crash or a normal-exit signal, which signal spies count. Refusals are
 * checked through the return value and the captured log messages.
 */
#include "ProcessMonitor.h"

#include "MessageCapture.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child
// inherits the test's environment.
extern char **environ;

namespace {

// A child of this process, started without Qt (nothing else reaps it); reaped by the test.
pid_t spawnShell(const QByteArray &script)
{
    const char *argv[] = {"/bin/sh", "-c", script.constData(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns an error number instead of setting errno, so anything but 0 is a
    // failure.
    if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        return -1;
    return pid;
}

void reap(pid_t pid)
{
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// Waits until the process has ended without reaping it (it stays a zombie).
bool waitUntilZombie(pid_t pid)
{
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) == 0;
}

} // namespace

class ProcessMonitorTest : public QObject
{
    Q_OBJECT

private slots:
    void ownChildEnds_data();
    void ownChildEnds();
    void otherParentsZombie();
    void endedProcessIsNotAttached();
    void missingProcessIsNotAttached();
    void startWithoutAttach();
    void destroyedWhileWaiting();
    void restartPassesPlainArguments();
    void restartWithoutProgram();

private:
    TestEnvironment m_env;
};

// A non-zero exit code counts as a crash. A signal is reported as 128 plus its number, so SIGSEGV
// (11) gives 139. The sleep of 0.3 s leaves time to attach while the shell is alive.
void ProcessMonitorTest::ownChildEnds_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<quint32>("code");
    QTest::newRow("exit 0") << QByteArray("sleep 0.3; exit 0") << false << 0u;
    QTest::newRow("exit 1") << QByteArray("sleep 0.3; exit 1") << true << 1u;
    QTest::newRow("SIGSEGV") << QByteArray("sleep 0.3; kill -SEGV $$") << true << 139u;
}

void ProcessMonitorTest::ownChildEnds()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, crashed);
    QFETCH(quint32, code);
    const pid_t pid = spawnShell(script);
    QVERIFY(pid > 0);
    {
        // The braces matter: with parentheses this line would declare a function.
        ProcessMonitor watcher{quint32(pid)};
        QSignalSpy crashes(&watcher, &ProcessMonitor::processCrashed);
        QSignalSpy normal(&watcher, &ProcessMonitor::processExitedNormally);
        QVERIFY(watcher.attach());
        watcher.start();
        QTRY_COMPARE_WITH_TIMEOUT(crashes.size() + normal.size(), 1, 30000);
        QCOMPARE(crashes.size(), crashed ? 1 : 0);
        if (crashed)
            QCOMPARE(crashes.first().first().value<quint32>(), code);
        // Leaves time for a second signal, which would be wrong: one exit gives one report.
        QTest::qWait(100);
        QCOMPARE(crashes.size() + normal.size(), 1);
    }
    // Reaped only after the watcher is gone, so the pid cannot be reused while it is being
    // watched.
    reap(pid);
}

void ProcessMonitorTest::otherParentsZombie()
{
    // The grandchild's parent becomes "sleep", which never reaps it.
    QProcess parent;
    // The shell prints the pid of its background child and then replaces itself with sleep.
    parent.start(QStringLiteral("/bin/sh"), {"-c", "sh -c 'sleep 0.5; exit 7' & echo $!; exec sleep 60"});
    QVERIFY(parent.waitForStarted(30000));
    QVERIFY(parent.waitForReadyRead(30000));
    const quint32 grandchild = parent.readLine().trimmed().toUInt();
    QVERIFY(grandchild > 0);
    ProcessMonitor watcher(grandchild);
    QSignalSpy crashes(&watcher, &ProcessMonitor::processCrashed);
    QVERIFY(watcher.attach());
    watcher.start();
    QTRY_COMPARE_WITH_TIMEOUT(crashes.size(), 1, 30000);
    // The exit code must be found although waitpid() works only for a process's own children.
    QCOMPARE(crashes.first().first().value<quint32>(), 7u);
    parent.kill();
    parent.waitForFinished(10000);
}

void ProcessMonitorTest::endedProcessIsNotAttached()
{
    const pid_t pid = spawnShell("exit 0");
    // A zombie still owns its pid, so this refusal is logged differently from that for a missing
    // process.
    QVERIFY(waitUntilZombie(pid));
    MessageCapture capture;
    ProcessMonitor watcher{quint32(pid)};
    QVERIFY(!watcher.attach());
    QVERIFY(!capture.startingWith(QStringLiteral("[ProcessMonitor] Target PID")).isEmpty());
    QVERIFY(capture.messages().join('\n').contains(QStringLiteral("already exited")));
    reap(pid);
}

void ProcessMonitorTest::missingProcessIsNotAttached()
{
    const pid_t pid = spawnShell("exit 0");
    reap(pid);
    MessageCapture capture;
    ProcessMonitor watcher{quint32(pid)};
    QVERIFY(!watcher.attach());
    QVERIFY(!capture.startingWith(QStringLiteral("[ProcessMonitor] OpenProcess failed for PID")).isEmpty());
}

void ProcessMonitorTest::startWithoutAttach()
{
    ProcessMonitor watcher{quint32(::getpid())};
    QSignalSpy normal(&watcher, &ProcessMonitor::processExitedNormally);
    watcher.start();
    // No event loop runs in between, so start() has to emit the signal before it returns.
    QCOMPARE(normal.size(), 1);
}

void ProcessMonitorTest::destroyedWhileWaiting()
{
    // exec makes the pid that of sleep itself, so the later SIGKILL leaves no child behind.
    const pid_t pid = spawnShell("exec sleep 120");
    QVERIFY(pid > 0);
    QElapsedTimer clock;
    {
        auto watcher = std::make_unique<ProcessMonitor>(quint32(pid));
        QVERIFY(watcher->attach());
        watcher->start();
        QTest::qWait(200);
        // Started last in the block, so the time measured is that of the destructor.
        clock.start();
    }
    // The wait is ended by the destructor, not by the 5000 ms bound.
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
    ::kill(pid, SIGKILL);
    reap(pid);
}

void ProcessMonitorTest::restartPassesPlainArguments()
{
    const QString script = m_env.path("target.sh");
    const QString record = m_env.path("record.txt");
    // The script writes to a temporary name and then moves it, so a record that exists is
    // complete.
    QVERIFY(TestEnvironment::writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$(pwd -P)\" \"$@\" > \"$RECORD.tmp\"\n"
                                               "mv \"$RECORD.tmp\" \"$RECORD\"\n"));
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("RECORD", record.toLocal8Bit());
    const QString here = m_env.path("here");
    QVERIFY(QDir().mkpath(here));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(here));

    ProcessMonitor watcher(1);
    watcher.targetExe = script;
    // Two quoted arguments: "a b" and "; touch x". A shell would run the second as a command and
    // create the file x, which is checked for at the end.
    watcher.restartArgs = QStringLiteral("\"a b\" \"; touch x\"");
    QVERIFY(watcher.restart());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 30000);
    QDir::setCurrent(before);
    qunsetenv("RECORD");
    // The script prints its directory with symbolic links resolved, hence the canonical path.
    QCOMPARE(TestEnvironment::readFile(record),
             QFileInfo(here).canonicalFilePath().toUtf8() + "\na b\n; touch x\n");
    QVERIFY(!QFileInfo::exists(here + QStringLiteral("/x")));
}

void ProcessMonitorTest::restartWithoutProgram()
{
    MessageCapture capture;
    ProcessMonitor watcher(1);
    // A working directory alone is not enough for a restart.
    watcher.workDir = m_env.root();
    QVERIFY(!watcher.restart());
    QVERIFY(!capture.startingWith(QStringLiteral("[ProcessMonitor] No target exe path set, cannot restart")).isEmpty());
}

QTEST_GUILESS_MAIN(ProcessMonitorTest)
#include "tst_processmonitor.moc"
