/*
 * Checks how LauncherConfig turns an XML document into the JSON object of fallback content, which
 * environment it picks and what it logs on the way. Some tests load the document in the resources;
 * the others write small fixtures, framed by documentWith() and often filled by env(), to a file
 * through writeFixture(). Results are read back through fallbackContent(), env() and
 * fallbackVersion(), and LogRecorder catches the messages. A successful load cannot be repeated on
 * the same object, so the loading tests each use a local LauncherConfig and leave the shared
 * instance untouched.
 */
#include "Content/launcherconfig.h"

#include "LogRecorder.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// A load with an empty path ends up at this document, which shippedDocumentLoads() proves through
// the logged path.
const QString kShipped = QStringLiteral(":/configs/official-jp-release.xml");
// The closing slash matters: the string is used as a prefix for icon paths and is cut off again by
// its length in shippedIconsOpen().
const QString kIconFolder = QStringLiteral(":/images/imgs/socialMedia/");

// Builds expected values. A mistake in the literal aborts the run, because the empty object it
// would otherwise give could match an empty result and let a test pass.
QJsonObject json(const char *text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad fixture JSON: %s", qPrintable(error.errorString()));
    return document.object();
}

// A document with one <FallbackContent> whose body is given.
QByteArray documentWith(const QByteArray &fallbackContent, const QByteArray &rootAttributes = {})
{
    // The attributes are pasted directly behind version="1", so they must begin with a space, as
    // in " fallbackVersion=\"7\"".
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LauncherConfig version=\"1\"" + rootAttributes
           + ">\n" + fallbackContent + "\n</LauncherConfig>\n";
}

// One environment with one language, whose main thumbnail names the environment, so the test
// can see which element was chosen.
QByteArray env(const QByteArray &name, const QByteArray &marker, const QByteArray &code = "en_US")
{
    // Nothing is escaped, so the arguments must be plain text without quotes, '<' or '&'. For
    // example, env("fb", "F") makes an environment "fb" whose en_US thumbnail has local="F".
    return "<Env name=\"" + name + "\"><Lang code=\"" + code + "\"><MainThumbnail><Item local=\""
           + marker + "\"/></MainThumbnail></Lang></Env>";
}

} // namespace

class TestLauncherConfig : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void instanceStartsUnloaded();
    void shippedDocumentLoads();
    void shippedLanguagesInDocumentOrder();
    void shippedLanguage_data();
    void shippedLanguage();
    void shippedIconsOpen();
    void environmentChoice_data();
    void environmentChoice();
    void fallbackVersion_data();
    void fallbackVersion();
    void missingFallbackContentKeepsVersion();
    void malformedDocument();
    void missingFile();
    void languagesSkippedAndMerged();
    void sectionShapes();
    void loadIsFinal();
    void failedLoadTriesAgain();

private:
    QString writeFixture(const QByteArray &data);

    std::unique_ptr<TestEnvironment> m_env;
};

// Runs before every test function and every data row, so no fixture file of one row is visible to
// the next.
void TestLauncherConfig::init()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
}

// Runs after a failed row too, so the old environment is gone before init() makes the next one.
void TestLauncherConfig::cleanup()
{
    m_env.reset();
}

// The counter lives as long as the process, so two fixtures never share a name, even within one
// test. A failed write aborts, because QVERIFY returns without a value and cannot be used in a
// function that returns a path.
QString TestLauncherConfig::writeFixture(const QByteArray &data)
{
    static int serial = 0;
    const QString path = m_env->path(QStringLiteral("fixture-%1.xml").arg(++serial));
    if (!TestEnvironment::writeFile(path, data))
        qFatal("cannot write fixture");
    return path;
}

