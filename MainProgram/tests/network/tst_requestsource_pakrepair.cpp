/*
 * Drives NxSDKRequestSourceInfo through two downloads, the update's pak list and the repair
 * manifest, and checks the reported outcome, the requests that reached the content host and the
 * file list the client ends up with. The manifests are written and hashed once, then init and
 * cleanup put a new client around every test and data row. Pak tests announce an address and MD5
 * in a game-data reply and wait for a callback; repair tests script the launch server's answer and
 * wait for the result signal. The world and its host outlive single tests, so a test notes the
 * size of the request log before acting and judges what was added.
 */
#include "NetWork/LaunchDomainManager.h"
#include "NetWork/NxSDKRequestSourceInfo.h"

#include "nxcrypto/NxCryptoLaunchManager.h"

#include "ContentWorld.h"
#include "RecordingEventSink.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

#include <memory>

namespace {

// Scripted answers are keyed by these paths, so a test can fail the launch request and the signing
// request independently.
const QString kRepairPath = QStringLiteral("/api/v2/launch/getMainPackageManifestV7");
const QString kSignPath = QStringLiteral("/v3/api/cdn/auth/getSignedUrl");

// The MD5s are made from the path, so "Paks/a.pak" gets "f-Paks/a.pak". They match no real file,
// which is enough because the tests never fetch a pak itself.
QJsonObject file(const QString &path, const QString &url, int size)
{
    return {{"file_path", path}, {"url", url}, {"fullMd5", "f-" + path}, {"md5", "m-" + path}, {"size", size}};
}

// One url starts with a slash and the other does not. Both must come out of a repair as
// "<node>/paks/...", so this pair covers the joining of node and url.
QJsonObject fileList()
{
    return {{"files", QJsonArray{file("Paks/a.pak", "/paks/a.pak", 10), file("Paks/b.pak", "paks/b.pak", 20)}}};
}

// Hashes the bytes in Python through stdin, so the expected digest does not depend on the C++ code
// under test.
QString md5Of(const QByteArray &data)
{
    return QString::fromLatin1(TestEnvironment::runPython(
        QStringLiteral("import hashlib,sys\nprint(hashlib.md5(sys.stdin.buffer.read()).hexdigest())"), {}, data));
}

// Keeps the list's order, so comparing two results also catches reordered files.
QStringList urlsOf(const QList<RepaireFileInfo> &files)
{
    QStringList urls;
    for (const RepaireFileInfo &file : files)
        urls << file.url;
    return urls;
}

// What one fetch's callback heard.
struct Heard
{
    // A count rather than a flag, so that a callback made twice is noticed.
    int calls = 0;
    bool value = false;
};

} // namespace

// The update's pak list and the repair manifest, against the double's launch server and signing
// service and a plain-HTTP content host serving the manifests.
class TestRequestSourcePakRepair : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase once, and init and cleanup around each test function and each of
    // its data rows.
    void initTestCase();
    void init();
    void cleanup();

    void pakFetch_data();
    void pakFetch();
    void pakFetchWithoutCallback();
    void pakFetchCached();
    void pakFetchesShareOneDownload();
    void pakParseOfEmptyFiles();
    void pakCacheAcrossGameData_data();
    void pakCacheAcrossGameData();
    void pakFileRecord();

    void repairResult_data();
    void repairResult();
    void repairRefusedPort();
    void repairSigningRefusedKeepsList();
    void twoRepairsReportTheSecond();

private:
    QString hostUrl(const QString &path = QString()) const;
    QString markedUrl(const QString &path = QString()) const;
    // Points the pak manifest at url with md5 through a game-data reply.
    void announcePakManifest(const QString &url, const QString &md5);
    std::shared_ptr<Heard> fetchPaks();
    QStringList hostPaths(int from) const;
    // Runs one repair with the launch server's answer scripted; the emitted code.
    int runRepair(const QJsonObject &script);
    QJsonObject envelope(const QJsonArray &nodes, const QString &manifestUrl, const QString &md5 = QString()) const;

    // Members are destroyed in reverse order, so the client goes before the world it was made
    // from, and the world before the environment it was started with.
    TestEnvironment m_env;
    ContentWorld m_world;
    std::unique_ptr<RecordingEventSink> m_sink;
    std::unique_ptr<NxSDKRequestSourceInfo> m_client;
    QString m_listMd5;
    QString m_repairMd5;
};

