/*
 * Runs the content template loader on a scratch data folder and checks when it keeps the template
 * on disk, when it replaces it with a fallback made from the launcher configuration, and what it
 * clears away beside it. A test puts version.json and manifest.json in place, calls
 * ensureTemplate(), and then reads the result back from disk, while recorded log lines tell which
 * branch was taken. The configuration is loaded once and shared, but the folders are new for every
 * test. The start-up test works on the process-wide configuration and needs it still unloaded, so
 * the other tests stay away from that instance.
 */
#include "Content/contentstartup.h"
#include "Content/contenttemplateloader.h"
#include "Content/launcherconfig.h"

#include "LauncherConstants.h"
#include "LogRecorder.h"
#include "TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

namespace {

const QString kVersion = QStringLiteral(EXPECTED_LAUNCHER_VERSION);
// The part after the last dot: a version of 1.2.7.2345 would give 2345.
const QString kBuild = kVersion.section('.', -1);

// Text that does not parse, or whose top level is an array, gives an empty object.
QJsonObject json(const QByteArray &text)
{
    return QJsonDocument::fromJson(text).object();
}

QByteArray bytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson();
}

QJsonObject readObject(const QString &path)
{
    return QJsonDocument::fromJson(TestEnvironment::readFile(path)).object();
}

// Hidden and system entries are listed too, so a leftover with a leading dot is not overlooked.
// The order is by name, which lets callers compare with a fixed list. Subfolders appear by name
// only; their contents are not listed.
QStringList entriesOf(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                               QDir::Name);
}

// The "version.json" this build writes for its fallback, but for "extractedAt".
QJsonObject ownFallbackVersion()
{
    // The 1000 only fills the place of the time stamp. verifyFallback() puts the same number into
    // the object it read before it compares the two, so both have to change together.
    return QJsonObject{{"source", "local_fallback"}, {"templateId", -1}, {"templateVersion", "fallback"},
                       {"extractedAt", 1000},        {"fallbackVersion", 9},
                       {"launcherVersion", kVersion}, {"launcherBuildVersion", kBuild},
                       {"env", "vg_release"}};
}

// A server template of this build, with an asset.
QJsonObject ownServerVersion()
{
    // Has keys the fallback lacks, such as the schema version and the archive name. The template
    // still counts as fitting, because only the two launcher versions and the fallback version are
    // compared.
    return QJsonObject{{"source", "backend"},           {"templateId", 12},
                       {"templateVersion", "v12"},      {"extractedAt", 2000},
                       {"fallbackVersion", 9},          {"launcherVersion", kVersion},
                       {"launcherBuildVersion", kBuild}, {"schemaVersion", 2},
                       {"zipFileName", "tpl_12"},       {"manifestJsonHash", "abc"}};
}

// Takes its object by value, so the template passed in stays as it was for the next row. An
// undefined value removes the key, which is how rows for missing keys are made.
QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

// The "version" key is not in a synthesized manifest, so a manifest that was kept can be told from
// one that was written anew.
const QByteArray kServerManifest = R"({"modules": {"info": {"en_US": {"items": []}}}, "version": "v12"})";

} // namespace

class TestContentTemplate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void locations();
    void firstStartWritesFallback();
    void resynthesises_data();
    void resynthesises();
    void fittingTemplateKept_data();
    void fittingTemplateKept();
    void refusedWithoutConfiguration_data();
    void refusedWithoutConfiguration();
    void workFoldersDropped_data();
    void workFoldersDropped();
    void strayFilesRemoved_data();
    void strayFilesRemoved();
    void linksRemovedNotFollowed();
    void loadContentJson_data();
    void loadContentJson();
    void resolveAssetPath_data();
    void resolveAssetPath();
    void startupCalls();

