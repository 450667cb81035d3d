/*
 * Drives the log-report manager against a double of the log service: a case writes files into its
 * base folder, asks for an upload, then compares what is left on disk with what the double
 * received. Before every case, init() points the one shared manager at a new folder and marks the
 * double, so the lists read back cover that case alone. The cases run in declaration order, and
 * the last one shuts the manager down for good.
 */
#include "log/NxSDKLogReportManager.h"

#include "LogServiceDouble.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

namespace {

const QString kKey = QStringLiteral("Update");

QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Sorting makes the comparison independent of arrival order. Duplicates stay in the list, so a
// file sent twice gives two entries and fails a case that expects one.
QStringList sentNames(const QJsonArray &received)
{
    QStringList names;
    for (const QJsonValue &entry : received)
        names.append(entry.toObject().value("file_name").toString());
    names.sort();
    return names;
}

} // namespace

// The manager's upload thread, driven from the test's thread as a program drives it. The manager
// is the process's one instance, so the test that stops it comes last.
class TestNxSDKLogReportManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void syncWithEmptyFolderIsTrue();
    void syncReturnsAfterTheUploadFinished();
    void asyncUploadHappensOnTheUploadThread();
    void syncAfterAsyncDoesNotSendTheFileAgain();
    void firstUploadTwiceSendsEachFileOnce();
    void afterClearResourceRequestsAreIgnored();

private:
    QString uploadDir() const { return m_base + "/" + kKey + "/Upload"; }
    QString dumpDir() const { return m_base + "/" + kKey + "/dmps"; }

    std::unique_ptr<TestEnvironment> m_env;
    LogServiceDouble m_double;
    QString m_base;
    int m_run = 0;
};

void TestNxSDKLogReportManager::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY2(m_double.start(*m_env), qPrintable(m_double.errorText()));
}

void TestNxSDKLogReportManager::cleanupTestCase()
{
    m_double.stop();
}

void TestNxSDKLogReportManager::init()
{
    // The counter rises before use, so the first case works in logs1 and the next in logs2. Files
    // a failed case leaves behind cannot be picked up by a later one.
    m_base = m_env->path(QStringLiteral("logs%1").arg(++m_run));
    NxSDKLogReportManager &manager = NxSDKLogReportManager::instance();
    manager.SetLogBaseDir(m_base);
    manager.SetKey(kKey);
    manager.SetLang(QStringLiteral("de_DE"));
    QDir().mkpath(uploadDir());
    QDir().mkpath(dumpDir());
    m_double.mark(LogServiceDouble::kLogPath);
    m_double.mark(LogServiceDouble::kDumpPath);
}

void TestNxSDKLogReportManager::syncWithEmptyFolderIsTrue()
{
    QVERIFY(NxSDKLogReportManager::instance().uploadLogsSync(5000));
    QCOMPARE(m_double.receivedSinceMark(LogServiceDouble::kLogPath).size(), 0);
}

void TestNxSDKLogReportManager::syncReturnsAfterTheUploadFinished()
{
    // The explicit length of 4 keeps the NUL after "one"; without it QByteArray would stop at that
    // byte.
    QVERIFY(TestEnvironment::writeFile(uploadDir() + "/a.log", QByteArray("one\0", 4)));
    QVERIFY(m_double.script(LogServiceDouble::kLogPath, 0, 1000));
    QVERIFY(NxSDKLogReportManager::instance().uploadLogsSync(5000));
    // Checked without polling: the file must already be gone when the call returns, which is what
    // separates the sync request from the async one.
    QCOMPARE(namesIn(uploadDir()), QStringList{});
    const QJsonArray received = m_double.receivedSinceMark(LogServiceDouble::kLogPath);
    // The file was written as a.log but arrives as a.logbackup, so the name gains "backup" before
    // sending.
    QCOMPARE(sentNames(received), QStringList{"a.logbackup"});
    QCOMPARE(received.first().toObject().value("metadata").toObject().value("lang").toString(), QStringLiteral("de_DE"));
}

void TestNxSDKLogReportManager::asyncUploadHappensOnTheUploadThread()
{
    QVERIFY(TestEnvironment::writeFile(uploadDir() + "/b.logbackup", QByteArray("two\0", 4)));
    NxSDKLogReportManager::instance().uploadLogs();
    // Nothing here signals the end of an async upload, so the emptied folder does, and the double
    // is read only after that.
    QTRY_COMPARE_WITH_TIMEOUT(namesIn(uploadDir()), QStringList{}, 30000);
    QCOMPARE(sentNames(m_double.receivedSinceMark(LogServiceDouble::kLogPath)), QStringList{"b.logbackup"});
}

void TestNxSDKLogReportManager::syncAfterAsyncDoesNotSendTheFileAgain()
{
    QVERIFY(TestEnvironment::writeFile(uploadDir() + "/c.log", QByteArray("three\0", 6)));
    QVERIFY(m_double.script(LogServiceDouble::kLogPath, 0, 1500));
    NxSDKLogReportManager::instance().uploadLogs();
    QVERIFY(NxSDKLogReportManager::instance().uploadLogsSync(5000));
    QTRY_COMPARE_WITH_TIMEOUT(namesIn(uploadDir()), QStringList{}, 30000);
    // Two requests met one file, and a single entry shows that only one of them sent it.
    QCOMPARE(sentNames(m_double.receivedSinceMark(LogServiceDouble::kLogPath)), QStringList{"c.logbackup"});
}

void TestNxSDKLogReportManager::firstUploadTwiceSendsEachFileOnce()
{
    QVERIFY(TestEnvironment::writeFile(uploadDir() + "/d.log", QByteArray("four\0", 5)));
    QVERIFY(TestEnvironment::writeFile(dumpDir() + "/x.dmp", "dump"));
    QVERIFY(m_double.script(LogServiceDouble::kLogPath, 0, 1000));
    QVERIFY(m_double.script(LogServiceDouble::kDumpPath, 0, 1000));
    NxSDKLogReportManager::instance().FirstUpload();
    NxSDKLogReportManager::instance().FirstUpload();
    QTRY_COMPARE_WITH_TIMEOUT(namesIn(uploadDir()), QStringList{}, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(namesIn(dumpDir()), QStringList{}, 30000);
    QCOMPARE(sentNames(m_double.receivedSinceMark(LogServiceDouble::kLogPath)), QStringList{"d.logbackup"});
    // Unlike the log, the dump arrives under its own name.
    QCOMPARE(sentNames(m_double.receivedSinceMark(LogServiceDouble::kDumpPath)), QStringList{"x.dmp"});
}

void TestNxSDKLogReportManager::afterClearResourceRequestsAreIgnored()
{
    NxSDKLogReportManager &manager = NxSDKLogReportManager::instance();
    manager.ClearResource();
    // A repeated call must be harmless.
    manager.ClearResource();
    QVERIFY(TestEnvironment::writeFile(uploadDir() + "/e.log", QByteArray("five\0", 5)));
    QVERIFY(!manager.uploadLogsSync(5000));
    manager.uploadLogs();
    manager.FirstUpload();
    // An upload that must not happen cannot be polled for, so a wrong one gets a second to show
    // itself. The unchanged name e.log also proves that no rename took place.
    QTest::qWait(1000);
    QCOMPARE(namesIn(uploadDir()), QStringList{"e.log"});
    QCOMPARE(m_double.receivedSinceMark(LogServiceDouble::kLogPath).size(), 0);
}

QTEST_GUILESS_MAIN(TestNxSDKLogReportManager)
#include "tst_nxsdklogreportmanager.moc"
