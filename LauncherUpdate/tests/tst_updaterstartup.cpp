/*
 * Tests how the updater starts, stays single and ends: its command line, its lock and local
 * server, the messages other processes send it, and the fallback to the installed launcher. Some
 * tests build the window inside this process and talk to its server; others run the updater as a
 * child process and read its log, exit code and sockets. Both kinds meet in a runtime folder named
 * by an environment variable, which init() sets anew for each test, so that locks and sockets of
 * one test can't disturb another. Tests with a running child wait for lock and server before they
 * act on it.
 */
#include "Update.h"
#include "UpdaterStartup.h"

#include "KiteSmallInformationDialog.h"
#include "platform/PrivateLocalServer.h"
#include "platform/UserLock.h"

#include "LogServiceDouble.h"
#include "MessageLog.h"
#include "TestEnvironment.h"
#include "UpdaterRun.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QtTest>

#include <csignal>
#include <memory>

using kite_components::KiteSmallInformationDialog;

namespace {

const QString kUpdateServer = QString::fromLatin1(updater_protocol::kUpdateServer);

// argv as main sees it: the program first, the arguments in the local 8-bit encoding.
class Argv
{
public:
    explicit Argv(const QStringList &arguments)
    {
        // The program name takes index 0, so one argument gives an argc of 2.
        m_storage << QByteArray("Update");
        for (const QString &argument : arguments)
            m_storage << argument.toLocal8Bit();
        // The pointers are taken after the list is complete and point into the stored byte arrays,
        // so the storage must neither change nor go away while argv is in use.
        for (QByteArray &entry : m_storage)
            m_pointers.push_back(entry.data());
        // argv ends with a null pointer as C and C++ require; argc() counts the stored strings and
        // so leaves it out.
        m_pointers.push_back(nullptr);
    }
    int argc() const { return int(m_storage.size()); }
    char **argv() { return m_pointers.data(); }

private:
    QList<QByteArray> m_storage;
    std::vector<char *> m_pointers;
};

// Makes a real connection, because a socket file left behind by a dead process exists but does not
// answer. The probe sends nothing, so the server gets no message from it.
bool serverAnswers()
{
    QLocalSocket probe;
    probe.connectToServer(PrivateLocalServer::socketPath(kUpdateServer));
    const bool connected = probe.waitForConnected(1000);
    probe.abort();
    return connected;
}

// Up to 600 pauses of 100 ms, about a minute, plus the time the probes take. The server is not
// probed until the lock is held, and both are needed before a test may count on a running updater.
bool waitUntilListening()
{
    for (int attempt = 0; attempt < 600; ++attempt) {
        if (UserLock::isHeld(QString::fromLatin1(updater_protocol::kMutexName)) && serverAnswers())
            return true;
        QTest::qWait(100);
    }
    return false;
}

// Looks through all descendants of the window. A closed dialog counts as long as it has not been
// deleted, so callers wait for the deletion and not just for the closing.
QList<KiteSmallInformationDialog *> dialogsNamed(QWidget &window, const QString &name)
{
    QList<KiteSmallInformationDialog *> found;
    for (KiteSmallInformationDialog *dialog : window.findChildren<KiteSmallInformationDialog *>()) {
        if (dialog->objectName() == name)
            found << dialog;
    }
    return found;
}

// Passes the argument check, so that the tests using it get beyond the command line to the lock
// and the server.
const QStringList kValidArguments = {QStringLiteral("--from-mainprogram"), QStringLiteral("launcherVersion:1.2.8.2345"),
                                     QStringLiteral("traceId:t1"), QStringLiteral("encryptedUpdateInfo:")};

} // namespace