private:
    // Read from the environment on each call, because every test has its own root. The folder name
    // is spelled out here and not taken from the launcher, which gives locations() something
    // independent to compare with.
    QString dataDir() const { return qEnvironmentVariable("APPDATA") + "/VeldmarkLauncherGlobal"; }
    // Without a name this is the template folder itself.
    QString templatePath(const QString &name = QString()) const
    {
        return name.isEmpty() ? dataDir() + "/template" : dataDir() + "/template/" + name;
    }
    void writeTemplate(const QString &dir, const QByteArray &version, const QByteArray &manifest);
    void verifyFallback(qint64 from, qint64 to);

    // Loaded in initTestCase() and used by all tests that need a valid configuration.
    LauncherConfig m_config;
    std::unique_ptr<TestEnvironment> m_env;
};

void TestContentTemplate::initTestCase()
{
    // An empty path selects the default document, whereas a test with its own document passes a
    // file path. The expected version objects rest on the environment checked here, so a mismatch
    // stops the run before any test.
    QVERIFY(m_config.loadFromQrc(QString()));
    QCOMPARE(m_config.env(), QStringLiteral("vg_release"));
}

void TestContentTemplate::init()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    // Keeps the tests inside the scratch root. If the data folder pointed elsewhere, they would
    // replace and delete files in a real launcher's folder.
    QVERIFY(dataDir().startsWith(m_env->root()));
}

void TestContentTemplate::cleanup()
{
    m_env.reset();
}

void TestContentTemplate::writeTemplate(const QString &dir, const QByteArray &version,
                                        const QByteArray &manifest)
{
    QVERIFY(QDir().mkpath(dir));
    // Null and empty differ here: null leaves the file out, while an empty but non-null array
    // writes a file of zero length.
    if (!version.isNull())
        QVERIFY(TestEnvironment::writeFile(dir + "/version.json", version));
    if (!manifest.isNull())
        QVERIFY(TestEnvironment::writeFile(dir + "/manifest.json", manifest));
}

// Checks everything a freshly written fallback has to fulfil. The caller takes one time before
// ensureTemplate() and one after it, and the stamp in version.json must lie between them, both
// ends included.
void TestContentTemplate::verifyFallback(qint64 from, qint64 to)
{
    // Exactly two files: anything that was in an earlier template, its images folder for instance,
    // must be gone.
    QCOMPARE(entriesOf(templatePath()), (QStringList{"manifest.json", "version.json"}));
    const QByteArray manifestBytes = TestEnvironment::readFile(templatePath("manifest.json"));
    // Compared as bytes, since the parsed objects below are equal whatever the white space.
    QVERIFY2(manifestBytes.startsWith("{\n    \"modules\": {"), "written in the indented form");
    // The whole object is compared, so "modules" must also be the only key.
    QCOMPARE(readObject(templatePath("manifest.json")),
             (QJsonObject{{"modules", m_config.fallbackContent()}}));
    QJsonObject version = readObject(templatePath("version.json"));
    // A missing stamp, or one that is not a whole number, becomes -1 and so falls below the range.
    const qint64 extractedAt = version.value("extractedAt").toInteger(-1);
    QVERIFY2(extractedAt >= from && extractedAt <= to, qPrintable(QString::number(extractedAt)));
    version.insert("extractedAt", 1000);
    QCOMPARE(version, ownFallbackVersion());
    // A fallback brings no assets of its own, so there is no folder to look for them in.
    QCOMPARE(ContentTemplateLoader::serverTemplateDir(), QString());
    // No work folder is left beside it.
    QCOMPARE(entriesOf(dataDir()), QStringList{"template"});
}

void TestContentTemplate::locations()
{
    QCOMPARE(ContentTemplateLoader::templateDir(), templatePath());
    // One root with the rest of the launcher's files.
    QCOMPARE(ContentTemplateLoader::templateDir(), launcher::launcherDataDir() + "/template");
}

void TestContentTemplate::firstStartWritesFallback()
{
    LogRecorder log;
    const qint64 from = QDateTime::currentMSecsSinceEpoch();
    // Not even the parent folder exists yet, so the loader has to create the whole path.
    QVERIFY(!QFileInfo::exists(dataDir()));
    ContentTemplateLoader::ensureTemplate(m_config);
    verifyFallback(from, QDateTime::currentMSecsSinceEpoch());
    QVERIFY(log.has(QtInfoMsg,
                    "[ContentTemplateLoader] synthesized fallback template env= vg_release fallbackVersion= 9"));
    // This text is logged when the template on disk is kept, so it must not turn up when one has
    // been written.
    QVERIFY(!log.hasText("!needsSynth"));
}

