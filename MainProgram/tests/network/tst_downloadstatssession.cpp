/*
 * Runs a DownloadStatsSession through its order of calls: begin() opens a run, addExpectedUrl()
 * and attach() prepare it, file events fill it, and finish() closes it into a saved and uploaded
 * report. Events come either from a real engine run against a local nginx, or by hand through
 * feedFinishedFile() where no transfer is needed. BrokenReportSession swaps the collector's report
 * for unusable ones to show that finish() then saves nothing. The outcome is read back from
 * outside: result files in the kit's folder, requests recorded by the services double, and the log
 * lines carrying the session's tag.
 */
#include "NetWork/DownloadStats/DownloadStatsSession.h"
#include "NetWork/GameDataRecords.h"
#include "NxSDKTools/NxSDKTools.h"

#include "MessageLog.h"
#include "NginxPeer.h"
#include "ServicesDouble.h"
#include "StatsTestKit.h"

#include "commontool/CommonSDKTools.h"
#include "groundkit_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QtTest>

#include <stdexcept>

namespace {

// Goes into the config file and has to come back unchanged after "Bearer " in the authorization
// header.
const QString kApiKey = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// A session whose collector report is replaced by one of the broken forms.
class BrokenReportSession : public DownloadStatsSession
{
public:
    explicit BrokenReportSession(const QString &form) : m_form(form) {}

protected:
    // Ignores its arguments, so the result depends on m_form alone. The expected log lines of
    // unusableReportIsNotSaved() show that finish() takes its report from here.
    nlohmann::json buildReport(bool, const ResultInfo &, const std::string &, bool) const override
    {
        // The text of this exception has to turn up in the log line that finish() writes, after
        // "buildResultJson failed: ".
        if (m_form == QLatin1String("throws"))
            throw std::runtime_error("collector broke");
        if (m_form == QLatin1String("array"))
            return nlohmann::json::array();
        if (m_form == QLatin1String("no run"))
            return {{"schemaVersion", 1}};
        // nlohmann reads a list of pairs that each start with a string as an object, so this is
        // {"run": "text"}: the key is there but its value has the wrong type.
        if (m_form == QLatin1String("run not object"))
            return {{"run", "text"}};
        if (m_form == QLatin1String("no files"))
            return {{"run", {{"meta", {{"env", "cn-dev"}}}}}};
        // Reached by "empty files", and equally by a misspelt form name, so a new form needs its
        // own branch above.
        return {{"run", {{"files", nlohmann::json::array()}}}};
    }

private:
    // One of the names compared in buildReport(); the "form" column of
    // unusableReportIsNotSaved_data() supplies them.
    QString m_form;
};

// The env and platform given here reappear in the result file name, as download_result_cn-dev_pc_
// followed by the time. The other fields keep their defaults.
DownloadRunStatsCollector::SessionConfig testConfig()
{
    DownloadRunStatsCollector::SessionConfig config;
    config.env = "cn-dev";
    config.platform = "pc";
    return config;
}

// One finished file, fed as the engine would notify it.
void feedFinishedFile(DownloadStatsSession &session, const std::string &url)
{
    // The three events keep the engine's order of start, result, finish. A start without the other
    // two leaves an unfinished file, which markedRunFinishesAsCancelled() makes use of.
    session.onFileStart(url);
    session.onFileDownloadResult(url, DownloadResult::DownloadSucceed, DownloadGameError::None, CURLE_OK, CURLM_OK,
                                 120);
    session.onFileFinish(url);
}

// nginx serving one file of 2000 bytes, "one.bin".
bool serveOneFile(StatsTestKit &kit, NginxPeer &nginx)
{
    // nginx starts only once the file is on disk, because && stops at a failed write.
    const QString content = kit.env().path(QStringLiteral("content"));
    return TestEnvironment::writeFile(content + QStringLiteral("/one.bin"), QByteArray(2000, 'x'))
           && nginx.start(content);
}

EngineRunEnd runOneFile(StatsTestKit &kit, const NginxPeer &nginx)
{
    // The 2000 repeats the byte count written by serveOneFile(); change both together.
    return runEngine({{nginx.url(QStringLiteral("one.bin")).toStdString(), 2000}},
                     kit.env().path(QStringLiteral("game")));
}

// Filters by the session's tag, so that lines the uploader logs under its own tag do not disturb
// the exact counts in the tests.
QStringList sessionLines(const MessageLog &log)
{
    return log.messagesWith(QStringLiteral("[DownloadStatsSession]"));
}

} // namespace

