/*
 * Checks the process queries against live processes: the test program itself, /bin/sleep children
 * and a Python child that holds a file open. A typical test starts a child, waits for a sign that
 * it has reached the wanted state, asks ProcessTable about it by pid, image path or file path,
 * then ends the child. The two file queries differ on one point pinned down here: holdersOf leaves
 * out the calling process, while heldOpen counts it. Children, files and folders are locals of
 * their test, so the tests share no state.
 */
#include "platform/ProcessTable.h"

#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <csignal>

class TestProcessTable : public QObject
{
    Q_OBJECT

private slots:
    void seesItselfWithItsImage();
    void treeHoldsChildren();
    void killChecksTheImageFirst();
    void holdersAreOtherProcessesWithTheFileOpen();
    void heldOpenCountsEveryProcessInOnePass();
    void runningImagesAreTheLiveOnes();
};

void TestProcessTable::seesItselfWithItsImage()
{
    const qint64 self = QCoreApplication::applicationPid();
    // Symbolic links are resolved in the expected path, so a build folder reached through a link
    // still compares equal.
    const QString image = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
    QCOMPARE(ProcessTable::imagePath(self), image);
    bool found = false;
    const QList<ProcessTable::Entry> entries = ProcessTable::snapshot();
    for (const ProcessTable::Entry &entry : entries)
        found = found || (entry.pid == self && entry.imagePath == image);
    QVERIFY(found);
    QVERIFY(ProcessTable::isRunning(self));
    // A pid no process can have gives an empty path.
    QVERIFY(ProcessTable::imagePath(-5).isEmpty());
}

void TestProcessTable::treeHoldsChildren()
{
    QProcess child;
    child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    QVERIFY(child.waitForStarted());
    // The snapshot must come after waitForStarted, or the child could be missing from it.
    const QList<qint64> tree = ProcessTable::tree(QCoreApplication::applicationPid(), ProcessTable::snapshot());
    // The root of the tree is part of the result and comes first.
    QCOMPARE(tree.first(), QCoreApplication::applicationPid());
    QVERIFY(tree.contains(child.processId()));
    child.kill();
    child.waitForFinished();
}

void TestProcessTable::killChecksTheImageFirst()
{
    QProcess child;
    child.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    QVERIFY(child.waitForStarted());
    const qint64 pid = child.processId();
    // The image path guards against a reused pid. A mismatch returns false, and the 50 ms wait
    // that follows proves the child was left running.
    QVERIFY(!ProcessTable::kill(pid, QStringLiteral("/nowhere/sleep")));
    QVERIFY(!ProcessTable::waitForExit(pid, 50));
    // The path is read from the table because /bin/sleep may itself be a link to another file.
    QVERIFY(ProcessTable::kill(pid, ProcessTable::imagePath(pid)));
    QVERIFY(ProcessTable::waitForExit(pid, 5000)); // still our unreaped child: a zombie is ended
    // Reaps the child; CrashExit then shows that a signal ended it, not the end of its 30 seconds.
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
}

void TestProcessTable::holdersAreOtherProcessesWithTheFileOpen()
{
    TestEnvironment env;
    const QString path = env.path("held.bin");
    QVERIFY(TestEnvironment::writeFile(path, "x"));
    // This handle stays open to the end of the test, so the empty results here and after the
    // holder has ended show that the own process is left out.
    QFile own(path);
    QVERIFY(own.open(QIODevice::ReadOnly));
    QVERIFY(ProcessTable::holdersOf(path).isEmpty());

    QProcess holder;
    holder.start(TestEnvironment::python(),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys\nf = open(sys.argv[1])\nprint('held', flush=True)\nsys.stdin.readline()\n"),
                  path});
    // The script prints after its open() and flushes, so output here means the file is already
    // held. It then blocks on stdin and keeps the file open.
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(ProcessTable::holdersOf(path), QList<qint64>{holder.processId()});
    QVERIFY(ProcessTable::holdersOf(env.path("missing")).isEmpty());
    // End of input lets readline() return, so the script ends by itself and its handle closes.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(5000));
    QVERIFY(ProcessTable::holdersOf(path).isEmpty());
}

void TestProcessTable::heldOpenCountsEveryProcessInOnePass()
{
    TestEnvironment env;
    const QString own = env.path("own.bin");
    const QString other = env.path("other.bin");
    const QString free = env.path("free.bin");
    for (const QString &path : {own, other, free})
        QVERIFY(TestEnvironment::writeFile(path, "x"));
    const QString missing = env.path("missing");
    // Two of the four must stay out of the results: free exists but is not opened, and missing has
    // no file.
    const QStringList paths{own, other, free, missing};
    QVERIFY(ProcessTable::heldOpen(paths).isEmpty());

    QFile ownFile(own);
    QVERIFY(ownFile.open(QIODevice::ReadOnly));
    // Unlike with holdersOf, the own handle counts.
    QCOMPARE(ProcessTable::heldOpen(paths), QSet<QString>{own});

    QProcess holder;
    holder.start(TestEnvironment::python(),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys\nf = open(sys.argv[1])\nprint('held', flush=True)\nsys.stdin.readline()\n"),
                  other});
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(ProcessTable::heldOpen(paths), (QSet<QString>{own, other}));
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(5000));
    ownFile.close();
    QVERIFY(ProcessTable::heldOpen(paths).isEmpty());
    QVERIFY(ProcessTable::heldOpen({}).isEmpty());
}

void TestProcessTable::runningImagesAreTheLiveOnes()
{
    TestEnvironment env;
    QVERIFY(QDir().mkpath(env.path("a")) && QDir().mkpath(env.path("b")));
    // Both copies are named waiter, so a match by file name alone would report b as well when a
    // runs.
    const QString a = QFileInfo(env.path("a")).canonicalFilePath() + QStringLiteral("/waiter");
    const QString b = QFileInfo(env.path("b")).canonicalFilePath() + QStringLiteral("/waiter");
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), a) && QFile::copy(QStringLiteral("/bin/sleep"), b));
    const QSet<QString> paths{a, b, env.path("missing/waiter")};
    QVERIFY(ProcessTable::runningImages(paths).isEmpty());

    QProcess child;
    child.start(a, {QStringLiteral("30")});
    QVERIFY(child.waitForStarted());
    QCOMPARE(ProcessTable::runningImages(paths), QSet<QString>{a});
    // Its file removed, the image still runs from the path it was started from.
    QVERIFY(QFile::remove(a));
    QCOMPARE(ProcessTable::runningImages(paths), QSet<QString>{a});
    // Ended but not yet reaped: a zombie runs nothing.
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(ProcessTable::waitForExit(child.processId(), 5000));
    QVERIFY(ProcessTable::runningImages(paths).isEmpty());
    // Reaps the zombie, which has to stay unreaped until the check above is done.
    QVERIFY(child.waitForFinished());
    QVERIFY(ProcessTable::runningImages({}).isEmpty());
}

QTEST_GUILESS_MAIN(TestProcessTable)
#include "tst_processtable.moc"
