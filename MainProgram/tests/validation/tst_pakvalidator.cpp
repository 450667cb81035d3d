// The pak validator: an install folder brought in line with its manifest, by relative path
// and by file name, with its protected paths, its removal rules and its cancellation.
#include "Game/gamepaksvalidator.h"

#include "Common/filecheck.h"

#include "MessageLog.h"
#include "SysRootFixture.h"
#include "TestEnvironment.h"
#include "ValidationTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QtTest>

#include <algorithm>
#include <sys/stat.h>

namespace {

const QString kA = QStringLiteral("SDKGamedata/Paks/A.pak");
const QString kB = QStringLiteral("SDKGamedata/Paks/B.pak");
const QString kClient = QStringLiteral("Veldmark/Binaries/Win64/VeldmarkClient");
const QString kUserIni = QStringLiteral("Veldmark/Saved/Config/user.ini");
const QString kSavedPak = QStringLiteral("Veldmark/Saved/Paks/s.pak");
const QString kEngineSystem = QStringLiteral("Engine/.system");
const QString kGameConf = QStringLiteral("SDKGamedata/Version/game.conf.dat");
const QString kReadme = QStringLiteral("readme.txt");
// Ends in the same relative path as kA, so a walk that entered Downloading would meet a second
// A.pak.
const QString kPartial = QStringLiteral("Downloading/d1/SDKGamedata/Paks/A.pak");
const QString kExtra = QStringLiteral("SDKGamedata/Paks/extra.pak");
const QString kWrongMd5 = QStringLiteral("00000000000000000000000000000000");

// The files of every run's tree; all but user.ini and the partial download are in the manifest.
void writeBaseTree(const ValidationTree &tree)
{
    tree.write(kA, QByteArray("alpha pak\n").repeated(100));
    tree.write(kB, QByteArray("bravo").repeated(50));
    tree.write(kClient, "client");
    tree.write(kUserIni, "[user]\n");
    tree.write(kSavedPak, "saved pak");
    tree.write(kEngineSystem, "sdkuid=1");
    tree.write(kGameConf, "[]");
    tree.write(kReadme, "top");
    tree.write(kPartial, "partial");
}

// Sizes and digests are taken from the disk at this moment, so the tree must be written first.
// Later edits to the list leave the files alone, which is how most mismatch cases are made.
QList<RepaireFileInfo> baseManifest(const ValidationTree &tree)
{
    return tree.entriesFor({kA, kB, kClient, kSavedPak, kEngineSystem, kGameConf, kReadme});
}

// Finds the entry by the exact path it holds now, so an entry that was renamed needs its new name.
// The path must be present. The reference points into the list and must not be used after an
// append, which may move the elements.
RepaireFileInfo &entryOf(QList<RepaireFileInfo> &manifest, const QString &path)
{
    auto it = std::find_if(manifest.begin(), manifest.end(), [&](const RepaireFileInfo &e) { return e.file_path == path; });
    Q_ASSERT(it != manifest.end());
    return *it;
}

// Sorted, so comparisons do not depend on the order in which the validator reports. The test of
// the walk order reads the entries directly for that reason.
QStringList pathsOf(const QList<GamePaksExpectEntry> &entries)
{
    QStringList paths;
    for (const GamePaksExpectEntry &entry : entries)
        paths.append(entry.relativePath);
    paths.sort();
    return paths;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Maps each file's full path to its bytes, so a changed file shows up as well as a removed one.
// Links to folders are not entered, and empty folders leave no trace in the map.
QMap<QString, QByteArray> contentsOf(const QString &folder)
{
    QMap<QString, QByteArray> contents;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        contents.insert(path, file.readAll());
    }
    return contents;
}

// A run must log exactly one finish line. With none or several, the returned text, such as "(0
// finish lines)", fails the caller's checks and shows the count in the failure message.
QString finishLine(const MessageLog &log)
{
    const QStringList lines = log.messagesWith(QStringLiteral("validator finish mode"));
    return lines.size() == 1 ? lines.first() : QStringLiteral("(%1 finish lines)").arg(lines.size());
}

// One change made to the base tree and manifest before a run, and how the run is made.
struct Setup
{
    // Base names whose removal must fail. When empty, relativePath() leaves the validator's own
    // file operations in place.
    QStringList failNames;
    bool removeSavedPaks = false;
    QString installPath; // empty: the tree's root
};

// Applies the change named by the data row to the tree, to the manifest or to both, and returns
// what the caller must set up for the run. It works on a base tree already written and a manifest
// already hashed. Where just the manifest is edited, the file on disk stays as it was and the
// expectation becomes wrong.
Setup applyChange(const QString &change, ValidationTree &tree, QList<RepaireFileInfo> &manifest)
{
    Setup setup;
    const QString outside = tree.outside();
    if (change == "extra file") {
        tree.write(kExtra, "extra");
    } else if (change == "size mismatch") {
        // A.pak has 1000 bytes on disk and is now expected to have 1001, while its digest still
        // matches; the size alone must condemn it.
        entryOf(manifest, kA).size += 1;
    } else if (change == "md5 mismatch") {
        entryOf(manifest, kB).full_md5 = kWrongMd5;
    } else if (change == "md5 in upper case") {
        entryOf(manifest, kA).full_md5 = entryOf(manifest, kA).full_md5.toUpper();
    } else if (change == "size 0 skips the size test") {
        // The file still has 1000 bytes, so it could not survive if 0 were compared as a real
        // size.
        entryOf(manifest, kA).size = 0;
    } else if (change == "size 0 is judged by md5") {
        entryOf(manifest, kA).size = 0;
        // With the size test out of play, the digest still decides and the file must go.
        entryOf(manifest, kA).full_md5 = kWrongMd5;
    } else if (change == "empty md5 skips the md5 test") {
        entryOf(manifest, kA).full_md5.clear();
    } else if (change == "unknown saved file kept") {
        // Not in the manifest, but below Veldmark/Saved, where unlisted files are kept and counted
        // as protected.
        tree.write(QStringLiteral("Veldmark/Saved/Logs/game.log"), "log");
    } else if (change == "known saved file of another size deleted") {
        // Listing user.ini ends the protection it has as an unlisted file. It holds 7 bytes
        // against the 999 expected, so it is deleted for its size.
        RepaireFileInfo entry;
        entry.file_path = kUserIni;
        entry.size = 999;
        entry.full_md5 = kWrongMd5;
        manifest.append(entry);
    } else if (change == "engine system kept with a wrong md5") {
        entryOf(manifest, kEngineSystem).full_md5 = kWrongMd5;
    } else if (change == "sdk version kept with a wrong md5") {
        entryOf(manifest, kGameConf).full_md5 = kWrongMd5;
    } else if (change == "backslashes and letter case") {
        // Needs trimming, slash conversion and case folding before it equals the key of the file
        // on disk. Without one of these, A.pak would be deleted as extra and the entry reported
        // missing.
        entryOf(manifest, kA).file_path = QStringLiteral(" sdkgamedata\\PAKS\\a.PAK ");
    } else if (change == "blank path reported missing") {
        // Three spaces are not an empty path, yet nothing is left after trimming. The entry is
        // expected in the missing list with an empty path, unlike the wholly empty entry of the
        // next branch, which is not indexed.
        RepaireFileInfo entry;
        entry.file_path = QStringLiteral("   ");
        entry.size = 5;
        entry.full_md5 = kWrongMd5;
        manifest.append(entry);
    } else if (change == "empty path skipped") {
        manifest.append(RepaireFileInfo{});
    } else if (change == "conflicting duplicate, the later wins") {
        // Taken as a copy, since append may move the list's storage and leave a reference
        // dangling. Size and path stay equal, so the digest is what makes the two entries
        // conflict.
        RepaireFileInfo later = entryOf(manifest, kA);
        later.full_md5 = kWrongMd5;
        manifest.append(later);
    } else if (change == "agreeing duplicate") {
        RepaireFileInfo later = entryOf(manifest, kA);
        // Digests that differ in letter case alone agree, so this pair must not count as a
        // conflict.
        later.full_md5 = later.full_md5.toUpper();
        manifest.append(later);
    } else if (change == "downloading folder never read") {
        // One more file under the usual spelling and one under a lower-case folder: the scanned
        // count has to stay at 8, so the folder is left out whatever its case.
        tree.write(QStringLiteral("Downloading/d2/x.bin"), "x");
        tree.write(QStringLiteral("downloading/d3/y.bin"), "y");
    } else if (change == "read-only extra file") {
        tree.write(kExtra, "extra");
        // On a POSIX system, deleting a file needs write permission on its folder, not on the
        // file, so this one must still go.
        QFile::setPermissions(tree.path(kExtra), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    } else if (change == "link to a file outside") {
        TestEnvironment::writeFile(outside + "/target.bin", "target bytes");
        QFile::link(outside + "/target.bin", tree.path("SDKGamedata/Paks/link.pak"));
    } else if (change == "link to a folder outside") {
        TestEnvironment::writeFile(outside + "/dir/inner.pak", "inner bytes");
        // One link lies inside a scan root and the other at the top level, where the scan roots
        // are collected. Neither may be followed, or inner.pak would be scanned and removed as
        // extra.
        QFile::link(outside + "/dir", tree.path("SDKGamedata/Paks/linkdir"));
        QFile::link(outside + "/dir", tree.path("LinkedRoot"));
    } else if (change == "failed removal of an invalid file") {
        entryOf(manifest, kA).full_md5 = kWrongMd5;
        setup.failNames = QStringList{QStringLiteral("A.pak")};
    } else if (change == "failed removal of an extra file") {
        tree.write(kExtra, "extra");
        setup.failNames = QStringList{QStringLiteral("extra.pak")};
    } else if (change == "saved paks removed") {
        setup.removeSavedPaks = true;
        // An entry for a file that was not written, in another spelling. Once the saved paks are
        // removed on request, it must not be reported missing, and neither must s.pak.
        RepaireFileInfo entry;
        entry.file_path = QStringLiteral("veldmark\\saved\\paks\\gone.pak");
        entry.size = 3;
        manifest.append(entry);
    } else if (change == "saved paks removal fails") {
        setup.removeSavedPaks = true;
        // One file that cannot be removed is enough for the removal of the whole folder to count
        // as failed.
        setup.failNames = QStringList{QStringLiteral("s.pak")};
    } else if (change == "unreadable files kept") {
        // A dangling link and a FIFO: listed, matched, never opened for hashing.
        QFile::link(outside + "/nothing-here", tree.path("SDKGamedata/Paks/dangling.pak"));
        ::mkfifo(QFile::encodeName(tree.path("SDKGamedata/Paks/pipe.pak")).constData(), 0600);
        // The entries carry neither size nor digest, so there is nothing to compare and the files
        // stay. Opening a FIFO for reading would normally block until a writer appears, so an
        // attempt to hash it could hang the run.
        for (const QString &name : {QStringLiteral("dangling.pak"), QStringLiteral("pipe.pak")}) {
            RepaireFileInfo entry;
            entry.file_path = "SDKGamedata/Paks/" + name;
            manifest.append(entry);
        }
    } else if (change == "home folder as install path") {
        // A file no manifest lists, so a run that did not refuse the folder would delete it as
        // extra.
        TestEnvironment::writeFile(QDir::homePath() + "/stray.pak", "stray");
        setup.installPath = QDir::homePath();
    } else if (change == "documents folder as install path") {
        // The user's documents as the desktop knows them, holding the user's work.
        const QString documents = QDir::homePath() + "/Documents";
        TestEnvironment::writeFile(documents + "/thesis/chapter1.txt", "chapter one");
        TestEnvironment::writeFile(documents + "/notes.txt", "notes");
        // The desktop's user folder configuration names the documents folder; this entry makes the
        // path below count as one.
        TestEnvironment::writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + "/user-dirs.dirs",
                                   "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
        setup.installPath = documents;
    } else if (change == "launcher install root as install path") {
        // The launcher runs from a version folder of its install root.
        const QString launcherRoot = outside + "/launcher";
        TestEnvironment::writeFile(launcherRoot + "/1.2.8.2345/VeldmarkLauncherGlobal", "launcher");
        TestEnvironment::writeFile(launcherRoot + "/Launcher", "stub");
        // Names the version folder as the program's location, while the install path is its
        // parent. The validator therefore has to recognise the folder above the running program,
        // not just the program's own.
        qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(launcherRoot + "/1.2.8.2345"));
        setup.installPath = launcherRoot;
    } else if (change == "mount point as install path") {
        // A marker and not a path: relativePath() replaces it with the tree's root and keeps the
        // faked mount table alive for the whole run, which this function could not do.
        setup.installPath = QStringLiteral("mount");
    } else {
        // Catches a data row whose change has no branch here; otherwise it would silently run as
        // the baseline.
        Q_ASSERT(change == "baseline");
    }
    return setup;
}

} // namespace

