/*
 * Runs FileSearcher over temporary folders listed as drives and checks its signals, its entry
 * counts and its GlobalFindPerf log lines. A test lays out files, registers their folders as
 * mounts through DriveFixture, attaches a Recorder and starts the search. The Recorder has to be
 * attached before startSearch, because a search without drives completes inside that call.
 * Expected counts come from pythonEntryCount, which walks the same folders on its own. The stop
 * and restart tests also use a FirstMatchGate, which holds the search thread so that the test can
 * act in the middle of a walk.
 */
#include "Common/filesearcher.h"

#include "DriveFixture.h"
#include "MessageLog.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QThread>
#include <QtTest>

#include <atomic>

namespace {

const QString kClient = QStringLiteral("VeldmarkClient");

// What the searcher said, in the order it said it, recorded on the emitting thread.
class Recorder
{
public:
    // Direct connections run the lambdas inside the emit, so an event is stored before the
    // searching thread goes on. Queued ones would wait for the event loop, and a test that reads
    // the events right after stopSearch would miss them. The lambdas hold this, so the recorder
    // must still exist when the last signal comes.
    explicit Recorder(FileSearcher &searcher)
    {
        QObject::connect(&searcher, &FileSearcher::searchStarted, &searcher,
                         [this] { add(QStringLiteral("started")); }, Qt::DirectConnection);
        QObject::connect(&searcher, &FileSearcher::matchFound, &searcher,
                         [this](const QString &path) { add(QStringLiteral("match ") + path); }, Qt::DirectConnection);
        QObject::connect(&searcher, &FileSearcher::searchCompleted, &searcher,
                         [this](quint64 count, quint64) { add(QStringLiteral("completed ") + QString::number(count)); },
                         Qt::DirectConnection);
    }

    // Returns a copy taken under the lock, so callers can loop over it while the search goes on
    // adding events.
    QStringList events() const
    {
        QMutexLocker locker(&m_mutex);
        return m_events;
    }
    // Keeps the order and cuts the prefix off: "match /a/b" asked for with "match " gives "/a/b".
    QStringList with(const QString &prefix) const
    {
        QStringList found;
        for (const QString &event : events()) {
            if (event.startsWith(prefix))
                found.append(event.mid(prefix.size()));
        }
        return found;
    }
    // A set drops the order, which differs when several drives are searched, and also hides
    // repeats. Tests that care about a path reported twice compare the size of with("match ") as
    // well.
    QSet<QString> matches() const
    {
        const QStringList found = with(QStringLiteral("match "));
        return QSet<QString>(found.begin(), found.end());
    }
    int completions() const { return int(with(QStringLiteral("completed ")).size()); }
    // Reads the first completion. It is 0 both for a search that counted nothing and for one that
    // has not completed, so wait for the completion first.
    quint64 count() const { return with(QStringLiteral("completed ")).value(0).toULongLong(); }

private:
    // Runs on whichever thread emits, hence the lock.
    void add(const QString &event)
    {
        QMutexLocker locker(&m_mutex);
        m_events.append(event);
    }

    // Mutable so that the const readers can lock it.
    mutable QMutex m_mutex;
    QStringList m_events;
};

// Creates missing parent folders too. QVERIFY leaves only this function when it fails: the failure
// is recorded, but the calling code carries on.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// A tree of width folders per level, depth levels, and files plain files in each folder.
void makeTree(const QString &root, int width, int depth, int files)
{
    QDir().mkpath(root);
    for (int f = 0; f < files; ++f)
        touch(root + QStringLiteral("/file%1.dat").arg(f));
    // The deepest level holds files only. Width 2, depth 2 and one file per folder give 3 entries
    // in the root, 3 in each of its 2 folders and 1 in each of the 4 leaves, 13 in all.
    if (depth == 0)
        return;
    for (int w = 0; w < width; ++w)
        makeTree(root + QStringLiteral("/dir%1").arg(w), width, depth - 1, files);
}

// The number is the total since the recorder was made, not that of the latest search, so a test
// that starts two searches waits for 2. The macro keeps the event loop running while it polls.
void waitForCompletion(const Recorder &recorder, int completions = 1)
{
    QTRY_COMPARE_WITH_TIMEOUT(recorder.completions(), completions, 120000);
    // Lets the finished handling delete the threads.
    QCoreApplication::processEvents();
}

QStringList perfLines(const MessageLog &log)
{
    return log.messagesWith(QStringLiteral("GlobalFindPerf"));
}

} // namespace

