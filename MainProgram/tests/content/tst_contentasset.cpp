/*
 * Tests how a content asset is made present on disk: a file already in place is accepted by its
 * MD5 and a keyed proof over that MD5, and otherwise it is downloaded, checked and only then put
 * in place. Three local hosts serve the files, one with a trusted test certificate, one
 * self-signed and one over plain http, and they record each request. The table in
 * ensuresAsset_data() describes the situations, and ensuresAsset() builds each one in a folder of
 * its own, then compares the result, the requests and the files left behind. Expected digests and
 * proofs come from Python, so they don't depend on the code under test. Tests that change the
 * proof key put the shared one back at their end.
 */
#include "Content/contentasset.h"

#include "ContentHost.h"
#include "LogRecorder.h"
#include "TestEnvironment.h"
#include "groundkit_settings.h"
#include "launcher_core_settings.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// The proofs in m_tokens are made with this key, so they hold only while useSettings(true) is in
// force.
const QString kProofKey = QStringLiteral("asset-test-key-abcdefghijklmnopqrstuvwxyz0123456");
// Well below the 6000 ms stall used in one row, so that download is given up long before the host
// goes on sending.
const ContentAssetTuning kShortLimits{1500};

// What is at the asset's place: nothing, the right file, the old wrong file, or other bytes.
enum class Disk { Missing, Right, Wrong, Other };

// 6000 predictable letters, long enough that a connection cut after 100 bytes leaves an obviously
// partial file. The step of 7 goes through all 26 letters before it repeats: a, h, o, v, c and so
// on.
QByteArray rightBody()
{
    QByteArray body;
    for (int i = 0; i < 6000; ++i)
        body.append(char('a' + (i * 7) % 26));
    return body;
}

const QByteArray kRightBody = rightBody();
// Put on disk beforehand as the outdated file. Finding it again after a failed download shows that
// the file in place was left alone.
const QByteArray kWrongBody = QByteArray("stale bytes of an older picture\n").repeated(20);
// Differs from the stale file on purpose: if a download that fails its check were put in place,
// diskState() would report Other instead of Wrong.
const QByteArray kServedWrongBody = QByteArray("bytes that match no manifest\n").repeated(20);

// Lists hidden and system entries too, so a leftover temporary download shows up even if its name
// starts with a dot. Sorting by name lets the callers compare with a fixed list.
QStringList entriesOf(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

Disk diskState(const QString &path)
{
    if (!QFileInfo::exists(path))
        return Disk::Missing;
    // The whole content is compared, so a truncated copy of the right file counts as Other and not
    // as Right.
    const QByteArray data = TestEnvironment::readFile(path);
    return data == kRightBody ? Disk::Right : data == kWrongBody ? Disk::Wrong : Disk::Other;
}

// Independent digests: MD5 of stdin (or of the file named), and HMAC-SHA256 proofs of texts.
QByteArray pythonMd5(const QByteArray &data, const QString &file = QString())
{
    // Without a file name the script hashes what it gets on standard input. With one it opens the
    // file itself and reads it in blocks of 1 MiB.
    return TestEnvironment::runPython(
        QStringLiteral("import hashlib,sys\n"
                       "f=open(sys.argv[1],'rb') if len(sys.argv)>1 else sys.stdin.buffer\n"
                       "h=hashlib.md5()\n"
                       "for chunk in iter(lambda: f.read(1<<20), b''): h.update(chunk)\n"
                       "print(h.hexdigest())"),
        file.isEmpty() ? QStringList() : QStringList{file}, data);
}

QByteArray pythonProof(const QByteArray &text)
{
    // The text goes through standard input, so it can also be empty, as the "{P0}" token needs.
    return TestEnvironment::runPython(
        QStringLiteral("import hashlib,hmac,sys\n"
                       "print(hmac.new(sys.argv[1].encode(), sys.stdin.buffer.read(), hashlib.sha256).hexdigest())"),
        {kProofKey}, text);
}

// "<scheme>://127.0.0.1:<port>", without a slash at the end.
QString originOf(const ContentHost &host)
{
    // The URL of an empty path ends in a slash. Cutting it off lets the table write
    // "{https}/a.png" without doubling it.
    return host.url(QString()).chopped(1);
}

} // namespace

