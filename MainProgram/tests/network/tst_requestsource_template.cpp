// The content template: the version check against the double's launch server, the package's
// installation from zips made here with 7zz and served by content_host.py, the manifest's load
// through a recording content model, and the accessors.
#include "LauncherConstants.h"
#include "NetWork/LaunchDomainManager.h"
#include "NetWork/NxSDKRequestSourceInfo.h"
#include "NetWork/TemplateFolders.h"
#include "NetWork/TemplateManifestRewrite.h"
#include "Setting/NxSDKSetting.h"
#include "resources/launcherimages.h"

#include "commontool/CommonSDKTools.h"
#include "nxcrypto/NxCryptoLaunchManager.h"

#include "ContentHost.h"
#include "LaunchServerDouble.h"
#include "MessageLog.h"
#include "RecordingEventSink.h"
#include "RecordingFileDownloads.h"
#include "RequestSourceTestKit.h"
#include "RecordingTemplateContent.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

#include <memory>

using namespace RequestSourceTestKit;

namespace {

// Key of the version check in the double, used both to script its next answer and to read what it
// received.
const QString kPath = QStringLiteral("/api/v2/template/getCurrentVersionV2");
// Stands in the local version file and in the reply alike, so the two match unless a test changes
// one side.
const QString kHash = QStringLiteral("hash-2026");
// An upper limit for the waits. They end as soon as their condition holds, so its size costs time
// in failing tests alone.
constexpr int kWaitMs = 60000;

// Asked from the settings class, so that tests and client look at the same folder. init() deletes
// it entirely.
QString appData()
{
    return NxSDKSetting::appDataDir();
}

QString templateDir()
{
    return NxSDKSetting::templateDir();
}

// The name may contain folders of its own, such as "img/bg.png".
QString at(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}

// A file that is absent or not JSON gives an empty object, so a comparison then sees empty strings
// and zeros instead of stopping here.
QJsonObject readJson(const QString &path)
{
    return QJsonDocument::fromJson(TestEnvironment::readFile(path)).object();
}

// Creates the parent folders first, so a test can write into a template folder that init() has
// just removed.
bool writeJson(const QString &path, const QJsonObject &object)
{
    return QDir().mkpath(QFileInfo(path).absolutePath())
           && TestEnvironment::writeFile(path, QJsonDocument(object).toJson());
}

// The "version.json" of an installed template that matches versionReply().
QJsonObject currentVersionJson()
{
    // The launcher version has to equal the application version set in initTestCase(), and the
    // build number is its fourth part. When the launcher's version changes, these two values
    // change with it. The package name stands here without ".zip", while the reply carries the
    // suffix.
    return {{"templateId", 7},
            {"templateVersion", "3.1"},
            {"schemaVersion", 1},
            {"zipFileName", "tpl_v3"},
            {"manifestJsonHash", kHash},
            {"extractedAt", 1700000000000.0},
            {"source", "backend"},
            {"fallbackVersion", 9},
            {"launcherVersion", "1.2.8.2345"},
            {"launcherBuildVersion", "2345"}};
}

QJsonObject versionReply()
{
    // Port 1 on the local machine serves nothing: a test that really downloads puts the content
    // host's address in "cdnPath" first.
    return {{"serverCurrentTimeMs", 1234567.0},
            {"templateId", 7},
            {"templateVersion", "3.1"},
            {"zipFileName", "tpl_v3.zip"},
            {"manifestJsonHash", kHash},
            {"cdnPath", "http://127.0.0.1:1/tpl_v3.zip"}};
}

// Fills the content field alone. Its text is the mark by which a test sees which parse result the
// client currently shows.
TemplateManifestParseResult resultWithInfo(const QString &lang, const QString &content)
{
    TemplateManifestParseResult result;
    result.infos.insert(lang, {DisplayTextInfo{QString(), content, QString(), QString()}});
    return result;
}

// Runs 7zz (or python3) in folder; true on exit code 0.
bool run(const QString &program, const QStringList &arguments, const QString &folder)
{
    // The arguments go to the program as a list without a shell, so a "*" reaches 7zz as it is. A
    // program that cannot be started, runs longer than a minute or crashes gives false.
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The template folders and packages in the application-data folder.
QStringList templateWorkLeft()
{
    // Finds working folders such as "template.tmp" and "template.old" and leftover packages. After
    // a flow that cleaned up, the single entry "template" is what remains.
    QStringList left;
    for (const QString &name : QDir(appData()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (name.startsWith(QLatin1String("template")) || name.endsWith(QLatin1String(".zip")))
            left.append(name);
    }
    return left;
}

} // namespace

class TestRequestSourceTemplate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void localTemplateDecision_data();
    void localTemplateDecision();
    void localMatchLoads();
    void requestBody();
    void replyTable_data();
    void replyTable();
    void envelopeFailure();
    void secondRequestWhileRunning();
    void install_data();
    void install();
    void backupFailureKeepsOldTemplate();
    void swap_data();
    void swap();
    void rewrite();
    void loadSchema1SignalsAtOnce();
    void loadSchema2VerifiesThenSignals();
    void loadLocalFallbackIsNotVerified();
    void secondLoadMakesFirstStale();
    void loadWithoutLanguagesUsesZhCn();
    void filterTimeIsServerTimeElseNow();
    void listsAreExactPerLanguage();
    void thumbnail_data();
    void thumbnail();

private:
    // Without domains the client talks to the double. Passing the refusing ones makes its requests
    // fail to connect.
    void makeClient(NxCrypto &crypto, LaunchDomainManager *domains = nullptr);
    void installOldTemplate();
    // Answers the next version check with the payload and waits for the flow to end.
    void runCheck(const QJsonObject &script);
    bool waitForFlowEnd();
    // Gives the path of the archive, or an empty string if a file could not be written or 7zz
    // failed.
    QString makeZip(const QString &name, const QMap<QString, QByteArray> &files);
    QList<RecordingEventSink::Event> callbacks() const;
    // Writes the two files and nothing more; the test itself calls loadSourceInfo() afterwards.
    void loadManifest(const QJsonObject &manifest, const QJsonObject &versionJson);

    TestEnvironment m_env;
    LaunchServerDouble m_server;
    ContentHost m_host;
    std::unique_ptr<LaunchDomainManager> m_domains;
    // Points to a closed port, for the row that needs a refused connection.
    std::unique_ptr<LaunchDomainManager> m_refusedDomains;
    std::unique_ptr<NxSDKSetting> m_settings;
    std::unique_ptr<RecordingEventSink> m_sink;
    std::unique_ptr<MessageLog> m_log;
    std::unique_ptr<RecordingFileDownloads> m_downloads;
    // The client gets a plain pointer to this model, so the client has to be destroyed first, as
    // cleanup() does.
    std::unique_ptr<RecordingTemplateContent> m_content;
    std::unique_ptr<NxSDKRequestSourceInfo> m_client;
    // An empty function means the real rename. A test sets it to make chosen renames fail.
    TemplateFolders::Rename m_rename;
};

void TestRequestSourceTemplate::initTestCase()
{
    m_sink = std::make_unique<RecordingEventSink>();
    QVERIFY2(m_server.startSealed(m_env), qPrintable(m_server.errorText()));
    QVERIFY(QDir().mkpath(m_env.path("cdn")));
    QVERIFY2(m_host.start(m_env.path("cdn")), qPrintable(m_host.errorText()));
    // A fixed device id, which the request body test expects to find in the body.
    CommonSDKTools::initUdid(QStringLiteral("udid-template-test"));
    // The built-in background is one of the views' pictures, which the main window registers.
    LauncherImages::ensureRegistered();
    // The check for a current template compares the version file with the application version, so
    // without this no local template could match.
    QCoreApplication::setApplicationVersion(launcher::applicationVersion());
    m_domains = m_server.primaryDomains(m_env);
    // The port is closed, so a connection is refused at once instead of running into a time-out.
    const QString refused = QStringLiteral("https://127.0.0.1:%1").arg(closedLocalPort());
    m_refusedDomains = std::make_unique<LaunchDomainManager>(refused, QString(), m_env.path("refused_state.json"),
                                                             [] { return QDateTime::currentMSecsSinceEpoch(); });
    // Made once and kept over the tests, unlike the log, the downloads and the content model,
    // which init() renews.
    m_settings = std::make_unique<NxSDKSetting>(m_env.path(QStringLiteral("app.conf.dat")));
}

void TestRequestSourceTemplate::init()
{
    // Removes templates, packages and working folders of the previous row, so templateWorkLeft()
    // sees the current flow alone.
    QDir(appData()).removeRecursively();
    QVERIFY(QDir().mkpath(appData()));
    // Set back here because a test that refuses renames leaves its function behind.
    m_rename = nullptr;
    m_sink->clear();
    m_log = std::make_unique<MessageLog>();
    m_downloads = std::make_unique<RecordingFileDownloads>();
    m_content = std::make_unique<RecordingTemplateContent>();
    // The recording model has to know the folder in which the client installs and loads templates.
    m_content->setServerTemplateDir(templateDir());
    // Comes last, because the client takes the downloads and the content model that were made just
    // above.
    makeClient(NxCryptoLaunchManager::instance());
}

void TestRequestSourceTemplate::cleanup()
{
    // Goes first: the client uses the model, the downloads and the log that are released below.
    m_client.reset();
    // An abandoned verification may still run on the pool with the recording model.
    QThreadPool::globalInstance()->waitForDone();
    // Released after the pool has run dry, since a verification may still be reading it until
    // then.
    m_content.reset();
    m_downloads.reset();
    m_log.reset();
}

void TestRequestSourceTemplate::makeClient(NxCrypto &crypto, LaunchDomainManager *domains)
{
    // The old client is gone before its successor is built, so two clients never share the
    // recording model.
    m_client.reset();
    NxSDKRequestSourceInfo::Collaborators collaborators;
    collaborators.downloads = m_downloads->factory();
    collaborators.content = m_content.get();
    collaborators.settings = m_settings.get();
    // Looks at m_rename when a rename happens and not when the client is built, so a test may set
    // the function after init() has made the client.
    collaborators.rename = [this](const QString &from, const QString &to) {
        return m_rename ? m_rename(from, to) : TemplateFolders::renameFolder(from, to);
    };
    // The crypto object is passed on by reference, so it has to live as long as the client does; a
    // test with a local one must replace the client before it returns.
    m_client = std::make_unique<NxSDKRequestSourceInfo>(domains ? *domains : *m_domains, crypto, collaborators);
}

void TestRequestSourceTemplate::installOldTemplate()
{
    // The version "old" in the manifest is what later checks read to see that the template was
    // kept.
    QVERIFY(writeJson(at(templateDir(), "manifest.json"), {{"modules", QJsonObject()}, {"version", "old"}}));
    // The package name "tpl_old" differs from the one in the reply, so the check finds the
    // template outdated and goes on to the download.
    QVERIFY(writeJson(at(templateDir(), "version.json"), withMember(currentVersionJson(), "zipFileName", "tpl_old")));
}

bool TestRequestSourceTemplate::waitForFlowEnd()
{
    // The last log line of each way a sent check can end. A new ending needs its line here, or the
    // wait runs for its full minute and fails. A failed encryption is not listed, because it ends
    // inside requestSource() itself and its test does not wait.
    const QStringList ends = {"onExtractFinished relocated=", "extractSuccess=false", "success= false",
                              "result=invalid_package_name", "result=local_match", "result=invalid_data",
                              "result=network_error", "result=invalid_response", "result=server_error",
                              "result=decrypt_failed"};
    // Looks at the recorded lines as a whole. The log must therefore be cleared before a new
    // check, or the end of the previous one would be found at once.
    return QTest::qWaitFor(
        [this, &ends] {
            for (const QString &end : ends) {
                if (m_log->contains(end))
                    return true;
            }
            return false;
        },
        kWaitMs);
}

void TestRequestSourceTemplate::runCheck(const QJsonObject &script)
{
    // The script is copied to add the path, so callers give just the answer's fields.
    QJsonObject scripted = script;
    scripted.insert("path", kPath);
    QVERIFY(m_server.script(scripted));
    // Cleared right before the request, so the end line and the callbacks found later belong to
    // this check.
    m_log->clear();
    m_sink->clear();
    m_client->requestSource();
    QVERIFY(waitForFlowEnd());
}

QString TestRequestSourceTemplate::makeZip(const QString &name, const QMap<QString, QByteArray> &files)
{
    const QString source = m_env.path("zipsrc/" + name);
    // Files of an earlier archive with the same name would otherwise be packed again.
    QDir(source).removeRecursively();
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        if (!QDir().mkpath(QFileInfo(at(source, it.key())).absolutePath())
            || !TestEnvironment::writeFile(at(source, it.key()), it.value()))
            return QString();
    }
    // Lies in the folder the content host serves, so the archive can be fetched as its name plus
    // ".zip".
    const QString zip = m_env.path("cdn/" + name + ".zip");
    // The "a" command adds to an existing archive, which would keep entries of the previous one.
    QFile::remove(zip);
    // Run inside the source folder with "*", so the entries start at the files themselves and
    // carry no folder of the test in front.
    if (!run(QStringLiteral("7zz"), {"a", "-tzip", zip, "*"}, source))
        return QString();
    return zip;
}

