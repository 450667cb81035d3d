/*
 * Checks the parts of an event upload that need no collector: how an answer is judged, how the
 * body is built, which headers the request carries and how the network state is probed. Nothing is
 * sent. The body tests first call configure, which writes the settings and reloads them, then
 * build a body and open it again in Python, once with the collector double's own reader and once
 * step by step.
 */
#include "dctool/EventUpload.h"
#include "dctool/EventUploadOutcome.h"
#include "groundkit_settings.h"

#include "TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Given only to the Python readers. configure does not set it, so it has to match the key that
// buildEventUploadBody uses.
const QString kKey = QStringLiteral("Ld3FhQz9Mw6TvBk1Xy8Pna==");
// Used on both sides: the settings hand it to the builder, and the readers derive the AES start
// vector from its MD5.
const QString kLabel = QStringLiteral("tstlbl7");

// The values test the encoding with a line break and a nested array, yet hold no comma or colon
// followed by a space, which bodyIsDeterministicAndCompact depends on.
QJsonObject sampleEvent(int n)
{
    return QJsonObject{{"udid", "u-1"}, {"appid", "wvc_isrrfvdv_ittt"}, {"event_id", "download"},
                       {"n", n}, {"text", "a b\nc"}, {"nested", QJsonObject{{"k", QJsonArray{1, "x"}}}}};
}

// The collector double's reading of a body.
QByteArray decodeWithDouble(const QByteArray &body)
{
    // The body goes in through standard input, since it is binary and holds a zero byte that an
    // argument could not carry.
    return TestEnvironment::runPython(
        "import sys; sys.path.insert(0, sys.argv[1]); import event_collector, json;"
        "print(json.dumps(event_collector.decode_body(sys.stdin.buffer.read(), sys.argv[2], sys.argv[3])))",
        {TestEnvironment::peersDir(), kKey, kLabel}, body);
}

} // namespace

class TestEventUpload : public QObject
{
    Q_OBJECT

private slots:
    void outcome_data();
    void outcome();
    void jsonCode_data();
    void jsonCode();
    void bodyOpensOnTheCollector();
    void bodyIsDeterministicAndCompact();
    void unconfiguredBuildsNoBody();
    void requestHeaders();
    void reachabilityProbe();

private:
    void configure(TestEnvironment &env, bool withLabel = true);
};

void TestEventUpload::configure(TestEnvironment &env, bool withLabel)
{
    // Without the label the upload counts as not configured, even though the address is set.
    QMap<QString, QString> values{{"eventCollectorUrl", "https://127.0.0.1:4443"}};
    if (withLabel)
        values.insert("eventUploadIvLabel", kLabel);
    env.setSettings(values);
    groundkit::settings::reload();
}

// The rows fix an order of precedence. Status 510 or 240 is final, whatever the body says.
// Otherwise a usable code in the body decides, even against the status: 500 with code 0 succeeds
// and 200 with code 1 fails. Only without such a code does the status count, and then 200 to 299
// is success.
void TestEventUpload::outcome_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("unrecoverable");
    QTest::newRow("200 empty") << 200 << QByteArray() << true << false;
    QTest::newRow("200 text") << 200 << QByteArray("ok") << true << false;
    QTest::newRow("200 code 1") << 200 << QByteArray(R"({"code":1})") << false << false;
    QTest::newRow("500 code 0") << 500 << QByteArray(R"({"code":0})") << true << false;
    QTest::newRow("200 code text 0") << 200 << QByteArray(R"({"code":"0"})") << true << false;
    QTest::newRow("200 code text 7") << 200 << QByteArray(R"({"code":"7"})") << false << false;
    // No usable code: the status decides, so a refused upload never counts as accepted.
    QTest::newRow("500 code null") << 500 << QByteArray(R"({"code":null})") << false << false;
    QTest::newRow("500 code word") << 500 << QByteArray(R"({"code":"busy"})") << false << false;
    QTest::newRow("200 code null") << 200 << QByteArray(R"({"code":null})") << true << false;
    QTest::newRow("500 code 1.5") << 500 << QByteArray(R"({"code":1.5})") << false << false;
    QTest::newRow("200 array") << 200 << QByteArray("[1]") << true << false;
    QTest::newRow("404 array") << 404 << QByteArray("[1]") << false << false;
    QTest::newRow("404 no code") << 404 << QByteArray(R"({"msg":"x"})") << false << false;
    QTest::newRow("510 code 0") << 510 << QByteArray(R"({"code":0})") << false << true;
    // Lies within 200 to 299 and is still refused for good, so this status must be tested before
    // the range.
    QTest::newRow("240 empty") << 240 << QByteArray() << false << true;
    // Status 0 stands for no HTTP answer: a failure, but one worth another try.
    QTest::newRow("no answer") << 0 << QByteArray() << false << false;
    QTest::newRow("299 empty") << 299 << QByteArray() << true << false;
    QTest::newRow("300 empty") << 300 << QByteArray() << false << false;
}

void TestEventUpload::outcome()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, success);
    QFETCH(bool, unrecoverable);
    const EventUploadOutcome::Outcome outcome = EventUploadOutcome::classifyUploadOutcome(status, body);
    QCOMPARE(outcome.success, success);
    QCOMPARE(outcome.unrecoverable, unrecoverable);
}