// Lets Disk be used as a column type with addColumn() and QFETCH. The macro has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Disk)

class TestContentAsset : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void readsAssetObject();
    void hashesFiles_data();
    void hashesFiles();
    void hashFailsWithoutFile();

    void ensuresAsset_data();
    void ensuresAsset();
    void downloadIsAPlainGet();
    void downloadReplacesOnlyWhenComplete();
    void overlappingEnsuresLeaveOneCompleteFile();
    void nothingPassesWithoutKey();
    void builtInKeyPassesWorldTemplates();

private:
    QString expand(QString text) const;
    int requestCount() const;
    QStringList requestLines() const;
    QStringList requestsSince(const QStringList &earlier) const;
    void useSettings(bool withKey);

    // Declared first and therefore destroyed last, so it still records while the hosts and the
    // environment shut down.
    std::unique_ptr<LogRecorder> m_log;
    // Declared before the hosts, so its folder, which holds the files they serve, is destroyed
    // after them.
    std::unique_ptr<TestEnvironment> m_env;
    ContentHost m_https;      // trusted through serviceCaFile
    ContentHost m_selfSigned; // trusted by nobody
    ContentHost m_http;
    QString m_hosted;
    // Placeholders such as "{md5}" and what they stand for. The table rows use them because ports
    // and digests are known only at run time.
    QMap<QString, QString> m_tokens;
    // The folder of the row being run. It is null between rows, and then expand() leaves "{row}"
    // as it is.
    std::unique_ptr<QTemporaryDir> m_row;
};

void TestContentAsset::initTestCase()
{
    // The recorder starts before anything else, so cleanupTestCase() can search the log of the
    // whole run for the key.
    m_log = std::make_unique<LogRecorder>();
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    m_hosted = m_env->path(QStringLiteral("hosted"));
    QVERIFY(TestEnvironment::writeFile(m_hosted + "/a.png", kRightBody));
    QVERIFY(TestEnvironment::writeFile(m_hosted + "/wrong.png", kServedWrongBody));
    QVERIFY2(m_https.startWithTestCa(m_hosted), qPrintable(m_https.errorText()));
    QVERIFY2(m_selfSigned.start(m_hosted, true), qPrintable(m_selfSigned.errorText()));
    QVERIFY2(m_http.start(m_hosted), qPrintable(m_http.errorText()));
    QVERIFY(QFileInfo::exists(m_https.caFile()));
    // Only possible once the trusted host runs, because the settings name its CA file.
    useSettings(true);

    const QByteArray md5 = pythonMd5(kRightBody);
    // Makes sure that Python returned just the 32 hex digits, without a line break or an error
    // text that would spoil the proofs made from them.
    QCOMPARE(md5.size(), 32);
    // "{P}" is the proof over the lower-case MD5 and "{PU}" the one over the upper-case MD5.
    // "{P_UPPER}" is "{P}" itself in capitals, so it tests how the proof is spelled and not what
    // it covers.
    m_tokens = {{"{md5}", md5},
                {"{MD5}", md5.toUpper()},
                {"{P}", pythonProof(md5)},
                {"{P_UPPER}", pythonProof(md5).toUpper()},
                {"{PU}", pythonProof(md5.toUpper())},
                {"{P0}", pythonProof(QByteArray())},
                {"{https}", originOf(m_https)},
                {"{selfsigned}", originOf(m_selfSigned)},
                {"{http}", originOf(m_http)}};
}

void TestContentAsset::cleanupTestCase()
{
    // The proof key never reaches a log line.
    QVERIFY(!m_log->hasText(kProofKey));
}

