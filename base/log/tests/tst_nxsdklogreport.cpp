/*
 * Runs NxSDKLogReport against a local services double and checks both ends of each upload: what
 * the double recorded and which files are left in the folder under which names. Logs go out
 * through the blocking reportLogSync or the asynchronous reportLog, and dumps through startInit. A
 * file is claimed by renaming it before it is sent, so the names left behind show how far an
 * upload came. One environment and one double serve the whole run, while each test and data row
 * gets a new report, a new base folder and a new mark in the double's records. Tests that change
 * the settings have to put them back.
 */
#include "commontool/CommonSDKTools.h"
#include "groundkit_settings.h"
#include "log/NxSDKLogReport.h"
#include "sys_info/CpuInfo.h"
#include "sys_info/GpuDriverChecker.h"

#include "LogServiceDouble.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QtTest>

#include <memory>

namespace {

// The key is also a folder name: the report looks for its files in Upload and dmps below the base
// folder and this key.
const QString kKey = QStringLiteral("MainApp");

// Writes a file whose last write lies ageSeconds in the past.
bool writeAged(const QString &path, const QByteArray &data, int ageSeconds)
{
    if (!TestEnvironment::writeFile(path, data))
        return false;
    // setFileTime needs an open file, and ReadWrite opens it without truncating, so the data just
    // written stays. The time is set last because a later write would make the file look new
    // again.
    QFile file(path);
    return file.open(QIODevice::ReadWrite)
           && file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime);
}

// Sorting by name gives a fixed order, so the result can be compared directly with a written-out
// list. A folder without files gives an empty list.
QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// True when every name matches one pattern of its own (whole-name regular expressions).
bool matchOneToOne(QStringList names, const QStringList &patterns)
{
    // With equal counts and one name removed per pattern, reaching the end means that no name is
    // left over.
    if (names.size() != patterns.size())
        return false;
    // Each pattern takes the first name that fits and never gives it back. This works as long as
    // two different patterns in a list do not fit the same name. Anchoring sees to that for
    // "a\.logbackup" and "\d+a\.logbackup", since the first cannot match "12a.logbackup". The same
    // pattern may be listed several times.
    for (const QString &pattern : patterns) {
        const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
        const qsizetype at = names.indexOf(re);
        if (at < 0)
            return false;
        names.removeAt(at);
    }
    return true;
}

QStringList sentNames(const QJsonArray &received)
{
    QStringList names;
    // An upload the double could not read has no file name, so its error text takes the place of
    // the name and appears in the message of a failing check.
    for (const QJsonValue &entry : received)
        names.append(entry.toObject().value("file_name").toString(entry.toObject().value("error").toString()));
    // Uploads may arrive in any order, so the names are sorted before they are compared.
    names.sort();
    return names;
}

QByteArray contentFor(const QString &name)
{
    // The name decides the content, so a test can work out what a received file should hold.
    // "a.log" gives "rec-a.log" and a zero byte, which ends a record, and a name beginning with
    // "empty" gives no bytes.
    return name.startsWith(QLatin1String("empty")) ? QByteArray() : ("rec-" + name.toUtf8() + '\0');
}

QString describe(const QStringList &names)
{
    return names.join(QLatin1String(", "));
}

} // namespace

// The upload of log files and crash dumps against the services double's log service.
class TestNxSDKLogReport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test runs init and cleanup around each data row as well, not just around each test
    // function.
    void init();
    void cleanup();

    void notConfiguredUploadsNothing();
    void logClaims_data();
    void logClaims();
    void examinesAtMostHundredEntries();
    void logFileStillOpenIsLeftForLater();
    void metadataAndPartsAsTheServiceSees();
    void refusedUploadKeepsTheFile_data();
    void refusedUploadKeepsTheFile();
    void syncBudget_data();
    void syncBudget();
    void fileInFlightIsNotSentTwice();
    void collectedFilesAreLeftToTheBlockingUpload();
    void blockingUploadWaitsForAsyncUploads_data();
    void blockingUploadWaitsForAsyncUploads();
    void dumpScan_data();
    void dumpScan();
    void twoProcessesSendEachDumpOnce();

