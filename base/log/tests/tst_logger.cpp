/*
 * Tests the process-wide logger through Qt's own logging calls. Before each test init() sets the
 * logger up in a fresh folder, and cleanup() shuts it down, so a test that reads its file shuts
 * the logger down first and then decrypts the records. Behaviour at the end of a process is tested
 * in a child: the test starts its own executable with a special first argument, main() branches to
 * the matching child function, and the parent reads the file left behind.
 */
#include "log/Logger.h"

#include "LocalLogReader.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <unistd.h>

namespace {

const QString kKey = QStringLiteral("App");

QString pid()
{
    return QString::number(QCoreApplication::applicationPid());
}

// The kernel's thread id, which is the number the logger prints; gettid() exists only on Linux.
QString tid()
{
    return QString::number(qint64(gettid()));
}

// One message through Qt's logging macros' own path, with this file, line and function.
void emitMessage(QtMsgType type, int line, const char *function, const char *text)
{
    QMessageLogger logger(__FILE__, line, function);
    switch (type) {
    case QtDebugMsg:
        // The text is passed as an argument and not as the format, so a percent sign in it, as in
        // "100%1", arrives unchanged.
        logger.debug("%s", text);
        break;
    case QtInfoMsg:
        logger.info("%s", text);
        break;
    case QtWarningMsg:
        logger.warning("%s", text);
        break;
    case QtCriticalMsg:
        logger.critical("%s", text);
        break;
    // A fatal message would abort the test process itself, so it is left to the child started by
    // fatalMessageReachesFile().
    case QtFatalMsg:
        break;
    }
}

// The child half of the fatal test: logs a fatal message and is aborted by Qt.
int runFatalChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Child"));
    Logger::instance()->initialize(QString::fromLocal8Bit(argv[2]), LoggerSplitType::SplitSingleFile,
                                   QStringLiteral("Child"), true, false);
    qInfo("before the end");
    // Qt aborts the process inside this call, so the return below is not reached.
    qFatal("fatal reason %d", 42);
    return 0;
}

// Logs from its destructor, which runs after the logger singleton is gone (it was constructed
// before the logger, so it is destroyed after it).
struct LateLogger {
    // Set only by the exit child, so that the other runs log nothing while their static objects
    // are destroyed.
    bool active = false;
    ~LateLogger()
    {
        if (active)
            qWarning("from a static destructor");
    }
};
LateLogger g_lateLogger;

// Ends without Logger::shutdown: the singleton's destruction at exit must write what was
// queued and stay out of the way of messages that come later.
int runExitChild(int argc, char **argv)
{
    g_lateLogger.active = true;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Child"));
    Logger::instance()->initialize(QString::fromLocal8Bit(argv[2]), LoggerSplitType::SplitSingleFile,
                                   QStringLiteral("Child"), true, false);
    // Enough messages that some may still be queued when main returns. The parent expects all 500
    // of them plus the logger's closing record.
    for (int i = 0; i < 500; ++i)
        qInfo("before exit %d", i);
    return 0;
}

// Runs with a key setting that is not 32 hex digits: nothing may be written in the clear.
int runBadKeyChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Logger::instance()->initialize(QString::fromLocal8Bit(argv[2]), LoggerSplitType::SplitSingleFile,
                                   QStringLiteral("Child"), true, false);
    qWarning("secret words");
    Logger::instance()->shutdown(false);
    return 0;
}

} // namespace

class TstLogger : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void lineFormat_data();
    void lineFormat();
    void messageWithoutContext();
    void threadIds();
    void secondInitializeChangesNothing();
    void initializeAfterShutdown();
    void droppedAfterShutdown();
    void uploadSyncWithoutUpload();
    void logRacingShutdown();
    void fatalMessageReachesFile();
    void exitWithoutShutdown();
    void unusableKeyWritesNothing();

private:
    QString logFile() const { return m_env->path(QStringLiteral("Logs/App/App.log")); }
    QStringList records(const QString &path);

    // Held by pointer so that each test gets a new folder and cleanup() can remove the old one
    // after the logger has let go of its files.
    std::unique_ptr<TestEnvironment> m_env;
    QtMessageHandler m_previousHandler = nullptr;
};

