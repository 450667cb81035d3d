/*
 * Runs download attempts of CurlDownloadGameTask against nginx and a scriptable content host, then
 * checks the target, the temp file, the HTTP status and the log. runAttempt stands in for a
 * worker: it gets the handle, performs the transfer, closes the output and then verifies and
 * commits. Both hosts serve one folder filled by initTestCase, while init clears the host's rules,
 * the game folder and the captured log before each test. Many tests plant a partial, complete or
 * damaged temp file at the path tempFor gives and see whether the attempt resumes, commits or
 * replaces it.
 */
#include "CurlDownloadGameTask.h"
#include "DownloadGameManager.h"
#include "DownloadFiles.h"
#include "DownloadHooks.h"
#include "DownloadTuning.h"
#include "EasyHandlePool.h"
#include "FileSeam.h"
#include "ResolvedIpRegistry.h"

#include "BlockHasher.h"
#include "ContentTrust.h"
#include "DownloadMd5.h"
#include "MappedHashFeed.h"
#include "Md5State.h"
#include "fetchcore_settings.h"

#include "ContentHost.h"
#include "FetchTestData.h"
#include "FetchTestSupport.h"
#include "NginxPeer.h"
#include "TestEnvironment.h"

#include <QtTest>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// What one attempt left behind. When CreateHandle gives no handle, createError tells why and the
// later fields keep their defaults, so code being CURLE_OK does not by itself mean that a transfer
// ran.
struct Outcome
{
    bool handle = false;
    DownloadGameError createError = DownloadGameError::None;
    CURLcode code = CURLE_OK;
    long status = 0;
    bool committed = false;
};

// Drives one attempt the way a worker does: set-up, transfer, close, check and commit.
Outcome runAttempt(CurlDownloadGameTask &task)
{
    Outcome outcome;
    // A null handle is not always a failure: when the file turns out to be complete already,
    // createError is Downloaded and there is nothing to transfer.
    CURL *easy = task.CreateHandle(outcome.createError);
    outcome.handle = easy != nullptr;
    if (!easy)
        return outcome;
    task.applyPendingSpeed();
    outcome.code = curl_easy_perform(easy);
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &outcome.status);
    task.collectTrace();
    task.closeOutput(outcome.code);
    // An HTTP 404 can end with CURLE_OK, so the status is tested as well. The chain stops at the
    // first failed condition, and verifyAndCommit is then not called.
    outcome.committed = outcome.code == CURLE_OK && outcome.status < 400 && task.verifyAndCommit();
    return outcome;
}

// Frees the easy handle and then has the task forget it, so that the task is not left with a
// pointer to a freed handle.
void dropHandle(CurlDownloadGameTask &task)
{
    if (task.easyHandle())
        curl_easy_cleanup(task.easyHandle());
    task.forgetEasyHandle();
}

// Keeps a task for the length of a test and frees its handle even when a failed check returns
// early. Once a task has given its handle to a pool, easyHandle() is null and nothing is freed
// twice. A copy shares the task, so whichever copy is destroyed first takes the handle away from
// the other.
struct TaskHolder
{
    std::shared_ptr<CurlDownloadGameTask> task;
    ~TaskHolder()
    {
        if (task)
            dropHandle(*task);
    }
    CurlDownloadGameTask *operator->() const { return task.get(); }
};

// md5 is the head-tail digest and fullMd5 the whole-file one; an empty string means the task has
// no digest of that kind. ranges says whether the host is taken to support resumption; with false
// a partial temp file is thrown away.
TaskHolder makeTask(const QString &url, const QString &target, qint64 size, const QString &md5 = {},
                    const QString &fullMd5 = {}, bool ranges = true)
{
    TaskHolder holder;
    holder.task = std::make_shared<CurlDownloadGameTask>(url.toStdString(), target.toStdString());
    holder->setMd5(md5.toStdString(), fullMd5.toStdString());
    holder->setTotalBytes(uint64_t(size));
    holder->setSupportsRange(ranges);
    return holder;
}

// Stops the run once a number of bytes reached the disk.
class StopAfterSeam : public FileSeam
{
public:
    StopAfterSeam(DownloadGameManager *manager, qint64 after) : m_manager(manager), m_after(after) {}
    size_t writeFile(FILE *file, const void *data, size_t size, int *error) override
    {
        const size_t put = FileSeam::writeFile(file, data, size, error);
        // fetch_add returns the total before this write, which the next line needs to find the
        // write that crosses the limit.
        const qint64 before = m_written.fetch_add(qint64(put));
        // True for one write alone. With a limit of 100, a write of 20 after 90 bytes passes, as
        // 90 is below and 110 is not; the next write starts at 110 and fails the first half.
        if (before < m_after && before + qint64(put) >= m_after)
            m_manager->stopDownload("stop-behind");
        return put;
    }

private:
    DownloadGameManager *m_manager;
    const qint64 m_after;
    std::atomic<qint64> m_written{0};
};

// Takes the 32 hex digits in front of the file name in md5sum's output. On failure it returns a
// shorter text, which a caller can tell from a digest by its length.
QString md5sumOfFile(const QString &path)
{
    QProcess md5sum;
    md5sum.start("md5sum", {path});
    if (!md5sum.waitForFinished(60000) || md5sum.exitCode() != 0)
        return "md5sum failed";
    return QString::fromLatin1(md5sum.readAllStandardOutput().left(32));
}

} // namespace

class TestCurlTask : public QObject
{
    Q_OBJECT

private:
    TestEnvironment m_env;
    QString m_served;   // folder both hosts serve
    NginxPeer m_nginx;
    ContentHost m_double;
    QByteArray m_big;   // 3 MiB + 17
    QString m_bigHeadTail;
    QString m_bigFull;
    LogCapture m_log;