class TstFileSearcher : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void twoDrivesReportEveryCopy();
    void driveTable_data();
    void driveTable();
    void noDriveCompletesAtOnce();
    void nestedDriveWalkedOnce();
    void rules_data();
    void rules();
    void stopEndsTheSearchOnce();
    void restartJoinsTheRunningSearch();

private:
    // Cleaned paths have no trailing slash, so tests can append "/" and a name and compare the
    // result as text.
    QString path(const QString &relative) const { return QDir::cleanPath(m_env->path(relative)); }
    QString makeBigDrive();

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<DriveFixture> m_drives;
};

// Qt Test calls this before each test function and again for each data row, so no files or mounts
// carry over. The environment comes first because the fixture's root is a folder inside it.
void TstFileSearcher::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_drives = std::make_unique<DriveFixture>(m_env->path(QStringLiteral("sysroot")));
}

// Reverse of init: the fixture goes while the folder it lives in still exists.
void TstFileSearcher::cleanup()
{
    m_drives.reset();
    m_env.reset();
}

// Two trees of different shape on two partitions of one fixed disk, with one client deep in each,
// so a mix-up between the drives would change the matches or the counts.
void TstFileSearcher::twoDrivesReportEveryCopy()
{
    const QString first = path(QStringLiteral("disk1"));
    const QString second = path(QStringLiteral("disk2"));
    makeTree(first, 3, 3, 2);
    makeTree(second, 2, 4, 3);
    touch(first + QStringLiteral("/dir1/dir2/") + kClient);
    touch(second + QStringLiteral("/dir0/dir1/dir1/dir0/") + kClient);
    m_drives->addDisk(QStringLiteral("sda"), 8, 0, DriveFixture::Removable::No);
    m_drives->addPartition(QStringLiteral("sda"), QStringLiteral("sda1"), 8, 1);
    m_drives->addPartition(QStringLiteral("sda"), QStringLiteral("sda2"), 8, 2);
    m_drives->addMount(first, QStringLiteral("ext4"), 8, 1);
    m_drives->addMount(second, QStringLiteral("xfs"), 8, 2);

    MessageLog log;
    FileSearcher searcher;
    Recorder recorder(searcher);
    searcher.startSearch(kClient);
    waitForCompletion(recorder);

    QCOMPARE(recorder.matches(), (QSet<QString>{first + QStringLiteral("/dir1/dir2/") + kClient,
                                                 second + QStringLiteral("/dir0/dir1/dir1/dir0/") + kClient}));
    // The set above would hide a path reported twice; the list does not.
    QCOMPARE(recorder.with(QStringLiteral("match ")).size(), 2);
    // The first drive has 40 folders with 2 files each; 80 files, 39 subfolders and the client
    // make 120 entries. The second has 31 folders with 3 files each, so 93, 30 and 1 make 124. The
    // search must report the sum, 244.
    const quint64 expected = pythonEntryCount(QStringLiteral("drive"), first, {second})
                             + pythonEntryCount(QStringLiteral("drive"), second, {first});
    QCOMPARE(recorder.count(), expected);
    // The completion has to be the last event, so no match may arrive after it.
    QCOMPARE(recorder.events().constLast(), QStringLiteral("completed ") + QString::number(expected));

    const QStringList lines = perfLines(log);
    // One begin line, one line per drive and one end line. The two drive lines may come in either
    // order, so only the first and last are checked by position and the loop below finds the
    // others by path.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QStringLiteral("GlobalFindPerf begin target=VeldmarkClient drives=2"));
    QVERIFY(lines.at(3).startsWith(QStringLiteral("GlobalFindPerf end durationMs=")));
    QVERIFY(lines.at(3).endsWith(QStringLiteral(" files=") + QString::number(expected) + QStringLiteral(" stopped=false")));
    for (const QString &drive : {first, second}) {
        // The blank after the path keeps a drive from matching a longer one, such as disk1 against
        // disk10.
        const QStringList driveLines = log.messagesWith(QStringLiteral("GlobalFindPerf drive=") + drive + QLatin1Char(' '));
        QCOMPARE(driveLines.size(), 1);
        const quint64 entries = pythonEntryCount(QStringLiteral("drive"), drive, {drive == first ? second : first});
        QVERIFY2(driveLines.at(0).endsWith(QStringLiteral(" entries=%1 enumFailures=0 stopped=false").arg(entries)),
                 qPrintable(driveLines.at(0)));
    }
}

