// Runs one of the road harness's Python tests (the script named by VELDMARK_ROAD_TEST) as a ctest
// test: its output is shown, exit 0 passes, 77 skips, anything else fails.
#include "TestEnvironment.h"

#include <QProcess>
#include <QtTest>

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
    python.start(TestEnvironment::python(), {script});
    QVERIFY(python.waitForStarted());
    QVERIFY(python.waitForFinished(-1));
    QCOMPARE(python.exitStatus(), QProcess::NormalExit);
    if (python.exitCode() == 77)
        QSKIP("the script skipped");
    QCOMPARE(python.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestRoadScript)
#include "road_pytest.moc"