class TestPakValidator : public QObject
{
    Q_OBJECT

private slots:
    void relativePath_data();
    void relativePath();
    void fileName_data();
    void fileName();
    void scanRoots();
    void fileRemovedBeforeItsTurnCountsAsRemoved();
    void cancelBeforeTheScan();
    void cancelDuringTheLoop();
    void noFilesReportsOnce();
    void longPathsShortenedInTheLog();
    void judgedInWalkOrderWhateverOrderHashesEnd_data();
    void judgedInWalkOrderWhateverOrderHashesEnd();
};

// Each row names a change for applyChange() and what the run must report. The counts come from the
// result, the path lists are compared sorted, and "gone" is what has really disappeared from the
// disk. Results and disk are checked separately because they differ on purpose: a failed removal
// is listed as bad, yet nothing is gone.
void TestPakValidator::relativePath_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("scanned");
    QTest::addColumn<int>("extra");
    QTest::addColumn<int>("invalid");
    QTest::addColumn<QStringList>("bad");
    QTest::addColumn<QStringList>("missing");
    QTest::addColumn<QStringList>("failed");
    QTest::addColumn<bool>("savedPaksFailed");
    QTest::addColumn<QStringList>("gone");
    QTest::addColumn<QString>("summary"); // the end of the finish line
    QTest::addColumn<QString>("logged");  // a text some line holds; empty: none

    // The usual end of the finish line. The one protected file is user.ini, which the manifest
    // does not list; the files that match their entries are not counted here, even on a protected
    // path.
    const QString all = "md5_read_failed 0 md5_not_provided 0 protected_kept 1";
    const QStringList none;
    const QStringList manifest = {kA, kB, kClient, kSavedPak, kEngineSystem, kGameConf, kReadme};
    QTest::newRow("baseline") << "baseline" << 8 << 0 << 0 << none << none << none << false << none << all << "";
    QTest::newRow("extra file") << "extra file" << 9 << 1 << 0 << none << none << none << false << QStringList{kExtra}
                                << all << "delete not_in_manifest";
    // A deleted manifest file appears in the bad list and not among the missing ones, though it is
    // no longer there after the run.
    QTest::newRow("size mismatch") << "size mismatch" << 8 << 0 << 1 << QStringList{kA} << none << none << false
                                   << QStringList{kA} << all << "delete size_mismatch";
    QTest::newRow("md5 mismatch") << "md5 mismatch" << 8 << 0 << 1 << QStringList{kB} << none << none << false
                                  << QStringList{kB} << all << "delete md5_mismatch";
    QTest::newRow("md5 in upper case") << "md5 in upper case" << 8 << 0 << 0 << none << none << none << false << none
                                       << all << "";
    QTest::newRow("size 0 skips the size test") << "size 0 skips the size test" << 8 << 0 << 0 << none << none << none
                                                << false << none << all << "";
    QTest::newRow("size 0 is judged by md5") << "size 0 is judged by md5" << 8 << 0 << 1 << QStringList{kA} << none
                                             << none << false << QStringList{kA} << all << "delete md5_mismatch";
    // The missing digest is counted in the summary, and the file passes on its size alone.
    QTest::newRow("empty md5 skips the md5 test")
        << "empty md5 skips the md5 test" << 8 << 0 << 0 << none << none << none << false << none
        << "md5_read_failed 0 md5_not_provided 1 protected_kept 1" << "manifest full_md5 empty, skip md5 check";
    QTest::newRow("unknown saved file kept") << "unknown saved file kept" << 9 << 0 << 0 << none << none << none << false
                                             << none << "md5_read_failed 0 md5_not_provided 0 protected_kept 2" << "";
    // The kept count falls from 1 to 0, as user.ini was the one protected file of the baseline.
    QTest::newRow("known saved file of another size deleted")
        << "known saved file of another size deleted" << 8 << 0 << 1 << QStringList{kUserIni} << none << none << false
        << QStringList{kUserIni} << "md5_read_failed 0 md5_not_provided 0 protected_kept 0" << "delete size_mismatch";
    // Two files are kept now: user.ini and Engine/.system. In spite of its wrong digest the latter
    // is neither bad nor missing, and the reason goes to the log.
    QTest::newRow("engine system kept with a wrong md5")
        << "engine system kept with a wrong md5" << 8 << 0 << 0 << none << none << none << false << none
        << "md5_read_failed 0 md5_not_provided 0 protected_kept 2" << "reason engine_system:md5_mismatch";
    QTest::newRow("sdk version kept with a wrong md5")
        << "sdk version kept with a wrong md5" << 8 << 0 << 0 << none << none << none << false << none
        << "md5_read_failed 0 md5_not_provided 0 protected_kept 2" << "reason sdk_version:md5_mismatch";
    QTest::newRow("backslashes and letter case") << "backslashes and letter case" << 8 << 0 << 0 << none << none << none
                                                 << false << none << all << "";
    QTest::newRow("blank path reported missing") << "blank path reported missing" << 8 << 0 << 0 << none
                                                 << QStringList{QString()} << none << false << none << all
                                                 << "expected file missing under scanRoots:";
    // Seven base entries and the empty one make 8 entries, of which 7 reach the index.
    QTest::newRow("empty path skipped") << "empty path skipped" << 8 << 0 << 0 << none << none << none << false << none
                                        << all << "manifest index entries 8 indexed 7 conflicting_duplicates 0";
    QTest::newRow("conflicting duplicate, the later wins")
        << "conflicting duplicate, the later wins" << 8 << 0 << 1 << QStringList{kA} << none << none << false
        << QStringList{kA} << all << "conflicting_duplicates 1";
    QTest::newRow("agreeing duplicate") << "agreeing duplicate" << 8 << 0 << 0 << none << none << none << false << none
                                        << all << "indexed 7 conflicting_duplicates 0";
    QTest::newRow("downloading folder never read") << "downloading folder never read" << 8 << 0 << 0 << none << none
                                                   << none << false << none << all << "";
    QTest::newRow("read-only extra file") << "read-only extra file" << 9 << 1 << 0 << none << none << none << false
                                          << QStringList{kExtra} << all << "";
    // The link itself is scanned, 8 + 1 = 9, and removed as an extra file. Its target is covered
    // by the comparison of the outside folder's contents.
    QTest::newRow("link to a file outside") << "link to a file outside" << 9 << 1 << 0 << none << none << none << false
                                            << QStringList{"SDKGamedata/Paks/link.pak"} << all << "";
    // The count stays at 8 and both links survive: a link to a folder is neither entered nor
    // treated as an extra file.
    QTest::newRow("link to a folder outside") << "link to a folder outside" << 8 << 0 << 0 << none << none << none
                                              << false << none << all << "";
    // The file is still bad, but it counts as failed and not as deleted, so the invalid count
    // stays 0.
    QTest::newRow("failed removal of an invalid file")
        << "failed removal of an invalid file" << 8 << 0 << 0 << QStringList{kA} << none << QStringList{kA} << false
        << none << all << "delete failed";
    // The failed list holds manifest entries, so a file outside the manifest leaves its trace in
    // the log alone.
    QTest::newRow("failed removal of an extra file") << "failed removal of an extra file" << 9 << 0 << 0 << none << none
                                                     << none << false << none << all << "delete failed";
    // Seven files are scanned instead of eight because the folder goes before the walk. The folder
    // itself is among the entries that disappear.
    QTest::newRow("saved paks removed")
        << "saved paks removed" << 7 << 0 << 0 << none << none << none << false
        << QStringList{"Veldmark/Saved/Paks", kSavedPak} << all << "";
    // s.pak is still there for the walk, hence 8 scanned, and it is kept: the protected count
    // rises from 1 to 2.
    QTest::newRow("saved paks removal fails") << "saved paks removal fails" << 8 << 0 << 0 << none << none << none << true
                                              << none << "md5_read_failed 0 md5_not_provided 0 protected_kept 2"
                                              << "delete Saved/Paks failed";
    // The two additions raise the scanned count to 10. Both count as unread and as lacking a
    // digest, and neither is deleted for it.
    QTest::newRow("unreadable files kept")
        << "unreadable files kept" << 10 << 0 << 0 << none << none << none << false << none
        << "md5_read_failed 2 md5_not_provided 2 protected_kept 1" << "expected_md5_provided false";
    // A refused folder is not scanned at all, so the whole manifest comes back as missing and even
    // user.ini is not counted as kept. The three rows after this one expect the same for other
    // protected folders.
    QTest::newRow("home folder as install path")
        << "home folder as install path" << 0 << 0 << 0 << none << manifest << none << false << none
        << "md5_read_failed 0 md5_not_provided 0 protected_kept 0" << "refusing to validate a protected folder";
    QTest::newRow("mount point as install path")
        << "mount point as install path" << 0 << 0 << 0 << none << manifest << none << false << none
        << "md5_read_failed 0 md5_not_provided 0 protected_kept 0" << "refusing to validate a protected folder";
    QTest::newRow("documents folder as install path")
        << "documents folder as install path" << 0 << 0 << 0 << none << manifest << none << false << none
        << "md5_read_failed 0 md5_not_provided 0 protected_kept 0" << "refusing to validate a protected folder";
    QTest::newRow("launcher install root as install path")
        << "launcher install root as install path" << 0 << 0 << 0 << none << manifest << none << false << none
        << "md5_read_failed 0 md5_not_provided 0 protected_kept 0" << "refusing to validate a protected folder";
}