private:
    QString uploadDir() const { return m_base + "/" + kKey + "/Upload"; }
    QString dumpDir() const { return m_base + "/" + kKey + "/dmps"; }
    void restoreSettings(const QMap<QString, QString> &extra = {});

    // Declared before the double and the report, so it is destroyed after both of them.
    std::unique_ptr<TestEnvironment> m_env;
    LogServiceDouble m_double;
    std::unique_ptr<NxSDKLogReport> m_report;
    QString m_base;
    // Counts the runs, so that no run finds files left by an earlier one: the first uses "logs1",
    // the second "logs2".
    int m_run = 0;
};

void TestNxSDKLogReport::initTestCase()
{
    // The environment has to exist before the double starts, because start is given it.
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY2(m_double.start(*m_env), qPrintable(m_double.errorText()));
    // The application version and the udid are process-wide values. The metadata test expects
    // exactly these two strings in the upload.
    QCoreApplication::setApplicationVersion(QStringLiteral("3.2.1"));
    CommonSDKTools::initUdid(QStringLiteral("udid-log-report-test"));
}

void TestNxSDKLogReport::cleanupTestCase()
{
    m_double.stop();
}

void TestNxSDKLogReport::init()
{
    m_base = m_env->path(QStringLiteral("logs%1").arg(++m_run));
    m_report = std::make_unique<NxSDKLogReport>();
    // The base folder and the key are set before a test puts the report to work, and they have to
    // agree with uploadDir and dumpDir.
    m_report->SetLogBaseDir(m_base);
    m_report->SetKey(kKey);
    QDir().mkpath(uploadDir());
    QDir().mkpath(dumpDir());
    // From here on receivedSinceMark leaves out the uploads of earlier runs. Logs and dumps are
    // marked separately, one mark per path.
    m_double.mark(LogServiceDouble::kLogPath);
    m_double.mark(LogServiceDouble::kDumpPath);
}

void TestNxSDKLogReport::cleanup()
{
    // The report is destroyed here and not by the next init, where the assignment would build the
    // new report before it destroyed the old one. Resetting an already empty pointer does no harm,
    // which matters for the test that drops its report early.
    m_report.reset();
}

// Writes the double's own settings with the entries of extra laid over them, then reloads them.
// Called without an argument it undoes an earlier override.
void TestNxSDKLogReport::restoreSettings(const QMap<QString, QString> &extra)
{
    QMap<QString, QString> values = m_double.settings();
    values.insert(extra);
    m_env->setSettings(values);
    groundkit::settings::reload();
}

void TestNxSDKLogReport::notConfiguredUploadsNothing()
{
    restoreSettings({{"logServiceHost", ""}});
    QVERIFY(TestEnvironment::writeFile(uploadDir() + "/a.log", contentFor("a.log")));
    QVERIFY(writeAged(dumpDir() + "/x.dmp", "dump", 600));
    // Qt Test also fails the test if this warning does not come, so the line checks that the
    // report says why it sends nothing.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("log service not configured"));
    QVERIFY(!m_report->reportLogSync(1000));
    m_report->startInit();
    // Put back before the comparisons, since a failing one returns from the test at once and the
    // next tests would run with the changed settings.
    restoreSettings();
    QCOMPARE(namesIn(uploadDir()), QStringList{"a.log"});
    QCOMPARE(namesIn(dumpDir()), QStringList{"x.dmp"});
    QCOMPARE(m_double.receivedSinceMark(LogServiceDouble::kLogPath).size(), 0);
}

