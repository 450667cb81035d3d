// scripts/run on a machine without a display: the launcher comes up on the demo world under an
// Xvfb of the run's own, the run ends it, stops its servers and exits 0, and nothing is written
// under the HOME and TMPDIR it was given.
#include "TestEnvironment.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

class TestRunSmoke : public QObject
{
    Q_OBJECT

private slots:
    void smokeRunWithoutDisplay();
};

void TestRunSmoke::smokeRunWithoutDisplay()
{
    TestEnvironment env;
    QVERIFY(QDir().mkpath(env.path("home")));
    QVERIFY(QDir().mkpath(env.path("tmp")));
    QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    system.remove("DISPLAY");
    system.remove("WAYLAND_DISPLAY");
    system.insert("HOME", env.path("home"));
    system.insert("TMPDIR", env.path("tmp"));
    system.insert("VELDMARK_BUILD_DIR", QDir(TestEnvironment::testBinDir()).absoluteFilePath(".."));

    QProcess run;
    run.setProcessEnvironment(system);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(TestEnvironment::sourceDir() + "/scripts/run", {"--no-build", "--fresh", "--data", "smoke", "--smoke"});
    QVERIFY(run.waitForFinished(280000));
    const QString out = QString::fromUtf8(run.readAll());
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, qPrintable(out));
    QVERIFY2(out.contains(QRegularExpression("No display: the launcher runs under Xvfb :\\d+ and cannot be seen.")),
             qPrintable(out));

    // The servers it named are gone.
    const QRegularExpression ports("127\\.0\\.0\\.1:(\\d+)");
    int named = 0;
    for (auto it = ports.globalMatch(out); it.hasNext();) {
        QTcpSocket probe;
        probe.connectToHost("127.0.0.1", it.next().captured(1).toUShort());
        QVERIFY(!probe.waitForConnected(2000));
        ++named;
    }
    QVERIFY(named >= 3);
    QCOMPARE(QDir(env.path("home")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QCOMPARE(QDir(env.path("tmp")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

QTEST_GUILESS_MAIN(TestRunSmoke)
#include "run_smoke.moc"
