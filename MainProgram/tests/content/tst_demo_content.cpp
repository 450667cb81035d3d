// The demo world's home content: the template the world generator packs is read by the content
// model in every language with its assets verified (MD5s and proofs made by Python, checked
// here), and assets missing from the template folder come back from the world's content host.
#include "Content/contentmodel.h"

#include "ContentHost.h"
#include "TestEnvironment.h"
#include "launcher_core_settings.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <memory>

namespace {

// Text that does not parse, or whose top level is not an object, gives an empty object instead of
// an error, so a caller that depends on the content must check it for emptiness, as initTestCase()
// does with the manifest.
QJsonObject readJsonObject(const QString &path)
{
    return QJsonDocument::fromJson(TestEnvironment::readFile(path)).object();
}

// True only if the program started, ended by itself within 180 seconds and returned 0. With an
// empty folder it runs in the test's own working directory.
bool runProgram(const QString &program, const QStringList &arguments, const QString &folder = {})
{
    QProcess process;
    // The child's output goes straight to the test's own output, so a failing generator or
    // unpacker explains itself there.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    // The wait has to come first: exit status and exit code mean something only once the process
    // has finished. A program that could not be started fails the wait as well.
    return process.waitForFinished(180000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

// Only the first '=' separates key and value: "a=b=c" gives the key "a" and the value "b=c". If a
// key is repeated, the last line wins.
QMap<QString, QString> readSettings(const QString &path)
{
    QMap<QString, QString> values;
    for (const QString &line : QString::fromUtf8(TestEnvironment::readFile(path)).split('\n')) {
        if (!line.isEmpty() && !line.startsWith(';'))
            values.insert(line.section('=', 0, 0), line.section('=', 1));
    }
    return values;
}

// Reduces the rows to their shown text, so one comparison covers number, order and wording
// together.
QStringList contents(const QList<DisplayTextInfo> &rows)
{
    QStringList out;
    for (const DisplayTextInfo &row : rows)
        out << row.content;
    return out;
}

} // namespace

class TestDemoContent : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the slots in the order declared here, and they share one template folder. The
    // schema test needs the third banner still absent, the language rows bring it in, and the last
    // test deletes files the others look for.
    void initTestCase();
    void templateIsSchemaTwoForTenLanguages();
    void everyLanguageIsAccepted_data();
    void everyLanguageIsAccepted();
    void deletedAssetsComeBack();

private:
    TemplateManifestParseResult parse(const QStringList &langs) const;
    QString expectedMd5(const QString &local) const;
    QString text(const QString &lang, const QString &key) const;

    // Declared before m_host, so the host is destroyed first and the environment whose folder it
    // serves from outlives it.
    std::unique_ptr<TestEnvironment> m_env;
    ContentHost m_host;
    QString m_world;
    QString m_template;
    QJsonObject m_index;
    QJsonObject m_manifest;
    QJsonObject m_texts;
};

void TestDemoContent::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    m_world = m_env->path(QStringLiteral("world"));
    const QString script = TestEnvironment::peersDir() + "/world/world.py";
    QVERIFY(runProgram(TestEnvironment::python(), {script, "generate", "--out", m_world}));
    // The host must be running before the "bind" step, because the origin given to that step
    // contains the host's port.
    QVERIFY2(m_host.start(m_world + "/cdn"), qPrintable(m_host.errorText()));
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(m_host.port());
    QVERIFY(runProgram(TestEnvironment::python(), {script, "bind", "--world", m_world, "--content", origin}));

    m_env->setSettings(readSettings(m_world + "/bound/settings.ini"));
    // Must follow setSettings() and precede the first parse. The next check shows that the proof
    // key from the bound settings has arrived.
    launcher_core::settings::reload();
    QVERIFY(!launcher_core::settings::contentAssetProofKey().empty());

    m_template = m_env->path(QStringLiteral("template"));
    QVERIFY(QDir().mkpath(m_template));
    // The archive is unpacked into the working folder, which is why m_template is created just
    // before. "-y" answers prompts, so the run cannot hang on a question.
    QVERIFY(runProgram(QStringLiteral("7zz"),
                       {"x", "-y", "-bd", m_world + "/bound/cdn/template/vm_demo_template_1.zip"}, m_template));
    m_index = readJsonObject(m_world + "/world.json");
    m_manifest = readJsonObject(m_template + "/manifest.json");
    QVERIFY(!m_manifest.isEmpty());

    // The texts as the generator has them, read by Python apart from the manifest.
    const QByteArray texts = TestEnvironment::runPython(
        QStringLiteral("import json,sys; sys.path.insert(0, sys.argv[1]); import home_texts; "
                       "print(json.dumps(home_texts.TEXTS))"),
        {TestEnvironment::peersDir() + "/world"});
    // Output that is not JSON leaves this empty, and the check below stops the run before text()
    // can hand out empty strings as expected values.
    m_texts = QJsonDocument::fromJson(texts).object();
    QVERIFY(!m_texts.isEmpty());
}

// Parses into the shared template folder, so files fetched by one call are still there for the
// next one.
TemplateManifestParseResult TestDemoContent::parse(const QStringList &langs) const
{
    TemplateManifestParseResult result;
    // The time comes from world.json and not from the clock, so the activity windows give the same
    // result on any day.
    parseTemplateModules(m_manifest.value("modules").toObject(), langs,
                         qint64(m_index.value("epochMs").toDouble()), true, m_template, &result);
    return result;
}

