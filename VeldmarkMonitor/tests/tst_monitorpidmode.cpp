// PID mode end to end: the built monitor started as the launcher starts it, over a target that
// crashes with the crash-signal writer, with the services double as the crash service.
#include "CrashServiceDouble.h"
#include "MonitorTestKit.h"
#include "PeerProcess.h"
#include "TestEnvironment.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

// The helper program sits with the test binaries, so it must be built before these tests run.
QString targetHelper()
{
    return TestEnvironment::testBinDir() + QStringLiteral("/monitor_target_helper");
}

// The launcher's option template, as it fills it.
QString launcherOptions(qint64 pid, const QString &exe, const QString &dumps, const QString &logs, const QString &url)
{
    // One arg() call fills the ten places, which keeps "%10" from being read as "%1" and a 0. The
    // quotes let paths hold blanks and let an empty url arrive as an empty argument instead of
    // swallowing the next option.
    return QStringLiteral("--target-pid %1 --target-exe \"%2\" --workdir \"%3\" --dmp-dir \"%4\" --log-dir \"%5\" "
                          "--upload-url \"%6\" --bundle-name \"%7\" --app-version \"%8\" --lang \"%9\" "
                          "--upload-params \"appName=%10;app_index=%10\"")
        .arg(QString::number(pid), exe, QFileInfo(exe).path(), dumps, logs, url,
             QStringLiteral("com.nimbral.vmlaunchervg"), QStringLiteral("1.2.8.2345"), QStringLiteral("en_US"),
             QStringLiteral("com.nimbral.vmlaunchervg_official"));
}

QStringList dumpsIn(const QString &folder)
{
    // The pattern ends in "*", so a dump with something added after ".dmp" is counted too. An
    // empty result therefore means that no renamed leftover stayed behind either.
    return QDir(folder).entryList({QStringLiteral("*.dmp*")}, QDir::Files);
}

} // namespace

// The cases share one sequence: start a target, start a monitor on its pid, wait until the log
// says it is attached, end the target, then wait for the monitor to finish. Releasing earlier
// could end the target before it is watched. The exception is the missing folder case, where the
// monitor gives up at once. Results are read from the monitor's log, the dump folder and what the
// service double received, and init() renews these for each case and data row.
class MonitorPidModeTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void crashedTargetDumpReachesTheService();
    void secondMonitorForTheSamePid();
    void missingDumpFolder();
    void restartStartsTheTargetAgain();
    void withoutUploadAddressTheDumpWaits();
    void endOfSessionIsAnOrdinaryExit_data();
    void endOfSessionIsAnOrdinaryExit();

private:
    // Starts the target helper; its dumps go to dumps/ (or it exits with 0 for "exit").
    bool startTarget(QProcess &target, const QString &mode);
    // Creates the file whose path startTarget() gave to the target, which ends once it appears. A
    // failing QVERIFY here leaves only this function, so the caller runs on to its own checks.
    void release() { QVERIFY(TestEnvironment::writeFile(m_env->path("go"), "go")); }
    QStringList monitorArguments(qint64 pid, const QString &extra = QString());
    QStringList monitorArgumentsFor(qint64 pid, const QString &uploadUrl, const QString &extra = QString());
    // A target that crashes, watched by a monitor that uploads to uploadUrl; both have ended,
    // the monitor with 0, when this returns without a failure.
    void crashUnderMonitor(const QString &uploadUrl);
    bool logHas(const QString &text) const
    {
        // Searches the records of whichever monitors logged to this folder, by plain,
        // case-sensitive text.
        return !monitor_test::logRecordsUnder(m_env->path("logs")).filter(text).isEmpty();
    }
    bool waitUntilAttached() const
    {
        // Returns as soon as the line shows up and gives false after 30 seconds. It can't tell
        // monitors apart, so it proves something about the first one only while no second has been
        // started.
        return QTest::qWaitFor([this] { return logHas(QStringLiteral("Attached to PID")); }, 30000);
    }

    std::unique_ptr<TestEnvironment> m_env;
    // Declared after m_env so that it is destroyed first: the double is started on that
    // environment and must not outlive it. cleanup() keeps the same order.
    std::unique_ptr<CrashServiceDouble> m_double;
};