// Holds only while no other test loads the shared instance. The version of an unloaded object is
// 1, the same as for a document without the attribute.
void TestLauncherConfig::instanceStartsUnloaded()
{
    LauncherConfig &config = LauncherConfig::instance();
    QCOMPARE(&config, &LauncherConfig::instance());
    QVERIFY(!config.isLoaded());
    QCOMPARE(config.fallbackVersion(), 1);
    QCOMPARE(config.env(), QString());
    QVERIFY(config.fallbackContent().isEmpty());
}

void TestLauncherConfig::shippedDocumentLoads()
{
    LogRecorder log;
    LauncherConfig config;
    QVERIFY(config.loadFromQrc(QString()));
    QVERIFY(config.isLoaded());
    QCOMPARE(config.env(), QStringLiteral("vg_release"));
    QCOMPARE(config.fallbackVersion(), 9);
    const QJsonObject content = config.fallbackContent();
    // keys() returns the names sorted, so the expected list is alphabetical and says nothing about
    // the order in the document.
    QCOMPARE(content.keys(), (QStringList{"active", "announcements", "background", "carousel", "info",
                                          "mainThumbnail", "socialMedia"}));
    // No language has a background, but the module is there.
    QCOMPARE(content.value("background").toObject(), QJsonObject());
    // No environment carries the build's name, so every start takes the fallback and says so.
    QCOMPARE(log.count(QtInfoMsg, "[LauncherConfig] env fallback: VeldmarkGamesGlobal -> vg_release"), 1);
    // The path in this line shows that the empty argument was replaced by the shipped document.
    QVERIFY(log.has(QtInfoMsg, "[LauncherConfig] loaded from " + kShipped
                                   + " env= vg_release fallbackVersion= 9"));
}

// JSON objects keep no order, so the order is read from the resource itself.
void TestLauncherConfig::shippedLanguagesInDocumentOrder()
{
    // Only names the file. Opening it has to wait until the load on the next line has made the
    // resource available.
    QFile file(kShipped);
    LauncherConfig().loadFromQrc(QString()); // registers the resources
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader reader(&file);
    QStringList codes;
    QString rootVersion;
    // The loop also ends at a parse error, so the lists are trusted only after the hasError()
    // check below.
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("LauncherConfig"))
            rootVersion = reader.attributes().value("version").toString();
        if (reader.name() == QLatin1String("Lang"))
            codes << reader.attributes().value("code").toString();
        if (reader.name() == QLatin1String("Background"))
            QFAIL("the shipped document has no background");
    }
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    QCOMPARE(rootVersion, QStringLiteral("1"));
    QCOMPARE(codes, (QStringList{"en_US", "zh_TW", "ja_JP", "ko_KR", "zh_CN", "th_TH", "fr_FR",
                                 "de_DE", "es_LA", "ru_RU"}));

    LauncherConfig config;
    // Names the resource explicitly, where the other tests of the shipped document pass an empty
    // path.
    QVERIFY(config.loadFromQrc(kShipped));
    QStringList loaded = config.fallbackContent().value("mainThumbnail").toObject().keys();
    QStringList expected = codes;
    // The loaded keys come back sorted, so the codes must be sorted as well: en_US is first in the
    // document, but de_DE is first here.
    expected.sort();
    QCOMPARE(loaded, expected);
}

void TestLauncherConfig::shippedLanguage_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("social"); // "name" or "name=icon file"

    // The full set of seven buttons, shared by the six languages in the loop below; the remaining
    // four languages have lists of their own.
    const QStringList wide{"twitter=x", "youtube", "discord", "facebook", "reddit", "instagram", "tiktok"};
    for (const char *code : {"en_US", "zh_CN", "th_TH", "fr_FR", "de_DE", "es_LA"})
        QTest::newRow(code) << QString(code) << wide;
    QTest::newRow("zh_TW") << "zh_TW" << QStringList{"youtube", "discord", "facebook", "tiktok"};
    QTest::newRow("ja_JP") << "ja_JP"
                           << QStringList{"twitter=x", "youtube", "discord", "facebook", "tiktok"};
    QTest::newRow("ko_KR") << "ko_KR" << QStringList{"twitter=x", "youtube", "discord", "Naver", "kakao"};
    QTest::newRow("ru_RU") << "ru_RU"
                           << QStringList{"telegram", "youtube", "vk", "discord", "tiktok", "twitch"};
}

