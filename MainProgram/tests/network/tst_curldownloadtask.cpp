/*
 * Runs CurlDownloadTask on a thread pool against local HTTP and HTTPS hosts and checks its
 * signals, the files it leaves and the requests the hosts saw. The outcome test is driven by a
 * table whose rows set the disk, the host's rules and the task's inputs, and name the expected
 * end. Hosts and the test CA are started once and shared, while each row gets a new folder. The
 * request logs run on across rows, so a test notes the count first and compares what came after.
 * Pausing, cancelling and limiting the time have tests of their own.
 */
#include "NetWork/curldownloadtask.h"

#include "ContentHost.h"
#include "CurlTaskRecord.h"
#include "MessageLog.h"
#include "NginxPeer.h"
#include "SmallFileFixture.h"
#include "TestEnvironment.h"
#include "launcher_shared_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTcpServer>
#include <QThreadPool>
#include <QtTest>

#include <memory>

namespace {

const QString kNetworkText = QStringLiteral("Unable to connect to the network, please check your network settings");
const QString kNoSpaceText = QStringLiteral("There is not enough space for downloading, please clean up and try again");

// Debian's nginx serves as a real web server does; the content host is told how to misbehave.
enum class Host { Nginx, NginxTls, Trusted, SelfSigned };
// What lies at the save path: nothing, the hosted file, or other bytes.
enum class Disk { None, Right, Other };

const QByteArray kBody = SmallFileFixture::body(60000, 1);
// 25 bytes repeated 40 times make 1000 bytes, so this file differs from kBody in size as well as
// in content.
const QByteArray kOtherBody = QByteArray("bytes of some older file\n").repeated(40);

// A folder at the path exists but doesn't read as kBody, so it counts as Other; the row with a
// folder at the target expects that.
Disk diskState(const QString &path)
{
    if (!QFileInfo::exists(path))
        return Disk::None;
    return TestEnvironment::readFile(path) == kBody ? Disk::Right : Disk::Other;
}

// What a task emitted, taken on the test's thread in the order the signals were emitted: all
// of them arrive queued, so the progress a task posts before it ends is counted before its end.
} // namespace

// QTest columns store their values as QVariant, which needs these enums declared as meta types, at
// global scope and before the first use in addColumn or QFETCH.
Q_DECLARE_METATYPE(Host)
Q_DECLARE_METATYPE(Disk)

class TestCurlDownloadTask : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls initTestCase once, and init and cleanup around each test function or table row.
    void initTestCase();
    void init();
    void cleanup();

    void outcome_data();
    void outcome();
    void flagSetBeforeRun_data();
    void flagSetBeforeRun();
    void pausedTransferResumesInANewTask();
    void limitTransferTimeEndsAsTimeOut();

private:
    ContentHost &host(Host kind);
    QString url(Host kind, const QString &path) const;
    QString expand(QString text, Host kind) const;
    QStringList requestLines(Host kind) const;
    QString savePath() const { return m_row->filePath(QStringLiteral("files/data.bin")); }
    // The temporary file lies beside the save path and is named after the address given to the
    // task, not the one a redirect leads to. A second task for the same address therefore finds
    // what the first one left.
    QString tmpPath(const QString &url) const
    {
        return m_row->filePath(QStringLiteral("files/") + SmallFileFixture::tmpName(url));
    }
    // Runs the task on the pool until it has ended and everything it emitted has arrived.

    std::unique_ptr<TestEnvironment> m_env;
    NginxPeer m_nginx;
    NginxPeer m_nginxTls;
    ContentHost m_trusted;
    ContentHost m_selfSigned;
    QTcpServer m_silent; // takes connections and never says a word
    QString m_md5;
    std::unique_ptr<QTemporaryDir> m_row;
    // Declared last and so destroyed first: the pool's destructor waits for its tasks while the
    // hosts and folders above still exist.
    QThreadPool m_pool;
};

