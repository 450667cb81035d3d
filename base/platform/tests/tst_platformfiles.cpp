/*
 * Exercises the helpers of PlatformFiles on real files: replacing content in one step, renaming
 * without overwriting, touching, measuring free space and deciding whether a need fits into it.
 * After a replacement, good or failed, no sibling ending in ".tmp" may remain. VELDMARK_FREE_BYTES
 * overrides the measured space, so the measuring test clears it first and the override test sets
 * it per row. hasRoomFor works on plain numbers, and its test counts warnings as well as checking
 * the result.
 */
#include "platform/PlatformFiles.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <limits>

#include <sys/stat.h>

class TestPlatformFiles : public QObject
{
    Q_OBJECT

private slots:
    void replacesContent();
    void keepsTheModeOfTheOldFile();
    void failedRenameKeepsOldFileAndRemovesTemp();
    void missingFolderFailsWithoutTemp();
    void renameNoReplace_data();
    void renameNoReplace();
    void touchSetsModificationTimeToNow();
    void freeBytesOfMissingPathIsItsDeepestFolders();
    void freeBytesOverride_data();
    void freeBytesOverride();
    void hasRoomFor_data();
    void hasRoomFor();
};

namespace {

// Global because a Qt message handler is a plain function and can't carry a list of its own. It
// must be cleared before each count.
QStringList g_warnings;

// Keeps warnings only; messages of other types are dropped while this handler is installed.
void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        g_warnings.append(message);
}

// Free bytes of a folder as Python's statvfs sees them, or -2 when Python fails.
qint64 pythonFreeBytes(const QString &folder)
{
    // f_bavail counts the blocks open to ordinary users, without those reserved for root, in units
    // of f_frsize.
    const QByteArray out = TestEnvironment::runPython(
        QStringLiteral("import os, sys\nst = os.statvfs(sys.argv[1])\nprint(st.f_bavail * st.f_frsize)"), {folder});
    bool ok = false;
    const qint64 value = out.toLongLong(&ok);
    // -2 and not -1, because freeBytes itself answers -1 for unmeasurable space; a failed Python
    // run can't then pass for a matching result.
    return ok ? value : -2;
}

} // namespace

void TestPlatformFiles::replacesContent()
{
    TestEnvironment env;
    const QString path = env.path("file.dat");
    QVERIFY(TestEnvironment::writeFile(path, "old"));
    QString error;
    QVERIFY2(PlatformFiles::replaceFileAtomically(path, "new content", &error), qPrintable(error));
    QCOMPARE(TestEnvironment::readFile(path), QByteArray("new content"));
    QVERIFY(!QFileInfo::exists(path + ".tmp"));
}

void TestPlatformFiles::keepsTheModeOfTheOldFile()
{
    TestEnvironment env;
    const QString path = env.path("private.dat");
    QVERIFY(TestEnvironment::writeFile(path, "old"));
    // A newly created file takes its mode from the umask, often readable by others. The
    // replacement must carry over 0600, or private content would be opened up by a mere update.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0600), 0);
    QVERIFY(PlatformFiles::replaceFileAtomically(path, "new"));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
}

void TestPlatformFiles::failedRenameKeepsOldFileAndRemovesTemp()
{
    TestEnvironment env;
    // A non-empty folder in the target's place: rename(2) over it must fail.
    const QString path = env.path("target");
    QVERIFY(TestEnvironment::writeFile(path + "/inside.txt", "keep me"));
    QString error;
    QVERIFY(!PlatformFiles::replaceFileAtomically(path, "new", &error));
    // A failure must leave a reason for the caller, and the folder's content must be as it was.
    QVERIFY(!error.isEmpty());
    QCOMPARE(TestEnvironment::readFile(path + "/inside.txt"), QByteArray("keep me"));
    QVERIFY(!QFileInfo::exists(path + ".tmp"));
}

void TestPlatformFiles::missingFolderFailsWithoutTemp()
{
    TestEnvironment env;
    const QString path = env.path("no/such/folder/file.dat");
    // The error argument may be left out, here on the failing path as well.
    QVERIFY(!PlatformFiles::replaceFileAtomically(path, "x"));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!QFileInfo::exists(path + ".tmp"));
}

void TestPlatformFiles::renameNoReplace_data()
{
    QTest::addColumn<bool>("targetExists");
    QTest::addColumn<bool>("sourceExists");
    QTest::addColumn<bool>("renamed");
    QTest::newRow("free target") << false << true << true;
    // Plain rename(2) would silently replace the target; here the call must fail and leave both
    // files in place.
    QTest::newRow("existing target is kept") << true << true << false;
    QTest::newRow("source gone") << false << false << false;
}

void TestPlatformFiles::renameNoReplace()
{
    QFETCH(bool, targetExists);
    QFETCH(bool, sourceExists);
    QFETCH(bool, renamed);
    TestEnvironment env;
    const QString from = env.path("a.dmp");
    const QString to = env.path("a.dmp.uploading");
    if (sourceExists)
        QVERIFY(TestEnvironment::writeFile(from, "source"));
    if (targetExists)
        QVERIFY(TestEnvironment::writeFile(to, "target"));
    QString error;
    QCOMPARE(PlatformFiles::renameNoReplace(from, to, &error), renamed);
    // The error text is empty exactly when the rename worked, so a caller may rely on either sign.
    QCOMPARE(error.isEmpty(), renamed);
    if (renamed) {
        QVERIFY(!QFileInfo::exists(from));
        QCOMPARE(TestEnvironment::readFile(to), QByteArray("source"));
    } else {
        // After a failure the source is as before: still there if it existed, still absent if it
        // didn't.
        QCOMPARE(QFileInfo::exists(from), sourceExists);
        if (targetExists)
            QCOMPARE(TestEnvironment::readFile(to), QByteArray("target"));
    }
}

