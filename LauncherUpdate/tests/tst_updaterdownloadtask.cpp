/*
 * Runs one UpdateDownloadTask at a time on a thread pool and compares its end with a table of
 * expected results. A row prepares the disk, the rules of the host and the free-space figure, then
 * starts the task and waits for its one end signal. After that the signal's arguments, the file at
 * the save path, the temporary file, the requests seen by the host and the closing log line are
 * checked together. The cancel tests stop the task at three moments, by cancel or by pause, and
 * look at what stays on disk. Hosts are shared by all rows, so rules are reset and requests
 * counted per row.
 */
#include "download/updatedownloadtask.h"

#include "ContentHost.h"
#include "CurlTaskRecord.h"
#include "MessageLog.h"
#include "NginxPeer.h"
#include "SmallFileFixture.h"
#include "TestEnvironment.h"
#include "launcher_shared_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThreadPool>
#include <QtTest>

#include <memory>

namespace {

// The expected texts are compared in full with the error string of the finished signal, so a
// change of wording in the task has to be made here too.
const QString kNetworkText = QStringLiteral("Unable to connect to the network, please check your network settings");
const QString kNoSpaceText = QStringLiteral("There is not enough space for downloading, please clean up and try again");
const QString kLinkText = QStringLiteral("Download link verification failed. Please try again.");
const QString kSizeText = QStringLiteral("File size verification failed. Please try again.");
const QString kMd5Text = QStringLiteral("MD5 verification failed. Please try again.");
const QString kOpenText = QStringLiteral("Failed to open save file!");

// 3 MiB, so that the part MD5 covers the first and the last MiB only.
const QByteArray kBody = SmallFileFixture::body(3 * 1024 * 1024, 7);
// 17 bytes repeated 64 times, 1088 bytes in all. It serves as the unrelated file at the save path
// and, hashed whole because it is under 1 MiB, as the source of the wrong MD5.
const QByteArray kOtherBody = QByteArray("an older archive\n").repeated(64);

// Nginx serves ranges as a real web server does; the content host is told how to misbehave.
enum class Host { Nginx, Trusted, Plain, SelfSigned, Refused };
// Right means byte for byte the 3 MiB body; a file with other content, even a correct download of
// small.bin, counts as Other.
enum class Disk { None, Right, Other };

Disk diskState(const QString &path)
{
    if (!QFileInfo::exists(path))
        return Disk::None;
    return TestEnvironment::readFile(path) == kBody ? Disk::Right : Disk::Other;
}

// The part MD5 as the release data gives it: first and last MiB of a file over one MiB.
QString partMd5(const QByteArray &data)
{
    const int mib = 1024 * 1024;
    // The limit itself is not split: exactly 1 MiB is hashed whole, and the 3 MiB body is hashed
    // over 2 MiB.
    return SmallFileFixture::md5(data.size() > mib ? data.left(mib) + data.right(mib) : data);
}

// What a task emitted, in emission order, taken on the test's thread.
} // namespace

// The test table keeps its values by meta type, which these declarations provide for the two
// enums. They specialise a Qt template and so have to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Host)
Q_DECLARE_METATYPE(Disk)

class TestUpdaterDownloadTask : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void outcome_data();
    void outcome();
    void cancel_data();
    void cancel();

private:
    QString url(Host kind, const QString &path);
    QStringList requestLines(Host kind) const;
    QString expand(QString text) const;
    QString savePath() const { return m_row->filePath(QStringLiteral("files/launcher_2.0.7z")); }
    // The temporary file lies beside the save path but takes its name from the address, so a row
    // must know its final address before it can prepare or look up a partial file.
    QString tmpPath(const QString &address) const
    {
        return m_row->filePath(QStringLiteral("files/") + SmallFileFixture::tmpName(address));
    }

    std::unique_ptr<TestEnvironment> m_env;
    NginxPeer m_nginx;
    ContentHost m_trusted;
    ContentHost m_plain;
    ContentHost m_selfSigned;
    quint16 m_closedPort = 0;
    QTcpServer m_silent; // takes connections and never says a word
    std::unique_ptr<QTemporaryDir> m_row;
    // Declared last and so destroyed first, while the hosts and the folders that its threads may
    // use still exist.
    QThreadPool m_pool;
};