// Each file written here is one shape a manifest can take. If a check in this function fails, Qt
// Test runs none of the tests.
void TestRequestSourcePakRepair::initTestCase()
{
    m_sink = std::make_unique<RecordingEventSink>();
    QVERIFY2(m_world.start(m_env), qPrintable(m_world.errorText()));
    const QByteArray list = ContentWorld::wrapped(fileList());
    // The digest covers the wrapped bytes as they are served, not the JSON inside them, so the
    // client's MD5 comparison must be made before decryption changes the data.
    m_listMd5 = md5Of(list);
    // list.json and manifest.json hold the same bytes, so one digest fits both. Giving them
    // different content means hashing each.
    m_repairMd5 = m_listMd5;
    QVERIFY(TestEnvironment::writeFile(m_env.path("cdn/paks/list.json"), list));
    QVERIFY(TestEnvironment::writeFile(m_env.path("cdn/repair/manifest.json"), list));
    // A correct list without the encryptData wrapper, which both downloads must refuse.
    QVERIFY(TestEnvironment::writeFile(m_env.path("cdn/paks/plain.json"), QJsonDocument(fileList()).toJson()));
    QVERIFY(TestEnvironment::writeFile(m_env.path("cdn/paks/undecryptable.json"), "{\"encryptData\":\"AAECAwQFBgcICQoLDA0O\"}"));
    // This decrypts well but yields a JSON array, so the failure comes from the shape check and
    // not from decryption.
    const QJsonObject notObject{{"encryptData", ContentWorld::encrypted("[1,2]")}};
    QVERIFY(TestEnvironment::writeFile(m_env.path("cdn/paks/array.json"), QJsonDocument(notObject).toJson()));
    // Decrypts to text that is not JSON at all, one step earlier than the array case.
    const QJsonObject notJson{{"encryptData", ContentWorld::encrypted("files: none")}};
    QVERIFY(TestEnvironment::writeFile(m_env.path("cdn/paks/text.json"), QJsonDocument(notJson).toJson()));
    // A valid manifest with no files. The pak fetch reports it as false, while a repair reports
    // success.
    QVERIFY(TestEnvironment::writeFile(m_env.path("cdn/paks/none.json"),
                                       ContentWorld::wrapped({{"files", QJsonArray()}})));
}

void TestRequestSourcePakRepair::init()
{
    m_world.installStandIns();
    m_client = m_world.newClient();
}

void TestRequestSourcePakRepair::cleanup()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    m_client.reset();
    // Drops rules such as the one-second delay of the shared-download test, which would otherwise
    // carry over into later tests.
    m_world.host().setRules({});
    m_world.removeStandIns();
}

QString TestRequestSourcePakRepair::hostUrl(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_world.host().port()).arg(path);
}

QString TestRequestSourcePakRepair::markedUrl(const QString &path) const
{
    return QStringLiteral("http://localhost:%1%2").arg(m_world.host().port()).arg(path);
}

// A null url leaves fileListManifest out of the reply, while the cdnAuthMap entry is sent either
// way. The test is for null, not empty, so callers pass QString() to announce no manifest.
void TestRequestSourcePakRepair::announcePakManifest(const QString &url, const QString &md5)
{
    QJsonObject payload{{"cdnAuthMap", QJsonObject{{"localhost", true}}}};
    if (!url.isNull())
        payload.insert("fileListManifest", QJsonObject{{"manifestFileUrl", url}, {"manifestFileMd5", md5}});
    QVERIFY(m_world.sendGameData(*m_client, payload));
}

