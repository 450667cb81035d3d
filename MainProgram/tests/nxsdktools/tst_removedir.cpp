// Whole-folder removal: hidden read-only entries, paths past the system's length limit, links
// to the outside, an entry that cannot go (through the removal's call seam: the tests may run
// as root, whom permissions do not stop), keep and continue, and the folders it refuses.
#include "NxSDKTools/NxSDKTools.h"

#include "MessageLog.h"
#include "SysRootFixture.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

// Refuses to remove the entries of one name, as a locked or protected file would.
class RefusingOperations : public SafeRemoval::FileOperations
{
public:
    explicit RefusingOperations(QByteArray name)
        : m_name(std::move(name))
    {
    }

    int unlinkAt(int folderFd, const char *name, int flags) const override
    {
        // The name is the bare entry name relative to folderFd, not a path, so an entry of this
        // name is refused in whatever folder it lies.
        if (m_name == name) {
            // Follows the system call's convention of -1 with errno set, because the removal takes
            // the error code for its log from errno.
            errno = EACCES;
            return -1;
        }
        // All other names go through the real call, so the rest of the tree is really removed
        // around the refused entry.
        return SafeRemoval::FileOperations::unlinkAt(folderFd, name, flags);
    }

private:
    QByteArray m_name;
};

bool makeFile(const QString &path, const QByteArray &data = "data")
{
    // The parent folders are made as well; the tests rely on this when they write straight into
    // nested folders.
    return TestEnvironment::writeFile(path, data);
}

bool exists(const QString &path)
{
    const QFileInfo info(path);
    // QFileInfo::exists follows links and gives false for a dangling one, so the link itself is
    // asked for separately.
    return info.exists() || info.isSymLink();
}

// A chain of folders whose full path passes 4096 bytes, made relative to descriptors, with a
// file at the bottom.
bool makeDeepTree(const QString &root, int *depth)
{
    if (!QDir().mkpath(root))
        return false;
    // From here on the tree is built from one folder descriptor to the next, because a system call
    // given the full path would fail once it passes the limit.
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const QByteArray name(200, 'd');
    qsizetype length = root.size();
    *depth = 0;
    // Each level adds 201 bytes, the name and a slash. With a root of 60 bytes, 20 levels give
    // 4080 and the next gives 4281, which ends the loop at depth 21.
    while (fd >= 0 && length <= 4200) {
        if (::mkdirat(fd, name.constData(), 0755) != 0)
            break;
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        // Only the descriptor of the deepest folder stays open. If openat failed, fd is now -1,
        // which ends the loop and is caught by the check after it.
        fd = next;
        length += name.size() + 1;
        ++*depth;
    }
    if (fd < 0)
        return false;
    // The file is created read-only, so the removal meets such an entry at the bottom of the tree
    // too.
    const int file = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0444);
    ::close(fd);
    if (file < 0)
        return false;
    ::close(file);
    // If mkdirat failed early the loop ended with a shorter path, and the caller must not take
    // that tree for one past the limit.
    return length > 4096;
}

} // namespace

class TestRemoveDir : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void hiddenReadOnlyEntries_data();
    void hiddenReadOnlyEntries();
    void pathLongerThanTheLimit();
    void linksGoTheirTargetsStay_data();
    void linksGoTheirTargetsStay();
    void failingEntry_data();
    void failingEntry();
    void failingEntryIsLogged();
    void keepLeavesTheEmptiedFolder();
    void missingFolder();
    void refusedFolders_data();
    void refusedFolders();
    void longPathPrefixIsDropped();
    void stopsAtAMountPoint();

private:
    QString work(const QString &relative = QString()) const;

    std::unique_ptr<TestEnvironment> m_env;
};

void TestRemoveDir::init()
{
    m_env = std::make_unique<TestEnvironment>();
}

void TestRemoveDir::cleanup()
{
    // Nothing of a failed row may stay read-only for the temporary folder's own removal.
    QDir(work()).removeRecursively();
    m_env.reset();
}

QString TestRemoveDir::work(const QString &relative) const
{
    // Everything the tests create goes below one "work" folder, which lets cleanup clear it in a
    // single step.
    return relative.isEmpty() ? m_env->path("work") : m_env->path("work/" + relative);
}

void TestRemoveDir::hiddenReadOnlyEntries_data()
{
    QTest::addColumn<bool>("continueOnErrors");
    QTest::addColumn<bool>("keep");
    // The number of workers is the last argument of the removal; the rows with 4 expect the same
    // end result as those with 1.
    QTest::addColumn<int>("workers");
    QTest::newRow("plain") << false << false << 1;
    QTest::newRow("continue") << true << false << 1;
    QTest::newRow("keep") << false << true << 1;
    QTest::newRow("continue and keep") << true << true << 1;
    QTest::newRow("plain, 4 threads") << false << false << 4;
    QTest::newRow("keep, 4 threads") << false << true << 4;
}