void MonitorPidModeTest::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_double = std::make_unique<CrashServiceDouble>();
    QVERIFY2(m_double->start(*m_env), qPrintable(m_double->errorText()));
    // The settings start from those the double supplies and get a final delay of 200 ms on top.
    // They must be written before a monitor starts.
    QMap<QString, QString> settings = m_double->settings();
    settings.insert(QStringLiteral("monitorFinalDelayMs"), QStringLiteral("200"));
    m_env->setSettings(settings);
    QVERIFY(QDir().mkpath(m_env->path("dumps")));
}

void MonitorPidModeTest::cleanup()
{
    m_double.reset();
    m_env.reset();
}

bool MonitorPidModeTest::startTarget(QProcess &target, const QString &mode)
{
    PeerProcess::tieToTest(target);
    // Only "exit" is passed on as a word. Any other mode, such as "crash", is replaced by the dump
    // folder, which is what makes the helper crash and write there. The second argument is the
    // file that release() creates.
    target.start(targetHelper(), {mode == QLatin1String("exit") ? mode : m_env->path("dumps"), m_env->path("go")});
    return target.waitForStarted(30000);
}

QStringList MonitorPidModeTest::monitorArgumentsFor(qint64 pid, const QString &uploadUrl, const QString &extra)
{
    // The text in extra is appended as it is, so it has to begin with a blank, or it would run
    // into the closing quote of the last option. The target path names no real program unless a
    // case writes one there, as the restart case does.
    const QString text = launcherOptions(pid, m_env->path("install/1.2.8.2345/VeldmarkLauncherGlobal"),
                                         m_env->path("dumps"), m_env->path("logs"), uploadUrl)
                         + extra;
    return {QStringLiteral("-e"), monitor_test::encryptWithPython(text)};
}

QStringList MonitorPidModeTest::monitorArguments(qint64 pid, const QString &extra)
{
    return monitorArgumentsFor(pid, m_double->url(), extra);
}

void MonitorPidModeTest::crashUnderMonitor(const QString &uploadUrl)
{
    QProcess target;
    QVERIFY(startTarget(target, QStringLiteral("crash")));
    QProcess monitor;
    PeerProcess::tieToTest(monitor);
    monitor.start(monitor_test::monitorProgram(), monitorArgumentsFor(target.processId(), uploadUrl));
    QVERIFY(monitor.waitForStarted(30000));
    // The target must still be alive when the monitor attaches, so it is released only after this
    // wait.
    QVERIFY(waitUntilAttached());
    release();
    QVERIFY(target.waitForFinished(30000));
    // The target has to die by a signal for the case to mean anything, while the monitor that
    // watched it must still end normally with 0.
    QCOMPARE(target.exitStatus(), QProcess::CrashExit);
    QVERIFY(monitor.waitForFinished(60000));
    QCOMPARE(monitor.exitStatus(), QProcess::NormalExit);
    QCOMPARE(monitor.exitCode(), 0);
}

void MonitorPidModeTest::crashedTargetDumpReachesTheService()
{
    crashUnderMonitor(m_double->url());
    // A failed check inside crashUnderMonitor() returns from that function only. Without this test
    // the case would go on and report misleading follow-up failures.
    if (QTest::currentTestFailed())
        return;

    const QJsonArray received = m_double->received();
    QCOMPARE(received.size(), 1);
    const QJsonObject upload = received.first().toObject();
    QVERIFY2(!upload.contains("error"), qPrintable(upload.value("error").toString()));
    const QString fileName = upload.value("parts").toArray().first().toObject().value("file_name").toString();
    // The name must match as a whole, for example "PC_CC_123.dmp", so a name with anything after
    // ".dmp" fails.
    QVERIFY2(QRegularExpression(QStringLiteral("^PC_CC_\\d+\\.dmp$")).match(fileName).hasMatch(), qPrintable(fileName));
    const QJsonObject metadata = upload.value("metadata").toObject();
    // These values follow three options through encryption, parsing and upload: --bundle-name,
    // --app-version and the appName key inside --upload-params.
    QCOMPARE(metadata.value("bundle_name").toString(), QStringLiteral("com.nimbral.vmlaunchervg"));
    QCOMPARE(metadata.value("version").toString(), QStringLiteral("1.2.8.2345"));
    QCOMPARE(metadata.value("appName").toString(), QStringLiteral("com.nimbral.vmlaunchervg_official"));
    // After a successful upload the dump must be gone from the folder, otherwise a later scan
    // would find it again.
    QVERIFY2(dumpsIn(m_env->path("dumps")).isEmpty(), qPrintable(dumpsIn(m_env->path("dumps")).join(',')));

    const QStringList done = monitor_test::logRecordsUnder(m_env->path("logs")).filter(QStringLiteral("Upload done"));
    QCOMPARE(done.size(), 1);
    QVERIFY(done.first().contains(QStringLiteral("success: 1 fail: 0")));
}

