// Finding crash dumps: stale claims, the two collections, the crash timestamp mark and the
// cycles that end without an upload.
#include "DmpUploader.h"
#include "DumpFiles.h"
#include "MessageCapture.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Relative to the log folder in force: the tests put a folder and a slash in front of it, either
// the uploader's logDir or, when that is cleared, the Logs folder beside the dumps.
const QString kMarkFile = QStringLiteral("com.nimbrel.sdk.logs/CrashTimestamp.ini");

// "relative/path@seconds" fixture entries.
struct FileEntry
{
    QString path;
    int seconds = 0;
};

// Splits at the last '@', so the path itself may hold one. "a.dmp@-4" gives path "a.dmp" and
// seconds -4; a number that cannot be read becomes 0.
FileEntry parseEntry(const QString &entry)
{
    const qsizetype at = entry.lastIndexOf(QLatin1Char('@'));
    return {entry.left(at), entry.mid(at + 1).toInt()};
}

// "a/a1.dmp" gives "a", while a name without a slash gives a null string, which collectAll uses as
// the key of the top folder.
QString folderOf(const QString &relative)
{
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : relative.left(slash);
}

} // namespace

class TstDmpScan : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void staleClaims_data();
    void staleClaims();
    void collectAll_data();
    void collectAll();
    void collectNew_data();
    void collectNew();
    void crashMark_data();
    void crashMark();
    void writeMark_data();
    void writeMark();
    void markFolder_data();
    void markFolder();
    void cycleWithoutDumps_data();
    void cycleWithoutDumps();
    void cycleInProgressSkips();

private:
    // The parent folder "game" matters: with no logDir the mark is looked up in the sibling
    // "game/Logs", which crashMark fills.
    QString dmpDir() const { return m_env->path(QStringLiteral("game/dmps")); }
    QStringList relative(const QStringList &paths) const;

    // Declared before the uploader, so it is also destroyed after it; the uploader's folders lie
    // inside this environment.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<DmpUploader> m_uploader;
};

// Qt Test runs this before each data row, so no dump, claim or mark carries over from one row to
// the next.
void TstDmpScan::init()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(QDir().mkpath(dmpDir()));
    m_uploader = std::make_unique<DmpUploader>();
    m_uploader->dmpDir = dmpDir();
    // Only named here, not created: the "first mark, folders made" row of writeMark needs the
    // folder to be missing.
    m_uploader->logDir = m_env->path(QStringLiteral("logs"));
}

void TstDmpScan::cleanup()
{
    m_uploader.reset();
    m_env.reset();
}

// Turns the uploader's absolute paths into paths below the dump folder, which lets the data tables
// be written without knowing where the environment lies.
QStringList TstDmpScan::relative(const QStringList &paths) const
{
    QStringList names;
    for (const QString &path : paths)
        names.append(QDir(dmpDir()).relativeFilePath(path));
    return names;
}

// The rows put the stale age between 60 and 121 seconds. Changing the uploader's limit beyond
// either value makes a row fail.
void TstDmpScan::staleClaims_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("claimAge");
    QTest::addColumn<int>("plainAge"); // -1: no plain dump of the same name
    QTest::addColumn<bool>("claimStays");
    QTest::addColumn<QStringList>("taken");

    QTest::newRow("claim 60 s old stays") << "" << 60 << -1 << true << QStringList{};
    QTest::newRow("claim 121 s old is taken back and taken") << "" << 121 << -1 << false << QStringList{"x.dmp"};
    QTest::newRow("old claim in a subfolder") << "g1" << 3600 << -1 << false << QStringList{"g1/x.dmp"};
    // Taking the claim back would mean overwriting the newer x.dmp. The claim therefore stays
    // although it is 600 s old, and only the plain dump is collected.
    QTest::newRow("claim whose plain name exists stays") << "" << 600 << 30 << true << QStringList{"x.dmp"};
}

