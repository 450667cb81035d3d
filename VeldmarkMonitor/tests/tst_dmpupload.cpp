// Uploading crash dumps to the services double: the answer's status, the end of a cycle, the
// parts of a request, the crash timestamp mark over cycles, and claims between processes.
#include "CrashServiceDouble.h"
#include "DmpUploader.h"
#include "DumpFiles.h"
#include "MessageCapture.h"
#include "TestEnvironment.h"
#include "groundkit_settings.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Being qint64, it makes products such as 6 * kMiB fit the qint64 columns of parts_data, where the
// type must match exactly.
constexpr qint64 kMiB = 1024 * 1024;
// 5 * 1024 * 1024 bytes. An 8 MiB log is expected to arrive as its last 5242880 bytes, without the
// first 3145728.
constexpr qint64 kPartLimit = 5242880;

// Bytes that differ along the whole length, so a part taken from the wrong end shows.
QByteArray patterned(qint64 size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    quint32 state = seed;
    for (qint64 i = 0; i < size; ++i) {
        // The unsigned product wraps at 32 bits, which is well defined, so a seed gives the same
        // bytes on every run. Seed 1 leads to state 1015568748, whose top byte is 60. The top byte
        // is taken because the low bits of such a generator repeat after short periods.
        state = state * 1664525u + 1013904223u;
        data[i] = char(state >> 24);
    }
    return data;
}

// Serves both the parts of one upload and the double's list of received uploads, as both carry
// "file_name". An entry without it yields an empty string, which then shows in the comparison.
QStringList fileNames(const QJsonArray &parts)
{
    QStringList names;
    for (const QJsonValue &part : parts)
        names.append(part.toObject().value("file_name").toString());
    return names;
}

// The kernel ids of this process's threads that Qt runs a network manager's requests on (the
// kernel keeps the first 15 characters of "QNetworkAccessManager thread").
QSet<QString> networkThreads()
{
    // Reads Linux's /proc. Where that is missing the set stays empty, and
    // networkThreadEndsWithUploader fails at its check that a thread appeared.
    QSet<QString> found;
    const QString tasks = QStringLiteral("/proc/self/task/");
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + task + QStringLiteral("/comm"));
        // A thread may end between the listing and this open; it is then simply left out. The
        // prefix test also copes with the newline that ends the file.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("QNetworkAccessM"))
            found.insert(task);
    }
    return found;
}

} // namespace

// One environment and one services double serve the whole run, while each data row gets a work
// folder and an uploader of its own.
class TstDmpUpload : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void status_data();
    void status();
    void mixedCycle();
    void refusedWithoutRequest_data();
    void refusedWithoutRequest();
    void parts_data();
    void parts();
    void markOverCycles_data();
    void markOverCycles();
    void claimOfOldDumpHeld();
    void logReportLeavesMonitorClaim_data();
    void logReportLeavesMonitorClaim();
    void twoProcessesRace();
    void uploadHeldPastStaleAgeIsNotTakenOver();
    void networkThreadEndsWithUploader();

private:
    QString dmpDir() const { return m_work + QStringLiteral("/dmps"); }
    // Runs a cycle of all folders and waits for its end; the signal's arguments, or empty.
    QVariantList runCycle(DmpUploader &uploader);
    bool waitFor(QProcess &process, int timeoutMs);

    // Members are destroyed in reverse order: the uploader goes first, then the double it talks
    // to, then the environment the double was started with.
    std::unique_ptr<TestEnvironment> m_env;
    CrashServiceDouble m_double;
    std::unique_ptr<DmpUploader> m_uploader;
    QString m_work;
    // Counts data rows, not test functions, so rows of the same test do not share a folder either.
    int m_case = 0;
};

void TstDmpUpload::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    // The double's own error text is shown on failure; without a running double no test here can
    // work.
    QVERIFY2(m_double.start(*m_env), qPrintable(m_double.errorText()));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.8.2345"));
}

