/*
 * Drives real download managers against a local content host and checks the signals they emit, the
 * requests they make and the files they leave. The test case setup writes the hosted bodies,
 * starts the host and makes its CA file known to the shared settings; before each data row a new
 * folder, a new settings object and an empty rule set are put in place. A test then shapes the
 * host's answers with JSON rules, adds tasks, starts the manager and waits on signal spies, so the
 * event loop has to turn before a result can arrive. The host and its request log last for the
 * whole run, so where an address has been used before, the log is read from a saved count onward.
 */
#include "NetWork/nxsdkdownloadmanager.h"

#include "ContentHost.h"
#include "MessageLog.h"
#include "SmallFileFixture.h"
#include "Setting/NxSDKSetting.h"
#include "TestEnvironment.h"
#include "launcher_shared_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using launcher_download::NxSDKDownloadManager;

namespace {

// The errorString that both failing rows of attempts expect. It is compared as a whole, so any
// change to the manager's wording must be made here too.
const QString kNetworkText = QStringLiteral("Unable to connect to the network, please check your network settings");

QJsonObject rulesFrom(const QString &json)
{
    // Text that doesn't parse gives a null document and from it an empty object, so a typo in a
    // rule string leaves the host without rules instead of failing here.
    return QJsonDocument::fromJson(json.toUtf8()).object();
}

// The addresses that the taskProgress reports named, in the order of the reports.
// Whether one of the address's reports raised the manager's running total: bytes of that
// address have reached the task's file. A report may come before any byte has (a slow
// handshake gives several).
bool bytesReported(const QSignalSpy &spy, const QString &url)
{
    // Starting at 0 means that a first report with a total of 0 doesn't count as received bytes.
    qint64 before = 0;
    for (const QList<QVariant> &report : spy) {
        const qint64 total = report.at(1).toLongLong();
        // The total is shared by all tasks, so growth is measured against the previous report of
        // whichever address. With the reports (A, 0), (B, 500), (A, 500), B has received bytes and
        // A has not.
        if (report.at(0).toString() == url && total > before)
            return true;
        // Taken from other addresses' reports as well; otherwise their bytes would be credited to
        // the next report of this one.
        before = total;
    }
    return false;
}

// startDownload refuses while a pool thread is still returning from the task that just ended;
// a caller that starts again at once retries until the start is taken, and then stops.
bool startTaken(NxSDKDownloadManager &manager, qint64 total, MessageLog &log, bool &taken)
{
    // QTRY_VERIFY_WITH_TIMEOUT evaluates its condition repeatedly and once more for the verdict
    // after the wait. The flag keeps that last evaluation from starting the manager again.
    if (taken)
        return true;
    // Emptied before each try, or a refusal logged by an earlier try would be taken as the answer
    // to this one.
    log.clear();
    manager.startDownload(total, 0);
    // A refusal is recognised by its log text alone. If the manager's wording changes, a refused
    // start looks like a taken one and the caller's later wait times out.
    taken = !log.contains(QStringLiteral("cannot start again"));
    return taken;
}

} // namespace

class TestNxSDKDownloadManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void attempts_data();
    void attempts();
    void duplicateAddIsIgnored();
    void secondStartRunsNoTaskTwice();
    void speedLimitIsSharedByFive();
    void pauseAllKeepsRecordsAndTemporaryFiles();
    void runWithTotalZeroReportsZero();
    void completeFileCountsIntoFirstFigure_data();
    void completeFileCountsIntoFirstFigure();
    void destroyedMidTransferDeliversNothing();