// Each row describes one mount and whether it counts as a fixed drive. A partition is judged by
// the flag of its disk, and an unreadable flag counts as fixed. Network, memory and other virtual
// file systems are dropped by type, although their rows use a disk flagged as fixed.
void TstFileSearcher::driveTable_data()
{
    QTest::addColumn<QString>("fsType");
    QTest::addColumn<int>("removable"); // DriveFixture::Removable
    QTest::addColumn<bool>("partition");
    QTest::addColumn<bool>("kept");

    const int yes = int(DriveFixture::Removable::Yes);
    const int no = int(DriveFixture::Removable::No);
    const int unreadable = int(DriveFixture::Removable::Unreadable);
    QTest::newRow("ext4 fixed") << "ext4" << no << false << true;
    QTest::newRow("ext4 partition of a fixed disk") << "ext4" << no << true << true;
    QTest::newRow("btrfs flag unreadable") << "btrfs" << unreadable << false << true;
    QTest::newRow("vfat removable") << "vfat" << yes << false << false;
    QTest::newRow("exfat partition of a removable disk") << "exfat" << yes << true << false;
    // Mounted from a partition of the fixed disk, not from the whole disk.
    QTest::newRow("ntfs3 fixed") << "ntfs3" << no << true << true;
    QTest::newRow("nfs") << "nfs" << no << false << false;
    QTest::newRow("nfs4") << "nfs4" << no << false << false;
    QTest::newRow("cifs") << "cifs" << no << false << false;
    QTest::newRow("fuse.sshfs") << "fuse.sshfs" << no << false << false;
    QTest::newRow("tmpfs") << "tmpfs" << no << false << false;
    QTest::newRow("proc") << "proc" << no << false << false;
    QTest::newRow("overlay") << "overlay" << no << false << false;
    QTest::newRow("squashfs") << "squashfs" << no << false << false;
}

// Checks the row twice: first the list fixedDriveMounts returns, then a full search, which must
// match and log according to the same list.
void TstFileSearcher::driveTable()
{
    QFETCH(QString, fsType);
    QFETCH(int, removable);
    QFETCH(bool, partition);
    QFETCH(bool, kept);

    const QString drive = path(QStringLiteral("mnt/drive"));
    const QString fixed = path(QStringLiteral("mnt/fixed"));
    touch(drive + QStringLiteral("/games/") + kClient);
    touch(fixed + QStringLiteral("/") + kClient);
    m_drives->addDisk(QStringLiteral("sdb"), 8, 16, DriveFixture::Removable(removable));
    if (partition)
        m_drives->addPartition(QStringLiteral("sdb"), QStringLiteral("sdb1"), 8, 17);
    m_drives->addDisk(QStringLiteral("sdc"), 8, 32, DriveFixture::Removable::No);
    // The device number ties the mount to its disk: 8:17 is the partition sdb1, 8:16 the whole of
    // sdb.
    m_drives->addMount(drive, fsType, 8, partition ? 17 : 16);
    // This drive is kept in each row, so there is something to search even when the row's own
    // mount is dropped.
    m_drives->addMount(fixed, QStringLiteral("ext4"), 8, 32);
    // A bind mount of the kept drive shows the same device and root again.
    const QString bound = path(QStringLiteral("mnt/bound"));
    // On disk this is a separate folder with its own client, so walking the repeated mount would
    // show up as an extra match.
    touch(bound + QStringLiteral("/") + kClient);
    m_drives->addMount(bound, QStringLiteral("ext4"), 8, 32);

    QStringList expectedDrives;
    if (kept)
        expectedDrives.append(drive);
    // Mounts are expected in the order of the table, so the row's drive comes before the fixed
    // one.
    expectedDrives.append(fixed);
    QStringList found;
    for (const MountTable::Mount &mount : fixedDriveMounts())
        found.append(mount.mountPoint);
    QCOMPARE(found, expectedDrives);

    MessageLog log;
    FileSearcher searcher;
    Recorder recorder(searcher);
    searcher.startSearch(kClient);
    waitForCompletion(recorder);
    QSet<QString> expectedMatches{fixed + QStringLiteral("/") + kClient};
    if (kept)
        expectedMatches.insert(drive + QStringLiteral("/games/") + kClient);
    QCOMPARE(recorder.matches(), expectedMatches);
    QCOMPARE(log.messagesWith(QStringLiteral("GlobalFindPerf begin")),
             QStringList{QStringLiteral("GlobalFindPerf begin target=VeldmarkClient drives=%1").arg(expectedDrives.size())});
    QCOMPARE(log.messagesWith(QStringLiteral("GlobalFindPerf drive=")).size(), expectedDrives.size());
}