// The first row works in "case1", the next in "case2". Old folders stay until the environment
// goes, but no later uploader scans them.
void TstDmpUpload::init()
{
    m_work = m_env->path(QStringLiteral("case%1").arg(++m_case));
    QVERIFY(QDir().mkpath(dmpDir()));
    m_uploader = m_double.uploader(dmpDir(), m_work + QStringLiteral("/logs"));
}

void TstDmpUpload::cleanup()
{
    m_uploader.reset();
}

// Gives the signal's two arguments, successes then failures. A timeout gives an empty list, which
// differs from any expected pair and so fails the caller's comparison.
QVariantList TstDmpUpload::runCycle(DmpUploader &uploader)
{
    // Must be attached before the scan, because a cycle without dumps emits its signal inside the
    // call.
    QSignalSpy complete(&uploader, &DmpUploader::uploadComplete);
    uploader.scanAndUploadAll();
    // wait() reports only signals that come after it starts, so one that has already arrived has
    // to be looked for first.
    if (complete.isEmpty() && !complete.wait(90000))
        return {};
    return complete.first();
}

// Polls every 50 ms with the event loop running instead of blocking in QProcess, which would stall
// uploads of this process. The result is false when the process still runs at the deadline.
bool TstDmpUpload::waitFor(QProcess &process, int timeoutMs)
{
    // The test's own uploader answers on this thread's event loop meanwhile.
    QDeadlineTimer deadline(timeoutMs);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(50);
    return process.state() == QProcess::NotRunning;
}

// Exactly the codes 200 to 299 count as success; the rows stand on both sides of each border. For
// the dropped connection the status has no meaning.
void TstDmpUpload::status_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("drop");
    QTest::addColumn<bool>("success");

    QTest::newRow("199") << 199 << false << false;
    QTest::newRow("200") << 200 << false << true;
    QTest::newRow("204") << 204 << false << true;
    QTest::newRow("299") << 299 << false << true;
    QTest::newRow("300") << 300 << false << false;
    QTest::newRow("302 is not followed") << 302 << false << false;
    QTest::newRow("500") << 500 << false << false;
    QTest::newRow("dropped connection") << 0 << true << false;
}

void TstDmpUpload::status()
{
    QFETCH(int, status);
    QFETCH(bool, drop);
    QFETCH(bool, success);
    const QString dump = dmpDir() + QStringLiteral("/launcher.dmp");
    // Ten minutes back, so that a dump given back with the time of the claim, and not its own,
    // would be noticed below.
    const QDateTime written = QDateTime::currentDateTime().addSecs(-600);
    QVERIFY(DumpFiles::write(dump, "launcher dump", written));
    // Qt sends a request again, up to three times, when the connection closes before an answer.
    QVERIFY(m_double.script(status, 0, drop ? 4 : 1, drop));

    QCOMPARE(runCycle(*m_uploader), (QVariantList{success ? 1 : 0, success ? 0 : 1}));

    if (drop)
        QVERIFY(m_double.receivedSinceMark().size() >= 1);
    else
        QCOMPARE(m_double.receivedSinceMark().size(), 1);
    // Whatever the answer, no claim may remain: it would keep other scans away from the dump until
    // it became stale.
    QVERIFY(!QFileInfo::exists(dump + ".uploading"));
    // An accepted dump is deleted, a failed one returns under its plain name to be tried again.
    QCOMPARE(QFileInfo::exists(dump), !success);
    if (!success) {
        // Given back as it was, so the next scan sees the same dump.
        QCOMPARE(TestEnvironment::readFile(dump), QByteArray("launcher dump"));
        QCOMPARE(QFileInfo(dump).lastModified().toSecsSinceEpoch(), written.toSecsSinceEpoch());
    }
    QCOMPARE(m_uploader->pendingUploads, 0);
}

