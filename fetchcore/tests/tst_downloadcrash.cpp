/*
 * Runs fetchcore_get as a child process against a local nginx, kills it, and judges the engine by
 * what it leaves on disk and in its log. initTestCase has to come first: it writes the served
 * file, takes its digests and starts the server that both tests download from. A list file carries
 * the work to the child, and the same list is given to the run after a kill, so that run meets the
 * leftovers of the killed one. The expected temp path comes from the manager's own naming rule, so
 * the test follows a change of that rule.
 */
#include "DownloadGameManager.h"

#include "FetchTestData.h"
#include "NginxPeer.h"
#include "TestEnvironment.h"

#include <QtTest>

// The engine as a whole process (fetchcore_get) killed with SIGKILL in the middle of a large
// download, again and again: whatever moment the kill hits, the temp file holds a prefix of the
// source, the target is absent or complete, and the next run resumes and ends with the file.
class TestDownloadCrash : public QObject
{
    Q_OBJECT

private:
    TestEnvironment m_env;
    NginxPeer m_nginx;
    QByteArray m_data;
    QString m_headTail;
    QString m_full;

    QString target() const { return m_env.path("game/big.bin"); }
    // The path is worked out from the URL and the target together. Both stay the same from run to
    // run here, which is what lets a later child find the temp file of a killed one.
    QString temp() const
    {
        return QString::fromStdString(
            DownloadGameManager::getTempFilePathFromUrl(m_nginx.url("big.bin").toStdString(), target().toStdString()));
    }

    QString writeList() const
    {
        const QString path = m_env.path("list.txt");
        // One line of tab-separated fields: URL, target, size in bytes, then the two digests. The
        // order matters to the child, and the second test's lines stop after the size.
        const QString line = QStringList{m_nginx.url("big.bin"), target(), QString::number(m_data.size()), m_headTail, m_full}
                                 .join('\t');
        TestEnvironment::writeFile(path, line.toUtf8() + "\n");
        return path;
    }

    void startChild(QProcess &child, qint64 limit) const
    {
        child.setProgram(TestEnvironment::testBinDir() + "/fetchcore_get");
        child.setArguments({"--limit", QString::number(limit), "--log", m_env.path("child.log"), writeList()});
        child.start();
    }

    // The temp file, if any, is the source's first bytes; the target, if any, is the source.
    void checkAfterKill()
    {
        const QByteArray partial = TestEnvironment::readFile(temp());
        // left() with a length beyond the end returns the whole array, so an oversized temp file
        // would fail the prefix check too; testing the size first gives that case its own message.
        // An empty temp file passes both.
        QVERIFY2(partial.size() <= m_data.size(), "temp larger than the source");
        QVERIFY2(partial == m_data.left(partial.size()), "temp is not a prefix of the source");
        if (QFile::exists(target()))
            QVERIFY2(TestEnvironment::readFile(target()) == m_data, "a target that is not the source");
    }

private slots:
    void initTestCase()
    {
        m_data = FetchTestData::patternBytes(100 * 1048576, 77);
        QVERIFY(TestEnvironment::writeFile(m_env.path("served/big.bin"), m_data));
        m_headTail = FetchTestData::pythonDigest("headtail", m_env.path("served/big.bin"));
        m_full = FetchTestData::pythonDigest("full", m_env.path("served/big.bin"));
        QVERIFY2(m_nginx.start(m_env.path("served")), qPrintable(m_nginx.errorText()));
    }

    void killedAtSeveralPointsThenResumed()
    {
        const qint64 limit = 40 * 1048576;
        qint64 previous = 0;
        // The points must rise. The temp file keeps its bytes between runs, so a point at or below
        // the size already reached would end the wait at once and kill a child that had done
        // nothing yet. With 100 MiB the waits end at about 10, 35, 60 and 85 MiB.
        for (const double point : {0.1, 0.35, 0.6, 0.85}) {
            QProcess child;
            startChild(child, limit);
            QVERIFY(child.waitForStarted(5000));
            const qint64 wanted = qint64(point * double(m_data.size()));
            // A new QFileInfo on each pass reads the size afresh, where a kept object could answer
            // from its cache. A temp file that does not exist yet counts as size 0, so the wait
            // also spans the child's start-up.
            while (child.state() == QProcess::Running && QFileInfo(temp()).size() < wanted)
                QThread::msleep(5);
            QVERIFY2(child.state() == QProcess::Running, "the download ended before the kill point");
            child.kill(); // SIGKILL: no clean-up of any kind
            QVERIFY(child.waitForFinished(5000));
            // QProcess reports an end by signal as CrashExit; NormalExit would mean that the child
            // finished before the kill reached it.
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            checkAfterKill();
            // Read once the process is gone, so the size is final. The value from the last round
            // is also the offset looked for in the log at the end.
            const qint64 now = QFileInfo(temp()).size();
            QVERIFY2(now >= previous, "the partial file shrank: the run did not resume");
            previous = now;
        }
        QVERIFY(!QFile::exists(target()));
        QProcess last;
        startChild(last, 0);
        QVERIFY(last.waitForFinished(60000));
        QCOMPARE(last.exitStatus(), QProcess::NormalExit);
        QCOMPARE(last.exitCode(), 0);
        QCOMPARE(FetchTestData::pythonDigest("full", target()), m_full);
        QVERIFY(!QFile::exists(temp()));
        const QByteArray log = TestEnvironment::readFile(m_env.path("child.log"));
        // The offset must equal the byte count left by the fourth kill, which tells a true resume
        // from a run that fetched everything again and ended with the same file.
        QVERIFY(log.contains("Resume from: " + QByteArray::number(previous)));
    }