// Both mounts are of types that are not searched. The client under the network mount would show up
// as a match if that mount were walked after all.
void TstFileSearcher::noDriveCompletesAtOnce()
{
    touch(path(QStringLiteral("net/") + kClient));
    m_drives->addMount(path(QStringLiteral("net")), QStringLiteral("nfs"), 0, 50);
    m_drives->addMount(path(QStringLiteral("tmp")), QStringLiteral("tmpfs"), 0, 51);

    MessageLog log;
    FileSearcher searcher;
    Recorder recorder(searcher);
    // No event loop runs between this call and the check, so a completion that was only queued
    // would be missing from the events.
    searcher.startSearch(kClient);
    // Completed inside startSearch, on this thread.
    QCOMPARE(recorder.events(), (QStringList{QStringLiteral("started"), QStringLiteral("completed 0")}));
    // With no drive to walk there is a begin line but no drive line and no end line.
    QCOMPARE(perfLines(log), QStringList{QStringLiteral("GlobalFindPerf begin target=VeldmarkClient drives=0")});
}

// The inner mount point lies inside the outer drive. The outer walk has 21 entries, home included,
// and the inner one 26, so 47 are expected; walking the inner tree from both drives would give 73
// and a second match.
void TstFileSearcher::nestedDriveWalkedOnce()
{
    const QString outer = path(QStringLiteral("root"));
    const QString inner = outer + QStringLiteral("/home");
    makeTree(outer, 2, 2, 2);
    makeTree(inner, 3, 2, 1);
    touch(inner + QStringLiteral("/dir2/") + kClient);
    m_drives->addMount(outer, QStringLiteral("ext4"), 8, 1);
    m_drives->addMount(inner, QStringLiteral("ext4"), 8, 2);

    FileSearcher searcher;
    Recorder recorder(searcher);
    searcher.startSearch(kClient);
    waitForCompletion(recorder);
    // The outer drive counts the inner mount point as an entry but leaves its walk to the
    // inner drive's worker.
    QCOMPARE(recorder.with(QStringLiteral("match ")), QStringList{inner + QStringLiteral("/dir2/") + kClient});
    QCOMPARE(recorder.count(), pythonEntryCount(QStringLiteral("drive"), outer, {inner})
                                   + pythonEntryCount(QStringLiteral("drive"), inner, {outer}));
}