void TstDmpUpload::mixedCycle()
{
    // a.dmp is claimed by someone else already, one of the other two is refused.
    QVERIFY(DumpFiles::writeAged(dmpDir() + "/a.dmp", "a", 30));
    // At age 0 the claim is far from stale, so the scan neither takes it back nor replaces it by
    // claiming a.dmp.
    QVERIFY(DumpFiles::writeAged(dmpDir() + "/a.dmp.uploading", "a, claimed", 0));
    QVERIFY(DumpFiles::writeAged(dmpDir() + "/b.dmp", "b", 20));
    QVERIFY(DumpFiles::writeAged(dmpDir() + "/c.dmp", "c", 10));
    // Scripts a single refusal. Which of b.dmp and c.dmp meets it is left open; the other one
    // succeeds.
    QVERIFY(m_double.script(500));

    QList<bool> repliesHandled;
    // Looks at the disk at the very moment of the signal: both claims must be gone by then, so a
    // listener can rely on the files being settled.
    connect(m_uploader.get(), &DmpUploader::uploadComplete, this, [&] {
        repliesHandled.append(!QFileInfo::exists(dmpDir() + "/b.dmp.uploading")
                              && !QFileInfo::exists(dmpDir() + "/c.dmp.uploading"));
    });
    QSignalSpy complete(m_uploader.get(), &DmpUploader::uploadComplete);
    MessageCapture capture;
    m_uploader->scanAndUploadAll();
    // With requests under way the signal may come only from the event loop, not out of the scan
    // call. The skip of a.dmp, in contrast, is decided and logged within the call.
    QCOMPARE(complete.size(), 0);
    QCOMPARE(capture.startingWith("[DmpUploader] Skip (already claimed by another process):"),
             QStringList{"[DmpUploader] Skip (already claimed by another process): "
                         + QFileInfo(dmpDir() + "/a.dmp").absoluteFilePath()});
    QVERIFY(complete.wait(60000));
    // Leaves time for a wrong second signal to arrive before the signals are counted.
    QTest::qWait(200);

    QCOMPARE(complete.size(), 1);
    // One success and one failure: the skipped a.dmp counts as neither.
    QCOMPARE(complete.first(), (QVariantList{1, 1}));
    QCOMPARE(repliesHandled, QList<bool>{true});
    QCOMPARE(m_double.receivedSinceMark().size(), 2);
    // The other claimer's files are untouched; the refused dump is back.
    QCOMPARE(TestEnvironment::readFile(dmpDir() + "/a.dmp.uploading"), QByteArray("a, claimed"));
    QVERIFY(QFileInfo::exists(dmpDir() + "/a.dmp"));
    // Adds two booleans: exactly one of the files is back, whichever was refused.
    QCOMPARE(QFileInfo::exists(dmpDir() + "/b.dmp") + QFileInfo::exists(dmpDir() + "/c.dmp"), 1);
}

// Each row fails before anything is sent, and its warning must be logged once. A refused dump
// still counts as a failure, so the cycle ends.
void TstDmpUpload::refusedWithoutRequest_data()
{
    QTest::addColumn<QString>("address"); // "double": the double's https address
    QTest::addColumn<QString>("iv");      // empty: the built-in one
    QTest::addColumn<QString>("warning");

    QTest::newRow("http address") << "http://127.0.0.1:%1/crash/crashreport/v2" << ""
                                  << "[DmpUploader] Not an https address, dump kept:";
    QTest::newRow("no address") << "" << "" << "[DmpUploader] Not an https address, dump kept:";
    QTest::newRow("metadata cannot be encrypted") << "double" << "c2hvcnQ="
                                                  << "[DmpUploader] Encryption failed:";
}