void TestNxSDKLogReport::logClaims_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("answer"); // 0: accepted, else the HTTP status
    // Both name columns hold regular expressions for matchOneToOne, which is why the dots are
    // escaped. The files column holds plain names.
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("remaining");

    QTest::newRow("closed file") << QStringList{"a.logbackup"} << 0 << QStringList{"a\\.logbackup"} << QStringList{};
    // A name ending in ".log" is claimed by adding "backup", and the service sees the claimed
    // name.
    QTest::newRow("open file claimed") << QStringList{"a.log"} << 0 << QStringList{"a\\.logbackup"} << QStringList{};
    // The claim for a.log would be a.logbackup, which is taken, so digits go in front of the name.
    // Both files are sent and neither replaces the other.
    QTest::newRow("claim beside a closed file of that name")
        << QStringList{"a.log", "a.logbackup"} << 0 << QStringList{"a\\.logbackup", "\\d+a\\.logbackup"} << QStringList{};
    // The ending is recognised in any case, but the claim only appends to the name: "A.LOG"
    // becomes "A.LOGbackup".
    QTest::newRow("upper-case name claimed") << QStringList{"A.LOG"} << 0 << QStringList{"A\\.LOGbackup"} << QStringList{};
    QTest::newRow("mixed-case closed name") << QStringList{"x.LogBackup"} << 0 << QStringList{"x\\.LogBackup"} << QStringList{};
    // The ending must stand at the very end of the name, so "notes.log.txt" and "a.logx" do not
    // count as log files.
    QTest::newRow("other files untouched")
        << QStringList{"readme.txt", "x.dmp", "notes.log.txt", "a.logx"} << 0 << QStringList{}
        << QStringList{"readme\\.txt", "x\\.dmp", "notes\\.log\\.txt", "a\\.logx"};
    // An empty log file is still sent and removed, unlike an empty dump, which dumpScan expects to
    // stay.
    QTest::newRow("zero-byte file") << QStringList{"empty.logbackup"} << 0 << QStringList{"empty\\.logbackup"} << QStringList{};
    QTest::newRow("error reply keeps the claimed file")
        << QStringList{"a.log"} << 500 << QStringList{"a\\.logbackup"} << QStringList{"a\\.logbackup"};
    QTest::newRow("upper-case claim kept after an error")
        << QStringList{"B.LOG"} << 500 << QStringList{"B\\.LOGbackup"} << QStringList{"B\\.LOGbackup"};
}

void TestNxSDKLogReport::logClaims()
{
    QFETCH(QStringList, files);
    QFETCH(int, answer);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, remaining);
    for (const QString &name : files)
        QVERIFY(TestEnvironment::writeFile(uploadDir() + "/" + name, contentFor(name)));
    // The error is scripted for exactly as many requests as the first run makes, so the repeat run
    // further down gets normal answers.
    if (answer != 0)
        QVERIFY(m_double.script(LogServiceDouble::kLogPath, answer, 0, int(sent.size())));

    // The blocking upload reports success only when the service accepted what was sent. With an
    // error reply it has to return false.
    QCOMPARE(m_report->reportLogSync(20000), answer == 0);
    const QStringList names = sentNames(m_double.receivedSinceMark(LogServiceDouble::kLogPath));
    QVERIFY2(matchOneToOne(names, sent), qPrintable(describe(names)));
    QVERIFY2(matchOneToOne(namesIn(uploadDir()), remaining), qPrintable(describe(namesIn(uploadDir()))));

    if (answer != 0) {
        // A failed file keeps its claimed name, and the next run sends it.
        m_double.mark(LogServiceDouble::kLogPath);
        QVERIFY(m_report->reportLogSync(20000));
        QVERIFY2(matchOneToOne(sentNames(m_double.receivedSinceMark(LogServiceDouble::kLogPath)), sent),
                 "not sent again");
        // The claimed name matches the ending that is looked for, so a file that failed once needs
        // no renaming before it is sent again.
        QCOMPARE(namesIn(uploadDir()), QStringList{});
    }
}

void TestNxSDKLogReport::examinesAtMostHundredEntries()
{
    for (int i = 0; i < 150; ++i) {
        const QString name = QStringLiteral("f%1.log").arg(i, 3, 10, QLatin1Char('0'));
        QVERIFY(TestEnvironment::writeFile(uploadDir() + "/" + name, contentFor(name)));
    }
    // The limit applies in the order the folder itself lists its entries, so the same unsorted
    // listing is taken before the upload renames anything. Entries from index 100 on are the 50
    // expected to stay, and they are sorted afterwards only to match namesIn.
    QStringList later = QDir(uploadDir()).entryList(QDir::Files, QDir::Unsorted).mid(100);
    later.sort();

    QVERIFY(m_report->reportLogSync(120000));
    QCOMPARE(m_double.receivedSinceMark(LogServiceDouble::kLogPath).size(), 100);
    QCOMPARE(namesIn(uploadDir()), later);

    QVERIFY(m_report->reportLogSync(120000));
    // Counted from the mark set in init, so this is the total of both runs: 100 and then the
    // remaining 50.
    QCOMPARE(m_double.receivedSinceMark(LogServiceDouble::kLogPath).size(), 150);
    QCOMPARE(namesIn(uploadDir()), QStringList{});
}