QList<RecordingEventSink::Event> TestRequestSourceTemplate::callbacks() const
{
    QList<RecordingEventSink::Event> found;
    for (const RecordingEventSink::Event &event : m_sink->events()) {
        // Keeps the reports of a finished request and leaves out others, such as the load steps.
        // An event without a category compares as an empty string and is skipped.
        if (event.params.value("category").toString() == QLatin1String("request_callback"))
            found.append(event);
    }
    return found;
}

// ---- The decision ----

void TestRequestSourceTemplate::localTemplateDecision_data()
{
    QTest::addColumn<QJsonObject>("versionJson");
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<bool>("manifest");
    QTest::addColumn<bool>("current");

    const QJsonObject local = currentVersionJson();
    const QJsonObject reply = versionReply();
    QTest::newRow("all equal") << local << reply << true << true;
    // A trailing ".zip" is taken off the reply's name before it is compared, so both spellings
    // match "tpl_v3".
    QTest::newRow("reply name without .zip") << local << withMember(reply, "zipFileName", "tpl_v3") << true << true;
    // The suffix is matched by case: "tpl_v3.ZIP" keeps it and so differs from "tpl_v3".
    QTest::newRow(".ZIP keeps its suffix") << local << withMember(reply, "zipFileName", "tpl_v3.ZIP") << true << false;
    QTest::newRow("no templateId in the reply") << local << withMember(reply, "templateId", QJsonValue::Undefined) << true
                                                << false;
    // Two absent ids do not count as equal. Without an id the template is taken as outdated.
    QTest::newRow("no templateId anywhere") << withMember(local, "templateId", QJsonValue::Undefined)
                                            << withMember(reply, "templateId", QJsonValue::Undefined) << true << false;
    // The other fields agree, yet a template that came from the built-in fallback is replaced by
    // the server's.
    QTest::newRow("local fallback") << withMember(local, "source", "local_fallback") << reply << true << false;
    // The running build is 2345, so a template installed by another build is fetched anew even if
    // the server's data is unchanged.
    QTest::newRow("another build") << withMember(local, "launcherBuildVersion", "2346") << reply << true << false;
    QTest::newRow("another launcher version") << withMember(local, "launcherVersion", "1.2.7.2345") << reply << true
                                              << false;
    QTest::newRow("another hash") << local << withMember(reply, "manifestJsonHash", "other") << true << false;
    QTest::newRow("another template version") << local << withMember(reply, "templateVersion", "3.2") << true << false;
    // Both files are needed: a version file without its manifest does not make a usable template,
    // nor the other way round.
    QTest::newRow("no manifest.json") << local << reply << false << false;
    QTest::newRow("no version.json") << QJsonObject() << reply << true << false;
}