    // Killed the moment a file's completion is recorded: the next run finds that file complete
    // and correct and does not fetch it again, whatever the other files' state.
    void killedRightAfterARecordedFinish()
    {
        const int count = 6;
        QStringList lines;
        for (int i = 0; i < count; ++i) {
            const QString name = QString("vol%1.bin").arg(i);
            QVERIFY(TestEnvironment::writeFile(m_env.path("served/" + name), FetchTestData::patternBytes(1048576, quint32(200 + i))));
            lines << QStringList{m_nginx.url(name), m_env.path("vols/" + name), QString::number(1048576)}.join('\t');
        }
        const QString list = m_env.path("vols.txt");
        QVERIFY(TestEnvironment::writeFile(list, lines.join('\n').toUtf8() + "\n"));
        const QString log = m_env.path("vols.log");
        QProcess child;
        child.setProgram(TestEnvironment::testBinDir() + "/fetchcore_get");
        child.setArguments({"--limit", QString::number(3 * 1048576), "--log", log, list});
        child.start();
        QVERIFY(child.waitForStarted(5000));
        // Must match the engine's log text byte for byte, trailing blank included, since the URL
        // is cut out right behind it.
        const QByteArray recorded = "[DownloadGameManager][finishedcb] running_tasks remove url ";
        QString finished;
        // No sleep in this loop: the shorter the gap between the log line and the kill, the less
        // the child can do after recording the finish.
        while (finished.isEmpty() && child.state() == QProcess::Running) {
            const QByteArray text = TestEnvironment::readFile(log);
            const qsizetype at = text.indexOf(recorded);
            // The line end has to be there as well, or a half-written line would yield a cut-off
            // URL.
            if (at >= 0 && text.indexOf('\n', at) > at) {
                child.kill();
                const qsizetype end = text.indexOf('\n', at);
                finished = QString::fromUtf8(text.mid(at + recorded.size(), end - at - recorded.size())).trimmed();
            }
        }
        QVERIFY(child.waitForFinished(5000));
        QVERIFY2(!finished.isEmpty(), "no completion was recorded before the run ended");
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QString name = finished.section('/', -1);
        // Compared before the next run starts, so the file must have been complete at the kill and
        // cannot have been mended later.
        QCOMPARE(TestEnvironment::readFile(m_env.path("vols/" + name)), TestEnvironment::readFile(m_env.path("served/" + name)));

        QProcess next;
        next.setProgram(TestEnvironment::testBinDir() + "/fetchcore_get");
        next.setArguments({"--log", log, list});
        next.start();
        QVERIFY(next.waitForFinished(60000));
        QCOMPARE(next.exitStatus(), QProcess::NormalExit);
        QCOMPARE(next.exitCode(), 0);
        const QByteArray text = TestEnvironment::readFile(log);
        // The search covers the whole log file, so a start line for this URL fails the check
        // wherever it stands in it.
        QVERIFY2(!text.contains("[CurlDownloadGameTask] url: " + finished.toUtf8() + " start"), "fetched again");
        QVERIFY(text.contains("reusedUniqueUrls=") && !text.contains("reusedUniqueUrls=0"));
        for (int i = 0; i < count; ++i) {
            const QString each = QString("vol%1.bin").arg(i);
            QVERIFY2(TestEnvironment::readFile(m_env.path("vols/" + each)) == TestEnvironment::readFile(m_env.path("served/" + each)),
                     qPrintable(each));
        }
    }
};

QTEST_GUILESS_MAIN(TestDownloadCrash)
#include "tst_downloadcrash.moc"
