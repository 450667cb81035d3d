/*
 * Runs whole downloads through the shared DownloadGameManager against two test servers, an nginx
 * and a ContentHost whose rules slow, fail or redirect requests. The served files are made once
 * with patterned bytes, and Python computes their digests. A test queues some of them, starts a
 * run, and reads what a RunRecorder and the log capture gathered. Seams stand in for file or wait
 * calls to inject delays, full disks and failed syncs, and to record the order of file operations.
 * The manager outlives each test, so tests that change its speed limit or device id set them back.
 */
#include "DownloadGameManager.h"
#include "DownloadLogLine.h"
#include "DownloadHooks.h"
#include "DownloadTuning.h"
#include "FileSeam.h"

#include "ContentHost.h"
#include "FetchTestData.h"
#include "FetchTestSupport.h"
#include "NginxPeer.h"
#include "RunRecorder.h"
#include "TestEnvironment.h"

#include <QtTest>

#include <QJsonArray>

#include <atomic>
#include <cerrno>
#include <set>

namespace {

// Applies a tuning for one scope. The destructor puts back the defaults, not the tuning that was
// there before, so an inner guard would also end the effect of an outer one.
struct TuningGuard
{
    explicit TuningGuard(const DownloadTuning &tuning) { DownloadTuning::setForTesting(tuning); }
    ~TuningGuard() { DownloadTuning::setForTesting(DownloadTuning{}); }
};

} // namespace

// Qt Test runs the private slots as tests, in the order they are declared, and a slot ending in
// _data supplies the rows for the one it is named after. All tests share the servers, the served
// files and the manager below.
class TestDownloadRun : public QObject
{
    Q_OBJECT

private:
    // Declared before the two servers and so destroyed after them: the folder they serve gets its
    // path from here.
    TestEnvironment m_env;
    QString m_served;
    NginxPeer m_nginx;
    ContentHost m_double;
    // These three maps are keyed by served file name: the bytes from serve, the digests from
    // digestAll. queue takes its size and digests from them, and hasFile its expected bytes.
    QMap<QString, QByteArray> m_data;
    QMap<QString, QString> m_headTail;
    QMap<QString, QString> m_full;
    DownloadGameManager *m_manager = DownloadGameManager::instance();
    LogCapture m_log;

    QString logText() const { return m_log.text(); }

    // A QVERIFY that fails in a helper returns from the helper only, not from its caller. The name
    // is recorded after the write, so a file that could not be written never enters m_data.
    void serve(const QString &name, qint64 size, quint32 seed)
    {
        const QByteArray data = FetchTestData::patternBytes(size, seed);
        QVERIFY(TestEnvironment::writeFile(m_served + "/" + name, data));
        m_data[name] = data;
    }

    // Digests are matched to names by position, hence the single names list used for both loops
    // and the size check before indexing. It covers only files already in m_data, so it has to run
    // after the last serve call.
    void digestAll()
    {
        const QStringList names = m_data.keys();
        QStringList paths;
        for (const QString &name : names)
            paths << m_served + "/" + name;
        const auto digests = FetchTestData::pythonDigests(paths);
        QCOMPARE(digests.size(), names.size());
        for (int i = 0; i < names.size(); ++i) {
            m_headTail[names[i]] = digests[i].first;
            m_full[names[i]] = digests[i].second;
        }
    }

    QString target(const QString &name) const { return m_env.path("game/" + name); }

    // The size and the digests come from name even when the file is saved as targetName. The
    // default "*" for fullMd5 means the digest computed by Python; any other text is passed on as
    // it is, which lets a test ask for a wrong one. The name must have been served: operator[] on
    // an unknown one inserts empty bytes and gives size 0.
    void queue(const QString &url, const QString &name, const QString &targetName = {}, bool ranges = true,
               const QString &fullMd5 = QString("*"))
    {
        const uint64_t size = uint64_t(m_data[name].size());
        m_manager->addDownload(ranges, url.toStdString(), target(targetName.isEmpty() ? name : targetName).toStdString(),
                               m_headTail[name].toStdString(),
                               (fullMd5 == "*" ? m_full[name] : fullMd5).toStdString(), size, "trace-q");
    }

    // Compares all the bytes with the served content, so a file of the right size made from mixed
    // parts does not pass.
    bool hasFile(const QString &name, const QString &targetName = {}) const
    {
        return TestEnvironment::readFile(target(targetName.isEmpty() ? name : targetName)) == m_data[name];
    }

    // A path as the kernel names an open file: its folder resolved, the name kept.
    static std::string canonical(const QString &path)
    {
        // Only the folder is resolved, so this also works for a temp file that has already been
        // renamed away. The folder itself must exist, since canonicalFilePath gives an empty
        // string otherwise; the tests therefore call this after the run.
        const QFileInfo info(path);
        return (QFileInfo(info.absolutePath()).canonicalFilePath() + "/" + info.fileName()).toStdString();
    }

    // Gives the temp path in the form the recording seam uses in its events, so that it can be
    // searched for by exact text.
    std::string tempOf(const QString &url, const QString &targetName) const
    {
        return canonical(QString::fromStdString(
            DownloadGameManager::getTempFilePathFromUrl(url.toStdString(), target(targetName).toStdString())));
    }

