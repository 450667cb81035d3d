#include "log/Logger.h"
#include "log/NxSDKLogReportManager.h"

#include "LogServiceDouble.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QJsonDocument>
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

    const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    Logger::instance()->initialize(logs, LoggerSplitType::SplitSingleFile, kKey, true, true);
    qDebug("stays local");
    for (int i = 0; i < 25; ++i)
        qWarning("upload message %d", i);
    Logger::instance()->shutdown(true);
    qInstallMessageHandler(previous);

    QStringList messages;
    for (const QJsonObject &record : recordsOf(service.received(LogServiceDouble::kLogPath))) {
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
    QCOMPARE(messages, expected);

    // Everything sent was accepted and deleted; only the file begun after the upload is left,
    // with what was logged since, for the next start.
    const QStringList left = QDir(logs + "/App/Upload").entryList(QDir::Files);
    QCOMPARE(left.size(), 1);
    QVERIFY2(left.first().endsWith(QLatin1String(".log")), qPrintable(left.first()));
    service.stop();
}

QTEST_GUILESS_MAIN(TstLoggerUpload)
#include "tst_loggerupload.moc"
