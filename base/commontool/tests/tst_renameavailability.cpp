/*
 * Tests the wait for a file that another process holds open, from the inside out. The retry timing
 * runs against a simulated clock, the blocking calls run against a real file held by a Python
 * process, and the asynchronous checker is watched through its signals and its own deletion. Each
 * test starts with a newly written file in a new environment. A holder is started before the wait
 * under test, and it confirms that the file is open before the test goes on.
 */
#include "commontool/CommonSDKTools.h"
#include "commontool/FileRenameAvailabilityChecker.h"
#include "commontool/RenameAvailability.h"

#include "TestEnvironment.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <memory>

namespace {

// A python process that opens the file, says "held", and closes it when it reads a line.
class FileHolder
{
public:
    // True only once the script has printed "held", so the file is surely open when this returns.
    // After "-c" the path arrives in the script as sys.argv[1].
    bool start(const QString &path)
    {
        // The explicit flush is needed because Python buffers output to a pipe. The second
        // readline keeps the process alive after it closes the file, so a wait that succeeds after
        // release() reacts to the closed handle and not to the end of the process.
        const QString script = QStringLiteral(
            "import sys\n"
            "f = open(sys.argv[1], 'rb')\n"
            "print('held', flush=True)\n"
            "sys.stdin.readline()\n"
            "f.close()\n"
            "print('released', flush=True)\n"
            "sys.stdin.readline()\n");
        m_process.start(TestEnvironment::python(), {QStringLiteral("-c"), script, path});
        return m_process.waitForReadyRead(10000) && m_process.readLine().trimmed() == "held";
    }
    void release() { m_process.write("\n"); m_process.waitForBytesWritten(); }
    ~FileHolder()
    {
        // End of input makes both readline calls return, so the script finishes even when
        // release() was never called; kill() is for a process that still hangs after three
        // seconds.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }

private:
    QProcess m_process;
};

} // namespace

class TestRenameAvailability : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_env.reset(); }
    void backOff_data();
    void backOff();
    void invalidRequests_data();
    void invalidRequests();
    void unlockedFileIsAvailableAtOnce();
    void ownHandleDoesNotCount();
    void heldFileTimesOut();
    void waitsUntilHolderLetsGo();
    void checkerRejects_data();
    void checkerRejects();
    void checkerReportsAvailableAfterRelease();
    void checkerReportsTimeOut();
    void secondStartIsRejectedButFirstFinishes();

private:
    std::unique_ptr<TestEnvironment> m_env;
    QString m_file;
};

void TestRenameAvailability::init()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    m_file = m_env->path("data/package.pak");
    QVERIFY(TestEnvironment::writeFile(m_file, "payload"));
}

void TestRenameAvailability::backOff_data()
{
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("freeFromMs"); // -1: never free
    QTest::addColumn<QList<qint64>>("tries");
    QTest::addColumn<int>("result");

    QTest::newRow("free at once") << 1000 << 0 << QList<qint64>{0} << 0;
    // The pauses are 20, 40, 80 and 160 ms, which puts the tries at 0, 20, 60, 140 and 300. The
    // file is free from 150, so the try at 140 still fails and the one at 300 succeeds.
    QTest::newRow("held for 150 ms") << 1000 << 150 << QList<qint64>{0, 20, 60, 140, 300} << 0;
    // After the pause of 320 ms the next would be 640 but is held at 400: 620, 1020, 1420, 1820.
    QTest::newRow("pauses stop doubling at 400 ms")
        << 3000 << 1500 << QList<qint64>{0, 20, 60, 140, 300, 620, 1020, 1420, 1820} << 0;
    // At 60 the next pause would be 80 ms, but only 40 are left, so the last try falls exactly on
    // the time-out of 100.
    QTest::newRow("last pause cut to the time left") << 100 << -1 << QList<qint64>{0, 20, 60, 100} << 1;
    QTest::newRow("time-out 0: one try") << 0 << -1 << QList<qint64>{0} << 1;
}