    // Finds the first event equal to the given text, or -1. A missing event would sort before all
    // others, so callers that compare two positions also check that the earlier one is at least 0.
    static qsizetype indexOf(const std::vector<std::string> &events, const std::string &event)
    {
        const auto it = std::find(events.begin(), events.end(), event);
        return it == events.end() ? -1 : qsizetype(it - events.begin());
    }

private slots:
    void initTestCase()
    {
        // Seeds differ between files, so one file's bytes cannot pass for another's even where the
        // sizes are equal, as with the four limited files of 3 MiB. The f files run from 150000 to
        // 156000 bytes.
        m_served = m_env.path("served");
        for (int i = 0; i < 7; ++i)
            serve(QString("f%1.bin").arg(i), 150000 + i * 1000, quint32(100 + i));
        serve("big.bin", 2 * 1048576 + 5, 7);
        for (int i = 0; i < 4; ++i)
            serve(QString("limited%1.bin").arg(i), 3 * 1048576, quint32(40 + i));
        for (int i = 0; i < 6; ++i)
            serve(QString("q%1.bin").arg(i), 200000 + i * 3000, quint32(60 + i));
        // Needs every file to be written and recorded first; the servers start afterwards on a
        // complete folder.
        digestAll();
        QVERIFY2(m_nginx.start(m_served), qPrintable(m_nginx.errorText()));
        QVERIFY2(m_double.start(m_served), qPrintable(m_double.errorText()));
    }

    void init()
    {
        // Drops the last test's rules and removes the game folder, so no target left by an earlier
        // test counts as already complete. The log is cleared so that searches see this test's
        // lines.
        m_double.setRules({});
        QDir(m_env.path("game")).removeRecursively();
        m_log.clear();
    }

    // Qt Test calls this after a failed test too, so a run still going when a check returned early
    // is waited for before the next test starts.
    void cleanup() { m_manager->waitForExit(); }

    void allCompleteOrder()
    {
        // The targets already hold the right bytes, so the run has only to recognise them and
        // fetches nothing.
        for (const QString name : {"f0.bin", "f1.bin", "f2.bin"}) {
            QVERIFY(TestEnvironment::writeFile(target(name), m_data[name]));
            queue(m_nginx.url(name), name);
        }
        // Made before the start, so that it also hears the "started" event.
        RunRecorder recorder;
        QVERIFY(recorder.startAndWait());
        // The recorder is filled from the run's threads, so its fields are read under its mutex.
        std::lock_guard<std::mutex> lock(recorder.mutex);
        // The exact list pins both the order and the absence of extra events: all three files
        // found, a single progress call that is already at the total, empty statistics, then
        // success.
        QCOMPARE(recorder.events,
                 (std::vector<std::string>{"started", "exist:3", "progress", "stats:0:0", "finished:1"}));
        const int64_t total = m_data["f0.bin"].size() + m_data["f1.bin"].size() + m_data["f2.bin"].size();
        QCOMPARE(recorder.progress[0].done, total);
        QCOMPARE(recorder.progress[0].total, total);
        QCOMPARE(recorder.finishedInfo.resultcode, DownloadResult::NeednotDownload);
        QCOMPARE(recorder.finishedCount, 1);
        QVERIFY(recorder.fileStarts.empty());
    }

    void sevenFilesFourWorkers()
    {
        // At 400000 bytes a second a file of 150000 takes about 0.4 s. That keeps each worker busy
        // long enough for the others to take files too, which the thread count below relies on.
        QJsonObject rules;
        for (int i = 0; i < 7; ++i)
            rules[QString("/f%1.bin").arg(i)] = QJsonObject{{"throttle_bps", 400000}};
        m_double.setRules(rules);
        int64_t total = 0;
        for (int i = 0; i < 7; ++i) {
            const QString name = QString("f%1.bin").arg(i);
            queue(m_double.url(name), name);
            total += m_data[name].size();
        }
        RunRecorder recorder;
        QVERIFY(recorder.startAndWait());
        std::lock_guard<std::mutex> lock(recorder.mutex);
        QVERIFY(recorder.finishedSuccess);
        QCOMPARE(recorder.finishedCount, 1);
        for (int i = 0; i < 7; ++i)
            QVERIFY(hasFile(QString("f%1.bin").arg(i)));
        // The set folds the seven starts into distinct thread ids. Exactly four must remain: fewer
        // would mean that a worker got no file, more that extra threads were made.
        const std::set<std::thread::id> threads(recorder.fileStartThreads.begin(), recorder.fileStartThreads.end());
        QCOMPARE(threads.size(), size_t(4));
        QCOMPARE(recorder.fileStarts.size(), size_t(7));
        QVERIFY(logText().contains(" startDownloads start task, threadcnt  4"));
        QVERIFY(logText().contains(", m_speed_refresh_interval  600"));
        QVERIFY(recorder.progress.size() >= 2);
        for (size_t i = 0; i < recorder.progress.size(); ++i) {
            QVERIFY(recorder.progress[i].done <= recorder.progress[i].total);
            QCOMPARE(recorder.progress[i].total, total);
            if (i >= 2) { // worker progress, after the start progress
                // The refresh interval is logged as 600 ms above, and 550 leaves 50 ms for timing
                // jitter. Starting at index 2 leaves out the gap between the start progress and
                // the first one from a worker.
                const auto gap = recorder.progress[i].at - recorder.progress[i - 1].at;
                QVERIFY(gap >= std::chrono::milliseconds(550));
            }
        }
        // Statistics come right before the finish, and nothing may follow the finish.
        QCOMPARE(recorder.events.back(), std::string("finished:1"));
        QCOMPARE(recorder.events[recorder.events.size() - 2].substr(0, 6), std::string("stats:"));
    }