// Each row lists files to create and the matches expected from two searches: one over all drives,
// one limited to the first drive's folder. Rows where the two lists differ show rules that hold
// for the drive search only.
void TstFileSearcher::rules_data()
{
    QTest::addColumn<QStringList>("files");   // under the first drive; "name -> target" makes a link
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("driveMatches");  // relative to the first drive, "@" for the second
    QTest::addColumn<QStringList>("folderMatches"); // relative to the first drive
    QTest::addColumn<bool>("trailingSlash");

    const QStringList none;
    // The folder is skipped in any of these spellings and also below the root, here under a. A
    // folder search still goes into it and finds the client.
    for (const QString &windows : {QStringLiteral("Windows"), QStringLiteral("WINDOWS"), QStringLiteral("windows")}) {
        const QString file = QStringLiteral("a/") + windows + QStringLiteral("/VeldmarkClient");
        QTest::newRow(qPrintable(windows)) << QStringList{file} << kClient << none << QStringList{file} << false;
    }
    // The names differ in letter case from the walk's skip list, which compares in lower case.
    // Only the drive search leaves them out.
    for (const QString &skipped : {QStringLiteral("$Recycle.Bin"), QStringLiteral("system volume information"),
                                   QStringLiteral("Recovery"), QStringLiteral("!@#1SJXNRGTH"),
                                   QStringLiteral("Documents and Settings")}) {
        const QString file = skipped + QStringLiteral("/VeldmarkClient");
        QTest::newRow(qPrintable(skipped)) << QStringList{file} << kClient << none << QStringList{file} << false;
    }
    // Clients below such folders are expected in neither search. The folders are still walked,
    // though: the Python walk goes into them, and the counts must agree.
    QTest::newRow("named like the shortcut")
        << QStringList{QStringLiteral("a/veldmark.lnk/VeldmarkClient"), QStringLiteral("b/Veldmark.LNK/veldmarkclient")}
        << kClient << none << none << false;
    // The file's name equals the target, yet a name ending in .lnk is no match.
    QTest::newRow("target ending in .lnk") << QStringList{QStringLiteral("a/VeldmarkClient.lnk")}
                                           << QStringLiteral("VeldmarkClient.lnk") << none << none << false;
    // Letter case is ignored but the whole name must fit, so VeldmarkClient2 is not a match.
    QTest::newRow("other letter case")
        << QStringList{QStringLiteral("a/b/veldmarkclient"), QStringLiteral("VELDMARKCLIENT"), QStringLiteral("a/VeldmarkClient2")}
        << kClient << QStringList{QStringLiteral("a/b/veldmarkclient"), QStringLiteral("VELDMARKCLIENT")}
        << QStringList{QStringLiteral("a/b/veldmarkclient"), QStringLiteral("VELDMARKCLIENT")} << false;
    // Following this link would lead back into a without end. It counts as one entry and is not
    // entered, so the client is reported once, by its direct path.
    QTest::newRow("link to an ancestor")
        << QStringList{QStringLiteral("a/b/VeldmarkClient"), QStringLiteral("a/b/c/up -> a")}
        << kClient << QStringList{QStringLiteral("a/b/VeldmarkClient")} << QStringList{QStringLiteral("a/b/VeldmarkClient")}
        << false;
    // The second drive's client must not turn up under a/elsewhere. The drive search reports it by
    // its own path, the folder search not at all.
    QTest::newRow("link to another drive")
        << QStringList{QStringLiteral("a/elsewhere -> @"), QStringLiteral("a/VeldmarkClient")}
        << kClient << QStringList{QStringLiteral("a/VeldmarkClient")}
        << QStringList{QStringLiteral("a/VeldmarkClient")} << false;
    // A link to a file is matched by its own name and reported by its own path, not by the path of
    // game.bin.
    QTest::newRow("link named like the client")
        << QStringList{QStringLiteral("real/game.bin"), QStringLiteral("a/VeldmarkClient -> real/game.bin")}
        << kClient << QStringList{QStringLiteral("a/VeldmarkClient")} << QStringList{QStringLiteral("a/VeldmarkClient")}
        << false;
    // The slash goes on the mount points and on the folder passed to the search. The expected
    // paths are built without it, so a doubled slash in a match would fail.
    QTest::newRow("root with a trailing slash")
        << QStringList{QStringLiteral("VeldmarkClient"), QStringLiteral("x/y/VeldmarkClient")} << kClient
        << QStringList{QStringLiteral("VeldmarkClient"), QStringLiteral("x/y/VeldmarkClient")}
        << QStringList{QStringLiteral("VeldmarkClient"), QStringLiteral("x/y/VeldmarkClient")} << true;
}

