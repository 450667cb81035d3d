#include "log/Logger.h"
#include "log/NxSDKLogReportManager.h"
#include "log/UploadLoggerWorker.h"

#include "LogServiceDouble.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QJsonDocument>
#include <QProcess>
#include <QDirIterator>
#include <QtTest>

namespace {

const QString kKey = QStringLiteral("App");

// The upload records the double decrypted, in the order of their files' arrival.
QList<QJsonObject> recordsOf(const QJsonArray &received)
{
    QList<QJsonObject> records;
    for (const QJsonValue &upload : received) {
        for (const QJsonValue &text : upload.toObject().value("records").toArray())
            records << QJsonDocument::fromJson(text.toString().toUtf8()).object();
    }
    return records;
}

} // namespace

// The logger with upload on, as a program runs it: the upload worker writes the records, and
// the shutdown uploads them through the log-report manager to the services double.
class TstLoggerUpload : public QObject
{
    Q_OBJECT
private slots:
    void shutdownUploadsFirst();
    void uploadTimeOutSendsFinishedFiles();
    void exitWithoutShutdownKeepsTimerAwayFromTheManager();
    void noLogServiceWritesNoUploadFiles();
};

void TstLoggerUpload::shutdownUploadsFirst()
{
    TestEnvironment env;
    LogServiceDouble service;
    QVERIFY2(service.start(env), qPrintable(service.errorText()));
    const QString logs = env.path(QStringLiteral("Logs"));
    NxSDKLogReportManager &manager = NxSDKLogReportManager::instance();
    manager.SetLogBaseDir(logs);
    manager.SetKey(kKey);
    manager.SetLang(QStringLiteral("en_US"));

    const QString folder = logs + "/App/Upload/";
    const QString leftover = folder + "App_1.logbackup";
    QVERIFY(TestEnvironment::writeFile(leftover, QByteArray("{\"message\":\"left by the last run\"}\0", 35)));

    const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    Logger::instance()->initialize(logs, LoggerSplitType::SplitSingleFile, kKey, true, true);
    // As a program starts: the first upload sends what the last run left. The shutdown's
    // budget then holds only the shutdown's own uploads, as in a program, whose first upload
    // (the connection to the service, the machine facts of the metadata) ran long before.
    manager.FirstUpload();
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(leftover), 30000);
    const QList<QJsonObject> leftoverRecords{QJsonObject{{"message", "left by the last run"}}};
    QCOMPARE(recordsOf(service.received(LogServiceDouble::kLogPath)), leftoverRecords);
    qDebug("stays local");
    for (int i = 0; i < 25; ++i)
        qWarning("upload message %d", i);
    Logger::instance()->shutdown(true);
    qInstallMessageHandler(previous);

    QStringList messages;
    const QJsonArray received = service.received(LogServiceDouble::kLogPath);
    for (const QJsonObject &record : recordsOf(received)) {
        const QString message = record.value("message").toString();
        if (message.contains(QLatin1String("upload message"))) {
            QCOMPARE(record.value("level").toString(), QStringLiteral("WARN"));
            messages << message.section(QLatin1Char(']'), -1);
        }
        QVERIFY2(!message.contains(QLatin1String("stays local")), qPrintable(message));
    }
    QStringList expected;
    for (int i = 0; i < 25; ++i)
        expected << QStringLiteral("upload message %1").arg(i);
    messages.sort();
    expected.sort();
    QCOMPARE(messages, expected);

    // Every file sent was accepted and deleted. What is left holds only what was logged during
    // and after the upload (the last file still ".log"), for the next start.
    for (const QJsonValue &upload : received) {
        const QString name = upload.toObject().value("file_name").toString();
        QVERIFY2(!QFileInfo::exists(folder + name), qPrintable(name));
    }
    const QStringList left = QDir(folder).entryList(QDir::Files, QDir::Name);
    QVERIFY(!left.isEmpty());
    QVERIFY2(left.last().endsWith(QLatin1String(".log")), qPrintable(left.last()));
    for (const QString &name : left)
        QVERIFY(!TestEnvironment::readFile(folder + name).contains("upload message"));
    service.stop();
}

// What the worker's timer runs every 30 s, called at once: the finished files are sent in the
// background by the manager's upload thread.
void TstLoggerUpload::uploadTimeOutSendsFinishedFiles()
{
    TestEnvironment env;
    LogServiceDouble service;
    QVERIFY2(service.start(env), qPrintable(service.errorText()));
    const QString logs = env.path(QStringLiteral("Logs"));
    NxSDKLogReportManager &manager = NxSDKLogReportManager::instance();
    manager.SetLogBaseDir(logs);
    manager.SetKey(QStringLiteral("Timer"));

    UploadLoggerWorker worker(logs, QStringLiteral("Timer"));
    worker.enqueueMessage(QStringLiteral("{\"message\":\"on the timer\"}"));
    QVERIFY(worker.ForceNewLogFile());
    // Called on this thread: the worker's own thread runs its loop and takes no queued calls.
    worker.OnUploadTimeOut();
    // The finished file; the fresh one the worker holds open is left alone.
    const QList<QJsonObject> expected{QJsonObject{{"message", "on the timer"}}};
    QTRY_COMPARE_WITH_TIMEOUT(recordsOf(service.received(LogServiceDouble::kLogPath)), expected, 20000);
    worker.stop();
    service.stop();
}

// A program that never calls Logger::shutdown destroys the manager before the logger, whose
// upload worker's timer thread is still running then: a timer request at that point is refused
// instead of reaching the destroyed manager, and the program ends normally.
void TstLoggerUpload::exitWithoutShutdownKeepsTimerAwayFromTheManager()
{
    TestEnvironment env;
    QProcess program;
    program.start(TestEnvironment::testBinDir() + "/logexit_program", {env.path(QStringLiteral("Logs"))});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(program.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts),
             (QStringList{"alive", "refused"}));
}

// With upload switched on but no log service host (the shipped settings), nothing would ever
// take an upload file away: none is written.
void TstLoggerUpload::noLogServiceWritesNoUploadFiles()
{
    TestEnvironment env;
    const QString logs = env.path(QStringLiteral("Logs"));
    QProcess program;
    program.start(TestEnvironment::testBinDir() + "/logexit_program", {logs});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
    QStringList local;
    QStringList upload;
    QDirIterator it(logs, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        (path.contains(QLatin1String("/Upload")) ? upload : local) << path;
    }
    QCOMPARE(upload, QStringList());
    QVERIFY(!local.isEmpty()); // the local log still has its lines
}

QTEST_GUILESS_MAIN(TstLoggerUpload)
#include "tst_loggerupload.moc"