void TestNxSDKLogReport::logFileStillOpenIsLeftForLater()
{
    const QString path = uploadDir() + "/w.log";
    QVERIFY(TestEnvironment::writeFile(path, contentFor("w")));
    QFile writer(path);
    // Holds the file open the way a running logger does, which has to keep the upload from
    // claiming it.
    QVERIFY(writer.open(QIODevice::Append));
    // A file left for later is not a failure: the call returns true although nothing was sent.
    QVERIFY(m_report->reportLogSync(20000));
    QCOMPARE(namesIn(uploadDir()), QStringList{"w.log"});
    QCOMPARE(m_double.receivedSinceMark(LogServiceDouble::kLogPath).size(), 0);

    writer.close();
    QVERIFY(m_report->reportLogSync(20000));
    QCOMPARE(sentNames(m_double.receivedSinceMark(LogServiceDouble::kLogPath)), QStringList{"w.logbackup"});
    QCOMPARE(namesIn(uploadDir()), QStringList{});
}

void TestNxSDKLogReport::metadataAndPartsAsTheServiceSees()
{
    m_report->SetLang(QStringLiteral("en_US"));
    // Two records, each ended by a zero byte in the file. The second holds a character of two
    // UTF-8 bytes, to show that the text arrives unchanged.
    const QByteArray first = "{\"level\":\"INFO\",\"message\":\"one\"}";
    const QByteArray second = "{\"message\":\"tw\xc3\xb6\"}";
    QVERIFY(TestEnvironment::writeFile(uploadDir() + "/m.logbackup", first + '\0' + second + '\0'));
    // The result is checked only after the double's error text, so that a refused upload fails
    // with the service's reason and not with a bare false.
    const bool accepted = m_report->reportLogSync(20000);
    const QJsonArray received = m_double.receivedSinceMark(LogServiceDouble::kLogPath);
    QCOMPARE(received.size(), 1);
    const QJsonObject upload = received.first().toObject();
    QVERIFY2(!upload.contains("error"), qPrintable(upload.value("error").toString()));
    QVERIFY(accepted);
    QCOMPARE(upload.value("file_name").toString(), QStringLiteral("m.logbackup"));
    // The records come back as separate strings without their zero bytes, and in the order of the
    // file.
    QCOMPARE(upload.value("records").toArray(),
             (QJsonArray{QString::fromUtf8(first), QString::fromUtf8(second)}));
    QCOMPARE(upload.value("headers").toObject().value("user-agent").toString(), QStringLiteral("Mozilla/5.0"));
    QCOMPARE(upload.value("headers").toObject().value("x-app-id").toString(), QStringLiteral("veld"));

    const QJsonObject metadata = upload.value("metadata").toObject();
    // The number of entries is fixed, so an additional key is noticed too. Each of the 13 is
    // checked below.
    QCOMPARE(metadata.size(), 13);
    QCOMPARE(metadata.value("bundle_name").toString(), QStringLiteral("com.nimbral.vmlaunchervg"));
    // Values that differ from machine to machine are read through the same helpers here and not
    // written out.
    QCOMPARE(metadata.value("cpuabi").toString(), CpuInfo().getCpuStaticInfo().processorName.trimmed());
    QCOMPARE(metadata.value("lang").toString(), QStringLiteral("en_US"));
    QCOMPARE(metadata.value("udid").toString(), QStringLiteral("udid-log-report-test"));
    QCOMPARE(metadata.value("uid").toString(), QStringLiteral("udid-log-report-test"));
    QCOMPARE(metadata.value("version").toString(), QStringLiteral("3.2.1"));
    QCOMPARE(metadata.value("platform").toString(), QStringLiteral("PC"));
    QCOMPARE(metadata.value("osVersion").toString(), QSysInfo::prettyProductName());
    QCOMPARE(metadata.value("appName").toString(), QStringLiteral("com.nimbral.vmlaunchervg_official"));
    QCOMPARE(metadata.value("app_index").toString(), QStringLiteral("com.nimbral.vmlaunchervg_official"));
    QCOMPARE(metadata.value("sourceMac").toString(),
             CommonSDKTools::getMacAddress() + "--" + CommonSDKTools::machineGuid());
    // This entry is a string that itself holds a JSON array, so it has to be parsed once more.
    // Comparing arrays makes the spacing of the text irrelevant.
    QCOMPARE(QJsonDocument::fromJson(metadata.value("gpuInfoList").toString().toUtf8()).array(),
             GpuDriverChecker::instance()->getAllGpusInfoList(false));
    // The local address of the default route, or empty on a machine without one.
    const QString ip = metadata.value("ip").toString();
    QVERIFY2(ip.isEmpty() || QHostAddress(ip).protocol() == QAbstractSocket::IPv4Protocol, qPrintable(ip));
}