void MonitorPidModeTest::secondMonitorForTheSamePid()
{
    QProcess target;
    QVERIFY(startTarget(target, QStringLiteral("exit")));
    QProcess first;
    PeerProcess::tieToTest(first);
    first.start(monitor_test::monitorProgram(), monitorArguments(target.processId()));
    QVERIFY(first.waitForStarted(30000));
    QVERIFY(waitUntilAttached());
    // The second monitor gets the same pid and log folder. It has to leave by itself with 0 while
    // the target is still unreleased, so its end can't come from the target ending.
    const monitor_test::MonitorRun second = monitor_test::runMonitor(monitorArguments(target.processId()));
    QVERIFY(second.ended);
    QCOMPARE(second.exitCode, 0);
    QVERIFY(first.state() == QProcess::Running);
    release();
    QVERIFY(first.waitForFinished(60000));
    QCOMPARE(first.exitCode(), 0);
    QVERIFY(!monitor_test::logRecordsUnder(m_env->path("logs"))
                 .filter(QStringLiteral("Another instance is already monitoring PID"))
                 .isEmpty());
    // A single line shows that only one of the two monitors went through the final upload step,
    // even though both log to this folder.
    QCOMPARE(monitor_test::logRecordsUnder(m_env->path("logs")).filter(QStringLiteral("Upload done")).size(), 1);
}

void MonitorPidModeTest::missingDumpFolder()
{
    // The pid is that of the test process itself, which is surely running, and the address and
    // bundle name are given. So the absent --dmp-dir alone accounts for exit code 1. The first
    // arg() fills %1, and the second fills the two places that remain.
    const QString text = QStringLiteral("--target-pid %1 --upload-url \"%2\" --bundle-name b --log-dir \"%3\"")
                             .arg(QCoreApplication::applicationPid())
                             .arg(m_double->url(), m_env->path("logs"));
    const monitor_test::MonitorRun run = monitor_test::runMonitor({"-e", monitor_test::encryptWithPython(text)});
    QVERIFY(run.ended);
    QCOMPARE(run.exitCode, 1);
    QVERIFY(!monitor_test::logRecordsUnder(m_env->path("logs"))
                 .filter(QStringLiteral("--dmp-dir, --upload-url, --bundle-name are required"))
                 .isEmpty());
}

void MonitorPidModeTest::restartStartsTheTargetAgain()
{
    const QString script = m_env->path("install/1.2.8.2345/VeldmarkLauncherGlobal");
    const QString record = m_env->path("restarted.txt");
    // The script stands in for the launcher and writes its working folder and then each argument
    // on a line of its own, since printf repeats its format for each value.
    QVERIFY(TestEnvironment::writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$(pwd -P)\" \"$@\" > \"" + record.toUtf8()
                                                   + "\"\n"));
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess target;
    QVERIFY(startTarget(target, QStringLiteral("exit")));
    QProcess monitor;
    PeerProcess::tieToTest(monitor);
    monitor.start(monitor_test::monitorProgram(),
                  monitorArguments(target.processId(), QStringLiteral(" --restart --restart-args \"--from-monitor x\"")));
    QVERIFY(monitor.waitForStarted(30000));
    QVERIFY(waitUntilAttached());
    release();
    QVERIFY(monitor.waitForFinished(60000));
    QCOMPARE(monitor.exitCode(), 0);
    // The shell creates the record before it has written the text, and the restarted program may
    // outlast the monitor, so both the existence and the content are polled.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 30000);
    QTRY_COMPARE(TestEnvironment::readFile(record),
                 QFileInfo(m_env->path("install/1.2.8.2345")).canonicalFilePath().toUtf8() + "\n--from-monitor\nx\n");
}