void TstDmpUpload::refusedWithoutRequest()
{
    QFETCH(QString, address);
    QFETCH(QString, iv);
    QFETCH(QString, warning);
    // The fetched address is a local copy and can be filled in here. The double's port is known
    // only at run time, hence the placeholders in the table.
    if (address == QLatin1String("double"))
        address = m_double.url();
    else if (address.contains(QLatin1String("%1")))
        address = address.arg(QUrl(m_double.url()).port());
    m_uploader->uploadUrl = address;
    if (!iv.isEmpty()) {
        QMap<QString, QString> settings = m_double.settings();
        settings.insert(QStringLiteral("logServiceIv"), iv);
        m_env->setSettings(settings);
        // The settings belong to the whole process and have to be loaded again before a change
        // takes effect.
        groundkit::settings::reload();
    }
    const QString dump = dmpDir() + QStringLiteral("/x.dmp");
    const QDateTime written = QDateTime::currentDateTime().addSecs(-300);
    QVERIFY(DumpFiles::write(dump, "dump", written));

    MessageCapture capture;
    const QVariantList result = runCycle(*m_uploader);
    // Restored before the first comparison: a failing QCOMPARE leaves the function at once, and
    // the altered setting would then spoil all later rows.
    m_env->setSettings(m_double.settings());
    groundkit::settings::reload();

    QCOMPARE(result, (QVariantList{0, 1}));
    QCOMPARE(capture.startingWith(warning).size(), 1);
    // Shows that the refusal took place on this side, with no request reaching the double.
    QCOMPARE(m_double.receivedSinceMark().size(), 0);
    QVERIFY(!QFileInfo::exists(dump + ".uploading"));
    // The dump is back with its old time; with a newer one it would move ahead in the newest-first
    // order of later scans.
    QCOMPARE(QFileInfo(dump).lastModified().toSecsSinceEpoch(), written.toSecsSinceEpoch());
}

// Null and empty differ in the context column: QByteArray() creates no file, while QByteArray("")
// creates one of zero bytes, which must be left out of the request.
void TstDmpUpload::parts_data()
{
    QTest::addColumn<bool>("gameMode");
    QTest::addColumn<qint64>("dumpSize");
    QTest::addColumn<qint64>("logSize");      // -1: no log
    QTest::addColumn<QByteArray>("context");  // null: no crash context file
    QTest::addColumn<QStringList>("sent");    // "dump", "log", "context"

    const QByteArray context("<CrashContext><CrashType>Fatal</CrashType></CrashContext>");
    QTest::newRow("game: dump, log and crash context") << true << qint64(4000) << qint64(3000) << context
                                                       << QStringList{"dump", "log", "context"};
    // 6291456 bytes exceed the 5242880 of the limit. The dump is still sent whole, but log and
    // crash context are dropped.
    QTest::newRow("game: a 6 MiB dump goes alone") << true << 6 * kMiB << qint64(3000) << context
                                                  << QStringList{"dump"};
    QTest::newRow("game: an 8 MiB log sends its last 5 MiB") << true << qint64(4000) << 8 * kMiB << QByteArray()
                                                             << QStringList{"dump", "log"};
    QTest::newRow("game: an empty crash context is not sent") << true << qint64(4000) << qint64(3000) << QByteArray("")
                                                              << QStringList{"dump", "log"};
    QTest::newRow("game: neither log nor context") << true << qint64(4000) << qint64(-1) << QByteArray()
                                                   << QStringList{"dump"};
    // Log and context files do exist beside the dump here, so their absence from the request comes
    // from the mode alone.
    QTest::newRow("launcher: the dump alone, under its own name") << false << qint64(4000) << qint64(3000) << context
                                                                  << QStringList{"dump"};
}

