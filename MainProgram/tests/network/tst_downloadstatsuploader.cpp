/*
 * Checks the uploader's path from a report to disk and to the server: cleaning the parts of the
 * file name, merging the config file with the settings, saving the JSON and then posting it.
 * UploadWorld bundles the kit, the services double and the log, and has to be started before a
 * config is written from it. The sending tests wait on the double's records or on a log line while
 * the uploader is still alive, and then look at the files, because a skipped or failed upload has
 * to leave the saved report behind. The startup tests cover which result files
 * clearLocalResultsOnStartup() may delete and which folders it refuses. The last test has a child
 * process exit right after a large save.
 */
#include "NetWork/DownloadStats/DownloadStatsUploader.h"

#include "MessageLog.h"
#include "ServicesDouble.h"
#include "StatsTestKit.h"

#include "commontool/CommonSDKTools.h"
#include "groundkit_settings.h"
#include "launcher_core_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The double files its records under this path, so a request sent to a wrongly joined address does
// not show up in received().
const QString kUploadPath = QStringLiteral("/api/download-stats/upload");

// The meta part has no clientIP. The uploader adds it, and savesAndSendsReport() builds its
// expected value accordingly.
nlohmann::json smallReport()
{
    return {{"schemaVersion", 1},
            {"run", {{"files", {{{"url", "http://h/one.bin"}}}}, {"meta", {{"env", "cn-dev"}, {"platform", "pc"}}}}}};
}

// The double and the settings that point the uploader at it, for the upload rules.
struct UploadWorld
{
    // Declared before the double, which works in a folder of this kit: members are destroyed in
    // reverse order, so the kit outlives it.
    StatsTestKit kit;
    ServicesDouble services;
    MessageLog log;

    // Has to succeed before config() or received() is used, since both need the running double.
    // The double comes up first because its address goes into the settings.
    bool start()
    {
        if (!services.start(kit.env().path(QStringLiteral("double"))))
            return false;
        services.pointSettings(kit.env(), {});
        groundkit::settings::reload();
        // The address may be cached from an earlier row, such as the one with a loopback probe
        // address.
        CommonSDKTools::invalidateUserIpCache();
        return true;
    }
    // Entries in extra replace the defaults of the same name. Passing only a stats_upload_base,
    // for instance, leaves the key "k" in place.
    QJsonObject config(const QJsonObject &extra = {}) const
    {
        QJsonObject config{{"stats_upload_base", services.baseUrl()}, {"upload_api_key", "k"}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            config.insert(it.key(), it.value());
        return config;
    }
    QJsonArray received() { return services.received(kUploadPath); }
};

} // namespace

class TestDownloadStatsUploader : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void sanitizesFileNameParts_data();
    void sanitizesFileNameParts();
    void namesResultFiles();
    void loadsConfig_data();
    void loadsConfig();

    void savesAndSendsReport_data();
    void savesAndSendsReport();
    void uploadSkipped_data();
    void uploadSkipped();
    void droppedReplyKeepsFile();
    void reportThatIsNotUtf8IsNotSaved();

    void startupRemovesDefaultFolder();
    void startupKeepsForeignFiles();
    void startupRefusesFolder_data();
    void startupRefusesFolder();

    void childExitingAtOnceLeavesCompleteFile();
};

// Qt Test calls this after every test function and every data row. Work still running is waited
// for first, so that it cannot fill the address cache again after it was emptied.
void TestDownloadStatsUploader::cleanup()
{
    StatsTestKit::settle();
    CommonSDKTools::invalidateUserIpCache();
}

