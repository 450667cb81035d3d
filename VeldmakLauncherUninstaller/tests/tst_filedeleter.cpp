// The deletion worker and its deleter: the order of the walk, what is reported for missing and
// failing entries, links, hidden entries, cancelling, and the end only after the thread.
#include "FileDeleteWorker.h"
#include "FileDeleter.h"

#include "FolderFdPath.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <functional>
#include <memory>

#include <unistd.h>

namespace {

// One reported signal, in the order they arrived: "progress 1/4 <path>", "error <path> <message>",
// "finished".
using Report = QString;

// Removal calls that fail for one path and may run something first.
class SeamOperations : public SafeRemoval::FileOperations
{
public:
    // Compared as a full path, so the tests prefix the tree's root; it stays empty when no removal
    // is to fail.
    QString failing;
    // Runs once, at the first removal call. The list is complete by then, so a change made here
    // falls between the walk and the deletion.
    std::function<void()> beforeFirst;

    int unlinkAt(int folderFd, const char *name, int flags) const override
    {
        // The hook is copied and cleared before it is called, so later removals skip it and the
        // running function is not destroyed under itself. The override is const, hence the cast;
        // it is allowed because the tests' operations are not const objects.
        if (beforeFirst) {
            auto once = beforeFirst;
            const_cast<SeamOperations *>(this)->beforeFirst = nullptr;
            once();
        }
        // The worker names an entry by its open folder and its name in it, so the full path is
        // rebuilt for the comparison. A refusal looks like unlinkat's own: -1 with errno set.
        if (pathAtFolderFd(folderFd, name) == failing) {
            errno = EACCES;
            return -1;
        }
        return SafeRemoval::FileOperations::unlinkAt(folderFd, name, flags);
    }
};

// Runs a worker on this thread and keeps what it reported, paths shown relative to root.
QStringList runWorker(FileDeleteWorker &worker, const QString &root)
{
    // startDelete works on the calling thread and these connections are direct, so the list is
    // complete when it returns. The lambdas refer to locals of this function, so the worker must
    // not emit again afterwards.
    QStringList reports;
    const auto relative = [&root](const QString &path) { return QDir(root).relativeFilePath(path); };
    QObject::connect(&worker, &FileDeleteWorker::progress, [&](int current, int total, const QString &path) {
        reports << QStringLiteral("progress %1/%2 %3").arg(current).arg(total).arg(relative(path));
    });
    QObject::connect(&worker, &FileDeleteWorker::error, [&](const QString &path, const QString &message) {
        reports << QStringLiteral("error %1 %2").arg(relative(path), message);
    });
    QObject::connect(&worker, &FileDeleteWorker::finished, [&] { reports << QStringLiteral("finished"); });
    worker.startDelete();
    return reports;
}

void makeFile(const QString &path)
{
    // Writing the file does not depend on its folder being there already: the missing parents are
    // made first.
    QDir().mkpath(QFileInfo(path).path());
    QVERIFY(TestEnvironment::writeFile(path, "x"));
}

// A holding b.txt and c/d.txt.
QString makeTreeA(const QString &root)
{
    makeFile(root + QStringLiteral("/A/b.txt"));
    makeFile(root + QStringLiteral("/A/c/d.txt"));
    return root + QStringLiteral("/A");
}

bool present(const QString &path)
{
    // exists() follows a link and is false when its target is missing, so a dangling link is asked
    // for separately.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

// Each test works in an environment of its own, made in init and dropped in cleanup, so trees,
// links and the home folder of one test do not reach the next.
class FileDeleterTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void reports_data();
    void reports();
    void linkToAFolderOutside();
    void folderSwappedForALinkAfterTheWalk();
    void mountInsideTheTree_data();
    void mountInsideTheTree();
    void hiddenEntriesAndBrokenLinks();
    void cancelledWalkListsNothing();
    void protectedFolderRefused();
    void deleterEndsAfterItsThread();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

void FileDeleterTest::init()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
}

void FileDeleterTest::cleanup()
{
    m_env.reset();
}

void FileDeleterTest::reports_data()
{
    QTest::addColumn<QString>("given");     // "A", "" (nothing), "gone" (a missing path)
    QTest::addColumn<QString>("failing");   // relative path whose removal fails
    QTest::addColumn<QString>("vanishing"); // relative path removed behind the worker's back
    QTest::addColumn<bool>("continueOnError");
    QTest::addColumn<QStringList>("expected");

    // A and its contents make four entries. A folder comes after what it holds, because only an
    // empty folder can be removed: c/d.txt before c, and A last.
    const QStringList all{"progress 1/4 A/c/d.txt", "progress 2/4 A/c", "progress 3/4 A/b.txt", "progress 4/4 A",
                          "finished"};
    QTest::newRow("order") << "A" << "" << "" << false << all;
    QTest::newRow("empty list") << "" << "" << "" << false << QStringList{"finished"};
    QTest::newRow("missing when given") << "gone" << "" << "" << false << QStringList{"finished"};
    // b.txt is removed when the deletion of d.txt begins, so it is already counted in the total of
    // 4. A missing entry gives an error and no progress step, which is why A is reported as 3/4
    // and 4/4 never comes.
    QTest::newRow("vanished between walk and deletion")
        << "A" << "" << "A/b.txt" << true
        << QStringList{"progress 1/4 A/c/d.txt", "progress 2/4 A/c", "error A/b.txt Path not found",
                       "progress 3/4 A", "finished"};
    // A failed removal still takes its progress step, after the error. Without continueOnError
    // nothing else is tried, yet finished is reported all the same.
    QTest::newRow("failure stops")
        << "A" << "A/c/d.txt" << "" << false
        << QStringList{"error A/c/d.txt Failed to delete file", "progress 1/4 A/c/d.txt", "finished"};
    // The refused d.txt keeps c from being empty, and c in turn keeps A, so one refusal gives
    // three errors. b.txt still goes, and the count reaches 4/4 because failed entries are counted
    // too.
    QTest::newRow("failure goes on")
        << "A" << "A/c/d.txt" << "" << true
        << QStringList{"error A/c/d.txt Failed to delete file", "progress 1/4 A/c/d.txt",
                       "error A/c Failed to remove folder", "progress 2/4 A/c", "progress 3/4 A/b.txt",
                       "error A Failed to remove folder", "progress 4/4 A", "finished"};
}

void FileDeleterTest::reports()
{
    QFETCH(QString, given);
    QFETCH(QString, failing);
    QFETCH(QString, vanishing);
    QFETCH(bool, continueOnError);
    QFETCH(QStringList, expected);
    const QString root = m_env->path(QStringLiteral("tree"));
    makeTreeA(root);
    SeamOperations operations;
    if (!failing.isEmpty())
        operations.failing = root + QLatin1Char('/') + failing;
    // The path is copied into the hook, which runs later, inside the worker.
    if (!vanishing.isEmpty())
        operations.beforeFirst = [path = root + QLatin1Char('/') + vanishing] { QFile::remove(path); };
    // An empty name must give an empty list; joined to the root it would name the whole tree
    // instead.
    const QStringList paths = given.isEmpty() ? QStringList{} : QStringList{root + QLatin1Char('/') + given};

    FileDeleteWorker worker(paths, continueOnError, &operations);
    QCOMPARE(runWorker(worker, root), expected);
    // Only the rows that start from A and refuse nothing can end with the folder gone; this
    // includes the one where b.txt vanished.
    if (expected.last() == QLatin1String("finished") && failing.isEmpty() && given == QLatin1String("A"))
        QVERIFY(!present(root + QStringLiteral("/A")));
}

void FileDeleterTest::linkToAFolderOutside()
{
    const QString outside = m_env->path(QStringLiteral("outside"));
    makeFile(outside + QStringLiteral("/keep.txt"));
    const QString folder = m_env->path(QStringLiteral("game"));
    makeFile(folder + QStringLiteral("/data.bin"));
    QVERIFY(QFile::link(outside, folder + QStringLiteral("/linked")));

    // The link counts as a single entry, so the total is 3: linked, data.bin and the folder. A
    // walk that followed it would list keep.txt as well and delete it outside the tree.
    FileDeleteWorker worker({folder}, false);
    const QStringList reports = runWorker(worker, m_env->root());
    QCOMPARE(reports, (QStringList{"progress 1/3 game/linked", "progress 2/3 game/data.bin", "progress 3/3 game",
                                   "finished"}));
    QVERIFY(!present(folder));
    QVERIFY(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));
}