    QString target(const QString &name) const { return m_env.path("game/" + name); }
    // Asks the task's own naming function, so tests can plant or look for a temp file without
    // repeating how its name is built.
    QString tempFor(const QString &url, const QString &targetPath) const
    {
        return QString::fromStdString(CurlDownloadGameTask::makeTempPath(url.toStdString(), targetPath.toStdString()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_env.isValid());
        m_served = m_env.path("served");
        m_big = FetchTestData::patternBytes(3 * 1048576 + 17);
        QVERIFY(TestEnvironment::writeFile(m_served + "/big.bin", m_big));
        QVERIFY(TestEnvironment::writeFile(m_served + "/small.bin", FetchTestData::patternBytes(1000, 7)));
        QVERIFY(TestEnvironment::writeFile(m_served + "/empty.bin", QByteArray()));
        m_bigHeadTail = FetchTestData::pythonDigest("headtail", m_served + "/big.bin");
        m_bigFull = FetchTestData::pythonDigest("full", m_served + "/big.bin");
        // Any other length means the helper gave no MD5, and the later comparisons would then rest
        // on a useless string.
        QCOMPARE(m_bigFull.size(), 32);
        QVERIFY2(m_nginx.start(m_served), qPrintable(m_nginx.errorText()));
        QVERIFY2(m_double.start(m_served), qPrintable(m_double.errorText()));
        // The short stall limit keeps stallAborts quick: its host pauses for 5000 ms, far beyond
        // 400 ms. The setting holds for the whole program until cleanupTestCase resets it.
        DownloadTuning tuning;
        tuning.stallMs = 400;
        tuning.lowSpeedTimeS = 5;
        DownloadTuning::setForTesting(tuning);
    }

    void cleanupTestCase()
    {
        DownloadTuning::resetForTesting();
    }

    void init()
    {
        // A rule set by one test would otherwise still shape the host's answers in the next.
        m_double.setRules({});
        // Temp files lie beside their targets, so removing this folder clears both and each test
        // starts without leftovers.
        QDir(m_env.path("game")).removeRecursively();
        m_log.clear();
    }

    void freshDownloadCommits_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("fullMd5");
        QTest::newRow("nginx, whole-file md5") << "nginx" << true;
        QTest::newRow("nginx, head-tail md5") << "nginx" << false;
        QTest::newRow("double, whole-file md5") << "double" << true;
    }
    void freshDownloadCommits()
    {
        QFETCH(QString, host);
        QFETCH(bool, fullMd5);
        const QString url = host == "nginx" ? m_nginx.url("big.bin") : m_double.url("big.bin");
        // init has removed the whole game folder, so the attempt has to create these nested
        // folders itself.
        const QString path = target("sub/dir/big.bin");
        // Without the whole-file digest the task can check just the head-tail one; the Python
        // digest below still compares the entire file.
        TaskHolder task = makeTask(url, path, m_big.size(), m_bigHeadTail, fullMd5 ? m_bigFull : QString());
        const Outcome outcome = runAttempt(*task.task);
        QCOMPARE(outcome.code, CURLE_OK);
        QCOMPARE(outcome.status, 200L);
        QVERIFY(outcome.committed);
        QCOMPARE(FetchTestData::pythonDigest("full", path), m_bigFull);
        QVERIFY(!QFile::exists(tempFor(url, path)));
        QCOMPARE(QFileInfo(tempFor(url, path)).fileName().size(), 36); // 32 hex digits + ".tmp"
        QVERIFY(task->m_speedKBps > 0);
    }