void TestEventUpload::jsonCode_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("isCode");
    QTest::addColumn<int>("code");
    QTest::newRow("number") << QJsonValue(3) << true << 3;
    QTest::newRow("negative") << QJsonValue(-2) << true << -2;
    // Digits in a string count as a code, just like a number.
    QTest::newRow("text") << QJsonValue("12") << true << 12;
    QTest::newRow("word") << QJsonValue("x1") << false << 0;
    // Refused, not cut down to 0, because 0 would read as success.
    QTest::newRow("fraction") << QJsonValue(0.5) << false << 0;
    // Beyond the range of int, so it is refused instead of wrapped.
    QTest::newRow("too big") << QJsonValue(1e12) << false << 0;
    QTest::newRow("bool") << QJsonValue(true) << false << 0;
    QTest::newRow("null") << QJsonValue() << false << 0;
}

void TestEventUpload::jsonCode()
{
    QFETCH(QJsonValue, value);
    QFETCH(bool, isCode);
    QFETCH(int, code);
    // Starts as the opposite of what is expected, so a function that leaves the flag alone fails.
    // The flag matters because a refused value returns 0, which is also a real code.
    bool parsed = !isCode;
    QCOMPARE(EventUploadOutcome::jsonCodeAsInt(value, &parsed), code);
    QCOMPARE(parsed, isCode);
}

void TestEventUpload::bodyOpensOnTheCollector()
{
    TestEnvironment env;
    configure(env);
    const QList<QJsonObject> one{sampleEvent(1)};
    const QByteArray body = EventUpload::buildEventUploadBody(one);
    QVERIFY(!body.isEmpty());
    // A single zero byte leads the body, outside the encryption. What follows is whole AES blocks,
    // so a body may be 1 + 4 * 16 = 65 bytes long.
    QCOMPARE(body.at(0), '\0');
    QCOMPARE((body.size() - 1) % 16, 0);
    const QJsonDocument decoded = QJsonDocument::fromJson(decodeWithDouble(body));
    // Even a single event travels inside an array.
    QCOMPARE(decoded.array(), QJsonArray{sampleEvent(1)});

    QList<QJsonObject> many;
    for (int i = 0; i < 50; ++i)
        many << sampleEvent(i);
    const QJsonArray all = QJsonDocument::fromJson(decodeWithDouble(EventUpload::buildEventUploadBody(many))).array();
    QCOMPARE(all.size(), 50);
    QCOMPARE(all.at(49).toObject().value("n").toInt(), 49);
}

void TestEventUpload::bodyIsDeterministicAndCompact()
{
    TestEnvironment env;
    configure(env);
    const QList<QJsonObject> events{sampleEvent(1), sampleEvent(2)};
    // Equal events give equal bytes, since the start vector comes from the label and is not
    // random.
    QCOMPARE(EventUpload::buildEventUploadBody(events), EventUpload::buildEventUploadBody(events));
    // Undoes the steps one by one, apart from the double's reader: drop the first byte, decrypt,
    // cut the padding, inflate. The last byte tells the length of the padding, so a 5 there
    // removes five bytes.
    const QByteArray plain = TestEnvironment::runPython(
        "import sys, zlib, hashlib, base64\n"
        "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
        "body = sys.stdin.buffer.read()\n"
        "key = base64.b64decode(sys.argv[1]); iv = hashlib.md5(sys.argv[2].encode()).digest()\n"
        "d = Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor()\n"
        "p = d.update(body[1:]) + d.finalize()\n"
        "p = p[:-p[-1]]\n"
        "assert p[0] == 0x78\n"
        "sys.stdout.buffer.write(zlib.decompress(p))\n",
        {kKey, kLabel}, EventUpload::buildEventUploadBody(events));
    QVERIFY(!plain.isEmpty());
    QVERIFY(!plain.contains("\n[") && !plain.contains(", ") && !plain.contains("\": "));
    // Compared byte for byte with Qt's compact form, which also pins the order of keys and events.
    QCOMPARE(plain, QJsonDocument(QJsonArray{sampleEvent(1), sampleEvent(2)}).toJson(QJsonDocument::Compact));
}

void TestEventUpload::unconfiguredBuildsNoBody()
{
    TestEnvironment env;
    configure(env, false);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("event collector not configured"));
    // An empty body is how a missing configuration shows, so a caller has to check for it before
    // sending.
    QVERIFY(EventUpload::buildEventUploadBody({sampleEvent(1)}).isEmpty());
    QVERIFY(!EventUpload::isConfigured());
}

void TestEventUpload::requestHeaders()
{
    TestEnvironment env;
    configure(env);
    const QNetworkRequest request = EventUpload::makeRequest(EventUpload::kAsyncTimeoutMs);
    // The settings hold only the base address; the path is added by makeRequest.
    QCOMPARE(request.url(), QUrl("https://127.0.0.1:4443/collect"));
    QCOMPARE(request.header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/octet-stream"));
    QCOMPARE(request.rawHeader("User-Agent"), QByteArray("Mozilla/5.0"));
    QCOMPARE(request.rawHeader("gz"), QByteArray("on"));
    QCOMPARE(request.rawHeader("enc"), QByteArray("on"));
    QCOMPARE(request.transferTimeout(), 30000);
    // The content type counts as a raw header too, so these four are all there are and an added
    // header would fail here.
    QCOMPARE(request.rawHeaderList().size(), 4);
}

void TestEventUpload::reachabilityProbe()
{
    // The probe answers whether the network is offline, so true means not online.
    EventUploadOutcome::setReachabilityProbe([] { return true; });
    QVERIFY(EventUploadOutcome::isNetworkNotOnline());
    // The probe is static. An empty one removes it, for the check below and for whatever runs
    // later.
    EventUploadOutcome::setReachabilityProbe({});
    // Without a reachability backend the network is never taken as offline.
    QVERIFY(!EventUploadOutcome::isNetworkNotOnline());
}

QTEST_GUILESS_MAIN(TestEventUpload)
#include "tst_eventupload.moc"