void TestRequestSourceTemplate::localTemplateDecision()
{
    QFETCH(QJsonObject, versionJson);
    QFETCH(QJsonObject, reply);
    QFETCH(bool, manifest);
    QFETCH(bool, current);
    // The decision takes the folder as an argument, so it is tested away from the real template
    // folder.
    const QString dir = m_env.path("decision");
    // Rows share the folder name, so files of the previous row have to go first.
    QDir(dir).removeRecursively();
    QVERIFY(QDir().mkpath(dir));
    if (manifest)
        QVERIFY(writeJson(at(dir, "manifest.json"), {{"modules", QJsonObject()}}));
    // An empty object in the data means that no version file is written at all.
    if (!versionJson.isEmpty())
        QVERIFY(writeJson(at(dir, "version.json"), versionJson));
    QCOMPARE(NxSDKRequestSourceInfo::isLocalTemplateCurrent(dir, reply), current);
}

void TestRequestSourceTemplate::localMatchLoads()
{
    QVERIFY(writeJson(at(templateDir(), "manifest.json"), {{"modules", QJsonObject()}}));
    QVERIFY(writeJson(at(templateDir(), "version.json"), currentVersionJson()));
    // Forgets earlier parses, so the single one counted below is caused by this check.
    m_content->clear();
    runCheck({{"payload", versionReply()}});
    // The server's time is logged with the match. The filter time test shows that the load uses
    // it.
    QVERIFY(m_log->contains("result=local_match serverCurrentTimeMs= 1234567"));
    // A match parses the template already on disk and starts no download.
    QCOMPARE(m_content->parses().size(), 1);
    QVERIFY(m_downloads->tasks().isEmpty());
    const QList<RecordingEventSink::Event> reported = callbacks();
    // One successful report with code 0, although nothing was installed.
    QCOMPARE(reported.size(), 1);
    QCOMPARE(reported.first().params.value("code").toInt(), 0);

    // Reported in order: the request, load steps 80 and 85.
    QStringList steps;
    // Events that carry no load step, such as the request's own report, are passed over and do not
    // disturb the order.
    for (const RecordingEventSink::Event &event : m_sink->events()) {
        if (event.params.contains("load_step"))
            steps.append(event.params.value("load_step").toString());
    }
    QCOMPARE(steps, QStringList({"80", "85"}));
}

void TestRequestSourceTemplate::requestBody()
{
    const int before = m_server.received(kPath).size();
    // A payload that is not JSON ends the flow right after the exchange. What counts here is the
    // request, which the double has recorded by then.
    runCheck({{"payload", "not json"}});
    const QJsonArray received = m_server.received(kPath);
    QCOMPARE(received.size(), before + 1);
    const QJsonObject entry = received.last().toObject();
    // The double notes a problem with the request in "error"; its text is shown before the
    // comparisons below could fail with less to say.
    QVERIFY2(!entry.contains("error"), qPrintable(entry.value("error").toString()));
    // The plain text is compared character by character, with line breaks, four spaces and the
    // order of the fields. Parsing it as JSON would not notice a change of layout. Both values are
    // filled in by one arg() call, so a "%" in the first is not taken for a marker.
    const QString expected = QStringLiteral("{\n    \"appId\":\"veld\",\n    \"clientIp\":\"%1\",\n"
                                            "    \"udid\":\"%2\",\n    \"launchPlatform\":\"official\"\n}")
                                 .arg(CommonSDKTools::userip(), CommonSDKTools::udid());
    QCOMPARE(entry.value("plain").toString(), expected);
    QJsonArray headers = entry.value("headers").toArray();
    QStringList names;
    // Headers are recorded as pairs of name and value. The names are lowered because their case
    // has no meaning.
    for (const QJsonValue &header : headers)
        names.append(header.toArray().at(0).toString().toLower());
    QVERIFY(names.contains("x-launch-version"));
    QVERIFY(names.contains("x-game-version"));

    // Quotes and a backslash in the values have to be escaped. Parsing the body must succeed and
    // give back exactly the text that was put in.
    const QByteArray odd = NxSDKRequestSourceInfo::templateVersionBody("1.2.3.4\"\\", "u\"d");
    QJsonParseError error{};
    const QJsonObject parsed = QJsonDocument::fromJson(odd, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(parsed.value("clientIp").toString(), QStringLiteral("1.2.3.4\"\\"));
    QCOMPARE(parsed.value("udid").toString(), QStringLiteral("u\"d"));
}

// ---- The reply ----

void TestRequestSourceTemplate::replyTable_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QJsonObject>("script");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("qtCode");
    QTest::addColumn<QString>("line");

    // The one row with a "qt_code": this report has a Qt network error to pass on besides its own
    // code.
    QTest::newRow("refused port") << true << QJsonObject() << 96 << true << "result=network_error code=";
    QTest::newRow("not JSON") << false << QJsonObject{{"body", "<html>busy</html>"}} << 97 << false
                              << "result=invalid_response reason=not_object";
    // The payload is in order, so the server's code alone stops the flow. It is reported
    // unchanged, as 7.
    QTest::newRow("code 7") << false << QJsonObject{{"code", 7}, {"payload", versionReply()}} << 7 << false
                            << "result=server_error code= 7";
    // Code 95 stands for both a damaged reply and one made for another request's nonce; the two
    // rows differ in the cause and not in the report.
    QTest::newRow("undecryptable") << false << QJsonObject{{"payload", versionReply()}, {"tov", "flip"}} << 95
                                   << false << "result=decrypt_failed code=";
    QTest::newRow("signed over another nonce") << false
                                               << QJsonObject{{"payload", versionReply()}, {"tov", "other-nonce"}}
                                               << 95 << false << "result=decrypt_failed code=";
    // The exchange itself succeeded, so the report says 0. The array is turned down in the step
    // after it, and no download starts.
    QTest::newRow("payload not an object") << false << QJsonObject{{"payload", "[1, 2]"}} << 0 << false
                                           << "result=invalid_data";
}