void TestCurlDownloadTask::initTestCase()
{
    // The task emits from a pool thread, and queued delivery copies each argument through its meta
    // type.
    qRegisterMetaType<QNetworkReply::NetworkError>("QNetworkReply::NetworkError");
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    const QString hosted = m_env->path(QStringLiteral("hosted"));
    QVERIFY(TestEnvironment::writeFile(hosted + "/data.bin", kBody));
    QVERIFY2(m_nginx.start(hosted), qPrintable(m_nginx.errorText()));
    // This host must start before the TLS nginx, which takes the folder of this host's CA file.
    QVERIFY2(m_trusted.startWithTestCa(hosted), qPrintable(m_trusted.errorText()));
    // One test CA for both trusted hosts.
    QVERIFY2(m_nginxTls.startTls(hosted, QFileInfo(m_trusted.caFile()).absolutePath()),
             qPrintable(m_nginxTls.errorText()));
    // The settings name a single CA file, so a second CA would make one of the two trusted hosts
    // fail verification.
    QCOMPARE(m_nginxTls.caFile(), m_trusted.caFile());
    QVERIFY2(m_selfSigned.start(hosted, true), qPrintable(m_selfSigned.errorText()));
    // Nothing accepts the connections, but the kernel still completes the TCP connect. The TLS
    // handshake then gets no reply, and libcurl's connect time-out covers that phase too.
    QVERIFY(m_silent.listen(QHostAddress::LocalHost));
    // The CA must be in the settings and reloaded before the first task runs, or the trusted hosts
    // would be refused like the self-signed one.
    m_env->setSettings({{QStringLiteral("contentCaFile"), m_trusted.caFile()}});
    launcher_shared::settings::reload();
    m_md5 = SmallFileFixture::md5(kBody);
    // Catches a failed Python run and a trailing newline here, before they turn into confusing
    // checksum mismatches in the rows.
    QCOMPARE(m_md5.size(), 32);
}

void TestCurlDownloadTask::init()
{
    m_row = std::make_unique<QTemporaryDir>(m_env->path(QStringLiteral("row-XXXXXX")));
    QVERIFY(m_row->isValid());
    QVERIFY(QDir().mkpath(m_row->filePath(QStringLiteral("files"))));
    // Rules stay on a host until they are replaced, so those of the previous row are dropped here.
    m_trusted.setRules({});
    m_selfSigned.setRules({});
}

void TestCurlDownloadTask::cleanup()
{
    // Runs after a failed check too. Tasks must have ended before the variable is removed, and the
    // variable must not leak into the next row, whose free-space check it would change.
    m_pool.waitForDone();
    qunsetenv("VELDMARK_FREE_BYTES");
}

// The content host of a kind; nginx is never told how to behave.
ContentHost &TestCurlDownloadTask::host(Host kind)
{
    // Rules given in an nginx row would land on m_trusted and leave nginx unchanged, so rows with
    // rules must use a content host.
    return kind == Host::SelfSigned ? m_selfSigned : m_trusted;
}

QString TestCurlDownloadTask::url(Host kind, const QString &path) const
{
    switch (kind) {
    case Host::Nginx: return m_nginx.url(path);
    case Host::NginxTls: return m_nginxTls.url(path);
    case Host::Trusted: return m_trusted.url(path);
    case Host::SelfSigned: break;
    }
    return m_selfSigned.url(path);
}

QString TestCurlDownloadTask::expand(QString text, Host kind) const
{
    // The address of the empty path ends in a slash, which is cut off because the rules write
    // their own, as in "{origin}/data.bin".
    text.replace(QStringLiteral("{origin}"), url(kind, QString()).chopped(1));
    text.replace(QStringLiteral("{silent}"), QStringLiteral("https://127.0.0.1:%1").arg(m_silent.serverPort()));
    text.replace(QStringLiteral("{md5}"), m_md5);
    // replace() is case-sensitive by default, so "{md5}" and "{MD5}" are separate marks and their
    // order doesn't matter.
    text.replace(QStringLiteral("{MD5}"), m_md5.toUpper());
    text.replace(QStringLiteral("{wrong}"), SmallFileFixture::md5(kOtherBody));
    return text;
}