void TstDmpScan::staleClaims()
{
    QFETCH(QString, folder);
    QFETCH(int, claimAge);
    QFETCH(int, plainAge);
    QFETCH(bool, claimStays);
    QFETCH(QStringList, taken);

    const QString base = folder.isEmpty() ? dmpDir() : dmpDir() + QLatin1Char('/') + folder;
    const QString claim = base + QStringLiteral("/x.dmp.uploading");
    QVERIFY(DumpFiles::writeAged(claim, "claimed dump", claimAge));
    if (plainAge >= 0)
        QVERIFY(DumpFiles::writeAged(base + QStringLiteral("/x.dmp"), "newer plain dump", plainAge));

    // Has to exist before the scan, because the recovery message is logged while collectAllDumps
    // runs.
    MessageCapture capture;
    // Collecting has a side effect: stale claims get their plain name back first, so a recovered
    // dump is already part of the same result. The checks on the disk must come after this call.
    QCOMPARE(relative(m_uploader->collectAllDumps()), taken);

    QCOMPARE(QFileInfo::exists(claim), claimStays);
    const QStringList recovered = capture.startingWith(QStringLiteral("[DmpUploader] Recovered stale upload:"));
    if (claimStays) {
        QCOMPARE(recovered, QStringList{});
        if (plainAge >= 0) {
            // The contents differ on purpose: they show that neither file was renamed or copied
            // over the other.
            QCOMPARE(TestEnvironment::readFile(claim), QByteArray("claimed dump"));
            QCOMPARE(TestEnvironment::readFile(base + "/x.dmp"), QByteArray("newer plain dump"));
        }
    } else {
        // The message carries the bare file name, also for the claim in subfolder g1.
        QCOMPARE(recovered, QStringList{"[DmpUploader] Recovered stale upload: x.dmp.uploading"});
        QCOMPARE(TestEnvironment::readFile(base + "/x.dmp"), QByteArray("claimed dump"));
    }
}

void TstDmpScan::collectAll_data()
{
    QTest::addColumn<QStringList>("files"); // "path@age in seconds"
    QTest::addColumn<QStringList>("expected");

    // Within "a" the 10 s old a2 precedes the 30 s old a1, within "b" 20 s precedes 40 s, and the
    // top folder follows with 5 s before 50 s. Age is compared inside a folder, not across
    // folders, or top2.dmp would lead.
    QTest::newRow("subfolders first, newest first in each")
        << QStringList{"top1.dmp@50", "a/a1.dmp@30", "b/b1.dmp@20", "a/a2.dmp@10", "top2.dmp@5", "b/b2.dmp@40"}
        << QStringList{"a/a2.dmp", "a/a1.dmp", "b/b1.dmp", "b/b2.dmp", "top2.dmp", "top1.dmp"};
    // The prefix test is case sensitive, unlike the *.dmp pattern in the next row: rename_3.dmp is
    // kept, Rename_2.dmp is not.
    QTest::newRow("Rename_ dumps never, the prefix with its case")
        << QStringList{"a/Rename_1.dmp@10", "Rename_2.dmp@10", "rename_3.dmp@20", "a/kept.dmp@30"}
        << QStringList{"a/kept.dmp", "rename_3.dmp"};
    // "sub.dmp" is a folder whose name fits the pattern. It must be entered for inner.dmp without
    // being listed as a dump itself, while the hidden folders ".h" and ".hid" are not entered.
    QTest::newRow("the pattern ignores case, hidden and other files are not listed")
        << QStringList{"UPPER.DMP@10", ".hidden.dmp@5", "notes.txt@5", "x.dmp.uploading@5", "a/.h/deep.dmp@5",
                       ".hid/y.dmp@5", "sub.dmp/inner.dmp@5"}
        << QStringList{"sub.dmp/inner.dmp", "UPPER.DMP"};
    QTest::newRow("nothing at all") << QStringList{} << QStringList{};
}