class UpdaterStartupTest : public QObject
{
    Q_OBJECT

private slots:
    void launchArguments_data();
    void launchArguments();
    void rejectedCommandLineUploadsItsLog();
    void secondUpdaterActivatesTheFirst();
    void unusableRuntimeFolderIsNamed();
    void endOfSessionRunsTheShutdown_data();
    void endOfSessionRunsTheShutdown();
    void launcherCallsMakeOneTipAtATime();
    void bothKeywordsShowTheTipOnly();
    void activateShowsNoTip();
    void staleSocketIsReplaced();
    void processFailedStartsTheOldLauncherAfterClosingTheServer();
    void processFailedWithoutLauncherShowsTheNotice();

private:
    std::unique_ptr<TestEnvironment> m_env;
    // The runtime folder (lock and sockets) on a short path: a socket's path has 108 bytes.
    std::unique_ptr<QTemporaryDir> m_runtime;

private slots:
    // QtTest calls this before every test function and data row. The variable has to be set before
    // a socket path is asked for or a child is started, since both depend on it.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_runtime = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/vmu-XXXXXX"));
        QVERIFY(m_runtime->isValid());
        qputenv("VELDMARK_RUNTIME_DIR", QFile::encodeName(m_runtime->filePath(QStringLiteral("rt"))));
        QVERIFY(!PrivateLocalServer::socketPath(kUpdateServer).isEmpty());
    }
    void cleanup()
    {
        m_env.reset();
        m_runtime.reset();
    }
};

void UpdaterStartupTest::launchArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("traceId");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("message");

    // The marker is matched without regard to case.
    QTest::newRow("all four, marker in capitals")
        << QStringList{"--FROM-MAINPROGRAM", "launcherVersion:1.2", "traceId:t1", "encryptedUpdateInfo:abc"} << true
        << "1.2" << "t1" << "abc" << "Updater mode - version: 1.2 , traceId: t1";
    // The prefixes, unlike the marker, must match in case: "LauncherVersion:" is not recognised
    // and counts as missing.
    QTest::newRow("version prefix with a capital")
        << QStringList{"--from-mainprogram", "LauncherVersion:1.2", "encryptedUpdateInfo:abc"} << false << "" << ""
        << "abc" << "Missing required argument: launcherVersion:";
    QTest::newRow("no order") << QStringList{"--from-mainprogram", "launcherVersion:1.2"} << false << "1.2" << ""
                              << "" << "Missing required argument: encryptedUpdateInfo:";
    QTest::newRow("no marker") << QStringList{"launcherVersion:1.2", "encryptedUpdateInfo:abc"} << false << "1.2"
                               << "" << "abc" << "Missing required argument: --from-mainprogram";
    // The order of the arguments does not matter, and the trace id is optional: the line is
    // accepted and the log says "none".
    QTest::newRow("no trace id") << QStringList{"encryptedUpdateInfo:abc", "--from-mainprogram", "launcherVersion:1.2"}
                                 << true << "1.2" << "" << "abc" << "Updater mode - version: 1.2 , traceId: none";
    // What counts is that the prefix is there, not that a value follows. The two spaces in the
    // message are the ones around the empty version.
    QTest::newRow("empty version counts as present")
        << QStringList{"--from-mainprogram", "launcherVersion:", "encryptedUpdateInfo:abc"} << true << "" << ""
        << "abc" << "Updater mode - version:  , traceId: none";
    // Repeated arguments overwrite one another, so version 2, order b and trace id y remain.
    QTest::newRow("a later argument wins")
        << QStringList{"--from-mainprogram", "launcherVersion:1", "encryptedUpdateInfo:a", "launcherVersion:2",
                       "encryptedUpdateInfo:b", "traceId:x", "traceId:y"}
        << true << "2" << "y" << "b" << "Updater mode - version: 2 , traceId: y";
    // The program and one argument make an argc of 2, below the limit of 3. The function returns
    // before it touches its outputs, which keep the "old" they came with.
    QTest::newRow("one argument") << QStringList{"--from-mainprogram"} << false << "old" << "old" << "old"
                                  << " HasUpdaterLaunchArg argc < 3";
}

void UpdaterStartupTest::launchArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, accepted);
    QFETCH(QString, version);
    QFETCH(QString, traceId);
    QFETCH(QString, order);
    QFETCH(QString, message);

    MessageLog log;
    Argv argv(arguments);
    // A value that none of the arguments contains, so that an output left alone can be told from
    // one set to empty.
    QString gotVersion = QStringLiteral("old");
    QString gotTrace = QStringLiteral("old");
    QString gotOrder = QStringLiteral("old");
    QCOMPARE(HasUpdaterLaunchArg(argv.argc(), argv.argv(), gotVersion, gotTrace, gotOrder), accepted);
    QVERIFY2(log.messages().contains(message), qPrintable(log.messages().join('\n')));
    // After a rejection with two or more arguments the outputs are not compared; the return value
    // and the message decide such a row.
    if (accepted || arguments.size() < 2) {
        QCOMPARE(gotVersion, version);
        QCOMPARE(gotTrace, traceId);
        QCOMPARE(gotOrder, order);
    }
    // With fewer than two arguments the function gives up before it logs them, so this line is not
    // expected then.
    if (arguments.size() >= 2)
        QVERIFY(log.contains(QStringLiteral(" HasUpdaterLaunchArg  arg   ") + arguments.first()));
}