void TestUpdaterDownloadTask::initTestCase()
{
    // Queued connections and spies look argument types up by name, and the finished signal carries
    // this one.
    qRegisterMetaType<QNetworkReply::NetworkError>("QNetworkReply::NetworkError");
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    const QString hosted = m_env->path(QStringLiteral("hosted"));
    QVERIFY(TestEnvironment::writeFile(hosted + "/archive.7z", kBody));
    QVERIFY(TestEnvironment::writeFile(hosted + "/small.bin", SmallFileFixture::body(1024, 3)));
    QVERIFY2(m_trusted.startWithTestCa(hosted), qPrintable(m_trusted.errorText()));
    QVERIFY2(m_plain.start(hosted), qPrintable(m_plain.errorText()));
    // This host's certificate does not come from the test CA, so the CA file in the settings does
    // not vouch for it.
    QVERIFY2(m_selfSigned.start(hosted, true), qPrintable(m_selfSigned.errorText()));
    // One test CA for both trusted hosts.
    QVERIFY2(m_nginx.startTls(hosted, QFileInfo(m_trusted.caFile()).absolutePath()), qPrintable(m_nginx.errorText()));
    // The settings hold a single CA file, so both trusted hosts must be covered by the same one;
    // otherwise the rows of one host would fail in the TLS handshake.
    QCOMPARE(m_nginx.caFile(), m_trusted.caFile());
    QVERIFY(m_silent.listen(QHostAddress::LocalHost));
    m_env->setSettings({{QStringLiteral("contentCaFile"), m_trusted.caFile()}});
    launcher_shared::settings::reload();
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    // The port is read while the server still listens, because a closed one reports 0. Once it is
    // closed, a connection to that port is refused at once instead of timing out.
    m_closedPort = probe.serverPort();
    probe.close();
}

// Rules set by one row would otherwise still steer the hosts in the next, as the hosts live as
// long as the test object.
void TestUpdaterDownloadTask::init()
{
    m_row = std::make_unique<QTemporaryDir>(m_env->path(QStringLiteral("row-XXXXXX")));
    QVERIFY(m_row->isValid());
    QVERIFY(QDir().mkpath(m_row->filePath(QStringLiteral("files"))));
    m_trusted.setRules({});
    m_plain.setRules({});
}

// Runs after a failed row as well. The variable belongs to the whole process, so it must not reach
// the next row, and it is removed only once no task is left in the pool that could still read it.
void TestUpdaterDownloadTask::cleanup()
{
    m_pool.waitForDone();
    qunsetenv("VELDMARK_FREE_BYTES");
}

QString TestUpdaterDownloadTask::url(Host kind, const QString &path)
{
    switch (kind) {
    case Host::Nginx: return m_nginx.url(path);
    case Host::Trusted: return m_trusted.url(path);
    case Host::Plain: return m_plain.url(path);
    case Host::SelfSigned: return m_selfSigned.url(path);
    // Refused has no host object; it leaves the switch and gets an address on the port that was
    // closed in initTestCase().
    case Host::Refused: break;
    }
    return QStringLiteral("https://127.0.0.1:%1/%2").arg(m_closedPort).arg(path);
}

// Kinds other than Nginx are answered from the trusted host's list. For the self-signed and
// refused rows that list says nothing about the task, which is why outcome() compares requests for
// Nginx and Trusted alone.
QStringList TestUpdaterDownloadTask::requestLines(Host kind) const
{
    return kind == Host::Nginx ? m_nginx.requestLines() : SmallFileFixture::requestLines(m_trusted);
}

// The ports are known only at run time, so the rows hold placeholders that are filled in here.
// Text without a placeholder comes back unchanged.
QString TestUpdaterDownloadTask::expand(QString text) const
{
    // The address of an empty path ends in a slash; dropping it lets the rows write
    // "{plain}/archive.7z" without a double slash.
    text.replace(QStringLiteral("{plain}"), const_cast<ContentHost &>(m_plain).url(QString()).chopped(1));
    text.replace(QStringLiteral("{silent}"), QStringLiteral("https://127.0.0.1:%1").arg(m_silent.serverPort()));
    text.replace(QStringLiteral("{md5}"), partMd5(kBody));
    text.replace(QStringLiteral("{wrong}"), partMd5(kOtherBody));
    return text;
}