// Switches the whole process between having the test's key and having none. The values are written
// first and the two reloads follow, so that both libraries read the new ones.
void TestContentAsset::useSettings(bool withKey)
{
    QMap<QString, QString> values{{QStringLiteral("serviceCaFile"), m_https.caFile()}};
    // Without the test's key the setting is given as empty, overriding the built-in one.
    values.insert(QStringLiteral("contentAssetProofKey"), withKey ? kProofKey : QString());
    m_env->setSettings(values);
    groundkit::settings::reload();
    launcher_core::settings::reload();
}

QString TestContentAsset::expand(QString text) const
{
    // The braces belong to the keys, so "{P}" can't match inside "{P_UPPER}" and the order of the
    // replacements doesn't matter.
    for (auto it = m_tokens.begin(); it != m_tokens.end(); ++it)
        text.replace(it.key(), it.value());
    if (m_row)
        text.replace(QStringLiteral("{row}"), m_row->path());
    return text;
}

// Every request the hosts received, as "<host> <method> <path>", in the order of the hosts.
QStringList TestContentAsset::requestLines() const
{
    QStringList lines;
    const auto add = [&lines](const char *host, const QList<QJsonObject> &requests) {
        for (const QJsonObject &request : requests)
            lines << QStringLiteral("%1 %2 %3").arg(host, request.value("method").toString(),
                                                    request.value("path").toString());
    };
    add("https", m_https.requests());
    add("self-signed", m_selfSigned.requests());
    add("http", m_http.requests());
    return lines;
}

// The requests received since the earlier lines were taken.
QStringList TestContentAsset::requestsSince(const QStringList &earlier) const
{
    QStringList lines = requestLines();
    // The lines are grouped by host, so new ones can appear in the middle and cutting off the
    // first N would be wrong. Each earlier line removes one equal line: with two "https GET
    // /a.png" before and three now, one remains.
    for (const QString &line : earlier)
        lines.removeOne(line);
    return lines;
}

int TestContentAsset::requestCount() const
{
    return int(requestLines().size());
}