// Compares the order inside each folder exactly, but leaves the order of the subfolders among
// themselves open.
void TstDmpScan::collectAll()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, expected);
    for (const QString &entry : files) {
        const FileEntry file = parseEntry(entry);
        QVERIFY(DumpFiles::writeAged(dmpDir() + QLatin1Char('/') + file.path, file.path.toUtf8(), file.seconds));
    }

    const QStringList result = relative(m_uploader->collectAllDumps());

    // The file system gives the subfolders in an order of its own: each folder's dumps must
    // come together, the top folder's last, each in the expected order.
    QList<QString> folderOrder;
    QMap<QString, QStringList> byFolder;
    for (const QString &path : result) {
        const QString folder = folderOf(path);
        // A change of folder starts a new group. Should that folder have had a group before, as in
        // a, b, a, its dumps were not listed together and the test fails.
        if (folderOrder.isEmpty() || folderOrder.last() != folder) {
            QVERIFY2(!folderOrder.contains(folder), qPrintable(result.join(", ")));
            folderOrder.append(folder);
        }
        byFolder[folder].append(path);
    }
    // The null string stands for the top folder. A result without top-level dumps has no such
    // group and nothing to check here.
    if (folderOrder.contains(QString()))
        QCOMPARE(folderOrder.last(), QString());
    QMap<QString, QStringList> expectedByFolder;
    for (const QString &path : expected)
        expectedByFolder[folderOf(path)].append(path);
    // Equal maps mean the same folders, the same dumps in them and the same order within each; a
    // missing or extra dump shows as well.
    QCOMPARE(byFolder, expectedByFolder);
}

// The rows at -4 and -6 seconds pin the tolerance before the process start to about five seconds.
// Unlike collectAllDumps, this collection ignores subfolders and does accept the Rename_ prefix.
void TstDmpScan::collectNew_data()
{
    QTest::addColumn<QStringList>("files"); // "path@seconds after the process start"
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("4 s before the start") << QStringList{"a.dmp@-4"} << QStringList{"a.dmp"};
    QTest::newRow("6 s before the start") << QStringList{"a.dmp@-6"} << QStringList{};
    QTest::newRow("newest first") << QStringList{"a.dmp@0", "b.dmp@10", "c.dmp@5"}
                                  << QStringList{"b.dmp", "c.dmp", "a.dmp"};
    QTest::newRow("the folder itself only") << QStringList{"sub/a.dmp@10"} << QStringList{};
    QTest::newRow("a Rename_ dump counts here") << QStringList{"Rename_a.dmp@10"} << QStringList{"Rename_a.dmp"};
}

void TstDmpScan::collectNew()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, expected);
    // Lies a minute back so that entries such as "@10" are still in the past when the files are
    // written.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-60);
    for (const QString &entry : files) {
        const FileEntry file = parseEntry(entry);
        QVERIFY(DumpFiles::write(dmpDir() + QLatin1Char('/') + file.path, "dump", start.addSecs(file.seconds)));
    }
    QCOMPARE(relative(m_uploader->collectNewDumps(start)), expected);
}

// In game mode a dump is skipped when its time is equal to or below the mark, so a mark of T hides
// the dump and T-1 lets it through.
void TstDmpScan::crashMark_data()
{
    QTest::addColumn<bool>("gameMode");
    QTest::addColumn<bool>("markBesideDumps"); // no logDir: the mark lives in <dmpDir>/../Logs
    QTest::addColumn<QString>("mark");         // "T" stands for the dump's time
    QTest::addColumn<bool>("taken");

    QTest::newRow("game: a dump at the mark is skipped") << true << false << "T" << false;
    QTest::newRow("game: a dump one second after it is taken") << true << false << "T-1" << true;
    QTest::newRow("game: blanks around the mark") << true << false << " T \n" << false;
    QTest::newRow("game: no mark") << true << false << "" << true;
    // With the mark read as 0, a dump of any present-day time lies above it.
    QTest::newRow("game: unreadable mark counts as 0") << true << false << "12ab" << true;
    QTest::newRow("game: mark beside the dump folder") << true << true << "T" << false;
    // A mark 100 s later than the dump would hide it in game mode, so this row shows that the mark
    // is not consulted at all outside it.
    QTest::newRow("launcher: the mark is ignored") << false << false << "T+100" << true;
}