private:
    // Uses the current row's folder, so it can be called only once init has set m_row.
    QString target(const QString &name) const { return m_row->filePath(QStringLiteral("files/") + name); }
    QString tmpOf(const QString &url) const
    {
        // The name is worked out from the address, not from the target's name, so a test can find
        // the partial file knowing just the URL.
        return m_row->filePath(QStringLiteral("files/") + SmallFileFixture::tmpName(url));
    }
    QStringList requestLines(const QString &path) const;
    // The manager gets a plain pointer to settings that cleanup destroys. That holds because each
    // test's manager is a local object and is gone before cleanup runs.
    void useManager(NxSDKDownloadManager &manager) { manager.setSettings(m_settings.get()); }

    // Members are destroyed in reverse order, so the host goes before the environment whose folder
    // it serves.
    std::unique_ptr<TestEnvironment> m_env;
    ContentHost m_host;
    // File name to content for everything hosted. Tests take sizes and MD5 values from it and
    // compare finished downloads with it.
    QMap<QString, QByteArray> m_bodies;
    // Replaced for each data row, so a target or temporary file left by one row can't be found by
    // the next.
    std::unique_ptr<QTemporaryDir> m_row;
    std::unique_ptr<NxSDKSetting> m_settings;
};

void TestNxSDKDownloadManager::initTestCase()
{
    // The spies keep signal arguments as QVariant, and queued delivery needs the type as well, so
    // it is registered before the first spy is made.
    qRegisterMetaType<QNetworkReply::NetworkError>("QNetworkReply::NetworkError");
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    const QString hosted = m_env->path(QStringLiteral("hosted"));
    for (int i = 0; i < 6; ++i)
        m_bodies.insert(QStringLiteral("f%1.bin").arg(i), SmallFileFixture::body(30000, i));
    m_bodies.insert(QStringLiteral("slow0.bin"), SmallFileFixture::body(60000, 10));
    m_bodies.insert(QStringLiteral("slow1.bin"), SmallFileFixture::body(60000, 11));
    m_bodies.insert(QStringLiteral("big.bin"), SmallFileFixture::body(400000, 12));
    for (auto it = m_bodies.cbegin(); it != m_bodies.cend(); ++it)
        QVERIFY(TestEnvironment::writeFile(hosted + QLatin1Char('/') + it.key(), it.value()));
    QVERIFY2(m_host.startWithTestCa(hosted), qPrintable(m_host.errorText()));
    // The order matters: the CA file is asked for once the host has started, and reload() follows
    // the write so that the shared settings take up the new value before any manager exists.
    m_env->setSettings({{QStringLiteral("contentCaFile"), m_host.caFile()}});
    launcher_shared::settings::reload();
}

void TestNxSDKDownloadManager::init()
{
    // QTemporaryDir replaces the XXXXXX with random characters. The assignment destroys the
    // previous object, which removes the previous row's folder.
    m_row = std::make_unique<QTemporaryDir>(m_env->path(QStringLiteral("row-XXXXXX")));
    QVERIFY(m_row->isValid());
    QVERIFY(QDir().mkpath(m_row->filePath(QStringLiteral("files"))));
    m_settings = std::make_unique<NxSDKSetting>(m_row->filePath(QStringLiteral("app.conf.dat")));
    // The host outlives the test, and so would its rules: a 404 or a throttle set by one test
    // would otherwise shape the answers in the next.
    m_host.setRules({});
}

void TestNxSDKDownloadManager::cleanup()
{
    // Destroyed here, while the folder that holds their file still exists; init replaces that
    // folder.
    m_settings.reset();
}

QStringList TestNxSDKDownloadManager::requestLines(const QString &path) const
{
    return SmallFileFixture::requestLines(m_host, path);
}

void TestNxSDKDownloadManager::attempts_data()
{
    QTest::addColumn<QString>("rules");
    // Added to the true body size when the task is added, so 1 announces one byte more than the
    // host will deliver.
    QTest::addColumn<qint64>("sizeOffset");
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("errorString");
    QTest::addColumn<QString>("errorCode");
    QTest::addColumn<QStringList>("requests");

    // Two 404 answers use up the first two attempts at their HEAD. The third gets its HEAD and
    // GET, but 30000 bytes arrive where 30001 were announced. The outcome carries that attempt's
    // values and not those of the 404s; the code "16" is separate from the enum, which Qt numbers
    // 99.
    QTest::newRow("fails three times: the third attempt's values")
        << R"({"/f0.bin": {"fail_first": 2, "fail_status": 404}})" << qint64(1) << false
        << int(QNetworkReply::UnknownNetworkError) << kNetworkText << "16"
        << QStringList{"HEAD", "HEAD", "HEAD", "GET"};
    // No attempt gets past its HEAD, so three HEAD lines and no GET are logged. The expected error
    // is ConnectionRefusedError, number 1 in Qt, although the host did answer.
    QTest::newRow("fails every time")
        << R"({"/f0.bin": {"status": 503}})" << qint64(0) << false << int(QNetworkReply::ConnectionRefusedError)
        << kNetworkText << "1" << QStringList{"HEAD", "HEAD", "HEAD"};
    // The same rule as in the first row but with the true size, so the third attempt is accepted
    // and the two earlier failures leave no trace in the outcome.
    QTest::newRow("fails twice, then succeeds")
        << R"({"/f0.bin": {"fail_first": 2, "fail_status": 404}})" << qint64(0) << true
        << int(QNetworkReply::NoError) << "" << "" << QStringList{"HEAD", "HEAD", "HEAD", "GET"};
}