    // A complete, B fresh, C partial: C goes first and the first progress counts A and C's part.
    void reorderAndFirstProgress()
    {
        QVERIFY(TestEnvironment::writeFile(target("f0.bin"), m_data["f0.bin"]));
        const QString urlC = m_nginx.url("f2.bin");
        // The temp path is worked out from both the URL and the target, so the partial file must
        // be placed where the engine will look for it.
        const QString tempC = QString::fromStdString(
            DownloadGameManager::getTempFilePathFromUrl(urlC.toStdString(), target("f2.bin").toStdString()));
        QVERIFY(TestEnvironment::writeFile(tempC, m_data["f2.bin"].left(5000)));
        queue(m_nginx.url("f0.bin"), "f0.bin");
        queue(m_nginx.url("f1.bin"), "f1.bin");
        queue(urlC, "f2.bin");
        RunRecorder recorder;
        QVERIFY(recorder.startAndWait());
        std::lock_guard<std::mutex> lock(recorder.mutex);
        QVERIFY(recorder.finishedSuccess);
        // Event 0 is "started". Only f0.bin counts as existing; the partial f2.bin does not.
        QCOMPARE(recorder.events[1], std::string("exist:1"));
        // f0.bin has 150000 bytes, so the first progress must report 155000 done before a transfer
        // adds anything.
        QCOMPARE(recorder.progress[0].done, int64_t(m_data["f0.bin"].size() + 5000));
        // f2.bin was queued last but starts first because part of it is there. f0.bin does not
        // appear, since a complete file is never started.
        QCOMPARE(recorder.fileStarts, (std::vector<std::string>{urlC.toStdString(), m_nginx.url("f1.bin").toStdString()}));
        QVERIFY(hasFile("f1.bin") && hasFile("f2.bin"));
    }

    // Each file goes to a folder of its own, and making the first file's folder is slow: the
    // other workers take and set up the next files meanwhile, yet the starts are announced in the
    // queue's order.
    void startsFollowTheQueueWhenASetUpIsSlow()
    {
        // Delays one folder only, then hands over to the recording seam, so the call is still
        // carried out and counted.
        struct SlowFolderSeam : RecordingSeam
        {
            std::string slow;
            int makeDirectory(const std::string &path) override
            {
                if (path == slow)
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return RecordingSeam::makeDirectory(path);
            }
        } seam;
        // Has to equal the path the engine passes character for character, as makeDirectory
        // compares plain strings.
        seam.slow = QFileInfo(target("d0/f0.bin")).absolutePath().toStdString();
        SeamGuard guard(&seam);
        std::vector<std::string> queued;
        for (int i = 0; i < 7; ++i) {
            const QString name = QString("f%1.bin").arg(i);
            queue(m_nginx.url(name), name, QString("d%1/%2").arg(i).arg(name));
            queued.push_back(m_nginx.url(name).toStdString());
        }
        RunRecorder recorder;
        QVERIFY(recorder.startAndWait());
        std::lock_guard<std::mutex> lock(recorder.mutex);
        QVERIFY(recorder.finishedSuccess);
        // Shows that the delayed path was really asked for. Without this the test could pass with
        // no delay at all.
        QCOMPARE(seam.count("mkdir:" + seam.slow), 1);
        // The first file is the slow one, so later files are ready before it; the announced order
        // must still be the queue's, not the order in which the set-ups ended.
        QCOMPARE(recorder.fileStarts, queued);
        for (int i = 0; i < 7; ++i)
            QVERIFY(hasFile(QString("f%1.bin").arg(i), QString("d%1/f%1.bin").arg(i)));
    }

    void duplicateUrlKeepsFirst()
    {
        // The same URL with two targets: the first entry is kept, and the second adds neither a
        // start nor bytes to the total.
        queue(m_nginx.url("f3.bin"), "f3.bin", "first.bin");
        queue(m_nginx.url("f3.bin"), "f3.bin", "second.bin");
        RunRecorder recorder;
        QVERIFY(recorder.startAndWait());
        std::lock_guard<std::mutex> lock(recorder.mutex);
        QVERIFY(recorder.finishedSuccess);
        QVERIFY(hasFile("f3.bin", "first.bin"));
        QVERIFY(!QFile::exists(target("second.bin")));
        QCOMPARE(recorder.fileStarts.size(), size_t(1));
        QCOMPARE(recorder.progress[0].total, int64_t(m_data["f3.bin"].size()));
        QVERIFY(logText().contains(" addDownload skip duplicate url:"));
    }

    void failuresAndRetries_data()
    {
        QTest::addColumn<QJsonObject>("rule");
        QTest::addColumn<bool>("wrongDigest");
        QTest::addColumn<bool>("success");
        QTest::addColumn<int>("retries");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        // Requests are the first attempt plus the retries, so a file that fails for good shows 2
        // retries and 3 requests. The flaky host fails once, which gives 1 retry, 2 requests and a
        // success with no error text.
        QTest::newRow("403 retried, then failed") << QJsonObject{{"status", 403}} << false << false << 2 << 3
                                                  << int(DownloadGameError::AuthenticationFailed) << "Download_url_error(-8)";
        QTest::newRow("md5 mismatch three times") << QJsonObject{} << true << false << 2 << 3
                                                  << int(DownloadGameError::FileCheckFailed) << "Game download failed!(-6)";
        QTest::newRow("500 three times") << QJsonObject{{"status", 500}} << false << false << 2 << 3
                                         << int(DownloadGameError::NetworkError)
                                         << "Unable to connect to the network, please check your network settings(-20)";
        QTest::newRow("flaky host succeeds on retry") << QJsonObject{{"fail_first", 1}} << false << true << 1 << 2 << 0 << "";
    }
    void failuresAndRetries()
    {
        QFETCH(QJsonObject, rule);
        QFETCH(bool, wrongDigest);
        QFETCH(bool, success);
        QFETCH(int, retries);
        QFETCH(int, requests);
        QFETCH(int, error);
        QFETCH(QString, text);
        m_double.setRules({{"/f4.bin", rule}});
        // Every row asks for the same path, so only the growth of the count during this run is
        // compared.
        const int before = m_double.requestCount("/f4.bin");
        const QString url = m_double.url("f4.bin");
        // Thirty-two times "b" has the form of a digest but does not match. Only the full digest
        // is wrong, so each attempt transfers the file and fails afterwards, at the check.
        queue(url, "f4.bin", {}, true, wrongDigest ? QString(32, 'b') : QString("*"));
        RunRecorder recorder;
        QVERIFY(recorder.startAndWait());
        std::lock_guard<std::mutex> lock(recorder.mutex);
        QCOMPARE(recorder.finishedSuccess, success);
        QCOMPARE(recorder.retries[url.toStdString()], retries);
        QCOMPARE(m_double.requestCount("/f4.bin") - before, requests);
        QCOMPARE(int(recorder.finishedInfo.error), error);
        QCOMPARE(QString::fromStdString(recorder.finishedText), text);
        QCOMPARE(recorder.finishedInfo.traceId, std::string("trace-1"));
        QCOMPARE(recorder.fileFinishes.size(), size_t(1));
        if (wrongDigest) {
            // The transfers themselves went well, so the retries carry no error; the mismatch is
            // reported only when the run finishes.
            for (const auto &retry : recorder.retryErrors)
                QCOMPARE(retry.second, DownloadGameError::None);
        }
        QCOMPARE(hasFile("f4.bin"), success);
        if (!success && error != int(DownloadGameError::FileCheckFailed))
            QVERIFY(logText().contains("CDN downloadfailed:\ntag=f4.bin\nerrorCode=" + QString::number(error == 20 ? 20 : error)
                                       + "\nmessage=HTTP "));
    }