void TestContentTemplate::resynthesises_data()
{
    QTest::addColumn<QByteArray>("version"); // null: no file
    QTest::addColumn<bool>("manifest");
    QTest::addColumn<QString>("reason");     // info line that says why, empty for none

    // Start of the line logged when the launcher version differs. Each row appends what was on
    // disk, then the current version and the source; the row for 1.2.7.2345 expects "disk=
    // 1.2.7.2345 + " followed by this build's number.
    const QString build = "[ContentTemplateLoader] launcher version mismatch, resynth fallback: disk= ";
    const QString current = "  current= " + kVersion + " + " + kBuild + "  source= ";
    const QString fallback = "[ContentTemplateLoader] fallbackVersion mismatch, resynth fallback: disk= ";
    const QJsonObject own = ownFallbackVersion();
    const QJsonObject server = ownServerVersion();

    QTest::newRow("no template") << QByteArray() << false << QString();
    QTest::newRow("other launcherVersion")
        << bytes(with(own, "launcherVersion", "1.2.7.2345")) << true
        << build + "1.2.7.2345 + " + kBuild + current + "local_fallback";
    // A server template is replaced on the same terms as a fallback; its source only shows up in
    // the log line.
    QTest::newRow("other launcherBuildVersion, server template")
        << bytes(with(server, "launcherBuildVersion", "2344")) << true
        << build + kVersion + " + 2344" + current + "backend";
    // A missing version reads as empty text, so nothing stands before the plus sign.
    QTest::newRow("launcherVersion missing")
        << bytes(with(own, "launcherVersion", QJsonValue::Undefined)) << true
        << build + " + " + kBuild + current + "local_fallback";
    // The right build number, but stored as a JSON number: it is not converted, reads as empty
    // text and therefore does not match.
    QTest::newRow("launcherBuildVersion a number")
        << bytes(with(own, "launcherBuildVersion", kBuild.toInt())) << true
        << build + kVersion + " + " + current + "local_fallback";
    QTest::newRow("other fallbackVersion")
        << bytes(with(own, "fallbackVersion", 8)) << true
        << fallback + "8  xml= 9  source= local_fallback";
    // 10 is higher than the configured 9 and still leads to a new fallback: the test is for
    // equality, not for an older version.
    QTest::newRow("other fallbackVersion, server template")
        << bytes(with(server, "fallbackVersion", 10)) << true
        << fallback + "10  xml= 9  source= backend";
    QTest::newRow("fallbackVersion missing")
        << bytes(with(own, "fallbackVersion", QJsonValue::Undefined)) << true
        << fallback + "-1  xml= 9  source= local_fallback";
    // The text "9" is not taken for the number 9. It reads as -1, just like a missing key.
    QTest::newRow("fallbackVersion a string")
        << bytes(with(own, "fallbackVersion", "9")) << true
        << fallback + "-1  xml= 9  source= local_fallback";
    // Version files that give no object are replaced without a line that names a mismatch, hence
    // the empty reason here and in the rows below.
    QTest::newRow("version.json an array") << QByteArray("[{\"source\": \"local_fallback\"}]") << true
                                           << QString();
    QTest::newRow("version.json not JSON") << QByteArray("{\"source\": ") << true << QString();
    QTest::newRow("version.json empty") << QByteArray("") << true << QString();
    // The version file alone would pass; a template without its manifest is still not accepted.
    QTest::newRow("manifest.json missing") << bytes(own) << false << QString();
    QTest::newRow("manifest.json missing, server template") << bytes(server) << false << QString();
}