void TestNxSDKDownloadManager::attempts()
{
    QFETCH(QString, rules);
    QFETCH(qint64, sizeOffset);
    QFETCH(bool, success);
    m_host.setRules(rulesFrom(rules));
    const QString url = m_host.url(QStringLiteral("f0.bin"));
    // All rows use f0.bin and share the host's log; only the lines after this count belong to the
    // current row.
    const qsizetype requestsBefore = requestLines("/f0.bin").size();
    NxSDKDownloadManager manager;
    useManager(manager);
    QSignalSpy finished(&manager, &NxSDKDownloadManager::taskFinished);
    manager.addTask(url, target("f0.bin"), false, QString(), m_bodies.value("f0.bin").size() + sizeOffset);
    manager.startDownload(0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    // One more turn of the event loop, so that a second taskFinished already in the queue would be
    // seen by the count below.
    QCoreApplication::processEvents();

    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toString(), url);
    QCOMPARE(finished.at(0).at(1).toBool(), success);
    QTEST(int(finished.at(0).at(2).value<QNetworkReply::NetworkError>()), "error");
    QTEST(finished.at(0).at(3).toString(), "errorString");
    QTEST(finished.at(0).at(4).toString(), "errorCode");
    QTEST(requestLines("/f0.bin").mid(requestsBefore), "requests");
    // After a failure nothing may stand at the target, not even in the row whose GET delivered the
    // full body.
    QCOMPARE(QFileInfo::exists(target("f0.bin")), success);
}