// The callback holds its own share of the result, so one arriving after the test has returned
// still writes to live memory.
std::shared_ptr<Heard> TestRequestSourcePakRepair::fetchPaks()
{
    auto heard = std::make_shared<Heard>();
    m_client->fetchUpdatePakManifestList(
        [heard](bool filled) {
            ++heard->calls;
            heard->value = filled;
        },
        QStringLiteral("trace-pak"));
    return heard;
}

// Paths logged from index from onwards, in order of arrival. With 5 requests logged before a
// fetch, hostPaths(5) gives just what came after them. A path keeps its query string.
QStringList TestRequestSourcePakRepair::hostPaths(int from) const
{
    QStringList paths;
    for (const QJsonObject &request : m_world.host().requests().mid(from))
        paths << request.value("path").toString();
    return paths;
}

// ---- The pak list ----

void TestRequestSourcePakRepair::pakFetch_data()
{
    QTest::addColumn<QString>("host");   // the CdnType 1 host; "-" for none
    QTest::addColumn<QString>("address"); // "<host>" stands for the content host's origin
    QTest::addColumn<QString>("md5");     // "right", or the text given
    QTest::addColumn<bool>("filled");
    QTest::addColumn<QStringList>("requests");
    QTest::addColumn<int>("listSize");

    const QStringList one{"/paks/list.json"};
    // Without an address the fetch must answer false and send nothing.
    QTest::newRow("no address") << "<host>" << QString() << "" << false << QStringList() << 0;
    // With no CDN host to complete it, a relative address also ends in false without a request.
    QTest::newRow("relative address, no host") << "-" << "paks/list.json" << "right" << false << QStringList() << 0;
    // This row and the next three join host and address with a slash on both sides, on one side or
    // on neither. Each must request exactly "/paks/list.json".
    QTest::newRow("slash on both sides") << "<host>/" << "/paks/list.json" << "right" << true << one << 2;
    QTest::newRow("slash on the host") << "<host>/" << "paks/list.json" << "right" << true << one << 2;
    QTest::newRow("slash on the address") << "<host>" << "/paks/list.json" << "right" << true << one << 2;
    // The MD5 is empty here, which must count as nothing to compare, not as a mismatch.
    QTest::newRow("no slash") << "<host>" << "paks/list.json" << "" << true << one << 2;
    // The scheme must be recognised whatever its case. Taken as relative, the address would have
    // no host to be joined to.
    QTest::newRow("whole address in capitals") << "-" << "HTTP://<hostport>/paks/list.json" << "right" << true << one
                                               << 2;
    // The file is downloaded, then rejected, and none of its entries may be stored.
    QTest::newRow("MD5 differs") << "<host>" << "paks/list.json" << "00112233445566778899aabbccddeeff" << false << one
                                 << 0;
    QTest::newRow("plain manifest") << "<host>" << "paks/plain.json" << "" << false << QStringList{"/paks/plain.json"}
                                    << 0;
    QTest::newRow("undecryptable") << "<host>" << "paks/undecryptable.json" << "" << false
                                   << QStringList{"/paks/undecryptable.json"} << 0;
    QTest::newRow("decrypted text not an object") << "<host>" << "paks/array.json" << "" << false
                                                  << QStringList{"/paks/array.json"} << 0;
    QTest::newRow("empty files") << "<host>" << "paks/none.json" << "" << false << QStringList{"/paks/none.json"} << 0;
}

void TestRequestSourcePakRepair::pakFetch()
{
    QFETCH(QString, host);
    QFETCH(QString, address);
    QFETCH(QString, md5);
    QFETCH(bool, filled);
    QFETCH(QStringList, requests);
    QFETCH(int, listSize);
    const QString origin = hostUrl();
    address.replace("<hostport>", origin.mid(7)).replace("<host>", origin);
    announcePakManifest(address.isEmpty() ? QString() : address, md5 == "right" ? m_listMd5 : md5);
    if (host != "-")
        m_client->replaceFastestCdns({{CdnType::MainPackage, {QString(host).replace("<host>", origin), 10}}});
    const int before = m_world.host().requests().size();

    const auto heard = fetchPaks();
    QVERIFY(QTest::qWaitFor([&] { return heard->calls > 0; }, 30000));
    // One more pass of the event loop lets a queued second callback arrive before the count is
    // checked.
    QCoreApplication::processEvents();
    QCOMPARE(heard->calls, 1);
    QCOMPARE(heard->value, filled);
    QCOMPARE(hostPaths(before), requests);
    QCOMPARE(m_client->getUpdatePakFiles().size(), listSize);
}