void TestContentTemplate::resynthesises()
{
    QFETCH(QByteArray, version);
    QFETCH(bool, manifest);
    QFETCH(QString, reason);

    // The row "no template" writes nothing at all, so the loader starts without a folder.
    if (!version.isNull() || manifest) {
        writeTemplate(templatePath(), version, manifest ? kServerManifest : QByteArray());
        // A server template's asset goes with it.
        QVERIFY(TestEnvironment::writeFile(templatePath("images/banner.png"), "png"));
    }
    LogRecorder log;
    const qint64 from = QDateTime::currentMSecsSinceEpoch();
    ContentTemplateLoader::ensureTemplate(m_config);
    verifyFallback(from, QDateTime::currentMSecsSinceEpoch());
    if (!reason.isEmpty())
        QVERIFY2(log.has(QtInfoMsg, reason), qPrintable(reason));
    // Also checked in rows without a reason, where it is the only line that shows a fallback was
    // made.
    QVERIFY(log.has(QtInfoMsg, "[ContentTemplateLoader] synthesized fallback template"));
    QVERIFY(!log.hasText("!needsSynth"));
}

void TestContentTemplate::fittingTemplateKept_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QByteArray>("manifest");

    // Written by an earlier start of this build.
    QTest::newRow("own fallback") << QByteArray() << QByteArray();
    // The freshness test does not look at the source.
    QTest::newRow("server template of this build") << bytes(ownServerVersion()) << kServerManifest;
}

void TestContentTemplate::fittingTemplateKept()
{
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, manifest);

    // The null row lets the loader write the template itself, so the second call below has to
    // accept what the first one produced.
    if (version.isNull()) {
        ContentTemplateLoader::ensureTemplate(m_config);
    } else {
        writeTemplate(templatePath(), version, manifest);
        QVERIFY(TestEnvironment::writeFile(templatePath("images/banner.png"), "png"));
    }
    const QStringList files = entriesOf(templatePath());
    const QByteArray versionBefore = TestEnvironment::readFile(templatePath("version.json"));
    const QByteArray manifestBefore = TestEnvironment::readFile(templatePath("manifest.json"));
    // Taken along with the bytes to show that the file was left alone and not written again with
    // equal contents.
    const QDateTime modified = QFileInfo(templatePath("version.json")).lastModified();

    // Created after the preparation, so the lines of a first ensureTemplate() call are not
    // counted.
    LogRecorder log;
    ContentTemplateLoader::ensureTemplate(m_config);
    QCOMPARE(log.count(QtWarningMsg, "!needsSynth"), 1);
    QVERIFY(!log.hasText("synthesized"));
    QCOMPARE(TestEnvironment::readFile(templatePath("version.json")), versionBefore);
    QCOMPARE(TestEnvironment::readFile(templatePath("manifest.json")), manifestBefore);
    QCOMPARE(QFileInfo(templatePath("version.json")).lastModified(), modified);
    QCOMPARE(entriesOf(templatePath()), files);
}

void TestContentTemplate::refusedWithoutConfiguration_data()
{
    QTest::addColumn<QByteArray>("document"); // null: never loaded
    QTest::addColumn<QString>("refusal");

    QTest::newRow("not loaded") << QByteArray()
                                << "[ContentTemplateLoader] LauncherConfig not loaded, skip synth";
    // An environment without a name, chosen through an empty fallback name.
    QTest::newRow("environment without a name")
        << QByteArray("<LauncherConfig><FallbackContent fallbackEnv=\"\"><Env><Lang code=\"en_US\"/>"
                      "</Env></FallbackContent></LauncherConfig>")
        << "[ContentTemplateLoader] resolved env empty, skip synth";
}

void TestContentTemplate::refusedWithoutConfiguration()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, refusal);

    // A configuration of its own, since the shared one is loaded and has an environment.
    LauncherConfig config;
    if (!document.isNull()) {
        // Lies in the scratch root, outside the data folder, so it does not disturb the listing at
        // the end.
        QVERIFY(TestEnvironment::writeFile(m_env->path("config.xml"), document));
        QVERIFY(config.loadFromQrc(m_env->path("config.xml")));
        QCOMPARE(config.env(), QString());
    }
    // An outdated template: the freshness test asks for a new one.
    const QByteArray version = bytes(with(ownFallbackVersion(), "fallbackVersion", 3));
    // Fallback version 3 is out of date, so the loader does try to write a new template and the
    // refusal comes from the configuration alone.
    writeTemplate(templatePath(), version, kServerManifest);

    LogRecorder log;
    ContentTemplateLoader::ensureTemplate(config);
    QVERIFY(log.has(QtWarningMsg, refusal));
    QVERIFY(log.has(QtWarningMsg, "synthesizeFromXmlInto failed"));
    // A failed attempt leaves the old template byte for byte as it was: an outdated template stays
    // usable when no new one can be made. No half-made folder remains beside it either.
    QCOMPARE(TestEnvironment::readFile(templatePath("version.json")), version);
    QCOMPARE(TestEnvironment::readFile(templatePath("manifest.json")), kServerManifest);
    QCOMPARE(entriesOf(dataDir()), QStringList{"template"});
}

