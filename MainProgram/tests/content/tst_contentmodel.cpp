/*
 * Runs the content manifest functions on small JSON fixtures and compares what they return with
 * expected values. The tests cover picking a schema, reading languages, time windows and sort
 * keys, and parsing modules of both schemas. For module parsing, the filled result struct is
 * flattened to JSON by the helpers at the top, so a table row can state the whole outcome,
 * including what must stay absent. Setup runs first and must succeed, because it creates the one
 * asset on disk and the digests that the verified rows substitute for their placeholders.
 */
#include "Content/contentmodel.h"

#include "TestEnvironment.h"
#include "launcher_core_settings.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <memory>

namespace {

// The fixed current time given to the parsers, so that no result depends on the clock. Fixtures
// repeat this number, and the number one above it, as literals in their JSON; change them together
// or the window boundary rows stop testing the boundary.
constexpr qint64 kNow = 1700000000000;
// Goes both into the settings and to the Python script that makes the expected proof. The two uses
// must agree, or no asset passes in the verified rows.
const QString kProofKey = QStringLiteral("model-test-key-0123456789abcdef0123456789abcdef");

// Turns fixture text into an object. Malformed text only logs a warning and yields an empty
// object, so a typo in a fixture shows up as a comparison with {} and the warning in the log
// explains it.
QJsonObject object(const QByteArray &text)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("bad fixture JSON (%s): %s", qPrintable(error.errorString()), text.constData());
    return doc.object();
}

// The row() overloads fix the column order that the expected tables rely on, so adding or moving a
// field here means editing each affected row. Keep them above perLang(): ordinary name lookup
// inside a template sees only what is declared before it.
QJsonArray row(const DisplayTextInfo &info)
{
    return {info.title, info.content, info.link, info.date};
}

// This order also serves both schemas: CDN, local name, MD5, link. The link column is filled from
// inside the "image" object of a fixture.
QJsonArray row(const CarouselItem &item)
{
    return {item.cdn, item.local, item.md5, item.link};
}

// Seven columns. The fifth is the still picture, filled only beside a video, and the last two are
// booleans that the fixtures expect as false and true.
QJsonArray row(const MainThumbnail &t)
{
    return {t.cdn, t.local, t.md5, t.type, t.stillLocal, t.fallback, t.loop};
}

// Twelve columns: the name, four for the icon, the share and jump links, the text content, then
// four for the QR code. Counting positions matters when reading a row, since most are empty
// strings.
QJsonArray row(const SocialMediaItem &s)
{
    return {s.name,     s.iconCdn,   s.iconLocal,   s.iconMd5,   s.iconHash,  s.shareUrl,
            s.jumpLink, s.content,   s.qrcodeLocal, s.qrcodeCdn, s.qrcodeMd5, s.qrcodeHash};
}

// Converts a map of lists by calling the row() overload for T. A language with an empty list still
// gets its key with [], which keeps "present but empty" distinct from "absent"; several rows
// depend on that difference.
template<typename T>
QJsonObject perLang(const QMap<QString, QList<T>> &map)
{
    QJsonObject out;
    for (auto it = map.begin(); it != map.end(); ++it) {
        QJsonArray rows;
        for (const T &item : it.value())
            rows.append(row(item));
        out.insert(it.key(), rows);
    }
    return out;
}

// The result as JSON, containers without keys left out, every record as the array of its
// fields in their order: rows of the tables below are written in this form.
QJsonObject describe(const TemplateManifestParseResult &result)
{
    QJsonObject out;
    // Leaves out a module only when it has no language at all. {"en_US": []} is not an empty
    // object and is therefore kept.
    const auto put = [&out](const char *name, const QJsonObject &value) {
        if (!value.isEmpty())
            out.insert(QLatin1String(name), value);
    };
    QJsonObject thumbnails;
    for (auto it = result.mainThumbnails.begin(); it != result.mainThumbnails.end(); ++it)
        thumbnails.insert(it.key(), row(it.value()));
    put("mainThumbnails", thumbnails);
    put("carousels", perLang(result.carousels));
    put("socialMedia", perLang(result.socialMedia));
    put("announcements", perLang(result.announcements));
    put("actives", perLang(result.actives));
    put("infos", perLang(result.infos));
    QJsonObject links;
    for (auto it = result.rechargeJumpLinks.begin(); it != result.rechargeJumpLinks.end(); ++it)
        links.insert(it.key(), it.value());
    put("rechargeJumpLinks", links);
    // A set hands out its values in no fixed order, so they are sorted before becoming a JSON
    // array, where order counts. Expected rows must list these languages alphabetically, as in
    // de_DE, fr_FR, ja_JP.
    QStringList langs = result.rechargeLangs.values();
    langs.sort();
    if (!langs.isEmpty())
        out.insert(QLatin1String("rechargeLangs"), QJsonArray::fromStringList(langs));
    return out;
}