void TestRemoveDir::hiddenReadOnlyEntries()
{
    QFETCH(bool, continueOnErrors);
    QFETCH(bool, keep);
    QFETCH(int, workers);
    const QString root = work("tree");
    QVERIFY(makeFile(root + "/.hidden/read-only.txt"));
    QVERIFY(makeFile(root + "/visible.txt"));
    QVERIFY(QFile::setPermissions(root + "/.hidden/read-only.txt", QFile::ReadOwner | QFile::ReadUser));
    // The modes are set after the files are made, since a folder with 0555 takes no new entries
    // from an ordinary user. Nor does it let entries go, so the removal must give itself write
    // access first.
    QVERIFY(::chmod(QFile::encodeName(root + "/.hidden").constData(), 0555) == 0);
    QVERIFY(::chmod(QFile::encodeName(root).constData(), 0555) == 0);
    QVERIFY(NxSDKTools::removeDirectoryLongPathRecursively(root, continueOnErrors, keep, nullptr, workers));
    // With keep the tree's own folder stays and has to be empty, hidden entries included; without
    // it the folder goes as well.
    QCOMPARE(exists(root), keep);
    if (keep)
        QVERIFY(QDir(root).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

void TestRemoveDir::pathLongerThanTheLimit()
{
    const QString root = work("deep");
    int depth = 0;
    QVERIFY(makeDeepTree(root, &depth));
    // At 201 bytes a level about 20 levels are needed to pass 4096 bytes, so a smaller depth would
    // mean that the tree is not what the test needs.
    QVERIFY(depth >= 20);
    // The deepest entries cannot be reached by their full path in one system call, so this
    // succeeds only if the removal works relative to open folders.
    QVERIFY(NxSDKTools::removeDirectoryLongPathRecursively(root, false, false));
    QVERIFY(!exists(root));
}

void TestRemoveDir::linksGoTheirTargetsStay_data()
{
    QTest::addColumn<bool>("continueOnErrors");
    QTest::addColumn<bool>("keep");
    QTest::addColumn<int>("workers");
    QTest::newRow("plain") << false << false << 1;
    QTest::newRow("continue and keep") << true << true << 1;
    QTest::newRow("plain, 4 threads") << false << false << 4;
}

void TestRemoveDir::linksGoTheirTargetsStay()
{
    QFETCH(bool, continueOnErrors);
    QFETCH(bool, keep);
    QFETCH(int, workers);
    const QString outside = work("outside");
    QVERIFY(makeFile(outside + "/keep.txt"));
    // A file one level deeper shows damage if the removal goes through the folder link and on into
    // its subfolders.
    QVERIFY(makeFile(outside + "/inner/keep-too.txt"));
    const QString root = work("tree");
    QVERIFY(makeFile(root + "/own.txt"));
    QVERIFY(QFile::link(outside, root + "/to-folder"));
    // Made by hand because QFile::link does not create missing parent folders.
    QVERIFY(QDir().mkpath(root + "/sub"));
    QVERIFY(QFile::link(outside + "/keep.txt", root + "/sub/to-file"));
    // The target does not exist, so a removal that looks at the target instead of the link would
    // take this entry for missing.
    QVERIFY(QFile::link(work("nowhere"), root + "/dangling"));
    QVERIFY(NxSDKTools::removeDirectoryLongPathRecursively(root, continueOnErrors, keep, nullptr, workers));
    QCOMPARE(exists(root), keep);
    // Needed for the rows with keep, where the root still exists and its absence cannot prove that
    // the link is gone.
    QVERIFY(!exists(root + "/to-folder"));
    QVERIFY(QFile::exists(outside + "/keep.txt"));
    QVERIFY(QFile::exists(outside + "/inner/keep-too.txt"));
}

void TestRemoveDir::failingEntry_data()
{
    QTest::addColumn<bool>("continueOnErrors");
    QTest::addColumn<bool>("keep");
    // The empty string stands for the tree's own folder, the others for paths below it.
    QTest::addColumn<QStringList>("left"); // what is still there afterwards, below the tree
    // Entries go in name order: "a.txt", then the folder "b" with "locked.bin" before
    // "x.txt", then "c.txt".
    QTest::addColumn<int>("workers");
    // "a.txt" went before the failure. "b/x.txt" and "c.txt" come after it in name order and are
    // left untouched. This exact rest depends on the order, so the stop rows use one worker.
    QTest::newRow("stop at the first failure") << false << false << QStringList{"", "b", "b/locked.bin", "b/x.txt", "c.txt"} << 1;
    QTest::newRow("stop, keep") << false << true << QStringList{"", "b", "b/locked.bin", "b/x.txt", "c.txt"} << 1;
    // Going on removes all that can go. What stays is the refused file and the folders above it,
    // which cannot be removed while they are not empty.
    QTest::newRow("continue") << true << false << QStringList{"", "b", "b/locked.bin"} << 1;
    QTest::newRow("continue, keep") << true << true << QStringList{"", "b", "b/locked.bin"} << 1;
    // Several threads at once: with continueOnErrors the same rest stays.
    QTest::newRow("continue, 4 threads") << true << false << QStringList{"", "b", "b/locked.bin"} << 4;
    QTest::newRow("continue, keep, 4 threads") << true << true << QStringList{"", "b", "b/locked.bin"} << 4;
}

void TestRemoveDir::failingEntry()
{
    QFETCH(bool, continueOnErrors);
    QFETCH(bool, keep);
    QFETCH(QStringList, left);
    QFETCH(int, workers);
    const QString root = work("tree");
    const QStringList files = {"a.txt", "b/locked.bin", "b/x.txt", "c.txt"};
    for (const QString &file : files)
        QVERIFY(makeFile(root + "/" + file));
    const RefusingOperations refusing("locked.bin");
    // The result is false even when the removal carries on after the failure, so a caller still
    // learns that something was left.
    QVERIFY(!NxSDKTools::removeDirectoryLongPathRecursively(root, continueOnErrors, keep, &refusing, workers));
    // Checked both ways: an entry in "left" must still exist and one not in it must be gone. The
    // entry's name is printed on failure.
    for (const QString &entry : QStringList{"", "a.txt", "b", "b/locked.bin", "b/x.txt", "c.txt"})
        QVERIFY2(exists(entry.isEmpty() ? root : root + "/" + entry) == left.contains(entry), qPrintable(entry));
}

void TestRemoveDir::failingEntryIsLogged()
{
    const QString root = work("tree");
    QVERIFY(makeFile(root + "/b/locked.bin"));
    QVERIFY(makeFile(root + "/c.txt"));
    const RefusingOperations refusing("locked.bin");
    MessageLog log;
    // Continues after errors with the default number of workers, so one refused file leads to a
    // message at each level on the way up.
    QVERIFY(!NxSDKTools::removeDirectoryLongPathRecursively(root, true, false, &refusing));
    // The expected texts come from the system, so the comparison does not depend on its language.
    const QString denied = QString::fromLocal8Bit(std::strerror(EACCES));
    const QString notEmpty = QString::fromLocal8Bit(std::strerror(ENOTEMPTY));
    // The order is part of the check: the file fails first, then its folder "b" because it is not
    // empty, then the parent reports that subfolder, and last the root fails in the same way.
    // "c.txt" goes without a message.
    QCOMPARE(log.lines("[RemoveDir]"),
             (QStringList{"W [RemoveDir] Failed to remove file: " + root + "/b/locked.bin , error code: "
                              + QString::number(EACCES) + " , error message: " + denied,
                          "W [RemoveDir] RemoveDirectory failed: " + root + "/b , error code: "
                              + QString::number(ENOTEMPTY) + " , error message: " + notEmpty,
                          "W [RemoveDir] Failed to remove subdirectory: " + root + "/b",
                          "W [RemoveDir] RemoveDirectory failed: " + root + " , error code: "
                              + QString::number(ENOTEMPTY) + " , error message: " + notEmpty}));
}

void TestRemoveDir::keepLeavesTheEmptiedFolder()
{
    const QString root = work("pso-cache");
    QVERIFY(makeFile(root + "/one.bin"));
    QVERIFY(makeFile(root + "/nested/two.bin"));
    // Both flags together empty a folder that has to go on existing, nested folders included.
    QVERIFY(NxSDKTools::removeDirectoryLongPathRecursively(root, true, true));
    QVERIFY(QFileInfo(root).isDir());
    QVERIFY(QDir(root).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

void TestRemoveDir::missingFolder()
{
    const QString root = work("never-made");
    MessageLog log;
    // A missing folder counts as a failure, not as work already done, and is logged once with the
    // system's error.
    QVERIFY(!NxSDKTools::removeDirectoryLongPathRecursively(root, false, false));
    QCOMPARE(log.lines("[RemoveDir]"),
             QStringList{"W [RemoveDir] FindFirstFileW failed, path: " + root + "/* , error code: "
                         + QString::number(ENOENT) + " , error message: "
                         + QString::fromLocal8Bit(std::strerror(ENOENT))});
}

void TestRemoveDir::refusedFolders_data()
{
    QTest::addColumn<QString>("path"); // "~": the home folder, "@": below the test's root
    QTest::addColumn<QString>("warning");
    // The protected rows are refused because of which folder they name. The last four rows differ:
    // they are refused because the path cannot be opened as a folder to list.
    QTest::newRow("file system root") << "/" << "refusing to remove a protected folder:";
    QTest::newRow("home folder") << "~" << "refusing to remove a protected folder:";
    QTest::newRow("data home") << "@data" << "refusing to remove a protected folder:";
    QTest::newRow("a system folder") << "/usr" << "refusing to remove a protected folder:";
    QTest::newRow("a file") << "@work/file.txt" << "FindFirstFileW failed";
    // The starting path itself must not be a link. Following it would empty the target, which the
    // test checks afterwards.
    QTest::newRow("a link to a folder") << "@work/link" << "FindFirstFileW failed";
    QTest::newRow("empty") << "" << "FindFirstFileW failed";
}

void TestRemoveDir::refusedFolders()
{
    QFETCH(QString, path);
    QFETCH(QString, warning);
    QVERIFY(makeFile(work("file.txt")));
    QVERIFY(makeFile(work("target/inside.txt")));
    QVERIFY(QFile::link(work("target"), work("link")));
    // This file in the home folder would be among the first to go if the refusal did not hold.
    QVERIFY(makeFile(QDir::homePath() + "/home-file.txt"));
    // The home folder and the test root are known only at run time, so the markers are replaced
    // here, not in the table.
    if (path.startsWith('~'))
        path = QDir::homePath() + path.mid(1);
    else if (path.startsWith('@'))
        path = m_env->path(path.mid(1));
    MessageLog log;
    QVERIFY(!NxSDKTools::removeDirectoryLongPathRecursively(path, true, false));
    // Keeping the folder does not make a refused path acceptable: emptying it is refused just as
    // removing it is.
    QVERIFY(!NxSDKTools::removeDirectoryLongPathRecursively(path, true, true));
    // One warning for each of the two calls; more would mean that the removal had started on the
    // entries.
    QVERIFY2(log.lines("[RemoveDir]").size() == 2, qPrintable(log.lines().join('\n')));
    QVERIFY(log.lines("[RemoveDir]").first().contains(warning));
    QVERIFY(QFile::exists(QDir::homePath() + "/home-file.txt"));
    QVERIFY(QFile::exists(work("file.txt")));
    QVERIFY(QFile::exists(work("target/inside.txt")));
    QVERIFY(exists(work("link")));
}

void TestRemoveDir::longPathPrefixIsDropped()
{
    const QString root = work("prefixed");
    QVERIFY(makeFile(root + "/x.txt"));
    QVERIFY(NxSDKTools::removeDirectoryLongPathRecursively("\\\\?\\" + root, false, false));
    QVERIFY(!exists(root));
}

void TestRemoveDir::stopsAtAMountPoint()
{
    const QString root = work("tree");
    QVERIFY(makeFile(root + "/a.txt"));
    QVERIFY(makeFile(root + "/mounted disk/data.bin"));
    QVERIFY(makeFile(root + "/z.txt"));
    // The table says a file system is mounted on the folder inside the tree.
    SysRootFixture sys(m_env->path("sys"));
    // The mount table lists resolved paths, so the folder's canonical path is written there, in
    // case a link leads to the test's root.
    const QString point = QFileInfo(root + "/mounted disk").canonicalFilePath();
    QByteArray escaped = QFile::encodeName(point);
    // Fields in mountinfo are separated by spaces, so a space within a path is written as \040.
    // The reader has to turn it back, or the folder "mounted disk" would not be recognised.
    escaped.replace(" ", "\\040");
    // The second entry gives the folder a device number of its own, 8:33 instead of 254:1. On disk
    // it is an ordinary folder, so the table is what marks it as a mount.
    sys.write("/proc/self/mountinfo", "22 1 254:1 / / rw - ext4 /dev/vda1 rw\n"
                                      "41 22 8:33 / " + escaped + " rw - ext4 /dev/sdc1 rw\n");
    MessageLog log;
    // False even though the removal continues, because the mounted folder stays and the tree
    // cannot go with it.
    QVERIFY(!NxSDKTools::removeDirectoryLongPathRecursively(root, true, false));
    QVERIFY(QFile::exists(root + "/mounted disk/data.bin"));
    // "a.txt" sorts before "mounted disk" and "z.txt" after it, so both being gone shows that the
    // removal passed over the mount and went on.
    QVERIFY(!exists(root + "/a.txt"));
    QVERIFY(!exists(root + "/z.txt"));
    QVERIFY(log.contains("[RemoveDir] not crossing into another file system: " + root + "/mounted disk"));
    // The mount point itself is never removed.
    QVERIFY(!NxSDKTools::removeDirectoryLongPathRecursively(root + "/mounted disk", true, false));
    QVERIFY(QFile::exists(root + "/mounted disk/data.bin"));
}

QTEST_GUILESS_MAIN(TestRemoveDir)
#include "tst_removedir.moc"