void TestContentTemplate::workFoldersDropped_data()
{
    QTest::addColumn<bool>("fittingTemplate");

    QTest::newRow("no template") << false;
    QTest::newRow("fitting template") << true;
}

void TestContentTemplate::workFoldersDropped()
{
    QFETCH(bool, fittingTemplate);

    if (fittingTemplate)
        ContentTemplateLoader::ensureTemplate(m_config);
    // Only compared in the row with a fitting template; in the other one there is nothing to read
    // yet.
    const QByteArray versionBefore = TestEnvironment::readFile(templatePath("version.json"));
    // Complete templates, as a writer leaves them when it is killed before the exchange.
    const QStringList folders{dataDir() + "/template.tmp", dataDir() + "/template.old",
                              dataDir() + "/template.extract"};
    // Each folder gets a template that would pass the freshness test, so if one were moved into
    // place it would be kept, and the row without a template would notice. The hidden file two
    // levels down shows that the removal goes deep and does not skip dot files.
    for (const QString &folder : folders) {
        writeTemplate(folder, bytes(ownServerVersion()), kServerManifest);
        QVERIFY(TestEnvironment::writeFile(folder + "/images/deep/.hidden.png", "png"));
    }

    LogRecorder log;
    const qint64 from = QDateTime::currentMSecsSinceEpoch();
    ContentTemplateLoader::ensureTemplate(m_config);
    QVERIFY(log.has(QtInfoMsg, "[ContentTemplateLoader] dropping stale .tmp: " + folders[0]));
    QVERIFY(log.has(QtInfoMsg, "[ContentTemplateLoader] dropping stale .old: " + folders[1]));
    QVERIFY(log.has(QtInfoMsg, "[ContentTemplateLoader] dropping stale extract: " + folders[2]));
    // All three work folders go in both rows, so the clearing does not depend on whether a
    // template has to be written.
    QCOMPARE(entriesOf(dataDir()), QStringList{"template"});
    if (fittingTemplate) {
        QCOMPARE(TestEnvironment::readFile(templatePath("version.json")), versionBefore);
        QVERIFY(log.has(QtWarningMsg, "!needsSynth"));
    } else {
        // Never promoted: the fallback is written instead.
        verifyFallback(from, QDateTime::currentMSecsSinceEpoch());
    }
}

// A plain file stands where the loader expects a folder.
void TestContentTemplate::strayFilesRemoved_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("line"); // the stale line, empty for the template itself

    QTest::newRow("file at template.tmp") << "template.tmp" << "dropping stale .tmp:";
    QTest::newRow("file at template.old") << "template.old" << "dropping stale .old:";
    QTest::newRow("file at template.extract") << "template.extract" << "dropping stale extract:";
    // No stale line is expected here: a file at the template's own place is replaced along with
    // the writing of the fallback.
    QTest::newRow("file at template") << "template" << QString();
}

void TestContentTemplate::strayFilesRemoved()
{
    QFETCH(QString, name);
    QFETCH(QString, line);

    // Each row has just this one stray entry, so the template is missing in all of them and a
    // fallback has to follow.
    QVERIFY(TestEnvironment::writeFile(dataDir() + "/" + name, "stray"));
    LogRecorder log;
    const qint64 from = QDateTime::currentMSecsSinceEpoch();
    ContentTemplateLoader::ensureTemplate(m_config);
    if (!line.isEmpty())
        QVERIFY(log.has(QtInfoMsg, "[ContentTemplateLoader] " + line + " " + dataDir() + "/" + name));
    // A folder cannot be created where a file of that name stands, so the file has to be removed
    // first.
    QVERIFY(!log.hasText("mkpath failed"));
    verifyFallback(from, QDateTime::currentMSecsSinceEpoch());

    // And the next start finds nothing stale.
    LogRecorder again;
    // The first run must have left a template that is accepted as it is, with nothing beside it to
    // clear.
    ContentTemplateLoader::ensureTemplate(m_config);
    QVERIFY(!again.hasText("dropping stale"));
    QVERIFY(again.has(QtWarningMsg, "!needsSynth"));
}