void TstDmpUpload::parts()
{
    QFETCH(bool, gameMode);
    QFETCH(qint64, dumpSize);
    QFETCH(qint64, logSize);
    QFETCH(QByteArray, context);
    QFETCH(QStringList, sent);

    const QString dump = dmpDir() + QStringLiteral("/Game-Crash.dmp");
    const QByteArray dumpData = patterned(dumpSize, 1);
    const QDateTime written = QDateTime::currentDateTime().addSecs(-900);
    QVERIFY(DumpFiles::write(dump, dumpData, written));
    // Taken before the cycle, as both the name in the request and the mark are expected to carry
    // this time.
    const qint64 dumpTime = DumpFiles::creationSeconds(dump);
    // A different seed from the dump's, so that swapped contents are caught by the hashes.
    const QByteArray logData = logSize < 0 ? QByteArray() : patterned(logSize, 2);
    if (logSize >= 0)
        QVERIFY(TestEnvironment::writeFile(dmpDir() + "/Game.log", logData));
    if (!context.isNull())
        QVERIFY(TestEnvironment::writeFile(dmpDir() + "/CrashContext.runtime-xml", context));
    // Decides the name sent, the extra parts, whether the dump is kept and whether a mark is
    // written, so it has to be set before the cycle.
    m_uploader->gameCrashMode = gameMode;

    QCOMPARE(runCycle(*m_uploader), (QVariantList{1, 0}));

    const QJsonArray received = m_double.receivedSinceMark();
    // All parts travel in a single request, not one request for each file.
    QCOMPARE(received.size(), 1);
    const QJsonObject upload = received.first().toObject();
    QVERIFY2(!upload.contains("error"), qPrintable(upload.value("error").toString()));
    QCOMPARE(upload.value("headers").toObject().value("user-agent").toString(), QStringLiteral("Mozilla/5.0"));
    const QJsonArray parts = upload.value("parts").toArray();

    QStringList expectedNames;
    QList<QByteArray> expectedData;
    for (const QString &part : sent) {
        if (part == QLatin1String("dump")) {
            // In game mode the sent name is built from the creation time: 1700000000 gives
            // "PC_CC_1700000000.dmp". The file on the disk keeps its own name.
            expectedNames.append(gameMode ? QStringLiteral("PC_CC_%1.dmp").arg(dumpTime) : QStringLiteral("Game-Crash.dmp"));
            expectedData.append(dumpData);
        } else if (part == QLatin1String("log")) {
            expectedNames.append(QStringLiteral("Game.log"));
            // right() returns everything when the log is shorter than the limit, so the log of
            // 3000 bytes is expected whole and only the 8 MiB one is cut.
            expectedData.append(logData.right(kPartLimit));
        } else {
            expectedNames.append(QStringLiteral("CrashContext.runtime-xml"));
            expectedData.append(context);
        }
    }
    // Also proves that both lists are equally long, which keeps the index in the loop below within
    // expectedData.
    QCOMPARE(fileNames(parts), expectedNames);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QJsonObject part = parts.at(i).toObject();
        QCOMPARE(part.value("name").toString(), QStringLiteral("files"));
        QCOMPARE(part.value("type").toString(), QStringLiteral("application/octet-stream"));
        QCOMPARE(part.value("size").toInteger(), qint64(expectedData.at(i).size()));
        // The double reports hashes instead of contents; together with the patterned data, a part
        // cut from the wrong end gives another hash.
        QCOMPARE(part.value("sha256").toString().toLatin1(), DumpFiles::sha256Hex(expectedData.at(i)));
    }

    QVERIFY(!QFileInfo::exists(dump + ".uploading"));
    // A game dump stays on the disk even after success. The mark is what keeps it from being sent
    // again, whereas a launcher dump is deleted and needs none.
    QCOMPARE(QFileInfo::exists(dump), gameMode);
    if (gameMode) {
        QCOMPARE(TestEnvironment::readFile(dump), dumpData);
        QCOMPARE(QFileInfo(dump).lastModified().toSecsSinceEpoch(), written.toSecsSinceEpoch());
        QCOMPARE(TestEnvironment::readFile(m_uploader->logDir + "/com.nimbrel.sdk.logs/CrashTimestamp.ini"),
                 QByteArray::number(dumpTime));
    } else {
        QVERIFY(!QFileInfo::exists(m_uploader->logDir + "/com.nimbrel.sdk.logs/CrashTimestamp.ini"));
    }
}

// The mark can only say "everything up to here is done", so it must stay below the oldest failure.
// A dump above it is sent again even if it had succeeded.
void TstDmpUpload::markOverCycles_data()
{
    QTest::addColumn<int>("dumps");          // dump i is born after dump i - 1
    QTest::addColumn<int>("failing");        // the dump refused in the first cycle; -1: none
    QTest::addColumn<int>("firstMark");      // the dump whose time the first cycle marks; -1: none
    QTest::addColumn<QList<int>>("resent");  // the dumps the second cycle sends

    QTest::newRow("newest succeeds, older fails") << 2 << 0 << -1 << QList<int>{0, 1};
    // Dump 1 is refused, so the mark stops at dump 0 although dump 2 was accepted; the second
    // cycle sends 1 and 2.
    QTest::newRow("the middle one fails") << 3 << 1 << 0 << QList<int>{1, 2};
    QTest::newRow("all succeed") << 2 << -1 << 1 << QList<int>{};
    QTest::newRow("the only dump fails") << 1 << 0 << -1 << QList<int>{0};
}