// Qt Test calls a slot named x_data() before x() and then runs x() once per row. The tests that
// produce result files each build a StatsTestKit of their own, so a count of one file means one
// file from that test.
class TestDownloadStatsSession : public QObject
{
    Q_OBJECT

private slots:
    void mapsEnvironmentNames_data();
    void mapsEnvironmentNames();
    void tellsDevAndTestEnvironments_data();
    void tellsDevAndTestEnvironments();
    void buildsSessionConfig_data();
    void buildsSessionConfig();

    void reportsAnEngineRunEndToEnd();

    void finishWithoutOpenRunDoesNothing();
    void urlBeforeBeginIsNotReported();
    void secondAttachForwardsOnce();
    void beginWhileAttachedDetaches();
    void markedRunFinishesAsCancelled();
    void unusableReportIsNotSaved_data();
    void unusableReportIsNotSaved();
};

void TestDownloadStatsSession::mapsEnvironmentNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("mapped");
    // Blanks at the ends go, case is folded and the missing hyphen is put in: " CNdev " gives
    // "cn-dev".
    QTest::newRow("blanks and case") << " CNdev " << "cn-dev";
    QTest::newRow("underscore") << "cn_dev" << "cn-dev";
    QTest::newRow("vg test") << "VG_test" << "vg-test";
    QTest::newRow("vgdev") << "vgdev" << "vg-dev";
    QTest::newRow("cntest") << "CNTEST" << "cn-test";
    // A name outside the four dev and test environments is still normalised: its underscores
    // become hyphens.
    QTest::newRow("this build") << "official_global_release" << "official-global-release";
}

void TestDownloadStatsSession::mapsEnvironmentNames()
{
    QFETCH(QString, name);
    QFETCH(QString, mapped);
    QCOMPARE(mapStatsEnvironment(name), mapped);
}

void TestDownloadStatsSession::tellsDevAndTestEnvironments_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("devOrTest");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("release") << "official_global_release" << false;
    QTest::newRow("cn_dev") << "cn_dev" << true;
    QTest::newRow("upper case DEV") << "DEV" << false;
    QTest::newRow("vgtest") << "vgtest" << true;
}

void TestDownloadStatsSession::tellsDevAndTestEnvironments()
{
    QFETCH(QString, name);
    QFETCH(bool, devOrTest);
    QCOMPARE(isDevOrTestEnvironment(name), devOrTest);
    // This build is a release: it collects nothing.
    QVERIFY(!isDevOrTestEnvironment());
}

void TestDownloadStatsSession::buildsSessionConfig_data()
{
    QTest::addColumn<QString>("launchPlatform");
    QTest::addColumn<QString>("serverVersion");
    QTest::addColumn<QString>("latest");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("version");
    // The latest version wins over the server's: with "1.0.0" and " 1.2.0 " the config gets
    // "1.2.0", without its blanks.
    QTest::newRow("as given") << " pc " << "1.0.0" << " 1.2.0 " << "pc" << "1.2.0";
    // A platform of blanks counts as none and becomes "nx". An empty latest version lets the
    // server's " 1.0.5 " through, trimmed.
    QTest::newRow("no platform, no latest") << "  " << " 1.0.5 " << "" << "nx" << "1.0.5";
}

void TestDownloadStatsSession::buildsSessionConfig()
{
    QFETCH(QString, launchPlatform);
    QFETCH(QString, serverVersion);
    QFETCH(QString, latest);
    QFETCH(QString, platform);
    QFETCH(QString, version);
    // Made before the config, because the downloader path checked at the end lies in this kit's
    // program folder.
    StatsTestKit kit;
    GameDataInfo game;
    game.launchPlatform = launchPlatform;
    game.serverVersion = serverVersion;
    const auto config = makeDownloadStatsSessionConfig(game, latest, QStringLiteral("com.b"), QStringLiteral("u-1"));
    // Neither the game data nor another argument names an environment here, so this is the build's
    // own "official_global_release" after mapping.
    QCOMPARE(QString::fromStdString(config.env), QStringLiteral("official-global-release"));
    QCOMPARE(QString::fromStdString(config.platform), platform);
    QCOMPARE(QString::fromStdString(config.gameVersion), version);
    QCOMPARE(config.udid, std::string("u-1"));
    QCOMPARE(config.bundleName, std::string("com.b"));
    QCOMPARE(config.lang, std::string("zh_CN"));
    QVERIFY(!config.openCdnAuth);
    QCOMPARE(config.stopLevel, 3);
    QCOMPARE(QString::fromStdString(config.downloader), kit.programDir() + QStringLiteral("/libfetchcore.so"));
}