// The announced manifest is a good one, so the absence of a request can come only from the empty
// callback.
void TestRequestSourcePakRepair::pakFetchWithoutCallback()
{
    announcePakManifest(hostUrl("/paks/list.json"), QString());
    const int before = m_world.host().requests().size();
    m_client->fetchUpdatePakManifestList({}, QStringLiteral("trace-pak"));
    // Nothing signals that a request was not sent, so the test allows 300 ms for a stray one to
    // reach the host.
    QTest::qWait(300);
    QCOMPARE(m_world.host().requests().size(), before);
}

void TestRequestSourcePakRepair::pakFetchCached()
{
    announcePakManifest(hostUrl("/paks/list.json"), m_listMd5);
    const auto first = fetchPaks();
    QVERIFY(QTest::qWaitFor([&] { return first->calls > 0; }, 30000));
    QVERIFY(first->value);
    // Taken after the first fetch has finished, so its download is not counted against the second.
    const int before = m_world.host().requests().size();
    const auto second = fetchPaks();
    // Answered before the call returns, from the cache.
    QCOMPARE(second->calls, 1);
    QVERIFY(second->value);
    QCOMPARE(m_world.host().requests().size(), before);
}

void TestRequestSourcePakRepair::pakFetchesShareOneDownload()
{
    // Holding the reply for a second keeps the first download running when the second fetch is
    // made. Without the delay the second might be answered from the cache instead.
    m_world.host().setRules({{"/paks/list.json", QJsonObject{{"delay_ms", 1000}}}});
    announcePakManifest(hostUrl("/paks/list.json"), m_listMd5);
    const int before = m_world.host().requests().size();
    const auto first = fetchPaks();
    const auto second = fetchPaks();
    QVERIFY(QTest::qWaitFor([&] { return first->calls > 0 && second->calls > 0; }, 30000));
    // Gives a repeated callback or a second download time to show up before the counts are
    // compared.
    QTest::qWait(200);
    QCOMPARE(first->calls, 1);
    QCOMPARE(second->calls, 1);
    QVERIFY(first->value);
    QVERIFY(second->value);
    QCOMPARE(hostPaths(before), QStringList{"/paks/list.json"});
}

// Parsing succeeds on an empty file list, so the false that pakFetch expects for none.json is
// decided outside the parser. Passing false as the second argument still returns true for a good
// two-file list but leaves the stored list as it was.
void TestRequestSourcePakRepair::pakParseOfEmptyFiles()
{
    NetworkResponse response;
    response.body = TestEnvironment::readFile(m_env.path("cdn/paks/none.json"));
    QVERIFY(m_client->parseAndStorePakManifestJson(response, true, QStringLiteral("trace-pak")));
    QVERIFY(m_client->getUpdatePakFiles().isEmpty());
    response.body = TestEnvironment::readFile(m_env.path("cdn/paks/list.json"));
    QVERIFY(m_client->parseAndStorePakManifestJson(response, false, QStringLiteral("trace-pak")));
    QVERIFY(m_client->getUpdatePakFiles().isEmpty());
}

void TestRequestSourcePakRepair::pakCacheAcrossGameData_data()
{
    QTest::addColumn<QString>("next"); // "same", "other" or "none"
    QTest::addColumn<bool>("kept");
    QTest::newRow("same address") << "same" << true;
    QTest::newRow("another address") << "other" << false;
    QTest::newRow("no address") << "none" << false;
}