void TestDownloadStatsUploader::sanitizesFileNameParts_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("cleaned");
    QTest::newRow("dash") << "-" << "-";
    QTest::newRow("refused characters") << "a b/c:d" << "a_b_c_d";
    // Eight refused characters, the tab among them, give eight underscores: each is replaced on
    // its own and a run of them is not merged.
    QTest::newRow("all of them") << "\t\"*<>?\\|x" << "________x";
    // A part with nothing but dots and underscores names nothing, so it is treated like an empty
    // one.
    QTest::newRow("dots and underscores only") << "._." << "unknown";
    // At the end a dot or blank is cut off, whereas a blank inside the text, as in "a b", becomes
    // an underscore.
    QTest::newRow("trailing dot and blank") << "v1. " << "v1";
    QTest::newRow("empty") << "" << "unknown";
}

void TestDownloadStatsUploader::sanitizesFileNameParts()
{
    QFETCH(QString, part);
    QFETCH(QString, cleaned);
    QCOMPARE(sanitizeFileNamePart(part), cleaned);
}

void TestDownloadStatsUploader::namesResultFiles()
{
    // A dash is a valid part and is kept; it does not turn into "unknown".
    const QString name = DownloadStatsUploader::makeResultFileName(QStringLiteral("-"), QStringLiteral("-"));
    QVERIFY2(QRegularExpression(QStringLiteral("^download_result_-_-_\\d{8}-\\d{6}\\.json$")).match(name).hasMatch(),
             qPrintable(name));
    // Both parts are cleaned before they are joined: "._" gives "unknown" and "p c" gives "p_c".
    QVERIFY(DownloadStatsUploader::makeResultFileName(QStringLiteral("._"), QStringLiteral("p c"))
                .startsWith(QStringLiteral("download_result_unknown_p_c_")));
}

void TestDownloadStatsUploader::loadsConfig_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no file
    QTest::addColumn<QString>("base");
    QTest::addColumn<bool>("skip");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("dir");
    QTest::newRow("missing file") << QByteArray() << "https://stats.example//" << false << "setting-key" << "";
    // Text that does not parse, and an array in the row below, count as no file at all: every
    // value falls back as in the first row.
    QTest::newRow("not JSON") << QByteArray("{ nope") << "https://stats.example//" << false << "setting-key" << "";
    QTest::newRow("array") << QByteArray("[1, 2]") << "https://stats.example//" << false << "setting-key" << "";
    // A key that is present with the wrong type does not fall back to the setting: texts become
    // empty and the flag false. Only a missing key lets the setting through, as the key does in
    // the last row.
    QTest::newRow("wrong types")
        << QByteArray(R"({"stats_upload_base": 5, "skip_stats_upload": "yes", "stats_results_dir": 3, "upload_api_key": true})")
        << "" << false << "" << "";
    QTest::newRow("all given")
        << QByteArray(R"({"stats_upload_base": " http://h:8080/x/// ", "skip_stats_upload": true,
                         "stats_results_dir": " /r/d ", "upload_api_key": " abc "})")
        << "http://h:8080/x" << true << "abc" << "/r/d";
    // A base that already holds the upload path keeps it and its capitals, losing just the final
    // slash.
    QTest::newRow("base with the path")
        << QByteArray(R"({"stats_upload_base": "https://h/API/Download-Stats/Upload/"})")
        << "https://h/API/Download-Stats/Upload" << false << "setting-key" << "";
}

void TestDownloadStatsUploader::loadsConfig()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, base);
    QFETCH(bool, skip);
    QFETCH(QString, key);
    QFETCH(QString, dir);
    StatsTestKit kit;
    // These values are the fallback for the config file. They are cached, so loadConfig() sees
    // them only after the reload.
    kit.env().setSettings({{"statsUploadBase", " https://stats.example// "}, {"statsUploadApiKey", "setting-key"}});
    launcher_core::settings::reload();
    // A null array means that no file is written, which is different from an empty file.
    if (!file.isNull())
        kit.writeConfigText(file);
    const DownloadStatsUploader::UploadConfig config = DownloadStatsUploader::loadConfig();
    // The setting's own trailing slashes go as the file's do.
    QCOMPARE(config.baseUrl, base.endsWith(QLatin1String("//")) ? QStringLiteral("https://stats.example") : base);
    QCOMPARE(config.skipUpload, skip);
    QCOMPARE(config.apiKey, key);
    QCOMPARE(config.resultsDir, dir);
    // The settings belong to the whole process; left in place they would reach the tests that
    // follow.
    kit.env().setSettings({});
    launcher_core::settings::reload();
}