void TestDownloadStatsSession::reportsAnEngineRunEndToEnd()
{
    StatsTestKit kit;
    // Asked for first because the address is part of what is compared, both in the report's meta
    // and in the query. The uploader sends nothing when it is empty, so the wait for an upload
    // would run into its time-out.
    const QString clientIp = CommonSDKTools::userip();
    if (clientIp.isEmpty())
        QSKIP("this machine has no route to the outside, so there is no client IP to report");

    const QString content = kit.env().path(QStringLiteral("content"));
    QVERIFY(TestEnvironment::writeFile(content + QStringLiteral("/one.bin"), QByteArray(3000, 'a')));
    QVERIFY(TestEnvironment::writeFile(content + QStringLiteral("/two.bin"), QByteArray(5000, 'b')));
    NginxPeer nginx;
    QVERIFY2(nginx.start(content), qPrintable(nginx.errorText()));
    ServicesDouble services;
    QVERIFY2(services.start(kit.env().path(QStringLiteral("double"))), qPrintable(services.errorText()));
    // The settings can point at the double only once it is running and has an address. The
    // reload() after it makes the new values count.
    services.pointSettings(kit.env(), {});
    groundkit::settings::reload();
    // The base carries a trailing slash on purpose: the request still has to arrive at
    // /api/download-stats/upload without a doubled slash.
    kit.writeConfig({{"stats_upload_base", services.baseUrl() + "/"}, {"upload_api_key", kApiKey}});

    // The first two sizes match the files written above. gone.bin is not on the server, which
    // makes the whole run fail, yet it has to appear in the report as the third file.
    const std::vector<EngineFile> files = {{nginx.url(QStringLiteral("one.bin")).toStdString(), 3000},
                                           {nginx.url(QStringLiteral("two.bin")).toStdString(), 5000},
                                           {nginx.url(QStringLiteral("gone.bin")).toStdString(), 4000}};
    DownloadStatsSession session;
    DownloadRunStatsCollector::SessionConfig config = testConfig();
    // begin() comes before the URLs, since one added earlier is not reported (see
    // urlBeforeBeginIsNotReported()). attach() comes before the engine starts, so that no event is
    // missed.
    session.begin(config);
    for (const EngineFile &file : files)
        session.addExpectedUrl(file.url);
    session.attach();
    const EngineRunEnd end = runEngine(files, kit.env().path(QStringLiteral("game")));
    QVERIFY(end.finished);
    QVERIFY(!end.succeed);
    // The first argument tells of a cancel by the user. This run failed by itself, so it is false
    // while end.succeed is false as well.
    session.finish(false, end.succeed, end.info, end.text);

    // finish() does not wait for the upload, so the test polls the double for up to a minute.
    QTRY_COMPARE_WITH_TIMEOUT(services.received(QStringLiteral("/api/download-stats/upload")).size(), 1, 60000);
    const QStringList saved = kit.resultFiles();
    QCOMPARE(saved.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^download_result_cn-dev_pc_\\d{8}-\\d{6}\\.json$")).match(saved.first()).hasMatch(),
             qPrintable(saved.first()));
    const QString path = kit.defaultResultsDir() + QLatin1Char('/') + saved.first();
    const QByteArray text = TestEnvironment::readFile(path);
    // On disk the report is indented by two spaces and ends in a line break.
    QVERIFY(text.endsWith("}\n"));
    QVERIFY(text.startsWith("{\n  \""));
    const nlohmann::json report = nlohmann::json::parse(text.toStdString());
    QCOMPARE(report["run"]["files"].size(), size_t(3));
    QCOMPARE(QString::fromStdString(report["run"]["meta"]["clientIP"].get<std::string>()), clientIp);
    // The companion file holds the full path of the newest result and a line break, not a copy of
    // the report.
    QCOMPARE(TestEnvironment::readFile(kit.defaultResultsDir() + QStringLiteral("/download_result.latest")),
             path.toUtf8() + '\n');

    const QJsonObject upload = services.received(QStringLiteral("/api/download-stats/upload")).first().toObject();
    // The body is compact while the file is indented. Parsing the file and dumping it without an
    // indent gives the same bytes, because nlohmann::json keeps object keys sorted.
    QCOMPARE(upload.value("body").toString().toUtf8(), QByteArray::fromStdString(report.dump()));
    // The board serial is readable by root only: without it, no such item.
    QJsonArray query{QJsonArray{"file", saved.first()}, QJsonArray{"clientIp", clientIp}};
    if (!NxSDKTools::baseboardSerial().isEmpty())
        query.append(QJsonArray{"boardSerial", NxSDKTools::baseboardSerial()});
    // Compared as arrays, so the order of the query items counts too: file, clientIp, then
    // boardSerial if there is one.
    QCOMPARE(upload.value("query").toArray(), query);
    const QJsonObject headers = upload.value("headers").toObject();
    QCOMPARE(headers.value("authorization").toString(), QStringLiteral("Bearer ") + kApiKey);
    QCOMPARE(headers.value("content-type").toString(), QStringLiteral("application/json; charset=utf-8"));
}

