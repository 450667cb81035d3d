/*
 * Checks the collector that turns the events of a download run into a JSON report, along with the
 * text helpers for names, keys and times and the reader of library versions. Report cases are
 * data: play() feeds a scripted list of events to a collector, buildResultJson() makes the report,
 * and containsSubset() compares it with an expected fragment, so a case names just the members it
 * cares about. A call to reset() takes the session configuration and clears what an earlier run
 * left. Tests that need a collector build their own, so they share no state.
 */
#include "DownloadGameManager.h"
#include "DownloadRunStatsCollector.h"
#include "DownloadStatsText.h"
#include "FileVersionReader.h"

#include "StatsReportCases.h"
#include "TestEnvironment.h"

#include <QtTest>

using nlohmann::json;

namespace {

// A script of collector operations: one word per step, fields separated by '|'.
//   expect|URL  start|URL  finish|URL  retry|URL|err|curl|mcode|speed
//   result|URL|status|err|curl|mcode|speed  exist|N  stats|NEW|REUSED
void play(DownloadRunStatsCollector &collector, const QStringList &steps, DownloadGameManager *manager)
{
    for (const QString &step : steps) {
        const QStringList f = step.split('|');
        const std::string url = f.value(1).toStdString();
        if (f[0] == "expect")
            collector.addExpectedUrl(url);
        else if (f[0] == "start")
            collector.onFileStart(url);
        else if (f[0] == "finish")
            collector.onFileFinish(url);
        else if (f[0] == "retry")
            collector.onFileRetry(url, DownloadGameError(f[2].toInt()), CURLcode(f[3].toInt()), CURLMcode(f[4].toInt()),
                                  f[5].toULongLong(), manager);
        else if (f[0] == "result")
            collector.onFileDownloadResult(url, DownloadResult(f[2].toInt()), DownloadGameError(f[3].toInt()),
                                           CURLcode(f[4].toInt()), CURLMcode(f[5].toInt()), f[6].toULongLong(), manager);
        else if (f[0] == "exist")
            collector.onAlreadyExistFile(f[1].toULongLong());
        else if (f[0] == "stats")
            collector.onCurlConnectionStats(f[1].toInt(), f[2].toInt());
    }
}

// Every member of the expected object is in the actual one with the same value; arrays compare
// element by element with the same rule.
bool containsSubset(const json &actual, const json &expected, std::string &where)
{
    // Extra members in the actual object pass, so an expected {} matches any object. On a value
    // mismatch the innermost call writes the detail and each enclosing object puts its key in
    // front, which gives texts such as "summary.taskCnt.value 1 != 2".
    if (expected.is_object()) {
        if (!actual.is_object())
            return false;
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            // Asked first because operator[] on a const json object must not be given a key that
            // is absent.
            if (!actual.contains(it.key())) {
                where = "missing " + it.key();
                return false;
            }
            if (!containsSubset(actual[it.key()], it.value(), where)) {
                where = it.key() + "." + where;
                return false;
            }
        }
        return true;
    }
    // Arrays must agree in length and order, so [] matches only an empty array, yet objects inside
    // them are still compared as subsets. The index of a failing element is not added to the path.
    if (expected.is_array()) {
        if (!actual.is_array() || actual.size() != expected.size()) {
            where = "array size";
            return false;
        }
        for (size_t i = 0; i < expected.size(); ++i) {
            if (!containsSubset(actual[i], expected[i], where))
                return false;
        }
        return true;
    }
    if (expected.is_string() && expected.get<std::string>() == "<absent>")
        return false;
    if (actual != expected)
        where = "value " + actual.dump() + " != " + expected.dump();
    return actual == expected;
}

} // namespace