// QJsonObject keeps its keys sorted, so two equal objects give the same bytes however the fixture
// ordered them. Comparing text rather than objects also lets a failing QCOMPARE print both sides.
QByteArray compact(const QJsonObject &value)
{
    return QJsonDocument(value).toJson(QJsonDocument::Compact);
}

} // namespace

// Qt Test runs the private slots as tests, with initTestCase() once before the others. A slot
// ending in _data fills the table for the slot of the same name, which then runs once per row, so
// the two names must stay paired.
class TestContentModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void detectsSchema_data();
    void detectsSchema();
    void readsSupportedLangs_data();
    void readsSupportedLangs();
    void testsItemWindow_data();
    void testsItemWindow();
    void readsSortKey_data();
    void readsSortKey();
    void sortsActiveItemsStably();

    void parsesModules_data();
    void parsesModules();
    void insertReplacesOnlyItsKey();
    void nullTargetsChangeNothing();

private:
    // Holds the temporary surroundings for the whole run; m_assets is a path obtained from it, so
    // it has to outlive the tests that read that folder.
    std::unique_ptr<TestEnvironment> m_env;
    // Folder passed as the asset root. It must hold nothing but ok.png, which parsesModules()
    // checks after each row.
    QString m_assets;
    // MD5 of ok.png as hex text, put in place of @MD5@.
    QByteArray m_md5;
    // Proof for that MD5 as hex text, put in place of @HASH@.
    QByteArray m_hash;
};

// A failed check here makes Qt Test skip the remaining tests, so they can rely on the environment,
// the key and the asset being ready.
void TestContentModel::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    // The key has to be stored before reload(), so that the settings read afterwards already
    // contain it.
    m_env->setSettings({{QStringLiteral("contentAssetProofKey"), kProofKey}});
    launcher_core::settings::reload();
    // One asset in place with its MD5 and proof made by Python; every other asset is missing.
    m_assets = m_env->path(QStringLiteral("template"));
    // 14 bytes repeated 40 times, 560 bytes in all. It is plain text, not a decodable picture; the
    // verified rows depend on its digests alone.
    const QByteArray body = QByteArray("picture bytes ").repeated(40);
    QVERIFY(TestEnvironment::writeFile(m_assets + QStringLiteral("/ok.png"), body));
    // Python works out the digests separately from the C++ code, so an error there cannot cancel
    // itself out. The proof is an HMAC-SHA256 over the hex text of the MD5, not over the file
    // bytes.
    const QByteArray digests = TestEnvironment::runPython(
        QStringLiteral("import hashlib,hmac,sys\n"
                       "m=hashlib.md5(sys.stdin.buffer.read()).hexdigest()\n"
                       "print(m, hmac.new(sys.argv[1].encode(), m.encode(), hashlib.sha256).hexdigest())"),
        {kProofKey}, body);
    // The script prints the two digests with a space between them. Without output the split gives
    // a single empty part, so the size check stops the run before at(1) is reached.
    const QList<QByteArray> parts = digests.split(' ');
    QCOMPARE(parts.size(), 2);
    m_md5 = parts.at(0);
    m_hash = parts.at(1);
}

// "shape" is the answer from the manifest alone, "detected" the answer once version.json is taken
// into account. Having both in a row shows which of the two inputs decided.
void TestContentModel::detectsSchema_data()
{
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<int>("shape");
    QTest::addColumn<int>("detected");

    // An object-shaped thumbnail has shape 1, so in the rows that use this manifest a detected 2
    // can come only from version.json.
    const QByteArray v1 = R"({"modules": {"mainThumbnail": {"en_US": {"local": "a.png"}}}})";
    QTest::newRow("version.json 2 beside a schema 1 manifest") << v1 << QByteArray(R"({"schemaVersion": 2})") << 1 << 2;
    QTest::newRow("version.json 3") << v1 << QByteArray(R"({"schemaVersion": 3})") << 1 << 2;
    QTest::newRow("version.json 1") << v1 << QByteArray(R"({"schemaVersion": 1})") << 1 << 1;
    // Text is not converted to a number, so this version.json has no say and the shape decides.
    QTest::newRow("version.json holding the text 2")
        << v1 << QByteArray(R"({"schemaVersion": "2"})") << 1 << 1;
    // A 3 at the manifest root does not raise the schema, although a 3 in version.json does in the
    // row above. Here the object thumbnail leads to 1.
    QTest::newRow("root 3, object thumbnail, no version.json")
        << QByteArray(R"({"schemaVersion": 3, "modules": {"mainThumbnail": {}}})") << QByteArray("{}") << 1 << 1;
    QTest::newRow("root 2") << QByteArray(R"({"schemaVersion": 2, "modules": {}})") << QByteArray("{}") << 2 << 2;
    // 2.5 must not be rounded down to 2; it is treated as no usable version.
    QTest::newRow("root 2.5") << QByteArray(R"({"schemaVersion": 2.5})") << QByteArray("{}") << 1 << 1;
    // When both spellings exist the camelCase one is judged, so the array under main_thumbnail has
    // no effect.
    QTest::newRow("object mainThumbnail beside array main_thumbnail")
        << QByteArray(R"({"modules": {"mainThumbnail": {}, "main_thumbnail": []}})") << QByteArray("{}") << 1 << 1;
    QTest::newRow("main_thumbnail alone as an array")
        << QByteArray(R"({"modules": {"main_thumbnail": []}})") << QByteArray("{}") << 2 << 2;
    // version.json can raise the schema but not lower it: the array shape still gives 2 beside an
    // explicit 1.
    QTest::newRow("mainThumbnail as an array, version.json 1")
        << QByteArray(R"({"modules": {"mainThumbnail": [{}]}})") << QByteArray(R"({"schemaVersion": 1})") << 2 << 2;
    QTest::newRow("no modules") << QByteArray(R"({"version": "v1"})") << QByteArray("{}") << 1 << 1;
    // An array under carousel is no sign of schema 2; without a thumbnail module or root version
    // the answer stays 1.
    QTest::newRow("modules without a thumbnail")
        << QByteArray(R"({"modules": {"carousel": []}})") << QByteArray("{}") << 1 << 1;
}