// Runs the row through both kinds of search on the same files, with a new searcher each time, so
// neither count nor completion carries over from one to the other.
void TstFileSearcher::rules()
{
    QFETCH(QStringList, files);
    QFETCH(QString, target);
    QFETCH(QStringList, driveMatches);
    QFETCH(QStringList, folderMatches);
    QFETCH(bool, trailingSlash);

    const QString first = path(QStringLiteral("disk1"));
    const QString second = path(QStringLiteral("disk2"));
    makeTree(first, 2, 2, 1);
    touch(second + QStringLiteral("/") + kClient);
    const auto resolve = [&](const QString &relative) {
        if (relative == QLatin1String("@"))
            return second;
        // Dropping just the "@" keeps the slash: "@/x" becomes the second drive's path followed by
        // "/x".
        if (relative.startsWith(QLatin1String("@/")))
            return second + relative.mid(1);
        return first + QLatin1Char('/') + relative;
    };
    for (const QString &file : files) {
        const qsizetype arrow = file.indexOf(QLatin1String(" -> "));
        if (arrow < 0) {
            touch(resolve(file));
            continue;
        }
        const QString link = resolve(file.left(arrow));
        QDir().mkpath(QFileInfo(link).path());
        // The 4 skips " -> ". In "a/b/c/up -> a" the arrow is found at 8, so the target starts at
        // 12. The target goes through resolve too, which makes the link absolute.
        QVERIFY(QFile::link(resolve(file.mid(arrow + 4)), link));
    }
    const QString suffix = trailingSlash ? QStringLiteral("/") : QString();
    m_drives->addDisk(QStringLiteral("sda"), 8, 0, DriveFixture::Removable::No);
    m_drives->addMount(first + suffix, QStringLiteral("ext4"), 8, 1);
    m_drives->addMount(second + suffix, QStringLiteral("ext4"), 8, 2);

    // The second drive's own copy is found by its own worker.
    QSet<QString> expectedDrive;
    // The second drive holds only a file named kClient, so a row with another target expects
    // nothing from there.
    if (target == kClient)
        expectedDrive.insert(second + QStringLiteral("/") + kClient);
    for (const QString &match : driveMatches)
        expectedDrive.insert(resolve(match));
    QSet<QString> expectedFolder;
    for (const QString &match : folderMatches)
        expectedFolder.insert(resolve(match));

    {
        FileSearcher searcher;
        Recorder recorder(searcher);
        searcher.startSearch(target);
        waitForCompletion(recorder);
        QCOMPARE(recorder.matches(), expectedDrive);
        QCOMPARE(recorder.with(QStringLiteral("match ")).size(), expectedDrive.size());
        QCOMPARE(recorder.count(), pythonEntryCount(QStringLiteral("drive"), first, {second})
                                       + pythonEntryCount(QStringLiteral("drive"), second, {first}));
    }
    {
        FileSearcher searcher;
        Recorder recorder(searcher);
        searcher.startSearch(target, first + suffix);
        waitForCompletion(recorder);
        QCOMPARE(recorder.matches(), expectedFolder);
        QCOMPARE(recorder.with(QStringLiteral("match ")).size(), expectedFolder.size());
        // A folder search is compared with the "folder" walk, which enters the names a drive
        // search skips.
        QCOMPARE(recorder.count(), pythonEntryCount(QStringLiteral("folder"), first));
    }
}

// Holds the search thread at its first match until the test has asked for the stop, so the
// stop always finds the search running.
class FirstMatchGate
{
public:
    // The direct connection makes the wait happen inside the emit, and that is what stops the
    // search thread. Slots run in the order they were connected, so with the recorder made first
    // the match is already recorded when the wait begins.
    explicit FirstMatchGate(FileSearcher &searcher)
    {
        QObject::connect(&searcher, &FileSearcher::matchFound, &searcher, [this](const QString &) {
            // Only the first match finds false here and waits; later ones return at once.
            if (m_held.exchange(true))
                return;
            m_reached = true;
            // Ends only when the test calls open, so the test must do that before any call that
            // joins the search thread.
            while (!m_open)
                QThread::yieldCurrentThread();
        }, Qt::DirectConnection);
    }
    void waitUntilReached() const { QTRY_VERIFY_WITH_TIMEOUT(m_reached.load(), 60000); }
    void open() { m_open = true; }

private:
    // m_held and m_reached are set on the search thread, m_open on the test's thread, so all three
    // are atomic.
    std::atomic_bool m_held{false};
    std::atomic_bool m_reached{false};
    std::atomic_bool m_open{false};
};

