// The tree's ThreadSanitizer suppressions hide nothing of this code: a race on a plain int
// between the main thread and a thread of each kind Qt or the C library starts is still
// reported when the probe runs with the tree's TSAN_OPTIONS (this test's environment).
#include <QProcess>
#include <QtTest>

class TestRaceSuppressions : public QObject
{
    Q_OBJECT

private slots:
    void raceIsReported_data();
    void raceIsReported();
};

void TestRaceSuppressions::raceIsReported_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("race");
    QTest::newRow("QThread::create") << "thread" << true;
    QTest::newRow("slot in a worker's loop") << "slot" << true;
    QTest::newRow("QThreadPool task") << "pool" << true;
    QTest::newRow("pthread") << "pthread" << true;
    QTest::newRow("pthread joined first") << "joined" << false;
}

void TestRaceSuppressions::raceIsReported()
{
    QFETCH(QString, form);
    QFETCH(bool, race);
    const QByteArray options = qgetenv("TSAN_OPTIONS");
    QVERIFY2(options.contains("suppressions="), options.constData());
    QProcess probe;
    probe.start(qEnvironmentVariable("VELDMARK_TEST_BIN_DIR") + QStringLiteral("/race_probe"), {form});
    QVERIFY(probe.waitForFinished(120000));
    const QByteArray report = probe.readAllStandardError();
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    if (!race) {
        QVERIFY2(!report.contains("ThreadSanitizer"), report.constData());
        QVERIFY(probe.readAllStandardOutput().contains("shared 1"));
        QCOMPARE(probe.exitCode(), 0);
        return;
    }
    QVERIFY2(report.contains("WARNING: ThreadSanitizer: data race"), report.constData());
    QVERIFY2(report.contains("raceProbeMainWrite") && report.contains("raceProbeOtherWrite"), report.constData());
    QCOMPARE(probe.exitCode(), 66);
}

QTEST_GUILESS_MAIN(TestRaceSuppressions)
#include "tst_racesuppressions.moc"
