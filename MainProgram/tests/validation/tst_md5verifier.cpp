// The full MD5 verifier: manifest entries checked against the bound install folder, with its
// byte progress, its failure signal, its refusal of paths outside the root and its cancellation.
#include "Common/md5verifier.h"
#include "Game/Model/updatestatemachine.h"
#include "Game/gamesetting.h"

#include "MessageLog.h"
#include "TestEnvironment.h"
#include "ValidationTree.h"

#include <QFile>
#include <QtTest>

namespace {

constexpr qint64 kMiB = 1048576;
const QString kWrongMd5 = QStringLiteral("00000000000000000000000000000000");

// The signals as a receiver on the test's thread sees them (queued across threads).
class Recorder : public QObject
{
public:
    // The recorder is the context object of the connections, so the lambdas run in the thread it
    // lives in and the lists need no lock. Reports from another thread wait until that thread runs
    // its event loop.
    explicit Recorder(Md5Verifier &verifier)
    {
        connect(&verifier, &Md5Verifier::progress, this,
                [this](qint64 checked, qint64 total) { progress.append({checked, total}); });
        connect(&verifier, &Md5Verifier::fileFailed, this, [this](const RepaireFileInfo &file) { failed.append(file); });
        connect(&verifier, &Md5Verifier::finished, this, [this] { ++finished; });
    }

    QList<QPair<qint64, qint64>> progress;
    QList<RepaireFileInfo> failed;
    int finished = 0;
};

// resize() sets the length without writing data, so even a gigabyte takes hardly any disk space
// where the file system supports holes; it reads back as zero bytes. False when the parent folder
// is absent, since QFile creates none.
bool makeSparse(const QString &path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

QList<qint64> checkedOf(const Recorder &recorder)
{
    QList<qint64> checked;
    for (const auto &report : recorder.progress)
        checked.append(report.first);
    return checked;
}

} // namespace

class TestMd5Verifier : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void reportingStep_data();
    void reportingStep();
    void entries_data();
    void entries();
    void emptyList();
    void cancelInTheMiddleOfAFile();
    void jumpOverSeveralThresholds();

private:
    void runAndWait(Md5Verifier &verifier, Recorder &recorder, QList<RepaireFileInfo> &files, qint64 total);

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<GameSetting> m_setting;
    std::unique_ptr<UpdateStateMachine> m_machine;
    std::unique_ptr<ValidationTree> m_tree;
};

// The setting comes first because the state machine is built on it; the machine's context is then
// handed back to the setting. The last call binds the tree's root as the install folder, which is
// how a verifier given just the setting finds the files.
void TestMd5Verifier::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_setting = std::make_unique<GameSetting>(m_env->path("program/app.conf.dat"));
    m_machine = std::make_unique<UpdateStateMachine>(m_setting.get());
    m_setting->setUpdateContext(&m_machine->context());
    m_tree = std::make_unique<ValidationTree>();
    m_setting->updateVeldmarkPath(m_tree->root());
}

// Releases in the reverse order of init(), so the state machine goes before the setting whose
// pointer it was given.
void TestMd5Verifier::cleanup()
{
    m_tree.reset();
    m_machine.reset();
    m_setting.reset();
    m_env.reset();
}

// The timed wait runs the event loop until finished arrives. Draining the pool then makes sure
// that no pooled task still uses the caller's verifier or list, and the last event pass delivers
// signals still queued. A second finished would show up there, which is why some tests compare the
// counter again.
void TestMd5Verifier::runAndWait(Md5Verifier &verifier, Recorder &recorder, QList<RepaireFileInfo> &files, qint64 total)
{
    verifier.startVerify(files, total);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.finished, 1, 60000);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

void TestMd5Verifier::reportingStep_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QList<qint64>>("checked");
    // A 20 MiB file read in 2 MiB chunks.
    QTest::newRow("below 160 MiB: 8 MiB steps") << qint64(20 * kMiB) << QList<qint64>{8 * kMiB, 16 * kMiB};
    // One byte below 160 MiB (167772160), so the fixed 8 MiB step still holds. In the next row the
    // step is 200 / 20 = 10 MiB. The total is passed in apart from the file's real size of 20 MiB.
    QTest::newRow("just below the limit") << qint64(167772159) << QList<qint64>{8 * kMiB, 16 * kMiB};
    QTest::newRow("above: a twentieth") << qint64(200 * kMiB) << QList<qint64>{10 * kMiB, 20 * kMiB};
}