// Runs one change through the whole path: write the tree, hash the manifest, apply the change,
// snapshot the disk, validate, then compare result, disk and log. The snapshots prove that just
// the expected entries disappeared and that files outside the tree and in the home folder kept
// their bytes.
void TestPakValidator::relativePath()
{
    QFETCH(QString, change);
    ValidationTree tree;
    QVERIFY(tree.isValid());
    writeBaseTree(tree);
    QList<RepaireFileInfo> manifest = baseManifest(tree);
    const Setup setup = applyChange(change, tree, manifest);
    QString installPath = setup.installPath.isEmpty() ? tree.root() : setup.installPath;
    std::unique_ptr<SysRootFixture> sysRoot;
    // The second mountinfo line gives the tree's root a mount of its own, below the mount of /.
    // The fixture is held by the test function, so it still exists while the validator runs.
    if (installPath == "mount") {
        installPath = tree.root();
        sysRoot = std::make_unique<SysRootFixture>(tree.outside() + "/sysroot");
        sysRoot->write("/proc/self/mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n23 22 8:2 / "
                                                   + QFile::encodeName(installPath) + " rw - ext4 /dev/sda2 rw\n");
    }
    // Taken after the change and the mount table are in place, so what the test itself created
    // belongs to the state before the run.
    const QSet<QString> before = tree.entries();
    const QMap<QString, QByteArray> outsideBefore = contentsOf(tree.outside());
    const QMap<QString, QByteArray> homeBefore = contentsOf(QDir::homePath());

    FailingRemovals failing(setup.failNames);
    GamePaksValidator validator;
    // The other rows run with the validator's default file operations, so real removals are tested
    // as well. The wrapper is declared before the validator and therefore outlives it.
    if (!setup.failNames.isEmpty())
        validator.setFileOperations(&failing);
    MessageLog log;
    const GamePaksExpectIndex index = buildGamePaksExpectIndex(manifest, "trace-1");
    const GamePaksValidateResult result = validator.validateAndCleanEx(
        index, installPath, collectInstallScanRoots(installPath), setup.removeSavedPaks, {}, "trace-1");

    QTEST(result.scanned, "scanned");
    QTEST(result.deleted_extra, "extra");
    QTEST(result.deleted_invalid, "invalid");
    QTEST(pathsOf(result.bad_files), "bad");
    QFETCH(QStringList, missing);
    // pathsOf() sorts its result, so the expected list is sorted too and a row may name its files
    // in any order.
    QCOMPARE(pathsOf(result.missing_files), sorted(missing));
    QTEST(pathsOf(result.delete_failed_manifest), "failed");
    QTEST(result.saved_paks_delete_failed, "savedPaksFailed");
    const QSet<QString> after = tree.entries();
    // subtract() changes the set it is called on, hence the copies; "after" is needed again below.
    QVERIFY2(QSet<QString>(after).subtract(before).isEmpty(), "nothing new appears");
    QFETCH(QStringList, gone);
    QCOMPARE(sorted(QSet<QString>(before).subtract(after).values()), sorted(gone));
    QCOMPARE(contentsOf(tree.outside()), outsideBefore);
    QCOMPARE(contentsOf(QDir::homePath()), homeBefore);
    QFETCH(QString, summary);
    const QString line = finishLine(log);
    QVERIFY2(line.contains("validator finish mode relative_path canceled false"), qPrintable(line));
    QVERIFY2(line.endsWith(summary), qPrintable(line));
    QVERIFY2(line.startsWith("[GamePaksValidator][GameStatusModel|Validator_Run_Finished] traceId=trace-1 "),
             qPrintable(line));
    QFETCH(QString, logged);
    if (!logged.isEmpty())
        QVERIFY2(log.contains(logged), qPrintable(log.messages().join('\n')));
    // The rows share one process and one home folder, so leftovers of the stray file, the
    // documents or the program folder variable would change the rows that follow.
    QFile::remove(QDir::homePath() + "/stray.pak");
    QDir(QDir::homePath() + "/Documents").removeRecursively();
    QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") + "/user-dirs.dirs");
    qunsetenv("VELDMARK_PROGRAM_DIR");
}