void UpdaterStartupTest::rejectedCommandLineUploadsItsLog()
{
    LogServiceDouble service;
    QVERIFY2(service.start(*m_env), qPrintable(service.errorText()));
    UpdaterRun run(m_env->path("run"), UpdaterRun::updaterProgram());
    // Hands the child the settings file of this process, so that both work with the same log
    // service.
    run.setVariable(QStringLiteral("VELDMARK_SETTINGS"), qEnvironmentVariable("VELDMARK_SETTINGS"));
    QVERIFY(run.start({"--from-mainprogram", "LauncherVersion:1.2", "encryptedUpdateInfo:abc"}));
    QVERIFY(run.waitForExit());
    // A refused command line is still an orderly end with exit code 0; the log is what shows the
    // refusal.
    QCOMPARE(run.exitCode(), 0);
    QVERIFY(run.logContains(QStringLiteral("Missing required argument:")));
    // The refusal must come before the window is started.
    QVERIFY(!run.logContains(QStringLiteral("mainwindow start")));

    bool uploaded = false;
    // An upload carries an array of log records, and the lines may be spread over several uploads,
    // so one match anywhere is enough.
    for (const QJsonValue &upload : service.received(LogServiceDouble::kLogPath)) {
        for (const QJsonValue &record : upload.toObject().value("records").toArray())
            uploaded = uploaded || record.toString().contains(QLatin1String("Missing required argument:"));
    }
    QVERIFY(uploaded);
}

// No runtime folder for the lock: the updater goes on as before (here to its end for a command
// line it refuses), and says on standard error and in its log which folder and why.
void UpdaterStartupTest::unusableRuntimeFolderIsNamed()
{
    // A plain file stands where a parent folder is needed, so creating "file/runtime" fails with
    // "Not a directory", whatever rights the user running the test has.
    QVERIFY(TestEnvironment::writeFile(m_env->path("file"), "x"));
    const QString folder = m_env->path("file/runtime");
    UpdaterRun run(m_env->path("run"), UpdaterRun::updaterProgram());
    run.setVariable(QStringLiteral("VELDMARK_RUNTIME_DIR"), folder);
    QVERIFY(run.start({"--from-mainprogram", "LauncherVersion:1.2", "encryptedUpdateInfo:abc"}));
    QVERIFY(run.waitForExit());
    QCOMPARE(run.exitCode(), 0);
    const QStringList errors =
        QString::fromLocal8Bit(run.standardError()).split(QLatin1Char('\n')).filter(QStringLiteral("no single-instance lock"));
    // Exactly one line: the problem must be named, but not repeated on standard error. The log is
    // held to the same below.
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(folder) && errors.first().contains(QLatin1String("Not a directory")),
             qPrintable(errors.first()));
    const QStringList logged = run.logRecords().filter(QStringLiteral("no single-instance lock"));
    QCOMPARE(logged.size(), 1);
    QVERIFY2(logged.first().contains(folder), qPrintable(logged.first()));
    QVERIFY(run.logContains(QStringLiteral("Missing required argument:")));
}

