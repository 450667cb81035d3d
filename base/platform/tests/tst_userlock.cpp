/*
 * Checks that a lock taken by name excludes a second holder, both inside one process and against a
 * child process, and that waiting for it is bounded. Each test builds its TestEnvironment before
 * it touches a lock, because lock files live under that environment's runtime folder. State held
 * by the child is polled through waitHeld, since it changes at moments the test can't control.
 */
#include "platform/UserLock.h"

#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>

class TestUserLock : public QObject
{
    Q_OBJECT

private slots:
    void lockAndRelease();
    void secondHolderInProcessIsRefused();
    void namespacePrefixBecomesAFileName();
    void otherProcessHoldsUntilItDies();
    void boundedWaitGivesUp();

private:
    static bool waitHeld(const QString &name, bool held);
};

bool TestUserLock::waitHeld(const QString &name, bool held)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000) {
        if (UserLock::isHeld(name) == held)
            return true;
        QTest::qWait(20);
    }
    return false;
}

void TestUserLock::lockAndRelease()
{
    TestEnvironment env;
    UserLock lock("VeldmarkLauncherGlobal_Launcher_SingleInstance_Mutex");
    QVERIFY(lock.tryLock());
    QVERIFY(lock.isLocked());
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(lock.lockFilePath()).constData(), &st), 0);
    // The mask drops the file type bits, so only the owner's read and write permission may remain.
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QVERIFY(UserLock::isHeld("VeldmarkLauncherGlobal_Launcher_SingleInstance_Mutex"));
    lock.unlock();
    QVERIFY(!UserLock::isHeld("VeldmarkLauncherGlobal_Launcher_SingleInstance_Mutex"));
}

void TestUserLock::secondHolderInProcessIsRefused()
{
    TestEnvironment env;
    UserLock first("same");
    UserLock second("same");
    QVERIFY(first.tryLock());
    QVERIFY(!second.tryLock(50));
    // An empty error string tells plain contention apart from a failure to use the lock file.
    QVERIFY(second.errorString().isEmpty());
    first.unlock();
    QVERIFY(second.tryLock());
}

void TestUserLock::namespacePrefixBecomesAFileName()
{
    TestEnvironment env;
    // The backslash becomes an underscore, so the name yields one file instead of a path.
    const QString file = UserLock::lockFileFor("Global\\VeldmarkLauncherGlobal_QeUniqueDeviceId_Mutex");
    QCOMPARE(QFileInfo(file).fileName(), QStringLiteral("Global_VeldmarkLauncherGlobal_QeUniqueDeviceId_Mutex.lock"));
    QCOMPARE(QFileInfo(file).absolutePath(), env.path("xdg-runtime/VeldmarkLauncherGlobal"));
}

void TestUserLock::otherProcessHoldsUntilItDies()
{
    TestEnvironment env;
    const QString name = "held-by-child";
    UserLock probe(name);
    QVERIFY(probe.tryLock());
    probe.unlock(); // the file exists now; the child locks the same file
    QProcess child;
    // With --close, sleep does not inherit the lock descriptor. Otherwise killing flock would
    // leave sleep holding the lock for the rest of its 30 seconds.
    child.start("flock", {"--close", probe.lockFilePath(), "sleep", "30"});
    QVERIFY(child.waitForStarted());
    // waitForStarted proves only that flock runs, not that it has the lock yet.
    QVERIFY(waitHeld(name, true));
    UserLock mine(name);
    QVERIFY(!mine.tryLock(100));
    child.kill();
    child.waitForFinished();
    QVERIFY(waitHeld(name, false));
    QVERIFY(mine.tryLock());
}

void TestUserLock::boundedWaitGivesUp()
{
    TestEnvironment env;
    UserLock holder("busy");
    QVERIFY(holder.tryLock());
    UserLock waiter("busy");
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!waiter.tryLock(200));
    QVERIFY(timer.elapsed() >= 200);
}

QTEST_GUILESS_MAIN(TestUserLock)
#include "tst_userlock.moc"