void TestNxSDKLogReport::refusedUploadKeepsTheFile_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("recorded"); // requests the service saw
    QTest::newRow("key the service does not share")
        << "logServiceKey" << "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=" << 1;
    // Here the connection fails before a request is made, so the double records nothing. With the
    // wrong key the request does arrive and is recorded as an error.
    QTest::newRow("service certificate not trusted") << "serviceCaFile" << "" << 0;
}

void TestNxSDKLogReport::refusedUploadKeepsTheFile()
{
    QFETCH(QString, setting);
    QFETCH(QString, value);
    QFETCH(int, recorded);
    restoreSettings({{setting, value}});
    QVERIFY(TestEnvironment::writeFile(uploadDir() + "/k.logbackup", contentFor("k")));
    const bool accepted = m_report->reportLogSync(20000);
    // The answer is kept and the settings are put back first, because a failing check below would
    // leave the test early.
    restoreSettings();
    QVERIFY(!accepted);
    QCOMPARE(namesIn(uploadDir()), QStringList{"k.logbackup"});
    const QJsonArray received = m_double.receivedSinceMark(LogServiceDouble::kLogPath);
    QCOMPARE(received.size(), recorded);
    // The double saw the request but could not accept its content, so the entry holds an error.
    if (recorded > 0)
        QVERIFY(received.first().toObject().contains("error"));
}

void TestNxSDKLogReport::syncBudget_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("budget");
    QTest::addColumn<int>("sent");
    // A budget below 1000 ms is raised to 1000 ms, here from 0 and in the next row from 500.
    // Larger values such as 2500 are used as they are.
    QTest::newRow("0 gives 1000 ms") << 0 << 1 << 1000 << 1;
    QTest::newRow("500 gives 1000 ms") << 500 << 1 << 1000 << 1;
    QTest::newRow("2500 ms kept") << 2500 << 1 << 2500 << 1;
    // The budget covers the whole call and not each file: the first file uses up the 1500 ms, so
    // the second is not sent at all.
    QTest::newRow("spent by the first of two files") << 1500 << 2 << 1500 << 1;
}

void TestNxSDKLogReport::syncBudget()
{
    QFETCH(int, ms);
    QFETCH(int, files);
    QFETCH(int, budget);
    QFETCH(int, sent);
    for (int i = 0; i < files; ++i)
        QVERIFY(TestEnvironment::writeFile(uploadDir() + QStringLiteral("/s%1.logbackup").arg(i), contentFor("s")));
    // A service that takes the request and never answers within the test.
    QVERIFY(m_double.script(LogServiceDouble::kLogPath, 0, 60000, sent));

    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(!m_report->reportLogSync(ms));
    const qint64 took = elapsed.elapsed();
    // Allows 50 ms for timer inaccuracy, so a budget of 1000 ms passes from 950 ms on.
    QVERIFY2(took >= budget - 50, qPrintable(QString::number(took)));
    // The upper limit is loose for slow machines but still proves that the call gave up by itself:
    // even 2500 + 15000 ms lies far below the 60000 ms the service waits.
    QVERIFY2(took < budget + 15000, qPrintable(QString::number(took)));
    QCOMPARE(m_double.receivedSinceMark(LogServiceDouble::kLogPath).size(), sent);
    // A file whose upload ran out of time stays in the folder, as does one that was not tried.
    QCOMPARE(namesIn(uploadDir()).size(), files);
}