// A name missing from the index gives an empty string, since each lookup on an absent value yields
// another absent value.
QString TestDemoContent::expectedMd5(const QString &local) const
{
    return m_index.value("content").toObject().value("assets").toObject().value(local).toObject().value("md5").toString();
}

QString TestDemoContent::text(const QString &lang, const QString &key) const
{
    return m_texts.value(lang).toObject().value(key).toString();
}

void TestDemoContent::templateIsSchemaTwoForTenLanguages()
{
    QCOMPARE(detectSchemaVersion(m_manifest, QJsonObject()), 2);
    const QStringList langs = parseSupportedLangs(m_manifest);
    QCOMPARE(langs, (QStringList{"en_US", "zh_TW", "ja_JP", "ko_KR", "zh_CN", "th_TH", "fr_FR", "de_DE",
                                 "es_LA", "ru_RU"}));
    // The third banner is not packed: the verifying parse fetches it.
    QVERIFY(QFileInfo::exists(m_template + "/assets/carousel_1.png"));
    QVERIFY(!QFileInfo::exists(m_template + "/assets/carousel_3.png"));
}

// The rows come from the manifest, which initTestCase() has read by the time Qt Test asks for
// them. Languages absent from the map, such as fr_FR, expect 0 social buttons.
void TestDemoContent::everyLanguageIsAccepted_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("socialButtons");
    const QMap<QString, int> social{{"en_US", 3}, {"ja_JP", 2}};
    for (const QString &lang : parseSupportedLangs(m_manifest))
        QTest::newRow(qPrintable(lang)) << lang << social.value(lang, 0);
}

void TestDemoContent::everyLanguageIsAccepted()
{
    QFETCH(QString, lang);
    QFETCH(int, socialButtons);
    const TemplateManifestParseResult result = parse({lang});

    const MainThumbnail main = result.mainThumbnails.value(lang);
    QCOMPARE(main.type, QStringLiteral("video"));
    QCOMPARE(main.local, QStringLiteral("assets/main_video.mp4"));
    QCOMPARE(main.stillLocal, QStringLiteral("assets/main_still.jpg"));

    const QList<CarouselItem> banners = result.carousels.value(lang);
    QCOMPARE(banners.size(), 3);
    // The model's MD5 is held against the one in world.json, not against the manifest the model
    // itself has read.
    for (const CarouselItem &banner : banners)
        QCOMPARE(banner.md5, expectedMd5(banner.local));
    // The first language row causes the download; later rows find the file in place.
    QVERIFY(QFileInfo::exists(m_template + "/assets/carousel_3.png"));

    // Of the windowed activities only the open one is shown, in the order of "sort".
    QCOMPARE(contents(result.actives.value(lang)),
             (QStringList{text(lang, "festival"), text(lang, "tournament"), text(lang, "trial")}));
    const QList<DisplayTextInfo> notices = result.announcements.value(lang);
    QCOMPARE(contents(notices), (QStringList{text(lang, "maintenance"), text(lang, "patch"), text(lang, "thanks")}));
    QVERIFY(notices.at(0).link.startsWith("http://127.0.0.1:"));
    // An announcement without a link is still shown, with the link left empty.
    QVERIFY(notices.at(2).link.isEmpty());
    QCOMPARE(contents(result.infos.value(lang)), (QStringList{text(lang, "guide"), text(lang, "support")}));

    QVERIFY(result.rechargeLangs.contains(lang));
    QVERIFY(result.rechargeJumpLinks.value(lang).endsWith("/pages/recharge.html"));

    const QList<SocialMediaItem> social = result.socialMedia.value(lang);
    QCOMPARE(social.size(), socialButtons);
    for (const SocialMediaItem &item : social) {
        QCOMPARE(item.iconMd5, expectedMd5(item.iconLocal));
        QCOMPARE(item.jumpLink, item.shareUrl);
    }
    if (lang == "en_US")
        QCOMPARE(social.at(2).qrcodeLocal, QStringLiteral("assets/qr_discord.png"));
}

void TestDemoContent::deletedAssetsComeBack()
{
    const QStringList gone{"assets/main_video.mp4", "assets/carousel_1.png"};
    for (const QString &local : gone)
        QVERIFY(QFile::remove(m_template + '/' + local));
    // Earlier parses may have asked for the video, so only the growth of this count is checked.
    const int before = m_host.requestCount("/template/assets/main_video.mp4");

    // All ten languages use the same video, yet the whole parse may request it only once.
    const TemplateManifestParseResult result = parse(parseSupportedLangs(m_manifest));
    QCOMPARE(result.mainThumbnails.size(), 10);
    QCOMPARE(result.carousels.value("ru_RU").size(), 3);
    // toHex() writes small letters, so the index has to hold its MD5s in small letters too.
    for (const QString &local : gone)
        QCOMPARE(QCryptographicHash::hash(TestEnvironment::readFile(m_template + '/' + local), QCryptographicHash::Md5)
                     .toHex(),
                 expectedMd5(local).toLatin1());
    QCOMPARE(m_host.requestCount("/template/assets/main_video.mp4"), before + 1);
    // This banner came with the archive, so a total of 1 also shows that no earlier parse
    // requested it.
    QCOMPARE(m_host.requestCount("/template/assets/carousel_1.png"), 1);
}

QTEST_GUILESS_MAIN(TestDemoContent)
#include "tst_demo_content.moc"