void TstDmpScan::crashMark()
{
    QFETCH(bool, gameMode);
    QFETCH(bool, markBesideDumps);
    QFETCH(QString, mark);
    QFETCH(bool, taken);

    const QString dump = dmpDir() + QStringLiteral("/crash.dmp");
    QVERIFY(DumpFiles::writeAged(dump, "dump", 30));
    // Read back from the written file instead of worked out from the age of 30 s, since the rows
    // turn on a difference of a single second.
    const qint64 time = DumpFiles::creationSeconds(dump);
    QString text = mark;
    // The longer placeholders go first. Were "T" replaced before "T-1", a time of 1700000000 would
    // leave the text "1700000000-1" instead of 1699999999.
    text.replace(QStringLiteral("T+100"), QString::number(time + 100));
    text.replace(QStringLiteral("T-1"), QString::number(time - 1));
    text.replace(QStringLiteral("T"), QString::number(time));
    // Picks the folder before logDir is cleared below; the order matters because the ordinary case
    // reads logDir here.
    const QString logFolder = markBesideDumps ? m_env->path(QStringLiteral("game/Logs")) : m_uploader->logDir;
    if (!text.isEmpty())
        QVERIFY(TestEnvironment::writeFile(logFolder + QLatin1Char('/') + kMarkFile, text.toUtf8()));
    if (markBesideDumps)
        m_uploader->logDir.clear();
    m_uploader->gameCrashMode = gameMode;

    QCOMPARE(m_uploader->collectAllDumps(), taken ? QStringList{QFileInfo(dump).absoluteFilePath()} : QStringList{});
    // The dump is 30 s old and the start lies 60 s back, so the time window admits it and the mark
    // alone decides.
    QCOMPARE(m_uploader->collectNewDumps(QDateTime::currentDateTime().addSecs(-60)),
             taken ? QStringList{QFileInfo(dump).absoluteFilePath()} : QStringList{});
}

// The mark only moves upwards: a stored 1700000100 survives a write of 1700000050 and gives way to
// 1700000200. Zero and negative values do not even create the file.
void TstDmpScan::writeMark_data()
{
    QTest::addColumn<QByteArray>("stored"); // null: no mark file
    QTest::addColumn<qint64>("written");
    QTest::addColumn<QByteArray>("expected"); // null: still no mark file

    QTest::newRow("a lower value leaves the file unchanged") << QByteArray("1700000100") << qint64(1700000050)
                                                             << QByteArray("1700000100");
    QTest::newRow("a higher value replaces it") << QByteArray("1700000100") << qint64(1700000200)
                                                << QByteArray("1700000200");
    QTest::newRow("the same value") << QByteArray("1700000100") << qint64(1700000100) << QByteArray("1700000100");
    QTest::newRow("first mark, folders made") << QByteArray() << qint64(1700000000) << QByteArray("1700000000");
    QTest::newRow("zero writes nothing") << QByteArray() << qint64(0) << QByteArray();
    QTest::newRow("negative writes nothing") << QByteArray() << qint64(-3) << QByteArray();
    // The unreadable text counts as 0, so even the small value 5 is higher and replaces it.
    QTest::newRow("over an unreadable mark") << QByteArray("junk") << qint64(5) << QByteArray("5");
}

void TstDmpScan::writeMark()
{
    QFETCH(QByteArray, stored);
    QFETCH(qint64, written);
    QFETCH(QByteArray, expected);
    const QString path = m_uploader->logDir + QLatin1Char('/') + kMarkFile;
    // Null and not merely empty is the sign for "no file"; the log folder then does not exist
    // before the write either.
    if (!stored.isNull())
        QVERIFY(TestEnvironment::writeFile(path, stored));

    m_uploader->writeCrashTimestamp(written);

    // For the rows of zero and below, this checks that the refused write left no file behind, not
    // even an empty one.
    QCOMPARE(QFileInfo::exists(path), !expected.isNull());
    if (!expected.isNull()) {
        QCOMPARE(TestEnvironment::readFile(path), expected);
        bool ok = false;
        QCOMPARE(m_uploader->readCrashTimestamp(), expected.toLongLong(&ok));
    }
}

// The fallback replaces the last component of the dump folder: "/games/v/Saved/dmps" gives
// "/games/v/Saved/Logs". A trailing slash must not turn that into "dmps/Logs".
void TstDmpScan::markFolder_data()
{
    QTest::addColumn<QString>("logDir");
    QTest::addColumn<QString>("dmpDir");
    QTest::addColumn<QString>("folder");

    QTest::newRow("the log folder when given") << "/games/v/Logs2" << "/games/v/Saved/dmps" << "/games/v/Logs2";
    QTest::newRow("else beside the dump folder") << "" << "/games/v/Saved/dmps" << "/games/v/Saved/Logs";
    QTest::newRow("separators and dots cleaned") << "" << "/games/v/./Saved//dmps/" << "/games/v/Saved/Logs";
    QTest::newRow("none without either") << "" << "" << "";
}

