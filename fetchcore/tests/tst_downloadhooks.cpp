/*
 * Tests the texts the engine gives to its host and the process-wide hooks through which the host
 * can take them over: log sink, translation and URL path rule. Data tables pin step tags, error
 * strings, URL paths and the sorting of curl's debug messages. The hooks are shared by the whole
 * process, so cleanup takes them out after each test, and a test that looks at log lines calls
 * captureLog first. That sink fills a plain vector; the test with several writer threads brings
 * its own sink built on atomics.
 */
#include "DownloadGameManager.h"
#include "DownloadHooks.h"
#include "DownloadLogLine.h"

#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <stdexcept>
#include <vector>

Q_DECLARE_METATYPE(DownloadGameManagerStep)
Q_DECLARE_METATYPE(DownloadGameError)

namespace {

struct CapturedLine
{
    DownloadLogLevel level;
    std::string text;
};

// The static is created at first use and returned by reference, so the sink and the checks work on
// the same list.
std::vector<CapturedLine> &captured()
{
    static std::vector<CapturedLine> lines;
    return lines;
}

// Starts each capture from an empty list, so that the counts and indexes in a test refer to its
// own lines. The vector has no lock of its own, so this sink suits tests that log from one thread.
void captureLog()
{
    captured().clear();
    setDownloadLogCallback([](DownloadLogLevel level, const std::string &text) {
        captured().push_back({level, text});
    });
}

} // namespace