void TestContentTemplate::linksRemovedNotFollowed()
{
    // Target of the links, outside the data folder. Removing a link must not touch it, which the
    // checks at the end confirm file by file.
    const QString outside = m_env->path("outside");
    QVERIFY(TestEnvironment::writeFile(outside + "/keep.txt", "keep"));
    QVERIFY(TestEnvironment::writeFile(outside + "/sub/deep.txt", "deep"));
    QVERIFY(QDir().mkpath(dataDir()));
    // One link to a folder and one to a file, because the two are removed in different ways on
    // some systems.
    QVERIFY(QFile::link(outside, dataDir() + "/template.tmp"));
    QVERIFY(QFile::link(outside + "/keep.txt", dataDir() + "/template.old"));
    // A link inside a stale folder, and a dangling one where the template goes.
    QVERIFY(QDir().mkpath(dataDir() + "/template.extract/inner"));
    // Met only while the stale folder is being emptied: the recursion has to remove the link and
    // not descend through it.
    QVERIFY(QFile::link(outside, dataDir() + "/template.extract/inner/escape"));
    // QFileInfo::exists() is false for a link whose target is missing, so a test for existence
    // alone would overlook this one, although it occupies the template's place.
    QVERIFY(QFile::link(m_env->path("nowhere"), templatePath()));

    LogRecorder log;
    const qint64 from = QDateTime::currentMSecsSinceEpoch();
    ContentTemplateLoader::ensureTemplate(m_config);
    QVERIFY(log.has(QtInfoMsg, "dropping stale .tmp: " + dataDir() + "/template.tmp"));
    QVERIFY(log.has(QtInfoMsg, "dropping stale .old: " + dataDir() + "/template.old"));
    QVERIFY(log.has(QtInfoMsg, "dropping stale extract: " + dataDir() + "/template.extract"));
    verifyFallback(from, QDateTime::currentMSecsSinceEpoch());
    // The fallback must be a real folder in place of the link, not one written through it.
    QVERIFY(!QFileInfo(templatePath()).isSymLink());
    QCOMPARE(TestEnvironment::readFile(outside + "/keep.txt"), QByteArray("keep"));
    QCOMPARE(TestEnvironment::readFile(outside + "/sub/deep.txt"), QByteArray("deep"));
    QCOMPARE(entriesOf(outside), (QStringList{"keep.txt", "sub"}));
}

