/*
 * Runs the download manager against a local TLS content host and checks what it emits, writes to
 * disk and asks of the host. The host is started once for all the tests, and the settings name its
 * CA file before they are reloaded; every row then gets a new folder to save into. A test connects
 * its spies first, queues an address with addTask, calls startDownload and lets the event loop run
 * until taskFinished arrives. Some checks read the manager's own members, such as the speed timer,
 * the task table and the thread pool, so renaming those members breaks this test.
 */
#include "download/nxsdkdownloadmanager.h"

#include "ContentHost.h"
#include "MessageLog.h"
#include "NetWork/curldownloadtask.h"
#include "SmallFileFixture.h"
#include "TestEnvironment.h"
#include "launcher_shared_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using update_download::NxSDKDownloadManager;

namespace {

// At 3 MiB the body is longer than the two MiB that the part MD5 covers, so the hash in the rows
// below is a true head-and-tail hash.
const QByteArray kBody = SmallFileFixture::body(3 * 1024 * 1024, 11);
const QByteArray kSmallBody = SmallFileFixture::body(1024, 5);

// Above 1 MiB the hash runs over the first MiB followed by the last one; at exactly 1 MiB or less
// it runs over the data as it is. For the 3 MiB body that means 2 MiB are hashed and the middle
// MiB is left out. A 1.5 MiB input would have its middle 0.5 MiB counted twice.
QString partMd5(const QByteArray &data)
{
    const int mib = 1024 * 1024;
    return SmallFileFixture::md5(data.size() > mib ? data.left(mib) + data.right(mib) : data);
}

// The column is the zero-based position of the argument in the signal. A spy without emissions
// gives 0.
qint64 sumOfColumn(const QSignalSpy &spy, int column)
{
    qint64 sum = 0;
    for (const QList<QVariant> &call : spy)
        sum += call.at(column).toLongLong();
    return sum;
}

} // namespace

class TestUpdaterDownloadManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void download_data();
    void download();
    void secondAddKeepsTheFirst();
    void progressIsPassedAsTheTaskReportsIt();
    void cancelAllWithNothingQueuedOnlyLogs();
    void cancelAllBeforeTheStartDeletesTheTasks();
    void destroyedWhileItsTaskFinishes();

private:
    // Needs the folder made by init(), so it can't be used from initTestCase().
    QString savePath(const QString &name) const { return m_row->filePath(QStringLiteral("files/") + name); }
    static bool speedTimerActive(const NxSDKDownloadManager &manager) { return manager.m_speedTimer.isActive(); }
    // An address that is not in the table gives a null pointer, which callers check before they
    // use the task.
    static CurlDownloadTask *task(const NxSDKDownloadManager &manager, const QString &url)
    {
        return manager.m_curlTasks.value(url);
    }

    // Members are destroyed from the last to the first, so the row folder and the host go before
    // the environment whose folder they live in.
    std::unique_ptr<TestEnvironment> m_env;
    ContentHost m_host;
    std::unique_ptr<QTemporaryDir> m_row;
};

// The order matters: the files are written before the host serves them, the CA file is asked for
// after the host has started, and the reload comes last so that it reads the settings just
// written.
void TestUpdaterDownloadManager::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    const QString hosted = m_env->path(QStringLiteral("hosted"));
    QVERIFY(TestEnvironment::writeFile(hosted + "/archive.7z", kBody));
    QVERIFY(TestEnvironment::writeFile(hosted + "/small.bin", kSmallBody));
    QVERIFY2(m_host.startWithTestCa(hosted), qPrintable(m_host.errorText()));
    m_env->setSettings({{QStringLiteral("contentCaFile"), m_host.caFile()}});
    launcher_shared::settings::reload();
}

// A new folder per row keeps a file saved by one row from being taken for the result of the next.
// The "files" folder is made here because savePath() points into it.
void TestUpdaterDownloadManager::init()
{
    m_row = std::make_unique<QTemporaryDir>(m_env->path(QStringLiteral("row-XXXXXX")));
    QVERIFY(m_row->isValid());
    QVERIFY(QDir().mkpath(m_row->filePath(QStringLiteral("files"))));
}

void TestUpdaterDownloadManager::download_data()
{
    QTest::addColumn<QString>("md5");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("errorString");
    QTest::addColumn<QString>("logged");

    QTest::newRow("part MD5 right") << partMd5(kBody) << true << "" << "";
    QTest::newRow("no part MD5, no check") << "" << true << "" << "part m_md5 is empty";
    // The hash of the small body is a well-formed MD5 that belongs to other data, so this row
    // fails in the comparison and not because of its format.
    QTest::newRow("part MD5 wrong")
        << partMd5(kSmallBody) << false << "MD5 verification failed. Please try again." << "part m_md5 check failed";
}