void TestRequestSourceTemplate::replyTable()
{
    QFETCH(bool, refused);
    QFETCH(QJsonObject, script);
    QFETCH(int, code);
    QFETCH(bool, qtCode);
    QFETCH(QString, line);
    if (refused) {
        // The refusing domains need a client of their own. The double sees no request then, so no
        // script is set and the steps of runCheck() are repeated without it.
        makeClient(NxCryptoLaunchManager::instance(), m_refusedDomains.get());
        m_log->clear();
        m_sink->clear();
        m_client->requestSource();
        QVERIFY(waitForFlowEnd());
    } else {
        runCheck(script);
    }
    QVERIFY2(m_log->contains(line), qPrintable(m_log->messages().join('\n')));
    const QList<RecordingEventSink::Event> reported = callbacks();
    // A failed check reports exactly once, so statistics do not count it twice.
    QCOMPARE(reported.size(), 1);
    QCOMPARE(reported.first().params.value("sub_category").toString(), QStringLiteral("launcher_resource"));
    QCOMPARE(reported.first().params.value("code").toInt(), code);
    // Checks the presence of the key, since an absent number would read as 0.
    QCOMPARE(reported.first().params.contains("qt_code"), qtCode);
    QVERIFY(m_downloads->tasks().isEmpty());

    // The flow has ended: the next check is sent.
    m_log->clear();
    m_client->requestSource();
    // A flow that ended without lifting its in-flight mark would make this second call skip.
    QVERIFY(!m_log->contains("requestSource skipped"));
    // The second check is waited for too, so it does not run on into cleanup().
    QVERIFY(waitForFlowEnd());
}

void TestRequestSourceTemplate::envelopeFailure()
{
    // With this crypto the request cannot be sealed, so the flow ends before something is sent.
    NoKeyCrypto noKey;
    makeClient(noKey);
    const int before = m_server.received(kPath).size();
    m_sink->clear();
    m_client->requestSource();
    // Checked without waiting: the failure is logged before requestSource() returns.
    QVERIFY(m_log->contains("result=encrypt_failed error="));
    QCOMPARE(m_server.received(kPath).size(), before);
    const QList<RecordingEventSink::Event> reported = callbacks();
    QCOMPARE(reported.size(), 1);
    // A failed encryption has a code of its own and no "qt_code", because the network was not
    // involved.
    QCOMPARE(reported.first().params.value("code").toInt(), 99);
    QVERIFY(!reported.first().params.contains("qt_code"));
    // Not left in flight: the next call tries again.
    m_log->clear();
    m_client->requestSource();
    QVERIFY(m_log->contains("result=encrypt_failed error="));
    // The client holds a reference to the local crypto object, so it is replaced before that
    // object goes out of scope.
    makeClient(NxCryptoLaunchManager::instance());
}

void TestRequestSourceTemplate::secondRequestWhileRunning()
{
    const int before = m_server.received(kPath).size();
    // The delayed answer keeps the first check in flight while the second is asked. The empty
    // array then ends the flow without a download.
    QVERIFY(m_server.script({{"path", kPath}, {"payload", "[]"}, {"delay_ms", 1500}}));
    m_client->requestSource();
    m_client->requestSource();
    QVERIFY(m_log->contains("[NxSDKRequestSourceInfo] requestSource skipped, update in flight"));
    QVERIFY(waitForFlowEnd());
    // The second call is dropped and not queued: one request has arrived after the flow has ended.
    QCOMPARE(m_server.received(kPath).size(), before + 1);
}

// ---- The package ----

void TestRequestSourceTemplate::install_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<QStringList>("files"); // "path=content"
    QTest::addColumn<QString>("damage");    // "", "truncate", "link"
    QTest::addColumn<QString>("installed"); // the manifest version in "template" afterwards
    QTest::addColumn<bool>("reloaded");

    // Each entry is a file name and its content, split at the first "=". The version put in for %1
    // later shows which manifest was installed.
    const QString manifest = R"(manifest.json={"modules":{},"version":"%1","templateId":5})";
    QTest::newRow("manifest at the top") << "tpl_top" << QStringList{manifest.arg("top"), "img/bg.png=png"}
                                         << "" << "top" << true;
    // The manifest may lie in a folder with the package's name. That folder then becomes the
    // template, and "other" is left out.
    QTest::newRow("folder named after the package")
        << "tpl_named" << QStringList{"tpl_named/" + manifest.arg("named"), "other/readme.txt=x"} << "" << "named"
        << true;
    // Both "game" and "game_main" begin "game_main_v2". The longer one wins, so the manifest with
    // version "long" is installed.
    QTest::newRow("longest folder that begins the name")
        << "game_main_v2" << QStringList{"game/" + manifest.arg("short"), "game_main/" + manifest.arg("long")} << ""
        << "long" << true;
    // The archive unpacks but holds no template. The old one stays in place and is loaded again.
    QTest::newRow("no manifest.json") << "tpl_empty" << QStringList{"img/bg.png=png"} << "" << "old" << true;
    // Unpacking fails, so the old template stays and is not even loaded again.
    QTest::newRow("truncated zip") << "tpl_cut" << QStringList{manifest.arg("cut"), "big.bin=" + QString(40000, 'q')}
                                   << "truncate" << "old" << false;
    // A link in the package spoils all of it: the manifest beside it is fine and is still not
    // installed.
    QTest::newRow("link entry") << "tpl_link" << QStringList{manifest.arg("link")} << "link" << "old" << true;
    // A name that leads out of the folder is refused before the download begins.
    QTest::newRow("package name with a path") << "../x" << QStringList{manifest.arg("x")} << "" << "old" << false;
}