void TestLauncherConfig::shippedLanguage()
{
    QFETCH(QString, code);
    QFETCH(QStringList, social);

    LauncherConfig config;
    QVERIFY(config.loadFromQrc(QString()));
    const QJsonObject content = config.fallbackContent();
    // A section that is present but has no items gives an object with an empty "items" array, not
    // an empty object and not a missing language.
    const QJsonObject empty = json(R"({"items": []})");
    for (const char *module : {"active", "announcements", "info", "carousel"})
        QCOMPARE(content.value(module).toObject().value(code).toObject(), empty);
    const QJsonObject thumbnail =
        json(R"({"local": ":/images/imgs/background/main_thumbnail.png", "cdn": "", "md5": ""})");
    QCOMPARE(content.value("mainThumbnail").toObject().value(code).toObject(), thumbnail);
    // Unlike the empty sections above, a section the language does not have leaves no key for that
    // language.
    QVERIFY(!content.value("background").toObject().contains(code));

    QJsonArray expected;
    for (const QString &entry : social) {
        const QString name = entry.section('=', 0, 0);
        // "twitter=x" gives the name "twitter" with the icon file x.png, while "youtube" serves as
        // both name and icon file.
        const QString icon = entry.contains('=') ? entry.section('=', 1) : name;
        expected.append(QJsonObject{
            {"name", name},
            {"shareUrl", "https://example.com/veldmark/" + name},
            {"icon", QJsonObject{{"local", kIconFolder + icon + ".png"}, {"cdn", ""}, {"md5", ""},
                                 {"content", ""}, {"qrcode", ""}, {"qrcodeCdn", ""}}}});
    }
    // Arrays compare element by element, so this also fixes the order of the buttons.
    QCOMPARE(content.value("socialMedia").toObject().value(code).toArray(), expected);
}