void TstLogger::init()
{
    m_env = std::make_unique<TestEnvironment>();
    // Installing a handler returns the one before it, so the current handler is read by swapping
    // in the default and putting the old one straight back. This must happen before initialize(),
    // so that the saved handler is the one from before the logger's set-up.
    m_previousHandler = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(m_previousHandler);
    // The last two arguments turn encryption on and upload off.
    Logger::instance()->initialize(m_env->path(QStringLiteral("Logs")), LoggerSplitType::SplitSingleFile,
                                   kKey, true, false);
}

void TstLogger::cleanup()
{
    // Many tests have already shut the logger down at this point, so a repeated call must do no
    // harm. It comes before the environment is released, because the log files lie in its folder.
    Logger::instance()->shutdown(false);
    qInstallMessageHandler(m_previousHandler);
    m_env.reset();
}

QStringList TstLogger::records(const QString &path)
{
    QString error;
    const QStringList result = LocalLogReader::decryptFile(path, &error);
    // The error is printed to explain a check that fails later; whatever was decrypted is returned
    // all the same.
    if (!error.isEmpty())
        qWarning("decrypting %s: %s", qPrintable(path), qPrintable(error));
    return result;
}

void TstLogger::lineFormat_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("tag");
    // Debug messages do not get a DEBUG tag; they are marked as information for the local log
    // only.
    QTest::newRow("debug") << int(QtDebugMsg) << " [OnlyLocalINFO]:";
    QTest::newRow("info") << int(QtInfoMsg) << " [INFO]:";
    QTest::newRow("warning") << int(QtWarningMsg) << " [WARN]:";
    QTest::newRow("critical") << int(QtCriticalMsg) << " [ERROR]:";
}