void TestRequestSourceTemplate::install()
{
    QFETCH(QString, package);
    QFETCH(QStringList, files);
    QFETCH(QString, damage);
    QFETCH(QString, installed);
    QFETCH(bool, reloaded);
    installOldTemplate();
    // The archive needs an ordinary file name on the content host, while the reply goes on naming
    // "../x.zip".
    const QString zipName = package == QLatin1String("../x") ? QStringLiteral("x") : package;
    QMap<QString, QByteArray> contents;
    for (const QString &file : files)
        contents.insert(file.section('=', 0, 0), file.section('=', 1).toUtf8());
    const QString zip = makeZip(zipName, contents);
    QVERIFY(!zip.isEmpty());
    if (damage == QLatin1String("truncate")) {
        // A zip keeps its directory at the end, so the first half of the file lacks it and cannot
        // be unpacked properly.
        const QByteArray whole = TestEnvironment::readFile(zip);
        QVERIFY(TestEnvironment::writeFile(zip, whole.left(whole.size() / 2)));
    } else if (damage == QLatin1String("link")) {
        // A zip entry that 7zz restores as a symbolic link to a file outside the package.
        const QString script = QStringLiteral(
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1], 'a')\n"
            "info = zipfile.ZipInfo('img/escape')\n"
            "info.create_system = 3\n"
            "info.external_attr = (0o120777 << 16)\n"
            "z.writestr(info, '/etc/hostname')\n"
            "z.close()\n");
        QVERIFY(run(TestEnvironment::python(), {"-c", script, zip}, m_env.root()));
    }
    m_content->clear();
    QJsonObject reply = versionReply();
    reply.insert("zipFileName", package + ".zip");
    // Points to the archive just made. For the path row it differs from the package name, so the
    // name alone decides the refusal.
    reply.insert("cdnPath", m_host.url(zipName + ".zip"));
    // What a consistent server says of the package it names.
    reply.insert("templateId", 5);
    // For rows that keep the old template this is "old". The stamp and the local match are then
    // not checked, so the value has no effect there.
    reply.insert("templateVersion", installed);
    runCheck({{"payload", reply}});

    QCOMPARE(readJson(at(templateDir(), "manifest.json")).value("version").toString(), installed);
    QCOMPARE(!m_content->parses().isEmpty(), reloaded);
    // Refused by name: nothing was downloaded, and the settings are not looked at in this branch.
    if (package == QLatin1String("../x")) {
        QVERIFY(m_log->contains("result=invalid_package_name"));
        QVERIFY(m_downloads->tasks().isEmpty());
        QVERIFY(!QFileInfo::exists(m_env.path("appdata/x.zip")));
    } else {
        QCOMPARE(m_downloads->tasks().size(), 1);
        // The archive is saved in the application-data folder under the package's name.
        QCOMPARE(m_downloads->tasks().first().savePath, at(appData(), zipName + ".zip"));
        // The download starts from the beginning and does not continue a partial file of an
        // earlier try.
        QVERIFY(!m_downloads->tasks().first().supportResume);
        // Holds for the failed installations too: the name is stored even if the package is then
        // turned down.
        QCOMPARE(m_settings->resourceDirName(), package);
    }
    // The version file is written for a new template. If the old one stayed, there is nothing new
    // to stamp.
    if (installed != QLatin1String("old")) {
        const QJsonObject stamp = readJson(at(templateDir(), "version.json"));
        QCOMPARE(stamp.value("source").toString(), QStringLiteral("backend"));
        // Stored without ".zip", the form in which the next version check compares it.
        QCOMPARE(stamp.value("zipFileName").toString(), package);
        QCOMPARE(stamp.value("manifestJsonHash").toString(), kHash);
        QCOMPARE(stamp.value("templateId").toInt(), 5);
        QCOMPARE(stamp.value("templateVersion").toString(), installed);
        // These manifests name no schema version, and the stamp records 1 for them.
        QCOMPARE(stamp.value("schemaVersion").toInt(), 1);
        QCOMPARE(stamp.value("launcherVersion").toString(), QStringLiteral("1.2.8.2345"));
        QCOMPARE(stamp.value("launcherBuildVersion").toString(), QStringLiteral("2345"));
        QCOMPARE(stamp.value("fallbackVersion").toInt(), m_content->launcherConfig().fallbackVersion());
        const qint64 extractedAt = qint64(stamp.value("extractedAt").toDouble());
        // The time of unpacking cannot be known exactly, so it may lie up to ten minutes from now.
        QVERIFY(qAbs(QDateTime::currentMSecsSinceEpoch() - extractedAt) < 600000);
        // Now current: the same reply is a local match.
        QVERIFY(NxSDKRequestSourceInfo::isLocalTemplateCurrent(templateDir(), reply));
    }
    // However the installation ended, the package and the working folders are gone.
    QCOMPARE(templateWorkLeft(), QStringList{"template"});
    // Asks for the link itself, because an existence check would follow it to its target.
    QVERIFY(!QFileInfo(at(templateDir(), "img/escape")).isSymLink());
}

void TestRequestSourceTemplate::backupFailureKeepsOldTemplate()
{
    installOldTemplate();
    // The old template holds a link, which the copy refuses; its rename to ".old" fails too.
    QVERIFY(QFile::link(QStringLiteral("/etc/hostname"), at(templateDir(), "link")));
    // Refuses just the move to the ".old" name. Other renames are real, so the failure is limited
    // to the backup.
    m_rename = [](const QString &from, const QString &to) {
        return to.endsWith(QLatin1String(".old")) ? false : TemplateFolders::renameFolder(from, to);
    };
    QVERIFY(!makeZip("tpl_new", {{"manifest.json", R"({"modules":{},"version":"new"})"}}).isEmpty());
    QJsonObject reply = withMember(versionReply(), "zipFileName", "tpl_new.zip");
    reply.insert("cdnPath", m_host.url("tpl_new.zip"));
    runCheck({{"payload", reply}});
    // With neither rename nor copy possible there is no backup, and the new template must not
    // replace the old one without it. The old one is loaded again and the unpacked package is
    // removed.
    QVERIFY(m_log->contains("backup old template failed:"));
    QCOMPARE(readJson(at(templateDir(), "manifest.json")).value("version").toString(), QStringLiteral("old"));
    QVERIFY(!m_content->parses().isEmpty());
    QCOMPARE(templateWorkLeft(), QStringList{"template"});
}

void TestRequestSourceTemplate::swap_data()
{
    QTest::addColumn<QString>("refuse");  // renames refused: "all", "ready", "backup"
    QTest::addColumn<QString>("linkIn");  // "ready", "target" or "": where a link stops the copy
    QTest::addColumn<bool>("swapped");
    QTest::addColumn<QString>("inPlace"); // the marker file under the target afterwards

    // Where a folder cannot be renamed, its content is copied. With no link in the way that
    // succeeds, and the new template is in place.
    QTest::newRow("renames refused, copied instead") << "all" << "" << true << "new";
    // The backup succeeds first and then the new folder can be neither moved nor copied, so the
    // old one has to be brought back from its backup.
    QTest::newRow("new template cannot move") << "ready" << "ready" << false << "old";
    // Fails one step earlier, so the target is not touched and there is nothing to bring back.
    QTest::newRow("old template cannot be backed up") << "backup" << "target" << false << "old";
}