void TestLauncherConfig::shippedIconsOpen()
{
    LauncherConfig config;
    QVERIFY(config.loadFromQrc(QString()));
    // A set, because the languages share most icons and each file needs to be opened only once.
    QSet<QString> named;
    const QJsonObject social = config.fallbackContent().value("socialMedia").toObject();
    for (const QJsonValue &items : social) {
        for (const QJsonValue &item : items.toArray())
            named.insert(item.toObject().value("icon").toObject().value("local").toString());
    }
    // Seven icons from the wide list, then Naver and kakao from ko_KR, and telegram, vk and twitch
    // from ru_RU make 12.
    QCOMPARE(named.size(), 12);
    for (const QString &path : named) {
        const QImage image(path);
        // Decoding the image proves more than the existence of the path: a damaged file would give
        // a null image.
        QVERIFY2(!image.isNull(), qPrintable(path));
        QCOMPARE(image.size(), QSize(72, 72));
    }
    // The folder holds exactly the icons the document names, and the four that only server
    // templates name (the Chinese services' buttons).
    QStringList files = QDir(kIconFolder).entryList(QDir::Files, QDir::Name);
    QStringList expected{QStringLiteral("BLBL.png"), QStringLiteral("Tap.png"), QStringLiteral("WB.png"),
                         QStringLiteral("weixin.png")};
    for (const QString &path : named)
        expected << path.mid(kIconFolder.size());
    // Both lists go through the same comparison by character code, capitals before small letters,
    // so the order in which QDir lists files does not matter.
    std::sort(files.begin(), files.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(files, expected);
    // The comparison is case-sensitive, so "Naver.png" and "kakao.png" must keep exactly this
    // spelling.
    QVERIFY(files.contains("x.png") && files.contains("Naver.png") && files.contains("kakao.png"));
}

// Each row gives a body for the document and what must come of it. The marker tells apart
// environments of the same name, which env() alone could not.
void TestLauncherConfig::environmentChoice_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("env");
    QTest::addColumn<QString>("marker"); // main thumbnail of en_US in the chosen environment
    QTest::addColumn<bool>("fallbackLine");
    QTest::addColumn<bool>("warning");

    const QByteArray build = "VeldmarkGamesGlobal";
    // The fallback stands first in the document, so the result "B" shows that the name decides and
    // not the position.
    QTest::newRow("build env wins over fallback")
        << "<FallbackContent fallbackEnv=\"fb\">" + env("fb", "F") + env(build, "B") + "</FallbackContent>"
        << true << QString(build) << "B" << false << false;
    // An environment without a language does not count as a match, and the search goes on to the
    // next one of the same name.
    QTest::newRow("build env without Lang, then one with")
        << "<FallbackContent fallbackEnv=\"fb\"><Env name=\"VeldmarkGamesGlobal\"/>" + env(build, "B2")
               + env("fb", "F") + "</FallbackContent>"
        << true << QString(build) << "B2" << false << false;
    // The section directly below the environment does not make it usable; only a <Lang> does.
    QTest::newRow("build env without Lang only: fallback")
        << "<FallbackContent fallbackEnv=\"fb\"><Env name=\"VeldmarkGamesGlobal\"><Active/></Env>"
               + env("fb", "F") + "</FallbackContent>"
        << true << "fb" << "F" << true << false;
    // Two usable environments are called "fb"; the first one wins, so the marker is "F" and not
    // "F2".
    QTest::newRow("no build env: fallback")
        << "<FallbackContent fallbackEnv=\"fb\">" + env("other", "O") + env("fb", "F") + env("fb", "F2")
               + "</FallbackContent>"
        << true << "fb" << "F" << true << false;
    // Neither the small-letter form of the build's name nor "FB" may be taken, though both come
    // before the right element.
    QTest::newRow("names compare case-sensitively")
        << "<FallbackContent fallbackEnv=\"fb\">" + env("veldmarkgamesglobal", "L") + env("FB", "U")
               + env("fb", "F") + "</FallbackContent>"
        << true << "fb" << "F" << true << false;
    // Without the attribute the fallback name is "global_release", so "fb" is passed over although
    // it comes first.
    QTest::newRow("fallbackEnv absent: global_release")
        << "<FallbackContent>" + env("fb", "F") + env("global_release", "G") + "</FallbackContent>"
        << true << "global_release" << "G" << true << false;
    // The fallback environment exists but has no language, so it is as good as absent and the load
    // fails with a warning.
    QTest::newRow("neither")
        << "<FallbackContent fallbackEnv=\"fb\">" + env("other", "O")
               + "<Env name=\"fb\"/></FallbackContent>"
        << false << QString() << QString() << false << true;
    QTest::newRow("no Env at all")
        << QByteArray("<FallbackContent fallbackEnv=\"fb\"/>") << false << QString() << QString() << false
        << true;
    // Elements are found by their local name, whatever namespace the document puts them in.
    QTest::newRow("default namespace is no obstacle")
        << "<FallbackContent xmlns=\"urn:veldmark:test\" fallbackEnv=\"fb\">" + env("fb", "F")
               + "</FallbackContent>"
        << true << "fb" << "F" << true << false;
}