// There is no scanned column here and "failed" is a mere count; the disk comparison shows which
// files were affected.
void TestPakValidator::fileName_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("extra");
    QTest::addColumn<int>("invalid");
    QTest::addColumn<int>("failed");
    QTest::addColumn<QStringList>("gone");

    // user.ini is not listed and no path is protected in this mode: it goes in every row.
    QTest::newRow("baseline") << "baseline" << 1 << 0 << 0 << QStringList{kUserIni};
    QTest::newRow("extra file deleted") << "extra file" << 2 << 0 << 0 << QStringList{kExtra, kUserIni};
    QTest::newRow("keyed by file name, any case") << "name in another case" << 1 << 0 << 0 << QStringList{kUserIni};
    // The entry's key still contains folders, while the lookup uses the bare name. A.pak is
    // therefore extra, which makes 2 with user.ini.
    QTest::newRow("a relative path never matches") << "relative path" << 2 << 0 << 0 << QStringList{kA, kUserIni};
    // Two files named A.pak with the same bytes both match the one entry, so the second is not
    // extra.
    QTest::newRow("nothing consumed") << "nothing consumed" << 1 << 0 << 0 << QStringList{kUserIni};
    // .system and game.conf.dat, kept by the other mode in spite of a wrong digest, are deleted
    // here as invalid.
    QTest::newRow("no protected paths") << "no protected paths" << 1 << 2 << 0
                                        << QStringList{kUserIni, kEngineSystem, kGameConf};
    QTest::newRow("md5 mismatch") << "md5 mismatch" << 1 << 1 << 0 << QStringList{kUserIni, kB};
    QTest::newRow("no missing report") << "no missing report" << 1 << 0 << 0 << QStringList{kUserIni};
    // Removal fails for B.pak and user.ini, so neither deletion counter moves. The 1 is B.pak, the
    // one of the two that has an entry.
    QTest::newRow("failed removals count nothing") << "failed removal" << 0 << 0 << 1 << QStringList();
}