void TestRequestSourceTemplate::swap()
{
    QFETCH(QString, refuse);
    QFETCH(QString, linkIn);
    QFETCH(bool, swapped);
    QFETCH(QString, inPlace);
    const QString ready = at(appData(), "template.tmp");
    const QString target = at(appData(), "template");
    // Each folder holds one marker file, "new" or "old", which later tells whose content lies
    // under the target.
    QVERIFY(QDir().mkpath(ready) && TestEnvironment::writeFile(at(ready, "new"), "n"));
    QVERIFY(QDir().mkpath(target) && TestEnvironment::writeFile(at(target, "old"), "o"));
    // The copy refuses links, so a link in one folder blocks the second way for that folder alone.
    if (!linkIn.isEmpty())
        QVERIFY(QFile::link("/etc/hostname", at(linkIn == "ready" ? ready : target, "link")));
    int refused = 0;
    const TemplateFolders::Rename rename = [&](const QString &from, const QString &to) {
        // "ready" is recognised by its source and "backup" by its destination, so moving the old
        // template back from ".old" is still allowed in the "ready" row.
        const bool no = refuse == QLatin1String("all") || (refuse == QLatin1String("ready") && from == ready)
                        || (refuse == QLatin1String("backup") && to.endsWith(QLatin1String(".old")));
        if (no) {
            ++refused;
            return false;
        }
        return TemplateFolders::renameFolder(from, to);
    };
    QCOMPARE(TemplateFolders::swapDirIntoPlace(ready, target, rename), swapped);
    QVERIFY(QFileInfo::exists(at(target, inPlace)));
    // The other marker must be gone: a swap replaces the folder and does not mix the two contents.
    QCOMPARE(QFileInfo::exists(at(target, inPlace == "new" ? "old" : "new")), false);
    // No backup stays behind, whether the swap succeeded or was undone.
    QVERIFY(!QFileInfo::exists(target + ".old"));
    // A refused rename is tried again several times before the copy is used. With single attempts
    // the count would stay far below eight.
    QVERIFY(refused >= 8);
    // After a copy the source still exists and has to be removed by the swap itself.
    if (refuse == QLatin1String("all"))
        QVERIFY(!QFileInfo::exists(ready));
    // If the backup fails, the new template is left where it was, for the caller to deal with.
    if (refuse == QLatin1String("backup"))
        QVERIFY(QFileInfo::exists(at(ready, "new")));
}

void TestRequestSourceTemplate::rewrite()
{
    // Holds the older spelling with underscores on two levels, an unknown top-level key, an
    // unknown module, an item that is no object and a null module, so one pass covers the
    // rewrite's cases.
    const QJsonObject manifest{
        {"extra", "dropped"},
        {"version", "9.9"},
        {"i18n", QJsonObject{{"supportedLangs", QJsonArray{"en_US"}}}},
        {"modules",
         QJsonObject{{"recharge_entry", QJsonObject{{"en_US", QJsonArray()}}},
                     {"social_media",
                      QJsonObject{{"en_US", QJsonArray{QJsonObject{{"name", "x"}, {"share_url", "https://s"},
                                                                   {"icon", QJsonObject{{"qrcode_cdn", "https://q"}}}},
                                                       "not an item"}}}},
                     {"unknown", 1},
                     {"main_thumbnail", QJsonArray{QJsonObject{{"langs", QJsonObject()}}}},
                     {"active", QJsonArray()},
                     {"info", QJsonValue::Null}}}};
    const QString path = m_env.path("rewrite/manifest.json");
    QVERIFY(writeJson(path, manifest));
    // Changes the file in place and returns the facts the version stamp is built from.
    const TemplateManifestRewrite::ManifestFacts facts = TemplateManifestRewrite::rewriteManifest(path);
    // The input names no schema version, yet 2 is reported here and written into the file below.
    QCOMPARE(facts.schemaVersion, 2);
    // An absent template id is reported as -1 and goes into the stamp with that value.
    QCOMPARE(facts.templateId, -1);
    QCOMPARE(facts.version, QStringLiteral("9.9"));

    const QByteArray text = TestEnvironment::readFile(path);
    const QJsonObject written = QJsonDocument::fromJson(text).object();
    // "extra" is dropped and "schemaVersion" added. QJsonObject keeps its keys sorted, so the list
    // can be compared directly.
    QCOMPARE(written.keys(), QStringList({"i18n", "modules", "schemaVersion", "version"}));
    QCOMPARE(written.value("schemaVersion").toInt(), 2);
    const QJsonObject modules = written.value("modules").toObject();
    // Module names change to camel case. "unknown" and the null "info" are gone, while the empty
    // "active" array remains.
    QCOMPARE(modules.keys(), QStringList({"active", "mainThumbnail", "rechargeEntry", "socialMedia"}));
    const QJsonArray social = modules.value("socialMedia").toObject().value("en_US").toArray();
    // The text "not an item" becomes an empty object and is not removed, so the items keep their
    // number and positions.
    QCOMPARE(social.size(), 2);
    const QJsonObject item = social.at(0).toObject();
    // The keys inside an item are renamed as well, down to the nested icon, and the old spelling
    // does not remain beside the new one.
    QCOMPARE(item.value("shareUrl").toString(), QStringLiteral("https://s"));
    QVERIFY(!item.contains("share_url"));
    QCOMPARE(item.value("icon").toObject().value("qrcodeCdn").toString(), QStringLiteral("https://q"));
    QVERIFY(!item.value("icon").toObject().contains("qrcode_cdn"));
    QCOMPARE(social.at(1).toObject(), QJsonObject());

    // The stamp written beside it.
    TemplateManifestRewrite::VersionStamp stamp;
    // The other fields keep their defaults, which shows that the ten keys are written even when
    // they have no value.
    stamp.zipFileName = "p";
    const QJsonObject version = TemplateManifestRewrite::versionJson(facts, stamp);
    QCOMPARE(version.value("schemaVersion").toInt(), 2);
    QCOMPARE(version.value("templateId").toInt(), -1);
    QCOMPARE(version.keys().size(), 10);
}

// ---- Loading ----

void TestRequestSourceTemplate::loadManifest(const QJsonObject &manifest, const QJsonObject &versionJson)
{
    QVERIFY(writeJson(at(templateDir(), "manifest.json"), manifest));
    // With an empty object no version file is written, but one that already exists is not removed
    // either.
    if (!versionJson.isEmpty())
        QVERIFY(writeJson(at(templateDir(), "version.json"), versionJson));
}