void TestLauncherConfig::environmentChoice()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, loaded);
    QFETCH(QString, env);
    QFETCH(QString, marker);
    QFETCH(bool, fallbackLine);
    QFETCH(bool, warning);

    LogRecorder log;
    LauncherConfig config;
    // The return value and isLoaded() must agree, on success as on failure.
    QCOMPARE(config.loadFromQrc(writeFixture(documentWith(body))), loaded);
    QCOMPARE(config.isLoaded(), loaded);
    QCOMPARE(config.env(), env);
    // With nothing loaded, the chain of lookups ends in an empty string, which is the marker the
    // failing rows expect.
    QCOMPARE(config.fallbackContent().value("mainThumbnail").toObject().value("en_US").toObject()
                 .value("local").toString(), marker);
    QCOMPARE(log.has(QtInfoMsg, "[LauncherConfig] env fallback: VeldmarkGamesGlobal -> " + env),
             fallbackLine);
    QCOMPARE(log.has(QtWarningMsg, "[LauncherConfig] no matching <Env> nor fallback for: VeldmarkGamesGlobal"),
             warning);
    if (!loaded)
        QVERIFY(config.fallbackContent().isEmpty());
}

// A missing attribute means 1, but one that is present and cannot be read as a decimal number
// means 0. Hence "0x10" gives 0 and not 16, and the empty string gives 0 and not 1. Negative
// numbers pass unchanged.
void TestLauncherConfig::fallbackVersion_data()
{
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<int>("version");

    QTest::newRow("absent") << QByteArray() << 1;
    QTest::newRow("decimal") << QByteArray(" fallbackVersion=\"42\"") << 42;
    QTest::newRow("negative") << QByteArray(" fallbackVersion=\"-3\"") << -3;
    QTest::newRow("not a number") << QByteArray(" fallbackVersion=\"x\"") << 0;
    QTest::newRow("hexadecimal is no decimal") << QByteArray(" fallbackVersion=\"0x10\"") << 0;
    QTest::newRow("empty") << QByteArray(" fallbackVersion=\"\"") << 0;
}

void TestLauncherConfig::fallbackVersion()
{
    QFETCH(QByteArray, attributes);
    QFETCH(int, version);

    LauncherConfig config;
    // An unreadable version does not stop the load; only the number is affected.
    QVERIFY(config.loadFromQrc(writeFixture(
        documentWith("<FallbackContent fallbackEnv=\"fb\">" + env("fb", "F") + "</FallbackContent>",
                     attributes))));
    QCOMPARE(config.fallbackVersion(), version);
}

// The version is taken from the document element before the content is looked for, so a load that
// fails for lack of content still leaves 7 behind.
void TestLauncherConfig::missingFallbackContentKeepsVersion()
{
    LogRecorder log;
    LauncherConfig config;
    // A <FallbackContent> below another element is not the document element's child.
    const QString path = writeFixture(documentWith(
        "<Other><FallbackContent fallbackEnv=\"fb\">" + env("fb", "F") + "</FallbackContent></Other>",
        " fallbackVersion=\"7\""));
    QVERIFY(!config.loadFromQrc(path));
    QVERIFY(!config.isLoaded());
    QCOMPARE(config.fallbackVersion(), 7);
    QVERIFY(log.has(QtCriticalMsg, "[LauncherConfig] missing <FallbackContent>: " + path));
}

void TestLauncherConfig::malformedDocument()
{
    LogRecorder log;
    LauncherConfig config;
    // The wrong end tag stands on the third line, which is the 3 the expected message names.
    const QString path = writeFixture("<LauncherConfig fallbackVersion=\"5\">\n"
                                      "  <FallbackContent>\n"
                                      "  </Fallback>\n"
                                      "</LauncherConfig>\n");
    QVERIFY(!config.loadFromQrc(path));
    QVERIFY(!config.isLoaded());
    // Nothing of a document that does not parse is taken.
    QCOMPARE(config.fallbackVersion(), 1);
    // Only the shape is checked after the line number: a column and the start of some message,
    // since the wording belongs to the XML parser.
    const QRegularExpression line(R"(^\[LauncherConfig\] parse failed at 3 : \d+ \S)");
    bool found = false;
    for (const LogRecorder::Line &entry : log.lines())
        found = found || (entry.type == QtCriticalMsg && line.match(entry.text).hasMatch());
    QVERIFY(found);
}