void TestNxSDKLogReport::fileInFlightIsNotSentTwice()
{
    QVERIFY(TestEnvironment::writeFile(uploadDir() + "/a.logbackup", contentFor("a")));
    QVERIFY(TestEnvironment::writeFile(uploadDir() + "/b.log", contentFor("b")));
    // Both answers take 1500 ms, so the calls below overlap with uploads that are still running.
    QVERIFY(m_double.script(LogServiceDouble::kLogPath, 0, 1500, 2));
    m_report->reportLog();
    // The second call finds both files already being sent and must not start them again.
    m_report->reportLog();
    QVERIFY(m_report->reportLogSync(5000));
    QTRY_COMPARE_WITH_TIMEOUT(namesIn(uploadDir()), QStringList{}, 30000);
    // A file sent twice would appear twice in this list, so the comparison also proves that each
    // went out once.
    QCOMPARE(sentNames(m_double.receivedSinceMark(LogServiceDouble::kLogPath)),
             (QStringList{"a.logbackup", "b.logbackup"}));
}

// While the blocking upload waits for its first file, its event loop runs other work of the
// upload thread, here an asynchronous upload queued before: the files the blocking upload has
// collected but not yet sent are not taken by it.
void TestNxSDKLogReport::collectedFilesAreLeftToTheBlockingUpload()
{
    QVERIFY(TestEnvironment::writeFile(uploadDir() + "/a.logbackup", contentFor("a")));
    QVERIFY(TestEnvironment::writeFile(uploadDir() + "/b.logbackup", contentFor("b")));
    QVERIFY(m_double.script(LogServiceDouble::kLogPath, 0, 1500));
    NxSDKLogReport *report = m_report.get();
    // The queued call does not run here. It waits in the event queue until reportLogSync turns the
    // event loop while waiting for its first answer, which is the moment this test is about.
    QMetaObject::invokeMethod(report, [report] { report->reportLog(); }, Qt::QueuedConnection);
    QVERIFY(m_report->reportLogSync(20000));
    QCOMPARE(namesIn(uploadDir()), QStringList{});
    QCOMPARE(sentNames(m_double.receivedSinceMark(LogServiceDouble::kLogPath)),
             (QStringList{"a.logbackup", "b.logbackup"}));
    // Nothing was left queued for a later upload either.
    QTest::qWait(200);
    // The wait above runs the event loop, so an upload still queued would have shown up as a third
    // request.
    QCOMPARE(m_double.receivedSinceMark(LogServiceDouble::kLogPath).size(), 2);
}

// A file that an asynchronous upload is sending is passed over by the blocking upload, which
// then waits, within its budget, until that upload has ended: its result covers the file.
void TestNxSDKLogReport::blockingUploadWaitsForAsyncUploads_data()
{
    QTest::addColumn<int>("status");   // of the service's answer to the asynchronous upload
    QTest::addColumn<int>("delayMs");  // before that answer
    QTest::addColumn<int>("budgetMs"); // of the blocking upload
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("remaining");
    QTest::newRow("accepted while waiting") << 0 << 1500 << 20000 << true << QStringList{};
    QTest::newRow("refused while waiting")
        << 500 << 500 << 20000 << false << QStringList{"c.logbackup"};
    QTest::newRow("still running when the budget is spent")
        << 0 << 60000 << 1000 << false << QStringList{"c.logbackup"};
}