void TestContentAsset::readsAssetObject()
{
    const QJsonObject object = QJsonDocument::fromJson(
        R"({"cdn": "https://c/a.png", "local": "a.png", "md5": 5, "extra": "x", "link": "l"})").object();
    // The MD5 is given as a number and has to be read as empty, not as "5". The missing hash also
    // becomes empty, and unknown names are ignored.
    QCOMPARE(parseContentAsset(object), (ContentAsset{"https://c/a.png", "a.png", "", ""}));
    QCOMPARE(parseContentAsset(QJsonObject()), ContentAsset());
}

void TestContentAsset::hashesFiles_data()
{
    QTest::addColumn<qint64>("size");
    // Besides the empty and the one-byte file, the sizes lie just below, at and just above 2 MiB
    // (2097152), where reading in blocks could lose or repeat bytes at the end.
    for (const qint64 size : {qint64(0), qint64(1), qint64(2097151), qint64(2097152), qint64(2097153)})
        QTest::addRow("%lld bytes", size) << size;
}

void TestContentAsset::hashesFiles()
{
    QFETCH(qint64, size);
    QByteArray data(size, Qt::Uninitialized);
    // A seed taken from the size gives the same bytes in each run, so a failure can be repeated.
    QRandomGenerator generator(quint32(size) + 7);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char(generator.bounded(256));
    const QString path = m_env->path(QStringLiteral("hash/file.bin"));
    QVERIFY(TestEnvironment::writeFile(path, data));

    // Starts with other text to show that the result replaces it and isn't appended to it.
    QString digest = QStringLiteral("leftover");
    QVERIFY(fileMd5Hex(path, digest));
    QCOMPARE(digest.toLatin1(), pythonMd5(QByteArray(), path));
}

void TestContentAsset::hashFailsWithoutFile()
{
    QString digest = QStringLiteral("leftover");
    QVERIFY(!fileMd5Hex(m_env->path(QStringLiteral("hash/absent.bin")), digest));
    // A failed hash has to empty the output, so a caller can't mistake an old digest for the
    // file's.
    QVERIFY(digest.isEmpty());
    QVERIFY(QDir().mkpath(m_env->path(QStringLiteral("hash/folder"))));
    // A folder exists but has no bytes to hash, so checking for existence alone would not be
    // enough.
    QVERIFY(!fileMd5Hex(m_env->path(QStringLiteral("hash/folder")), digest));
}

void TestContentAsset::ensuresAsset_data()
{
    QTest::addColumn<QString>("local");
    QTest::addColumn<Disk>("disk");
    QTest::addColumn<QString>("md5");
    QTest::addColumn<QString>("hash");
    QTest::addColumn<QString>("cdn");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<bool>("passes");
    QTest::addColumn<int>("requests");
    QTest::addColumn<Disk>("after");

    const QString a = QStringLiteral("pics/a.png");
    const QString host = QStringLiteral("{https}/a.png");
    const QString base = QStringLiteral("{row}/template");
    const QByteArray none = "{}";
    // Fills in the two columns that rarely change. A missing rowBase is a null string and becomes
    // the usual template folder, while "" is empty but not null and is passed on, which the "empty
    // base folder" row depends on.
    const auto row = [&](const char *name, const QString &local, Disk disk, const QString &md5,
                         const QString &hash, const QString &cdn, bool passes, int requests, Disk after,
                         const QByteArray &rules = "{}", const QString &rowBase = QString()) {
        QTest::newRow(name) << local << disk << md5 << hash << cdn << (rowBase.isNull() ? base : rowBase)
                            << rules << passes << requests << after;
    };

    // The file in place, checked against its MD5 and proof.
    row("no hash, file matching", a, Disk::Right, "{md5}", "", host, false, 0, Disk::Right);
    // A file in place that passes both checks costs no request at all, as the 0 shows.
    row("matching file, proof of the lower-case md5", a, Disk::Right, "{md5}", "{P}", host, true, 0, Disk::Right);
    row("md5 in capitals, proof over the capitals", a, Disk::Right, "{MD5}", "{PU}", host, true, 0, Disk::Right);
    // The file's bytes are right, but the proof covers the other spelling of the MD5. The file in
    // place is rejected, one download is tried, and that is rejected for the same reason, so the
    // right file stays.
    row("md5 in capitals, proof over lower case", a, Disk::Right, "{MD5}", "{P}", host, false, 1, Disk::Right);
    row("hash in capitals", a, Disk::Right, "{md5}", "{P_UPPER}", host, true, 0, Disk::Right);
    row("hash padded with blanks", a, Disk::Right, "{md5}", "  {P} \t", host, true, 0, Disk::Right);
    row("md5 padded with blanks", a, Disk::Right, " {md5}\n", "{P}", host, true, 0, Disk::Right);
    // The proof itself is correct for an empty text, yet an empty MD5 describes no file, so the
    // asset is refused without a request.
    row("empty md5, proof of the empty text", a, Disk::Right, "", "{P0}", host, false, 0, Disk::Right);

    // Downloads: only a passing file replaces the one in place.
    row("wrong file, host serves the right one", a, Disk::Wrong, "{md5}", "{P}", host, true, 1, Disk::Right);
    row("missing file, host serves it", a, Disk::Missing, "{md5}", "{P}", host, true, 1, Disk::Right);
    row("missing file, over plain http", a, Disk::Missing, "{md5}", "{P}", "{http}/a.png", true, 1, Disk::Right);
    // Written with originOf() because the "{https}" token would bring back the lower-case scheme.
    // The port is already known, since data functions run after initTestCase().
    row("scheme in capitals", a, Disk::Missing, "{md5}", "{P}", originOf(m_https).replace("https", "HTTPS") + "/a.png", true, 1, Disk::Right);
    // The transfer itself succeeds, so only the check of the downloaded bytes keeps the stale file
    // in place.
    row("wrong file, host serves wrong bytes", a, Disk::Wrong, "{md5}", "{P}", "{https}/wrong.png", false, 1, Disk::Wrong);
    row("missing file, host serves wrong bytes", a, Disk::Missing, "{md5}", "{P}", "{https}/wrong.png", false, 1, Disk::Missing);
    row("404", a, Disk::Wrong, "{md5}", "{P}", "{https}/absent.png", false, 1, Disk::Wrong);
    // The host closes the connection after 100 of the 6000 bytes. The partial data must neither
    // replace the old file nor stay behind next to it.
    row("dropped after 100 bytes", a, Disk::Wrong, "{md5}", "{P}", host, false, 1, Disk::Wrong,
        R"({"/a.png": {"drop_after": 100}})");
    row("stalled past the limit", a, Disk::Wrong, "{md5}", "{P}", host, false, 1, Disk::Wrong,
        R"({"/a.png": {"stall_after": 100, "stall_ms": 6000}})");
    row("empty cdn", a, Disk::Wrong, "{md5}", "{P}", "", false, 0, Disk::Wrong);
    // No request is recorded because the TLS handshake fails before any HTTP is sent.
    row("host with its own self-signed certificate", a, Disk::Missing, "{md5}", "{P}", "{selfsigned}/a.png",
        false, 0, Disk::Missing);

    // Redirects: to http and https only, never from https down to http.
    row("redirect within https", a, Disk::Missing, "{md5}", "{P}", "{https}/r.png", true, 2, Disk::Right,
        R"({"/r.png": {"redirect": "{https}/a.png"}})");
    // Two requests: the first on the http host, the second on the https host that the redirect
    // names.
    row("redirect from http to https", a, Disk::Missing, "{md5}", "{P}", "{http}/r.png", true, 2, Disk::Right,
        R"({"/r.png": {"redirect": "{https}/a.png"}})");
    // Only the https host is asked. The step down to http is refused before the second host hears
    // of it.
    row("redirect from https to http", a, Disk::Missing, "{md5}", "{P}", "{https}/r.png", false, 1, Disk::Missing,
        R"({"/r.png": {"redirect": "{http}/a.png"}})");
    // 51 is the first request plus the 50 redirects that Qt follows by default before it gives up.
    row("redirect loop", a, Disk::Missing, "{md5}", "{P}", "{https}/r.png", false, 51, Disk::Missing,
        R"({"/r.png": {"redirect": "/r.png"}})");
    row("redirect to a file", a, Disk::Missing, "{md5}", "{P}", "{https}/r.png", false, 1, Disk::Missing,
        R"({"/r.png": {"redirect": "file:///etc/passwd"}})");

    // Places and addresses that are refused before anything is fetched or written.
    row("local ../x", "../x", Disk::Missing, "{md5}", "{P}", host, false, 0, Disk::Missing);
    row("local ..\\x", "..\\x", Disk::Missing, "{md5}", "{P}", host, false, 0, Disk::Missing);
    // Points into the row's own folder, beside the template folder, so a file written there would
    // show up when ensuresAsset() lists that folder.
    row("local absolute", "{row}/abs.png", Disk::Missing, "{md5}", "{P}", host, false, 0, Disk::Missing);
    row("local resource path", ":/x", Disk::Missing, "{md5}", "{P}", host, false, 0, Disk::Missing);
    // The text of the path looks harmless, without ".." or a leading slash. Only resolving the
    // link shows that it ends outside the template folder.
    row("local through a link out of the folder", "linked/a.png", Disk::Missing, "{md5}", "{P}", host, false, 0,
        Disk::Missing);
    row("empty local", "", Disk::Missing, "{md5}", "{P}", host, false, 0, Disk::Missing);
    row("empty base folder", a, Disk::Missing, "{md5}", "{P}", host, false, 0, Disk::Missing, none, "");
    row("cdn file:///etc/passwd", a, Disk::Missing, "{md5}", "{P}", "file:///etc/passwd", false, 0, Disk::Missing);
    row("cdn ftp", a, Disk::Wrong, "{md5}", "{P}", "ftp://127.0.0.1/a.png", false, 0, Disk::Wrong);
}

void TestContentAsset::ensuresAsset()
{
    QFETCH(QString, local);
    QFETCH(Disk, disk);
    QFETCH(QString, md5);
    QFETCH(QString, hash);
    QFETCH(QString, cdn);
    QFETCH(QString, base);
    QFETCH(QByteArray, rules);
    QFETCH(bool, passes);
    QFETCH(int, requests);
    QFETCH(Disk, after);

    // A new folder for each row, so files and links from the row before can't affect this one. It
    // has to exist before expand() is called, which needs its path.
    m_row = std::make_unique<QTemporaryDir>(m_env->path(QStringLiteral("row-XXXXXX")));
    QVERIFY(m_row->isValid());
    const QString templateDir = m_row->filePath(QStringLiteral("template"));
    const QString outside = m_row->filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(templateDir + "/pics") && QDir().mkpath(outside));
    // The link that the "linked/a.png" row tries to write through. It is there in each row, so the
    // listings further down expect it too.
    QVERIFY(QFile::link(outside, templateDir + "/linked"));
    const QString target = templateDir + "/pics/a.png";
    if (disk != Disk::Missing)
        QVERIFY(TestEnvironment::writeFile(target, disk == Disk::Right ? kRightBody : kWrongBody));
    // The rules are expanded as well, because redirect targets contain "{https}" and "{http}".
    const QJsonObject hostRules = QJsonDocument::fromJson(expand(QString::fromUtf8(rules)).toUtf8()).object();
    // Both hosts get the row's rules, as a redirect can start on either. Rows without rules pass
    // "{}", which replaces those of the row before.
    m_https.setRules(hostRules);
    m_http.setRules(hostRules);
    // Taken right before the call under test, so that only its requests are counted.
    const QStringList before = requestLines();

    const ContentAsset asset{expand(cdn), expand(local), expand(md5), expand(hash)};
    QCOMPARE(ensureContentAsset(asset, expand(base), kShortLimits), passes);

    const QStringList received = requestsSince(before);
    // On a failure this prints the requests that did arrive, which tells more than two numbers.
    QVERIFY2(received.size() == requests, qPrintable(received.join(QStringLiteral(", "))));
    QCOMPARE(diskState(target), after);
    // No download file is left behind, and nothing was written outside the template folder.
    QCOMPARE(entriesOf(templateDir + "/pics"), after == Disk::Missing ? QStringList() : QStringList{"a.png"});
    QCOMPARE(entriesOf(templateDir), (QStringList{"linked", "pics"}));
    QCOMPARE(entriesOf(m_row->path()), (QStringList{"outside", "template"}));
    // Stays empty in each row, so nothing was written through the link.
    QCOMPARE(entriesOf(outside), QStringList());
    // Drops the folder now instead of at the next row, which also ends the meaning of "{row}" in
    // expand().
    m_row.reset();
}

void TestContentAsset::downloadIsAPlainGet()
{
    // Removes the rules left by the last table row, so that the host answers plainly.
    m_https.setRules({});
    QTemporaryDir dir(m_env->path(QStringLiteral("plain-XXXXXX")));
    const int before = int(m_https.requests().size());
    const ContentAsset asset{expand("{https}/a.png"), "a.png", expand("{md5}"), expand("{P}")};
    QVERIFY(ensureContentAsset(asset, dir.path()));

    // Only this host is asked here, and its list grows at the end, so skipping the earlier entries
    // is enough.
    const QList<QJsonObject> received = m_https.requests().mid(before);
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.first().value("method").toString(), QStringLiteral("GET"));
    QCOMPARE(received.first().value("path").toString(), QStringLiteral("/a.png"));
    // Only what Qt sends with every request: no range, no credentials, no headers of ours.
    const QStringList usual{"host", "connection", "accept-encoding", "accept-language", "user-agent"};
    const QJsonObject headers = received.first().value("headers").toObject();
    for (const QString &name : headers.keys())
        QVERIFY2(usual.contains(name.toLower()), qPrintable(name + ": " + headers.value(name).toString()));
}