void TestUpdaterDownloadTask::outcome_data()
{
    QTest::addColumn<Host>("hostKind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<Disk>("targetBefore");
    QTest::addColumn<int>("tmpBefore"); // bytes of the hosted file already in the temporary file
    QTest::addColumn<QString>("md5");
    QTest::addColumn<qint64>("totalBytes");
    QTest::addColumn<QString>("freeBytes");
    QTest::addColumn<bool>("targetAppearsOnGet");
    QTest::addColumn<qint64>("stallMs"); // shortened clocks when set: this stall clock, a 3 s connect time-out
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("errorString");
    QTest::addColumn<QString>("errorCode");
    QTest::addColumn<Disk>("targetAfter");
    QTest::addColumn<int>("tmpAfter"); // size of the temporary file left, -1 for none
    // The lines expected since the row began, a Range header included. Rows for other hosts leave
    // the list empty and it is not looked at.
    QTest::addColumn<QStringList>("requests");

    const qint64 size = kBody.size();
    const QStringList headAndGet{"HEAD /archive.7z", "GET /archive.7z"};
    const QStringList headOnly{"HEAD /archive.7z"};
    const int unknown = QNetworkReply::UnknownNetworkError;
    const int none = QNetworkReply::NoError;
    const int refused = QNetworkReply::ConnectionRefusedError;

    // The base case that the other rows vary: HEAD then GET, both checks pass, and the temporary
    // file is gone once the save path holds the body.
    QTest::newRow("done, fresh")
        << Host::Nginx << "archive.7z" << "" << Disk::None << 0 << "{md5}" << size << "" << false << qint64(0)
        << true << none << "" << "" << Disk::Right << -1 << headAndGet;
    // With 1000000 bytes already there the GET asks for the rest, 2145728 bytes. The MD5 and the
    // size are then checked on the joined file, so a wrong joint would fail the row.
    QTest::newRow("resumed from a partial temporary file")
        << Host::Nginx << "archive.7z" << "" << Disk::None << 1000000 << "{md5}" << size << "" << false
        << qint64(0) << true << none << "" << "" << Disk::Right << -1
        << QStringList{"HEAD /archive.7z", "GET /archive.7z bytes=1000000-"};
    // Without Accept-Ranges in the header answer the task can't resume: the GET carries no range
    // and the 1000000 bytes are fetched again.
    QTest::newRow("no Accept-Ranges: the partial file goes")
        << Host::Trusted << "archive.7z" << R"({"/archive.7z": {"accept_ranges": false}})" << Disk::None << 1000000
        << "{md5}" << size << "" << false << qint64(0) << true << none << "" << "" << Disk::Right << -1 << headAndGet;
    // -100 stands for the whole body plus 100 bytes, 3145828 in all. More than the total can't be
    // a part of the file, so the download starts from nothing.
    QTest::newRow("temporary file larger than the total")
        << Host::Nginx << "archive.7z" << "" << Disk::None << -100 << "{md5}" << size << "" << false << qint64(0)
        << true << none << "" << "" << Disk::Right << -1 << headAndGet;
    // The free-space figure of 100 bytes is far too small for the body, yet the row succeeds,
    // because a total of 0 turns the space check off along with the size check.
    QTest::newRow("total 0: no checks, a leftover goes first")
        << Host::Nginx << "archive.7z" << "" << Disk::None << 1000000 << "" << qint64(0) << "100" << false
        << qint64(0) << true << none << "" << "" << Disk::Right << -1 << headAndGet;
    // One byte more is expected than the host sends, 3145729 against 3145728. The rejected file is
    // removed and nothing reaches the save path.
    QTest::newRow("size mismatch")
        << Host::Trusted << "archive.7z" << "" << Disk::None << 0 << "" << size + 1 << "" << false << qint64(0)
        << false << unknown << kSizeText << "" << Disk::None << -1 << headAndGet;
    // The delay leaves time to write another file to the save path after the GET has been seen and
    // before the download ends. That file must survive, which shows that the check comes before
    // the save path is replaced.
    QTest::newRow("MD5 mismatch, the save path untouched")
        << Host::Trusted << "archive.7z" << R"({"/archive.7z": {"delay_ms": 1500}})" << Disk::None << 0 << "{wrong}"
        << size << "" << true << qint64(0) << false << unknown << kMd5Text << "" << Disk::Other << -1 << headAndGet;
    // A matching file at the save path ends the task without one request. Success comes together
    // with UnknownNetworkError here, so a receiver must go by the success flag and not by the
    // error value.
    QTest::newRow("save path already complete")
        << Host::Trusted << "archive.7z" << "" << Disk::Right << 0 << "{md5}" << size << "" << false << qint64(0)
        << true << unknown << "" << "" << Disk::Right << -1 << QStringList();
    // A failed header request ends the task before the GET, and an HTTP status is reported with
    // the same error value as a refused connection.
    QTest::newRow("404 on the header request")
        << Host::Trusted << "archive.7z" << R"({"/archive.7z": {"status": 404}})" << Disk::None << 0 << "" << size
        << "" << false << qint64(0) << false << refused << kLinkText << "" << Disk::None << -1 << headOnly;
    QTest::newRow("self-signed host")
        << Host::SelfSigned << "archive.7z" << "" << Disk::None << 0 << "" << size << "" << false << qint64(0)
        << false << refused << kLinkText << "" << Disk::None << -1 << QStringList();
    QTest::newRow("refused port")
        << Host::Refused << "archive.7z" << "" << Disk::None << 0 << "" << size << "" << false << qint64(0)
        << false << refused << kLinkText << "" << Disk::None << -1 << QStringList();
    // The header request does not end this task; the GET does, when it is sent on to plain http.
    // An empty temporary file stays behind, hence 0 and not -1.
    QTest::newRow("redirect to an http address")
        << Host::Trusted << "moved.7z" << R"({"/moved.7z": {"redirect": "{plain}/archive.7z"}})" << Disk::None << 0
        << "" << qint64(0) << "" << false << qint64(0) << false << unknown << kNetworkText << "-1" << Disk::None << 0
        << QStringList{"HEAD /moved.7z", "GET /moved.7z"};
    // The host pauses for 10 s after 20000 bytes, well past the stall clock of 1 s. The bytes
    // received so far stay in the temporary file, unlike after a failed size or MD5 check.
    QTest::newRow("stall with the shortened clock")
        << Host::Trusted << "archive.7z" << R"({"/archive.7z": {"stall_after": 20000, "stall_ms": 10000}})"
        << Disk::None << 0 << "" << size << "" << false << qint64(1000) << false << unknown << kNetworkText << "-42"
        << Disk::None << 20000 << headAndGet;
    // The stall clock would end it after 12 s with its own code: the connect time-out is first.
    QTest::newRow("redirect to a host that never answers, shortened connect time-out")
        << Host::Trusted << "moved.7z" << R"({"/moved.7z": {"redirect": "{silent}/archive.7z"}})" << Disk::None << 0
        << "" << qint64(0) << "" << false << qint64(12000) << false << unknown << kNetworkText << "-28" << Disk::None
        << 0 << QStringList{"HEAD /moved.7z", "GET /moved.7z"};
    // One byte short of the total is enough to refuse. The check sits between HEAD and GET, and
    // the error value stays NoError although success is false, so the text alone tells the reason.
    QTest::newRow("free bytes below the total")
        << Host::Trusted << "archive.7z" << "" << Disk::None << 0 << "" << size << QString::number(size - 1) << false
        << qint64(0) << false << none << kNoSpaceText << "" << Disk::None << -1 << headOnly;
    // The Disk value for the end is not used in this row, because outcome() compares small.bin
    // with its own content.
    QTest::newRow("a 1 KiB file without a part MD5")
        << Host::Trusted << "small.bin" << "" << Disk::None << 0 << "" << qint64(1024) << "" << false << qint64(0)
        << true << none << "" << "" << Disk::None << -1 << QStringList{"HEAD /small.bin", "GET /small.bin"};
}

void TestUpdaterDownloadTask::outcome()
{
    QFETCH(Host, hostKind);
    QFETCH(QString, path);
    QFETCH(QString, rules);
    QFETCH(Disk, targetBefore);
    QFETCH(int, tmpBefore);
    QFETCH(QString, md5);
    QFETCH(qint64, totalBytes);
    QFETCH(QString, freeBytes);
    QFETCH(bool, targetAppearsOnGet);
    QFETCH(qint64, stallMs);

    // The rules go to the trusted host alone; the rows that carry rules all use it.
    if (!rules.isEmpty())
        m_trusted.setRules(QJsonDocument::fromJson(expand(rules).toUtf8()).object());
    const QString address = url(hostKind, path);
    const QString tmp = tmpPath(address);
    if (targetBefore != Disk::None)
        QVERIFY(TestEnvironment::writeFile(savePath(), targetBefore == Disk::Right ? kBody : kOtherBody));
    if (tmpBefore > 0)
        QVERIFY(TestEnvironment::writeFile(tmp, kBody.left(tmpBefore)));
    else if (tmpBefore < 0) // larger than the hosted file
        QVERIFY(TestEnvironment::writeFile(tmp, kBody + QByteArray(-tmpBefore, 'x')));
    // Has to be set before the task starts; cleanup() takes it away again.
    if (!freeBytes.isEmpty())
        qputenv("VELDMARK_FREE_BYTES", freeBytes.toLatin1());
    const int requestsBefore = int(requestLines(hostKind).size());

    MessageLog log;
    UpdateDownloadTask task(address, savePath());
    task.setMd5(expand(md5), QString());
    task.setTotalBytes(totalBytes);
    // A value of 0 leaves the task on its own clocks. Otherwise both clocks are shortened, and
    // this has to happen before the pool starts the task.
    if (stallMs > 0) {
        CurlTaskTuning tuning;
        tuning.stallMs = stallMs;
        tuning.connectTimeoutS = 3;
        task.setTuningForTesting(tuning);
    }
    // The record attaches itself to the task before the start, so that no early signal is missed.
    CurlTaskRecord record(task);
    // The task lives on the stack; with auto-delete on, the pool would delete it after the run.
    task.setAutoDelete(false);
    m_pool.start(&task);
    if (targetAppearsOnGet) {
        // Seeing the GET proves that the task has already found the save path empty; a file
        // written earlier could change the course it takes.
        QTRY_VERIFY_WITH_TIMEOUT(
            requestLines(hostKind).mid(requestsBefore).contains("GET /archive.7z"), 20000);
        QVERIFY(TestEnvironment::writeFile(savePath(), kOtherBody));
    }
    QTRY_COMPARE_WITH_TIMEOUT(record.ends(), qsizetype(1), 60000);
    // The end signal may arrive while run() is still returning on the pool thread. Waiting for the
    // pool and then delivering posted events makes sure that a second end signal, if there were
    // one, is counted below.
    m_pool.waitForDone();
    QCoreApplication::sendPostedEvents();

    QCOMPARE(record.canceled.size(), qsizetype(0));
    QCOMPARE(record.finished.size(), qsizetype(1));
    const QVariantList outcome = record.finished.at(0);
    QCOMPARE(outcome.at(0).toString(), address);
    QTEST(outcome.at(1).toBool(), "success");
    QTEST(outcome.at(2).toInt(), "error");
    QTEST(outcome.at(3).toString(), "errorString");
    QTEST(outcome.at(4).toString(), "errorCode");
    // The start is announced once in every row, including those that send no request at all.
    QCOMPARE(record.started, 1);
    if (path == QLatin1String("small.bin"))
        QCOMPARE(TestEnvironment::readFile(savePath()), SmallFileFixture::body(1024, 3));
    else
        QTEST(diskState(savePath()), "targetAfter");
    QFETCH(int, tmpAfter);
    // -1 tells a missing file from an empty one, which some rows expect to find.
    QCOMPARE(QFileInfo(tmp).isFile() ? int(QFileInfo(tmp).size()) : -1, tmpAfter);
    if (hostKind == Host::Trusted || hostKind == Host::Nginx) {
        QFETCH(QStringList, requests);
        // The host may note a request slightly later than the task ends, so the list is waited for
        // rather than read once.
        QTRY_COMPARE_WITH_TIMEOUT(requestLines(hostKind).mid(requestsBefore), requests, 10000);
    }
    const QStringList endLines = log.messagesWith(QStringLiteral("[CurlDownloadTask] url:"))
                                     .filter(QRegularExpression(QStringLiteral(" end$")));
    // Every outcome but a checksum rejection closes with one "end" line.
    QCOMPARE(endLines.size(), qsizetype(outcome.at(3).toString() == kMd5Text ? 0 : 1));
}

void TestUpdaterDownloadTask::cancel_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<bool>("paused");
    // Three moments, each with cancel and with pause, make six rows.
    for (const char *when : {"before the start", "between the checks", "mid-transfer"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, cancel").arg(when))) << QString::fromLatin1(when) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, pause").arg(when))) << QString::fromLatin1(when) << true;
    }
}