    void diskFullIsNotRetried()
    {
        FullDiskSeam seam;
        // f5.bin has 155000 bytes, more than the budget, so the disk fills up in the middle of the
        // transfer.
        seam.writeBudget = 50000;
        SeamGuard guard(&seam);
        const QString url = m_nginx.url("f5.bin");
        queue(url, "f5.bin");
        RunRecorder recorder;
        QVERIFY(recorder.startAndWait());
        std::lock_guard<std::mutex> lock(recorder.mutex);
        QVERIFY(!recorder.finishedSuccess);
        QCOMPARE(recorder.finishedInfo.error, DownloadGameError::SpaceNotEnough);
        // One result and no retry: another attempt would meet the same full disk.
        QCOMPARE(recorder.results.size(), size_t(1));
        QCOMPARE(recorder.results[0].second, DownloadGameError::SpaceNotEnough);
        QVERIFY(recorder.retries.empty());
    }

    void secondStartRefused()
    {
        // About 2 MiB at 3000000 bytes a second takes some 0.7 s, so the run is still going when
        // the second start and the late addDownload arrive.
        m_double.setRules({{"/big.bin", QJsonObject{{"throttle_bps", 3000000}}}});
        queue(m_double.url("big.bin"), "big.bin");
        RunRecorder recorder;
        QVERIFY(m_manager->startDownloads(true, "run-a"));
        QVERIFY(!m_manager->startDownloads(false, "run-b"));
        // Refused while a run is active. The checks below look for it in both places it could show
        // up: the target file and the list of starts.
        m_manager->addDownload(true, m_nginx.url("f6.bin").toStdString(), target("f6.bin").toStdString(), "", "", 10, "x");
        QVERIFY(recorder.waitFinished());
        m_manager->waitForExit();
        std::lock_guard<std::mutex> lock(recorder.mutex);
        QVERIFY(recorder.finishedSuccess);
        QCOMPARE(recorder.finishedCount, 1);
        QVERIFY(hasFile("big.bin"));
        QVERIFY(!QFile::exists(target("f6.bin")));
        QCOMPARE(recorder.fileStarts.size(), size_t(1));
        QVERIFY(logText().contains(" addDownload failed because tasks is running"));
    }