void TstDmpUpload::markOverCycles()
{
    QFETCH(int, dumps);
    QFETCH(int, failing);
    QFETCH(int, firstMark);
    QFETCH(QList<int>, resent);

    const QString markPath = m_uploader->logDir + "/com.nimbrel.sdk.logs/CrashTimestamp.ini";
    QList<qint64> times;
    QStringList paths;
    const QDateTime base = QDateTime::currentDateTime().addSecs(-600);
    for (int i = 0; i < dumps; ++i) {
        paths.append(dmpDir() + QStringLiteral("/crash%1.dmp").arg(i));
        const qint64 previous = i > 0 ? times.last() : 0;
        // Each dump needs a later creation second than the one before: the marks and the sent
        // names work in whole seconds, and two equal times could not be told apart.
        QVERIFY(DumpFiles::writeBornAfter(paths.last(), "dump " + QByteArray::number(i), base.addSecs(10 * i), previous));
        times.append(DumpFiles::creationSeconds(paths.last()));
    }
    m_uploader->gameCrashMode = true;
    // The refusal is tied to a sent name, not to a turn, since the row depends on which dump fails
    // and not on the order of arrival.
    if (failing >= 0)
        QVERIFY(m_double.scriptDump(QStringLiteral("PC_CC_%1.dmp").arg(times.at(failing)), 500));

    const int failed = failing >= 0 ? 1 : 0;
    QCOMPARE(runCycle(*m_uploader), (QVariantList{dumps - failed, failed}));
    if (firstMark < 0)
        QVERIFY(!QFileInfo::exists(markPath));
    else
        QCOMPARE(TestEnvironment::readFile(markPath), QByteArray::number(times.at(firstMark)));

    // From here the double counts afresh, so the names below belong to the second cycle alone.
    m_double.mark();
    // The refusal was used up in the first cycle, so every dump sent again now succeeds.
    QCOMPARE(runCycle(*m_uploader), (QVariantList{int(resent.size()), 0}));
    QStringList expected;
    for (int i : resent)
        expected.append(QStringLiteral("PC_CC_%1.dmp").arg(times.at(i)));
    QStringList sentNames;
    for (const QJsonValue &entry : m_double.receivedSinceMark())
        sentNames.append(entry.toObject().value("file_name").toString());
    // Both lists are sorted because the order in which the uploads arrive is not part of what is
    // tested.
    sentNames.sort();
    expected.sort();
    QCOMPARE(sentNames, expected);
    // In each row the mark ends at the newest dump, either by the second cycle or, if all
    // succeeded at once, already by the first.
    QCOMPARE(TestEnvironment::readFile(markPath), QByteArray::number(times.last()));

    // The dumps are all still there, and the mark now hides each of them, so a third cycle finds
    // nothing.
    QCOMPARE(runCycle(*m_uploader), (QVariantList{0, 0}));
    for (const QString &path : std::as_const(paths))
        QVERIFY(QFileInfo::exists(path));
}