// One task as the update flow runs it: total 0 at the start, the task's own figure passed on.
void TestUpdaterDownloadManager::download()
{
    QFETCH(QString, md5);
    const QString url = m_host.url(QStringLiteral("archive.7z"));
    MessageLog log;
    NxSDKDownloadManager manager;
    QSignalSpy progress(&manager, &NxSDKDownloadManager::taskProgress);
    QSignalSpy finished(&manager, &NxSDKDownloadManager::taskFinished);
    QSignalSpy started(&manager, &NxSDKDownloadManager::downloadStarted);
    manager.addTask(url, savePath("launcher_2.0.7z"), true, md5, kBody.size());
    manager.startDownload(0);
    // Checked before the event loop has run again: startDownload() itself must start the timer,
    // not a later signal of the task.
    QVERIFY(speedTimerActive(manager));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), qsizetype(1), 60000);

    QCOMPARE(finished.at(0).at(0).toString(), url);
    QTEST(finished.at(0).at(1).toBool(), "success");
    QTEST(finished.at(0).at(3).toString(), "errorString");
    // The last argument stays empty in the MD5 row too; that failure is told by the error string
    // alone.
    QCOMPARE(finished.at(0).at(4).toString(), QString());
    QCOMPARE(started.size(), qsizetype(1));
    // With its one task ended the manager has nothing left to measure, so the timer must be off by
    // the time taskFinished has arrived.
    QVERIFY(!speedTimerActive(manager));
    QFETCH(bool, success);
    QCOMPARE(QFileInfo::exists(savePath("launcher_2.0.7z")), success);
    if (success) {
        QCOMPARE(TestEnvironment::readFile(savePath("launcher_2.0.7z")), kBody);
        // One task: each figure is the increment just reported, and they add up to the file.
        QCOMPARE(sumOfColumn(progress, 1), qint64(kBody.size()));
        // The third argument is the total, 3145728 bytes here, while the second one is an
        // increment.
        QCOMPARE(progress.last().at(2).toLongLong(), qint64(kBody.size()));
    }
    QFETCH(QString, logged);
    if (!logged.isEmpty())
        QVERIFY(log.contains(logged));
    QVERIFY(log.contains(QStringLiteral("download finished,is success:")));
}

// Tasks are keyed by address, so a second add with another save path is dropped with a log line
// and does not redirect or replace the first.
void TestUpdaterDownloadManager::secondAddKeepsTheFirst()
{
    const QString url = m_host.url(QStringLiteral("small.bin"));
    MessageLog log;
    NxSDKDownloadManager manager;
    QSignalSpy finished(&manager, &NxSDKDownloadManager::taskFinished);
    // The host is shared by the tests and its list of requests keeps growing, so the check below
    // skips what came before. The count serves as an index into requestLines(), which must list
    // the same requests in the same order.
    const int requestsBefore = int(m_host.requests().size());
    manager.addTask(url, savePath("first.bin"), true, QString(), kSmallBody.size());
    manager.addTask(url, savePath("second.bin"), true, QString(), 0);
    QVERIFY(log.contains(QStringLiteral("task already exists")));
    manager.startDownload(0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), qsizetype(1), 60000);
    QVERIFY(finished.at(0).at(1).toBool());
    QCOMPARE(TestEnvironment::readFile(savePath("first.bin")), kSmallBody);
    QVERIFY(!QFileInfo::exists(savePath("second.bin")));
    // Exactly one HEAD and one GET: a second transfer for the dropped add would show up here even
    // if it left no file.
    QCOMPARE(SmallFileFixture::requestLines(m_host).mid(requestsBefore),
             QStringList({"HEAD /small.bin", "GET /small.bin"}));
    // A second start hands nothing to the pool twice.
    manager.startDownload(0);
    // A wrongly repeated run would report from a pool thread. Waiting for the pool and then
    // delivering the posted events gives a second taskFinished the chance to be counted; without
    // both steps the check could pass too early.
    manager.m_threadPool.waitForDone();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(finished.size(), qsizetype(1));
}