// Checks the shape first. QCOMPARE leaves the function on failure, so a wrong "detected" is
// reported only when the shape was right.
void TestContentModel::detectsSchema()
{
    QFETCH(QByteArray, manifest);
    QFETCH(QByteArray, version);
    QFETCH(int, shape);
    QFETCH(int, detected);
    QCOMPARE(schemaFromManifestShape(object(manifest)), shape);
    QCOMPARE(detectSchemaVersion(object(manifest), object(version)), detected);
}

// Covers the choice between the two spellings of the key and the filtering of elements, which
// happen in that order.
void TestContentModel::readsSupportedLangs_data()
{
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<QStringList>("langs");

    QTest::newRow("empty supportedLangs beside supported_langs")
        << QByteArray(R"({"i18n": {"supportedLangs": [], "supported_langs": ["en_US"]}})") << QStringList{"en_US"};
    QTest::newRow("duplicates kept, other elements skipped")
        << QByteArray(R"({"i18n": {"supportedLangs": ["ja_JP", 5, "ja_JP"]}})") << QStringList{"ja_JP", "ja_JP"};
    QTest::newRow("no i18n") << QByteArray(R"({"modules": {}})") << QStringList{};
    QTest::newRow("i18n not an object") << QByteArray(R"({"i18n": ["en_US"]})") << QStringList{};
    QTest::newRow("supportedLangs not an array")
        << QByteArray(R"({"i18n": {"supportedLangs": "en_US", "supported_langs": ["fr_FR"]}})") << QStringList{"fr_FR"};
    // The choice falls on the first array that has elements, before their types are looked at. [5]
    // therefore wins, loses its number in the filter and leaves an empty list instead of fr_FR.
    QTest::newRow("supportedLangs holding only a number still wins")
        << QByteArray(R"({"i18n": {"supportedLangs": [5], "supported_langs": ["fr_FR"]}})") << QStringList{};
    QTest::newRow("empty strings kept, nothing trimmed")
        << QByteArray(R"({"i18n": {"supportedLangs": [" en_US ", "", "zh_CN"]}})") << QStringList{" en_US ", "", "zh_CN"};
}

void TestContentModel::readsSupportedLangs()
{
    QFETCH(QByteArray, manifest);
    QFETCH(QStringList, langs);
    QCOMPARE(parseSupportedLangs(object(manifest)), langs);
}

// The window is half-open: an item is active when start <= time < end. With both bounds at
// 1700000000000 in turn, the start row is active and the end row is not.
void TestContentModel::testsItemWindow_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<qint64>("time");
    QTest::addColumn<bool>("active");

    QTest::newRow("no window") << QByteArray("{}") << kNow << true;
    QTest::newRow("start equal to the time") << QByteArray(R"({"startTime": 1700000000000})") << kNow << true;
    QTest::newRow("start after the time") << QByteArray(R"({"startTime": 1700000000001})") << kNow << false;
    QTest::newRow("end equal to the time") << QByteArray(R"({"endTime": 1700000000000})") << kNow << false;
    QTest::newRow("end after the time") << QByteArray(R"({"endTime": 1700000000001})") << kNow << true;
    // null means no bound at all, unlike a value of the wrong type, which reads as 0.
    QTest::newRow("null start ignored")
        << QByteArray(R"({"startTime": null, "endTime": 1700000000001})") << kNow << true;
    QTest::newRow("null end ignored") << QByteArray(R"({"startTime": 1, "endTime": null})") << kNow << true;
    // Reading 0 has opposite effects on the two bounds: an end of 0 has long passed, so the item
    // is inactive, while a start of 0 has long begun, so the next row is active.
    QTest::newRow("string end reads 0") << QByteArray(R"({"endTime": "9999999999999"})") << kNow << false;
    QTest::newRow("string start reads 0") << QByteArray(R"({"startTime": "9999999999999"})") << kNow << true;
    // The start becomes 1700000000000, equal to the time, so the item has begun. Rounding up would
    // give 1700000000001 and make it inactive.
    QTest::newRow("fractional start truncated") << QByteArray(R"({"startTime": 1700000000000.9})") << kNow << true;
    QTest::newRow("fractional end truncated") << QByteArray(R"({"endTime": 1700000000000.9})") << kNow << false;
    // -0.5 becomes 0, which is later than -1, so the item has not begun. Rounding down would give
    // -1 and make it active.
    QTest::newRow("negative fraction truncated towards zero") << QByteArray(R"({"startTime": -0.5})") << qint64(-1) << false;
    // 1e300 does not fit in qint64, and a plain cast of it is undefined in C++. It has to count as
    // a far future end, not as a negative or zero one.
    QTest::newRow("end far beyond 64 bits") << QByteArray(R"({"endTime": 1e300})") << kNow << true;
}