// The scan of a second uploader must leave alone a claim whose answer is still awaited.
void TstDmpUpload::claimOfOldDumpHeld()
{
    // Written ten minutes ago and claimed now: the claim is fresh, whatever the dump's age.
    const QString dump = dmpDir() + QStringLiteral("/old.dmp");
    QVERIFY(DumpFiles::writeAged(dump, "old dump", 600));
    QVERIFY(m_double.script(0, 3000));
    QSignalSpy complete(m_uploader.get(), &DmpUploader::uploadComplete);
    m_uploader->scanAndUploadAll();
    // The claim is made inside the scan call, before the event loop runs, so it can be checked at
    // once.
    QVERIFY(QFileInfo::exists(dump + ".uploading"));

    DmpUploader other;
    other.dmpDir = dmpDir();
    // Collecting would also take back stale claims. An empty list shows that this one was not:
    // otherwise old.dmp would be back and listed.
    QCOMPARE(other.collectAllDumps(), QStringList{});
    QVERIFY(QFileInfo::exists(dump + ".uploading"));

    QVERIFY(complete.wait(60000));
    QCOMPARE(complete.first(), (QVariantList{1, 0}));
    QCOMPARE(m_double.receivedSinceMark().size(), 1);
}

void TstDmpUpload::logReportLeavesMonitorClaim_data()
{
    QTest::addColumn<int>("claimAge"); // seconds the claim looks older than it is
    QTest::newRow("fresh claim") << 0;
    // An upload running past the log report's stale age: its lock still holds the claim.
    QTest::newRow("claim older than the stale age") << 3600;
}

void TstDmpUpload::logReportLeavesMonitorClaim()
{
    QFETCH(int, claimAge);
    // The log report of another program scans the same folder while the answer is slow.
    const QString base = m_work + QStringLiteral("/base");
    const QString key = QStringLiteral("MainApp");
    // Replaces the folder from init, because the log report is given the base and the key and must
    // arrive at this same folder.
    m_uploader->dmpDir = base + "/" + key + "/dmps";
    const QString dump = m_uploader->dmpDir + QStringLiteral("/shared.dmp");
    QVERIFY(DumpFiles::writeAged(dump, "shared dump", 600));
    QVERIFY(m_double.script(0, 4000));

    QSignalSpy complete(m_uploader.get(), &DmpUploader::uploadComplete);
    m_uploader->scanAndUploadAll();
    QVERIFY(QFileInfo::exists(dump + ".uploading"));
    // The claim is aged after it was made and before the other program starts; age alone would now
    // call for taking it back.
    if (claimAge > 0)
        QVERIFY(DumpFiles::setModified(dump + ".uploading", QDateTime::currentDateTime().addSecs(-claimAge)));
    QProcess logReport;
    logReport.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    logReport.start(TestEnvironment::testBinDir() + QStringLiteral("/logreport_program"), {base, key});
    // The event loop runs on during this wait, so the upload held by this process can finish
    // meanwhile.
    QVERIFY(waitFor(logReport, 90000));
    QCOMPARE(logReport.exitCode(), 0);

    // The signal may have come while the other process was awaited, and wait() alone would miss
    // it.
    QVERIFY(!complete.isEmpty() || complete.wait(30000));
    QCOMPARE(complete.first(), (QVariantList{1, 0}));
    const QJsonArray received = m_double.receivedSinceMark();
    // A single entry: the log report did not send the dump a second time.
    QCOMPARE(fileNames(received), QStringList{"shared.dmp"});
}