class TestDownloadHooks : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and data row, failed ones included. That matters
    // for hooks whose lambdas hold references to a test's locals. The log level is not reset here;
    // droppedLineIsNotFormatted sets it back itself.
    void cleanup()
    {
        setDownloadLogCallback({});
        setDownloadTranslateCallback({});
        setUrlPathWithoutHostForHashCallback({});
    }

    void stepTag_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("traceId");
        QTest::addColumn<QString>("expected");
        // An empty trace id leaves out the whole " traceId=" part and not just its value.
        QTest::newRow("first, no trace") << 0 << "" << "[DownloadGameManager|AddDownload]";
        QTest::newRow("with trace") << 0 << "abc" << "[DownloadGameManager|AddDownload] traceId=abc";
        QTest::newRow("WorkThreadFunc spelling") << 24 << "" << "[DownloadGameManager|WorkThreadFunc_ThreadFinished]";
        QTest::newRow("25") << 25 << "" << "[DownloadGameManager|WorkThreadFunc_Finished]";
        QTest::newRow("43") << 43 << "t" << "[DownloadGameManager|PreProcess_Summary] traceId=t";
        // 44 is the last known step. A new step at the end moves this row and the next one, as
        // well as the 45 in stepNamesAreDistinct.
        QTest::newRow("last") << 44 << "" << "[DownloadGameManager|PreProcess_NeednotDownload_Notify]";
        QTest::newRow("past the end") << 45 << "" << "[DownloadGameManager|UnknownStep]";
        QTest::newRow("negative") << -1 << "" << "[DownloadGameManager|UnknownStep]";
    }
    void stepTag()
    {
        QFETCH(int, step);
        QFETCH(QString, traceId);
        QFETCH(QString, expected);
        // The leading :: is needed: inside this class the plain name finds the test slot and not
        // the free function.
        QCOMPARE(QString::fromStdString(::stepTag(DownloadGameManagerStep(step), traceId.toStdString())), expected);
    }

    void stepNamesAreDistinct()
    {
        // A set swallows duplicates, so two steps sharing a name would leave fewer than 45
        // entries.
        QSet<QString> names;
        for (int i = 0; i < 45; ++i)
            names.insert(QString::fromLatin1(toString(DownloadGameManagerStep(i))));
        QCOMPARE(names.size(), 45);
        QVERIFY(!names.contains("UnknownStep"));
    }

    void errorText_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("curl");
        QTest::addColumn<int>("multi");
        QTest::addColumn<QString>("expected");
        const QString net = "Unable to connect to the network, please check your network settings";
        QTest::newRow("none") << 0 << 0 << 0 << "";
        QTest::newRow("downloaded") << 1 << 0 << 0 << "";
        // Outside the network error the number is the error's own value negated; the curl and
        // multi codes given here, 7 and 3, do not show up in it.
        QTest::newRow("init") << 2 << 7 << 3 << net + "(-2)";
        QTest::newRow("dir") << 3 << 0 << 0 << "Failed to open save file!(-3)";
        // The one message in this table without a number.
        QTest::newRow("space has no code") << 4 << 0 << 0
            << "The current disk space is insufficient. Please clean up the disk space or uninstall the game then "
               "choose another installation directory";
        QTest::newRow("open") << 5 << 0 << 0 << "Failed to open save file!(-5)";
        QTest::newRow("check") << 6 << 0 << 0 << "Game download failed!(-6)";
        QTest::newRow("stopped") << 7 << 0 << 0 << "";
        QTest::newRow("auth") << 8 << 28 << 0 << "Download_url_error(-8)";
        QTest::newRow("unused 9") << 9 << 0 << 0 << "";
        // A network error adds the curl code to its own 20 and negates the sum: 20 + 7 gives -27,
        // and 20 + 28 gives -48.
        QTest::newRow("network connect") << 20 << 7 << 0 << net + "(-27)";
        QTest::newRow("network timeout") << 20 << 28 << 0 << net + "(-48)";
        // A multi code other than 0 takes the place of the curl code and counts from 220, so 1
        // gives -221 and the 28 is ignored. The offset keeps these numbers apart from the curl
        // ones tested above.
        QTest::newRow("multi code wins") << 20 << 28 << 1 << net + "(-221)";
        QTest::newRow("multi 3") << 20 << 0 << 3 << net + "(-223)";
        QTest::newRow("above 20") << 21 << 0 << 0 << "";
    }
    void errorText()
    {
        QFETCH(int, error);
        QFETCH(int, curl);
        QFETCH(int, multi);
        QFETCH(QString, expected);
        const std::string text = DownloadGameManager::GetErrorStringByCode(DownloadGameError(error), CURLcode(curl), CURLMcode(multi));
        QCOMPARE(QString::fromStdString(text), expected);
    }

    void translationHook()
    {
        std::string seenContext;
        // The hook keeps a reference to the local string, so it must not stay installed beyond
        // this function; the next call below already replaces it.
        setDownloadTranslateCallback([&seenContext](const char *context, const char *text) {
            seenContext = context;
            return std::string("T:") + text;
        });
        QCOMPARE(DownloadGameManager::GetErrorStringByCode(DownloadGameError::FileCheckFailed, CURLE_OK, CURLM_OK),
                 std::string("T:Game download failed!(-6)"));
        QCOMPARE(seenContext, std::string("Global"));

        // An empty translation is taken at its word and only the number remains. A hook that
        // throws, as in the next step, brings back the untranslated text.
        setDownloadTranslateCallback([](const char *, const char *) -> std::string { return {}; });
        QCOMPARE(DownloadGameManager::GetErrorStringByCode(DownloadGameError::FileCheckFailed, CURLE_OK, CURLM_OK),
                 std::string("(-6)"));

        setDownloadTranslateCallback([](const char *, const char *) -> std::string { throw std::runtime_error("x"); });
        QCOMPARE(DownloadGameManager::GetErrorStringByCode(DownloadGameError::FileCheckFailed, CURLE_OK, CURLM_OK),
                 std::string("Game download failed!(-6)"));
        QCOMPARE(translateDownloadText("Global", nullptr), std::string());
    }

    void defaultUrlPath_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        // Scheme, host and port go, and the rest is cut at the first "?" or "#". A changed
        // signature in the query therefore leaves the result the same.
        QTest::newRow("full") << "scheme://host:8443/game/paks/a.pak?sign=x#f" << "/game/paks/a.pak";
        QTest::newRow("no scheme") << "paks/a.pak?x" << "paks/a.pak";
        // With no path to return, the input comes back unchanged and not as an empty string, so
        // two hosts without a path still differ.
        QTest::newRow("host only") << "scheme://host" << "scheme://host";
        QTest::newRow("nothing after scheme") << "http://" << "http://";
        // The colons within the brackets belong to the address; the path begins at the first slash
        // after the host.
        QTest::newRow("ipv6") << "x://[::1]/a?b" << "/a";
        QTest::newRow("ipv6 unclosed") << "x://[::1" << "x://[::1";
        QTest::newRow("query only") << "?only" << "?only";
        QTest::newRow("fragment") << "a/b#c" << "a/b";
        // The slash lies inside the query, so it does not start a path and the URL counts as
        // having none.
        QTest::newRow("query before path") << "http://h?x=/a" << "http://h?x=/a";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("root") << "http://h/" << "/";
    }
    void defaultUrlPath()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(defaultUrlPathForHash(url.toStdString())), expected);
        // Without a hook the public rule is the default one.
        QCOMPARE(QString::fromStdString(urlPathWithoutHostForHash(url.toStdString())), expected);
    }

    void urlPathHook()
    {
        // An empty answer from the hook is final; only an exception leads back to the default
        // rule.
        setUrlPathWithoutHostForHashCallback([](const std::string &) { return std::string(); });
        QCOMPARE(urlPathWithoutHostForHash("http://h/a"), std::string());
        // An int is thrown, not a std::exception, so a handler for std::exception alone would let
        // it through to the caller.
        setUrlPathWithoutHostForHashCallback([](const std::string &) -> std::string { throw 1; });
        QCOMPARE(urlPathWithoutHostForHash("http://h/a?x"), std::string("/a"));
    }

    void logLineSpacing()
    {
        captureLog();
        DownloadLogLine(DownloadLogLevel::Warning) << "a" << " b" << 5;
        // The largest uint64_t shows that the value is not squeezed through a signed or narrower
        // type on its way to text.
        logInfo() << "[X]: " << std::string("tag") << true << false << uint64_t(18446744073709551615ull) << int64_t(-3);
        logDebug() << DownloadGameError::NetworkError;
        QCOMPARE(captured().size(), size_t(3));
        QCOMPARE(captured()[0].level, DownloadLogLevel::Warning);
        // One blank goes between items whatever they contain, so the item " b" with its own blank
        // ends up behind two. Bools print as 1 and 0, and an enum as its number.
        QCOMPARE(captured()[0].text, std::string("a  b 5"));
        QCOMPARE(captured()[1].level, DownloadLogLevel::Info);
        QCOMPARE(captured()[1].text, std::string("[X]:  tag 1 0 18446744073709551615 -3"));
        QCOMPARE(captured()[2].text, std::string("20"));
    }

    // A line below the host's level, or any line while no sink is installed, is not built: its
    // items are not evaluated (the masking of a URL for a dropped line never runs), and the
    // statement still nests under an if and its else.
    void droppedLineIsNotFormatted()
    {
        captureLog();
        setDownloadLogLevel(DownloadLogLevel::Warning);
        int formatted = 0;
        // Counts its own calls, which shows whether a log statement evaluated its items.
        const auto item = [&formatted] {
            ++formatted;
            return std::string("item");
        };
        // The counter runs on over the whole process, so only its change across the dropped lines
        // means anything.
        const uint64_t built = DownloadLogLine::builtCount();
        logDebug() << item();
        logInfo() << "url" << item();
        bool elseTaken = false;
        // Left without braces because that is the case under test: if the log statement contained
        // an open if, the else would attach to it and elseTaken would stay false.
        if (formatted != 0)
            logInfo() << item();
        else
            elseTaken = true;
        QVERIFY(elseTaken);
        QCOMPARE(formatted, 0);
        QCOMPARE(DownloadLogLine::builtCount(), built);
        QVERIFY(captured().empty());
        logWarning() << item();
        QCOMPARE(formatted, 1);
        QCOMPARE(captured().size(), size_t(1));
        QCOMPARE(captured()[0].text, std::string("item"));
        // With the sink gone even the highest level is dropped before its items are evaluated, so
        // the count stays at 1.
        setDownloadLogCallback({});
        logCritical() << item();
        QCOMPARE(formatted, 1);
        // The level outlives the test, so it goes back to Debug here; otherwise tests that run
        // later would miss their debug and info lines.
        setDownloadLogLevel(DownloadLogLevel::Debug);
        captureLog();
        logDebug() << item();
        QCOMPARE(formatted, 2);
    }

    // No sink drops the line; a sink that throws loses only its own line, the caller goes on,
    // and the next sink gets every later line.
    void logWithoutSinkOrThrowingSink()
    {
        setDownloadLogCallback({});
        writeDownloadLog(DownloadLogLevel::Critical, "dropped");
        int thrown = 0;
        setDownloadLogCallback([&thrown](DownloadLogLevel, const std::string &) {
            ++thrown;
            throw std::runtime_error("sink");
        });
        logCritical() << "lost";
        writeDownloadLog(DownloadLogLevel::Info, "lost too");
        // Both ways of logging, the stream and the direct call, reached the sink, and neither let
        // its exception out. The sink was also not removed after its first throw.
        QCOMPARE(thrown, 2);
        captureLog();
        logInfo() << "kept";
        QCOMPARE(captured().size(), size_t(1));
        QCOMPARE(captured()[0].text, std::string("kept"));
        QCOMPARE(captured()[0].level, DownloadLogLevel::Info);
    }

    // A sink swapped while other threads log is never called half-replaced: every line lands
    // whole in exactly one sink (or in none while none is installed), and the last sink gets
    // every line written after it was installed.
    void sinkReplacedWhileLogging()
    {
        std::atomic<long> written{0};
        std::atomic<long> received{0};
        std::atomic<long> torn{0};
        std::atomic<bool> done{false};
        std::vector<std::thread> writers;
        for (int i = 0; i < 3; ++i)
            writers.emplace_back([&done, &written] {
                while (!done.load()) {
                    logInfo() << "line" << 42;
                    // Counted after the statement is over, so a line already included in written
                    // has been through the sink or been dropped.
                    written.fetch_add(1);
                }
            });
        const auto sink = [&received, &torn](DownloadLogLevel level, const std::string &text) {
            if (text != "line 42" || level != DownloadLogLevel::Info)
                torn.fetch_add(1);
            received.fetch_add(1);
        };
        // Sinks are replaced 2000 times, and every third round also leaves none installed until
        // the next round, so writers meet both a changing and a missing sink.
        for (int i = 0; i < 2000; ++i) {
            setDownloadLogCallback(sink);
            if (i % 3 == 0)
                setDownloadLogCallback({});
        }
        setDownloadLogCallback(sink);
        const long before = received.load();
        // Taken after the last sink is in place. Each of the three writers may have one line that
        // is past the sink step but not yet counted in written. Those add to the 300 awaited below
        // without reaching this sink, so at least 297 must arrive.
        const long writtenBefore = written.load();
        while (written.load() < writtenBefore + 300)
            std::this_thread::yield();
        done = true;
        for (auto &writer : writers)
            writer.join();
        // Removed only after the join and before the counters it refers to go out of scope.
        setDownloadLogCallback({});
        QCOMPARE(torn.load(), 0L);
        // Holds because the writers have ended: each line they logged is now counted in written,
        // including those dropped while no sink was there.
        QVERIFY(received.load() <= written.load());
        QVERIFY(received.load() - before >= 300 - 3); // a line under way at the swap may miss it
    }

    void connectionTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("newCount");
        QTest::addColumn<int>("reusedCount");
        QTest::addColumn<bool>("warns");
        QTest::newRow("re-using") << "Re-using existing connection #0 with host h" << 0 << 1 << false;
        // Matching ignores case.
        QTest::newRow("upper") << "RE-USING EXISTING connection" << 0 << 1 << false;
        QTest::newRow("reusing") << "Reusing existing connection" << 0 << 1 << false;
        QTest::newRow("using") << "Using existing connection" << 0 << 1 << false;
        QTest::newRow("connected") << "Connected to 127.0.0.1 (127.0.0.1) port 80" << 1 << 0 << false;
        QTest::newRow("established") << "Established connection to h (1.2.3.4 port 443)" << 1 << 0 << false;
        // The text fits both patterns. Reuse wins, and the message adds to one counter only, or
        // the sum of the two would exceed the number of connections reported.
        QTest::newRow("both counts once") << "connected to x, reusing existing" << 0 << 1 << false;
        // "Connected" counts only when followed by a blank and the rest of the phrase.
        QTest::newRow("connected without blank") << "Connected." << 0 << 0 << false;
        QTest::newRow("too slow") << "Operation too slow. Less than 2048 bytes/sec" << 0 << 0 << true;
        QTest::newRow("empty") << "" << 0 << 0 << false;
        QTest::newRow("other") << "Trying 127.0.0.1:80..." << 0 << 0 << false;
    }
    void connectionTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, newCount);
        QFETCH(int, reusedCount);
        QFETCH(bool, warns);
        captureLog();
        auto *manager = DownloadGameManager::instance();
        // The manager is a single instance for the whole process, so its counters carry over from
        // row to row and only the difference is checked.
        const int newBefore = manager->newConnectionCount();
        const int reusedBefore = manager->reusedConnectionCount();
        manager->onCurlDebugMessage("http://h/f", text.toStdString());
        QCOMPARE(manager->newConnectionCount() - newBefore, newCount);
        QCOMPARE(manager->reusedConnectionCount() - reusedBefore, reusedCount);
        // The counted messages log nothing; the only row that expects a line is the one about a
        // transfer that is too slow.
        QCOMPARE(captured().size(), size_t(warns ? 1 : 0));
        if (warns) {
            QCOMPARE(captured()[0].level, DownloadLogLevel::Warning);
            // The doubled blanks follow from the spacing rule of DownloadLogLine: an item's own
            // blank plus the one put between items.
            QCOMPARE(QString::fromStdString(captured()[0].text), "[ERROR]  http://h/f  will fail  " + text);
        }
    }
};

QTEST_GUILESS_MAIN(TestDownloadHooks)
#include "tst_downloadhooks.moc"