// A slot with a partner ending in _data runs once per row of the table that partner fills; QFETCH
// reads the current row by column name.
class TestStatsCollector : public QObject
{
    Q_OBJECT

private slots:
    void typeNames_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "unknown";
        QTest::newRow("1") << 1 << "Downloaded";
        QTest::newRow("6") << 6 << "FileCheckFailed";
        QTest::newRow("8") << 8 << "AuthenticationFailed";
        QTest::newRow("9") << 9 << "Other";
        QTest::newRow("20") << 20 << "NetworkError";
        QTest::newRow("21") << 21 << "Other";
        // Codes outside 0 to 20, here 21 and -1, give Other, and so does 9 inside that span.
        QTest::newRow("-1") << -1 << "Other";
    }
    void typeNames()
    {
        QFETCH(int, error);
        QFETCH(QString, name);
        QCOMPARE(QString::fromStdString(DownloadStatsText::errorTypeName(error)), name);
    }

    void curlHints_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("hint");
        // Code 0 says that the transfer itself worked, which still leaves room for an HTTP error
        // status; hence the double name.
        QTest::newRow("0") << 0 << "OK_or_HttpStatusFail";
        QTest::newRow("6") << 6 << "CouldntResolveHost";
        QTest::newRow("7") << 7 << "CouldntConnect";
        QTest::newRow("28") << 28 << "OperationTimeout";
        QTest::newRow("35") << 35 << "SSLConnectError";
        QTest::newRow("52") << 52 << "GotNothing";
        QTest::newRow("56") << 56 << "RecvError";
        // 42 is a valid libcurl code, a transfer aborted by a callback, but it has no hint of its
        // own and so shows the fallback.
        QTest::newRow("42") << 42 << "CurlOther";
    }
    void curlHints()
    {
        QFETCH(int, code);
        QFETCH(QString, hint);
        QCOMPARE(QString::fromStdString(DownloadStatsText::curlHint(code)), hint);
    }

    void reasonKeys_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("err");
        QTest::addColumn<int>("curl");
        QTest::addColumn<QString>("key");
        // The rows fix an order of precedence. An HTTP status found in the reason comes before
        // type and hint: "HTTP 404" gives HTTP404 although the type is NetworkError.
        QTest::newRow("http status") << "NetworkError" << "OK_or_HttpStatusFail" << "message HTTP 404 x" << 20 << 0 << "HTTP404";
        QTest::newRow("http slash colon") << "" << "" << "HTTP/: 503" << 20 << 0 << "HTTP503";
        // Two digits do not make a status, so "HTTP 40" is passed over and the key comes from the
        // hint.
        QTest::newRow("http short") << "NetworkError" << "CouldntConnect" << "HTTP 40" << 20 << 7 << "CouldntConnect";
        // A timeout is recognised from curl code 28 even when the hint is CurlOther, or from the
        // hint when the code is another one, such as 1 in the next row.
        QTest::newRow("timeout by code") << "NetworkError" << "CurlOther" << "" << 20 << 28 << "Timeout";
        QTest::newRow("timeout by hint") << "" << "Timeout" << "" << 20 << 1 << "Timeout";
        // A type more specific than NetworkError is itself the key. NetworkError gives way to a
        // telling curl hint, but not to CurlOther: there the type stays, even with curl code 99.
        QTest::newRow("specific type") << "FileCheckFailed" << "OK_or_HttpStatusFail" << "" << 6 << 0 << "FileCheckFailed";
        QTest::newRow("network uses hint") << "NetworkError" << "CouldntConnect" << "" << 20 << 7 << "CouldntConnect";
        QTest::newRow("network, no hint") << "NetworkError" << "CurlOther" << "" << 20 << 99 << "NetworkError";
        // With type and hint empty, the type is taken from the "type=" field of the reason text,
        // and that comes before the numeric fallback, which would give err5.
        QTest::newRow("from reason") << "" << ""
                                     << "errcode=5 type=OpenFileFailed curl=0 curlHint=OK_or_HttpStatusFail mcode=0" << 5 << 0
                                     << "OpenFileFailed";
        // The last resorts are numbers: a nonzero error gives err9, a zero error with a nonzero
        // curl code gives curl77, and Unknown remains when both are zero.
        QTest::newRow("nothing, err") << "" << "" << "" << 9 << 0 << "err9";
        QTest::newRow("nothing, curl") << "" << "" << "" << 0 << 77 << "curl77";
        QTest::newRow("nothing at all") << "" << "" << "" << 0 << 0 << "Unknown";
        // Lower-case unknown is a type like others here, the name errorTypeName() returns for 0,
        // and it is passed through unchanged. It differs from the capitalised Unknown of the row
        // above.
        QTest::newRow("unknown type") << "unknown" << "OK_or_HttpStatusFail" << "" << 0 << 0 << "unknown";
    }
    void reasonKeys()
    {
        QFETCH(QString, type);
        QFETCH(QString, hint);
        QFETCH(QString, reason);
        QFETCH(int, err);
        QFETCH(int, curl);
        QFETCH(QString, key);
        QCOMPARE(QString::fromStdString(DownloadStatsText::reasonKey(type.toStdString(), hint.toStdString(),
                                                                     reason.toStdString(), err, curl)),
                 key);
    }

    void fileKeysAndHosts_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("fileKey");
        QTest::addColumn<QString>("host");
        // The key is the last path segment without the query, so the same file signed differently
        // keeps one key. The host keeps its port.
        QTest::newRow("signed") << "https://cdn.example:8443/game/paks/a.pak?sign=x" << "a.pak" << "cdn.example:8443";
        // Nothing follows the last slash, so the URL up to the query serves as the key instead of
        // an empty name.
        QTest::newRow("folder") << "https://cdn.example/game/?x=1" << "https://cdn.example/game/" << "cdn.example";
        QTest::newRow("no scheme") << "paks/b.pak" << "b.pak" << "";
        QTest::newRow("user info") << "http://u@h/x" << "x" << "u@h";
        QTest::newRow("host only") << "http://h" << "h" << "h";
        // The fragment is cut from the host but stays in the file key.
        QTest::newRow("fragment host") << "http://h#f" << "h#f" << "h";
        // Without "://" there is no host, and a text without a slash is its own key.
        QTest::newRow("short") << "a:" << "a:" << "";
    }
    void fileKeysAndHosts()
    {
        QFETCH(QString, url);
        QFETCH(QString, fileKey);
        QFETCH(QString, host);
        QCOMPARE(QString::fromStdString(DownloadStatsText::fileKey(url.toStdString())), fileKey);
        QCOMPARE(QString::fromStdString(DownloadStatsText::contentHost(url.toStdString())), host);
    }

    void timeTexts()
    {
        // Shape is checked here, not the clock: the UTC text has a T and a closing Z, the local
        // text a space and no zone mark.
        const QString utc = QString::fromStdString(DownloadStatsText::utcTimeText());
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$").match(utc).hasMatch());
        const QString local = QString::fromStdString(DownloadStatsText::localTimeText());
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$").match(local).hasMatch());
    }

    void reports_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("expected"); // JSON subset of the report's "run"
        QTest::addColumn<QStringList>("absent"); // paths that must not exist, "summary/message"
        for (const StatsReportCase &row : statsReportCases())
            QTest::newRow(row.name.toUtf8().constData()) << row.steps << row.cancelled << row.expected << row.absent;
    }
    void reports()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, cancelled);
        QFETCH(QString, expected);
        QFETCH(QStringList, absent);
        DownloadRunStatsCollector collector;
        // The cases run with a null manager, both for the events and for the report;
        // summaryAndMetaFromConfig covers an event passed with a real one.
        collector.reset({});
        play(collector, steps, nullptr);
        const json report = collector.buildResultJson(true, ResultInfo{}, "", nullptr, cancelled);
        QCOMPARE(report["schemaVersion"].get<int>(), 1);
        const json &run = report["run"];
        std::string where;
        QVERIFY2(containsSubset(run, json::parse(expected.toStdString()), where), where.c_str());
        for (const QString &path : absent) {
            // A path such as "summary/message" becomes the JSON pointer "/summary/message". Given
            // a pointer, contains() answers false when a member on the way is missing, where a
            // direct lookup would throw.
            const json pointer = run.contains(json::json_pointer("/" + path.toStdString())) ? json(true) : json(false);
            QVERIFY2(!pointer.get<bool>(), qPrintable(path));
        }
        for (const char *key : {"summary", "errorTypes", "errorEvents", "files", "derived", "meta", "clientFinishedAt"})
            QVERIFY(run.contains(key));
    }

    void summaryAndMetaFromConfig()
    {
        DownloadRunStatsCollector::SessionConfig config;
        config.env = "dev";
        config.platform = "win";
        // The empty values show how the report treats unset settings: the summary prints udid as
        // "-" while meta keeps it empty, and meta falls back to fixed texts for lang and
        // bundleName.
        config.udid = "";
        config.lang = "";
        config.bundleName = "";
        config.gameVersion = "1.2.3";
        config.openCdnAuth = true;
        DownloadRunStatsCollector collector;
        collector.reset(config);
        // The fallback for lang appears when the report is built; the stored configuration stays
        // empty.
        QVERIFY(collector.config().lang.empty());
        ResultInfo info;
        info.resultcode = DownloadResult::DownloadFailed;
        info.error = DownloadGameError::NetworkError;
        info.curlcode = CURLE_COULDNT_CONNECT;
        // The largest unsigned 64-bit value, 2^64 - 1, must come back exactly in the summary. A
        // double, with its 53-bit significand, could not hold it.
        info.filesz = 18446744073709551615ull;
        collector.onFileDownloadResult("http://h/a", DownloadResult::DownloadFailed, DownloadGameError::NetworkError,
                                       CURLE_COULDNT_CONNECT, CURLM_OK, 0, DownloadGameManager::instance());
        const json run = collector.buildResultJson(false, info, "network down", nullptr, false)["run"];
        QCOMPARE(run["summary"]["message"].get<std::string>(), std::string("network down"));
        QCOMPARE(run["summary"]["udid"].get<std::string>(), std::string("-"));
        QCOMPARE(run["summary"]["env"].get<std::string>(), std::string("dev"));
        QCOMPARE(run["summary"]["openCdnAuth"].get<bool>(), true);
        QCOMPARE(run["summary"]["stopLevel"].get<int>(), 3);
        QCOMPARE(run["summary"]["policyStop"].get<bool>(), false);
        // These are the numeric values of the enums set in info: NetworkError is 20 and
        // CURLE_COULDNT_CONNECT is 7.
        QCOMPARE(run["summary"]["errorCode"].get<int>(), 20);
        QCOMPARE(run["summary"]["curlErrCode"].get<int>(), 7);
        QCOMPARE(run["summary"]["fileSize"].get<uint64_t>(), 18446744073709551615ull);
        QCOMPARE(run["meta"]["udid"].get<std::string>(), std::string(""));
        QCOMPARE(run["meta"]["lang"].get<std::string>(), std::string("zh_CN"));
        QCOMPARE(run["meta"]["bundleName"].get<std::string>(), std::string("com.nimbral.veldmark.launcher.test"));
        QCOMPARE(run["meta"]["gameVersion"].get<std::string>(), std::string("1.2.3"));
        QCOMPARE(run["meta"]["version"].get<std::string>(), std::string("1.2.3"));
        // This configuration names no downloader file, so the member is left out rather than
        // written empty; builtLibraryCarriesItsVersion covers the other case.
        QVERIFY(!run["meta"].contains("downloaderVersion"));
        // With a manager the reason carries the error's message.
        const std::string reason = run["files"][0]["reason"].get<std::string>();
        QVERIFY2(reason.find(" msg=Unable to connect to the network") != std::string::npos, reason.c_str());
        QVERIFY(reason.find("(-27)") != std::string::npos);
        // Members are listed alphabetically when serialised.
        const std::string text = run["summary"].dump();
        QVERIFY(text.find("\"curlErrCode\"") < text.find("\"env\""));
    }

    void resetClearsTheRun()
    {
        DownloadRunStatsCollector collector;
        // The script raises tasks, failures, connection counts and existing files first, because a
        // counter that was never raised would read zero after reset() without having been cleared.
        play(collector, {"expect|http://h/a", "result|http://h/a|2|6|0|0|0", "retry|http://h/a|6|0|0|0", "stats|1|1",
                         "exist|4"},
             nullptr);
        QCOMPARE(collector.alreadyExistFileCount(), uint64_t(4));
        // A later count of existing files replaces the earlier one instead of adding to it: 4
        // followed by 2 gives 2, not 6.
        collector.onAlreadyExistFile(2);
        QCOMPARE(collector.alreadyExistFileCount(), uint64_t(2));
        collector.reset({});
        const json run = collector.buildResultJson(true, {}, "", nullptr, false)["run"];
        QCOMPARE(run["summary"]["taskCnt"].get<int>(), 0);
        QCOMPARE(run["summary"]["failEventCnt"].get<int>(), 0);
        QCOMPARE(run["summary"]["curlNew"].get<int>(), 0);
        QVERIFY(run["files"].empty());
        QVERIFY(run["errorEvents"].empty());
        QCOMPARE(collector.alreadyExistFileCount(), uint64_t(0));
    }

    void versionMarker_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("version");
        const QByteArray marker("@(#)VELDMARK_FILE_VERSION=");
        // Lengths are spelled out because the data holds NUL bytes, at which the constructor would
        // otherwise stop. The 7f escape stands in a literal of its own, since a hex escape would
        // also take in the E that follows. The version ends at the NUL, so "tail" is not part of
        // it.
        QTest::newRow("marker") << QByteArray("\x7f" "ELF junk\0", 10) + marker + QByteArray("2.3.4.5\0tail", 12)
                                << "libx.so" << "2.3.4.5";
        // A marker followed at once by a NUL carries no version, so the search goes on to the next
        // marker, which gives 7.0.
        QTest::newRow("search text skipped") << marker + QByteArray("\0", 1) + marker + QByteArray("7.0\0", 4)
                                             << "liby.so" << "7.0";
        // The 26-byte marker starts 10 bytes before offset 1048576, so 10 of its bytes lie before
        // the 1 MiB edge and 16 after it. A reader that searched each such block on its own would
        // miss it.
        QTest::newRow("across a block edge") << QByteArray(1048576 - 10, 'z') + marker + QByteArray("9.8.7.6\0", 8)
                                             << "libz.so" << "9.8.7.6";
        QTest::newRow("no marker") << QByteArray("plain bytes") << "libw.so" << "";
        // Without a marker, the part of the file name after ".so." serves as the version if it is
        // numeric: 3.1.4 is taken, while 3a in the next row gives an empty version.
        QTest::newRow("versioned name") << QByteArray("plain bytes") << "libv.so.3.1.4" << "3.1.4";
        QTest::newRow("bad versioned name") << QByteArray("plain bytes") << "libv.so.3a" << "";
    }
    void versionMarker()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, name);
        QFETCH(QString, version);
        TestEnvironment env;
        const QString path = env.path(name);
        QVERIFY(TestEnvironment::writeFile(path, content));
        QCOMPARE(QString::fromStdString(FileVersionReader::fileVersion(path.toStdString())), version);
    }

    void builtLibraryCarriesItsVersion()
    {
        const QString library = TestEnvironment::binDir() + "/libfetchcore.so";
        QVERIFY(QFile::exists(library));
        const std::string version = FileVersionReader::fileVersion(library.toStdString());
        // The version found in the library file must equal what ownVersion() returns, and the
        // report must repeat it in meta once config.downloader names that file.
        QCOMPARE(version, FileVersionReader::ownVersion());
        QVERIFY(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$").match(QString::fromStdString(version)).hasMatch());
        DownloadRunStatsCollector collector;
        DownloadRunStatsCollector::SessionConfig config;
        config.downloader = library.toStdString();
        collector.reset(config);
        const json meta = collector.buildResultJson(true, {}, "", nullptr, false)["run"]["meta"];
        QCOMPARE(meta["downloaderVersion"].get<std::string>(), version);
        // An empty path gives an empty version.
        QCOMPARE(FileVersionReader::fileVersion(""), std::string());
    }
};

QTEST_GUILESS_MAIN(TestStatsCollector)
#include "tst_statscollector.moc"