void TestPlatformFiles::touchSetsModificationTimeToNow()
{
    TestEnvironment env;
    const QString path = env.path("old.dmp");
    QVERIFY(TestEnvironment::writeFile(path, "x"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Moves the time back by 3600 seconds, so the limit of 60 below can only be met if touch
    // really changed it. setFileTime needs the open file.
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    QVERIFY(PlatformFiles::touch(path));
    QVERIFY(QFileInfo(path).lastModified().secsTo(QDateTime::currentDateTime()) < 60);
    // Unlike the touch command, which creates a missing file, this one reports failure.
    QVERIFY(!PlatformFiles::touch(env.path("missing.dmp")));
}

void TestPlatformFiles::freeBytesOfMissingPathIsItsDeepestFolders()
{
    TestEnvironment env;
    // An override left in the environment would be returned in place of a measurement.
    qunsetenv("VELDMARK_FREE_BYTES");
    QVERIFY(QDir().mkpath(env.path("games")));
    // Only "games" exists, so the answer must come from the volume that holds it.
    const QString missing = env.path("games/not/there/yet/Veldmark");
    const qint64 measured = PlatformFiles::freeBytes(missing);
    const qint64 expected = pythonFreeBytes(env.path("games"));
    QVERIFY(expected >= 0);
    QVERIFY(measured >= 0);
    // Other programs write to the same volume meanwhile: the two readings agree to within a
    // few MiB, not to the byte.
    QVERIFY2(qAbs(measured - expected) < 64 * 1024 * 1024,
             qPrintable(QStringLiteral("%1 vs %2").arg(measured).arg(expected)));
    // Measuring must not create the missing folders on its way.
    QVERIFY(!QFileInfo::exists(env.path("games/not")));

    // The deepest existing folder decides: a missing path below /proc reads that volume's
    // figure (none free), not the test root's.
    if (QFileInfo::exists(QStringLiteral("/proc/self")))
        QCOMPARE(PlatformFiles::freeBytes(QStringLiteral("/proc/no-such-entry/a/b")), pythonFreeBytes("/proc"));
}

void TestPlatformFiles::freeBytesOverride_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("full disk") << QByteArray("0") << qint64(0);
    QTest::newRow("some room") << QByteArray("1048576") << qint64(1048576);
    // 6000000000 is above 2^32 (4294967296); kept in 32 bits it would shrink to 1705032704.
    QTest::newRow("above 32 bits") << QByteArray("6000000000") << qint64(6000000000LL);
    QTest::newRow("unmeasurable") << QByteArray("-1") << qint64(-1);
    // Text that isn't a number counts as unmeasurable, not as 0, which would mean a full disk.
    QTest::newRow("not a number") << QByteArray("lots") << qint64(-1);
}

void TestPlatformFiles::freeBytesOverride()
{
    QFETCH(QByteArray, value);
    QFETCH(qint64, expected);
    TestEnvironment env;
    qputenv("VELDMARK_FREE_BYTES", value);
    // The override applies to a path that doesn't exist and to an existing folder alike.
    QCOMPARE(PlatformFiles::freeBytes(env.path("anything/below")), expected);
    QCOMPARE(PlatformFiles::freeBytes(env.root()), expected);
    qunsetenv("VELDMARK_FREE_BYTES");
}

void TestPlatformFiles::hasRoomFor_data()
{
    QTest::addColumn<qint64>("free");
    QTest::addColumn<qint64>("need");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<int>("warnings");
    // 2^62 + 1 is large enough that doubling it would exceed the qint64 maximum of 2^63 - 1.
    const qint64 big = (qint64(1) << 62) + 1;
    // The limit is inclusive: 4096 bytes free are enough for 4096, and 4095 are not.
    QTest::newRow("free equal to need") << qint64(4096) << qint64(4096) << true << 0;
    QTest::newRow("one byte short") << qint64(4095) << qint64(4096) << false << 0;
    QTest::newRow("need nothing") << qint64(0) << qint64(0) << true << 0;
    // Unknown free space doesn't stop the work: the answer is yes, with one warning.
    QTest::newRow("unknown free space") << qint64(-1) << qint64(4096) << true << 1;
    QTest::newRow("need unknown") << qint64(1) << qint64(-1) << false << 1;
    // The negative need is decisive when both are unknown, and it is reported once, not twice.
    QTest::newRow("need unknown, free unknown") << qint64(-1) << qint64(-1) << false << 1;
    // A plain free >= need would say yes here, and free - need would overflow. A negative need has
    // to be refused before any such arithmetic.
    QTest::newRow("need wrapped negative") << std::numeric_limits<qint64>::max()
                                           << std::numeric_limits<qint64>::min() << false << 1;
    QTest::newRow("need above 2^62") << qint64(1) << big << false << 0;
    QTest::newRow("need above 2^62, room") << std::numeric_limits<qint64>::max() << big << true << 0;
}

void TestPlatformFiles::hasRoomFor()
{
    QFETCH(qint64, free);
    QFETCH(qint64, need);
    QFETCH(bool, expected);
    QFETCH(int, warnings);
    g_warnings.clear();
    // Installed just around the call, so other warnings aren't counted. The old handler goes back
    // before the comparisons, because a failing QCOMPARE leaves the function at once.
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    const bool result = PlatformFiles::hasRoomFor(free, need);
    qInstallMessageHandler(previous);
    QCOMPARE(result, expected);
    QCOMPARE(g_warnings.size(), warnings);
}

QTEST_GUILESS_MAIN(TestPlatformFiles)
#include "tst_platformfiles.moc"