// Uses an uploader of its own with made-up paths, as the folder is worked out from the two
// strings.
void TstDmpScan::markFolder()
{
    QFETCH(QString, logDir);
    QFETCH(QString, dmpDir);
    QFETCH(QString, folder);
    DmpUploader uploader;
    uploader.logDir = logDir;
    uploader.dmpDir = dmpDir;
    QCOMPARE(uploader.crashLogFolder(), folder);
    // Without a folder there is no file to read, and the mark falls back to 0, which hides no
    // dump.
    if (folder.isEmpty())
        QCOMPARE(uploader.readCrashTimestamp(), qint64(0));
}

// The two scans differ in one visible point: only scanAndUpload logs that it found nothing.
void TstDmpScan::cycleWithoutDumps_data()
{
    QTest::addColumn<bool>("allFolders"); // scanAndUploadAll, else scanAndUpload
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("noDumpsLine");

    QTest::newRow("all: empty folder") << true << "empty" << false;
    QTest::newRow("all: missing folder") << true << "missing" << false;
    QTest::newRow("all: only a Rename_ dump") << true << "renamed" << false;
    QTest::newRow("new: empty folder") << false << "empty" << true;
    QTest::newRow("new: missing folder") << false << "missing" << true;
    QTest::newRow("new: only an old dump") << false << "old" << true;
}

// A cycle with nothing to send must still end properly, or whoever waits for uploadComplete would
// wait forever.
void TstDmpScan::cycleWithoutDumps()
{
    QFETCH(bool, allFolders);
    QFETCH(QString, fixture);
    QFETCH(bool, noDumpsLine);
    // This path is never created by the test, so the scan meets a folder that does not exist; it
    // must act as if it were empty.
    if (fixture == QLatin1String("missing"))
        m_uploader->dmpDir = m_env->path(QStringLiteral("nowhere"));
    if (fixture == QLatin1String("renamed"))
        QVERIFY(DumpFiles::writeAged(dmpDir() + "/Rename_x.dmp", "dump", 5));
    // An hour old against a start of now, far outside the tolerance that collectNew measures.
    if (fixture == QLatin1String("old"))
        QVERIFY(DumpFiles::writeAged(dmpDir() + "/x.dmp", "dump", 3600));

    QSignalSpy complete(m_uploader.get(), &DmpUploader::uploadComplete);
    MessageCapture capture;
    if (allFolders)
        m_uploader->scanAndUploadAll();
    else
        m_uploader->scanAndUpload(QDateTime::currentDateTime());

    // Checked without running the event loop: an empty cycle emits its signal before the scan call
    // returns.
    QCOMPARE(complete.size(), 1);
    QCOMPARE(complete.first(), (QVariantList{0, 0}));
    // The state is back at rest, so the next scan is not taken for one that overlaps a running
    // cycle.
    QCOMPARE(m_uploader->pendingUploads, 0);
    QCOMPARE(m_uploader->completeEmitted, false);
    const QStringList expectedLines = noDumpsLine ? QStringList{"[DmpUploader] No new dmp files found"} : QStringList{};
    QCOMPARE(capture.startingWith(QStringLiteral("[DmpUploader]")), expectedLines);
}

void TstDmpScan::cycleInProgressSkips()
{
    QVERIFY(DumpFiles::writeAged(dmpDir() + "/x.dmp", "dump", 5));
    // Pretends that two uploads are under way; a count above zero is what makes the scan step
    // back.
    m_uploader->pendingUploads = 2;
    QSignalSpy complete(m_uploader.get(), &DmpUploader::uploadComplete);
    MessageCapture capture;

    m_uploader->scanAndUploadAll();
    // Gives a queued signal the chance to arrive, so the count of 0 below also covers a late one.
    QCoreApplication::processEvents();

    QCOMPARE(capture.startingWith(QStringLiteral("[DmpUploader]")),
             QStringList{"[DmpUploader] Previous upload cycle still in progress, skipping"});
    QCOMPARE(complete.size(), 0);
    QCOMPARE(m_uploader->pendingUploads, 2);
    // The dump still has its plain name, so the skipped scan did not claim it.
    QVERIFY(QFileInfo::exists(dmpDir() + "/x.dmp"));
}

QTEST_GUILESS_MAIN(TstDmpScan)
#include "tst_dmpscan.moc"