// The list must survive a reply that repeats the address and be dropped at once when the address
// changes or is missing. No second fetch is made, so the game data alone causes the change.
void TestRequestSourcePakRepair::pakCacheAcrossGameData()
{
    QFETCH(QString, next);
    QFETCH(bool, kept);
    announcePakManifest(hostUrl("/paks/list.json"), m_listMd5);
    const auto heard = fetchPaks();
    QVERIFY(QTest::qWaitFor([&] { return heard->calls > 0; }, 30000));
    QCOMPARE(m_client->getUpdatePakFiles().size(), 2);
    announcePakManifest(next == "same" ? hostUrl("/paks/list.json")
                                       : next == "other" ? hostUrl("/paks/none.json") : QString(),
                        m_listMd5);
    QCOMPARE(m_client->getUpdatePakFiles().size(), kept ? 2 : 0);
}

void TestRequestSourcePakRepair::pakFileRecord()
{
    // The first entry has both spellings of the full MD5, and full_md5 must win; the second has
    // just fullMd5, which is then used. The size, 5000000000, is above the 32-bit limit of
    // 4294967295, so it is cut short if it passes through an int.
    const QJsonArray files{QJsonObject{{"file_path", "x.pak"}, {"full_md5", "full"}, {"fullMd5", "other"},
                                       {"md5", "head"}, {"url", "/x.pak"}, {"size", 5000000000.0}},
                           QJsonObject{{"fullMd5", "fallback"}}, QJsonValue(7)};
    const QList<RepaireFileInfo> read = NxSDKRequestSourceInfo::readRepairFiles(files);
    // The bare number 7 is kept as a blank record with size 0, not skipped, so records stay at the
    // same index as their entries.
    QCOMPARE(read.size(), 3);
    QCOMPARE(read.at(0).file_path, QStringLiteral("x.pak"));
    QCOMPARE(read.at(0).full_md5, QStringLiteral("full"));
    QCOMPARE(read.at(0).md5, QStringLiteral("head"));
    QCOMPARE(read.at(0).url, QStringLiteral("/x.pak"));
    QCOMPARE(read.at(0).size, qint64(5000000000));
    QCOMPARE(int(read.at(0).error), 0);
    QVERIFY(!read.at(0).checked);
    QCOMPARE(read.at(1).full_md5, QStringLiteral("fallback"));
    QVERIFY(read.at(2).file_path.isEmpty());
    QCOMPARE(read.at(2).size, qint64(0));
}

// ---- The repair manifest ----

QJsonObject TestRequestSourcePakRepair::envelope(const QJsonArray &nodes, const QString &manifestUrl,
                                                 const QString &md5) const
{
    return {{"mainPackageCdnNodes", nodes},
            {"pakCdnNodes", QJsonArray{" ", "http://paks.test"}},
            {"mainPackageManifest", QJsonObject{{"manifestFileUrl", manifestUrl}, {"manifestFileMd5", md5}}},
            {"openCdnAuth", true}};
}

int TestRequestSourcePakRepair::runRepair(const QJsonObject &script)
{
    // The node's host is marked for signing by the game data.
    announcePakManifest(QString(), QString());
    // The path is put in last, so it replaces any "path" the caller's script has.
    QJsonObject withPath = script;
    withPath.insert("path", kRepairPath);
    // Failures of the test setup return values no row expects: -100 when the script is not
    // accepted, -101 when no signal comes in 30 seconds, -102 when more than one comes. They
    // cannot be mistaken for -1, which is success.
    if (!m_world.server().script(withPath))
        return -100;
    // The spy must be connected before the request, or an early signal would be missed.
    QSignalSpy results(m_client.get(), &NxSDKRequestSourceInfo::sigGetMainPackageManifestResult);
    m_client->requestMainPackageManifest(QStringLiteral("trace-repair"));
    if (!QTest::qWaitFor([&] { return !results.isEmpty(); }, 30000))
        return -101;
    // Finishes pool work and delivers its queued signals, so a second result is counted and turns
    // the return value into -102.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    return results.size() == 1 ? results.first().first().toInt() : -102;
}