void TestContentAsset::downloadReplacesOnlyWhenComplete()
{
    m_https.setRules(QJsonDocument::fromJson(R"({"/cut.png": {"drop_after": 100}})").object());
    QTemporaryDir dir(m_env->path(QStringLiteral("direct-XXXXXX")));
    const QString nested = dir.filePath("deep/er/a.png");
    // Neither "deep" nor "deep/er" exists yet, so the download has to create the folders on the
    // way.
    QVERIFY(downloadAssetDirect(expand("{https}/a.png"), nested, kShortLimits));
    QCOMPARE(TestEnvironment::readFile(nested), kRightBody);

    const QString kept = dir.filePath("kept.png");
    QVERIFY(TestEnvironment::writeFile(kept, kWrongBody));
    QVERIFY(!downloadAssetDirect(expand("{https}/absent.png"), kept, kShortLimits));
    QVERIFY(!downloadAssetDirect(expand("{https}/cut.png"), kept, kShortLimits));
    QVERIFY(!downloadAssetDirect(QString(), kept, kShortLimits));
    // The source file exists and could be read, so the refusal has to come from the scheme and not
    // from a failed copy.
    QVERIFY(!downloadAssetDirect(QStringLiteral("file://") + m_hosted + "/a.png", kept, kShortLimits));
    QCOMPARE(TestEnvironment::readFile(kept), kWrongBody);
    // After four failed downloads only the old file and the folder from above are left, with no
    // partial file beside them.
    QCOMPARE(entriesOf(dir.path()), (QStringList{"deep", "kept.png"}));
    QCOMPARE(entriesOf(dir.filePath("deep/er")), QStringList{"a.png"});
}

