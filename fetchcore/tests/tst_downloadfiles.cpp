/*
 * Checks the downloadfs helpers for paths, file queries, moves, free space and lock waits, mostly
 * on real files in a scratch folder of each test. Where a result depends on something hard to
 * bring about, such as a rename across file systems, a BackoffSeam is put in place through
 * SeamGuard; it forwards to the real FileSeam except where a test sets a fake. The lock tests need
 * a second process, because they ask whether somebody else holds the file. Several tests also read
 * errno, which the helpers have to leave as the failed call set it.
 */
#include "DownloadFiles.h"
#include "FileSeam.h"

#include "PeerProcess.h"
#include "TestEnvironment.h"

#include "FetchTestSupport.h"

#include <QtTest>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <vector>

#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Counts lock probes and records the sleeps of the back-off; can fake a fixed free space and a
// failing rename.
class BackoffSeam : public FileSeam
{
public:
    std::vector<int> sleeps;
    int lockProbes = 0;
    int renameError = 0;      // returned by the first rename when set
    int64_t fixedFree = -2;   // -2: real statvfs
    // Paths in the order they were asked for, which shows the steps of the walk up the folders.
    std::vector<std::string> freeAsked;

    bool isLockedByOther(const std::string &path) override
    {
        ++lockProbes;
        return FileSeam::isLockedByOther(path);
    }
    // Sleeps for real after recording, so the elapsed time measured by the lock test is true.
    void sleepMs(int ms) override
    {
        sleeps.push_back(ms);
        FileSeam::sleepMs(ms);
    }
    int renameFile(const std::string &from, const std::string &to) override
    {
        if (renameError) {
            // Cleared before returning, so the fake works once. The copy fallback needs this: its
            // own closing rename has to reach the real file system.
            const int error = renameError;
            renameError = 0;
            return error;
        }
        return FileSeam::renameFile(from, to);
    }
    int64_t freeSpace(const std::string &path, int *error) override
    {
        freeAsked.push_back(path);
        if (fixedFree == -2)
            return FileSeam::freeSpace(path, error);
        // The real call runs even with a fake value set, and its failure is passed on. Without
        // that a missing folder would seem to have space and the walk to an existing ancestor
        // would stop at its first step.
        const int64_t real = FileSeam::freeSpace(path, error);
        return real < 0 ? real : fixedFree;
    }
};

std::string s(const QString &text)
{
    return text.toStdString();
}

} // namespace