void TestDownloadStatsSession::finishWithoutOpenRunDoesNothing()
{
    StatsTestKit kit;
    MessageLog log;
    DownloadStatsSession session;
    // With no run open, finish() must not even create the results folder.
    session.finish(false, true, ResultInfo(), std::string());
    // The checks wait until background work has ended; a file written late would otherwise go
    // unnoticed.
    StatsTestKit::settle();
    QVERIFY(sessionLines(log).isEmpty());
    QVERIFY(!QFileInfo::exists(kit.defaultResultsDir()));

    session.begin(testConfig());
    // Nothing has to listen at this address: the events are fed by hand and no transfer takes
    // place.
    feedFinishedFile(session, "http://127.0.0.1:1/one.bin");
    session.finish(false, true, ResultInfo(), std::string());
    // The first finish() closed the run, so this one finds none open: the counts below stay at one
    // line and one file.
    session.finish(false, true, ResultInfo(), std::string());
    StatsTestKit::settle();
    QCOMPARE(sessionLines(log).size(), 1);
    QCOMPARE(kit.resultFiles().size(), 1);
}

void TestDownloadStatsSession::urlBeforeBeginIsNotReported()
{
    StatsTestKit kit;
    DownloadStatsSession session;
    // No run is open yet, so this URL is dropped. Had it been kept for the next run, taskCnt would
    // be 2 instead of 1.
    session.addExpectedUrl("http://127.0.0.1:1/early.bin");
    session.begin(testConfig());
    session.addExpectedUrl("http://127.0.0.1:1/one.bin");
    feedFinishedFile(session, "http://127.0.0.1:1/one.bin");
    session.finish(false, true, ResultInfo(), std::string());
    StatsTestKit::settle();
    QCOMPARE(kit.resultFiles().size(), 1);
    const nlohmann::json report = StatsTestKit::readJson(kit.defaultResultsDir() + "/" + kit.resultFiles().first());
    QCOMPARE(report["run"]["summary"]["taskCnt"].get<int>(), 1);
}

void TestDownloadStatsSession::secondAttachForwardsOnce()
{
    StatsTestKit kit;
    NginxPeer nginx;
    QVERIFY2(serveOneFile(kit, nginx), qPrintable(nginx.errorText()));
    DownloadStatsSession session;
    session.begin(testConfig());
    session.attach();
    // Had this connected the engine a second time, its result would be counted twice and resultCnt
    // below would be 2.
    session.attach();
    const EngineRunEnd end = runOneFile(kit, nginx);
    QVERIFY(end.succeed);
    session.finish(false, end.succeed, end.info, end.text);
    StatsTestKit::settle();
    QCOMPARE(kit.resultFiles().size(), 1);
    const nlohmann::json report = StatsTestKit::readJson(kit.defaultResultsDir() + "/" + kit.resultFiles().first());
    QCOMPARE(report["run"]["files"].size(), size_t(1));
    QCOMPARE(report["run"]["files"][0]["resultCnt"].get<int>(), 1);
}