QStringList TestCurlDownloadTask::requestLines(Host kind) const
{
    switch (kind) {
    case Host::Nginx: return m_nginx.requestLines();
    case Host::NginxTls: return m_nginxTls.requestLines();
    case Host::Trusted: return SmallFileFixture::requestLines(m_trusted);
    case Host::SelfSigned: break;
    }
    return SmallFileFixture::requestLines(m_selfSigned);
}

void TestCurlDownloadTask::outcome_data()
{
    // Each row streams its values in exactly this column order and with these types; a new column
    // needs a value in every row. The first twelve are inputs and the rest, from success on, are
    // expectations.
    QTest::addColumn<Host>("hostKind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<Disk>("targetBefore");
    // The number of leading bytes of kBody put into the temporary file beforehand; with 0 no such
    // file is made.
    QTest::addColumn<int>("tmpBefore");
    QTest::addColumn<QString>("md5");
    QTest::addColumn<QString>("fullMd5");
    // 0 stands for a size the caller doesn't know.
    QTest::addColumn<qint64>("totalBytes");
    // Text for VELDMARK_FREE_BYTES; when empty, the variable is left unset.
    QTest::addColumn<QString>("freeBytes");
    QTest::addColumn<bool>("targetAppearsOnGet");
    QTest::addColumn<qint64>("stallMs"); // shortened clocks when set: this stall clock, a 3 s connect time-out
    QTest::addColumn<QString>("obstacle"); // what stands in the way on disk
    QTest::addColumn<bool>("success");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("errorString");
    QTest::addColumn<QString>("errorCode");
    QTest::addColumn<Disk>("targetAfter");
    QTest::addColumn<int>("tmpAfter"); // size of the temporary file left, -1 for none
    QTest::addColumn<QStringList>("requests");

    const qint64 size = kBody.size();
    const QStringList headAndGet{"HEAD /data.bin", "GET /data.bin"};
    const int refused = QNetworkReply::ConnectionRefusedError;
    // Also expected for a success without any request: the error starts as unknown and the success
    // flag is what counts.
    const int unknown = QNetworkReply::UnknownNetworkError;
    const int none = QNetworkReply::NoError;

    QTest::newRow("valid file already at the save path")
        << Host::Trusted << "data.bin" << "" << Disk::Right << 0 << "{md5}" << "" << size << "" << false << qint64(0)
        << "" << true << unknown << "" << "" << Disk::Right << -1 << QStringList();
    // With neither a checksum nor a size there is nothing to compare, so the 1000 older bytes are
    // accepted and no request is sent.
    QTest::newRow("any file counts without checksum and size")
        << Host::Trusted << "data.bin" << "" << Disk::Other << 0 << "" << "" << qint64(0) << "" << false << qint64(0)
        << "" << true << unknown << "" << "" << Disk::Other << -1 << QStringList();
    QTest::newRow("wrong file at the save path is replaced")
        << Host::NginxTls << "data.bin" << "" << Disk::Other << 0 << "{md5}" << "" << qint64(0) << "" << false
        << qint64(0) << "" << true << none << "" << "" << Disk::Right << -1 << headAndGet;
    QTest::newRow("fetched over plain HTTP")
        << Host::Nginx << "data.bin" << "" << Disk::None << 0 << "{md5}" << "{md5}" << size << "" << false
        << qint64(0) << "" << true << none << "" << "" << Disk::Right << -1 << headAndGet;
    QTest::newRow("HEAD answered 404")
        << Host::Trusted << "data.bin" << R"({"/data.bin": {"status": 404}})" << Disk::None << 0 << "" << ""
        << qint64(0) << "" << false << qint64(0) << "" << false << refused << kNetworkText << "1" << Disk::None << -1
        << QStringList{"HEAD /data.bin"};
    QTest::newRow("HEAD answered 503")
        << Host::Trusted << "data.bin" << R"({"/data.bin": {"status": 503}})" << Disk::None << 0 << "" << ""
        << qint64(0) << "" << false << qint64(0) << "" << false << refused << kNetworkText << "1" << Disk::None << -1
        << QStringList{"HEAD /data.bin"};
    // The HEAD request isn't followed to the new address, as the host sees no HEAD for /data.bin.
    // The 302 is accepted as an answer, and the GET follows it.
    QTest::newRow("HEAD answered 302 to the file")
        << Host::Trusted << "moved.bin" << R"({"/moved.bin": {"redirect": "{origin}/data.bin"}})" << Disk::None << 0
        << "{md5}" << "" << size << "" << false << qint64(0) << "" << true << none << "" << "" << Disk::Right << -1
        << QStringList{"HEAD /moved.bin", "GET /moved.bin", "GET /data.bin"};
    // The 1000 bytes on disk must be dropped before the full GET; appended to, they would give
    // 61000 bytes and a wrong checksum.
    QTest::newRow("partial file, no Accept-Ranges")
        << Host::Trusted << "data.bin" << R"({"/data.bin": {"accept_ranges": false}})" << Disk::None << 1000
        << "{md5}" << "{md5}" << size << "" << false << qint64(0) << "" << true << none << "" << "" << Disk::Right << -1
        << headAndGet;
    // The 1000 bytes are kept and the remaining 59000 are asked for with a Range header.
    QTest::newRow("partial file, ranges served")
        << Host::NginxTls << "data.bin" << "" << Disk::None << 1000 << "{md5}" << "{md5}" << size << "" << false
        << qint64(0) << "" << true << none << "" << "" << Disk::Right << -1
        << QStringList{"HEAD /data.bin", "GET /data.bin bytes=1000-"};
    // The host does serve ranges here, but with a total of 0 the task starts again from the first
    // byte.
    QTest::newRow("partial file with an unknown size")
        << Host::Trusted << "data.bin" << "" << Disk::None << 1000 << "" << "" << qint64(0) << "" << false
        << qint64(0) << "" << true << none << "" << "" << Disk::Right << -1 << headAndGet;
    // All 60000 bytes come back where 59000 were asked for. The task fails with code 16 and
    // removes the temporary file, so a later attempt has no part to resume from.
    QTest::newRow("host ignores Range, size known")
        << Host::Trusted << "data.bin" << R"({"/data.bin": {"ignore_ranges": true}})" << Disk::None << 1000
        << "{md5}" << "" << size << "" << false << qint64(0) << "" << false << unknown << kNetworkText << "16"
        << Disk::None << -1 << QStringList{"HEAD /data.bin", "GET /data.bin bytes=1000-"};
    // The older file is put at the target during the transfer. The rejected download must remove
    // its own temporary file and leave that one alone.
    QTest::newRow("part MD5 differs, a file already at the target")
        << Host::Trusted << "data.bin" << R"({"/data.bin": {"delay_ms": 1500}})" << Disk::None << 0 << "{wrong}"
        << "" << size << "" << true << qint64(0) << "" << false << unknown << kNetworkText << "15" << Disk::Other << -1
        << headAndGet;
    // The lower-case part checksum matches, but the same digest in upper case is rejected: the
    // comparison is by exact text, so callers must pass lower-case hex.
    QTest::newRow("whole-file MD5 in upper case")
        << Host::Trusted << "data.bin" << "" << Disk::None << 0 << "{md5}" << "{MD5}" << size << "" << false
        << qint64(0) << "" << false << unknown << kNetworkText << "15" << Disk::None << -1 << headAndGet;
    // 100 bytes free against 60000 needed ends the task between HEAD and GET. The error stays
    // NoError, so only the success flag and code 12 tell of the failure.
    QTest::newRow("free space below the size")
        << Host::Trusted << "data.bin" << "" << Disk::None << 0 << "" << "" << size << "100" << false << qint64(0)
        << "" << false << none << kNoSpaceText << "12" << Disk::None << -1 << QStringList{"HEAD /data.bin"};
    // Taken as a number, -1 would be below 60000 and fail; it has to be treated as unknown.
    QTest::newRow("free space unknown passes")
        << Host::Trusted << "data.bin" << "" << Disk::None << 0 << "" << "" << size << "-1" << false << qint64(0)
        << "" << true << none << "" << "" << Disk::Right << -1 << headAndGet;
    // The HEAD request saw just the 302, so the 404 first shows in the GET. It ends with code 22,
    // and the body of the error answer must not stay behind as a partial file.
    QTest::newRow("302 to a path that answers 404")
        << Host::Trusted << "moved.bin" << R"({"/moved.bin": {"redirect": "{origin}/missing.bin"}})" << Disk::None
        << 0 << "" << "" << qint64(0) << "" << false << qint64(0) << "" << false << unknown << kNetworkText << "22"
        << Disk::None << -1 << QStringList{"HEAD /moved.bin", "GET /moved.bin", "GET /missing.bin"};
    // The temporary file is opened before the GET is sent, so a refused redirect leaves it behind
    // with 0 bytes.
    QTest::newRow("redirect to ftp")
        << Host::Trusted << "moved.bin" << R"({"/moved.bin": {"redirect": "ftp://127.0.0.1:1/data.bin"}})"
        << Disk::None << 0 << "" << "" << qint64(0) << "" << false << qint64(0) << "" << false << unknown
        << kNetworkText << "1" << Disk::None << 0 << QStringList{"HEAD /moved.bin", "GET /moved.bin"};
    // The 0 bytes in the temporary file also show that nothing was read from the local path.
    QTest::newRow("redirect to file")
        << Host::Trusted << "moved.bin" << R"({"/moved.bin": {"redirect": "file:///etc/hostname"}})" << Disk::None
        << 0 << "" << "" << qint64(0) << "" << false << qint64(0) << "" << false << unknown << kNetworkText << "1"
        << Disk::None << 0 << QStringList{"HEAD /moved.bin", "GET /moved.bin"};
    // The TLS handshake fails before any HTTP is sent, so the host records no request.
    QTest::newRow("self-signed host refused")
        << Host::SelfSigned << "data.bin" << "" << Disk::None << 0 << "" << "" << qint64(0) << "" << false
        << qint64(0) << "" << false << refused << kNetworkText << "1" << Disk::None << -1 << QStringList();
    // The task's clock of 1000 ms runs out well before the host's 10000 ms stall ends. The 20000
    // bytes already received are kept for a later attempt.
    QTest::newRow("stall after some bytes")
        << Host::Trusted << "data.bin" << R"({"/data.bin": {"stall_after": 20000, "stall_ms": 10000}})"
        << Disk::None << 0 << "" << "" << size << "" << false << qint64(1000) << "" << false << unknown << kNetworkText
        << "42" << Disk::None << 20000 << headAndGet;
    // The stall clock would end it after 12 s with its own code: the connect time-out is first.
    QTest::newRow("redirect to a host that never answers, shortened connect time-out")
        << Host::Trusted << "moved.bin" << R"({"/moved.bin": {"redirect": "{silent}/data.bin"}})" << Disk::None << 0
        << "" << "" << qint64(0) << "" << false << qint64(12000) << "" << false << unknown << kNetworkText << "28"
        << Disk::None << 0 << QStringList{"HEAD /moved.bin", "GET /moved.bin"};
    const int denied = QNetworkReply::ContentAccessDenied;
    const QString openText = QStringLiteral("Failed to open save file!");
    QTest::newRow("folder cannot be created")
        << Host::Trusted << "data.bin" << "" << Disk::None << 0 << "" << "" << qint64(0) << "" << false << qint64(0)
        << "folder is a file" << false << denied << openText << "13" << Disk::None << -1
        << QStringList{"HEAD /data.bin"};
    // The temporary file is opened after the HEAD request, hence one request and no GET. The
    // folder in its place isn't a regular file, so the size left counts as -1.
    QTest::newRow("temporary file cannot be opened")
        << Host::Trusted << "data.bin" << "" << Disk::None << 0 << "" << "" << qint64(0) << "" << false << qint64(0)
        << "temp is a folder" << false << denied << openText << "13" << Disk::None << -1
        << QStringList{"HEAD /data.bin"};
    // The transfer and its checksum succeed and just the final move fails, so all 60000 bytes stay
    // in the temporary file. The folder at the target reads as Other.
    QTest::newRow("temporary file cannot be moved")
        << Host::Trusted << "data.bin" << "" << Disk::None << 0 << "{md5}" << "" << size << "" << false
        << qint64(0) << "target is a folder" << false << unknown << kNetworkText << "15" << Disk::Other
        << int(size) << headAndGet;
}

void TestCurlDownloadTask::outcome()
{
    QFETCH(Host, hostKind);
    QFETCH(QString, path);
    QFETCH(QString, rules);
    QFETCH(Disk, targetBefore);
    QFETCH(int, tmpBefore);
    QFETCH(QString, md5);
    QFETCH(QString, fullMd5);
    QFETCH(qint64, totalBytes);
    QFETCH(QString, freeBytes);
    QFETCH(bool, targetAppearsOnGet);
    QFETCH(qint64, stallMs);
    QFETCH(QString, obstacle);

    if (!rules.isEmpty())
        host(hostKind).setRules(QJsonDocument::fromJson(expand(rules, hostKind).toUtf8()).object());
    const QString url = this->url(hostKind, path);
    const QString tmp = tmpPath(url);
    if (targetBefore != Disk::None)
        QVERIFY(TestEnvironment::writeFile(savePath(), targetBefore == Disk::Right ? kBody : kOtherBody));
    if (tmpBefore > 0)
        QVERIFY(TestEnvironment::writeFile(tmp, kBody.left(tmpBefore)));
    // Must be set before the task starts, since the task may read it at any moment of its run.
    if (!freeBytes.isEmpty())
        qputenv("VELDMARK_FREE_BYTES", freeBytes.toLatin1());
    if (obstacle == QLatin1String("folder is a file")) {
        // rmdir removes only an empty folder, so this obstacle can't be combined with a file at
        // the save path or a partial file.
        QVERIFY(QDir(m_row->path()).rmdir(QStringLiteral("files")));
        QVERIFY(TestEnvironment::writeFile(m_row->filePath(QStringLiteral("files")), "a file, not a folder"));
    } else if (obstacle == QLatin1String("temp is a folder")) {
        QVERIFY(QDir().mkpath(tmp));
    } else if (obstacle == QLatin1String("target is a folder")) {
        // The file inside makes sure the folder can't be taken away as an empty one to make room
        // for the download.
        QVERIFY(TestEnvironment::writeFile(savePath() + QStringLiteral("/inside.txt"), "keeps the folder"));
    }
    // The hosts' logs still hold the requests of earlier rows; mid(requestsBefore) below picks out
    // those of this row.
    const int requestsBefore = int(requestLines(hostKind).size());

    MessageLog log;
    CurlDownloadTask task(url, savePath());
    task.setMd5(expand(md5, hostKind), expand(fullMd5, hostKind));
    task.setTotalBytes(totalBytes);
    if (stallMs > 0) {
        CurlTaskTuning tuning;
        tuning.stallMs = stallMs;
        tuning.connectTimeoutS = 3;
        task.setTuningForTesting(tuning);
    }
    // Connected before the start, so that no signal of a fast task is missed.
    CurlTaskRecord record(task);
    // The task lives on the stack; with auto-deletion on, the pool would delete it after run().
    task.setAutoDelete(false);
    m_pool.start(&task);
    if (targetAppearsOnGet) {
        // A file that reaches the target while the transfer runs is never lost to a rejection.
        QTRY_VERIFY_WITH_TIMEOUT(requestLines(hostKind).mid(requestsBefore).contains("GET /data.bin"), 20000);
        QVERIFY(TestEnvironment::writeFile(savePath(), kOtherBody));
    }
    // The QTRY macro processes events while it waits, which is what brings the queued signals to
    // this thread.
    QTRY_COMPARE_WITH_TIMEOUT(record.ends(), qsizetype(1), 60000);
    // The end signal can arrive while run() is still returning on the pool thread. After this
    // wait, the flush below delivers whatever was posted late, so a second end would show in the
    // count.
    m_pool.waitForDone();
    QCoreApplication::sendPostedEvents();

    QCOMPARE(record.finished.size(), qsizetype(1));
    // The arguments are the address, success, network error, message text and code, in that order.
    // QTEST compares a value with the column of the given name.
    const QVariantList outcome = record.finished.at(0);
    QCOMPARE(outcome.at(0).toString(), url);
    QTEST(outcome.at(1).toBool(), "success");
    QTEST(outcome.at(2).toInt(), "error");
    QTEST(outcome.at(3).toString(), "errorString");
    QTEST(outcome.at(4).toString(), "errorCode");
    // A task that runs emits started once, even when the file on disk is already good and nothing
    // is requested.
    QCOMPARE(record.started, 1);
    QTEST(diskState(savePath()), "targetAfter");
    QFETCH(int, tmpAfter);
    QCOMPARE(QFileInfo(tmp).isFile() ? int(QFileInfo(tmp).size()) : -1, tmpAfter);
    QFETCH(QStringList, requests);
    // nginx logs a request once its answer is out.
    QTRY_COMPARE_WITH_TIMEOUT(requestLines(hostKind).mid(requestsBefore), requests, 10000);
    // The signal reports just code 1, so the log is searched for libcurl's 60, a peer certificate
    // that failed verification.
    if (hostKind == Host::SelfSigned) // the probe was refused for the certificate
        QVERIFY(!log.messagesWith(QStringLiteral("res is unknow error")).filter(QStringLiteral(" 60")).isEmpty());
}

void TestCurlDownloadTask::flagSetBeforeRun_data()
{
    // Also the second argument expected in the canceled signal, which tells a pause from a cancel.
    QTest::addColumn<bool>("paused");
    QTest::newRow("pause") << true;
    QTest::newRow("cancel") << false;
}

void TestCurlDownloadTask::flagSetBeforeRun()
{
    QFETCH(bool, paused);
    const int requestsBefore = int(m_trusted.requests().size());
    const QString url = m_trusted.url(QStringLiteral("data.bin"));
    CurlDownloadTask task(url, savePath());
    CurlTaskRecord record(task);
    // The flag is set before the task reaches the pool, so run() must notice it at its start: no
    // started or finished signal, and not even a HEAD request.
    if (paused)
        task.pause();
    else
        task.cancel();
    runTaskToEnd(m_pool, task, record);
    QCOMPARE(record.canceled, QList<QVariantList>({{url, paused}}));
    QCOMPARE(record.finished.size(), qsizetype(0));
    QCOMPARE(record.started, 0);
    QCOMPARE(int(m_trusted.requests().size()), requestsBefore);
}

void TestCurlDownloadTask::pausedTransferResumesInANewTask()
{
    // Slows the host so that the transfer is still going when the first progress signal has been
    // handled.
    m_trusted.setRules(QJsonObject{{"/data.bin", QJsonObject{{"throttle_bps", 20000}}}});
    const QString url = m_trusted.url(QStringLiteral("data.bin"));
    const QString tmp = tmpPath(url);
    qint64 reportedByFirst = 0;
    {
        CurlDownloadTask first(url, savePath());
        first.setMd5(m_md5, m_md5);
        first.setTotalBytes(kBody.size());
        CurlTaskRecord record(first);
        // With this as the context, the lambda runs on the test's thread while the task works on
        // the pool, so pause() is called across threads. More bytes can reach the disk before the
        // task notices.
        connect(&first, &CurlDownloadTask::progress, this, [&first](const QString &, qint64 bytes, qint64) {
            if (bytes > 0)
                first.pause();
        });
        runTaskToEnd(m_pool, first, record);
        QCOMPARE(record.canceled, QList<QVariantList>({{url, true}}));
        QCOMPARE(record.finished.size(), qsizetype(0));
        reportedByFirst = record.reported;
    }
    const qint64 kept = QFileInfo(tmp).size();
    QVERIFY(kept > 0);
    QVERIFY(kept < kBody.size());
    // The file may hold bytes that were written after the last progress signal, but a reported
    // byte must be on disk.
    QVERIFY(reportedByFirst <= kept);
    // The kept part has to be an exact prefix of the file, because the next task appends to it
    // without fetching it again.
    QCOMPARE(TestEnvironment::readFile(tmp), kBody.left(kept));
    QVERIFY(!QFileInfo::exists(savePath()));

    m_trusted.setRules({});
    const int requestsBefore = int(m_trusted.requests().size());
    CurlDownloadTask second(url, savePath());
    second.setMd5(m_md5, m_md5);
    second.setTotalBytes(kBody.size());
    CurlTaskRecord record(second);
    runTaskToEnd(m_pool, second, record);
    QCOMPARE(record.finished.size(), qsizetype(1));
    QCOMPARE(record.finished.at(0).at(1).toBool(), true);
    QCOMPARE(record.finished.at(0).at(4).toString(), QString());
    // The second task asks the host again before it trusts the part. With 20000 bytes kept, the
    // range is "bytes=20000-" and the progress adds up to the other 40000.
    QCOMPARE(requestLines(Host::Trusted).mid(requestsBefore),
             QStringList({"HEAD /data.bin", QStringLiteral("GET /data.bin bytes=%1-").arg(kept)}));
    QCOMPARE(record.reported, kBody.size() - kept);
    QCOMPARE(SmallFileFixture::md5(TestEnvironment::readFile(savePath())), m_md5);
    QVERIFY(!QFileInfo::exists(tmp));
}

void TestCurlDownloadTask::limitTransferTimeEndsAsTimeOut()
{
    // Slow enough for the limit to be set in mid-transfer, at the first progress signal.
    m_trusted.setRules(QJsonObject{{"/data.bin", QJsonObject{{"throttle_bps", 10000}}}});
    const QString url = m_trusted.url(QStringLiteral("data.bin"));
    CurlDownloadTask task(url, savePath());
    task.setTotalBytes(kBody.size());
    CurlTaskRecord record(task);
    bool limited = false;
    connect(&task, &CurlDownloadTask::progress, this, [&](const QString &, qint64, qint64) {
        // Later progress signals must not set the limit again, which could push the end back.
        if (!limited)
            task.limitTransferTime();
        limited = true;
    });
    runTaskToEnd(m_pool, task, record);
    // Without this check, a time-out from another cause could pass for the one under test.
    QVERIFY(limited);
    QCOMPARE(record.finished.size(), qsizetype(1));
    QCOMPARE(record.finished.at(0).at(1).toBool(), false);
    // 28 is libcurl's code for an operation that timed out. A limited transfer thus finishes as a
    // failure and isn't reported as canceled.
    QCOMPARE(record.finished.at(0).at(4).toString(), QStringLiteral("28"));
    QVERIFY(QFileInfo(tmpPath(url)).size() > 0); // kept for a later attempt
    QVERIFY(!QFileInfo::exists(savePath()));
}

// Gives the test a QCoreApplication, whose events the queued signals need, without requiring a
// display.
QTEST_GUILESS_MAIN(TestCurlDownloadTask)
#include "tst_curldownloadtask.moc"