void TestDownloadStatsUploader::savesAndSendsReport_data()
{
    QTest::addColumn<QString>("baseTail");
    QTest::addColumn<bool>("withRun");
    QTest::newRow("plain base") << "" << true;
    // The path must not be appended a second time, or the request would be recorded under another
    // path and the wait would time out.
    QTest::newRow("base ending in the path and a slash") << "/api/download-stats/upload/" << true;
    // Without a "run" object there is no place for the client address, but the report is still
    // saved and sent as it is.
    QTest::newRow("report without run") << "" << false;
}

void TestDownloadStatsUploader::savesAndSendsReport()
{
    QFETCH(QString, baseTail);
    QFETCH(bool, withRun);
    UploadWorld world;
    QVERIFY2(world.start(), qPrintable(world.services.errorText()));
    const QString clientIp = CommonSDKTools::userip();
    if (clientIp.isEmpty())
        QSKIP("this machine has no route to the outside, so there is no client IP to send");
    const QString results = world.kit.env().path(QStringLiteral("results"));
    world.kit.writeConfig(world.config({{"stats_upload_base", world.services.baseUrl() + baseTail},
                                        {"stats_results_dir", results}}));
    const nlohmann::json report = withRun ? smallReport() : nlohmann::json{{"schemaVersion", 1}};
    {
        // The uploader ends with this block. Both waits are inside it, so that it still exists
        // when the answer comes.
        DownloadStatsUploader uploader;
        uploader.saveAndUploadAsync(report, QStringLiteral("cn-dev"), QStringLiteral("pc"));
        // The double records the request before the uploader has its answer, so the log line needs
        // a wait of its own.
        QTRY_COMPARE_WITH_TIMEOUT(world.received().size(), 1, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(world.log.contains(QStringLiteral("[DownloadStatsUploader] upload ok")), 60000);
    }
    QCOMPARE(world.kit.resultFiles(results).size(), 1);
    // The record keeps the body as text, which has to be parsed again before it can be compared.
    const nlohmann::json sent = nlohmann::json::parse(world.received().first().toObject().value("body").toString().toStdString());
    nlohmann::json expected = report;
    // The address is added before saving, so the file checked below holds it as well as the body.
    if (withRun)
        expected["run"]["meta"]["clientIP"] = clientIp.toStdString();
    QCOMPARE(sent, expected);
    QCOMPARE(StatsTestKit::readJson(results + "/" + world.kit.resultFiles(results).first()), expected);
}

void TestDownloadStatsUploader::uploadSkipped_data()
{
    QTest::addColumn<QJsonObject>("config");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QString>("line");
    QTest::newRow("skip flag") << QJsonObject{{"skip_stats_upload", true}} << ""
                               << "[DownloadStatsUploader] skip_stats_upload=true, skip upload (local json kept)";
    // After blanks and trailing slashes are cut, " / " is an empty base.
    QTest::newRow("empty base") << QJsonObject{{"stats_upload_base", " / "}} << ""
                                << "[DownloadStatsUploader] no stats_upload_base, skip upload (local json kept)";
    // With a loopback probe address no client address is found, which stops the upload but not the
    // saving.
    QTest::newRow("no client ip") << QJsonObject() << "127.0.0.1"
                                  << "[DownloadStatsUploader] clientIp empty, skip upload (local json kept)";
    QTest::newRow("not a web base") << QJsonObject{{"stats_upload_base", "file:///tmp"}} << ""
                                    << "[DownloadStatsUploader] stats_upload_base is not http or https, skip upload (local json kept)";
}

void TestDownloadStatsUploader::uploadSkipped()
{
    QFETCH(QJsonObject, config);
    QFETCH(QString, probe);
    QFETCH(QString, line);
    UploadWorld world;
    QVERIFY2(world.start(), qPrintable(world.services.errorText()));
    if (!probe.isEmpty()) {
        // The CA file is given again next to the probe address, since setSettings() replaces what
        // pointSettings() had set.
        world.kit.env().setSettings({{"serviceCaFile", world.services.caFile()}, {"userIpProbeAddress", probe}});
        groundkit::settings::reload();
        CommonSDKTools::invalidateUserIpCache();
    }
    world.kit.writeConfig(world.config(config));
    {
        DownloadStatsUploader uploader;
        uploader.saveAndUploadAsync(smallReport(), QStringLiteral("cn-dev"), QStringLiteral("pc"));
        // No request will arrive to wait for, so the reason in the log is the sign that the
        // uploader has finished.
        QTRY_VERIFY_WITH_TIMEOUT(world.log.contains(line), 60000);
    }
    QCOMPARE(world.kit.resultFiles().size(), 1);
    QVERIFY(QFileInfo::exists(world.kit.defaultResultsDir() + QStringLiteral("/download_result.latest")));
    // Checked after the reason was logged, when a request sent by mistake would already have been
    // decided on.
    QVERIFY(world.received().isEmpty());
    world.kit.env().setSettings({});
    groundkit::settings::reload();
}

void TestDownloadStatsUploader::droppedReplyKeepsFile()
{
    UploadWorld world;
    QVERIFY2(world.start(), qPrintable(world.services.errorText()));
    if (CommonSDKTools::userip().isEmpty())
        QSKIP("this machine has no route to the outside, so there is no client IP to send");
    // Every attempt drops: Qt may send a request once more after a connection closed unanswered.
    QVERIFY(world.services.script({{"path", kUploadPath}, {"drop", true}, {"times", 5}}));
    world.kit.writeConfig(world.config());
    {
        DownloadStatsUploader uploader;
        uploader.saveAndUploadAsync(smallReport(), QStringLiteral("cn-dev"), QStringLiteral("pc"));
        QTRY_VERIFY_WITH_TIMEOUT(world.log.contains(QStringLiteral("[DownloadStatsUploader] upload failed")), 60000);
    }
    // Shows that the failure came after the request had reached the double and not from a skipped
    // upload.
    QVERIFY(!world.received().isEmpty());
    QCOMPARE(world.kit.resultFiles().size(), 1);
}

void TestDownloadStatsUploader::reportThatIsNotUtf8IsNotSaved()
{
    StatsTestKit kit;
    MessageLog log;
    DownloadStatsUploader uploader;
    // nlohmann stores any bytes in a string and checks for UTF-8 only in dump(), which throws
    // here. The exception has to end in a log line, with no file begun.
    uploader.saveAndUploadAsync({{"run", {{"files", {"\xff\xfe"}}}}}, QStringLiteral("cn-dev"), QStringLiteral("pc"));
    StatsTestKit::settle();
    QVERIFY(log.contains(QStringLiteral("[DownloadStatsUploader] dump result json failed:")));
    QVERIFY(kit.resultFiles().isEmpty());
}

void TestDownloadStatsUploader::startupRemovesDefaultFolder()
{
    StatsTestKit kit;
    MessageLog log;
    // Named like the uploader's own files; this pattern decides what may be deleted.
    QVERIFY(TestEnvironment::writeFile(kit.defaultResultsDir() + "/download_result_a_b_20260101-000000.json", "{}\n"));
    QVERIFY(TestEnvironment::writeFile(kit.defaultResultsDir() + "/download_result.latest", "x\n"));
    DownloadStatsUploader::clearLocalResultsOnStartup();
    QVERIFY(!QFileInfo::exists(kit.defaultResultsDir()));
    QVERIFY(log.contains(QStringLiteral("[DownloadStatsUploader] removed")));

    // Nothing there: nothing to say.
    log.clear();
    DownloadStatsUploader::clearLocalResultsOnStartup();
    QVERIFY(log.messagesWith(QStringLiteral("[DownloadStatsUploader]")).isEmpty());
}

void TestDownloadStatsUploader::startupKeepsForeignFiles()
{
    StatsTestKit kit;
    // A folder named in the config may hold other people's files, so here only the uploader's
    // files go. The default folder is removed as a whole in the test above.
    const QString folder = kit.env().path(QStringLiteral("shared"));
    kit.writeConfig({{"stats_results_dir", folder}});
    QVERIFY(TestEnvironment::writeFile(folder + "/download_result_a_b_20260101-000000.json", "{}\n"));
    QVERIFY(TestEnvironment::writeFile(folder + "/download_result.latest", "x\n"));
    QVERIFY(TestEnvironment::writeFile(folder + "/notes.txt", "mine\n"));
    // A matching name one level down has to stay: the clearing does not enter subfolders.
    QVERIFY(TestEnvironment::writeFile(folder + "/sub/download_result_c_d_20260101-000000.json", "{}\n"));
    DownloadStatsUploader::clearLocalResultsOnStartup();
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"notes.txt", "sub"}));
    QVERIFY(QFileInfo::exists(folder + "/sub/download_result_c_d_20260101-000000.json"));
}