void TestNxSDKLogReport::blockingUploadWaitsForAsyncUploads()
{
    QFETCH(int, status);
    QFETCH(int, delayMs);
    QFETCH(int, budgetMs);
    QFETCH(bool, result);
    QFETCH(QStringList, remaining);
    // The asynchronous upload renames this file when it claims it, which is why the expected names
    // below are "c.logbackup".
    QVERIFY(TestEnvironment::writeFile(uploadDir() + "/c.log", contentFor("c")));
    QVERIFY(m_double.script(LogServiceDouble::kLogPath, status, delayMs));
    m_report->reportLog();

    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(m_report->reportLogSync(budgetMs), result);
    // Shows that the call ends with the asynchronous upload and does not sit out its budget: for a
    // delay of 1500 ms and a budget of 20000 ms the limit is 16500 ms.
    QVERIFY2(elapsed.elapsed() < qMin(delayMs, budgetMs) + 15000, qPrintable(QString::number(elapsed.elapsed())));
    // True only for the row whose answer comes after the budget is spent. There the call must have
    // waited the full 1000 ms, less 50 ms of tolerance.
    if (budgetMs < delayMs)
        QVERIFY2(elapsed.elapsed() >= budgetMs - 50, qPrintable(QString::number(elapsed.elapsed())));
    QCOMPARE(namesIn(uploadDir()), remaining);
    // One request in total: the blocking upload waited for the file and did not send it a second
    // time.
    QCOMPARE(sentNames(m_double.receivedSinceMark(LogServiceDouble::kLogPath)), QStringList{"c.logbackup"});
}

void TestNxSDKLogReport::dumpScan_data()
{
    QTest::addColumn<QStringList>("files"); // name:age in seconds
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<bool>("recovered");

    QStringList twelve;
    QStringList tenWaiting;
    for (int i = 1; i <= 12; ++i)
        twelve.append(QStringLiteral("d%1.dmp:600").arg(i, 2, 10, QLatin1Char('0')));
    // Which ten of the twelve dumps go first is left open, so the same pattern is listed ten times
    // and each copy uses up one name.
    const QStringList anyDump(10, QStringLiteral("d\\d\\d\\.dmp"));
    tenWaiting = twelve.mid(0, 10);

    QTest::newRow("waiting dump sent under its own name")
        << QStringList{"x.dmp:600"} << 0 << QStringList{"x\\.dmp"} << QStringList{} << false;
    QTest::newRow("twelve dumps: ten now, two later")
        << twelve << 0 << anyDump << anyDump.mid(0, 2) << false;
    // The waiting dumps already fill the ten places of one scan, so the old claim keeps its name
    // although it is far beyond 60 s.
    QTest::newRow("ten waiting: stale claim not examined")
        << (tenWaiting + QStringList{"s.dmp.uploading:600"}) << 0 << anyDump << QStringList{"s\\.dmp\\.uploading"} << false;
    // One second past the limit is enough to count as abandoned. The fresh claim in the next row
    // is 45 s old, which leaves 15 s before a slow test run would push it over the limit.
    QTest::newRow("claim older than 60 s taken back and sent")
        << QStringList{"x.dmp.uploading:61"} << 0 << QStringList{"x\\.dmp"} << QStringList{} << true;
    QTest::newRow("fresh claim left alone")
        << QStringList{"x.dmp.uploading:45"} << 0 << QStringList{} << QStringList{"x\\.dmp\\.uploading"} << false;
    // An empty dump is not sent, and it ends up under its own name and not as a claim.
    QTest::newRow("zero-byte dump given back")
        << QStringList{"empty.dmp:600"} << 0 << QStringList{} << QStringList{"empty\\.dmp"} << false;
    QTest::newRow("error reply gives the claim back")
        << QStringList{"x.dmp:600"} << 500 << QStringList{"x\\.dmp"} << QStringList{"x\\.dmp"} << false;
    // Claiming x.dmp would need the name x.dmp.uploading, which exists already. The rename must
    // not overwrite it, so both files stay and nothing is sent.
    QTest::newRow("claim never replaces another process's claim")
        << QStringList{"x.dmp:600", "x.dmp.uploading:45"} << 0 << QStringList{}
        << QStringList{"x\\.dmp", "x\\.dmp\\.uploading"} << false;
    // Neither rename is possible here: the old claim cannot get the name x.dmp back, and x.dmp
    // cannot be claimed while the old claim exists.
    QTest::newRow("stale claim never replaces a waiting dump")
        << QStringList{"x.dmp:600", "x.dmp.uploading:600"} << 0 << QStringList{}
        << QStringList{"x\\.dmp", "x\\.dmp\\.uploading"} << false;
}