// Runs after initTestCase, so the port and the digests are already known here. The server's "code"
// and the expected result are separate scales: server code 7 gives result 4, while result 7 means
// the manifest's MD5 differed.
void TestRequestSourcePakRepair::repairResult_data()
{
    QTest::addColumn<QJsonObject>("script");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("fetched");
    QTest::addColumn<QStringList>("urls"); // "<node>" for the marked node's origin

    const QString node = markedUrl();
    const QJsonArray nodes{node};
    const QStringList manifest{"/repair/manifest.json"};
    // The signature is taken over the path with its leading slash, even for b.pak, whose url in
    // the manifest has none.
    const QStringList signedUrls{"<node>/paks/a.pak?sig=" + ContentWorld::signatureOf("/paks/a.pak"),
                                 "<node>/paks/b.pak?sig=" + ContentWorld::signatureOf("/paks/b.pak")};
    QTest::newRow("good") << QJsonObject{{"payload", envelope(nodes, "/repair/manifest.json", m_repairMd5)}} << -1
                          << manifest << signedUrls;
    // This server code has its own result, 6, and the payload sent with it must be ignored:
    // nothing is fetched.
    QTest::newRow("code 46") << QJsonObject{{"code", 46}, {"payload", envelope(nodes, "/x")}} << 6 << QStringList()
                             << QStringList();
    QTest::newRow("code 7") << QJsonObject{{"code", 7}} << 4 << QStringList() << QStringList();
    QTest::newRow("HTTP 403") << QJsonObject{{"status", 403}} << 5 << QStringList() << QStringList();
    QTest::newRow("body not JSON") << QJsonObject{{"body", "<html>busy</html>"}} << 3 << QStringList()
                                   << QStringList();
    // The payload is the same as in the good row and only "tov" differs, so the answer must be
    // refused before the manifest is fetched.
    QTest::newRow("signed over another nonce")
        << QJsonObject{{"payload", envelope(nodes, "/repair/manifest.json", m_repairMd5)}, {"tov", "other-nonce"}} << 3
        << QStringList() << QStringList();
    QTest::newRow("envelope not an object") << QJsonObject{{"payload", "[1,2]"}} << 3 << QStringList()
                                            << QStringList();
    QTest::newRow("no nodes") << QJsonObject{{"payload", envelope({}, "/repair/manifest.json")}} << 3 << QStringList()
                              << QStringList();
    // The blank node must be passed over, so the files take the second one. The manifest's whole
    // address is used as it stands, and its empty MD5 is not compared.
    QTest::newRow("blank first node, whole manifest address")
        << QJsonObject{{"payload", envelope({"", node}, hostUrl("/repair/manifest.json"))}} << -1 << manifest
        << signedUrls;
    QTest::newRow("manifest MD5 differs")
        << QJsonObject{{"payload", envelope(nodes, "/repair/manifest.json", "00112233445566778899aabbccddeeff")}} << 7
        << manifest << QStringList();
    QTest::newRow("no encryptData") << QJsonObject{{"payload", envelope(nodes, "/paks/plain.json")}} << 3
                                    << QStringList{"/paks/plain.json"} << QStringList();
    QTest::newRow("decrypted text not JSON") << QJsonObject{{"payload", envelope(nodes, "/paks/text.json")}} << 3
                                             << QStringList{"/paks/text.json"} << QStringList();
    // Unlike the pak fetch, a repair with no files to list is a success with an empty result.
    QTest::newRow("empty files") << QJsonObject{{"payload", envelope(nodes, "/paks/none.json")}} << -1
                                 << QStringList{"/paks/none.json"} << QStringList();
}

void TestRequestSourcePakRepair::repairResult()
{
    QFETCH(QJsonObject, script);
    QFETCH(int, code);
    QFETCH(QStringList, fetched);
    QFETCH(QStringList, urls);
    const int before = m_world.host().requests().size();
    QCOMPARE(runRepair(script), code);
    QStringList paths;
    // A manifest fetched from the marked node carries a signature in its query, so the query is
    // cut off before comparing paths.
    for (const QString &path : hostPaths(before))
        paths << path.section('?', 0, 0);
    QCOMPARE(paths, fetched);
    urls.replaceInStrings("<node>", markedUrl());
    QCOMPARE(urlsOf(m_client->getRepairFileInfos()), urls);
    // Taking the flag also clears it, so the second call must return false even after a failed
    // repair.
    QCOMPARE(m_client->takeRepairManifestFailed(), code != -1);
    QVERIFY(!m_client->takeRepairManifestFailed());
}