void TestDownloadStatsUploader::startupRefusesFolder_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("root") << "root";
    QTest::newRow("home") << "home";
    QTest::newRow("above the program") << "above";
}

void TestDownloadStatsUploader::startupRefusesFolder()
{
    QFETCH(QString, which);
    StatsTestKit kit;
    MessageLog log;
    // The kit's root lies above its program folder, so clearing there could reach the program
    // itself.
    const QString folder = which == QLatin1String("root") ? QStringLiteral("/")
                           : which == QLatin1String("home") ? QDir::homePath()
                                                            : kit.env().root();
    const QString planted = folder + QStringLiteral("/download_result_keep_me_20260101-000000.json");
    // Nothing is planted in "/", where an ordinary user cannot write; for that row the log line is
    // the only check.
    if (which != QLatin1String("root"))
        QVERIFY(TestEnvironment::writeFile(planted, "{}\n"));
    kit.writeConfig({{"stats_results_dir", folder}});
    DownloadStatsUploader::clearLocalResultsOnStartup();
    QVERIFY(log.contains(QStringLiteral("[DownloadStatsUploader] failed to remove")));
    if (which != QLatin1String("root")) {
        QVERIFY(QFileInfo::exists(planted));
        // The refusal left the planted file where it was, so the test takes it away itself.
        QFile::remove(planted);
    }
}