// The launcher passes an empty address when no log service host is configured: the monitor
// still watches, the crash's dump stays for a later upload, and nothing is sent.
void MonitorPidModeTest::withoutUploadAddressTheDumpWaits()
{
    // The null string becomes --upload-url "" on the command line. That is an option given with an
    // empty value, which the monitor accepts, unlike an option left out.
    crashUnderMonitor(QString());
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(dumpsIn(m_env->path("dumps")).size(), 1);
    // The dump must keep its plain ".dmp" ending. The listing alone would also accept a name with
    // something added to it.
    QVERIFY2(dumpsIn(m_env->path("dumps")).first().endsWith(QLatin1String(".dmp")),
             qPrintable(dumpsIn(m_env->path("dumps")).join(',')));
    QCOMPARE(m_double->received().size(), 0);
    const QStringList records = monitor_test::logRecordsUnder(m_env->path("logs"));
    // The monitor says once that uploads are off, and the two checks below make sure it neither
    // refused its options nor tried a request.
    QCOMPARE(records.filter(QStringLiteral("uploads are not configured")).size(), 1);
    QVERIFY(records.filter(QStringLiteral("are required")).isEmpty());
    QVERIFY(records.filter(QStringLiteral("Request POST")).isEmpty());
}

void MonitorPidModeTest::endOfSessionIsAnOrdinaryExit_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("crash");
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false;
    // SIGKILL is the contrast to the three signals above: it must be reported as a crash.
    QTest::newRow("SIGKILL") << int(SIGKILL) << true;
}

// A target that the end of the session ended, without handling the signal itself, has not
// crashed: no crash line, and the leftover scan finds nothing to send.
void MonitorPidModeTest::endOfSessionIsAnOrdinaryExit()
{
    QFETCH(int, signal);
    QFETCH(bool, crash);
    // The target's parent never reaps it, so its status stays readable (the launcher is no
    // child of the monitor either). Not a shell: its background jobs ignore SIGINT.
    QProcess parent;
    PeerProcess::tieToTest(parent);
    // The pid is flushed because output to a pipe is buffered and would otherwise not arrive while
    // the parent waits. The child sleeps for 600 seconds, longer than the waits here, so it
    // doesn't end by itself first.
    parent.start(QStringLiteral("python3"),
                 {"-c", "import signal, subprocess\n"
                        "child = subprocess.Popen(['sleep', '600'])\n"
                        "print(child.pid, flush=True)\n"
                        "while True:\n    signal.pause()\n"});
    QVERIFY(parent.waitForStarted(30000));
    QVERIFY(parent.waitForReadyRead(30000));
    const qint64 target = parent.readLine().trimmed().toLongLong();
    // Text that is no number converts to 0, and kill() with pid 0 would signal the test's own
    // process group, so this check must come before the call.
    QVERIFY(target > 0);
    QProcess monitor;
    PeerProcess::tieToTest(monitor);
    monitor.start(monitor_test::monitorProgram(), monitorArguments(target));
    QVERIFY(monitor.waitForStarted(30000));
    QVERIFY(waitUntilAttached());
    QCOMPARE(::kill(pid_t(target), signal), 0);
    QVERIFY(monitor.waitForFinished(60000));
    // The parent is stopped only after the monitor has finished. If it ended earlier, the dead
    // child would be passed on and reaped, and its status would no longer be readable.
    parent.kill();
    parent.waitForFinished(30000);
    QCOMPARE(monitor.exitCode(), 0);

    const QStringList records = monitor_test::logRecordsUnder(m_env->path("logs"));
    QCOMPARE(records.filter(QStringLiteral("Target crashed")).size(), crash ? 1 : 0);
    QCOMPARE(records.filter(QStringLiteral("Target exited")).size(), crash ? 0 : 1);
    // Nothing is sent in the SIGKILL row either: the target is reported as crashed, but it had no
    // chance to write a dump.
    QCOMPARE(m_double->received().size(), 0);
}

// Runs the cases under a QCoreApplication, which the processes and the timed waits need, without
// requiring a display.
QTEST_GUILESS_MAIN(MonitorPidModeTest)
#include "tst_monitorpidmode.moc"