void TestRequestSourcePakRepair::repairRefusedPort()
{
    // Nothing listens on this port, so the connection itself fails and gives 21, a result distinct
    // from the 5 of an HTTP error.
    const QString closed = QStringLiteral("https://127.0.0.1:%1").arg(ContentWorld::closedPort());
    // Uses its own state file and client, keeping the dead address away from the shared world.
    // Declared before the client, the manager also outlives it.
    LaunchDomainManager domains(closed, QString(), m_env.path("closed_state.json"),
                                [] { return QDateTime::currentMSecsSinceEpoch(); });
    NxSDKRequestSourceInfo client(domains, NxCryptoLaunchManager::instance());
    QSignalSpy results(&client, &NxSDKRequestSourceInfo::sigGetMainPackageManifestResult);
    client.requestMainPackageManifest(QStringLiteral("trace-repair"));
    QVERIFY(QTest::qWaitFor([&] { return !results.isEmpty(); }, 30000));
    QCOMPARE(results.first().first().toInt(), 21);
    QVERIFY(client.takeRepairManifestFailed());
}

void TestRequestSourcePakRepair::repairSigningRefusedKeepsList()
{
    // The manifest comes unsigned from the host's other name; the files are signed for the node.
    const QJsonObject good{{"payload", envelope({"", markedUrl()}, hostUrl("/repair/manifest.json"), m_repairMd5)}};
    QCOMPARE(runRepair(good), -1);
    const QStringList before = urlsOf(m_client->getRepairFileInfos());
    QCOMPARE(before.size(), 2);
    // Scripted after the first repair, whose signing had to succeed. As the manifest needs no
    // signature, this refusal meets the signing of the files, after the manifest has been read.
    QVERIFY(m_world.server().script({{"path", kSignPath}, {"code", 1}}));
    QCOMPARE(runRepair(good), 4);
    // The failed repair must leave the earlier two URLs in place, neither emptied nor replaced by
    // unsigned ones.
    QCOMPARE(urlsOf(m_client->getRepairFileInfos()), before);
}

void TestRequestSourcePakRepair::twoRepairsReportTheSecond()
{
    announcePakManifest(QString(), QString());
    const QJsonObject good{{"path", kRepairPath},
                           {"payload", envelope({markedUrl()}, "/repair/manifest.json", m_repairMd5)}};
    // The first repair's signing is held; the second repair runs to its end meanwhile.
    QVERIFY(m_world.server().script({{"path", kSignPath}, {"delay_ms", 2500}, {"code", 1}}));
    // Each repair uses up one scripted answer, so the good one is queued twice.
    QVERIFY(m_world.server().script(good));
    QVERIFY(m_world.server().script(good));
    QSignalSpy results(m_client.get(), &NxSDKRequestSourceInfo::sigGetMainPackageManifestResult);
    const int signBefore = m_world.server().received(kSignPath).size();
    m_client->requestMainPackageManifest(QStringLiteral("trace-first"));
    // Waits until the held signing request has reached the server. Started sooner, the second
    // repair could take the delayed refusal meant for the first.
    QVERIFY(QTest::qWaitFor([&] { return m_world.server().received(kSignPath).size() > signBefore; }, 30000));
    m_client->requestMainPackageManifest(QStringLiteral("trace-second"));
    QVERIFY(QTest::qWaitFor([&] { return !results.isEmpty(); }, 30000));
    // The first repair's refusal arrives about 2.5 seconds in, so the test outwaits it before
    // counting. That late failure must neither emit a second result nor set the failed flag.
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(200);
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.first().first().toInt(), -1);
    QVERIFY(!m_client->takeRepairManifestFailed());
}

// Supplies main with the application object that the event loop and signals need. The .moc include
// below it is required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestRequestSourcePakRepair)
#include "tst_requestsource_pakrepair.moc"