void TestNxSDKDownloadManager::duplicateAddIsIgnored()
{
    const QString url = m_host.url(QStringLiteral("f1.bin"));
    NxSDKDownloadManager manager;
    useManager(manager);
    QSignalSpy finished(&manager, &NxSDKDownloadManager::taskFinished);
    MessageLog log;
    manager.addTask(url, target("first.bin"), false);
    // The address alone identifies a task: this add names another target and is still dropped,
    // which is why second.bin must not appear below.
    manager.addTask(url, target("second.bin"), false);
    QVERIFY(log.contains(QStringLiteral("task already exists")));
    manager.startDownload(0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QCOMPARE(finished.at(0).at(1).toBool(), true);
    QCOMPARE(TestEnvironment::readFile(target("first.bin")), m_bodies.value("f1.bin"));
    QVERIFY(!QFileInfo::exists(target("second.bin")));
    // Compared from the start of the log, which holds because no earlier test requests f1.bin.
    // speedLimitIsSharedByFive does, but it runs later.
    QCOMPARE(requestLines("/f1.bin"), QStringList({"HEAD", "GET"}));

    // After its taskFinished the address starts again with a fresh count: two failures and a
    // third attempt that succeeds.
    m_host.setRules(rulesFrom(R"({"/f1.bin": {"fail_first": 2}})"));
    // If attempts were still counted from the first run, just two would be left, and fail_first
    // would use up both.
    manager.addTask(url, target("second.bin"), false);
    bool taken = false;
    QTRY_VERIFY_WITH_TIMEOUT(startTaken(manager, 0, log, taken), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 60000);
    QCOMPARE(finished.at(1).at(1).toBool(), true);
    QCOMPARE(TestEnvironment::readFile(target("second.bin")), m_bodies.value("f1.bin"));
}

void TestNxSDKDownloadManager::secondStartRunsNoTaskTwice()
{
    const QString url = m_host.url(QStringLiteral("f2.bin"));
    const qsizetype requestsBefore = requestLines("/f2.bin").size();
    NxSDKDownloadManager manager;
    useManager(manager);
    QSignalSpy finished(&manager, &NxSDKDownloadManager::taskFinished);
    manager.addTask(url, target("f2.bin"), false);
    manager.startDownload(0, 0);
    // Made at once, before this thread has turned its event loop. The single outcome and the
    // single HEAD and GET below show that the task wasn't run a second time.
    manager.startDownload(0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QCOMPARE(finished.at(0).at(1).toBool(), true);
    QCOMPARE(requestLines("/f2.bin").mid(requestsBefore), QStringList({"HEAD", "GET"}));
}

void TestNxSDKDownloadManager::speedLimitIsSharedByFive()
{
    // A fifth of this is the 200000 that each task must log below. Six files are added, so a share
    // worked out from the number of tasks would give another figure.
    m_settings->setDownloadSpeed(1000000);
    NxSDKDownloadManager manager;
    useManager(manager);
    QSignalSpy finished(&manager, &NxSDKDownloadManager::taskFinished);
    MessageLog log;
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i);
        manager.addTask(m_host.url(name), target(name), false);
    }
    manager.startDownload(0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 6, 60000);
    for (const QList<QVariant> &outcome : std::as_const(finished))
        QVERIFY2(outcome.at(1).toBool(), qPrintable(outcome.at(0).toString()));
    const QStringList limits = log.messagesWith(QStringLiteral("m_maxSpeed"));
    QCOMPARE(limits.size(), qsizetype(6));
    // simplified() trims the line and collapses its blanks, so just the words and the number
    // decide.
    for (const QString &line : limits)
        QVERIFY2(line.simplified().endsWith(QStringLiteral("m_maxSpeed 200000")), qPrintable(line));
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("f%1.bin").arg(i);
        QCOMPARE(TestEnvironment::readFile(target(name)), m_bodies.value(name));
    }
}

void TestNxSDKDownloadManager::pauseAllKeepsRecordsAndTemporaryFiles()
{
    // The throttle keeps both transfers running until the pause; a file that finished earlier
    // would give taskFinished where taskCanceled is expected.
    m_host.setRules(rulesFrom(R"({"/slow0.bin": {"throttle_bps": 20000}, "/slow1.bin": {"throttle_bps": 20000}})"));
    const QStringList names{"slow0.bin", "slow1.bin"};
    NxSDKDownloadManager manager;
    useManager(manager);
    QSignalSpy progress(&manager, &NxSDKDownloadManager::taskProgress);
    QSignalSpy canceled(&manager, &NxSDKDownloadManager::taskCanceled);
    QSignalSpy finished(&manager, &NxSDKDownloadManager::taskFinished);
    MessageLog log;
    qint64 total = 0;
    for (const QString &name : names) {
        const QByteArray body = m_bodies.value(name);
        const QString md5 = SmallFileFixture::md5(body);
        manager.addTask(m_host.url(name), target(name), false, md5, body.size(), md5);
        total += body.size();
    }
    // The total must not be 0 here: progress reports would then carry zeros, as
    // runWithTotalZeroReportsZero shows, and bytesReported could never become true.
    manager.startDownload(total, 0);
    // Waits for bytes of both files and not merely for reports, because each temporary file must
    // have content when it is measured below.
    QTRY_VERIFY_WITH_TIMEOUT(bytesReported(progress, m_host.url(names.at(0)))
                                 && bytesReported(progress, m_host.url(names.at(1))),
                             30000);
    manager.pauseAllTasks();
    QTRY_COMPARE_WITH_TIMEOUT(canceled.count(), 2, 30000);
    QCOMPARE(finished.count(), 0);
    for (const QList<QVariant> &stop : std::as_const(canceled))
        QCOMPARE(stop.at(1).toBool(), true);
    // Matched exactly as the manager logs it, spelling included.
    QVERIFY(log.contains(QStringLiteral("paused at totle size")));
    QMap<QString, qint64> kept;
    for (const QString &name : names) {
        const QString tmp = tmpOf(m_host.url(name));
        QVERIFY2(QFileInfo(tmp).size() > 0, qPrintable(tmp));
        QVERIFY(!QFileInfo::exists(target(name)));
        // Measured before the second run, which goes on writing to these files; the sizes become
        // the expected range offsets.
        kept.insert(name, QFileInfo(tmp).size());
    }

    // Added again, each address continues its temporary file.
    m_host.setRules({});
    for (const QString &name : names) {
        const QByteArray body = m_bodies.value(name);
        const QString md5 = SmallFileFixture::md5(body);
        manager.addTask(m_host.url(name), target(name), false, md5, body.size(), md5);
    }
    bool taken = false;
    QTRY_VERIFY_WITH_TIMEOUT(startTaken(manager, total, log, taken), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 60000);
    for (const QString &name : names) {
        // A download restarted from zero would produce the same file, so only the request proves
        // the continuation. With 12000 bytes kept, the last line must read "GET bytes=12000-".
        QCOMPARE(requestLines(QLatin1Char('/') + name).last(), QStringLiteral("GET bytes=%1-").arg(kept.value(name)));
        QCOMPARE(TestEnvironment::readFile(target(name)), m_bodies.value(name));
    }
}