void FileDeleterTest::folderSwappedForALinkAfterTheWalk()
{
    // A holds b/one.txt and c/two.txt; once the list is made and the first removal starts, c
    // is moved away and a link to a folder outside the tree stands in its place.
    const QString outside = m_env->path(QStringLiteral("outside"));
    // The file outside has the same name as the one in c, so a removal that went by path through
    // the new link would hit it.
    makeFile(outside + QStringLiteral("/two.txt"));
    const QString root = m_env->path(QStringLiteral("tree"));
    makeFile(root + QStringLiteral("/A/b/one.txt"));
    makeFile(root + QStringLiteral("/A/c/two.txt"));
    const QString moved = m_env->path(QStringLiteral("moved"));
    SeamOperations operations;
    bool swapped = false;
    operations.beforeFirst = [&] {
        swapped = QDir().rename(root + QStringLiteral("/A/c"), moved)
                  && QFile::link(outside, root + QStringLiteral("/A/c"));
    };

    FileDeleteWorker worker({root + QStringLiteral("/A")}, true, &operations);
    const QStringList reports = runWorker(worker, root);
    // Without this check the test could pass although the swap never took place.
    QVERIFY(swapped);
    QVERIFY2(QFileInfo::exists(outside + QStringLiteral("/two.txt")), qPrintable(reports.join(QLatin1Char('\n'))));
    QVERIFY(QFileInfo::exists(moved + QStringLiteral("/two.txt")));
    QVERIFY(!present(root + QStringLiteral("/A/b")));
    // The listed two.txt is neither reached through the link nor looked for in the moved folder:
    // it is reported as failed, and both files of that name survive.
    QVERIFY(reports.contains(QStringLiteral("error A/c/two.txt Failed to delete file")));
    QCOMPARE(reports.last(), QStringLiteral("finished"));
}

