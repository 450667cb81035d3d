// Runs one of the road harness's Python tests (the script named by VELDMARK_ROAD_TEST) as a ctest
// test: its output is shown, exit 0 passes, 77 skips, anything else fails. The script runs in a
// process group of its own, which is ended whatever the outcome, so a server a failing script
// started and never stopped does not outlive the test.
#include "TestEnvironment.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

bool groupAlive(pid_t group)
{
    return ::kill(-group, 0) == 0 || errno == EPERM;
}

// SIGTERM to every process left in the group, SIGKILL to those still there after a grace time.
void endGroup(pid_t group)
{
    if (group <= 0 || !groupAlive(group))
        return;
    ::kill(-group, SIGTERM);
    QDeadlineTimer grace(5000);
    while (groupAlive(group) && !grace.hasExpired())
        QThread::msleep(50);
    ::kill(-group, SIGKILL);
}

struct GroupEnder
{
    pid_t group = 0;
    ~GroupEnder() { endGroup(group); }
};

} // namespace

class TestRoadScript : public QObject
{
    Q_OBJECT

private slots:
    void script();
};

void TestRoadScript::script()
{
    const QString script = qEnvironmentVariable("VELDMARK_ROAD_TEST");
    QVERIFY2(!script.isEmpty(), "VELDMARK_ROAD_TEST names no script");
    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedChannels);
    python.setChildProcessModifier([] { ::setpgid(0, 0); });
    GroupEnder ender;
    python.start(TestEnvironment::python(), {script});
    QVERIFY(python.waitForStarted());
    ender.group = pid_t(python.processId());
    QVERIFY(python.waitForFinished(-1));
    QCOMPARE(python.exitStatus(), QProcess::NormalExit);
    if (python.exitCode() == 77)
        QSKIP("the script skipped");
    QCOMPARE(python.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestRoadScript)
#include "road_pytest.moc"