// The message carries the path as it was given, so a wrong path can be read from the log.
void TestLauncherConfig::missingFile()
{
    LogRecorder log;
    LauncherConfig config;
    const QString path = m_env->path("absent.xml");
    QVERIFY(!config.loadFromQrc(path));
    QVERIFY(log.has(QtCriticalMsg, "[LauncherConfig] open failed: " + path));
}

// A language without a code, or with an empty one, is dropped. When a code appears twice, each
// section of the later element replaces the earlier one as a whole, and sections that only the
// first element has are kept: "second" replaces "first", while "kept" stays.
void TestLauncherConfig::languagesSkippedAndMerged()
{
    const QByteArray body = R"(
<FallbackContent fallbackEnv="fb"><Env name="fb">
  <Lang><Info><Item title="no code"/></Info></Lang>
  <Lang code=""><Info><Item title="empty code"/></Info></Lang>
  <Lang code="de_DE">
    <Active><Item title="first"/></Active>
    <Info><Item title="kept"/></Info>
  </Lang>
  <Lang code="de_DE">
    <Active><Item title="second"/></Active>
    <Carousel/>
  </Lang>
</Env></FallbackContent>)";
    LauncherConfig config;
    QVERIFY(config.loadFromQrc(writeFixture(documentWith(body))));
    const QJsonObject content = config.fallbackContent();
    const QJsonObject info =
        json(R"({"de_DE": {"items": [{"title": "kept", "date": "", "link": "", "content": ""}]}})");
    const QJsonObject active =
        json(R"({"de_DE": {"items": [{"title": "second", "date": "", "link": "", "content": ""}]}})");
    const QJsonObject carousel = json(R"({"de_DE": {"items": []}})");
    // Whole objects are compared, so a leftover entry under an empty language code would fail
    // here.
    QCOMPARE(content.value("info").toObject(), info);
    QCOMPARE(content.value("active").toObject(), active);
    QCOMPARE(content.value("carousel").toObject(), carousel);
    // A section that no language has still appears as a module, as an empty object.
    QCOMPARE(content.value("announcements").toObject(), QJsonObject());
}