void TestContentModel::testsItemWindow()
{
    QFETCH(QByteArray, item);
    QFETCH(qint64, time);
    QFETCH(bool, active);
    QCOMPARE(isItemActiveAt(object(item), time), active);
}

// Anything but a whole number gives 0, the same key as an item without "sort".
void TestContentModel::readsSortKey_data()
{
    QTest::addColumn<QByteArray>("item");
    QTest::addColumn<int>("key");

    QTest::newRow("negative") << QByteArray(R"({"sort": -1})") << -1;
    QTest::newRow("absent") << QByteArray("{}") << 0;
    QTest::newRow("zero") << QByteArray(R"({"sort": 0})") << 0;
    QTest::newRow("positive") << QByteArray(R"({"sort": 2})") << 2;
    // Sort keys are not truncated as window times are: 1.5 gives 0, not 1.
    QTest::newRow("fraction") << QByteArray(R"({"sort": 1.5})") << 0;
    QTest::newRow("text") << QByteArray(R"({"sort": "3"})") << 0;
}

void TestContentModel::readsSortKey()
{
    QFETCH(QByteArray, item);
    QFETCH(int, key);
    QCOMPARE(itemSortKey(object(item)), key);
}

// Filtering comes before sorting: 5 and "x" are no objects, e ends exactly at kNow, and h, whose
// -5 would put it first, has not begun. That leaves a2, b0, c-1, d0, f2, g0. Items with equal keys
// keep their input order, so b, d, g and then a, f follow c.
void TestContentModel::sortsActiveItemsStably()
{
    const QJsonArray items = QJsonDocument::fromJson(R"([
        {"id": "a", "sort": 2}, {"id": "b"}, 5, {"id": "c", "sort": -1}, {"id": "d", "sort": 0},
        {"id": "e", "endTime": 1700000000000}, {"id": "f", "sort": 2}, "x", {"id": "g"},
        {"id": "h", "startTime": 1700000000001, "sort": -5}])").array();
    QStringList order;
    for (const QJsonObject &item : activeItemsSorted(items, kNow))
        order << item.value("id").toString();
    QCOMPARE(order, (QStringList{"c", "b", "d", "g", "a", "f"}));
}