void TestContentAsset::overlappingEnsuresLeaveOneCompleteFile()
{
    QByteArray big(512 * 1024, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(generator.bounded(256));
    QVERIFY(TestEnvironment::writeFile(m_hosted + "/big.bin", big));
    // Slows the transfer of the 512 KiB file, so that the two threads really overlap. It also runs
    // with the default limits and not with kShortLimits, which are meant for downloads that should
    // fail.
    m_https.setRules(QJsonDocument::fromJson(R"({"/big.bin": {"throttle_bps": 524288}})").object());
    const QByteArray md5 = pythonMd5(big);
    const ContentAsset asset{expand("{https}/big.bin"), "media/big.bin", md5, pythonProof(md5)};
    QTemporaryDir dir(m_env->path(QStringLiteral("overlap-XXXXXX")));

    bool first = false;
    bool second = false;
    // Each thread writes only its own flag. The lambdas refer to locals of this function, so both
    // threads have to end before it returns.
    std::unique_ptr<QThread> a(QThread::create([&] { first = ensureContentAsset(asset, dir.path()); }));
    std::unique_ptr<QThread> b(QThread::create([&] { second = ensureContentAsset(asset, dir.path()); }));
    a->start();
    b->start();
    // The flags are read only after both waits have succeeded, when neither thread can still write
    // to them.
    QVERIFY(a->wait(60000) && b->wait(60000));
    QVERIFY(first);
    QVERIFY(second);
    QCOMPARE(TestEnvironment::readFile(dir.filePath("media/big.bin")), big);
    // Both calls worked on the same target, and neither may leave a temporary file of its own
    // behind.
    QCOMPARE(entriesOf(dir.filePath("media")), QStringList{"big.bin"});
}

// A build given no key uses its own constant, the key the demo world's generator signs with.
void TestContentAsset::builtInKeyPassesWorldTemplates()
{
    // The key is left out here and not set to empty as useSettings(false) does. Only a setting
    // that isn't given falls back to the built-in constant.
    m_env->setSettings({{QStringLiteral("serviceCaFile"), m_https.caFile()}});
    launcher_core::settings::reload();
    const QByteArray key = QByteArray::fromStdString(launcher_core::settings::contentAssetProofKey());
    QCOMPARE(key.size(), 48);
    // Accepts the printable ASCII characters from 33 to 126, so a space or a line break in the key
    // would fail.
    for (const char c : key)
        QVERIFY(c > 32 && c < 127);

    const QByteArray md5 = pythonMd5(kRightBody);
    // The demo world's own Python modules make the proof here, not pythonProof(), so the check
    // fails if their key and the built-in one ever differ.
    const QByteArray worldProof = TestEnvironment::runPython(
        QStringLiteral("import sys\n"
                       "sys.path.insert(0, sys.argv[1])\n"
                       "import home_content, world\n"
                       "print(home_content.proof(world.world_keys(7)['contentAssetProofKey'], sys.argv[2]))"),
        {TestEnvironment::peersDir() + QStringLiteral("/world"), QString::fromLatin1(md5)});
    QTemporaryDir dir(m_env->path(QStringLiteral("builtin-XXXXXX")));
    QVERIFY(TestEnvironment::writeFile(dir.filePath("a.png"), kRightBody));
    const ContentAsset asset{expand("{https}/a.png"), "a.png", QString::fromLatin1(md5),
                             QString::fromLatin1(worldProof.trimmed())};
    QVERIFY(verifyContentAssetFile(asset, dir.filePath("a.png")));
    useSettings(true);
}

void TestContentAsset::nothingPassesWithoutKey()
{
    useSettings(false);
    QTemporaryDir dir(m_env->path(QStringLiteral("nokey-XXXXXX")));
    QVERIFY(TestEnvironment::writeFile(dir.filePath("a.png"), kRightBody));
    // File, MD5 and proof all fit together, so the missing key is the only reason for this asset
    // to fail.
    const ContentAsset inPlace{expand("{https}/a.png"), "a.png", expand("{md5}"), expand("{P}")};
    // Names a file that isn't there. With a key this would start a download; without one it must
    // not even send a request.
    const ContentAsset missing{expand("{https}/a.png"), "b.png", expand("{md5}"), expand("{P}")};
    const int before = requestCount();
    {
        // Created after the settings were reloaded, so it sees only what the three calls below
        // log.
        LogRecorder log;
        QVERIFY(!ensureContentAsset(inPlace, dir.path()));
        QVERIFY(!ensureContentAsset(missing, dir.path()));
        QVERIFY(!verifyContentAssetFile(inPlace, dir.filePath("a.png")));
        // Three refusals, but a single warning: the missing key is reported once and not for each
        // asset.
        QCOMPARE(log.count(QtWarningMsg, "contentAssetProofKey"), 1);
        QVERIFY(log.has(QtWarningMsg, "not configured"));
    }
    QCOMPARE(requestCount(), before);
    QCOMPARE(entriesOf(dir.path()), QStringList{"a.png"});
    useSettings(true);
    // With the key back, the same asset and file pass, which confirms that nothing else caused the
    // refusals above.
    QVERIFY(verifyContentAssetFile(inPlace, dir.filePath("a.png")));
}

// Nothing here needs a window system, so the tests run on a plain QCoreApplication.
QTEST_GUILESS_MAIN(TestContentAsset)
#include "tst_contentasset.moc"