void UpdaterStartupTest::endOfSessionRunsTheShutdown_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// The end of the session while the updater shows its window: its shutdown steps run (the
// logger's last lines, the server and the lock given back) and it ends with 0.
void UpdaterStartupTest::endOfSessionRunsTheShutdown()
{
    QFETCH(int, signal);
    UpdaterRun run(m_env->path("run"), UpdaterRun::updaterProgram());
    QVERIFY(run.start(kValidArguments));
    // The signal is sent only after the server answers; an earlier one could reach the process
    // before it is ready to handle it.
    QVERIFY(waitUntilListening());
    run.signal(signal);
    QVERIFY(run.waitForExit());
    // A process killed by the signal's default action would be reported as a crash, so this shows
    // that the updater caught the signal and left by itself.
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
    QVERIFY(run.logContains(QStringLiteral("Logger shutdown")));
    // Three separate traces of a proper end: the lock is free, nobody answers, and the socket file
    // is gone, so that the next updater finds nothing left over.
    QVERIFY(!UserLock::isHeld(QString::fromLatin1(updater_protocol::kMutexName)));
    QVERIFY(!serverAnswers());
    QVERIFY(!QFileInfo::exists(PrivateLocalServer::socketPath(kUpdateServer)));
}

// Both children share the runtime folder, and with it lock and server, but have their own run
// folders, so their logs can be told apart.
void UpdaterStartupTest::secondUpdaterActivatesTheFirst()
{
    UpdaterRun first(m_env->path("first"), UpdaterRun::updaterProgram());
    QVERIFY(first.start(kValidArguments));
    QVERIFY(waitUntilListening());

    UpdaterRun second(m_env->path("second"), UpdaterRun::updaterProgram());
    QVERIFY(second.start({"--from-mainprogram", "launcherVersion:9", "encryptedUpdateInfo:other"}));
    QVERIFY(second.waitForExit());
    // Finding another updater at work is not an error for the second one.
    QCOMPARE(second.exitCode(), 0);
    // The second one took none of the steps after the lock.
    QVERIFY(!QFileInfo::exists(second.logFile()));

    // Both words must be in the same record; found in different records they would not prove which
    // message arrived.
    const auto activated = [&first] {
        for (const QString &record : first.logRecords()) {
            if (record.contains(QLatin1String("Received message:")) && record.contains(QLatin1String("ACTIVATE")))
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(activated(), 30000);
}

void UpdaterStartupTest::launcherCallsMakeOneTipAtATime()
{
    Update window;
    window.setUpdateServer(createUpdateServer(&window));
    // The second and third call find the dialog of the first, so their wait ends at once and
    // proves little by itself.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(ActivateRunningUpdater(QString::fromLatin1(updater_protocol::kLauncherCallUpdate)));
        QTRY_COMPARE(dialogsNamed(window, QStringLiteral("UpdateExeIsRunning")).size(), 1);
    }
    // Leaves time for messages still under way: a wrongly made second tip would appear during this
    // pause and raise the count.
    QTest::qWait(200);
    QCOMPARE(dialogsNamed(window, QStringLiteral("UpdateExeIsRunning")).size(), 1);

    QPointer<KiteSmallInformationDialog> tip = dialogsNamed(window, QStringLiteral("UpdateExeIsRunning")).first();
    // Plays the user's click. The tip is deleted some time later, which the guarded pointer shows
    // by turning null.
    emit tip->sButtonYesClicked();
    QTRY_VERIFY(tip.isNull());

    // Once the tip is gone a new call must make a new one; a window that still remembered the old
    // tip would show nothing.
    QVERIFY(ActivateRunningUpdater(QString::fromLatin1(updater_protocol::kLauncherCallUpdate)));
    QTRY_COMPARE(dialogsNamed(window, QStringLiteral("UpdateExeIsRunning")).size(), 1);
}

void UpdaterStartupTest::bothKeywordsShowTheTipOnly()
{
    Update window;
    window.setUpdateServer(createUpdateServer(&window));
    // One message with both keywords: the call for the tip must be recognised although the other
    // word comes first.
    QVERIFY(ActivateRunningUpdater(QStringLiteral("ACTIVATE launcherCallUpdate")));
    QTRY_COMPARE(dialogsNamed(window, QStringLiteral("UpdateExeIsRunning")).size(), 1);
}

void UpdaterStartupTest::activateShowsNoTip()
{
    Update window;
    window.setUpdateServer(createUpdateServer(&window));
    MessageLog log;
    QVERIFY(ActivateRunningUpdater(QStringLiteral("ACTIVATE")));
    // Waits until the message has been handled; without this the check for no tip would pass
    // simply because nothing had arrived yet.
    QTRY_VERIFY(log.contains(QStringLiteral("Received message:")));
    QVERIFY(dialogsNamed(window, QStringLiteral("UpdateExeIsRunning")).isEmpty());
    // The test does not call show(), so the window has to be visible without its help.
    QVERIFY(window.isVisible());
}

void UpdaterStartupTest::staleSocketIsReplaced()
{
    const QString path = PrivateLocalServer::socketPath(kUpdateServer);
    QVERIFY(!path.isEmpty());
    // Something already lying at the socket's path makes binding fail with an address in use, so
    // the server has to remove it before it can listen.
    QVERIFY(TestEnvironment::writeFile(path, "left by a killed updater"));
    Update window;
    QLocalServer *server = createUpdateServer(&window);
    window.setUpdateServer(server);
    QVERIFY(server->isListening());
    QVERIFY(ActivateRunningUpdater(QStringLiteral("ACTIVATE")));
}

void UpdaterStartupTest::processFailedStartsTheOldLauncherAfterClosingTheServer()
{
    // Builds an installed launcher: a small test program is copied into a version folder under the
    // launcher's file name, and it records how it was started.
    const QString programDir = m_env->path("install/1.2.8.2345");
    QVERIFY(QDir().mkpath(programDir));
    QVERIFY(QFile::copy(TestEnvironment::testBinDir() + QStringLiteral("/veldmark_standin"),
                        programDir + QStringLiteral("/VeldmarkLauncherGlobal")));
    const QString standinLog = m_env->path("standin.log");

    UpdaterRun run(m_env->path("run"), UpdaterRun::roadHelper());
    run.setVariable(QStringLiteral("VELDMARK_PROGRAM_DIR"), programDir);
    run.setVariable(QStringLiteral("VELDMARK_STANDIN_LOG"), standinLog);
    // Names the server that the started program tries to reach, so that its record shows whether
    // the updater's server was still open at that moment.
    run.setVariable(QStringLiteral("VELDMARK_STANDIN_PROBE"), kUpdateServer);
    QVERIFY(run.start(kValidArguments));
    // Closed before the event loop: the road ends by itself.
    QVERIFY(run.waitForExit());
    QCOMPARE(run.exitCode(), 0);
    QVERIFY(run.logContains(QStringLiteral("processFailed, restart launcher success")));
    QVERIFY(!run.logContains(QStringLiteral("Received message:")));

    // The launcher is a process of its own that may write its record after the updater has ended,
    // hence the wait.
    QTRY_COMPARE_WITH_TIMEOUT(UpdaterRun::standinStarts(standinLog).size(), 1, 30000);
    const QJsonObject start = UpdaterRun::standinStarts(standinLog).first();
    ::kill(pid_t(start.value("pid").toInteger()), SIGKILL);
    QCOMPARE(start.value("arguments").toArray(), QJsonArray());
    // Compared in canonical form, because a process sees its working folder with symbolic links
    // resolved.
    QCOMPARE(start.value("workdir").toString(), QFileInfo(programDir).canonicalFilePath());
    // The server must be closed before the launcher starts. In the other order the launcher could
    // still reach an updater that is about to end.
    QCOMPARE(start.value("probe").toString(), QStringLiteral("refused"));
}

void UpdaterStartupTest::processFailedWithoutLauncherShowsTheNotice()
{
    // Points the window at a folder without a launcher, so that the restart can't succeed.
    qputenv("VELDMARK_PROGRAM_DIR", m_env->path("empty").toLocal8Bit());
    Update window;
    window.setUpdateServer(createUpdateServer(&window));
    window.processFailed();
    // Taken back before the first check, because a failing check returns at once and would leave
    // the variable set for later tests.
    qunsetenv("VELDMARK_PROGRAM_DIR");
    QVERIFY(!window.hasClosed());
    // The server is closed although no launcher could be started; the window stays open just to
    // show the notice.
    QVERIFY(!serverAnswers());
    const QList<KiteSmallInformationDialog *> notices = dialogsNamed(window, QStringLiteral("Update_processFailed"));
    QCOMPARE(notices.size(), 1);
    // Confirming the notice is what closes the window, and this may take a turn of the event loop.
    emit notices.first()->sButtonYesClicked();
    QTRY_VERIFY(window.hasClosed());
}

// The windows and dialogs need a full application object, not just an event loop.
QTEST_MAIN(UpdaterStartupTest)
#include "tst_updaterstartup.moc"