void TestNxSDKLogReport::dumpScan()
{
    QFETCH(QStringList, files);
    QFETCH(int, status);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, remaining);
    QFETCH(bool, recovered);
    for (const QString &file : files) {
        const QString name = file.section(':', 0, 0);
        // Drops the 10 characters of ".uploading", so "x.dmp.uploading" gets the content for
        // "x.dmp". That is the name it is sent under and the one its content is checked against
        // below.
        const QString dumpName = name.endsWith(".uploading") ? name.chopped(10) : name;
        QVERIFY(writeAged(dumpDir() + "/" + name, contentFor(dumpName), file.section(':', 1).toInt()));
    }
    if (status != 0)
        QVERIFY(m_double.script(LogServiceDouble::kDumpPath, status));
    // Expected only where a claim is taken back. The quotation marks belong to the message, as
    // Qt's debug stream puts them around a QString.
    if (recovered)
        QTest::ignoreMessage(QtInfoMsg, "[LogReport] Recovered stale upload: \"x.dmp.uploading\"");

    m_report->startInit();
    // startInit does not hand back a result, so the folder is polled until the expected names are
    // left.
    QTRY_VERIFY2_WITH_TIMEOUT(matchOneToOne(namesIn(dumpDir()), remaining), qPrintable(describe(namesIn(dumpDir()))), 30000);
    const QJsonArray received = m_double.receivedSinceMark(LogServiceDouble::kDumpPath);
    QVERIFY2(matchOneToOne(sentNames(received), sent), qPrintable(describe(sentNames(received))));
    for (const QJsonValue &entry : received) {
        const QJsonObject dump = entry.toObject();
        QCOMPARE(dump.value("content").toString().toUtf8(), contentFor(dump.value("file_name").toString()));
        QCOMPARE(dump.value("metadata").toObject().size(), 13);
    }
}

void TestNxSDKLogReport::twoProcessesSendEachDumpOnce()
{
    QStringList names;
    for (int i = 1; i <= 10; ++i) {
        // Numbers padded to two digits make the order of creation the sorted order too, so the
        // list can be compared directly with sentNames at the end.
        names.append(QStringLiteral("d%1.dmp").arg(i, 2, 10, QLatin1Char('0')));
        QVERIFY(writeAged(dumpDir() + "/" + names.last(), contentFor(names.last()), 600));
    }
    // Slow answers keep the first process's claims open while the second one scans the folder;
    // the dumps themselves were written long ago, so only the claim's own age keeps them fresh.
    QVERIFY(m_double.script(LogServiceDouble::kDumpPath, 0, 3000, 10));
    // This process gives up its own report, so only the two started programs work on the folder.
    m_report.reset();

    const QString program = TestEnvironment::testBinDir() + "/logreport_program";
    QProcess first;
    QProcess second;
    first.start(program, {m_base, kKey});
    // Ten claimed files show that the first program holds all the dumps. Starting the second one
    // earlier would let the two share the work, and its handling of foreign claims would go
    // untested.
    QTRY_COMPARE_WITH_TIMEOUT(QDir(dumpDir()).entryList({"*.dmp.uploading"}, QDir::Files).size(), 10, 30000);
    second.start(program, {m_base, kKey});
    QVERIFY(first.waitForFinished(90000));
    QVERIFY(second.waitForFinished(90000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);

    // A dump sent by both programs would be listed twice, and one lost between them would be
    // missing.
    QCOMPARE(sentNames(m_double.receivedSinceMark(LogServiceDouble::kDumpPath)), names);
    QCOMPARE(namesIn(dumpDir()), QStringList{});
}

// Provides a main with a core application and no GUI, which gives the queued calls and timed waits
// above their event loop. The moc file is included because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestNxSDKLogReport)
#include "tst_nxsdklogreport.moc"