void TestNxSDKDownloadManager::runWithTotalZeroReportsZero()
{
    m_host.setRules(rulesFrom(R"({"/slow0.bin": {"throttle_bps": 40000}})"));
    NxSDKDownloadManager manager;
    useManager(manager);
    QSignalSpy progress(&manager, &NxSDKDownloadManager::taskProgress);
    QSignalSpy finished(&manager, &NxSDKDownloadManager::taskFinished);
    manager.addTask(m_host.url("slow0.bin"), target("slow0.bin"), false);
    manager.startDownload(0, 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QCOMPARE(finished.at(0).at(1).toBool(), true);
    // Without this the loop below would also pass for a spy that caught nothing.
    QVERIFY(progress.count() > 0);
    for (const QList<QVariant> &report : std::as_const(progress)) {
        // Both figures stay 0 for the whole run, although 60000 bytes arrive.
        QCOMPARE(report.at(1).toLongLong(), qint64(0));
        QCOMPARE(report.at(2).toLongLong(), qint64(0));
    }
}

void TestNxSDKDownloadManager::completeFileCountsIntoFirstFigure_data()
{
    QTest::addColumn<QString>("fileAtTarget"); // "right", "short" or "none"
    QTest::addColumn<bool>("upperCaseMd5");
    QTest::addColumn<bool>("givenCheck");
    // Whether the first progress figure already includes the 400000 bytes of big.bin.
    QTest::addColumn<bool>("counted");

    QTest::newRow("complete file") << "right" << false << false << true;
    // The same complete file as above, but the MD5 text differs in case. It isn't counted, so the
    // comparison is case-sensitive.
    QTest::newRow("MD5 given in upper case") << "right" << true << false << false;
    QTest::newRow("file of another size") << "short" << false << false << false;
    QTest::newRow("no file") << "none" << false << false << false;
    // Nothing is on disk and the file is still counted: a function set with setFileCheck takes the
    // place of the manager's own look at the file.
    QTest::newRow("the given check decides") << "none" << false << true << true;
}

void TestNxSDKDownloadManager::completeFileCountsIntoFirstFigure()
{
    QFETCH(QString, fileAtTarget);
    QFETCH(bool, upperCaseMd5);
    QFETCH(bool, givenCheck);
    QFETCH(bool, counted);
    // The complete candidate's address answers 404, so only the other file reports progress.
    m_host.setRules(rulesFrom(R"({"/big.bin": {"status": 404}, "/slow0.bin": {"throttle_bps": 40000}})"));
    const QByteArray big = m_bodies.value("big.bin");
    const QByteArray slow = m_bodies.value("slow0.bin");
    if (fileAtTarget != QLatin1String("none"))
        QVERIFY(TestEnvironment::writeFile(target("big.bin"),
                                           fileAtTarget == QLatin1String("right") ? big : big.left(1000)));
    const QString bigMd5 = upperCaseMd5 ? SmallFileFixture::md5(big).toUpper() : SmallFileFixture::md5(big);

    NxSDKDownloadManager manager;
    useManager(manager);
    QStringList asked;
    if (givenCheck) {
        // Notes each question and says yes for big.bin alone, so the test can check both what was
        // asked and that the answer was used.
        manager.setFileCheck([&asked](const QString &path, quint64 size, const QString &md5) {
            asked << QStringLiteral("%1 %2 %3").arg(QFileInfo(path).fileName()).arg(size).arg(md5);
            return path.endsWith(QLatin1String("big.bin"));
        });
    }
    QSignalSpy progress(&manager, &NxSDKDownloadManager::taskProgress);
    QSignalSpy finished(&manager, &NxSDKDownloadManager::taskFinished);
    manager.addTask(m_host.url("big.bin"), target("big.bin"), false, bigMd5, big.size());
    manager.addTask(m_host.url("slow0.bin"), target("slow0.bin"), false, SmallFileFixture::md5(slow), slow.size());
    const qint64 total = big.size() + slow.size();
    manager.startDownload(total, 0);
    QTRY_VERIFY_WITH_TIMEOUT(progress.count() > 0, 30000);
    const qint64 first = progress.at(0).at(1).toLongLong();
    QCOMPARE(progress.at(0).at(0).toString(), m_host.url("slow0.bin"));
    QCOMPARE(progress.at(0).at(2).toLongLong(), total);
    // The two cases can't be confused: with big.bin counted the figure is at least 400000, while
    // slow0.bin alone can bring it to 60000 at most.
    QCOMPARE(first >= big.size(), counted);
    // big.bin ends too, as a failure after its 404 answers, so two outcomes are due.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 60000);
    if (givenCheck) {
        const QString slowMd5 = SmallFileFixture::md5(slow);
        // One question per task, in the order of adding, with the size and MD5 that were given to
        // addTask.
        QCOMPARE(asked, QStringList({QStringLiteral("big.bin %1 %2").arg(big.size()).arg(bigMd5),
                                     QStringLiteral("slow0.bin %1 %2").arg(slow.size()).arg(slowMd5)}));
    }
}

void TestNxSDKDownloadManager::destroyedMidTransferDeliversNothing()
{
    m_host.setRules(rulesFrom(R"({"/slow0.bin": {"throttle_bps": 10000}})"));
    auto manager = std::make_unique<NxSDKDownloadManager>();
    useManager(*manager);
    int delivered = 0;
    bool gone = false;
    int afterwards = 0;
    // Counts every delivery, and separately those after the destructor has returned. A signal
    // delivered while the manager is being destroyed counts as delivered but not as late.
    const auto count = [&] { afterwards += gone ? 1 : 0; ++delivered; };
    // The receiver is the test object, which outlives the manager, so a call already queued to it
    // isn't dropped just because the sender is gone. Those are the calls the wait below would
    // catch.
    connect(manager.get(), &NxSDKDownloadManager::taskProgress, this, count);
    connect(manager.get(), &NxSDKDownloadManager::taskFinished, this, count);
    connect(manager.get(), &NxSDKDownloadManager::taskCanceled, this, count);
    connect(manager.get(), &NxSDKDownloadManager::downloadSpeed, this, count);
    connect(manager.get(), &NxSDKDownloadManager::downloadStarted, this, count);
    const QString url = m_host.url("slow0.bin");
    manager->addTask(url, target("slow0.bin"), false);
    manager->startDownload(0, 0);
    // At least one signal must have come through, so that the manager is destroyed while its
    // throttled transfer is under way.
    QTRY_VERIFY_WITH_TIMEOUT(delivered > 0, 30000);
    manager.reset();
    gone = true;
    QTest::qWait(800); // anything still queued would arrive now
    QCOMPARE(afterwards, 0);
    // An interrupted transfer leaves its temporary file behind and puts nothing at the target.
    QVERIFY(!QFileInfo::exists(target("slow0.bin")));
    QVERIFY(QFileInfo::exists(tmpOf(url)));
}

QTEST_GUILESS_MAIN(TestNxSDKDownloadManager)
#include "tst_nxsdkdownloadmanager.moc"
