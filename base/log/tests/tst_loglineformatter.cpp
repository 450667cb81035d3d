/*
 * Pins the exact text LogLineFormatter produces, because the expected values are complete strings
 * and not patterns. Each test function has a partner ending in _data, and Qt Test runs the
 * function once per row of that partner's table. Two tests cover the parts cut from a function
 * signature and a file path, and the other two cover the finished local line and the JSON record
 * for upload. The rows share no state, so they can run in any order.
 */
#include "log/LogLineFormatter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

class TstLogLineFormatter : public QObject
{
    Q_OBJECT
private slots:
    void shortFunctionName_data();
    void shortFunctionName();
    void fileNamePart_data();
    void fileNamePart();
    void localLine_data();
    void localLine();
    void uploadRecord_data();
    void uploadRecord();
};

void TstLogLineFormatter::shortFunctionName_data()
{
    // The signature goes in as raw bytes, since the function under test takes a plain character
    // pointer, while the result is compared as a QString.
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QString>("expected");
    QTest::newRow("member") << QByteArray("void Logger::shutdown(bool)") << "Logger::shutdown";
    QTest::newRow("main") << QByteArray("int main(int,char *[])") << "main";
    QTest::newRow("template return")
        << QByteArray("QList<QString> NxSDKLogReport::getLogFiles(void)") << "NxSDKLogReport::getLogFiles";
    // Without an opening parenthesis the search covers the whole text, and what follows its last
    // blank is the result.
    QTest::newRow("no parenthesis") << QByteArray("static int counter") << "counter";
    // A parenthesis at the very start must not cut the name down to nothing. The result is then
    // the text after the last blank, closing parenthesis included.
    QTest::newRow("starts with parenthesis") << QByteArray("(anonymous namespace)::run") << "namespace)::run";
    QTest::newRow("surrounding blanks") << QByteArray("  void f ( int )  ") << "f";
    QTest::newRow("single word") << QByteArray("worker") << "worker";
    QTest::newRow("utf8") << QByteArray("void Größe::zählen()") << QString::fromUtf8("Größe::zählen");
    QTest::newRow("empty") << QByteArray("") << "";
}

void TstLogLineFormatter::shortFunctionName()
{
    // QFETCH looks a column up by name and type, so both have to agree with the addColumn calls in
    // the partner function.
    QFETCH(QByteArray, signature);
    QFETCH(QString, expected);
    QCOMPARE(LogLineFormatter::shortFunctionName(signature.constData()), expected);
}

void TstLogLineFormatter::fileNamePart_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");
    QTest::newRow("path") << QByteArray("/src/app/startup.cpp") << "startup.cpp";
    QTest::newRow("relative") << QByteArray("../base/log/Logger.cpp") << "Logger.cpp";
    QTest::newRow("bare") << QByteArray("startup") << "startup";
}

void TstLogLineFormatter::fileNamePart()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    QCOMPARE(LogLineFormatter::fileNamePart(file.constData()), expected);
}

void TstLogLineFormatter::localLine_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("expected");
    // The origin is joined with single colons here and has a blank before the file part, whereas
    // the upload record below writes "605::main:" with two colons and has no such blank.
    const QString head = QStringLiteral("2025-03-01 09:15:02.417[10452:7716*: startup:605:main:]");
    // Debug output gets a label of its own, "OnlyLocalINFO", in the local line. The upload table
    // below has no row for this type.
    QTest::newRow("debug") << int(QtDebugMsg) << head + " [OnlyLocalINFO]:[main] something failed";
    QTest::newRow("info") << int(QtInfoMsg) << head + " [INFO]:[main] something failed";
    QTest::newRow("warning") << int(QtWarningMsg) << head + " [WARN]:[main] something failed";
    QTest::newRow("critical") << int(QtCriticalMsg) << head + " [ERROR]:[main] something failed";
    QTest::newRow("fatal") << int(QtFatalMsg) << head + " [FATAL]:[main] something failed";
}

void TstLogLineFormatter::localLine()
{
    QFETCH(int, type);
    QFETCH(QString, expected);
    // The milliseconds are part of the output, so 417 has to show up as ".417" in the line.
    const QDateTime time(QDate(2025, 3, 1), QTime(9, 15, 2, 417));
    const LogLineFormatter::Origin origin{QStringLiteral("10452"), QStringLiteral("7716*"),
                                          QStringLiteral("startup"), QStringLiteral("605"),
                                          QStringLiteral("main")};
    QCOMPARE(LogLineFormatter::localLine(time, origin, QtMsgType(type),
                                         QStringLiteral("[main] something failed")),
             expected);
}

void TstLogLineFormatter::uploadRecord_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("text");
    QTest::newRow("info") << int(QtInfoMsg) << "INFO" << "some text";
    QTest::newRow("warning") << int(QtWarningMsg) << "WARN" << "some text";
    QTest::newRow("critical") << int(QtCriticalMsg) << "ERROR" << "some text";
    QTest::newRow("fatal") << int(QtFatalMsg) << "FATAL" << "some text";
    // Percent markers in a message have to survive. They would be replaced if the message were put
    // into the record before a later QString::arg call.
    QTest::newRow("placeholders stay") << int(QtInfoMsg) << "INFO" << "100%1 done %2";
    QTest::newRow("line feed") << int(QtInfoMsg) << "INFO" << "two\nlines \"quoted\"";
}

void TstLogLineFormatter::uploadRecord()
{
    QFETCH(int, type);
    QFETCH(QString, level);
    QFETCH(QString, text);
    const QDateTime time(QDate(2025, 3, 1), QTime(9, 15, 2, 417));
    const LogLineFormatter::Origin origin{QStringLiteral("10452"), QStringLiteral("7716*"),
                                          QStringLiteral("startup"), QStringLiteral("605"),
                                          QStringLiteral("main")};
    const QString record = LogLineFormatter::uploadRecord(time, QStringLiteral("Demo"), origin,
                                                          QtMsgType(type), text);
    // A line feed in the message must appear as the two characters of its JSON escape, so that one
    // record stays on one line.
    QVERIFY(!record.contains(QLatin1Char('\n')));
    // The dateTime number is calculated from the same QDateTime, because the milliseconds since
    // the epoch for a local time depend on the machine's time zone.
    const QJsonObject expected{
        {QStringLiteral("clientTime"), QStringLiteral("2025-03-01 09:15:02.417")},
        {QStringLiteral("dateTime"), time.toMSecsSinceEpoch()},
        {QStringLiteral("level"), level},
        {QStringLiteral("message"), "[Demo][10452:7716*:startup:605::main:]" + text}};
    // Compact, keys in sorted order: exactly what Qt writes for the expected object.
    QCOMPARE(record, QString::fromUtf8(QJsonDocument(expected).toJson(QJsonDocument::Compact)));
    // Repeats the start of the record as literal text, so the key order and spacing are checked
    // without relying on QJsonDocument.
    QVERIFY(record.startsWith(QLatin1String("{\"clientTime\":\"2025-03-01 09:15:02.417\",\"dateTime\":")));
}

QTEST_GUILESS_MAIN(TstLogLineFormatter)
#include "tst_loglineformatter.moc"