void TestContentTemplate::loadContentJson_data()
{
    QTest::addColumn<QByteArray>("version");  // null: no file
    QTest::addColumn<QByteArray>("manifest"); // null: no file
    QTest::addColumn<QJsonValue>("source");   // undefined: no "source" key
    QTest::addColumn<QJsonObject>("versionObject");
    QTest::addColumn<QJsonObject>("modules");
    QTest::addColumn<bool>("assetsInTemplate");

    const QByteArray manifest = R"({"modules": {"info": {"en_US": {"items": []}}}, "i18n": {}})";
    const QJsonObject modules = json(R"({"info": {"en_US": {"items": []}}})");
    const QByteArray local = R"({"source": "local_fallback", "templateId": -1})";
    const QByteArray server = R"({"source": "backend", "templateId": 4})";

    // The only source for which no asset folder is named. The rows that follow with other sources
    // all expect the template folder.
    QTest::newRow("local fallback") << local << manifest << QJsonValue("local_fallback") << json(local)
                                    << modules << false;
    QTest::newRow("server template") << server << manifest << QJsonValue("backend") << json(server)
                                     << modules << true;
    // The source is compared with its case, so this spelling does not count as the local fallback.
    QTest::newRow("source in another case")
        << QByteArray(R"({"source": "Local_Fallback"})") << manifest << QJsonValue("Local_Fallback")
        << json(R"({"source": "Local_Fallback"})") << modules << true;
    // A source that is not text is handed on unchanged, as the number 5.
    QTest::newRow("source not a string") << QByteArray(R"({"source": 5})") << manifest << QJsonValue(5)
                                         << json(R"({"source": 5})") << modules << true;
    // A readable version object without a source leaves the key out of the result, while the rows
    // below, where no object could be read, expect the source "none".
    QTest::newRow("no source") << QByteArray(R"({"templateId": 3})") << manifest
                               << QJsonValue(QJsonValue::Undefined) << json(R"({"templateId": 3})")
                               << modules << true;
    QTest::newRow("version.json not JSON") << QByteArray("{") << manifest << QJsonValue("none")
                                           << QJsonObject() << modules << true;
    QTest::newRow("version.json an array") << QByteArray(R"([{"source": "local_fallback"}])") << manifest
                                           << QJsonValue("none") << QJsonObject() << modules << true;
    QTest::newRow("version.json missing") << QByteArray() << manifest << QJsonValue("none")
                                          << QJsonObject() << modules << true;
    // The two files are read independently: without a manifest the modules are empty, but version
    // and source still come through.
    QTest::newRow("manifest.json missing") << local << QByteArray() << QJsonValue("local_fallback")
                                           << json(local) << QJsonObject() << false;
    QTest::newRow("manifest.json not JSON") << server << QByteArray("{\"modules\": {") << QJsonValue("backend")
                                            << json(server) << QJsonObject() << true;
    QTest::newRow("manifest.json an array") << server << QByteArray(R"([{"modules": {}}])")
                                            << QJsonValue("backend") << json(server) << QJsonObject() << true;
    // An array under "modules" is not passed on; an empty object takes its place.
    QTest::newRow("modules an array") << server << QByteArray(R"({"modules": [1, 2]})")
                                      << QJsonValue("backend") << json(server) << QJsonObject() << true;
    QTest::newRow("nothing stored") << QByteArray() << QByteArray() << QJsonValue("none") << QJsonObject()
                                    << QJsonObject() << true;
}

void TestContentTemplate::loadContentJson()
{
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, manifest);
    QFETCH(QJsonValue, source);
    QFETCH(QJsonObject, versionObject);
    QFETCH(QJsonObject, modules);
    QFETCH(bool, assetsInTemplate);

    // For "nothing stored" not even the folder is made, and yet its path is still expected as the
    // asset folder.
    if (!version.isNull() || !manifest.isNull())
        writeTemplate(templatePath(), version, manifest);
    const QString assetBase = assetsInTemplate ? templatePath() : QString();
    QCOMPARE(ContentTemplateLoader::serverTemplateDir(), assetBase);

    // The language is only copied into the result. The manifest holds en_US and the modules come
    // back whole, so nothing is filtered by language.
    const QJsonObject content = ContentTemplateLoader::loadContentJson("ko_KR");
    QJsonObject expected{{"lang", "ko_KR"}, {"assetBaseDir", assetBase}, {"version", versionObject},
                         {"modules", modules}};
    if (!source.isUndefined())
        expected.insert("source", source);
    // Compares the whole object, so other manifest keys such as "i18n" must not appear in it.
    QCOMPARE(content, expected);
    // A null string becomes an empty JSON string, not a JSON null.
    QCOMPARE(ContentTemplateLoader::loadContentJson(QString()).value("lang"), QJsonValue(""));
}