// The mode by file name: the scan roots only (the top-level readme stays unread), the index
// looked up but never consumed, no protections, no bad or missing lists.
void TestPakValidator::fileName()
{
    QFETCH(QString, change);
    ValidationTree tree;
    writeBaseTree(tree);
    // The readme is left out because it lies at the top level, in no scan root. The entries are
    // hashed under their full relative paths first and reduced to file names after that, as the
    // digest tool needs the real location.
    QList<RepaireFileInfo> manifest = tree.entriesFor({kA, kB, kClient, kSavedPak, kEngineSystem, kGameConf});
    for (RepaireFileInfo &entry : manifest)
        entry.file_path = QFileInfo(entry.file_path).fileName();
    QStringList failNames;
    if (change == "extra file") {
        tree.write(kExtra, "extra");
    } else if (change == "name in another case") {
        // Looked up by its short name, since the loop above has already renamed the entries.
        entryOf(manifest, "A.pak").file_path = QStringLiteral("a.PAK");
    } else if (change == "relative path") {
        entryOf(manifest, "A.pak").file_path = kA;
    } else if (change == "nothing consumed") {
        // The copy has the same bytes, so size and digest agree with the entry and just a consumed
        // entry could make it extra.
        tree.write(QStringLiteral("Veldmark/Copy/A.pak"), TestEnvironment::readFile(tree.path(kA)));
    } else if (change == "no protected paths") {
        entryOf(manifest, ".system").full_md5 = kWrongMd5;
        entryOf(manifest, "game.conf.dat").full_md5 = kWrongMd5;
    } else if (change == "md5 mismatch") {
        entryOf(manifest, "B.pak").full_md5 = kWrongMd5;
    } else if (change == "no missing report") {
        RepaireFileInfo absent;
        absent.file_path = QStringLiteral("absent.pak");
        manifest.append(absent);
    } else if (change == "failed removal") {
        entryOf(manifest, "B.pak").full_md5 = kWrongMd5;
        failNames = QStringList{QStringLiteral("B.pak"), QStringLiteral("user.ini")};
    }
    const QSet<QString> before = tree.entries();
    FailingRemovals failing(failNames);
    GamePaksValidator validator;
    // With no names given the wrapper passes each call on, so it can be set for all rows.
    validator.setFileOperations(&failing);
    MessageLog log;
    QList<int> reports;
    const GamePaksValidateResult result =
        validator.validateAndClean(buildGamePaksExpectIndex(manifest, "trace-2"), collectInstallScanRoots(tree.root()),
                                   [&](int percent) { reports.append(percent); }, "trace-2");

    QTEST(result.deleted_extra, "extra");
    QTEST(result.deleted_invalid, "invalid");
    QTEST(int(result.delete_failed_manifest.size()), "failed");
    QVERIFY(result.bad_files.isEmpty());
    QVERIFY(result.missing_files.isEmpty());
    QVERIFY(!result.saved_paks_delete_failed);
    QFETCH(QStringList, gone);
    QCOMPARE(sorted(QSet<QString>(before).subtract(tree.entries()).values()), sorted(gone));
    // Neither file lies in a scan root: one is at the top level and the other below Downloading.
    QVERIFY(QFileInfo::exists(tree.path(kReadme)));
    QVERIFY(QFileInfo::exists(tree.path(kPartial)));
    QVERIFY(!reports.isEmpty());
    QCOMPARE(reports.last(), 100);
    // The three roots are Engine, SDKGamedata and Veldmark. The expected count follows the
    // manifest, 6 entries or 7 with the absent one.
    QVERIFY2(log.contains(QStringLiteral("validator start mode filename expected %1 scan_root_count 3").arg(manifest.size())),
             qPrintable(log.messages().join('\n')));
    QVERIFY(!log.contains("expected file missing under scanRoots:"));
    QVERIFY2(finishLine(log).contains("validator finish mode filename canceled false"), qPrintable(finishLine(log)));
}

