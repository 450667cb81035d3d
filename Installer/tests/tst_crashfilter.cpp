/*
 * Starts crashfilter_helper as a process of its own, because the signal it raises has to end that
 * process and not the test. Each data row picks a log module, a signal, a thread and whether
 * APPDATA is set; runHelper passes the first three on and hands back exit status, exit code and
 * stderr. The test compares these with the row and then looks into the module's dmps folder for
 * one non-empty dump. That folder must be absent before the run, so that a dump found there comes
 * from this helper.
 */
#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>

namespace {

struct CrashRun
{
    // These defaults match no row: when the helper cannot start or is still running after 60
    // seconds, runHelper returns them untouched and the comparison with CrashExit fails.
    QProcess::ExitStatus status = QProcess::NormalExit;
    int exitCode = -1;
    QByteArray standardError;
};

CrashRun runHelper(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess helper;
    helper.setProcessEnvironment(environment);
    helper.start(TestEnvironment::testBinDir() + QStringLiteral("/crashfilter_helper"), arguments);
    CrashRun run;
    if (!helper.waitForFinished(60000))
        return run;
    run.status = helper.exitStatus();
    run.exitCode = helper.exitCode();
    run.standardError = helper.readAllStandardError();
    return run;
}

} // namespace

class CrashFilterTest : public QObject
{
    Q_OBJECT

private slots:
    void leavesOneDumpAndDiesBySignal_data();
    void leavesOneDumpAndDiesBySignal();
};

void CrashFilterTest::leavesOneDumpAndDiesBySignal_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("signalName");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("thread");
    QTest::addColumn<bool>("appDataSet");

    // The helper takes "ABRT" as SIGABRT and any other name as SIGSEGV, so the name and the number
    // in a row have to agree.
    QTest::newRow("installer, SIGSEGV, main") << "install" << "SEGV" << SIGSEGV << "main" << true;
    QTest::newRow("installer, SIGABRT, worker") << "install" << "ABRT" << SIGABRT << "worker" << true;
    QTest::newRow("installer, SIGSEGV, worker") << "install" << "SEGV" << SIGSEGV << "worker" << true;
    QTest::newRow("updater, SIGABRT, main") << "lanuch_update" << "ABRT" << SIGABRT << "main" << true;
    QTest::newRow("updater, SIGSEGV, worker") << "lanuch_update" << "SEGV" << SIGSEGV << "worker" << true;
    // Without APPDATA the dumps go under the generic data location ($XDG_DATA_HOME).
    QTest::newRow("installer, no APPDATA") << "install" << "SEGV" << SIGSEGV << "main" << false;
}

void CrashFilterTest::leavesOneDumpAndDiesBySignal()
{
    QFETCH(QString, module);
    QFETCH(QString, signalName);
    QFETCH(int, signal);
    QFETCH(QString, thread);
    QFETCH(bool, appDataSet);
    TestEnvironment env;
    QVERIFY(env.isValid());
    // Copied after env is built, since the helper gets the variables as they stand at this moment.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!appDataSet)
        environment.remove(QStringLiteral("APPDATA"));
    const QString base = appDataSet ? env.path(QStringLiteral("appdata")) : env.path(QStringLiteral("data"));
    const QString dumps = base + QStringLiteral("/VeldmarkLauncherGlobal/Logs/") + module + QStringLiteral("/dmps");
    QVERIFY(!QFileInfo::exists(dumps));

    const CrashRun run = runHelper({module, signalName, thread}, environment);
    QCOMPARE(run.status, QProcess::CrashExit);
    // For a process ended by a signal, QProcess on Unix gives the signal's number as the exit
    // code. The helper's own codes 2, 3 and 4 come with NormalExit and already fail the line
    // before.
    QCOMPARE(run.exitCode, signal);

    const QFileInfoList files = QDir(dumps).entryInfoList(QDir::Files);
    QCOMPARE(files.size(), 1);
    static const QRegularExpression dumpName(QStringLiteral("^PC_CC_\\d+\\.dmp$"));
    QVERIFY2(dumpName.match(files.first().fileName()).hasMatch(), qPrintable(files.first().fileName()));
    QVERIFY(files.first().size() > 0);
    // The installer's filter says what it does; the updater's says nothing.
    QCOMPARE(run.standardError.contains("[Crash]"), module == QLatin1String("install"));
}

QTEST_GUILESS_MAIN(CrashFilterTest)
#include "tst_crashfilter.moc"