void TestRequestSourceTemplate::loadSchema1SignalsAtOnce()
{
    // The three results answer, in this order, a schema 1 parse, a schema 2 parse without
    // verification and one with it.
    m_content->setResults(resultWithInfo("en_US", "one"), {}, {});
    loadManifest({{"modules", QJsonObject{{"info", QJsonObject()}}}}, currentVersionJson());
    QSignalSpy updated(m_client.get(), &RequestSourceClient::updateResource);
    m_client->loadSourceInfo(QString());
    // The signal has come by the time the call returns: schema 1 has no verification to wait for.
    QCOMPARE(updated.size(), 1);
    QCOMPARE(m_client->getInfos("en_US").first().content, QStringLiteral("one"));
    QCOMPARE(m_content->parses().last().schema2, false);
}

void TestRequestSourceTemplate::loadSchema2VerifiesThenSignals()
{
    // The verified result is held back, so there is time to look at the state before it.
    m_content->setResults({}, resultWithInfo("en_US", "unverified"), resultWithInfo("en_US", "verified"), 300);
    loadManifest({{"schemaVersion", 2}, {"modules", QJsonObject()}}, currentVersionJson());
    QSignalSpy updated(m_client.get(), &RequestSourceClient::updateResource);
    m_client->loadSourceInfo(QString());
    // The unverified content can already be read through the accessors, but the views are not told
    // until the verification is done.
    QCOMPARE(updated.size(), 0);
    QCOMPARE(m_client->getInfos("en_US").first().content, QStringLiteral("unverified"));
    QVERIFY(updated.wait(kWaitMs));
    QCOMPARE(m_client->getInfos("en_US").first().content, QStringLiteral("verified"));
    // Gives a possible second signal time to arrive, because the content must be announced once.
    QTest::qWait(50);
    QCOMPARE(updated.size(), 1);
    const QList<RecordingTemplateContent::Parse> parses = m_content->parses();
    QCOMPARE(parses.size(), 2);
    // The first parse runs without touching the assets; the second checks them against the
    // template folder.
    QCOMPARE(parses.at(0).verifyAssets, false);
    QCOMPARE(parses.at(1).verifyAssets, true);
    QCOMPARE(parses.at(1).assetBaseDir, templateDir());
}

void TestRequestSourceTemplate::loadLocalFallbackIsNotVerified()
{
    m_content->setResults({}, resultWithInfo("en_US", "unverified"), resultWithInfo("en_US", "verified"));
    loadManifest({{"schemaVersion", 2}, {"modules", QJsonObject()}},
                 withMember(currentVersionJson(), "source", "local_fallback"));
    QSignalSpy updated(m_client.get(), &RequestSourceClient::updateResource);
    m_client->loadSourceInfo(QString());
    // A signal from a verification would have arrived by now, since its result is not held back
    // here.
    QTest::qWait(300);
    QCOMPARE(updated.size(), 0);
    // One parse and no signal: a fallback template is shown as it is, and the caller has to know
    // that it will not be told.
    QCOMPARE(m_content->parses().size(), 1);
    QCOMPARE(m_client->getInfos("en_US").first().content, QStringLiteral("unverified"));
}

void TestRequestSourceTemplate::secondLoadMakesFirstStale()
{
    // The delay keeps the first verification busy while the second load starts.
    m_content->setResults({}, resultWithInfo("en_US", "unverified"), {}, 400);
    // The tag in the manifest decides the verified result, so it can be told which load a result
    // belongs to.
    m_content->setVerifiedFor("first", resultWithInfo("en_US", "first"));
    m_content->setVerifiedFor("second", resultWithInfo("en_US", "second"));
    QSignalSpy updated(m_client.get(), &RequestSourceClient::updateResource);
    loadManifest({{"schemaVersion", 2}, {"modules", QJsonObject{{"tag", "first"}}}}, currentVersionJson());
    m_client->loadSourceInfo(QString());
    // Overwrites the file the first load has already read; its verification is now out of date.
    loadManifest({{"schemaVersion", 2}, {"modules", QJsonObject{{"tag", "second"}}}}, currentVersionJson());
    m_client->loadSourceInfo(QString());
    QVERIFY(updated.wait(kWaitMs));
    // Both verifications have ended after this, and the wait below lets a late result reach the
    // client if one was posted.
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(100);
    // One signal, with the content of the second load: an older result must not overwrite a newer
    // one, whatever order they finish in.
    QCOMPARE(updated.size(), 1);
    QCOMPARE(m_client->getInfos("en_US").first().content, QStringLiteral("second"));
    QCOMPARE(m_log->messagesWith("result=applied generation=").size(), 1);
    // The first result never counts: dropped as stale or never delivered.
    for (const QString &line : m_log->messagesWith("result=stale generation="))
        QVERIFY(!line.isEmpty());
}

void TestRequestSourceTemplate::loadWithoutLanguagesUsesZhCn()
{
    // The manifest lists no languages, so "zh_CN" alone is parsed. The second half of the test
    // shows that a given list is used as it stands.
    loadManifest({{"schemaVersion", 2}, {"modules", QJsonObject()}}, QJsonObject());
    m_content->clear();
    m_client->loadSourceInfo(QString());
    QCOMPARE(m_content->parses().size(), 1);
    QCOMPARE(m_content->parses().first().langs, QStringList{"zh_CN"});

    loadManifest({{"schemaVersion", 2}, {"i18n", QJsonObject{{"supportedLangs", QJsonArray{"en_US", "ja_JP"}}}},
                  {"modules", QJsonObject()}},
                 QJsonObject());
    // Forgets the parses of the first half, so first() below belongs to the second load.
    m_content->clear();
    m_client->loadSourceInfo(QString());
    QCOMPARE(m_content->parses().first().langs, QStringList({"en_US", "ja_JP"}));
}

void TestRequestSourceTemplate::filterTimeIsServerTimeElseNow()
{
    // No version reply has been received by this client, so the current time has to serve as
    // filter time.
    loadManifest({{"schemaVersion", 2}, {"modules", QJsonObject()}}, withMember(currentVersionJson(), "source", "x"));
    m_content->clear();
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    m_client->loadSourceInfo(QString());
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    // The clock is read before and after the call, and the filter time must lie between the two.
    // The first parse is used because a verification may add another.
    QVERIFY(m_content->parses().first().filterTimeMs >= before);
    QVERIFY(m_content->parses().first().filterTimeMs <= after);

    // The version reply's server time, through a local match.
    QVERIFY(writeJson(at(templateDir(), "version.json"), withMember(currentVersionJson(), "schemaVersion", 2)));
    m_content->clear();
    runCheck({{"payload", versionReply()}});
    // The load uses the server's time as it came in the reply, so a wrong local clock does not
    // decide which content is shown.
    QCOMPARE(m_content->parses().first().filterTimeMs, qint64(1234567));
}

// ---- Accessors ----