// Five kinds of top-level entry are offered: plain folders, a hidden one, Downloading in two
// spellings, a link to a folder and files. The first two kinds become roots; a link would lead the
// walk out of the tree.
void TestPakValidator::scanRoots()
{
    ValidationTree tree;
    writeBaseTree(tree);
    tree.write(QStringLiteral("DOWNLOADING/d/x"), "x");
    tree.write(QStringLiteral(".hidden/x"), "x");
    TestEnvironment::writeFile(tree.outside() + "/dir/x", "x");
    QFile::link(tree.outside() + "/dir", tree.path("LinkedRoot"));
    QStringList roots = collectInstallScanRoots(tree.root());
    // The order in which a folder is listed is not fixed, so the roots are sorted before they are
    // compared.
    roots.sort();
    QCOMPARE(roots, QStringList({tree.path(".hidden"), tree.path("Engine"), tree.path("SDKGamedata"), tree.path("Veldmark")}));
    QVERIFY(!roots.contains(tree.path("Downloading")));
    // An empty or absent install path gives no roots, so a caller needs no check of its own before
    // it asks.
    QVERIFY(collectInstallScanRoots(QString()).isEmpty());
    QVERIFY(collectInstallScanRoots(tree.path("absent")).isEmpty());
}

void TestPakValidator::fileRemovedBeforeItsTurnCountsAsRemoved()
{
    ValidationTree tree;
    writeBaseTree(tree);
    tree.write(QStringLiteral("zz_vanishing.bin"), "extra at the top");
    QList<RepaireFileInfo> manifest = baseManifest(tree);
    // The progress callback serves as the hook: it runs between listing and judgement and removes
    // the file at the first report. Later calls find nothing to remove and change nothing.
    GamePaksValidator validator;
    // The top-level files come after every scan root: the file is listed, then goes.
    const GamePaksValidateResult result = validator.validateAndCleanEx(
        buildGamePaksExpectIndex(manifest, "t"), tree.root(), collectInstallScanRoots(tree.root()), false,
        [&](int) { QFile::remove(tree.path("zz_vanishing.bin")); }, "t");
    // Eight base files and the vanishing one make 9. The extra count includes it although the
    // validator had nothing left to delete.
    QCOMPARE(result.scanned, 9);
    QCOMPARE(result.deleted_extra, 1);
    QVERIFY(result.missing_files.isEmpty());
}

