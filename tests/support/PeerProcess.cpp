/*
 * Starts Python peer scripts as children that lead process groups of their own, and reads their
 * output for the JSON object that marks them ready. start() ties the process with tieToTest()
 * before launching it and records its pid with remember(); stop() ends the group and forgets the
 * pid, and an exit handler kills the groups still recorded. runOnce() serves scripts that run to
 * completion: it ties them too, but waits for them itself and records nothing.
 */
#include "PeerProcess.h"

#include "TestEnvironment.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

QMutex g_liveMutex;
// Allocated on first use and not deleted, so no static destructor can remove the set before the
// exit handler reads it.
QSet<qint64> *g_live = nullptr;

void killLiveGroups()
{
    QMutexLocker lock(&g_liveMutex);
    if (!g_live)
        return;
    // A negative pid addresses a whole group: for 1234, kill(-1234) reaches every process in group
    // 1234.
    for (qint64 pid : std::as_const(*g_live))
        ::kill(-pid_t(pid), SIGKILL);
    g_live->clear();
}

void endGroup(QProcess &process)
{
    const qint64 pid = process.processId();
    // processId() is 0 when nothing runs, and kill(0) would signal the test's own group.
    if (pid > 0)
        ::kill(-pid_t(pid), SIGTERM);
}

} // namespace

void PeerProcess::tieToTest(QProcess &process)
{
    // Read before the fork, so the child can compare it with getppid(), which changes once the
    // parent has died.
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        // Between fork and exec: async-signal-safe calls only.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1); // the test died before the tie was made
    });
}

void PeerProcess::remember(qint64 pid)
{
    if (pid <= 0)
        return;
    QMutexLocker lock(&g_liveMutex);
    if (!g_live) {
        g_live = new QSet<qint64>;
        // Registered together with the set's creation, hence once per test process.
        std::atexit(killLiveGroups);
    }
    g_live->insert(pid);
}

void PeerProcess::forget(qint64 pid)
{
    QMutexLocker lock(&g_liveMutex);
    if (g_live)
        g_live->remove(pid);
}

PeerProcess::~PeerProcess()
{
    stop();
}

bool PeerProcess::start(const QString &script, const QStringList &arguments, int timeoutMs)
{
    m_process.setProgram(TestEnvironment::python());
    m_process.setArguments(QStringList{TestEnvironment::peersDir() + QLatin1Char('/') + script} + arguments);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.setReadChannel(QProcess::StandardOutput);
    tieToTest(m_process);
    m_process.start();
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = m_process.errorString();
        return false;
    }
    remember(m_process.processId());
    // The ready line gets a time limit of its own on top of the one for starting, so the default
    // 15000 ms can add up to about 30 s.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Buffered lines are checked first, as waiting would look for new data. The minimum of 1
        // keeps the wait positive if the deadline passes between the two checks.
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        while (m_process.canReadLine()) {
            const QJsonDocument doc = QJsonDocument::fromJson(m_process.readLine().trimmed());
            if (doc.isObject()) {
                m_ready = doc.object();
                return true;
            }
        }
    }
    m_error = QStringLiteral("peer %1 not ready: %2").arg(script, QString::fromLocal8Bit(m_process.readAllStandardError()));
    stop();
    return false;
}

void PeerProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Taken now because processId() returns 0 once the process has finished, and forget() below
    // still needs the pid.
    const qint64 pid = m_process.processId();
    // The whole group: a peer's own children go with it.
    endGroup(m_process);
    if (!m_process.waitForFinished(3000)) {
        ::kill(-pid_t(pid), SIGKILL);
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    forget(pid);
}

QByteArray PeerProcess::runOnce(const QString &script, const QStringList &arguments,
                                const QByteArray &input, QString *error, int timeoutMs)
{
    QProcess process;
    tieToTest(process);
    process.start(TestEnvironment::python(),
                  QStringList{TestEnvironment::peersDir() + QLatin1Char('/') + script} + arguments);
    if (!process.waitForStarted(timeoutMs)) {
        if (error)
            *error = process.errorString();
        return {};
    }
    process.write(input);
    // Gives the script end-of-file, so one that reads its whole stdin can go on.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        if (error)
            *error = QString::fromLocal8Bit(process.readAllStandardError());
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    return process.readAllStandardOutput();
}