void TstLogger::lineFormat()
{
    QFETCH(int, type);
    QFETCH(QString, tag);
    // The number is passed to the logger and also used in the expected text, so the test keeps
    // working when lines are added above it.
    const int line = __LINE__;
    // The full signature goes in and only "TstLogger::lineFormat" may come out, without return
    // type and parameters. The "%1" in the text shows that the logger does not treat a message as
    // a pattern to fill in.
    emitMessage(QtMsgType(type), line, "void TstLogger::lineFormat(bool)", "[main] something 100%1");
    Logger::instance()->shutdown(false);

    const QStringList lines = records(logFile());
    // The closing record says "true" even though false was passed to shutdown(); the text does not
    // reflect the argument.
    QCOMPARE(lines.size(), 2); // the message and "Logger shutdown true"
    // The star after the thread id marks the main thread. Tag and message are appended after arg()
    // has run, so the "%1" in the message is not replaced.
    const QString expectedTail = QStringLiteral("[%1:%2*: tst_logger.cpp:%3:TstLogger::lineFormat:]")
                                     .arg(pid(), tid(), QString::number(line))
                                 + tag + QStringLiteral("[main] something 100%1\n");
    // The time cannot be predicted, so only its shape is checked and the rest is captured for an
    // exact comparison. The dot has to match line feeds too, because the record ends with one.
    const QRegularExpression stamp(QStringLiteral(
        "^\\[tst_logger\\] \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d(.*)$"),
                                   QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = stamp.match(lines.at(0));
    QVERIFY2(match.hasMatch(), qPrintable(lines.at(0)));
    QCOMPARE(match.captured(1), expectedTail);
    QVERIFY2(lines.at(1).endsWith(QLatin1String(" [INFO]:Logger shutdown true\n")), qPrintable(lines.at(1)));
}

void TstLogger::messageWithoutContext()
{
    Logger::instance()->log(QtInfoMsg, QStringLiteral("bare"), QMessageLogContext());
    Logger::instance()->shutdown(false);
    const QStringList lines = records(logFile());
    QVERIFY(!lines.isEmpty());
    const QString tail = QStringLiteral("[%1:%2*: :0::] [INFO]:bare\n").arg(pid(), tid());
    QVERIFY2(lines.at(0).endsWith(tail), qPrintable(lines.at(0)));
}

void TstLogger::threadIds()
{
    QString workerTid;
    QThread *thread = QThread::create([&workerTid] {
        workerTid = QString::number(qint64(gettid()));
        qInfo("from a worker thread");
    });
    thread->start();
    // The worker thread is finished before the main thread logs, which fixes the order of the
    // records checked below.
    QVERIFY(thread->wait(5000));
    delete thread;
    qInfo("from the main thread");
    Logger::instance()->shutdown(false);

    const QStringList lines = records(logFile());
    QCOMPARE(lines.size(), 3);
    QVERIFY(workerTid != tid());
    // No star follows the thread id here, unlike in the record of the main thread.
    QVERIFY2(lines.at(0).contains(QStringLiteral("[%1:%2: ").arg(pid(), workerTid)), qPrintable(lines.at(0)));
    QVERIFY(lines.at(0).endsWith(QLatin1String("from a worker thread\n")));
    QVERIFY2(lines.at(1).contains(QStringLiteral("[%1:%2*: ").arg(pid(), tid())), qPrintable(lines.at(1)));
}

void TstLogger::secondInitializeChangesNothing()
{
    // Each of the five arguments differs from those in init(), so taking over even one of them
    // would show: a new folder, another file name, readable text or an upload.
    Logger::instance()->initialize(m_env->path(QStringLiteral("Other")), LoggerSplitType::SplitPerHour,
                                   QStringLiteral("Other"), false, true);
    qWarning("still the first set-up");
    Logger::instance()->shutdown(false);
    QVERIFY(!QFileInfo::exists(m_env->path(QStringLiteral("Other"))));
    const QStringList lines = records(logFile());
    QVERIFY(!lines.isEmpty());
    QVERIFY(lines.at(0).endsWith(QLatin1String(" [WARN]:still the first set-up\n")));
}

void TstLogger::initializeAfterShutdown()
{
    qInfo("first run");
    Logger::instance()->shutdown(false);
    // After a shutdown the logger can be set up again with other values. Encryption is off this
    // time, so the file is read directly.
    Logger::instance()->initialize(m_env->path(QStringLiteral("Again")), LoggerSplitType::SplitSingleFile,
                                   QStringLiteral("Again"), false, false);
    qInfo("second run");
    Logger::instance()->shutdown(false);
    const QByteArray plain = TestEnvironment::readFile(m_env->path(QStringLiteral("Again/Again/Again.log")));
    QVERIFY2(plain.contains(" [INFO]:second run\n"), plain.constData());
    QVERIFY(!plain.contains("first run"));
}

// Covers both ways in after a shutdown, Qt's macros and a direct call to log(). The closing record
// must stay the last one in the file.
void TstLogger::droppedAfterShutdown()
{
    qInfo("kept");
    Logger::instance()->shutdown(false);
    qInfo("dropped");
    Logger::instance()->log(QtCriticalMsg, QStringLiteral("dropped too"), QMessageLogContext());
    const QStringList lines = records(logFile());
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).endsWith(QLatin1String(" [INFO]:kept\n")));
    QVERIFY(lines.at(1).contains(QLatin1String("Logger shutdown true")));
}

void TstLogger::uploadSyncWithoutUpload()
{
    // With upload off the call touches neither an upload worker nor the log report: nothing
    // it would log reaches the file, and no upload folder appears.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    Logger::instance()->uploadLogsSync(5000);
    Logger::instance()->shutdown(true);
    const QStringList lines = records(logFile());
    // The closing record is the only one, so uploadLogsSync() itself logged nothing.
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.at(0).contains(QLatin1String("Logger shutdown true")));
    QVERIFY(!QFileInfo::exists(m_env->path(QStringLiteral("Logs/App/Upload"))));
}