void TestRenameAvailability::backOff()
{
    QFETCH(int, timeoutMs);
    QFETCH(int, freeFromMs);
    QFETCH(QList<qint64>, tries);
    QFETCH(int, result);

    // This variable is the whole clock: it moves only when poll() sleeps, so the recorded times
    // are exact and the test takes no real time.
    qint64 now = 0;
    QList<qint64> seen;
    RenameAvailability::Hooks hooks;
    hooks.probe = [&] {
        seen.append(now);
        return freeFromMs >= 0 && now >= freeFromMs;
    };
    hooks.elapsedMs = [&] { return now; };
    hooks.sleepMs = [&](int ms) {
        // A pause of zero would leave the simulated clock standing still.
        QVERIFY(ms >= 1);
        now += ms;
    };
    QCOMPARE(static_cast<int>(RenameAvailability::poll(timeoutMs, hooks)), result);
    QCOMPARE(seen, tries);
}

void TestRenameAvailability::invalidRequests_data()
{
    QTest::addColumn<QString>("relative"); // "" for an empty path
    QTest::addColumn<int>("timeoutMs");

    QTest::newRow("empty path") << "" << 100;
    QTest::newRow("negative time-out") << "data/package.pak" << -1;
    QTest::newRow("missing file") << "data/missing.pak" << 100;
    QTest::newRow("a folder") << "data" << 100;
}

void TestRenameAvailability::invalidRequests()
{
    QFETCH(QString, relative);
    QFETCH(int, timeoutMs);
    const QString path = relative.isEmpty() ? QString() : m_env->path(relative);
    QCOMPARE(RenameAvailability::waitFor(path, timeoutMs), RenameAvailability::InvalidRequest);
    // The bool form has no separate value for a bad request, so it answers false as it does for a
    // time-out.
    QVERIFY(!CommonSDKTools::waitUntilFileAvailableForRename(path, timeoutMs));
}

void TestRenameAvailability::unlockedFileIsAvailableAtOnce()
{
    // A time-out of 0 still allows one try, which is enough for a free file.
    QVERIFY(CommonSDKTools::waitUntilFileAvailableForRename(m_file, 0));
    QVERIFY(CommonSDKTools::waitUntilFileAvailableForRename(m_file, 1000));
}

// The handle stays open until the function returns, so the check runs while this very process has
// the file open. Only other processes may block the answer.
void TestRenameAvailability::ownHandleDoesNotCount()
{
    QFile own(m_file);
    QVERIFY(own.open(QIODevice::ReadOnly));
    QVERIFY(CommonSDKTools::waitUntilFileAvailableForRename(m_file, 0));
}

void TestRenameAvailability::heldFileTimesOut()
{
    FileHolder holder;
    QVERIFY(holder.start(m_file));
    // With 0 the single try fails; with 100 the retries run until the time is used up. Both must
    // give the same result.
    QCOMPARE(RenameAvailability::waitFor(m_file, 0), RenameAvailability::TimedOut);
    QCOMPARE(RenameAvailability::waitFor(m_file, 100), RenameAvailability::TimedOut);
    // Another name of the same file is the same file.
    const QString link = m_env->path("data/other-name.pak");
    QVERIFY(QFile::link(m_file, link));
    QCOMPARE(RenameAvailability::waitFor(link, 0), RenameAvailability::TimedOut);
}

void TestRenameAvailability::waitsUntilHolderLetsGo()
{
    FileHolder holder;
    QVERIFY(holder.start(m_file));
    // The blocking wait runs on a pool thread, which leaves this thread free to release the
    // holder. The 20 seconds are only an upper limit, since result() returns as soon as the wait
    // ends.
    QFuture<bool> wait = QtConcurrent::run(
        [path = m_file] { return CommonSDKTools::waitUntilFileAvailableForRename(path, 20000); });
    QTest::qWait(300);
    QVERIFY2(!wait.isFinished(), "the wait ended while the file was still held");
    holder.release();
    QVERIFY(wait.result());
}