void FileDeleterTest::mountInsideTheTree_data()
{
    QTest::addColumn<QStringList>("mount"); // mount(8)'s arguments before the mount point
    // The data function runs before init, when there is no environment to take a path from, so
    // OUTSIDE stands for the folder until the test replaces it. A bind mount can share the device
    // number of the tree around it, which a tmpfs does not, so the two rows differ in how a mount
    // can be recognised.
    QTest::newRow("bind mount") << QStringList{"--bind", "OUTSIDE"};
    QTest::newRow("another file system") << QStringList{"-t", "tmpfs", "tmpfs"};
}

void FileDeleterTest::mountInsideTheTree()
{
    QFETCH(QStringList, mount);
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        QSKIP("no unshare(1) here to make a mount namespace");
    const QString outside = m_env->path(QStringLiteral("outside"));
    makeFile(outside + QStringLiteral("/keep.txt"));
    const QString root = m_env->path(QStringLiteral("tree"));
    makeFile(root + QStringLiteral("/A/data.bin"));
    const QString mountPoint = root + QStringLiteral("/A/mounted");
    // mount needs an existing folder to mount on.
    QVERIFY(QDir().mkpath(mountPoint));
    mount.replaceInStrings(QStringLiteral("OUTSIDE"), outside);
    // The mount exists only in the child's namespace and goes with it; the script reports
    // whether the mounted folder's file is still there when the worker is done.
    const QString script = QStringLiteral(
        "target=\"$1\"; helper=\"$2\"; tree=\"$3\"; shift 3\n"
        "mount \"$@\" \"$target\" || exit 77\n"
        "[ -f \"$target/keep.txt\" ] || echo kept > \"$target/keep.txt\"\n"
        "\"$helper\" \"$tree\"\n"
        "[ -f \"$target/keep.txt\" ] && echo \"mounted file kept\"\n"
        "exit 0\n");
    // Root may make a mount namespace as it is; another user needs a user namespace with it.
    const QStringList namespaces = ::geteuid() == 0 ? QStringList{QStringLiteral("-m")} : QStringList{QStringLiteral("-rm")};
    // In the script sh is $0, the mount point $1, the helper $2 and the tree $3; after the shift,
    // what is left in "$@" are the row's mount arguments. Private propagation keeps the mount from
    // showing up outside the child's namespace.
    QProcess child;
    child.start(unshare, namespaces + QStringList{QStringLiteral("--propagation"), QStringLiteral("private"),
                                                  QStringLiteral("/bin/sh"), QStringLiteral("-c"), script,
                                                  QStringLiteral("sh"), mountPoint,
                                                  TestEnvironment::testBinDir() + QStringLiteral("/filedeleter_helper"),
                                                  root + QStringLiteral("/A")}
                                + mount);
    QVERIFY(child.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError()).trimmed();
    // 77 is the script's own code for a failed mount. Any other failure without output is taken as
    // unshare not being able to make the namespace; both skip the test.
    if (child.exitCode() == 77 || (child.exitCode() != 0 && output.isEmpty()))
        QSKIP(qPrintable(QStringLiteral("no mount namespace for this test: ") + errors));
    QCOMPARE(child.exitCode(), 0);
    QVERIFY2(output.contains(QStringLiteral("mounted file kept")), qPrintable(output));
    // In the bind row this is the very file seen through the mount. The tmpfs row's file went with
    // the namespace, so there the script's output is what shows that it was kept.
    QVERIFY(QFileInfo::exists(outside + QStringLiteral("/keep.txt")));
    // What is not behind the mount goes; the folder holding the mount point stays.
    QVERIFY(!present(root + QStringLiteral("/A/data.bin")));
    // Seen from here the mount is gone, and what is left is the plain folder it was mounted on.
    QVERIFY(present(mountPoint));
    // The helper prints full paths, unlike runWorker. A cannot go while it still holds the mount
    // point.
    QVERIFY2(output.contains(QStringLiteral("error ") + root + QStringLiteral("/A Failed to remove folder")),
             qPrintable(output));
}