void TestUpdaterDownloadTask::cancel()
{
    QFETCH(QString, when);
    QFETCH(bool, paused);
    const bool midTransfer = when == QLatin1String("mid-transfer");
    // Slows the body down so that the stop arrives while bytes are still to come; at full speed
    // the transfer could be over first.
    if (midTransfer)
        m_trusted.setRules(QJsonObject{{"/archive.7z", QJsonObject{{"throttle_bps", 200000}}}});
    const QString address = m_trusted.url(QStringLiteral("archive.7z"));
    const QString tmp = tmpPath(address);
    // In the rows that stop before the transfer, 1000 bytes of an earlier attempt lie ready and
    // must be left as they are. The mid-transfer rows start from nothing, so what they leave
    // behind was written by this run.
    const int kept = midTransfer ? 0 : 1000;
    if (kept > 0)
        QVERIFY(TestEnvironment::writeFile(tmp, kBody.left(kept)));

    UpdateDownloadTask task(address, savePath());
    task.setMd5(partMd5(kBody), QString());
    task.setTotalBytes(kBody.size());
    CurlTaskRecord record(task);
    // Both ways of stopping end in the canceled signal; its second argument tells pause from
    // cancel.
    const auto stop = [&task, paused] { paused ? task.pause() : task.cancel(); };
    if (when == QLatin1String("before the start"))
        stop();
    else if (midTransfer) // reported bytes mean the transfer runs
        connect(&task, &CurlDownloadTask::progress, this, [stop](const QString &, qint64 bytes, qint64) {
            // A report of 0 bytes must not stop the task, or the temporary file could still be
            // empty when its size is checked. Later reports may call stop() again, and still a
            // single canceled signal is expected.
            if (bytes > 0)
                stop();
        });
    else // on the pool thread, right before the checks
        connect(&task, &CurlDownloadTask::downloadStarted, this, stop, Qt::DirectConnection);
    runTaskToEnd(m_pool, task, record);

    // A stop made before the start must be reported too: the task still goes through the pool and
    // ends as canceled, never as finished.
    QCOMPARE(record.canceled, QList<QVariantList>({{address, paused}}));
    QCOMPARE(record.finished.size(), qsizetype(0));
    QVERIFY(!QFileInfo::exists(savePath()));
    QVERIFY(QFileInfo(tmp).isFile());
    const qint64 left = QFileInfo(tmp).size();
    if (midTransfer) {
        QVERIFY(left > 0);
        QVERIFY(left < kBody.size());
        // What is left must be an exact beginning of the file, since a later resume appends to it
        // from that length on.
        QCOMPARE(TestEnvironment::readFile(tmp), kBody.left(left));
    } else {
        QCOMPARE(left, qint64(kept));
    }
}

QTEST_GUILESS_MAIN(TestUpdaterDownloadTask)
#include "tst_updaterdownloadtask.moc"