// The task reports increments; the window adds the figures up, so they must be those increments,
// and the speed counts them over the time between two figures.
void TestUpdaterDownloadManager::progressIsPassedAsTheTaskReportsIt()
{
    const QString url = m_host.url(QStringLiteral("archive.7z"));
    NxSDKDownloadManager manager;
    QSignalSpy progress(&manager, &NxSDKDownloadManager::taskProgress);
    QSignalSpy speed(&manager, &NxSDKDownloadManager::downloadSpeed);
    manager.addTask(url, savePath("launcher_2.0.7z"), true, QString(), 0);
    CurlDownloadTask *queued = task(manager, url);
    QVERIFY(queued);
    // The signal is emitted by hand on a task that was never started, so no network is involved.
    // The two equal figures of 500 show that repeats are passed on and not folded into one.
    for (qint64 bytes : {1000, 500, 500})
        emit queued->progress(url, bytes, 4000);
    QTRY_COMPARE(progress.size(), qsizetype(3));
    const QList<QList<QVariant>> expected{{url, 1000LL, 4000LL}, {url, 500LL, 4000LL}, {url, 500LL, 4000LL}};
    QCOMPARE(QList<QList<QVariant>>(progress), expected);
    // 1000 + 500 + 500: the counter adds up the increments until a speed report uses them.
    QCOMPARE(manager.m_bytesSinceSpeedReport, qint64(2000));
    QCOMPARE(speed.size(), qsizetype(0)); // the speed timer runs from the start only

    // A tick that finds no time elapsed emits nothing and keeps the bytes for the next one.
    manager.reportSpeedOver(0);
    QCOMPARE(speed.size(), qsizetype(0));
    // 2000 bytes over 500 ms make 4000 bytes a second, and the report sets the counter back to 0.
    // That this equals the total of 4000 used above is chance.
    manager.reportSpeedOver(500);
    QCOMPARE(QList<QList<QVariant>>(speed), QList<QList<QVariant>>({{4000LL}}));
    QCOMPARE(manager.m_bytesSinceSpeedReport, qint64(0));
}

void TestUpdaterDownloadManager::cancelAllWithNothingQueuedOnlyLogs()
{
    MessageLog log;
    NxSDKDownloadManager manager;
    QSignalSpy canceled(&manager, &NxSDKDownloadManager::taskCanceled);
    QSignalSpy finished(&manager, &NxSDKDownloadManager::taskFinished);
    manager.startDownload(0); // an empty table only starts the speed timer
    QVERIFY(speedTimerActive(manager));
    manager.cancelAllTasks();
    QVERIFY(!speedTimerActive(manager));
    QVERIFY(log.contains(QStringLiteral("cancel all tasks")));
    // Gives queued signals a chance to arrive, so that the zero below means none were sent.
    QCoreApplication::processEvents();
    QCOMPARE(canceled.size() + finished.size(), qsizetype(0));
}

void TestUpdaterDownloadManager::cancelAllBeforeTheStartDeletesTheTasks()
{
    const QString url = m_host.url(QStringLiteral("small.bin"));
    NxSDKDownloadManager manager;
    manager.addTask(url, savePath("small.bin"), true, QString(), 0);
    QPointer<CurlDownloadTask> queued = task(manager, url);
    QVERIFY(queued);
    manager.cancelAllTasks();
    // Checked without a turn of the event loop: cancelAllTasks() must have deleted the waiting
    // task by the time it returns, as a deferred deletion would still leave the pointer set.
    QVERIFY(queued.isNull());
    // The address can be queued again and runs.
    QSignalSpy finished(&manager, &NxSDKDownloadManager::taskFinished);
    manager.addTask(url, savePath("small.bin"), true, QString(), 0);
    manager.startDownload(0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), qsizetype(1), 60000);
    QVERIFY(finished.at(0).at(1).toBool());
}

// The window may go while the download ends: nothing of the manager or the task may be touched
// after it is gone, whichever side is first.
void TestUpdaterDownloadManager::destroyedWhileItsTaskFinishes()
{
    const QString url = m_host.url(QStringLiteral("small.bin"));
    // Nothing is asserted about the result of the download; a failure shows as a crash or a hang.
    // The many rounds are there because the timing differs from one to the next.
    for (int round = 0; round < 200; ++round) {
        auto manager = std::make_unique<NxSDKDownloadManager>();
        bool started = false;
        connect(manager.get(), &NxSDKDownloadManager::downloadStarted, this, [&started] { started = true; });
        manager->addTask(url, savePath(QStringLiteral("round-%1.bin").arg(round)), true, QString(), 0);
        manager->startDownload(0);
        QTRY_VERIFY_WITH_TIMEOUT(started, 20000);
        // Even rounds destroy the manager as soon as the start is seen, odd ones 1 to 19 ms later:
        // round 7 waits 7 ms, round 27 waits 7 ms again. This moves the destruction across the
        // different moments of a small download.
        if (round % 2 == 1)
            QTest::qWait(round % 20);
        manager.reset();
        // Runs pending deleteLater() calls now, so that an object left behind by this round is
        // deleted within it and not at some later point of the test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QTEST_GUILESS_MAIN(TestUpdaterDownloadManager)
#include "tst_updaterdownloadmanager.moc"