// "langs" and "verify" reach only the schema 2 parser; schema 1 rows carry them just to fill the
// columns. Modules missing from "expected" are asserted to be empty, since the whole result is
// compared.
void TestContentModel::parsesModules_data()
{
    QTest::addColumn<int>("schema");
    QTest::addColumn<QByteArray>("modules");
    QTest::addColumn<QStringList>("langs");
    QTest::addColumn<bool>("verify");
    QTest::addColumn<QByteArray>("expected");

    // The requested languages limit schema 2 thumbnails, carousels and text modules. Social media
    // and recharge entries ignore them and go through each language in the manifest.
    const QStringList en{"en_US"};
    const QStringList enJa{"en_US", "ja_JP"};

    // Schema 1: objects keyed by language.
    QTest::newRow("schema 1: every module and field") << 1 << QByteArray(R"({
        "mainThumbnail": {"en_US": {"cdn": "c", "local": "m.png", "md5": "m5", "hash": "h"}, "ja_JP": {}},
        "carousel": {"en_US": {"items": [{"image": {"cdn": "c1", "local": "1.png", "md5": "a", "link": "l1"}}, 7]}},
        "socialMedia": {"en_US": [
            {"name": "X", "share_url": "s", "jumpLink": "j", "icon": {"cdn": "ic", "local": "i.png", "md5": "im",
             "hash": "ih", "content": "txt", "qrcode": "q.png", "qrcode_cdn": "qc"}},
            {"name": "Y", "icon": {"qrcodeCdn": "qc2", "qrcode_cdn": "ignored"}}]},
        "announcements": {"en_US": {"items": [{"title": "t", "content": "c", "link": "l", "date": "2024-01-01"}]}},
        "active": {"ja_JP": {"items": [{"title": 5, "content": "x"}]}},
        "info": {"en_US": {"items": [{"content": "i"}]}}})") << en << false << QByteArray(R"({
        "mainThumbnails": {"en_US": ["c", "m.png", "m5", "image", "", false, true],
                           "ja_JP": ["", "", "", "image", "", false, true]},
        "carousels": {"en_US": [["c1", "1.png", "a", "l1"], ["", "", "", ""]]},
        "socialMedia": {"en_US": [["X", "ic", "i.png", "im", "", "s", "j", "txt", "q.png", "qc", "", ""],
                                  ["Y", "", "", "", "", "", "", "", "", "qc2", "", ""]]},
        "announcements": {"en_US": [["t", "c", "l", "2024-01-01"]]},
        "actives": {"ja_JP": [["", "x", "", ""]]},
        "infos": {"en_US": [["", "i", "", ""]]}})");
    // Both {"items": []} and a bare {} leave the language in the result with no rows. Schema 2
    // differs: there a language without items gets no key.
    QTest::newRow("schema 1: a language with empty items is present with []") << 1 << QByteArray(R"({
        "info": {"en_US": {"items": []}, "ja_JP": {}}, "carousel": {"en_US": {"items": []}},
        "social_media": {"en_US": []}})") << en << false << QByteArray(R"({
        "infos": {"en_US": [], "ja_JP": []}, "carousels": {"en_US": []}, "socialMedia": {"en_US": []}})");
    QTest::newRow("schema 1: snake_case module names") << 1 << QByteArray(R"({
        "main_thumbnail": {"en_US": {"local": "m.png"}},
        "social_media": {"en_US": [{"name": "n", "shareUrl": "s", "jump_link": "j"}]}})") << en << false << QByteArray(R"({
        "mainThumbnails": {"en_US": ["", "m.png", "", "image", "", false, true]},
        "socialMedia": {"en_US": [["n", "", "", "", "", "s", "j", "", "", "", "", ""]]}})");
    // The presence of the camelCase key decides, not its type. Even null or an array hides a
    // usable snake_case module.
    QTest::newRow("schema 1: the camelCase key wins whatever it holds") << 1 << QByteArray(R"({
        "mainThumbnail": [], "main_thumbnail": {"en_US": {"local": "m.png"}},
        "socialMedia": null, "social_media": {"en_US": [{"name": "n"}]}})") << en << false << QByteArray("{}");
    // The present but empty jumpLink hides jump_link, so "j" is not consulted; the empty value is
    // then replaced by shareUrl, "s".
    QTest::newRow("schema 1: an empty jumpLink takes shareUrl") << 1 << QByteArray(R"({
        "socialMedia": {"en_US": [{"name": "n", "shareUrl": "s", "jumpLink": "", "jump_link": "j"}]}})")
        << en << false << QByteArray(R"({
        "socialMedia": {"en_US": [["n", "", "", "", "", "s", "s", "", "", "", "", ""]]}})");
    QTest::newRow("schema 1: a carousel link beside the image is not read") << 1 << QByteArray(R"({
        "carousel": {"en_US": {"items": [{"image": {"local": "a.png"}, "link": "outside"}]}}})")
        << en << false << QByteArray(R"({"carousels": {"en_US": [["", "a.png", "", ""]]}})");
    QTest::newRow("schema 1: the recharge entry is not read") << 1 << QByteArray(R"({
        "rechargeEntry": {"en_US": [{"jumpLink": "j"}]}})") << en << false << QByteArray("{}");

    // Schema 2: arrays of items with windows, sort keys and language blocks.
    QTest::newRow("schema 2: schema 1 modules read as empty") << 2 << QByteArray(R"({
        "mainThumbnail": {"en_US": {"local": "m.png"}},
        "carousel": {"en_US": {"items": [{"image": {"local": "a.png"}}]}},
        "info": {"en_US": {"items": [{"content": "i"}]}}})") << en << false << QByteArray("{}");
    // ja_JP is requested but has no item, and fr_FR has an item but is not requested. Neither gets
    // a key, so "actives" ends up empty and drops out of the description.
    QTest::newRow("schema 2: a language without items is absent") << 2 << QByteArray(R"({
        "info": [{"langs": {"en_US": {"content": "a"}}}],
        "active": [{"langs": {"fr_FR": {"content": "b"}}}]})") << enJa << false << QByteArray(R"({
        "infos": {"en_US": [["", "a", "", ""]]}})");
    // Sort keys 2, 0 and -1 come out as first, none, late. The title "t" is given in the fixture
    // but its column must be empty, and the Japanese text is left out because only en_US is
    // requested.
    QTest::newRow("schema 2: text rows filtered by window, sorted, without title") << 2 << QByteArray(R"({
        "announcements": [
            {"sort": 2, "langs": {"en_US": {"title": "t", "content": "late", "link": "https://a", "date": "d"}}},
            {"langs": {"en_US": {"content": "none"}}},
            {"sort": -1, "langs": {"en_US": {"content": "first"}, "ja_JP": {"content": "ja"}}},
            {"startTime": 1700000000001, "langs": {"en_US": {"content": "not yet"}}},
            {"endTime": 1700000000000, "langs": {"en_US": {"content": "over"}}},
            "junk"]})") << en << false << QByteArray(R"({
        "announcements": {"en_US": [["", "first", "", ""], ["", "none", "", ""], ["", "late", "https://a", "d"]]}})");
    QTest::newRow("schema 2: image thumbnail") << 2 << QByteArray(R"({
        "mainThumbnail": [{"langs": {"en_US": {"cdn": "c", "local": "m.png", "md5": "m5", "hash": "h"},
                                    "ja_JP": {"local": "ja.png"}}}]})") << en << false << QByteArray(R"({
        "mainThumbnails": {"en_US": ["c", "m.png", "m5", "image", "", false, true]}})");
    // With a video, the outer local name moves to the still column and the video's own CDN, name
    // and MD5 fill the first three. The still's "sc" and "s5" appear nowhere.
    QTest::newRow("schema 2: video thumbnail with its still") << 2 << QByteArray(R"({
        "main_thumbnail": [{"langs": {"en_US": {"cdn": "sc", "local": "still.jpg", "md5": "s5",
                                                "video": {"cdn": "vc", "local": "v.mp4", "md5": "v5"}}}}]})")
        << en << false << QByteArray(R"({
        "mainThumbnails": {"en_US": ["vc", "v.mp4", "v5", "video", "still.jpg", false, true]}})");
    // The item with sort 0 is tried first. Its video has no local name, and it is given up
    // entirely rather than shown as the image s.jpg, so the item with sort 1 supplies the
    // thumbnail.
    QTest::newRow("schema 2: a video with an empty local falls through") << 2 << QByteArray(R"({
        "mainThumbnail": [
            {"sort": 1, "langs": {"en_US": {"local": "next.png"}}},
            {"sort": 0, "langs": {"en_US": {"local": "s.jpg", "video": {"cdn": "vc", "local": ""}}}}]})")
        << en << false << QByteArray(R"({
        "mainThumbnails": {"en_US": ["", "next.png", "", "image", "", false, true]}})");
    // A thumbnail with only a CDN address is enough when nothing is verified, so b.png is not
    // reached. Carousel images are stricter and need a local name.
    QTest::newRow("schema 2: without verification the first image item wins") << 2 << QByteArray(R"({
        "mainThumbnail": [{"langs": {"en_US": {"cdn": "c"}}}, {"langs": {"en_US": {"local": "b.png"}}}]})")
        << en << false << QByteArray(R"({
        "mainThumbnails": {"en_US": ["c", "", "", "image", "", false, true]}})");
    // The end time 1 lies before kNow, so en_US has no candidate left and gets no key, while ja_JP
    // takes its picture from the next item.
    QTest::newRow("schema 2: an ended thumbnail item is skipped") << 2 << QByteArray(R"({
        "mainThumbnail": [{"endTime": 1, "langs": {"en_US": {"local": "old.png"}}},
                          {"langs": {"ja_JP": {"local": "ja.png"}}}]})") << enJa << false << QByteArray(R"({
        "mainThumbnails": {"ja_JP": ["", "ja.png", "", "image", "", false, true]}})");
    // Dropping works per language: en_US keeps its second picture, and ja_JP, whose only picture
    // is dropped, gets no key instead of [].
    QTest::newRow("schema 2: a carousel image with an empty local is dropped") << 2 << QByteArray(R"({
        "carousel": [{"langs": {"en_US": {"image": {"cdn": "c", "local": ""}}}},
                     {"langs": {"en_US": {"image": {"cdn": "c2", "local": "b.png", "md5": "m", "link": "l"}},
                                "ja_JP": {"image": {"local": ""}}}}]})") << enJa << false << QByteArray(R"({
        "carousels": {"en_US": [["c2", "b.png", "m", "l"]]}})");
    QTest::newRow("schema 2: a carousel link beside the image is not read") << 2 << QByteArray(R"({
        "carousel": [{"langs": {"en_US": {"image": {"local": "a.png"}, "link": "outside"}}}]})")
        << en << false << QByteArray(R"({"carousels": {"en_US": [["", "a.png", "", ""]]}})");
    // Social media stays an object keyed by language in schema 2, with no items array or windows.
    // An icon with only a CDN address is accepted, as fr_FR shows. A language whose list is empty
    // or not an array gets no key.
    QTest::newRow("schema 2: social items of every language, those without an icon dropped") << 2 << QByteArray(R"({
        "socialMedia": {"en_US": [{"name": "no icon", "shareUrl": "s"}, {"name": "ok", "icon": {"local": "i.png"}}, 5],
                        "fr_FR": [{"name": "n", "icon": {"cdn": "c"}}], "de_DE": [], "it_IT": {}}})")
        << en << false << QByteArray(R"({
        "socialMedia": {"en_US": [["ok", "", "i.png", "", "", "", "", "", "", "", "", ""]],
                        "fr_FR": [["n", "c", "", "", "", "", "", "", "", "", "", ""]]}})");
    // The QR code is its own object here, and the icon's "content" is not read, whereas schema 1
    // takes both from the icon. A "qrcode" given as text leaves its four columns empty. The icon
    // hash is kept, unlike in schema 1.
    QTest::newRow("schema 2: social item fields") << 2 << QByteArray(R"({
        "social_media": {"en_US": [
            {"name": "n", "share_url": "s", "jump_link": "j",
             "icon": {"cdn": "ic", "local": "i.png", "md5": "im", "hash": "ih", "content": "ignored"},
             "qrcode": {"cdn": "qc", "local": "q.png", "md5": "qm", "hash": "qh"}},
            {"name": "m", "shareUrl": "s2", "jumpLink": "", "icon": {"local": "i2.png"}, "qrcode": "q.png"}]}})")
        << en << false << QByteArray(R"({
        "socialMedia": {"en_US": [["n", "ic", "i.png", "im", "ih", "s", "j", "", "q.png", "qc", "qm", "qh"],
                                  ["m", "", "i2.png", "", "", "s2", "s2", "", "", "", "", ""]]}})");
    // rechargeLangs records that a language has an array, even one without a link, so this case
    // can be told from a language that is absent.
    QTest::newRow("recharge: an empty array enters the languages without a link") << 2 << QByteArray(R"({
        "rechargeEntry": {"en_US": []}})") << en << false << QByteArray(R"({"rechargeLangs": ["en_US"]})");
    QTest::newRow("recharge: jump_link alone") << 2 << QByteArray(R"({
        "rechargeEntry": {"en_US": [{"jump_link": "j"}]}})") << en << false << QByteArray(R"({
        "rechargeJumpLinks": {"en_US": "j"}, "rechargeLangs": ["en_US"]})");
    // There is no fallback as with social media: the empty jumpLink is stored as it is.
    QTest::newRow("recharge: an empty jumpLink beside jump_link stays empty") << 2 << QByteArray(R"({
        "rechargeEntry": {"en_US": [{"jumpLink": "", "jump_link": "j"}]}})") << en << false << QByteArray(R"({
        "rechargeJumpLinks": {"en_US": ""}, "rechargeLangs": ["en_US"]})");
    QTest::newRow("recharge: a value that is not an array adds nothing") << 2 << QByteArray(R"({
        "rechargeEntry": {"en_US": {"jumpLink": "j"}, "fr_FR": null}})") << en << false << QByteArray("{}");
    // For ja_JP the first element is text, so the language is recorded without a link and the
    // object after it is not tried. For de_DE the first element is an object whose jumpLink is a
    // number, which is stored as an empty link.
    QTest::newRow("recharge: only the first element counts, for every language") << 2 << QByteArray(R"({
        "recharge_entry": {"ja_JP": ["x", {"jumpLink": "j"}], "fr_FR": [{"jumpLink": "a"}, {"jumpLink": "b"}],
                           "de_DE": [{"jumpLink": 5}]}})") << en << false << QByteArray(R"({
        "rechargeJumpLinks": {"fr_FR": "a", "de_DE": ""}, "rechargeLangs": ["de_DE", "fr_FR", "ja_JP"]})");
    QTest::newRow("recharge: the camelCase key wins whatever it holds") << 2 << QByteArray(R"({
        "rechargeEntry": [], "recharge_entry": {"en_US": []}})") << en << false << QByteArray("{}");

    // Verified: only "ok.png" is in place with its MD5 and proof; no asset names a CDN.
    QTest::newRow("verified: an asset without hash is skipped as if missing") << 2 << QByteArray(R"({
        "mainThumbnail": [{"langs": {"en_US": {"local": "ok.png", "md5": "@MD5@"}}},
                          {"sort": 1, "langs": {"en_US": {"local": "ok.png", "md5": "@MD5@", "hash": "@HASH@"}}}]})")
        << en << true << QByteArray(R"({
        "mainThumbnails": {"en_US": ["", "ok.png", "@MD5@", "image", "", false, true]}})");
    // Video and still are judged separately. gone.jpg does not exist, so only the still column is
    // emptied and the video is kept.
    QTest::newRow("verified: a video in place without its still") << 2 << QByteArray(R"({
        "mainThumbnail": [{"langs": {"en_US": {"local": "gone.jpg", "md5": "@MD5@", "hash": "@HASH@",
                                               "video": {"local": "ok.png", "md5": "@MD5@", "hash": "@HASH@"}}}}]})")
        << en << true << QByteArray(R"({
        "mainThumbnails": {"en_US": ["", "ok.png", "@MD5@", "video", "", false, true]}})");
    // Correct digests do not help when the file itself is absent; the language keeps the remaining
    // picture.
    QTest::newRow("verified: a missing carousel picture is left out") << 2 << QByteArray(R"({
        "carousel": [{"langs": {"en_US": {"image": {"local": "gone.png", "md5": "@MD5@", "hash": "@HASH@"}}}},
                     {"langs": {"en_US": {"image": {"local": "ok.png", "md5": "@MD5@", "hash": "@HASH@", "link": "l"}}}}]})")
        << en << true << QByteArray(R"({"carousels": {"en_US": [["", "ok.png", "@MD5@", "l"]]}})");
    // The icon decides whether an item survives, the QR code does not. The second item has an icon
    // without a hash and is dropped whole, while the first loses only its QR columns.
    QTest::newRow("verified: a QR code not accepted leaves only its four fields empty") << 2 << QByteArray(R"({
        "socialMedia": {"en_US": [
            {"name": "n", "shareUrl": "s", "icon": {"local": "ok.png", "md5": "@MD5@", "hash": "@HASH@"},
             "qrcode": {"cdn": "", "local": "gone.png", "md5": "@MD5@", "hash": "@HASH@"}},
            {"name": "dropped", "icon": {"cdn": "", "local": "ok.png", "md5": "@MD5@"}}]}})")
        << en << true << QByteArray(R"({
        "socialMedia": {"en_US": [["n", "", "ok.png", "@MD5@", "@HASH@", "s", "s", "", "", "", "", ""]]}})");
}