void TestMd5Verifier::reportingStep()
{
    QFETCH(qint64, total);
    // In a new tree the first attempt fails because the folder is absent; the right-hand side
    // creates it and tries again.
    QVERIFY(makeSparse(m_tree->path("SDKGamedata/Paks/big.pak"), 20 * kMiB) || (QDir().mkpath(m_tree->path("SDKGamedata/Paks"))
                                                                              && makeSparse(m_tree->path("SDKGamedata/Paks/big.pak"), 20 * kMiB)));
    QList<RepaireFileInfo> files = m_tree->entriesFor({"SDKGamedata/Paks/big.pak"});
    Md5Verifier verifier(nullptr, m_setting.get());
    Recorder recorder(verifier);
    runAndWait(verifier, recorder, files, total);
    // With 8 MiB steps the next threshold after 16 would be 24 MiB, past the end of the 20 MiB
    // file, so the end itself brings no report.
    QTEST(checkedOf(recorder), "checked");
    for (const auto &report : recorder.progress)
        QCOMPARE(report.second, total);
    QVERIFY(recorder.failed.isEmpty());
    QVERIFY(files.first().checked);
    QCOMPARE(int(files.first().error), 0);
}

void TestMd5Verifier::entries_data()
{
    QTest::addColumn<QString>("change");
    // The numeric value of the entry's error after the run: 0 for no error, 4 for a differing
    // digest, 5 for a file not found. A mismatch is both checked and failed, while status 5 fails
    // without the entry being checked.
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<QString>("logged");

    QTest::newRow("match") << "match" << 0 << true << false << "";
    QTest::newRow("missing file") << "missing" << 5 << false << true << "[Md5Verifier] not exist file:";
    QTest::newRow("mismatch") << "mismatch" << 4 << true << true << "calc md5:";
    QTest::newRow("case-only difference") << "upper case" << 0 << true << false << "";
    QTest::newRow("backslash path") << "backslashes" << 0 << true << false << "";
    // A folder passes the existence test but yields no digest; the row expects no error and no
    // failure signal, just the log line.
    QTest::newRow("a folder of that name") << "folder" << 0 << true << false << "calc md5 is empty";
    // The test creates ../x and the link's target, so status 5 in those rows comes from the path
    // leaving the root, not from an absent file.
    QTest::newRow("parent step") << "../x" << 5 << false << true << "[Md5Verifier] not exist file:";
    QTest::newRow("absolute path") << "/etc/passwd" << 5 << false << true << "[Md5Verifier] not exist file:";
    QTest::newRow("link out of the root") << "link" << 5 << false << true << "[Md5Verifier] not exist file:";
}

void TestMd5Verifier::entries()
{
    QFETCH(QString, change);
    m_tree->write("SDKGamedata/Paks/A.pak", QByteArray("alpha").repeated(1000));
    QList<RepaireFileInfo> files = m_tree->entriesFor({"SDKGamedata/Paks/A.pak"});
    RepaireFileInfo &entry = files.first();
    const qint64 size = 9 * kMiB; // above one step: a missing entry's size is accounted
    if (change == "missing") {
        entry.file_path = "SDKGamedata/Paks/gone.pak";
        entry.size = size;
    } else if (change == "mismatch") {
        entry.full_md5 = kWrongMd5;
    } else if (change == "upper case") {
        entry.full_md5 = entry.full_md5.toUpper();
    } else if (change == "backslashes") {
        entry.file_path = "SDKGamedata\\Paks\\A.pak";
    } else if (change == "folder") {
        QDir().mkpath(m_tree->path("SDKGamedata/Paks/folder.pak"));
        entry.file_path = "SDKGamedata/Paks/folder.pak";
    } else if (change == "../x") {
        TestEnvironment::writeFile(m_tree->root() + "/../x", "outside");
        entry.file_path = "../x";
        entry.size = size;
    } else if (change == "/etc/passwd") {
        entry.file_path = "/etc/passwd";
        entry.size = size;
    } else if (change == "link") {
        TestEnvironment::writeFile(m_tree->outside() + "/target", "outside");
        QFile::link(m_tree->outside() + "/target", m_tree->path("SDKGamedata/Paks/link.pak"));
        entry.file_path = "SDKGamedata/Paks/link.pak";
        entry.size = size;
    }
    // The verifier writes its results into the list it is given, so the entry is copied first to
    // compare the signalled path with the one handed in.
    const RepaireFileInfo given = entry;
    Md5Verifier verifier(nullptr, m_setting.get());
    Recorder recorder(verifier);
    MessageLog log;
    runAndWait(verifier, recorder, files, size);

    QTEST(int(files.first().error), "status");
    QTEST(files.first().checked, "checked");
    QFETCH(bool, failed);
    QCOMPARE(recorder.failed.size(), failed ? 1 : 0);
    if (failed) {
        QCOMPARE(recorder.failed.first().file_path, given.file_path);
        QCOMPARE(int(recorder.failed.first().error), int(files.first().error));
    }
    QFETCH(int, status);
    // A total of 9 MiB means 8 MiB steps. The entry's whole size is counted at once, from 0 to 9
    // MiB, which passes one threshold and gives one report.
    if (status == 5)
        QCOMPARE(checkedOf(recorder), QList<qint64>{size});
    QFETCH(QString, logged);
    if (!logged.isEmpty())
        QVERIFY2(log.contains(logged), qPrintable(log.messages().join('\n')));
    // The colon matters: the folder row logs "calc md5 is empty", which does not contain this
    // text.
    if (change != "mismatch")
        QVERIFY(!log.contains("calc md5:"));
}