void TestRequestSourceTemplate::listsAreExactPerLanguage()
{
    TemplateManifestParseResult result = resultWithInfo("en_US", "info");
    // Each list gets its own text, so an accessor that reads the wrong list is noticed.
    result.announcements.insert("en_US", {DisplayTextInfo{"t", "a", "l", "d"}});
    result.actives.insert("en_US", {DisplayTextInfo{"", "act", "", ""}});
    result.carousels.insert("en_US", {CarouselItem{"c", "l", "m", "k"}});
    SocialMediaItem social;
    social.name = "x";
    result.socialMedia.insert("en_US", {social});
    result.rechargeJumpLinks.insert("en_US", "https://pay");
    result.rechargeLangs.insert("en_US");
    // Listed as a language with a recharge entry but given no link.
    result.rechargeLangs.insert("ko_KR");
    m_content->setResults(result, {}, {});
    loadManifest({{"modules", QJsonObject()}}, QJsonObject());
    m_client->loadSourceInfo(QString());

    QCOMPARE(m_client->getInfos("en_US").size(), 1);
    QCOMPARE(m_client->getAnnouncements("en_US").first().content, QStringLiteral("a"));
    QCOMPARE(m_client->getActives("en_US").first().content, QStringLiteral("act"));
    QCOMPARE(m_client->getCarouselItems("en_US").first().link, QStringLiteral("k"));
    QCOMPARE(m_client->getSocialMediaItems("en_US").first().name, QStringLiteral("x"));
    QCOMPARE(m_client->getRechargeJumpLink("en_US"), QStringLiteral("https://pay"));
    // The presence of an entry follows the set of languages and not the links, so "ko_KR" has an
    // entry while its link is empty.
    QVERIFY(m_client->hasRechargeJumpLink("ko_KR"));
    QCOMPARE(m_client->getRechargeJumpLink("ko_KR"), QString());

    // A language without content gives empty lists and not those of another language. "en" does
    // not find "en_US" either.
    QVERIFY(m_client->getInfos("ja_JP").isEmpty());
    QVERIFY(m_client->getAnnouncements("ja_JP").isEmpty());
    QVERIFY(m_client->getActives("en").isEmpty());
    QVERIFY(m_client->getCarouselItems("ja_JP").isEmpty());
    QVERIFY(m_client->getSocialMediaItems("ja_JP").isEmpty());
    QVERIFY(!m_client->hasRechargeJumpLink("ja_JP"));
    QVERIFY(m_log->contains("getSocialMediaItems not exist: ja_JP"));
}

void TestRequestSourceTemplate::thumbnail_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("local");      // in the template; "" for no thumbnail
    QTest::addColumn<QString>("still");
    QTest::addColumn<QStringList>("onDisk");  // files present in the template folder
    QTest::addColumn<QString>("config");     // "", "none" (not loaded), or the language's built-in local
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("expectLocal"); // "@" + name: the template's file
    QTest::addColumn<QString>("expectStill");
    QTest::addColumn<bool>("fallback");

    // The general built-in picture, used when neither the template nor the language has one that
    // can be opened.
    const QString generic = QStringLiteral(":/images/imgs/background/main_thumbnail.png");
    QTest::newRow("template file present") << "image" << "bg.png" << "" << QStringList{"bg.png"} << generic
                                           << "en_US" << "@bg.png" << "" << false;
    // The manifest still names the file, but it is no longer on disk. The existence is thus
    // checked when the thumbnail is asked for, and the built-in picture takes its place.
    QTest::newRow("deleted after install") << "image" << "bg.png" << "" << QStringList() << generic << "en_US"
                                           << generic << "" << true;
    // A lacking still does not spoil the video: its path is left empty and the answer is no
    // fallback.
    QTest::newRow("video without its still") << "video" << "clip.mp4" << "still.png" << QStringList{"clip.mp4"}
                                             << generic << "en_US" << "@clip.mp4" << "" << false;
    QTest::newRow("video with its still") << "video" << "clip.mp4" << "still.png"
                                          << QStringList{"clip.mp4", "still.png"} << generic << "en_US"
                                          << "@clip.mp4" << "@still.png" << false;
    // The configured picture cannot be found either, so the general one is the last step.
    QTest::newRow("no per-language built-in image") << "image" << "" << "" << QStringList() << "missing.png"
                                                    << "de_DE" << generic << "" << true;
    // The template's file is absent and there is no configuration to take a picture from. The
    // answer is empty and not marked as a fallback.
    QTest::newRow("configuration not loaded") << "image" << "bg.png" << "" << QStringList() << "none" << "en_US"
                                              << "" << "" << false;
}

void TestRequestSourceTemplate::thumbnail()
{
    QFETCH(QString, type);
    QFETCH(QString, local);
    QFETCH(QString, still);
    QFETCH(QStringList, onDisk);
    QFETCH(QString, config);
    QFETCH(QString, lang);
    QFETCH(QString, expectLocal);
    QFETCH(QString, expectStill);
    QFETCH(bool, fallback);
    // For "none" the model's configuration is left unloaded, which is the state under test.
    if (config != QLatin1String("none")) {
        // The environment named as fallback is the single one defined, so the language's entry is
        // found without further settings.
        const QString xml = QStringLiteral(
                                "<LauncherConfig version=\"1\" fallbackVersion=\"4\"><FallbackContent "
                                "fallbackEnv=\"test\"><Env name=\"test\"><Lang code=\"%1\"><MainThumbnail><Item "
                                "local=\"%2\"/></MainThumbnail></Lang></Env></FallbackContent></LauncherConfig>")
                                .arg(lang, config);
        QVERIFY(TestEnvironment::writeFile(m_env.path("config.xml"), xml.toUtf8()));
        QVERIFY(m_content->loadConfig(m_env.path("config.xml")));
    }
    TemplateManifestParseResult result;
    // An empty name means that the manifest has no thumbnail for the language at all, which
    // differs from one whose file is gone.
    if (!local.isEmpty()) {
        MainThumbnail thumbnail;
        thumbnail.type = type;
        thumbnail.local = local;
        thumbnail.stillLocal = still;
        result.mainThumbnails.insert(lang, thumbnail);
    }
    m_content->setResults(result, {}, {});
    loadManifest({{"modules", QJsonObject()}}, QJsonObject());
    // Written after the manifest, because that step creates the template folder.
    for (const QString &file : onDisk)
        QVERIFY(TestEnvironment::writeFile(at(templateDir(), file), "asset"));
    m_client->loadSourceInfo(QString());

    // The "@" stands for the template folder, so the data rows need not build its path.
    const auto expected = [](const QString &value) {
        return value.startsWith('@') ? at(templateDir(), value.mid(1)) : value;
    };
    const MainThumbnail answer = m_client->getMainThumbnail(lang, QStringLiteral("trace-1"));
    QCOMPARE(answer.local, expected(expectLocal));
    QCOMPARE(answer.stillLocal, expected(expectStill));
    QCOMPARE(answer.fallback, fallback);
    // The type is compared where the template's own file is expected. A fallback picture brings
    // its own type, and an empty answer has none to compare.
    if (!fallback && !expectLocal.isEmpty())
        QCOMPARE(answer.type, type);
}

QTEST_MAIN(TestRequestSourceTemplate)
#include "tst_requestsource_template.moc"