// The save must survive a process that ends at once. The child writes a report with as many files
// as its argument says, and reading all 20000 back shows that the JSON was not cut off.
void TestDownloadStatsUploader::childExitingAtOnceLeavesCompleteFile()
{
    StatsTestKit kit;
    QProcess child;
    // setProcessEnvironment() replaces the whole environment, so the parent's is copied and one
    // variable added.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Sends the child's results to this kit's folder, where resultFiles() looks for them.
    environment.insert(QStringLiteral("VELDMARK_PROGRAM_DIR"), kit.programDir());
    child.setProcessEnvironment(environment);
    child.start(TestEnvironment::testBinDir() + QStringLiteral("/downloadstats_child"), {QStringLiteral("20000")});
    QVERIFY(child.waitForFinished(120000));
    // Tells a crash from a normal end; the exit code means something only in the second case.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(kit.resultFiles().size(), 1);
    const nlohmann::json report = StatsTestKit::readJson(kit.defaultResultsDir() + "/" + kit.resultFiles().first());
    // A file cut short would not parse, and readJson() would return a discarded value.
    QVERIFY(!report.is_discarded());
    QCOMPARE(report["run"]["files"].size(), size_t(20000));
}

QTEST_GUILESS_MAIN(TestDownloadStatsUploader)
#include "tst_downloadstatsuploader.moc"