// Each row starts from a fresh result, so nothing carries over between rows.
void TestContentModel::parsesModules()
{
    QFETCH(int, schema);
    QFETCH(QByteArray, modules);
    QFETCH(QStringList, langs);
    QFETCH(bool, verify);
    QFETCH(QByteArray, expected);
    // The digests are known only after setup, so tables hold placeholders that are filled in here.
    // Input and expectation both pass through it; text without placeholders comes back unchanged.
    // The parameter is a copy, so the fetched row is not altered.
    const auto withDigests = [this](QByteArray text) {
        return text.replace("@MD5@", m_md5).replace("@HASH@", m_hash);
    };

    // The schema number only picks the parser. Schema 1 takes neither languages, time nor
    // verification, so its rows cannot depend on them.
    TemplateManifestParseResult result;
    if (schema == 1)
        parseLangModules(object(withDigests(modules)), &result);
    else
        parseTemplateModules(object(withDigests(modules)), langs, kNow, verify, m_assets, &result);
    QCOMPARE(compact(describe(result)), compact(object(withDigests(expected))));
    // Nothing was written into the template folder.
    QCOMPARE(QDir(m_assets).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"ok.png"});
}

// Parsing into a result that already holds data replaces the list of a language it finds, so "old"
// disappears instead of standing beside "new". Languages the manifest does not mention stay, and
// rechargeLangs grows by en_US while keeping de_DE.
void TestContentModel::insertReplacesOnlyItsKey()
{
    TemplateManifestParseResult result;
    result.infos.insert("en_US", {DisplayTextInfo{"", "old", "", ""}});
    result.infos.insert("fr_FR", {DisplayTextInfo{"", "kept", "", ""}});
    result.rechargeLangs.insert("de_DE");
    parseTemplateModules(object(R"({"info": [{"langs": {"en_US": {"content": "new"}}}],
                                    "rechargeEntry": {"en_US": []}})"),
                         {"en_US"}, kNow, false, QString(), &result);
    QCOMPARE(compact(describe(result)), compact(object(R"({
        "infos": {"en_US": [["", "new", "", ""]], "fr_FR": [["", "kept", "", ""]]},
        "rechargeLangs": ["de_DE", "en_US"]})")));
}