class TestDownloadFiles : public QObject
{
    Q_OBJECT

private slots:
    void pathRules_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("expected");
        QTest::newRow("parent of file") << "parent" << "/data/game/a.pak" << "" << "/data/game";
        // The path is normalised before its last part is taken off, so the closing slash does not
        // count as an empty name: "/data/game/" becomes "/data/game", whose parent is "/data".
        QTest::newRow("parent trailing slash") << "parent" << "/data/game/" << "" << "/data";
        QTest::newRow("parent in root") << "parent" << "/a.pak" << "" << "/";
        // The root has no parent and yields an empty string, while a file directly in the root
        // yields "/". A loop that climbs by parentPath can use the empty result as its end.
        QTest::newRow("parent of root") << "parent" << "/" << "" << "";
        QTest::newRow("parent normalises") << "parent" << "/data/./x/../game//a.pak" << "" << "/data/game";
        QTest::newRow("absolute dots") << "absolute" << "/a/b/../c/./d" << "" << "/a/c/d";
        // A ".." at the root has nothing to remove and is dropped.
        QTest::newRow("absolute above root") << "absolute" << "/../a" << "" << "/a";
        // Empty stays empty and does not turn into the working directory.
        QTest::newRow("absolute empty") << "absolute" << "" << "" << "";
        QTest::newRow("absolute plain") << "absolute" << "/a/b.pak" << "" << "/a/b.pak";
        QTest::newRow("absolute root") << "absolute" << "/" << "" << "/";
        QTest::newRow("absolute closing slash") << "absolute" << "/a/b/" << "" << "/a/b";
        QTest::newRow("absolute closing dot") << "absolute" << "/a/b/." << "" << "/a/b";
        QTest::newRow("absolute closing dots") << "absolute" << "/a/b/.." << "" << "/a";
        // Only parts that are exactly "." or ".." are special; longer names that begin with dots
        // are kept.
        QTest::newRow("absolute dotted names") << "absolute" << "/a/.b/..c/...d" << "" << "/a/.b/..c/...d";
        QTest::newRow("name") << "name" << "/x/y/file.tmp" << "" << "file.tmp";
        QTest::newRow("name bare") << "name" << "file" << "" << "file";
        // Simply the text after the last slash, with no normalising, so a folder path with a
        // closing slash has an empty name.
        QTest::newRow("name folder") << "name" << "/x/" << "" << "";
        QTest::newRow("join") << "join" << "/x" << "f" << "/x/f";
        QTest::newRow("join slash") << "join" << "/x/" << "f" << "/x/f";
        // With one side empty the other comes back unchanged, and no slash is added.
        QTest::newRow("join empty a") << "join" << "" << "f" << "f";
        QTest::newRow("join empty b") << "join" << "/x" << "" << "/x";
    }
    void pathRules()
    {
        QFETCH(QString, op);
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, expected);
        std::string result;
        if (op == "parent")
            result = downloadfs::parentPath(s(a));
        else if (op == "absolute")
            result = downloadfs::absolutePath(s(a));
        else if (op == "name")
            result = downloadfs::fileNamePart(s(a));
        else
            result = downloadfs::joinPath(s(a), s(b));
        QCOMPARE(QString::fromStdString(result), expected);
    }

    void relativePathsAreMadeAbsolute()
    {
        std::vector<char> cwd(4096);
        QVERIFY(::getcwd(cwd.data(), cwd.size()));
        QCOMPARE(downloadfs::absolutePath("sub/f"), std::string(cwd.data()) + "/sub/f");
        // A bare name is made absolute first, so its parent is the working directory and not an
        // empty string.
        QCOMPARE(downloadfs::parentPath("f"), downloadfs::absolutePath("."));
    }

    void fileQueries()
    {
        TestEnvironment env;
        const QString file = env.path("f.bin");
        QVERIFY(TestEnvironment::writeFile(file, "12345"));
        QVERIFY(downloadfs::fileExists(s(file)));
        QVERIFY(downloadfs::isRegularFile(s(file)));
        QCOMPARE(downloadfs::fileSize(s(file)), int64_t(5));
        // A folder exists but is not a regular file, and its size is -1 just like that of a
        // missing path. A size of 0 or more therefore means a regular file in these cases.
        QVERIFY(downloadfs::fileExists(s(env.root())));
        QVERIFY(!downloadfs::isRegularFile(s(env.root())));
        QCOMPARE(downloadfs::fileSize(s(env.root())), int64_t(-1));
        QCOMPARE(downloadfs::fileSize(s(env.path("none"))), int64_t(-1));
        QVERIFY(!downloadfs::fileExists(""));
        QVERIFY(!downloadfs::deleteFile(""));
        QVERIFY(downloadfs::deleteFile(s(file)));
        QVERIFY(!downloadfs::fileExists(s(file)));
        QVERIFY(!downloadfs::deleteFile(s(file)));
        // Callers can tell an already missing file from a real failure only by errno, so
        // deleteFile must not disturb it on the way out.
        QCOMPARE(errno, ENOENT);
    }

    void createDirectoriesWalk()
    {
        TestEnvironment env;
        // The doubled slash gives an empty part in the middle, which the walk has to step over.
        const QString deep = env.path("a/b//c/d");
        QVERIFY(downloadfs::createDirectories(s(deep)));
        QVERIFY(QFileInfo(deep).isDir());
        QVERIFY(downloadfs::createDirectories(s(deep))); // existing: fine
        QVERIFY(TestEnvironment::writeFile(env.path("plain"), "x"));
        // A plain file stands where a folder is needed, so the walk must fail and not take
        // "exists" as good enough.
        QVERIFY(!downloadfs::createDirectories(s(env.path("plain/sub"))));
        QVERIFY(!downloadfs::createDirectories(""));
    }

    void moveReplacesTarget()
    {
        TestEnvironment env;
        const QString from = env.path("from.tmp");
        const QString to = env.path("to.bin");
        QVERIFY(TestEnvironment::writeFile(from, "new"));
        QVERIFY(TestEnvironment::writeFile(to, "old content"));
        QVERIFY(downloadfs::moveFileReplace(s(from), s(to)));
        QCOMPARE(TestEnvironment::readFile(to), QByteArray("new"));
        QVERIFY(!QFile::exists(from));
        QVERIFY(!downloadfs::moveFileReplace("", s(to)));
        QVERIFY(!downloadfs::moveFileReplace(s(from), s(to))); // source gone
    }

    // Across file systems rename(2) says EXDEV: the file is copied, synced and renamed over.
    void moveAcrossFileSystems()
    {
        TestEnvironment env;
        BackoffSeam seam;
        // Declared after the seam, so it is destroyed before it; the other order would leave the
        // guard outliving the object it points to.
        SeamGuard guard(&seam);
        seam.renameError = EXDEV;
        const QString from = env.path("from.tmp");
        const QString to = env.path("to.bin");
        // 3145733 bytes, an odd number, so a copy in blocks of any even size ends with a short
        // block.
        const QByteArray data(3 * 1048576 + 5, 'z');
        QVERIFY(TestEnvironment::writeFile(from, data));
        QVERIFY(downloadfs::moveFileReplace(s(from), s(to)));
        QCOMPARE(TestEnvironment::readFile(to), data);
        QVERIFY(!QFile::exists(from));
        // The copy goes to this side name next to the target first, and it must be gone once the
        // move is done.
        QVERIFY(!QFile::exists(to + ".fcmove"));
    }

    void failedMoveKeepsSource()
    {
        TestEnvironment env;
        BackoffSeam seam;
        SeamGuard guard(&seam);
        // Unlike EXDEV this error must not lead to a copy. As the fake works once, a second rename
        // would succeed and the test would notice it.
        seam.renameError = EACCES;
        const QString from = env.path("from.tmp");
        QVERIFY(TestEnvironment::writeFile(from, "data"));
        QVERIFY(!downloadfs::moveFileReplace(s(from), s(env.path("to"))));
        QCOMPARE(errno, EACCES);
        QVERIFY(QFile::exists(from));
    }

    void diskFullPredicate_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("full");
        // These three say that there is no more room for the data, be it the disk, the quota or
        // the file size limit. EIO and EACCES are failures that freeing space would not cure.
        QTest::newRow("ENOSPC") << ENOSPC << true;
        QTest::newRow("EDQUOT") << EDQUOT << true;
        QTest::newRow("EFBIG") << EFBIG << true;
        QTest::newRow("EIO") << EIO << false;
        QTest::newRow("EACCES") << EACCES << false;
        QTest::newRow("none") << 0 << false;
    }
    void diskFullPredicate()
    {
        QFETCH(int, error);
        QFETCH(bool, full);
        QCOMPARE(downloadfs::isDiskFullError(error), full);
    }

    void freeSpaceWalksUpToExistingAncestor()
    {
        TestEnvironment env;
        BackoffSeam seam;
        SeamGuard guard(&seam);
        const QString missing = env.path("not/yet/there/file.tmp");
        struct statvfs info {};
        QVERIFY(::statvfs(env.root().toLocal8Bit().constData(), &info) == 0);
        const int64_t free = downloadfs::availableSpace(s(missing));
        QVERIFY(free >= 0);
        // Same file system as the existing root; allow for other writers meanwhile.
        const int64_t expected = int64_t(info.f_bavail) * int64_t(info.f_frsize);
        QVERIFY(std::llabs(free - expected) < 256ll * 1048576);
        QCOMPARE(seam.freeAsked.size(), size_t(5)); // file.tmp, there, yet, not, root
        QCOMPARE(QString::fromStdString(seam.freeAsked.back()), QDir::cleanPath(QDir(env.root()).absolutePath()));

        // The four missing paths still fail through the real call, so the fake value is reached
        // only at the existing root.
        seam.fixedFree = 12345;
        QCOMPARE(downloadfs::availableSpace(s(missing)), int64_t(12345));
    }

    void waitForFileWithoutLock()
    {
        TestEnvironment env;
        const QString file = env.path("free.bin");
        QVERIFY(TestEnvironment::writeFile(file, "x"));
        // A wait of 0 still makes one attempt, whereas a negative wait below is refused even for a
        // free file.
        QVERIFY(downloadfs::waitFileAvailable(s(file), 0));
        QVERIFY(downloadfs::waitFileAvailable(s(file), 1000));
        QVERIFY(!downloadfs::waitFileAvailable(s(env.path("missing")), 100));
        QVERIFY(!downloadfs::waitFileAvailable(s(file), -1));
        QVERIFY(!downloadfs::waitFileAvailable(s(env.root()), 10));
        QVERIFY(!downloadfs::waitFileAvailable("", 10));
    }

    void lockKinds_data()
    {
        QTest::addColumn<QString>("kind");
        // On Linux the two kinds of lock do not see each other on a local file, so a probe for one
        // alone would miss a holder of the other.
        QTest::newRow("flock") << "flock";
        QTest::newRow("fcntl") << "fcntl";
    }
    // Another process holds the file for longer than we wait: the back-off runs 20, 40, 80,
    // 160, 320 and the remaining time, then gives up.
    void lockKinds()
    {
        QFETCH(QString, kind);
        TestEnvironment env;
        const QString file = env.path("held.bin");
        QVERIFY(TestEnvironment::writeFile(file, "x"));
        PeerProcess holder;
        QVERIFY2(holder.start("hold_lock.py", {file, "5000", kind}), qPrintable(holder.errorText()));
        BackoffSeam seam;
        SeamGuard guard(&seam);
        QVERIFY(!downloadfs::canOpenForDelete(s(file)));
        // The direct check above may have probed as well; only the probes of the wait are to be
        // counted.
        seam.lockProbes = 0;
        const auto start = std::chrono::steady_clock::now();
        QVERIFY(!downloadfs::waitFileAvailable(s(file), 1000));
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        QVERIFY(elapsed >= 1000);
        // One probe before each of the six sleeps and one after the last. The first five sleeps
        // add up to 620 ms, so 380 of the 1000 remain and the doubled value of 640 is cut to that.
        QCOMPARE(seam.lockProbes, 7);
        QCOMPARE(seam.sleeps.size(), size_t(6));
        const std::vector<int> firstSleeps(seam.sleeps.begin(), seam.sleeps.begin() + 5);
        QCOMPARE(firstSleeps, (std::vector<int>{20, 40, 80, 160, 320}));
        // 380 is the upper bound because the probes and late wake-ups use up part of the
        // remainder.
        QVERIFY(seam.sleeps[5] <= 380 && seam.sleeps[5] >= 1);
    }

    void lockReleasedWhileWaiting()
    {
        TestEnvironment env;
        const QString file = env.path("held.bin");
        QVERIFY(TestEnvironment::writeFile(file, "x"));
        PeerProcess holder;
        QVERIFY2(holder.start("hold_lock.py", {file, "250"}), qPrintable(holder.errorText()));
        QVERIFY(!downloadfs::canOpenForDelete(s(file)));
        // Sleeps of 20, 40, 80 and 160 ms put the fifth probe at about 300 ms, past the 250 of the
        // holder, so success comes long before the limit.
        QVERIFY(downloadfs::waitFileAvailable(s(file), 5000));
    }
};

QTEST_GUILESS_MAIN(TestDownloadFiles)
#include "tst_downloadfiles.moc"