void TestContentTemplate::resolveAssetPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected");

    const QString base = "/srv/tpl";
    const QString thumb = ":/images/imgs/background/main_thumbnail.png";
    QTest::newRow("empty") << "" << base << "";
    QTest::newRow("empty, no base") << "" << "" << "";
    QTest::newRow("resource") << thumb << base << thumb;
    QTest::newRow("resource, no base") << thumb << "" << thumb;
    // Resource paths are returned as written: the dot steps are not even cleaned up.
    QTest::newRow("resource kept as written") << ":/images/../x.png" << base << ":/images/../x.png";
    // The step into b and back cancels out, leaving /a/c.png. An absolute path is cleaned but not
    // tied to the base.
    QTest::newRow("absolute cleaned") << "/a/./b/../c.png" << base << "/a/c.png";
    QTest::newRow("absolute cleaned, no base") << "/a/./b/../c.png" << "" << "/a/c.png";
    QTest::newRow("absolute doubled separators") << "//a//b.png" << base << "/a/b.png";
    QTest::newRow("relative") << "img/a.png" << base << "/srv/tpl/img/a.png";
    QTest::newRow("relative, base with separator") << "img/a.png" << "/srv/tpl/" << "/srv/tpl/img/a.png";
    // Backslashes count as separators once there is a base; without one the path is returned
    // untouched, as a row below shows.
    QTest::newRow("relative with backslashes") << "img\\a.png" << base << "/srv/tpl/img/a.png";
    QTest::newRow("relative with dot steps") << "./img/./a.png" << base << "/srv/tpl/img/a.png";
    // Going up is allowed as long as the cleaned result stays inside: /srv/tpl/img/../a.png
    // becomes /srv/tpl/a.png.
    QTest::newRow("relative, up but inside") << "img/../a.png" << base << "/srv/tpl/a.png";
    QTest::newRow("relative, no base") << "img/a.png" << "" << "img/a.png";
    QTest::newRow("backslashes, no base") << "img\\a.png" << "" << "img\\a.png";
    QTest::newRow("up out of the base") << "../x.png" << base << "";
    // /srv/tpl/img/../../x.png cleans up to /srv/x.png, which is outside the base, so the result
    // is empty.
    QTest::newRow("down and up out of the base") << "img/../../x.png" << base << "";
    QTest::newRow("up with backslashes") << "img\\..\\..\\x.png" << base << "";
    // /srv/tpl2/x.png begins with the text /srv/tpl but is not inside that folder. A comparison of
    // bare prefixes would let it pass; the separator after the base has to be part of it.
    QTest::newRow("into a sibling with the same prefix") << "../tpl2/x.png" << base << "";
    // A relative base stays relative and is not completed with the current directory.
    QTest::newRow("relative base") << "a.png" << "tpl" << "tpl/a.png";
    QTest::newRow("out of a relative base") << "../a.png" << "tpl" << "";
}

void TestContentTemplate::resolveAssetPath()
{
    QFETCH(QString, path);
    QFETCH(QString, base);
    QFETCH(QString, expected);

    QCOMPARE(ContentTemplateLoader::resolveAssetPath(path, base), expected);
}

// The two calls that start-up makes, on the process-wide configuration.
void TestContentTemplate::startupCalls()
{
    LogRecorder log;
    // The instance lives as long as the process and no cleanup resets it, so a test that loaded it
    // earlier would make this check fail.
    QVERIFY(!LauncherConfig::instance().isLoaded());
    ContentStartup::loadLauncherConfig();
    QVERIFY(LauncherConfig::instance().isLoaded());
    QCOMPARE(LauncherConfig::instance().env(), QStringLiteral("vg_release"));
    const qint64 from = QDateTime::currentMSecsSinceEpoch();
    // Uses the instance loaded above; without that call the loader would refuse to write a
    // template.
    ContentStartup::ensureContentTemplate();
    verifyFallback(from, QDateTime::currentMSecsSinceEpoch());
    QVERIFY(log.has(QtInfoMsg, "[LauncherConfig] env fallback:"));

    ContentStartup::loadLauncherConfig();
    ContentStartup::ensureContentTemplate();
    // Both calls can be repeated: the configuration is not loaded a second time, and the second
    // look at the template finds the one just written and keeps it.
    QCOMPARE(log.count(QtInfoMsg, "[LauncherConfig] loaded from"), 1);
    QCOMPARE(log.count(QtWarningMsg, "!needsSynth"), 1);
}

// Starts a QCoreApplication only, so these tests need no display; nothing in them is a widget.
QTEST_GUILESS_MAIN(TestContentTemplate)
#include "tst_contenttemplate.moc"