void TstLogger::logRacingShutdown()
{
    // Threads keep logging while the logger shuts down: nothing may crash, and every line that
    // made it into the file is whole.
    std::atomic<bool> go{true};
    std::atomic<int> logged{0};
    QList<QThread *> threads;
    for (int t = 0; t < 4; ++t) {
        threads << QThread::create([&go, &logged, t] {
            // A thread ends after 3000 lines or when the flag is cleared, so the test cannot run
            // on without end.
            for (int i = 0; go && i < 3000; ++i) {
                qInfo("racer %d line %d", t, i);
                ++logged;
            }
        });
        threads.last()->start();
    }
    // Waits until 400 lines have been logged in total, so that the shutdown meets threads that are
    // already running.
    QTRY_VERIFY_WITH_TIMEOUT(logged >= 400, 10000);
    Logger::instance()->shutdown(false);
    // Cleared only after shutdown() has returned, so that threads with lines left go on logging
    // during the shutdown and after it.
    go = false;
    for (QThread *thread : threads) {
        QVERIFY(thread->wait(5000));
        delete thread;
    }
    const QStringList lines = records(logFile());
    QVERIFY(lines.size() > 4);
    // The pattern is anchored at both ends, so a record that was cut off or mixed with another one
    // does not match. How many lines were written depends on timing and is not checked exactly.
    const QRegularExpression whole(QStringLiteral("^\\[tst_logger\\] .* \\[INFO\\]:(racer \\d line \\d+|Logger shutdown true)\\n$"));
    for (const QString &line : lines)
        QVERIFY2(whole.match(line).hasMatch(), qPrintable(line));
}

void TstLogger::fatalMessageReachesFile()
{
    QProcess child;
    const QString dir = m_env->path(QStringLiteral("ChildLogs"));
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--fatal-child"), dir});
    QVERIFY(child.waitForFinished(20000));
    // Qt ends the process by aborting, which counts as a crash. The fatal record must therefore be
    // in the file before that, and no closing record follows it.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const QStringList lines = records(dir + QStringLiteral("/Child/Child.log"));
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).endsWith(QLatin1String(" [INFO]:before the end\n")));
    QVERIFY2(lines.at(1).startsWith(QLatin1String("[Child] ")), qPrintable(lines.at(1)));
    QVERIFY2(lines.at(1).contains(QLatin1String(":runFatalChild:] [FATAL]:fatal reason 42\n")),
             qPrintable(lines.at(1)));
}

void TstLogger::exitWithoutShutdown()
{
    QProcess child;
    const QString dir = m_env->path(QStringLiteral("ChildLogs"));
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--exit-child"), dir});
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QStringList lines = records(dir + QStringLiteral("/Child/Child.log"));
    // 500 messages and the closing record. Index 499 is the last message and index 500 the closing
    // one, so the later message from the static destructor is not in the file; the normal exit
    // code shows that it did no harm either.
    QCOMPARE(lines.size(), 501);
    QVERIFY(lines.at(499).endsWith(QLatin1String(" [INFO]:before exit 499\n")));
    QVERIFY2(lines.at(500).endsWith(QLatin1String(" [INFO]:Logger shutdown true\n")), qPrintable(lines.at(500)));
}

void TstLogger::unusableKeyWritesNothing()
{
    // Written before the child starts, so that the child finds the unusable key when it sets its
    // logger up.
    m_env->setSettings({{QStringLiteral("local_log_key"), QStringLiteral("not-a-key")}});
    QProcess child;
    const QString dir = m_env->path(QStringLiteral("ChildLogs"));
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--badkey-child"), dir});
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    const QString file = dir + QStringLiteral("/Child/Child.log");
    // The file is created but stays empty: neither the warning nor the closing record may appear,
    // not even unencrypted.
    QVERIFY(QFileInfo::exists(file));
    QCOMPARE(QFileInfo(file).size(), 0);
}

int main(int argc, char **argv)
{
    // The child arguments are handled before the test framework sees the command line. Requiring
    // three arguments guarantees that argv[2], the log folder, exists.
    if (argc >= 3 && qstrcmp(argv[1], "--fatal-child") == 0)
        return runFatalChild(argc, argv);
    if (argc >= 3 && qstrcmp(argv[1], "--exit-child") == 0)
        return runExitChild(argc, argv);
    if (argc >= 3 && qstrcmp(argv[1], "--badkey-child") == 0)
        return runBadKeyChild(argc, argv);
    QCoreApplication app(argc, argv);
    TstLogger test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logger.moc"