void TestMd5Verifier::emptyList()
{
    QList<RepaireFileInfo> files;
    Md5Verifier verifier(nullptr, m_setting.get());
    Recorder recorder(verifier);
    MessageLog log;
    runAndWait(verifier, recorder, files, 0);
    QCOMPARE(recorder.finished, 1);
    QVERIFY(recorder.progress.isEmpty());
    QVERIFY(recorder.failed.isEmpty());
    // The whole list is compared, so an additional verifier line or another order fails too. A
    // total of 0 must not bring a progress report either.
    QCOMPARE(log.messagesWith("[Md5Verifier]"),
             QStringList({"[Md5Verifier]check full md5 start", "[Md5Verifier] files number:  0 totalBytes:: 0",
                          "[Md5Verifier]check full md5 end"}));
}

void TestMd5Verifier::cancelInTheMiddleOfAFile()
{
    QDir().mkpath(m_tree->path("SDKGamedata/Paks"));
    QVERIFY(makeSparse(m_tree->path("SDKGamedata/Paks/huge.pak"), 1024 * kMiB));
    m_tree->write("SDKGamedata/Paks/after.pak", "after");
    QList<RepaireFileInfo> files;
    files.append(RepaireFileInfo{"SDKGamedata/Paks/huge.pak", kWrongMd5, {}, {}, 1024 * kMiB});
    files.append(RepaireFileInfo{"SDKGamedata/Paks/after.pak", kWrongMd5, {}, {}, 5});
    Md5Verifier verifier(nullptr, m_setting.get());
    Recorder recorder(verifier);
    QList<qint64> seen;
    // The direct connection runs this in the emitting thread, inside the report itself, so the
    // cancel lands while the huge file is still being read. requestCancel() returns whether a
    // cancel was already pending: false on the first report, true on a later one.
    connect(&verifier, &Md5Verifier::progress, &verifier, [&](qint64 checked, qint64) {
        seen.append(checked);
        QCOMPARE(verifier.requestCancel(), seen.size() > 1);
    }, Qt::DirectConnection);
    MessageLog log;
    runAndWait(verifier, recorder, files, 1024 * kMiB + 5);
    QCOMPARE(recorder.finished, 1);
    // No further report follows the cancel. The interrupted file counts as checked but has no
    // digest, so its wrong MD5 raises no failure, and the second entry is not reached.
    QCOMPARE(seen.size(), 1);
    QVERIFY(recorder.failed.isEmpty());
    QVERIFY(files.at(0).checked);
    QVERIFY(!files.at(1).checked);
    QVERIFY(log.contains("calc md5 is empty"));
    QVERIFY(log.contains("[Md5Verifier]check full md5 end"));
}

void TestMd5Verifier::jumpOverSeveralThresholds()
{
    m_tree->write("SDKGamedata/Paks/present.pak", QByteArray(8 * kMiB, 'p'));
    QList<RepaireFileInfo> files = m_tree->entriesFor({"SDKGamedata/Paks/present.pak"});
    RepaireFileInfo gone;
    gone.file_path = "SDKGamedata/Paks/gone.pak";
    gone.size = 30 * kMiB;
    // Put first so that its 30 MiB are counted in one go before a byte of the present file is
    // read. The expected list fits a threshold that moves up one 8 MiB step per report: 30 passes
    // 8, 32 passes 16, 34 passes 24, 36 passes 32, and 38 stays below 40.
    files.prepend(gone);
    Md5Verifier verifier(nullptr, m_setting.get());
    Recorder recorder(verifier);
    runAndWait(verifier, recorder, files, 38 * kMiB);
    // 30 MiB at once passes three thresholds: one report; then one step per chunk.
    QCOMPARE(checkedOf(recorder), QList<qint64>({30 * kMiB, 32 * kMiB, 34 * kMiB, 36 * kMiB}));
    QCOMPARE(recorder.failed.size(), 1);
}

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included below.
QTEST_GUILESS_MAIN(TestMd5Verifier)
#include "tst_md5verifier.moc"