void TestPakValidator::cancelBeforeTheScan()
{
    ValidationTree tree;
    writeBaseTree(tree);
    tree.write(kExtra, "extra");
    const QSet<QString> before = tree.entries();
    GamePaksValidator validator;
    QVERIFY(!validator.isCancelRequested());
    // requestCancel() returns the earlier state, so the first call gives false and the second
    // true.
    QCOMPARE(validator.requestCancel(), false);
    QCOMPARE(validator.requestCancel(), true);
    QVERIFY(validator.isCancelRequested());
    MessageLog log;
    QList<int> reports;
    // The run must honour a cancel requested before it began instead of clearing the flag at its
    // start.
    const GamePaksValidateResult result = validator.validateAndCleanEx(
        buildGamePaksExpectIndex(baseManifest(tree), "t"), tree.root(), collectInstallScanRoots(tree.root()), false,
        [&](int percent) { reports.append(percent); }, "t");
    QCOMPARE(result.scanned, 0);
    QCOMPARE(result.deleted_extra, 0);
    QVERIFY(result.missing_files.isEmpty());
    // Not even a closing 100 is reported, since a cancelled run has not completed. The untouched
    // kExtra shows that nothing was deleted.
    QVERIFY(reports.isEmpty());
    QCOMPARE(tree.entries(), before);
    // The mode reads "scan" because the run ended before it reached the loop over the files.
    const QString line = finishLine(log);
    QVERIFY2(line.contains("Validator_Run_Canceled") && line.contains("validator finish mode scan canceled true scanned 0"),
             qPrintable(line));
}

void TestPakValidator::cancelDuringTheLoop()
{
    ValidationTree tree;
    writeBaseTree(tree);
    QList<RepaireFileInfo> manifest = baseManifest(tree);
    // An entry without a file, which a complete run would report as missing.
    RepaireFileInfo absent;
    absent.file_path = QStringLiteral("SDKGamedata/Paks/absent.pak");
    manifest.append(absent);
    GamePaksValidator validator;
    MessageLog log;
    QList<int> reports;
    const GamePaksValidateResult result = validator.validateAndCleanEx(
        buildGamePaksExpectIndex(manifest, "t"), tree.root(), collectInstallScanRoots(tree.root()), false,
        [&](int percent) {
            // The cancel comes from inside the first report, so the loop has to notice it before
            // it takes the next file.
            reports.append(percent);
            validator.requestCancel();
        },
        "t");
    // Two of the eight files are judged when the first report comes, 2 * 100 / 8 = 25. There the
    // run stops, without a closing 100.
    QCOMPARE(result.scanned, 2);
    QCOMPARE(reports, QList<int>{25});
    // After a partial walk, an entry without a match may belong to a file not reached yet, so no
    // missing files are reported.
    QVERIFY(result.missing_files.isEmpty());
    QVERIFY(!log.contains("expected file missing under scanRoots:"));
    QVERIFY2(finishLine(log).contains("validator finish mode relative_path canceled true scanned 2"),
             qPrintable(finishLine(log)));
}

// The root exists but is empty. Both modes must report 100 once, so that a progress display can
// finish even when there is nothing to do.
void TestPakValidator::noFilesReportsOnce()
{
    ValidationTree tree;
    RepaireFileInfo entry;
    entry.file_path = QStringLiteral("SDKGamedata/Paks/A.pak");
    QList<int> reports;
    GamePaksValidator validator;
    const GamePaksValidateResult result =
        validator.validateAndCleanEx(buildGamePaksExpectIndex({entry}, "t"), tree.root(), collectInstallScanRoots(tree.root()),
                                     false, [&](int percent) { reports.append(percent); }, "t");
    QCOMPARE(reports, QList<int>{100});
    // Without any file the entry is still reported missing in the mode by relative path.
    QCOMPARE(pathsOf(result.missing_files), QStringList{kA});
    reports.clear();
    GamePaksValidator byName;
    // This mode takes no install path, so the empty list of roots alone leaves it without files.
    byName.validateAndClean(buildGamePaksExpectIndex({entry}, "t"), {}, [&](int percent) { reports.append(percent); }, "t");
    QCOMPARE(reports, QList<int>{100});
}