void FileDeleterTest::hiddenEntriesAndBrokenLinks()
{
    const QString folder = m_env->path(QStringLiteral("launcher"));
    makeFile(folder + QStringLiteral("/.settings"));
    makeFile(folder + QStringLiteral("/.cache/blob"));
    // The link's target does not exist, so a walk that asked exists() would pass it over and the
    // folder would never become empty.
    QVERIFY(QFile::link(m_env->path(QStringLiteral("nowhere")), folder + QStringLiteral("/dangling")));

    FileDeleteWorker worker({folder}, false);
    const QStringList reports = runWorker(worker, m_env->root());
    // Five entries and the end: blob, .cache, .settings, dangling and the launcher folder each
    // give one progress line, then comes finished.
    QCOMPARE(reports.size(), 6);
    QCOMPARE(reports.last(), QStringLiteral("finished"));
    QVERIFY(!present(folder));
}

void FileDeleterTest::cancelledWalkListsNothing()
{
    const QString root = m_env->path(QStringLiteral("tree"));
    const QString folder = makeTreeA(root);
    FileDeleteWorker worker({folder}, false);
    // Cancelling before the start must hold: neither the walk called directly nor startDelete
    // afterwards clears it. The run still reports finished, so whoever waits for the end is not
    // left waiting.
    worker.cancel();
    QStringList listed;
    worker.collectPaths(folder, listed);
    QVERIFY(listed.isEmpty());
    QCOMPARE(runWorker(worker, root), QStringList{"finished"});
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/c/d.txt")));
}

void FileDeleterTest::protectedFolderRefused()
{
    // HOME is the test's own folder: a protected one whatever it holds.
    const QString home = QDir::homePath();
    makeFile(home + QStringLiteral("/precious.txt"));
    // The refusal is silent: even with continueOnError there is no error and no progress, only
    // finished.
    FileDeleteWorker worker({home}, true);
    QCOMPARE(runWorker(worker, m_env->root()), QStringList{"finished"});
    QVERIFY(QFileInfo::exists(home + QStringLiteral("/precious.txt")));
    QFile::remove(home + QStringLiteral("/precious.txt"));
}

void FileDeleterTest::deleterEndsAfterItsThread()
{
    const QString root = m_env->path(QStringLiteral("tree"));
    const QString folder = makeTreeA(root);
    // The removals run on the worker's thread, which the seam takes note of.
    QPointer<QThread> workerThread;
    // Declared before the deleter, so it is destroyed after it; the deleter works with a pointer
    // to it.
    SeamOperations operations;
    operations.beforeFirst = [&workerThread] { workerThread = QThread::currentThread(); };
    FileDeleter deleter(nullptr, &operations);
    int progressCount = 0;
    bool threadEndedFirst = false;
    connect(&deleter, &FileDeleter::progress, this, [&](int, int, const QString &) {
        // The signal has to arrive on the test's thread, although the removals behind it run on
        // the worker's.
        QCOMPARE(QThread::currentThread(), thread());
        ++progressCount;
    });
    QSignalSpy finished(&deleter, &FileDeleter::finished);
    connect(&deleter, &FileDeleter::finished, this, [&] {
        // The pointer turns null if the thread object is deleted, so this holds only when a
        // separate thread did the removal, has ended, and still exists as finished arrives.
        threadEndedFirst = workerThread && workerThread != thread() && workerThread->isFinished();
    });
    deleter.start({folder}, false);
    // The deleter's signals cross threads and need a running event loop, which this wait provides;
    // a plain comparison right after start would come too early.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QVERIFY(threadEndedFirst);
    QCOMPARE(progressCount, 4);
    QVERIFY(!present(folder));
}

// Runs with a QCoreApplication, so no display is needed, while the event loop the deleter test
// relies on is there.
QTEST_GUILESS_MAIN(FileDeleterTest)
#include "tst_filedeleter.moc"