void TestRenameAvailability::checkerRejects_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<QString>("reason");

    QTest::newRow("negative time-out") << "data/package.pak" << -1 << "invalid filePath or timeoutMs";
    QTest::newRow("empty path") << "" << 100 << "invalid filePath or timeoutMs";
    QTest::newRow("missing file") << "data/missing.pak" << 100
                                  << "file does not exist or is not a regular file";
    QTest::newRow("a folder") << "data" << 100 << "file does not exist or is not a regular file";
}

// The checker reports a refusal by signal and then deletes itself; the QPointer turning null shows
// the deletion.
void TestRenameAvailability::checkerRejects()
{
    QFETCH(QString, relative);
    QFETCH(int, timeoutMs);
    QFETCH(QString, reason);
    const QString path = relative.isEmpty() ? QString() : m_env->path(relative);

    QPointer<FileRenameAvailabilityChecker> checker =
        CommonSDKTools::waitUntilFileAvailableForRenameAsync(path, timeoutMs, this);
    // Both spies are attached before the event loop runs again, so no signal can be missed.
    QSignalSpy rejected(checker.data(), &FileRenameAvailabilityChecker::checkRejected);
    QSignalSpy finished(checker.data(), &FileRenameAvailabilityChecker::checkFinished);
    QVERIFY(rejected.isEmpty()); // the check starts on the next turn of the event loop
    QTRY_COMPARE(rejected.size(), 1);
    QCOMPARE(rejected.at(0).at(0).toString(), path);
    QCOMPARE(rejected.at(0).at(1).toString(), reason);
    QTRY_VERIFY(checker.isNull());
    // Checked after the deletion, when no further signal can come from the checker.
    QCOMPARE(finished.size(), 0);
}

void TestRenameAvailability::checkerReportsAvailableAfterRelease()
{
    FileHolder holder;
    QVERIFY(holder.start(m_file));
    QPointer<FileRenameAvailabilityChecker> checker =
        CommonSDKTools::waitUntilFileAvailableForRenameAsync(m_file, 20000, this);
    QSignalSpy finished(checker.data(), &FileRenameAvailabilityChecker::checkFinished);
    QTest::qWait(300);
    QCOMPARE(finished.size(), 0);
    holder.release();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    // The arguments are the path, whether the file is available, and whether the time ran out.
    QCOMPARE(finished.at(0), (QVariantList{m_file, true, false}));
    QTRY_VERIFY(checker.isNull());
}

void TestRenameAvailability::checkerReportsTimeOut()
{
    FileHolder holder;
    QVERIFY(holder.start(m_file));
    QPointer<FileRenameAvailabilityChecker> checker =
        CommonSDKTools::waitUntilFileAvailableForRenameAsync(m_file, 100, this);
    QSignalSpy finished(checker.data(), &FileRenameAvailabilityChecker::checkFinished);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(finished.at(0), (QVariantList{m_file, false, true}));
    QTRY_VERIFY(checker.isNull());
}

// The second call is refused during the call itself, as no event loop runs before the count is
// checked. Unlike a refused first start, this refusal must leave the checker alive, because the
// first check still has to report and then end it.
void TestRenameAvailability::secondStartIsRejectedButFirstFinishes()
{
    QPointer<FileRenameAvailabilityChecker> checker = new FileRenameAvailabilityChecker(this);
    QSignalSpy rejected(checker.data(), &FileRenameAvailabilityChecker::checkRejected);
    QSignalSpy finished(checker.data(), &FileRenameAvailabilityChecker::checkFinished);
    checker->startCheckAsync(m_file, 1000);
    checker->startCheckAsync(m_file, 1000);
    QCOMPARE(rejected.size(), 1);
    QCOMPARE(rejected.at(0).at(1).toString(), QStringLiteral("check already started"));
    QVERIFY(!checker.isNull());
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0), (QVariantList{m_file, true, false}));
    QTRY_VERIFY(checker.isNull());
}

QTEST_GUILESS_MAIN(TestRenameAvailability)
#include "tst_renameavailability.moc"