void TestPakValidator::longPathsShortenedInTheLog()
{
    ValidationTree tree;
    // The folder name alone has 130 characters, so the full path exceeds the shortened length
    // whatever the temporary folder is called.
    const QString deep = tree.root() + "/" + QString(130, QLatin1Char('d'));
    QDir().mkpath(deep);
    RepaireFileInfo entry;
    entry.file_path = QStringLiteral("x");
    MessageLog log;
    GamePaksValidator validator;
    validator.validateAndCleanEx(buildGamePaksExpectIndex({entry}, "t"), deep, {}, false, {}, "t");
    // The first 57 characters, three dots and the last 60 make 120.
    const QString shown = deep.left(57) + "..." + deep.right(60);
    QVERIFY2(log.contains("install_path " + shown + " scan_root_count 0"), qPrintable(log.messages().join('\n')));
}


void TestPakValidator::judgedInWalkOrderWhateverOrderHashesEnd_data()
{
    QTest::addColumn<bool>("byRelativePath");
    QTest::newRow("relative path") << true;
    QTest::newRow("file name") << false;
}

// Forces the hashes to end in another order than the walk and checks that judgements, deletions
// and progress still follow the walk. The first file of the walk is held back until the other
// seven are hashed, which needs more than one hash in progress at a time.
void TestPakValidator::judgedInWalkOrderWhateverOrderHashesEnd()
{
    QFETCH(bool, byRelativePath);
    ValidationTree tree;
    const QString folder = QStringLiteral("SDKGamedata/Paks/");
    QStringList written;
    for (int i = 0; i < 8; ++i) {
        written.append(folder + QStringLiteral("p%1.pak").arg(i));
        // The lengths run from 400 to 428 bytes in steps of 4, so no two files share a digest.
        tree.write(written.last(), QByteArray("pak ").repeated(100 + i));
    }
    // The walk's order, the one the results must follow.
    QStringList walk;
    // A directory is listed in no guaranteed order, so the order is read from the disk instead of
    // being assumed to be p0 to p7.
    QDirIterator it(tree.path(folder), QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext())
        walk.append(folder + QFileInfo(it.next()).fileName());
    QCOMPARE(walk.size(), written.size());
    QList<RepaireFileInfo> manifest = tree.entriesFor(written);
    QStringList bad; // every second file of the walk has a wrong digest
    // Takes positions 0, 2, 4 and 6 of the walk, so four files are bad, the held-back first one
    // among them.
    for (int i = 0; i < walk.size(); i += 2) {
        entryOf(manifest, walk.at(i)).full_md5 = kWrongMd5;
        bad.append(walk.at(i));
    }
    // Done after the wrong digests are set, because entryOf() looked the entries up by relative
    // path.
    if (!byRelativePath) {
        for (RepaireFileInfo &entry : manifest)
            entry.file_path = QFileInfo(entry.file_path).fileName();
    }
    // The first file's hash ends only after every other file's hash has ended.
    QSemaphore othersEnded;
    // Atomic because the hasher may write it from another thread than the one that reads it at the
    // end.
    std::atomic_bool firstEndedLast{false};
    const QString first = tree.path(walk.first());
    GamePaksValidator validator;
    // Paths are cleaned before they are compared: the folder constant ends in a slash, so a joined
    // path may hold two in a row.
    validator.setHasher([&](const QString &path, const std::atomic_bool &cancel, QString *digest) {
        // Waits for 7 releases, one per other file. The limit of 20 seconds turns hashing one file
        // after the other into a failed check instead of a hang.
        if (QDir::cleanPath(path) == QDir::cleanPath(first))
            firstEndedLast = othersEnded.tryAcquire(int(walk.size()) - 1, 20000);
        const bool ok = FileCheck::fileMd5(path, cancel, digest);
        // Released after the digest is done, so the first file cannot go on while another is still
        // being read.
        if (QDir::cleanPath(path) != QDir::cleanPath(first))
            othersEnded.release();
        return ok;
    });
    MessageLog log;
    QList<int> reports;
    const GamePaksExpectIndex index = buildGamePaksExpectIndex(manifest, "t");
    const auto progress = [&](int percent) { reports.append(percent); };
    const GamePaksValidateResult result =
        byRelativePath ? validator.validateAndCleanEx(index, tree.root(), collectInstallScanRoots(tree.root()), false,
                                                      progress, "t")
                       : validator.validateAndClean(index, {tree.path(folder)}, progress, "t");
    // Without this check the test could pass although the hashes had ended in the walk's order and
    // proved nothing.
    QVERIFY(firstEndedLast);
    QCOMPARE(result.scanned, int(walk.size()));
    QCOMPARE(result.deleted_invalid, int(bad.size()));
    // The mode by file name fills no bad list, so there the order is checked by the log alone.
    // pathsOf() would sort the entries and hide a wrong order.
    if (byRelativePath) {
        QStringList reported;
        for (const GamePaksExpectEntry &entry : result.bad_files)
            reported.append(entry.relativePath);
        QCOMPARE(reported, bad);
    }
    QStringList deleted;
    // The path is the last field of the line after splitting at spaces; the folder is put back in
    // front of its file name to match the entries of bad.
    for (const QString &line : log.messagesWith(QStringLiteral("delete md5_mismatch")))
        deleted.append(folder + QFileInfo(line.section(QLatin1Char(' '), -1)).fileName());
    QCOMPARE(deleted, bad);
    // One report after every second of the eight files, then the closing 100 of the finished run.
    // An order other than the walk's must not make the percentages jump or fall back.
    QCOMPARE(reports, (QList<int>{25, 50, 75, 100, 100}));
    // Checked on the disk as well: the bad files are gone and the other four remain.
    for (const QString &path : written)
        QCOMPARE(QFileInfo::exists(tree.path(path)), !bad.contains(path));
}

QTEST_GUILESS_MAIN(TestPakValidator)
#include "tst_pakvalidator.moc"