void TstDmpUpload::twoProcessesRace()
{
    QStringList names;
    for (int i = 0; i < 100; ++i) {
        // Padded to three digits, race000 to race099, so that the list is already in the sorted
        // order it is compared with below.
        names.append(QStringLiteral("race%1.dmp").arg(i, 3, 10, QLatin1Char('0')));
        QVERIFY(DumpFiles::writeAged(dmpDir() + "/" + names.last(), names.last().toUtf8(), 600 - i));
    }
    // Scripts 200 answers for 100 dumps, leaving enough for each to be sent twice; a double upload
    // would then show in the list of names and not as some other failure.
    QVERIFY(m_double.script(0, 40, 200));

    const QString program = TestEnvironment::testBinDir() + QStringLiteral("/dmpupload_program");
    QProcess first;
    QProcess second;
    first.start(program, {dmpDir(), m_double.url()});
    second.start(program, {dmpDir(), m_double.url()});
    QVERIFY(waitFor(first, 150000));
    QVERIFY(waitFor(second, 150000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);

    int success = 0;
    for (QProcess *process : {&first, &second}) {
        const QJsonObject result = QJsonDocument::fromJson(process->readAllStandardOutput()).object();
        // The default of -1 makes missing or unreadable output fail here, where a plain toInt()
        // would pass as "no failures".
        QCOMPARE(result.value("fail").toInt(-1), 0);
        success += result.value("success").toInt();
    }
    // How the dumps are shared between the two is left open; only the sum is fixed.
    QCOMPARE(success, 100);
    QStringList sent = fileNames(m_double.receivedSinceMark());
    sent.sort();
    // Equal sorted lists mean that each dump was sent, and sent once.
    QCOMPARE(sent, names);
    // Neither dumps nor claims may remain, so each claim was finished by the process that made it.
    QCOMPARE(QDir(dmpDir()).entryList(QDir::Files), QStringList{});
}

void TstDmpUpload::uploadHeldPastStaleAgeIsNotTakenOver()
{
    // The first process's upload is held open by the double; meanwhile its claim looks older
    // than the stale age, as it would after a long transfer, and a second process scans.
    const QString dump = dmpDir() + QStringLiteral("/held.dmp");
    QVERIFY(DumpFiles::writeAged(dump, "held dump", 600));
    QVERIFY(m_double.script(0, 8000));
    const QString program = TestEnvironment::testBinDir() + QStringLiteral("/dmpupload_program");
    QProcess first;
    first.start(program, {dmpDir(), m_double.url()});
    // The claim is made by another process, so it has to be awaited before its time can be
    // changed.
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(dump + ".uploading"); }, 30000));
    // Ten times the stale age leaves no doubt that age alone would release the claim; what
    // protects it is that its owner still holds it.
    QVERIFY(DumpFiles::setModified(dump + ".uploading",
                                   QDateTime::currentDateTime().addSecs(-10 * DmpUploader::kStaleClaimSeconds)));
    QProcess second;
    second.start(program, {dmpDir(), m_double.url()});
    QVERIFY(waitFor(second, 150000));
    QVERIFY(waitFor(first, 150000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);

    int success = 0;
    for (QProcess *process : {&first, &second})
        success += QJsonDocument::fromJson(process->readAllStandardOutput()).object().value("success").toInt();
    // The sum is checked and not which process succeeded. Had the second one taken the claim over,
    // a second request would show in the next line.
    QCOMPARE(success, 1);
    QCOMPARE(m_double.receivedSinceMark().size(), 1);
    QCOMPARE(QDir(dmpDir()).entryList(QDir::Files), QStringList{});
}


void TstDmpUpload::networkThreadEndsWithUploader()
{
    // A monitor ends right after its uploader: the thread that sent the uploads must be gone by
    // then, thread-exit handlers and all, or the process's exit tears OpenSSL down under it. Qt
    // stops that thread in the manager's destructor but returns before the thread has ended,
    // which is seen only now and then; hence several rounds.
    for (int round = 0; round < 20; ++round) {
        const QString name = QStringLiteral("round%1.dmp").arg(round);
        QVERIFY(DumpFiles::writeAged(dmpDir() + "/" + name, name.toUtf8(), 60));
        QVERIFY(m_double.script(200));
        // After the script: the double's control call has a network manager of its own.
        const QSet<QString> before = networkThreads();
        QCOMPARE(runCycle(*m_uploader), (QVariantList{1, 0}));
        // Makes sure that the uploader's thread was seen at all; without it the check after the
        // reset would pass with nothing to find.
        QVERIFY(networkThreads() != before);
        // The step under test: when the destructor returns, the thread must already have ended, so
        // the list is read right after it with no waiting.
        m_uploader.reset();
        const QSet<QString> left = networkThreads() - before;
        QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("round %1: network thread %2 still runs")
                                                .arg(round).arg(QStringList(left.values()).join(' '))));
        // The next round needs a new uploader; the one made in the last round is left for
        // cleanup().
        m_uploader = m_double.uploader(dmpDir(), m_work + QStringLiteral("/logs"));
    }
}
QTEST_GUILESS_MAIN(TstDmpUpload)
#include "tst_dmpupload.moc"