    void resumeFromPartialTemp_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("fullMd5");
        QTest::newRow("double") << "double" << true;
        QTest::newRow("nginx") << "nginx" << true;
        QTest::newRow("nginx, head-tail only") << "nginx" << false;
    }
    void resumeFromPartialTemp()
    {
        QFETCH(QString, host);
        QFETCH(bool, fullMd5);
        const QString url = (host == "nginx" ? m_nginx.url("big.bin") : m_double.url("big.bin")) + "?sign=abc";
        const QString path = target("big.bin");
        // An offset that is not a round number: 1048576 + 123 gives 1048699, so the header
        // expected below is "bytes=1048699-".
        const qint64 have = 1048576 + 123;
        QVERIFY(TestEnvironment::writeFile(tempFor(url, path), m_big.left(have)));
        const int before = m_double.requestCount("/big.bin");
        TaskHolder task = makeTask(url, path, m_big.size(), m_bigHeadTail, fullMd5 ? m_bigFull : QString());
        const Outcome outcome = runAttempt(*task.task);
        // 206 shows that the server sent a part and not the whole body. Together with Append mode
        // and the digest of the joined file, it proves the old bytes were kept and used.
        QCOMPARE(outcome.status, 206L);
        QVERIFY(outcome.committed);
        QVERIFY(task->openMode() == CurlDownloadGameTask::OpenMode::Append);
        QCOMPARE(FetchTestData::pythonDigest("full", path), m_bigFull);
        // The recorded requests come from the content host, so the nginx rows cannot check the
        // header itself.
        if (host == "double") {
            QCOMPARE(m_double.requestCount("/big.bin"), before + 1);
            const QJsonObject headers = m_double.requests().last().value("headers").toObject();
            QCOMPARE(headers.value("Range").toString(), QString("bytes=%1-").arg(have));
        }
    }

    // A worker's next transfer takes the handle of its last one: nothing of the first transfer
    // (its range, its extra headers, its file) reaches the second.
    void reusedHandleCarriesNothingOver_data()
    {
        QTest::addColumn<bool>("firstResumed");
        QTest::addColumn<bool>("firstHeaders");
        QTest::addColumn<bool>("secondResumed");
        QTest::newRow("resumed, then whole file") << true << false << false;
        QTest::newRow("with headers, then without") << false << true << false;
        QTest::newRow("whole file, then resumed") << false << false << true;
    }
    void reusedHandleCarriesNothingOver()
    {
        QFETCH(bool, firstResumed);
        QFETCH(bool, firstHeaders);
        QFETCH(bool, secondResumed);
        // The same bytes under a second name: the digests stay the same, while requests and temp
        // files of the two transfers can be told apart.
        QVERIFY(TestEnvironment::writeFile(m_served + "/again.bin", m_big));
        const qint64 have = 1048576 + 123;
        EasyHandlePool pool;
        const QString firstUrl = m_double.url("big.bin");
        const QString firstPath = target("first.bin");
        if (firstResumed)
            QVERIFY(TestEnvironment::writeFile(tempFor(firstUrl, firstPath), m_big.left(have)));
        TaskHolder first = makeTask(firstUrl, firstPath, m_big.size(), m_bigHeadTail, m_bigFull);
        if (firstHeaders)
            first->setHeaders({"sdk-appid: veld", "sdk-udid: first-device"});
        // The third argument is the pool the task takes its easy handle from and returns it to.
        first->setRunTools(nullptr, nullptr, &pool);
        const Outcome firstOutcome = runAttempt(*first.task);
        QCOMPARE(firstOutcome.status, firstResumed ? 206L : 200L);
        QVERIFY(firstOutcome.committed);
        // Kept for comparing addresses later. The same pointer in the second task proves that the
        // handle was reused and not made anew.
        CURL *used = first->easyHandle();
        // Puts the handle into the pool, so one is spare; the second task takes it out and the
        // count falls back to 0.
        first->releaseEasyHandle();
        QVERIFY(!first->easyHandle());
        QCOMPARE(pool.spare(), size_t(1));

        const QString secondUrl = m_double.url("again.bin");
        const QString secondPath = target("second.bin");
        if (secondResumed)
            QVERIFY(TestEnvironment::writeFile(tempFor(secondUrl, secondPath), m_big.left(have)));
        const int before = m_double.requestCount("/again.bin");
        TaskHolder second = makeTask(secondUrl, secondPath, m_big.size(), m_bigHeadTail, m_bigFull);
        second->setRunTools(nullptr, nullptr, &pool);
        const Outcome secondOutcome = runAttempt(*second.task);
        QVERIFY(second->easyHandle() == used);
        QCOMPARE(pool.spare(), size_t(0));
        QCOMPARE(secondOutcome.code, CURLE_OK);
        QCOMPARE(secondOutcome.status, secondResumed ? 206L : 200L);
        QVERIFY(secondOutcome.committed);
        QCOMPARE(FetchTestData::pythonDigest("full", secondPath), m_bigFull);
        QCOMPARE(FetchTestData::pythonDigest("full", firstPath), m_bigFull);
        QCOMPARE(m_double.requestCount("/again.bin"), before + 1);
        const QJsonObject headers = m_double.requests().last().value("headers").toObject();
        // Header names do not depend on letter case, so they are lowered before the search; a
        // leftover written in other capitals would be found too.
        QStringList names;
        for (auto it = headers.begin(); it != headers.end(); ++it)
            names << it.key().toLower();
        QVERIFY2(!names.contains("sdk-udid") && !names.contains("sdk-appid"), qPrintable(names.join(',')));
        // A Range header must be there exactly when the second transfer resumes. In the first row
        // the earlier transfer did send one, so a range left on the handle would show here.
        QCOMPARE(names.contains("range"), secondResumed);
        if (secondResumed)
            QCOMPARE(headers.value("Range").toString(), QString("bytes=%1-").arg(have));
    }

    // A temp file of the same URL path is found whatever host or query the URL has.
    void tempNameIgnoresHostAndQuery()
    {
        const QString path = target("a.bin");
        // The two URLs differ in scheme, host, port, query and fragment and share the path
        // /x/a.bin; the next check changes only a folder in the path and must get another name.
        QCOMPARE(tempFor("http://h1:1/x/a.bin?sign=1", path), tempFor("https://h2/x/a.bin?sign=2#f", path));
        QVERIFY(tempFor("http://h1/x/a.bin", path) != tempFor("http://h1/y/a.bin", path));
        QCOMPARE(QFileInfo(tempFor("http://h/x", path)).absolutePath(), QFileInfo(path).absolutePath());
    }

    void partialTempDiscarded_data()
    {
        QTest::addColumn<bool>("ranges");
        QTest::addColumn<qint64>("tempSize");
        QTest::newRow("resumption unsupported") << false << qint64(5000);
        // The file has 3 * 1048576 + 17 bytes, so this temp file is 83 bytes too long and cannot
        // be a beginning of it.
        QTest::newRow("temp larger than file") << true << qint64(3 * 1048576 + 100);
    }
    void partialTempDiscarded()
    {
        QFETCH(bool, ranges);
        QFETCH(qint64, tempSize);
        const QString url = m_double.url("big.bin");
        const QString path = target("big.bin");
        // Filled with a byte pattern foreign to the file, so any part of it that was kept would
        // spoil the digest at the end.
        QVERIFY(TestEnvironment::writeFile(tempFor(url, path), QByteArray(tempSize, 'q')));
        TaskHolder task = makeTask(url, path, m_big.size(), m_bigHeadTail, m_bigFull, ranges);
        const Outcome outcome = runAttempt(*task.task);
        QCOMPARE(outcome.status, 200L);
        QVERIFY(outcome.committed);
        QVERIFY(task->openMode() == CurlDownloadGameTask::OpenMode::Fresh);
        QVERIFY(!m_double.requests().last().value("headers").toObject().contains("Range"));
        QCOMPARE(FetchTestData::pythonDigest("full", path), m_bigFull);
    }

    // Through a worker's hasher, which reads the temp file's own pages window by window, the
    // whole-file digest is md5sum's at a window's edges, from an empty body on, fresh and
    // resumed; a wrong expected digest still fails the check.
    void workerHasherDigest_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("have"); // bytes already in a partial temp file
        QTest::addColumn<bool>("rightDigest");
        // Taken from the feed itself, so the edge sizes follow if the window changes.
        const qint64 window = qint64(MappedHashFeed::kWindow);
        QTest::newRow("empty") << qint64(0) << qint64(0) << true;
        QTest::newRow("one byte") << qint64(1) << qint64(0) << true;
        QTest::newRow("a window less one") << window - 1 << qint64(0) << true;
        QTest::newRow("a window") << window << qint64(0) << true;
        QTest::newRow("a window and one") << window + 1 << qint64(0) << true;
        QTest::newRow("resumed at an odd offset") << 2 * window + 3 << qint64(12345) << true;
        QTest::newRow("wrong digest") << window + 1 << qint64(0) << false;
    }
    void workerHasherDigest()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, have);
        QFETCH(bool, rightDigest);
        // Two rows share the size window + 1 and so the name. They write the same bytes, because
        // the pattern's seed is the size as well.
        const QString name = QString("hashed-%1.bin").arg(size);
        const QByteArray data = FetchTestData::patternBytes(size, quint32(size));
        QVERIFY(TestEnvironment::writeFile(m_served + "/" + name, data));
        const QString digest = md5sumOfFile(m_served + "/" + name);
        QCOMPARE(digest.size(), 32);
        const QString url = m_nginx.url(name);
        const QString path = target(name);
        if (have > 0)
            QVERIFY(TestEnvironment::writeFile(tempFor(url, path), data.left(have)));
        // Declared before the task, so it is destroyed after it and the task does not outlive the
        // hasher it was given.
        BlockHasher hasher;
        // No head-tail digest is given, so the whole-file digest decides. The wrong one is a
        // well-formed MD5 of other data, which fails in the comparison and not for its shape.
        TaskHolder task = makeTask(url, path, size, {}, rightDigest ? digest : m_bigFull);
        task->setRunTools(&hasher, nullptr);
        const Outcome outcome = runAttempt(*task.task);
        QCOMPARE(outcome.code, CURLE_OK);
        QCOMPARE(outcome.committed, rightDigest);
        // The 12345 bytes already on disk never pass through this transfer, yet they have to be
        // part of the digest for the commit to succeed.
        if (have > 0)
            QVERIFY(task->openMode() == CurlDownloadGameTask::OpenMode::Append);
        if (rightDigest) {
            QCOMPARE(TestEnvironment::readFile(path), data);
        } else {
            QVERIFY(!QFile::exists(path));
            QVERIFY(m_log.contains("checkfullMd5Matched failed"));
        }
    }

    // A stop that comes while the worker's hasher is far behind the writer ends the attempt
    // without waiting for the hashing of the rest; the partial temp file stays, and the next
    // attempt resumes it to the right file.
    void stopWhileHasherIsBehindThenResume()
    {
        const qint64 window = qint64(MappedHashFeed::kWindow);
        const qint64 size = 8 * window + 5;
        const QByteArray data = FetchTestData::patternBytes(size, 31);
        QVERIFY(TestEnvironment::writeFile(m_served + "/behind.bin", data));
        const QString digest = md5sumOfFile(m_served + "/behind.bin");
        // Throttled, so libcurl asks the progress callback (which sees the stop) between reads.
        m_double.setRules({{"/behind.bin", QJsonObject{{"throttle_bps", 40000000}}}});
        const QString url = m_double.url("behind.bin");
        const QString path = target("behind.bin");
        DownloadGameManager *manager = DownloadGameManager::instance();
        // The run is stopped once four windows are written; the hasher holds on to its first
        // window until a while after that.
        StopAfterSeam seam(manager, 4 * window);
        // Atomic because the hasher's thread reads it while the test thread clears it.
        std::atomic<bool> holdFirstView{true};
        // The hook gets the number of the view about to be hashed and holds up view 1 alone. While
        // it waits the writer goes on, which is what puts the hasher behind.
        BlockHasher hasher(BlockHasher::kDefaultRingSize, [&](uint64_t view) {
            if (view != 1 || !holdFirstView.load())
                return;
            // Waits for the stop, but for a bounded number of steps, so a stop that never comes
            // makes the test fail instead of hang. The pause after the loop keeps the hasher
            // behind while the attempt is ending.
            for (int waited = 0; waited < 20000 && !manager->isStopRequested(); ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        });
        {
            // The inner scope drops the first task and the seam guard before the resumed attempt,
            // which then writes without the byte counter. The hasher lives on and serves both
            // attempts.
            SeamGuard guard(&seam);
            TaskHolder task = makeTask(url, path, size, {}, digest);
            task->setManager(manager);
            task->setRunTools(&hasher, nullptr);
            const Outcome outcome = runAttempt(*task.task);
            // This is libcurl's code for a progress callback that asked to end the transfer, so
            // the stop was seen there.
            QCOMPARE(outcome.code, CURLE_ABORTED_BY_CALLBACK);
            QVERIFY(!outcome.committed);
        }
        const qint64 kept = QFileInfo(tempFor(url, path)).size();
        // The stop is raised once the seam has counted four windows, so at least that much must be
        // in the file; reaching the full size would mean that the stop had no effect.
        QVERIFY2(kept >= 4 * window && kept < size, qPrintable(QString::number(kept)));
        holdFirstView = false;
        m_double.setRules({});
        // A run with nothing queued clears the stop.
        QVERIFY(manager->startDownloads(false, "clear-stop"));
        manager->waitForExit();
        // The resumed attempt uses the same manager, so a stop still set would end it through the
        // progress callback as well.
        QVERIFY(!manager->isStopRequested());
        TaskHolder task = makeTask(url, path, size, {}, digest);
        task->setManager(manager);
        task->setRunTools(&hasher, nullptr);
        const Outcome outcome = runAttempt(*task.task);
        QCOMPARE(outcome.status, 206L);
        QVERIFY(outcome.committed);
        QCOMPARE(TestEnvironment::readFile(path), data);
    }

    void completeTempCommittedWithoutRequest()
    {
        const QString url = m_double.url("big.bin");
        const QString path = target("big.bin");
        QVERIFY(TestEnvironment::writeFile(tempFor(url, path), m_big));
        // Content left at the target from before has to be replaced by the temp file and not be
        // taken for the finished download.
        QVERIFY(TestEnvironment::writeFile(path, "an old version"));
        const int before = m_double.requests().size();
        TaskHolder task = makeTask(url, path, m_big.size(), m_bigHeadTail, m_bigFull);
        const Outcome outcome = runAttempt(*task.task);
        // CreateHandle itself checks and commits the complete temp file. It then gives no handle
        // and reports Downloaded, and the unchanged request count shows that the host was not
        // asked.
        QVERIFY(!outcome.handle);
        QCOMPARE(outcome.createError, DownloadGameError::Downloaded);
        QCOMPARE(m_double.requests().size(), before);
        QCOMPARE(TestEnvironment::readFile(path), m_big);
        QVERIFY(!QFile::exists(tempFor(url, path)));
    }

    // Head and tail match but a byte in the middle is wrong: the whole-file digest catches it.
    void completeTempWithBadMiddleIsRefetched()
    {
        const QString url = m_double.url("big.bin");
        const QString path = target("big.bin");
        QByteArray damaged = m_big;
        // The exclusive-or with a non-zero value always changes the byte. Position 1500000 of
        // 3145745 lies far from both ends, where the head-tail digest does not look.
        damaged[1500000] = char(damaged[1500000] ^ 0x55);
        QVERIFY(TestEnvironment::writeFile(tempFor(url, path), damaged));
        TaskHolder task = makeTask(url, path, m_big.size(), m_bigHeadTail, m_bigFull);
        const Outcome outcome = runAttempt(*task.task);
        // Unlike for a good complete temp file, a handle is made here, so the attempt downloads
        // the file.
        QVERIFY(outcome.handle);
        QVERIFY(outcome.committed);
        QCOMPARE(TestEnvironment::readFile(path), m_big);
    }

    void targetAlreadyPresent()
    {
        const QString url = m_double.url("big.bin");
        const QString path = target("big.bin");
        QVERIFY(TestEnvironment::writeFile(path, m_big));
        const int before = m_double.requests().size();
        // Upper-case digests from a server name the same file.
        TaskHolder task = makeTask(url, path, m_big.size(), m_bigHeadTail.toUpper(), m_bigFull.toUpper());
        const Outcome outcome = runAttempt(*task.task);
        // Nothing was planted but the target, so the result comes from checking that file, and no
        // request is sent for it.
        QCOMPARE(outcome.createError, DownloadGameError::Downloaded);
        QCOMPARE(m_double.requests().size(), before);
    }

    void httpErrorLeavesNoTemp_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("404") << 404;
        QTest::newRow("403") << 403;
        QTest::newRow("500") << 500;
    }
    void httpErrorLeavesNoTemp()
    {
        QFETCH(int, status);
        m_double.setRules({{"/big.bin", QJsonObject{{"status", status},
                                                   {"x_headers", QJsonArray{QJsonArray{"X-Cdn-Node", "n1"},
                                                                            QJsonArray{"x-cdn-node", "n2"},
                                                                            QJsonArray{"Server-Id", "s"}}}}}});
        const QString url = m_double.url("big.bin");
        const QString path = target("big.bin");
        TaskHolder task = makeTask(url, path, m_big.size(), m_bigHeadTail, m_bigFull);
        const Outcome outcome = runAttempt(*task.task);
        // To libcurl an HTTP error page is a completed transfer. The refusal is seen in the status
        // alone, which is why the two are compared separately.
        QCOMPARE(outcome.code, CURLE_OK);
        QCOMPARE(outcome.status, long(status));
        QVERIFY(task->status_error_);
        QVERIFY(!QFile::exists(tempFor(url, path)));
        QVERIFY(!QFile::exists(path));
        // The two spellings of the header become one entry under the spelling that came first,
        // with the values in order of arrival. Server-Id is not kept, so the size is 1 and not 2.
        QCOMPARE(task->m_responseHeaders.size(), size_t(1));
        QCOMPARE(task->m_responseHeaders[0].first, std::string("X-Cdn-Node"));
        QCOMPARE(task->m_responseHeaders[0].second, (std::vector<std::string>{"n1", "n2"}));
    }

    void redirectToAnotherPort()
    {
        // The redirecting answer carries a header that would be recorded, so anything left over
        // from it would show in m_responseHeaders.
        m_double.setRules({{"/moved.bin", QJsonObject{{"redirect", m_nginx.url("big.bin")},
                                                     {"x_headers", QJsonArray{QJsonArray{"X-First", "1"}}}}}});
        const QString url = m_double.url("moved.bin");
        const QString path = target("big.bin");
        TaskHolder task = makeTask(url, path, m_big.size(), m_bigHeadTail, m_bigFull);
        const Outcome outcome = runAttempt(*task.task);
        QCOMPARE(outcome.status, 200L);
        QVERIFY(outcome.committed);
        QVERIFY(task->m_responseHeaders.empty()); // the second response's status line cleared them
        QCOMPARE(TestEnvironment::readFile(path), m_big);
    }

    // A redirect must not lead a transfer to a local file or any protocol but http(s).
    void redirectToFileProtocolRefused()
    {
        QVERIFY(TestEnvironment::writeFile(m_env.path("secret.txt"), "local secret"));
        m_double.setRules({{"/evil.bin", QJsonObject{{"redirect", "file://" + m_env.path("secret.txt")}}}});
        const QString path = target("evil.bin");
        // The size matches the 12 bytes of "local secret", so a followed redirect would not be
        // turned down for its length; the refusal has to come from the protocol.
        TaskHolder task = makeTask(m_double.url("evil.bin"), path, 12);
        const Outcome outcome = runAttempt(*task.task);
        QCOMPARE(outcome.code, CURLE_UNSUPPORTED_PROTOCOL);
        QVERIFY(!outcome.committed);
        QVERIFY(!QFile::exists(path));
    }

    void selfSignedHostRefused()
    {
        ContentHost tlsHost;
        QVERIFY2(tlsHost.start(m_served, true), qPrintable(tlsHost.errorText()));
        const QString path = target("small.bin");
        TaskHolder task = makeTask(tlsHost.url("small.bin"), path, 1000);
        const Outcome outcome = runAttempt(*task.task);
        // Verification fails during the TLS handshake, before any content is sent, so no target
        // can appear.
        QCOMPARE(outcome.code, CURLE_PEER_FAILED_VERIFICATION);
        QVERIFY(!QFile::exists(path));
    }

    void stallAborts()
    {
        // The host sends 200000 bytes and then pauses for 5000 ms, while the stall limit set in
        // initTestCase is 400 ms.
        m_double.setRules({{"/big.bin", QJsonObject{{"stall_after", 200000}, {"stall_ms", 5000}}}});
        const QString url = m_double.url("big.bin");
        const QString path = target("big.bin");
        TaskHolder task = makeTask(url, path, m_big.size(), m_bigHeadTail, m_bigFull);
        const Outcome outcome = runAttempt(*task.task);
        // Tells the stall check from libcurl's own low-speed limit, which would end the transfer
        // with a timeout code instead.
        QCOMPARE(outcome.code, CURLE_ABORTED_BY_CALLBACK);
        // The bytes received stay for the next attempt.
        QCOMPARE(QFileInfo(tempFor(url, path)).size(), qint64(200000));
        QCOMPARE(task->m_maxReceived.load(), int64_t(200000));
    }

    void droppedConnectionKeepsPartialTemp()
    {
        // The connection is closed after 300000 of the 3145745 bytes, so libcurl reports an error
        // and the file is incomplete.
        m_double.setRules({{"/big.bin", QJsonObject{{"drop_after", 300000}}}});
        const QString url = m_double.url("big.bin");
        const QString path = target("big.bin");
        TaskHolder task = makeTask(url, path, m_big.size(), m_bigHeadTail, m_bigFull);
        const Outcome first = runAttempt(*task.task);
        QVERIFY(first.code != CURLE_OK);
        QCOMPARE(QFileInfo(tempFor(url, path)).size(), qint64(300000));
        // The retry resumes from the partial file on the same handle.
        m_double.setRules({});
        DownloadGameError error = DownloadGameError::None;
        // Prepares the same handle for another try and takes the size of the temp file again,
        // which becomes the start of the next range.
        QVERIFY(task->resetHanlder(error));
        QCOMPARE(task->m_existingSize.load(), int64_t(300000));
        // Performed by hand, because runAttempt would begin with CreateHandle and not go through
        // the retry path.
        const CURLcode code = curl_easy_perform(task->easyHandle());
        QCOMPARE(code, CURLE_OK);
        task->closeOutput(code);
        QVERIFY(task->verifyAndCommit());
        QCOMPARE(TestEnvironment::readFile(path), m_big);
        QCOMPARE(m_double.requests().last().value("headers").toObject().value("Range").toString(),
                 QString("bytes=300000-"));
    }

    // A resumed request the server answers 416: the temp file goes so the retry starts at 0.
    void rangeRefusedDeletesTemp()
    {
        const QString url = m_double.url("small.bin");
        const QString path = target("small.bin");
        // 2000 of an expected 5000 bytes look like a normal partial file, so the task asks for the
        // rest from byte 2000. The served file ends at 1000, which makes that range impossible.
        QVERIFY(TestEnvironment::writeFile(tempFor(url, path), QByteArray(2000, 'p')));
        TaskHolder task = makeTask(url, path, 5000); // the server's file has only 1000 bytes
        const Outcome outcome = runAttempt(*task.task);
        QCOMPARE(outcome.status, 416L);
        // Left in place, it would lead the next attempt to ask for the same impossible range
        // again.
        QVERIFY(!QFile::exists(tempFor(url, path)));
    }

    // The server ignores the range although the probe said it would not: curl's range error,
    // and again the temp file goes.
    void ignoredRangeDeletesTemp()
    {
        // The host answers the ranged request with the whole file. Appending that to the 4000
        // bytes already there would give a file with its beginning in it twice.
        m_double.setRules({{"/big.bin", QJsonObject{{"ignore_ranges", true}}}});
        const QString url = m_double.url("big.bin");
        const QString path = target("big.bin");
        QVERIFY(TestEnvironment::writeFile(tempFor(url, path), m_big.left(4000)));
        TaskHolder task = makeTask(url, path, m_big.size(), m_bigHeadTail, m_bigFull);
        const Outcome outcome = runAttempt(*task.task);
        QCOMPARE(outcome.code, CURLE_RANGE_ERROR);
        QVERIFY(!QFile::exists(tempFor(url, path)));
    }

    void diskFullWhileWriting()
    {
        FullDiskSeam seam;
        // Far less than the file's 3145745 bytes, so the writes start to fail in the middle of the
        // transfer.
        seam.writeBudget = 100000;
        SeamGuard guard(&seam);
        const QString url = m_double.url("big.bin");
        const QString path = target("big.bin");
        TaskHolder task = makeTask(url, path, m_big.size(), m_bigHeadTail, m_bigFull);
        const Outcome outcome = runAttempt(*task.task);
        QCOMPARE(outcome.code, CURLE_WRITE_ERROR);
        // The curl code says just that a write failed; the saved system error is what tells a full
        // disk from other causes.
        QVERIFY(downloadfs::isDiskFullError(task->m_lastSysError));
        QVERIFY(!QFile::exists(path));
    }

    void freeSpaceComparedWithMissingBytes_data()
    {
        QTest::addColumn<qint64>("tempSize");
        QTest::addColumn<qint64>("free");
        QTest::addColumn<bool>("enough");
        const qint64 total = 3 * 1048576 + 17;
        QTest::newRow("fresh, too little") << qint64(0) << total - 1 << false;
        QTest::newRow("fresh, exactly") << qint64(0) << total << true;
        // The temp file holds 3145728 of 3145745 bytes, so 17 are missing: 100 free bytes are
        // enough, and 16 in the next row are not.
        QTest::newRow("resumed, room for the rest") << qint64(3 * 1048576) << qint64(100) << true;
        QTest::newRow("resumed, not even the rest") << qint64(3 * 1048576) << qint64(16) << false;
    }
    void freeSpaceComparedWithMissingBytes()
    {
        QFETCH(qint64, tempSize);
        QFETCH(qint64, free);
        QFETCH(bool, enough);
        FullDiskSeam seam;
        seam.fixedFree = free;
        SeamGuard guard(&seam);
        const QString url = m_double.url("big.bin");
        const QString path = target("big.bin");
        if (tempSize)
            QVERIFY(TestEnvironment::writeFile(tempFor(url, path), m_big.left(tempSize)));
        TaskHolder task = makeTask(url, path, m_big.size(), m_bigHeadTail, m_bigFull);
        DownloadGameError error = DownloadGameError::None;
        // No transfer is run, because the free space is compared while the handle is being
        // prepared.
        CURL *easy = task->CreateHandle(error);
        QCOMPARE(easy != nullptr, enough);
        QCOMPARE(error, enough ? DownloadGameError::None : DownloadGameError::SpaceNotEnough);
        // Holds in both cases: the task keeps the handle it returned, and after a refusal both
        // sides are null.
        QVERIFY(task->easyHandle() == easy);
    }

    void zeroByteAndNoDigestFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("md5");
        QTest::addColumn<bool>("committed");
        QTest::newRow("empty file, no digest") << "empty.bin" << qint64(0) << "" << true;
        QTest::newRow("empty file, md5 of nothing") << "empty.bin" << qint64(0) << "d41d8cd98f00b204e9800998ecf8427e" << true;
        QTest::newRow("no digest, right size") << "small.bin" << qint64(1000) << "" << true;
        // Without a digest the size is the one thing left to check: 1000 bytes arrive where 999
        // were announced, and the commit is refused.
        QTest::newRow("no digest, wrong size") << "small.bin" << qint64(999) << "" << false;
    }
    void zeroByteAndNoDigestFiles()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(QString, md5);
        QFETCH(bool, committed);
        const QString path = target(name);
        TaskHolder task = makeTask(m_nginx.url(name), path, size, md5);
        const Outcome outcome = runAttempt(*task.task);
        // The transfer succeeds in each row, the wrong size included; it is the check afterwards
        // that decides.
        QCOMPARE(outcome.code, CURLE_OK);
        QCOMPARE(outcome.committed, committed);
        QCOMPARE(QFile::exists(path), committed);
        if (committed)
            QCOMPARE(QFileInfo(path).size(), size);
    }

    void wrongDigestFailsAndRemovesTemp()
    {
        const QString url = m_nginx.url("big.bin");
        const QString path = target("big.bin");
        // The head-tail digest is right, so the failure must come from the whole-file digest, a
        // well-formed value that does not fit.
        TaskHolder task = makeTask(url, path, m_big.size(), m_bigHeadTail, QString(32, 'a'));
        const Outcome outcome = runAttempt(*task.task);
        QCOMPARE(outcome.code, CURLE_OK);
        QVERIFY(!outcome.committed);
        // The temp file has its full length but failed its check, so there is nothing in it to
        // resume.
        QVERIFY(!QFile::exists(tempFor(url, path)));
        QVERIFY(!QFile::exists(path));
    }

    // The signature and the device id reach the host but never a log line.
    void secretsStayOutOfTheLog()
    {
        const QString url = m_double.url("small.bin") + "?sign=SIGNATURE42&t=1";
        const QString path = target("small.bin");
        TaskHolder task = makeTask(url, path, 1000);
        task->setHeaders({"sdk-appid: veld", "sdk-udid: DEVICE-ID-77"});
        const Outcome outcome = runAttempt(*task.task);
        QVERIFY(outcome.committed);
        const QJsonObject request = m_double.requests().last();
        // The host must have received the real values; otherwise their absence from the log would
        // prove nothing.
        QVERIFY(request.value("path").toString().contains("SIGNATURE42"));
        QCOMPARE(request.value("headers").toObject().value("sdk-udid").toString(), QString("DEVICE-ID-77"));
        const QString all = m_log.text();
        // The masked form has to be there, so the two checks below cannot pass merely because
        // nothing was logged.
        QVERIFY(all.contains("sign=***"));
        QVERIFY(all.contains("== Send header: "));
        QVERIFY(!all.contains("SIGNATURE42"));
        QVERIFY(!all.contains("DEVICE-ID-77"));
    }

    void resolvedAddressesAndTrace()
    {
        const QString url = m_nginx.url("small.bin");
        TaskHolder task = makeTask(url, target("small.bin"), 1000);
        DownloadGameError error = DownloadGameError::None;
        CURL *easy = task->CreateHandle(error);
        QVERIFY(easy);
        QCOMPARE(curl_easy_perform(easy), CURLE_OK);
        // Performed by hand up to here because runAttempt throws the trace away. It is collected
        // while the handle still belongs to the finished transfer.
        const TransferTrace trace = task->collectTrace();
        QCOMPARE(trace.connectedIp, std::string("127.0.0.1"));
        task->closeOutput();
        QVERIFY(task->verifyAndCommit());
    }

    void debugLinesFeedTheRegistry()
    {
        const std::string url = "http://debug.example/x";
        TaskHolder task = makeTask(QString::fromStdString(url), target("x"), 1);
        // Calls the debug callback directly with the task as its user pointer, so each line's
        // effect can be seen without a transfer. The length is passed without the terminator, as
        // libcurl does.
        auto feed = [&](const char *text) {
            CurlDownloadGameTask::debugCallback(nullptr, CURLINFO_TEXT, const_cast<char *>(text), strlen(text), task.task.get());
        };
        // The registry is shared by the whole process, so entries for this URL are cleared before
        // the first check.
        ResolvedIpRegistry::instance().erase(url);
        feed("* IPv6: (none)\n");
        QVERIFY(ResolvedIpRegistry::instance().copy(url).empty());
        // The uneven blanks around the comma must not end up in the stored addresses.
        feed("* IPv4: 10.0.0.1 ,  10.0.0.2\n");
        QCOMPARE(ResolvedIpRegistry::instance().copy(url), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
        // A line announcing a new resolution drops the addresses collected so far for this URL.
        feed("Host debug.example:80 was resolved.\n");
        QVERIFY(ResolvedIpRegistry::instance().copy(url).empty());
    }

    // The shipped time limits; tests shorten them, so they are pinned here once.
    void productTuningDefaults()
    {
        // A freshly built object holds the defaults, untouched by the shortened limits that
        // initTestCase put in force.
        const DownloadTuning tuning;
        QCOMPARE(tuning.stallMs, int64_t(60000));
        QCOMPARE(tuning.lowSpeedLimit, 2048L);
        QCOMPARE(tuning.lowSpeedTimeS, 30L);
        QCOMPARE(tuning.connectTimeoutS, 3L);
        QCOMPARE(tuning.attemptTimeoutMs, int64_t(7200000));
        QCOMPARE(tuning.probeConnectTimeoutMs, 3000L);
        QCOMPARE(tuning.probeTimeoutMs, 5000L);
    }

    void receiveBufferFollowsShare_data()
    {
        QTest::addColumn<quint64>("share");
        QTest::addColumn<long>("buffer");
        // Zero means no limit and gets 1048576. Any other share is divided by 8 and kept between
        // 16384 and 65536.
        QTest::newRow("no limit") << quint64(0) << 1048576L;
        // 20000 / 8 is 2500, which is raised to 16384.
        QTest::newRow("tiny share: at least 16 KiB") << quint64(20000) << 16384L;
        QTest::newRow("share/8") << quint64(524288) << 65536L;
        QTest::newRow("just under the top") << quint64(524280) << 65535L;
        // 8388608 / 8 is 1048576, which is cut to 65536; so a limited transfer stays below the
        // buffer of an unlimited one.
        QTest::newRow("share of 8 MiB/s: at most 64 KiB") << quint64(8388608) << 65536L;
        QTest::newRow("huge share: at most 64 KiB") << quint64(100000000) << 65536L;
    }
    void receiveBufferFollowsShare()
    {
        QFETCH(quint64, share);
        QFETCH(long, buffer);
        QCOMPARE(CurlDownloadGameTask::receiveBufferFor(share), buffer);
    }

    // The failure block, whole, for each kind of refusal.
    void failureBlockText_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("curlCode");
        QTest::addColumn<int>("multiCode");
        QTest::addColumn<QString>("text");
        QTest::newRow("HTTP 404") << 404 << int(DownloadGameError::NetworkError) << 0 << 0
                                  << "CDN downloadfailed:\ntag=pak.bin\nerrorCode=20\nmessage=HTTP 404\n"
                                     "resolvedIps=[10.0.0.1, ::1]\nconnectedIp=10.0.0.1\nresponseHeaders={\n"
                                     "  \"X-Cache\": \"MISS\", \"HIT\",\n  \"x-id\": \"a\\\"b\\\\c\"\n}";
        // The same DownloadGameError is printed as 20, 48 and 221 in the first three rows, so the
        // printed number also depends on the curl or multi code. The message comes from whichever
        // of them failed.
        QTest::newRow("curl 28") << 0 << int(DownloadGameError::NetworkError) << 28 << 0
                                 << "CDN downloadfailed:\ntag=pak.bin\nerrorCode=48\nmessage=Timeout was reached\n"
                                    "resolvedIps=[10.0.0.1, ::1]\nconnectedIp=10.0.0.1\n"
                                    "responseHeaders=no response headers received";
        QTest::newRow("multi 1") << 0 << int(DownloadGameError::NetworkError) << 0 << 1
                                 << "CDN downloadfailed:\ntag=pak.bin\nerrorCode=221\nmessage=Invalid multi handle\n"
                                    "resolvedIps=[10.0.0.1, ::1]\nconnectedIp=10.0.0.1\n"
                                    "responseHeaders=no response headers received";
        // Tab, return, newline, backspace and form feed get their short escapes, and other control
        // characters the four-digit form, so a header value cannot break the block into extra
        // lines.
        QTest::newRow("control characters in header values")
            << 403 << int(DownloadGameError::AuthenticationFailed) << 0 << 0
            << "CDN downloadfailed:\ntag=pak.bin\nerrorCode=8\nmessage=HTTP 403\nresolvedIps=[10.0.0.1, ::1]\n"
               "connectedIp=10.0.0.1\nresponseHeaders={\n  \"X-Cache\": \"MISS\", \"HIT\",\n"
               "  \"x-id\": \"\\t\\r\\n\\u0001\\u001f\\b\\f\"\n}";
    }
    void failureBlockText()
    {
        QFETCH(int, status);
        QFETCH(int, error);
        QFETCH(int, curlCode);
        QFETCH(int, multiCode);
        QFETCH(QString, text);
        TaskHolder task = makeTask("http://h/a/pak.bin?sign=x", "/games/v/pak.bin", 10);
        task->m_statusCode = status;
        const bool control = QString(QTest::currentDataTag()).startsWith("control");
        // Rows with status 0 leave the headers empty and expect the "no response headers received"
        // text.
        if (status > 0)
            task->m_responseHeaders = {{"X-Cache", {"MISS", "HIT"}},
                                       {"x-id", {control ? std::string("\t\r\n\x01\x1f\b\f") : std::string("a\"b\\c")}}};
        TransferTrace trace;
        trace.connectedIp = "10.0.0.1";
        trace.resolvedIps = {"10.0.0.1", "::1"};
        task->logCdnFailure(trace, DownloadGameError(error), CURLcode(curlCode), CURLMcode(multiCode), false);
        // The whole block has to reach the log as one entry, although its text spans several
        // lines.
        QCOMPARE(m_log.lines().size(), 1);
        QCOMPARE(m_log.lines().first(), text);
        m_log.clear();
        task->logCdnFailure(trace, DownloadGameError(error), CURLcode(curlCode), CURLMcode(multiCode), true);
        QVERIFY(m_log.lines().isEmpty()); // a stopped run writes no block
    }

    // With a whole-file digest a size mismatch fails the check and says so.
    void wholeDigestSizeMismatchIsLogged()
    {
        const QString url = m_nginx.url("big.bin");
        const QString path = target("big.bin");
        // Both digests are right for the served file and just the announced size is one too large,
        // so a refused commit can come from the size alone.
        TaskHolder task = makeTask(url, path, m_big.size() + 1, m_bigHeadTail, m_bigFull);
        const Outcome outcome = runAttempt(*task.task);
        QCOMPARE(outcome.code, CURLE_OK);
        QVERIFY(!outcome.committed);
        QVERIFY(m_log.contains(QString("[CurlDownloadGameTask][result][error] localfilesz: %1  m_totalBytes  %2")
                                   .arg(m_big.size())
                                   .arg(m_big.size() + 1)));
        QVERIFY(!QFile::exists(path));
    }

    // Blocks handed to the hasher end in the digest they name, in the order they were handed,
    // whatever the interleaving of two digests.
    void hasherKeepsOrderPerDigest()
    {
        // A ring of 2 is far smaller than the 61 blocks submitted below, 49 for a and 12 for b, so
        // the submitting side may have to wait for free places along the way.
        BlockHasher hasher(2);
        Md5State first;
        Md5State second;
        std::atomic<bool> failed{false};
        const QByteArray a = FetchTestData::patternBytes(3 * 1048576 + 11, 3);
        const QByteArray b = FetchTestData::patternBytes(777777, 4);
        for (qint64 offset = 0; offset < a.size(); offset += 65536) {
            // The last block of a is short: 48 full blocks of 65536 make 3145728, which leaves 11
            // bytes.
            hasher.submit(&first, &failed, a.constData() + offset, size_t(qMin<qint64>(65536, a.size() - offset)));
            if (offset < b.size())
                hasher.submit(&second, &failed, b.constData() + offset, size_t(qMin<qint64>(65536, b.size() - offset)));
        }
        // Hashing happens on another thread, so the digests and the flag may be read only after
        // everything submitted has been worked off.
        hasher.drain();
        std::string hexA;
        std::string hexB;
        QVERIFY(first.finalHex(hexA) && second.finalHex(hexB));
        QCOMPARE(QString::fromStdString(hexA), QString(QCryptographicHash::hash(a, QCryptographicHash::Md5).toHex()));
        QCOMPARE(QString::fromStdString(hexB), QString(QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex()));
        QVERIFY(!failed.load());
        Md5State finished;
        QVERIFY(finished.finalHex(hexA)); // a finished digest refuses further bytes
        // submit hands the block over before it is hashed, so a failure cannot be its return
        // value; it shows in the flag after drain.
        hasher.submit(&finished, &failed, a.constData(), 10);
        hasher.drain();
        QVERIFY(failed.load());
    }

    // A content host with a private CA: refused without the setting, accepted with it (also by
    // the probe), and the CA is added to the system bundle, never put in its place.
    void contentHostWithPrivateCa()
    {
        NginxPeer tls;
        QVERIFY2(tls.startTls(m_served), qPrintable(tls.errorText()));
        const QString url = tls.url("small.bin");
        {
            // The refusal is checked before the setting is made, for a transfer and for the probe
            // alike.
            TaskHolder task = makeTask(url, target("refused.bin"), 1000);
            const Outcome outcome = runAttempt(*task.task);
            QCOMPARE(outcome.code, CURLE_PEER_FAILED_VERIFICATION);
            QVERIFY(!DownloadGameManager::preCheckServerSupport(url.toStdString(), false, ""));
        }
        m_env.setSettings({{"contentCaFile", tls.caFile()}});
        // The change takes effect in this process once the settings are read again, so each
        // setSettings here is followed by a reload.
        fetchcore::settings::reload();
        TaskHolder task = makeTask(url, target("trusted.bin"), 1000);
        const Outcome outcome = runAttempt(*task.task);
        // The result is kept and checked later, after the settings are put back. A failed check
        // returns from the test at once and would otherwise leave the private CA set for whatever
        // runs next.
        const bool probed = DownloadGameManager::preCheckServerSupport(url.toStdString(), false, "");
        m_env.setSettings({});
        fetchcore::settings::reload();
        QCOMPARE(outcome.code, CURLE_OK);
        QVERIFY(outcome.committed);
        QVERIFY(probed);
        const std::string blob = contenttrust::caBlob(tls.caFile().toStdString());
        const QByteArray bundle = TestEnvironment::readFile(QString::fromStdString(contenttrust::systemBundlePath()));
        const QByteArray ca = TestEnvironment::readFile(tls.caFile());
        // An empty bundle would make the startsWith check pass for any blob, so its size is
        // checked first.
        QVERIFY(bundle.size() > 1000);
        // The system bundle has to come first and whole, with the private CA after it, so hosts
        // with public certificates keep being accepted.
        QVERIFY(QByteArray::fromStdString(blob).startsWith(bundle));
        QVERIFY(QByteArray::fromStdString(blob).endsWith(ca));
    }
};

QTEST_GUILESS_MAIN(TestCurlTask)
#include "tst_curltask.moc"