// The only drive: a tree of some thousands of entries with the client in its root, so the
// first match comes while nearly all of it is still to be walked.
QString TstFileSearcher::makeBigDrive()
{
    const QString drive = path(QStringLiteral("big"));
    // 8 folders per level over 4 levels make 4681 folders. With 3 files in each, 4680 subfolders
    // and the client, a full walk counts 18724 entries.
    makeTree(drive, 8, 4, 3);
    touch(drive + QStringLiteral("/") + kClient);
    m_drives->addDisk(QStringLiteral("sda"), 8, 0, DriveFixture::Removable::No);
    m_drives->addMount(drive, QStringLiteral("ext4"), 8, 0);
    return drive;
}

void TstFileSearcher::stopEndsTheSearchOnce()
{
    const QString drive = makeBigDrive();
    MessageLog log;
    FileSearcher searcher;
    Recorder recorder(searcher);
    FirstMatchGate gate(searcher);
    searcher.startSearch(kClient);
    gate.waitUntilReached();
    // Opened before the stop, because stopSearch joins the thread and a held one would never
    // finish. The thousands of entries left to walk give the stop time to arrive before the search
    // is done.
    gate.open();
    searcher.stopSearch();
    // Joined: everything the thread emitted has been recorded.
    QCOMPARE(recorder.completions(), 1);
    // A lower count than the full walk shows that the search was cut short rather than merely
    // marked as stopped.
    QVERIFY(recorder.count() < pythonEntryCount(QStringLiteral("drive"), drive));
    const QStringList lines = perfLines(log);
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.at(1).startsWith(QStringLiteral("GlobalFindPerf drive=") + drive + QLatin1Char(' ')));
    QVERIFY(lines.at(1).endsWith(QStringLiteral(" stopped=true")));
    QVERIFY(lines.at(2).endsWith(QStringLiteral(" files=") + QString::number(recorder.count())
                                 + QStringLiteral(" stopped=true")));

    // A second stop finds nothing running and must add no completion and no log line. Processing
    // events brings out anything still queued.
    searcher.stopSearch();
    QCoreApplication::processEvents();
    QCOMPARE(recorder.completions(), 1);
    QCOMPARE(perfLines(log).size(), 3);
}

void TstFileSearcher::restartJoinsTheRunningSearch()
{
    const QString drive = makeBigDrive();
    MessageLog log;
    FileSearcher searcher;
    Recorder recorder(searcher);
    FirstMatchGate gate(searcher);
    searcher.startSearch(kClient);
    gate.waitUntilReached();
    gate.open();
    // Started while the first search is still walking. This one is limited to a folder, so its
    // count is compared with the "folder" walk.
    searcher.startSearch(kClient, drive);
    // One completion for the stopped search and one for its successor.
    waitForCompletion(recorder, 2);

    const QStringList events = recorder.events();
    // The last "started" lies after index 0 and the first lies at 0, so there were two separate
    // starts.
    const qsizetype secondStart = events.lastIndexOf(QStringLiteral("started"));
    QVERIFY(secondStart > 0);
    QCOMPARE(events.indexOf(QStringLiteral("started")), 0);
    // The first search ended, stopped, before the second began.
    QVERIFY(events.mid(0, secondStart).last().startsWith(QStringLiteral("completed ")));
    QCOMPARE(events.mid(secondStart).filter(QStringLiteral("completed ")).size(), 1);
    // The second search counts the whole tree, so the stop meant for the first did not carry over
    // to it.
    QCOMPARE(events.constLast(),
             QStringLiteral("completed ") + QString::number(pythonEntryCount(QStringLiteral("folder"), drive)));
    // filter keeps the events whole, prefix included, so the expected text carries "match " as
    // well.
    QCOMPARE(events.mid(secondStart).filter(QStringLiteral("match ")),
             QStringList{QStringLiteral("match ") + drive + QStringLiteral("/") + kClient});
    QVERIFY(log.messagesWith(QStringLiteral("GlobalFindPerf end")).constFirst().endsWith(QStringLiteral(" stopped=true")));
}

// Provides a QCoreApplication, whose event loop the waits need, without a GUI. The moc file is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TstFileSearcher)
#include "tst_filesearcher.moc"