    void stopThenResume()
    {
        // big.bin needs about 2 s at this rate and f6.bin about 1.6 s, so both are unfinished when
        // the stop comes, after roughly 0.2 s.
        m_double.setRules({{"/big.bin", QJsonObject{{"throttle_bps", 1000000}}},
                           {"/f6.bin", QJsonObject{{"throttle_bps", 100000}}}});
        queue(m_double.url("big.bin"), "big.bin");
        queue(m_double.url("f6.bin"), "f6.bin");
        {
            // The inner scope ends this recorder, and the lock on its mutex, before the second run
            // begins.
            RunRecorder recorder;
            QVERIFY(m_manager->startDownloads(false, "run-stop"));
            // Waits for more than 200000 bytes on disk. This is the lower bound that the first
            // progress of the resumed run is checked against.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(QString::fromStdString(DownloadGameManager::getTempFilePathFromUrl(
                                                   m_double.url("big.bin").toStdString(), target("big.bin").toStdString())))
                                             .size() > 200000,
                                     10000);
            QVERIFY(m_manager->stopDownload("run-stop"));
            QVERIFY(recorder.waitFinished());
            m_manager->waitForExit();
            std::lock_guard<std::mutex> lock(recorder.mutex);
            QVERIFY(!recorder.finishedSuccess);
            QCOMPARE(recorder.finishedInfo.error, DownloadGameError::Stopped);
            QVERIFY(!hasFile("big.bin"));
        }
        QVERIFY(!m_manager->stopDownload("idle")); // no run: false, and the next start clears the flag
        m_double.setRules({});
        // The files are queued again for the new run, with the same URLs and targets, so they lead
        // to the same temp files.
        queue(m_double.url("big.bin"), "big.bin");
        queue(m_double.url("f6.bin"), "f6.bin");
        RunRecorder recorder;
        QVERIFY(recorder.startAndWait("run-resume"));
        std::lock_guard<std::mutex> lock(recorder.mutex);
        QVERIFY(recorder.finishedSuccess);
        QVERIFY(hasFile("big.bin") && hasFile("f6.bin"));
        QVERIFY(recorder.progress[0].done > 200000); // the partial files count from the start
        bool resumed = false;
        // A Range header shows that big.bin was continued from its partial file. Correct final
        // bytes alone would also result from starting over.
        for (const QJsonObject &request : m_double.requests())
            resumed |= request.value("path").toString() == "/big.bin" && request.value("headers").toObject().contains("Range");
        QVERIFY(resumed);
    }

    // A worker whose wait fails records what it held as failed; the run still ends, failed.
    void earlyWorkerExit()
    {
        FailingWaitSeam seam(0);
        WaitSeamGuard guard(&seam);
        m_double.setRules({{"/f0.bin", QJsonObject{{"throttle_bps", 200000}}},
                           {"/f1.bin", QJsonObject{{"throttle_bps", 200000}}}});
        queue(m_double.url("f0.bin"), "f0.bin");
        queue(m_double.url("f1.bin"), "f1.bin");
        queue(m_double.url("f2.bin"), "f2.bin");
        RunRecorder recorder;
        // The wait is bounded, so a run that never ends after losing a worker fails the test
        // instead of hanging it.
        QVERIFY(recorder.startAndWait("run-early", 20000));
        std::lock_guard<std::mutex> lock(recorder.mutex);
        QCOMPARE(recorder.finishedCount, 1);
        QVERIFY(!recorder.finishedSuccess);
        QCOMPARE(recorder.finishedInfo.error, DownloadGameError::NetworkError);
        // All three queued files are accounted for, including any that no worker could finish.
        QCOMPARE(recorder.fileFinishes.size(), size_t(3));
    }

    void speedShares_data()
    {
        QTest::addColumn<quint64>("limit");
        QTest::addColumn<int>("running");
        QTest::addColumn<quint64>("share");
        QTest::newRow("four") << quint64(1048576) << 4 << quint64(262144);
        // The division rounds down: 1048576 / 5 is 209715.2, so each gets 209715 and the five
        // together stay one byte under the limit.
        QTest::newRow("five") << quint64(1048576) << 5 << quint64(209715);
        QTest::newRow("no limit") << quint64(0) << 4 << quint64(0);
        // Zero running tasks must give 0 rather than divide by zero.
        QTest::newRow("none running") << quint64(1048576) << 0 << quint64(0);
    }
    void speedShares()
    {
        QFETCH(quint64, limit);
        QFETCH(int, running);
        QFETCH(quint64, share);
        QCOMPARE(DownloadGameManager::speedShare(limit, size_t(running)), uint64_t(share));
    }

    // Four transfers under a limit whose shares change while the others run: every handle gets
    // its share on its own worker's thread, the pacer pauses and resumes them, and the run
    // completes intact. (The pacing is tst_transferpacer's on a fake clock; the rates are
    // bench/fetchcore's.)
    void speedLimitSharedWhileRunning()
    {
        // Divided by four, this gives each transfer a share of 1048576.
        m_manager->setMaxDownloadSpeed(4 * 1048576);
        for (int i = 0; i < 4; ++i) {
            const QString name = QString("limited%1.bin").arg(i);
            queue(m_nginx.url(name), name);
        }
        RunRecorder recorder;
        QVERIFY(recorder.startAndWait());
        m_manager->setMaxDownloadSpeed(0);
        m_manager->applyCurrentSpeedLimitToRunningTasks(); // no run: nothing to do, nothing breaks
        QCOMPARE(m_manager->maxDownloadSpeed(), uint64_t(0));
        std::lock_guard<std::mutex> lock(recorder.mutex);
        QVERIFY(recorder.finishedSuccess);
        for (int i = 0; i < 4; ++i)
            QVERIFY(hasFile(QString("limited%1.bin").arg(i)));
    }

    // A run whose host writes warnings only builds no other line: every line made reaches the
    // sink (the info lines of each file's set-up, transfer and commit are never formatted).
    void runBuildsOnlyTheLinesItWrites()
    {
        setDownloadLogLevel(DownloadLogLevel::Warning);
        for (int i = 0; i < 3; ++i)
            queue(m_nginx.url(QString("f%1.bin").arg(i)), QString("f%1.bin").arg(i));
        // The counter keeps growing over the process, so a run's lines are the difference between
        // two readings.
        const uint64_t built = DownloadLogLine::builtCount();
        RunRecorder recorder;
        const bool finished = recorder.startAndWait();
        // Lets the run's threads end before the counter is read and the level is changed.
        m_manager->waitForExit();
        const uint64_t made = DownloadLogLine::builtCount() - built;
        // Set back before the checks, because a failing QVERIFY returns at once and would leave
        // later tests at the warning level.
        setDownloadLogLevel(DownloadLogLevel::Debug);
        QVERIFY(finished);
        for (int i = 0; i < 3; ++i)
            QVERIFY(hasFile(QString("f%1.bin").arg(i)));
        // A line that was built and then dropped by the level would make the count larger than the
        // number captured.
        QCOMPARE(made, uint64_t(m_log.lines().size()));
        // The same run at the debug level writes its many lines: the seam counts what it should.
        QDir(m_env.path("game")).removeRecursively();
        for (int i = 0; i < 3; ++i)
            queue(m_nginx.url(QString("f%1.bin").arg(i)), QString("f%1.bin").arg(i));
        const uint64_t before = DownloadLogLine::builtCount();
        RunRecorder second;
        QVERIFY(second.startAndWait());
        m_manager->waitForExit();
        QVERIFY(DownloadLogLine::builtCount() - before > 30);
    }

    void waitForExitRightAfterStart()
    {
        queue(m_nginx.url("f1.bin"), "f1.bin");
        RunRecorder recorder;
        QVERIFY(m_manager->startDownloads(false, "run-wait"));
        // Called without waiting for the finish first: it must not return until the run is
        // complete and its finish has been reported, exactly once.
        m_manager->waitForExit();
        std::lock_guard<std::mutex> lock(recorder.mutex);
        QCOMPARE(recorder.finishedCount, 1);
        QVERIFY(hasFile("f1.bin"));
        QVERIFY(!m_manager->stopDownload("after")); // the run is over
    }

    void authHeadersWithDeviceId()
    {
        m_manager->setUdid("DEVICE-XYZ");
        queue(m_double.url("f2.bin"), "f2.bin");
        RunRecorder recorder;
        QVERIFY(m_manager->startDownloads(true, "run-auth"));
        QVERIFY(recorder.waitFinished());
        m_manager->waitForExit();
        // Cleared before the comparisons, so a failing one does not leave the id set on the shared
        // manager.
        m_manager->setUdid("");
        const QJsonObject headers = m_double.requests().last().value("headers").toObject();
        QCOMPARE(headers.value("sdk-udid").toString(), QString("DEVICE-XYZ"));
        QCOMPARE(headers.value("sdk-appid").toString(), QString("veld"));
        QVERIFY(!logText().contains("DEVICE-XYZ"));
    }

    // URLs that differ only in their query name one temp file: they run one after the other,
    // each target ends with its own bytes, and nothing is retried.
    void queryTwinsLandWithTheirOwnBytes_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("two versions") << 2;
        QTest::newRow("six signatures") << 6;
    }
    void queryTwinsLandWithTheirOwnBytes()
    {
        QFETCH(int, count);
        QJsonObject files;
        // arg replaces both %1 markers, so for i = 2 the key is "v=2&sig=s2" and it maps to
        // q2.bin. Each query therefore serves different bytes under one path.
        for (int i = 0; i < count; ++i)
            files[QString("v=%1&sig=s%1").arg(i)] = QString("q%1.bin").arg(i);
        // The throttle keeps a transfer of about 200000 bytes going for some 0.1 s, so another
        // worker comes upon the temp file while it is in use.
        m_double.setRules({{"/twin.bin", QJsonObject{{"query_files", files}, {"throttle_bps", 2000000}}}});
        // The second argument selects the expected bytes and digests, the third the target, so a
        // mix-up between twins shows as a failed digest or a wrong file.
        for (int i = 0; i < count; ++i)
            queue(m_double.url(QString("twin.bin?v=%1&sig=s%1").arg(i)), QString("q%1.bin").arg(i),
                  QString("twin%1.bin").arg(i));
        RunRecorder recorder;
        QVERIFY(recorder.startAndWait());
        std::lock_guard<std::mutex> lock(recorder.mutex);
        QVERIFY(recorder.finishedSuccess);
        QVERIFY(recorder.retries.empty());
        QCOMPARE(recorder.fileFinishes.size(), size_t(count));
        for (int i = 0; i < count; ++i)
            QVERIFY2(hasFile(QString("q%1.bin").arg(i), QString("twin%1.bin").arg(i)), qPrintable(QString::number(i)));
        // At least one warning proves that the twins did meet. At most count - 1 means that no
        // file but the first warns more than once on average: between 1 and 5 for six URLs.
        const int warnings = m_log.lines().filter("shares its temp file with a running url").size();
        QVERIFY(warnings >= 1 && warnings <= count - 1);
        QVERIFY(!logText().contains("sig=s"));
    }

    // Each running handle gets its share and a receive buffer of share/8 (at most 64 KiB); the
    // first handles, made while the others are still being taken, already get the buffer of the
    // settled share, and a fifth transfer taken later gets the same.
    void speedShareAndReceiveBufferPerHandle()
    {
        const uint64_t limit = 8 * 1048576;
        m_manager->setMaxDownloadSpeed(limit);
        QJsonObject rules;
        // The order matters: four transfers begin, f0.bin ends after about 1 s and frees its
        // worker for f1.bin, while the limited files need about 3 s. Four are then running again,
        // so the share is still a quarter.
        const QStringList names{"f0.bin", "limited0.bin", "limited1.bin", "limited2.bin", "f1.bin"};
        // The small files take about a second, the large ones three: the fifth is taken while
        // the three large ones still run, whatever the speed of the machine.
        for (const QString &name : names)
            rules["/" + name] = QJsonObject{{"throttle_bps", name.startsWith("f") ? 150000 : 1000000}};
        m_double.setRules(rules);
        for (const QString &name : names)
            queue(m_double.url(name), name);
        RunRecorder recorder;
        // The result is kept and the limit removed before anything is checked, so a failure here
        // does not slow down later tests.
        const bool finished = recorder.startAndWait();
        m_manager->setMaxDownloadSpeed(0);
        QVERIFY(finished);
        std::lock_guard<std::mutex> lock(recorder.mutex);
        QVERIFY(recorder.finishedSuccess);
        QCOMPARE(recorder.fileStarts.back(), m_double.url("f1.bin").toStdString()); // the fifth, taken later
        // The limit of 8388608 gives a share of 2097152; an eighth of that is 262144, which the
        // cap brings down to 65536.
        const uint64_t buffer = std::min<uint64_t>(limit / 4 / 8, 65536);
        const QString expected = QString("speed share %1 receive buffer %2 url ").arg(limit / 4).arg(buffer);
        for (const QString &name : names) {
            // Keeps the lines for one URL and compares the last of them, the share that this
            // transfer ended up with.
            const QStringList applied = m_log.lines().filter("[CurlDownloadGameTask] speed share").filter(m_double.url(name));
            QVERIFY2(!applied.isEmpty(), qPrintable(name));
            QVERIFY2(applied.last().contains(expected), qPrintable(applied.last()));
        }
    }

    // A slow host that fails every attempt, a signed URL and a device id: no log line of the
    // whole run holds a query value or the id.
    void secretsStayOutOfEveryLine()
    {
        // At 600 bytes a second the 153000 bytes of f3.bin would take 255 s. With a low-speed time
        // of 1 s, each attempt is given up early instead.
        DownloadTuning tuning;
        tuning.lowSpeedTimeS = 1;
        TuningGuard guard(tuning);
        m_double.setRules({{"/f3.bin", QJsonObject{{"throttle_bps", 600}, {"x_headers", QJsonArray{QJsonArray{"X-Trace", "t1"}}}}}});
        m_manager->setUdid("DEVICE-SECRET-77");
        const QString url = m_double.url("f3.bin?sign=SIGVALUE123&expires=4000000000&token=TOKVALUE9");
        queue(url, "f3.bin");
        RunRecorder recorder;
        const bool finished = recorder.startAndWait("run-secret", 60000);
        m_manager->setUdid("");
        QVERIFY(finished);
        std::lock_guard<std::mutex> lock(recorder.mutex);
        QVERIFY(!recorder.finishedSuccess);
        QCOMPARE(recorder.retries[url.toStdString()], 2);
        // These two checks make sure the failure lines were written at all; otherwise the search
        // below could pass by having nothing to look at.
        QVERIFY(logText().contains(" will fail "));
        QVERIFY(logText().contains("CDN downloadfailed:"));
        for (const QString &line : m_log.lines()) {
            // The three query values and the device id, each searched for in every captured line.
            // The URL's path may appear; these values may not.
            for (const char *secret : {"SIGVALUE123", "4000000000", "TOKVALUE9", "DEVICE-SECRET-77"})
                QVERIFY2(!line.contains(secret), qPrintable(line));
        }
    }

    // A stop that arrives while a resumed file's partial part is being hashed ends the file
    // without a retry and without a failed-file record; the partial file stays.
    void stopWhileHashingIsNeitherRetriedNorRecorded()
    {
        const QString url = m_nginx.url("f2.bin");
        const QString temp = QString::fromStdString(
            DownloadGameManager::getTempFilePathFromUrl(url.toStdString(), target("f2.bin").toStdString()));
        // The first 5000 bytes are genuine, so the file is a valid partial one and has to be
        // hashed before the transfer can go on.
        QVERIFY(TestEnvironment::writeFile(temp, m_data["f2.bin"].left(5000)));
        queue(url, "f2.bin");
        // Atomic because the trigger may run on another thread than the test's. The exchange in it
        // lets only the first matching line call the stop.
        std::atomic<bool> stopped{false};
        DownloadGameManager *manager = m_manager;
        // A log line serves as the signal: the first one that begins with this prefix and names
        // f2.bin stops the run, from inside the logging call, before the partial file has been
        // hashed.
        m_log.setTrigger([&stopped, manager](const std::string &text) {
            if (text.rfind("[CurlDownloadGameTask] url:", 0) == 0 && text.find("f2.bin") != std::string::npos
                && !stopped.exchange(true))
                manager->stopDownload("run-stop-hash");
        });
        RunRecorder recorder;
        QVERIFY(recorder.startAndWait("run-stop-hash"));
        // The trigger refers to the local flag, so it is removed while the flag still exists.
        m_log.setTrigger(nullptr);
        std::lock_guard<std::mutex> lock(recorder.mutex);
        QVERIFY(stopped.load());
        QVERIFY(logText().contains("stopped while hashing tmp"));
        QCOMPARE(recorder.fileStarts.size(), size_t(1));
        // The file was started but leaves no retry, result or finish behind; only the run as a
        // whole reports Stopped.
        QVERIFY(recorder.retries.empty());
        QVERIFY(recorder.results.empty());
        QVERIFY(recorder.fileFinishes.empty());
        QVERIFY(!recorder.finishedSuccess);
        QCOMPARE(recorder.finishedInfo.error, DownloadGameError::Stopped);
        // Still 5000 bytes: the stop neither deleted the partial file nor let anything be
        // appended.
        QCOMPARE(QFileInfo(temp).size(), qint64(5000));
    }

    // Many files into one new folder: the folders are made once, the free space is read once,
    // no lock probe is made on temp files the engine closed itself, and every committed file
    // was synced before its rename.
    void oneFolderWalkAndSyncBeforeRename()
    {
        RecordingSeam seam;
        SeamGuard guard(&seam);
        const int count = 7;
        for (int i = 0; i < count; ++i) {
            const QString name = QString("f%1.bin").arg(i);
            queue(m_nginx.url(name), name, "deep/er/" + name);
        }
        RunRecorder recorder;
        QVERIFY(recorder.startAndWait());
        std::lock_guard<std::mutex> lock(recorder.mutex);
        QVERIFY(recorder.finishedSuccess);
        for (int i = 0; i < count; ++i)
            QVERIFY(hasFile(QString("f%1.bin").arg(i), QString("deep/er/f%1.bin").arg(i)));
        const QString folder = QFileInfo(target("deep/er/f0.bin")).absolutePath();
        // Seven files share the folder, yet it is made once. The counts below with only a prefix
        // cover the events for all paths.
        QCOMPARE(seam.count("mkdir:" + folder.toStdString()), 1);
        QCOMPARE(seam.count("statfs:"), 1);
        QCOMPARE(seam.count("lock:"), 0);
        QCOMPARE(seam.count("rename:"), count);
        QCOMPARE(seam.count("sync:"), count);
        const std::vector<std::string> events = seam.events();
        for (int i = 0; i < count; ++i) {
            const QString name = QString("f%1.bin").arg(i);
            // The sync event names the temp file and the rename event names the target, so the two
            // are looked up separately for each file. The totals above could not show which came
            // first.
            const qsizetype synced = indexOf(events, "sync:" + tempOf(m_nginx.url(name), "deep/er/" + name));
            const qsizetype renamed = indexOf(events, "rename:" + canonical(target("deep/er/" + name)));
            QVERIFY2(synced >= 0 && renamed > synced, qPrintable(name));
        }
    }

    // Every sync is held back: the workers still end every transfer (none waits for its own
    // sync), yet no file is renamed or reported finished. Once the syncs go on, every file is
    // renamed after its own sync and reported finished only then, at the run's end as after a
    // stop that came while the syncs were waiting.
    void finishedOnlyOnceSyncedAndRenamed_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("run end") << false;
        QTest::newRow("stop while syncs wait") << true;
    }

    void finishedOnlyOnceSyncedAndRenamed()
    {
        QFETCH(bool, stop);
        RecordingSeam seam;
        // Held before the run starts, so not even the first sync can get through.
        seam.hold();
        SeamGuard guard(&seam);
        // A failed check must not leave the run waiting on the seam after the test.
        const auto unhold = qScopeGuard([this, &seam] {
            m_manager->stopDownload("run-held");
            seam.release();
            m_manager->waitForExit();
        });
        const int count = 7;
        QMap<std::string, QString> names;
        for (int i = 0; i < count; ++i) {
            const QString name = QString("f%1.bin").arg(i);
            names[m_nginx.url(name).toStdString()] = name;
            queue(m_nginx.url(name), name);
        }
        std::atomic<int> reportedUnrenamed{0};
        // Looks at the target at the very moment a file is reported. A check after the run would
        // miss a report that came too early, as the file would be there by then.
        const auto reported = [this, &names, &reportedUnrenamed](const std::string &url) {
            if (!hasFile(names.value(url)))
                ++reportedUnrenamed;
        };
        const uint64_t finishId = m_manager->addFileFinishCallback(FileFinishCallback(reported));
        RunRecorder recorder;
        QVERIFY(m_manager->startDownloads(false, "run-held"));
        // Holds the mutex only while reading the size, so the run can keep recording between two
        // polls.
        const auto resultCount = [&recorder] {
            std::lock_guard<std::mutex> lock(recorder.mutex);
            return recorder.results.size();
        };
        // Seven results while every sync is held show that workers do not wait for their syncs: if
        // they did, four workers would stop at four files.
        QTRY_COMPARE_WITH_TIMEOUT(resultCount(), size_t(count), 20000);
        QTRY_VERIFY(seam.waitingSyncs() > 0);
        {
            std::lock_guard<std::mutex> lock(recorder.mutex);
            QVERIFY(recorder.fileFinishes.empty());
            QCOMPARE(recorder.finishedCount, 0);
        }
        QCOMPARE(seam.count("rename:"), 0);
        for (const QString &name : names)
            QVERIFY2(!QFile::exists(target(name)), qPrintable(name));
        // The transfers have all ended by now, so the stop must not discard them: both rows expect
        // a successful run with seven finished files.
        if (stop)
            m_manager->stopDownload("run-held");
        seam.release();
        QVERIFY(recorder.waitFinished());
        m_manager->waitForExit();
        // The callback refers to locals of this test, so it is taken off the shared manager before
        // they go.
        m_manager->removeFileFinishCallback(finishId);
        std::lock_guard<std::mutex> lock(recorder.mutex);
        QVERIFY(recorder.finishedSuccess);
        QCOMPARE(recorder.fileFinishes.size(), size_t(count));
        QCOMPARE(reportedUnrenamed.load(), 0);
        const std::vector<std::string> events = seam.events();
        for (const auto &entry : names.toStdMap()) {
            QVERIFY2(hasFile(entry.second), qPrintable(entry.second));
            const qsizetype synced = indexOf(events, "sync:" + tempOf(QString::fromStdString(entry.first), entry.second));
            const qsizetype renamed = indexOf(events, "rename:" + canonical(target(entry.second)));
            QVERIFY2(synced >= 0 && renamed > synced, qPrintable(entry.second));
        }
    }

    // A sync that fails leaves the file unrenamed and fetched again: a target is only ever
    // the name of synced data.
    void failedSyncIsFetchedAgain()
    {
        RecordingSeam seam;
        // Makes one sync fail; the one for the next attempt succeeds.
        seam.failSyncs = 1;
        SeamGuard guard(&seam);
        const QString url = m_nginx.url("f4.bin");
        queue(url, "f4.bin");
        RunRecorder recorder;
        QVERIFY(recorder.startAndWait());
        std::lock_guard<std::mutex> lock(recorder.mutex);
        QVERIFY(recorder.finishedSuccess);
        QVERIFY(hasFile("f4.bin"));
        QCOMPARE(recorder.retries[url.toStdString()], 1);
        QCOMPARE(recorder.fileFinishes.size(), size_t(1));
        const std::vector<std::string> events = seam.events();
        const std::string temp = tempOf(url, "f4.bin");
        // A failed sync is recorded under its own prefix, so the exact search for "sync:" finds
        // only the later, successful one. Both attempts use the same temp path, and the order must
        // be failure, sync, rename, with a single rename in all.
        const qsizetype failed = indexOf(events, "syncfail:" + temp);
        const qsizetype synced = indexOf(events, "sync:" + temp);
        const qsizetype renamed = indexOf(events, "rename:" + canonical(target("f4.bin")));
        QVERIFY(failed >= 0);
        QVERIFY(synced > failed);
        QVERIFY(renamed > synced);
        QCOMPARE(seam.count("rename:"), 1);
    }

    // A URL that redirects to itself ends as a failure after a bounded number of requests, and
    // the log says why.
    void redirectLoopIsBounded()
    {
        m_double.setRules({{"/loop.bin", QJsonObject{{"redirect", m_double.url("loop.bin")}}}});
        const int before = m_double.requestCount("/loop.bin");
        // loop.bin is not a served file and has no entry in the maps, so it is added directly,
        // without digests and with a nominal size.
        m_manager->addDownload(true, m_double.url("loop.bin").toStdString(), target("loop.bin").toStdString(), "", "",
                               100, "trace-loop");
        RunRecorder recorder;
        QVERIFY(recorder.startAndWait());
        std::lock_guard<std::mutex> lock(recorder.mutex);
        QVERIFY(!recorder.finishedSuccess);
        const int requests = m_double.requestCount("/loop.bin") - before;
        // Ten redirects are followed, so one attempt makes at most 11 requests, and three attempts
        // at most 33. More than 10 shows that an attempt did go on up to the limit.
        QVERIFY2(requests > 10 && requests <= 3 * 11, qPrintable(QString::number(requests)));
        QVERIFY(logText().contains("redirect limit reached, more than  10  redirects"));
        QCOMPARE(recorder.finishedInfo.curlcode, CURLE_TOO_MANY_REDIRECTS);
    }
};

// Runs the tests without a GUI application. The class with Q_OBJECT is declared in this source
// file, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestDownloadRun)
#include "tst_downloadrun.moc"