// A null target must be a harmless no-op for each parser called here. The void calls have no value
// to compare; returning from them normally is the check.
void TestContentModel::nullTargetsChangeNothing()
{
    const QJsonObject modules = object(R"({"mainThumbnail": {"en_US": {"local": "a"}},
                                           "info": {"en_US": {"items": [{"content": "x"}]}}})");
    parseLangModules(modules, nullptr);
    parseMainThumbnailV1(modules, nullptr);
    parseCarouselV1(modules, nullptr);
    parseSocialMediaV1(modules, nullptr);
    parseTextModuleV1(modules, "info", nullptr);
    parseTemplateModules(modules, {"en_US"}, kNow, true, m_assets, nullptr);
    parseTextModuleV2(modules, "info", {"en_US"}, kNow, nullptr);
    // The video itself would be acceptable without verification, so the false result comes from
    // the null target.
    QVERIFY(!parseVideoThumbnail(object(R"({"video": {"local": "v.mp4"}})"), false, QString(), nullptr));

    // Without a "video" object the function must return false before writing anything. The preset
    // local name would reveal a target that was cleared or half filled.
    MainThumbnail untouched;
    untouched.local = "kept";
    MainThumbnail thumbnail = untouched;
    QVERIFY(!parseVideoThumbnail(object(R"({"local": "s.jpg"})"), false, QString(), &thumbnail));
    QCOMPARE(thumbnail, untouched);
    // An empty result has to describe as {}, otherwise the rows expecting {} would prove nothing.
    QCOMPARE(describe(TemplateManifestParseResult()), QJsonObject());
}

// Supplies main() with a QCoreApplication, so no display is needed. The .moc include must follow
// because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(TestContentModel)
#include "tst_contentmodel.moc"