// Covers the JSON form of every section in one document. Attributes that are missing become empty
// strings, unknown attributes and elements other than <Item> are ignored, and an item without any
// attribute still counts.
void TestLauncherConfig::sectionShapes()
{
    const QByteArray body = R"(
<FallbackContent fallbackEnv="fb"><Env name="fb">
  <Lang code="fr_FR">
    <Active>
      <Item title="T1" date="2026-01-02" link="https://example.com/a" content="C1" ignored="x"/>
      <Item title="" content="C2"/>
    </Active>
    <Announcements><Item date="d"/></Announcements>
    <Info><Note/><Item link="l"/></Info>
    <Carousel>
      <Item local="a.png" cdn="https://cdn.example.com/a.png" md5="00ff" link="https://example.com/banner"/>
      <Item local=""/>
    </Carousel>
    <Carousel><Item local="second section ignored"/></Carousel>
    <MainThumbnail/>
    <Background><Item cdn="bg" link="bl"/></Background>
    <SocialMedia>
      <Item name="n" iconLocal="il" iconCdn="ic" iconMd5="im" jumpText="jt" iconQrcode="iq"
            iconQrcodeCdn="iqc" shareUrl="su" qrcode="not read"/>
      <Item/>
    </SocialMedia>
  </Lang>
  <Lang code="it_IT">
    <MainThumbnail><Item local="m1" md5=""/><Item local="m2"/></MainThumbnail>
    <SocialMedia/>
  </Lang>
</Env></FallbackContent>)";
    LauncherConfig config;
    QVERIFY(config.loadFromQrc(writeFixture(documentWith(body))));
    const QJsonObject content = config.fallbackContent();
    // Within one <Lang> the first <Carousel> wins, unlike a repeated <Lang>, where the later one
    // does. The thumbnail takes only its first item and is {} without one, and social media is a
    // bare array without "items". There, jumpText becomes "content" and iconQrcode becomes
    // "qrcode", while an attribute called "qrcode" is not read. it_IT appears only in the two
    // modules it has sections for.
    const QJsonObject expected = json(R"({
  "active": {"fr_FR": {"items": [
      {"title": "T1", "date": "2026-01-02", "link": "https://example.com/a", "content": "C1"},
      {"title": "", "date": "", "link": "", "content": "C2"}]}},
  "announcements": {"fr_FR": {"items": [{"title": "", "date": "d", "link": "", "content": ""}]}},
  "info": {"fr_FR": {"items": [{"title": "", "date": "", "link": "l", "content": ""}]}},
  "carousel": {"fr_FR": {"items": [
      {"image": {"local": "a.png", "cdn": "https://cdn.example.com/a.png", "md5": "00ff"},
       "link": "https://example.com/banner"},
      {"image": {"local": "", "cdn": "", "md5": ""}, "link": ""}]}},
  "mainThumbnail": {"fr_FR": {}, "it_IT": {"local": "m1", "cdn": "", "md5": ""}},
  "background": {"fr_FR": {"items": [{"image": {"local": "", "cdn": "bg", "md5": ""}, "link": "bl"}]}},
  "socialMedia": {
    "fr_FR": [
      {"name": "n", "shareUrl": "su", "icon": {"local": "il", "cdn": "ic", "md5": "im", "content": "jt",
                                               "qrcode": "iq", "qrcodeCdn": "iqc"}},
      {"name": "", "shareUrl": "", "icon": {"local": "", "cdn": "", "md5": "", "content": "",
                                            "qrcode": "", "qrcodeCdn": ""}}],
    "it_IT": []}
})");
    QCOMPARE(content, expected);
}

// Once a load has succeeded, later calls return true without reading anything, whatever path they
// are given.
void TestLauncherConfig::loadIsFinal()
{
    LogRecorder log;
    LauncherConfig config;
    const QString path = writeFixture(documentWith(
        "<FallbackContent fallbackEnv=\"fb\">" + env("fb", "F") + "</FallbackContent>",
        " fallbackVersion=\"3\""));
    QVERIFY(config.loadFromQrc(path));
    const QJsonObject before = config.fallbackContent();
    // With the file gone, the next call could not succeed if it opened the path again.
    QVERIFY(QFile::remove(path));
    QVERIFY(config.loadFromQrc(path));
    QVERIFY(config.loadFromQrc(m_env->path("never-there.xml")));
    QVERIFY(config.loadFromQrc(QString()));
    QCOMPARE(config.fallbackContent(), before);
    QCOMPARE(config.env(), QStringLiteral("fb"));
    QCOMPARE(config.fallbackVersion(), 3);
    QVERIFY(!log.hasText("open failed"));
    // One message for four calls shows that the later three did not load anything, not even the
    // shipped document.
    QCOMPARE(log.count(QtInfoMsg, "[LauncherConfig] loaded from"), 1);
}

// The counterpart of loadIsFinal(): a failure leaves the object open for another attempt, even
// with the same path, once the file is there.
void TestLauncherConfig::failedLoadTriesAgain()
{
    LauncherConfig config;
    const QString path = m_env->path("later.xml");
    QVERIFY(!config.loadFromQrc(path));
    QVERIFY(TestEnvironment::writeFile(
        path, documentWith("<FallbackContent fallbackEnv=\"fb\">" + env("fb", "F") + "</FallbackContent>")));
    QVERIFY(config.loadFromQrc(path));
    QCOMPARE(config.env(), QStringLiteral("fb"));
}

QTEST_GUILESS_MAIN(TestLauncherConfig)
#include "tst_launcherconfig.moc"