void TestDownloadStatsSession::beginWhileAttachedDetaches()
{
    StatsTestKit kit;
    NginxPeer nginx;
    QVERIFY2(serveOneFile(kit, nginx), qPrintable(nginx.errorText()));
    MessageLog log;
    DownloadStatsSession session;
    session.begin(testConfig());
    session.attach();
    // Opening a new run lets go of the engine, and attach() is not called again. The download
    // below therefore succeeds without the session hearing of it, which leaves a run without
    // files.
    session.begin(testConfig());
    const EngineRunEnd end = runOneFile(kit, nginx);
    QVERIFY(end.succeed);
    session.finish(false, end.succeed, end.info, end.text);
    StatsTestKit::settle();
    // Comparing the whole list also proves that no result line was logged.
    QCOMPARE(sessionLines(log), QStringList({QStringLiteral("[DownloadStatsSession] skipped (no files)")}));
    QVERIFY(kit.resultFiles().isEmpty());
}

void TestDownloadStatsSession::markedRunFinishesAsCancelled()
{
    StatsTestKit kit;
    MessageLog log;
    DownloadStatsSession session;
    session.begin(testConfig());
    // The mark has the same effect as passing true to finish(), which gets false further down.
    session.markManualCancel();
    feedFinishedFile(session, "http://127.0.0.1:1/one.bin");
    // Started but not finished. A cancelled run drops such files, so the report lists one file and
    // not two.
    session.onFileStart("http://127.0.0.1:1/unfinished.bin");
    session.finish(false, false, ResultInfo(), std::string("stopped"));
    StatsTestKit::settle();
    const QStringList lines = sessionLines(log);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(QStringLiteral("[DownloadStatsSession] result env=")), qPrintable(lines.first()));
    QVERIFY2(lines.first().endsWith(QStringLiteral(" (manual cancel, unfinished dropped)")), qPrintable(lines.first()));
    const nlohmann::json report = StatsTestKit::readJson(kit.defaultResultsDir() + "/" + kit.resultFiles().first());
    QCOMPARE(report["run"]["files"].size(), size_t(1));

    // A new run clears the mark.
    log.clear();
    session.begin(testConfig());
    feedFinishedFile(session, "http://127.0.0.1:1/one.bin");
    // The line is read straight after this call without settle(), so finish() has to log it before
    // it returns.
    session.finish(false, true, ResultInfo(), std::string());
    QVERIFY(!sessionLines(log).first().contains(QStringLiteral("manual cancel")));
}

void TestDownloadStatsSession::unusableReportIsNotSaved_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("manualCancel");
    QTest::addColumn<QString>("line");
    // The rows follow three outcomes: an exception is logged with its text, a report that is no
    // object or has no "run" object is invalid, and a valid "run" without entries in "files"
    // counts as having no files.
    QTest::newRow("collector throws") << "throws" << false << "[DownloadStatsSession] buildResultJson failed: collector broke";
    QTest::newRow("not an object") << "array" << false << "[DownloadStatsSession] skipped (invalid result json)";
    QTest::newRow("no run") << "no run" << false << "[DownloadStatsSession] skipped (invalid result json)";
    QTest::newRow("run not an object") << "run not object" << false << "[DownloadStatsSession] skipped (invalid result json)";
    QTest::newRow("no files") << "no files" << false << "[DownloadStatsSession] skipped (no files)";
    QTest::newRow("empty files") << "empty files" << false << "[DownloadStatsSession] skipped (no files)";
    // The same empty report as in the row before, but the cancel flag changes the reason given in
    // the log.
    QTest::newRow("empty files, paused") << "empty files" << true
                                         << "[DownloadStatsSession] skipped (manual cancel, no finished files)";
}

void TestDownloadStatsSession::unusableReportIsNotSaved()
{
    QFETCH(QString, form);
    QFETCH(bool, manualCancel);
    QFETCH(QString, line);
    StatsTestKit kit;
    MessageLog log;
    BrokenReportSession session(form);
    session.begin(testConfig());
    session.finish(manualCancel, false, ResultInfo(), std::string());
    StatsTestKit::settle();
    // Exactly one line is allowed, so a report that is turned down must not be announced as a
    // result as well.
    QCOMPARE(sessionLines(log), QStringList({line}));
    QVERIFY(!QFileInfo::exists(kit.defaultResultsDir()));
}

// Runs on a QCoreApplication, without a display. The .moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDownloadStatsSession)
#include "tst_downloadstatssession.moc"
