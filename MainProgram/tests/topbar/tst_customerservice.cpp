// The customer-service pages: the help page's signed address as opened and as the site reads
// it, and the device-description report with its once-an-hour rule, against the services
// double's customer-service site.
#include "NetWork/NetworkManager.h"
#include "NxSDKTools/NxSDKTools.h"
#include "NxSDKTools/NxSDKToolsSystem.h"
#include "Setting/NxSDKSetting.h"
#include "TopBar/customerserviceextreporter.h"
#include "TopBar/customerservicesite.h"
#include "TopBar/devicedescription.h"
#include "TopBar/socialbehavior.h"

#include "commontool/CommonSDKTools.h"
#include "groundkit_settings.h"
#include "launcher_core_settings.h"
#include "platform/RegistryKey.h"

#include "FakeLoginStateSource.h"
#include "MessageLog.h"
#include "RecordingEventSink.h"
#include "ServicesDouble.h"
#include "TestEnvironment.h"
#include "UrlRecorder.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

namespace {

// Drives the help-page click and the device report against a local services double, then compares
// what the program sent with values the tests work out themselves. initTestCase starts the double
// with the signing key and points the settings at it; init installs a login source and an event
// sink and stores the game values again before each test. Reporters read their time from m_nowMs,
// so an hour passes only when a test moves that figure. Expected signatures come from Python's
// hashlib, not from the program's own signing. The double runs for the whole test program, so
// request counts are compared with a count taken earlier in the same test.
const QString kSignKey = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kExtPath = QStringLiteral("/fans/ext.php");
const QString kFaqPath = QStringLiteral("/fans/faq.php");
const QString kGameKey = QStringLiteral("Software\\NXSDK\\SHARE\\GAME\\CONFIG");
// Upper bound in milliseconds for each wait. The QTRY macros return as soon as their condition
// holds, so a passing run does not spend this time.
constexpr int kWaitMs = 30000;
// One hour in the unit of m_nowMs: 60 * 60 * 1000 milliseconds.
constexpr qint64 kHourMs = 3600000;

RegistryKey gameKey()
{
    return RegistryKey(RegistryHive::CurrentUser, kGameKey);
}

// The Base64 of the text broken by a line feed and blanks, as the game may store it.
QString storedForm(const QString &text)
{
    QString base64 = QString::fromLatin1(text.toUtf8().toBase64());
    // The break lands inside a group of four characters: "user-4711" is 9 bytes, so 12 Base64
    // characters, and the break comes after the sixth. A reader that decoded the pieces one by one
    // would get a wrong text.
    base64.insert(base64.size() / 2, QStringLiteral("\r\n  "));
    // Blank space at both ends as well, so trimming alone or dropping only the inner break is not
    // enough for a reader.
    return QStringLiteral(" ") + base64 + QStringLiteral("\n");
}

// Hands the text to Python over standard input as UTF-8, so quotes, ampersands or accents in it
// need no escaping for a command line. An MD5 digest prints as 32 hexadecimal digits, which
// faqAddress checks before it uses the result.
QString pythonMd5(const QString &text)
{
    return QString::fromLatin1(TestEnvironment::runPython(
        QStringLiteral("import hashlib, sys\nprint(hashlib.md5(sys.stdin.buffer.read()).hexdigest())"), {},
        text.toUtf8()));
}

// Looks through the [name, value] pairs the double recorded and returns the first match. A missing
// field gives a marker text instead of an empty string, so a test can tell a field sent empty from
// one not sent at all; extReportWithoutGameValues depends on that for roleid.
QString fieldOf(const QJsonObject &record, const QString &name)
{
    const QJsonArray fields = record.value("fields").toArray();
    for (const QJsonValue &field : fields) {
        if (field.toArray().at(0).toString() == name)
            return field.toArray().at(1).toString();
    }
    return QStringLiteral("<absent>");
}

} // namespace

class TestCustomerService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formEncoding_data();
    void formEncoding();
    void readsGameConfigValues();
    void faqAddress_data();
    void faqAddress();
    void siteReadsTheQueryAsSigned();
    void extReportOncePerHour();
    void extReportWhileInFlight();
    void extReportAfterFailure();
    void extReportClockSetBack();
    void extReportOtherRole();
    void extReportWithoutGameValues();
    void notConfigured();

private:
    void configure(const QString &host);
    int extCount() { return int(m_double.received(kExtPath).size()); }
    QJsonObject lastExt() { return m_double.received(kExtPath).last().toObject(); }
    // Reports once and waits until its reply came; false when no request went out.
    bool reportAndSettle(CustomerServiceExtReporter &reporter);

    // Declared before m_double and therefore destroyed after it, because the double works in a
    // folder inside this environment.
    std::unique_ptr<TestEnvironment> m_env;
    ServicesDouble m_double;
    std::shared_ptr<FakeLoginStateSource> m_login;
    std::unique_ptr<RecordingEventSink> m_sink;
    // The clock handed to the reporters, in milliseconds. It is not reset between tests, so steps
    // made in one test carry over; each test builds its own reporter and moves the clock relative
    // to where it stands.
    qint64 m_nowMs = 1765000000000;
};

void TestCustomerService::initTestCase()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(m_env->isValid());
    // The settings store sits beside the program: here in the test's folder.
    qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(m_env->root()));
    {
        // Takes any event sent while the settings object is first created, since init has not
        // installed a sink yet. The folder variable has to be set before this first instance()
        // call.
        RecordingEventSink quiet;
        NxSDKSetting::instance();
    }
    // The double gets the same key as the program, so it can check signatures itself and record
    // its result as "verdict" or "sig_valid".
    QVERIFY2(m_double.start(m_env->path(QStringLiteral("double")), {QStringLiteral("--customer-service-key"), kSignKey}),
             qPrintable(m_double.errorText()));
    // The port is known only once the double has started, so the host setting has to be written
    // after start().
    configure(QStringLiteral("127.0.0.1:%1").arg(m_double.port()));
    // A fixed version, which faqAddress expects in both "ver" and "uver".
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.8.2345"));
}

// Gives each test its own login source and event sink. The two game values are written again each
// time because some tests replace or remove them.
void TestCustomerService::init()
{
    m_login = std::make_shared<FakeLoginStateSource>();
    LoginStateSource::install(m_login);
    m_sink = std::make_unique<RecordingEventSink>();
    gameKey().setValue(QStringLiteral("GameUserID_VG"), storedForm(QStringLiteral("user-4711")));
    gameKey().setValue(QStringLiteral("GameRoleId_VG"), storedForm(QStringLiteral("role-42")));
}

// Uninstalls the fake login source before the test's own reference goes, so login data set by one
// test does not reach the next.
void TestCustomerService::cleanup()
{
    LoginStateSource::install(nullptr);
    m_login.reset();
    m_sink.reset();
}

// Writes the host and the signing key to the settings and makes both settings modules read them
// again. Without the reloads a change made while the program runs would not be seen. An empty host
// is how notConfigured turns the site off.
void TestCustomerService::configure(const QString &host)
{
    m_double.pointSettings(*m_env, {{QStringLiteral("customerServiceHost"), host},
                                    {QStringLiteral("customerServiceSignKey"), kSignKey}});
    groundkit::settings::reload();
    launcher_core::settings::reload();
}

// The pending count is read right after report() returns, before the event loop can deliver a
// reply, so zero here means that no request was started and not that one has already finished.
bool TestCustomerService::reportAndSettle(CustomerServiceExtReporter &reporter)
{
    reporter.report();
    if (reporter.pendingCount() == 0)
        return false;
    // The QTRY macro leaves its function with a plain return, which does not compile in a function
    // returning bool; the lambda gives it a void function to leave. A timeout still marks the
    // running test as failed.
    [&] { QTRY_COMPARE_WITH_TIMEOUT(reporter.pendingCount(), 0, kWaitMs); }();
    return true;
}

// The rows pin the form encoding, which differs from general percent-encoding in several marks.
// The signed address and the site's reading of it both depend on these exact bytes.
void TestCustomerService::formEncoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("encoded");
    QTest::newRow("blank") << " " << QByteArray("+");
    QTest::newRow("ampersand") << "&" << QByteArray("%26");
    // QUrl::toPercentEncoding would leave the tilde as it is, and it would escape the asterisk
    // that the next row expects to be kept, so these two rows tell the encodings apart.
    QTest::newRow("tilde") << "~" << QByteArray("%7E");
    QTest::newRow("kept marks") << "*-._" << QByteArray("*-._");
    QTest::newRow("letters and digits") << "AZaz09" << QByteArray("AZaz09");
    // The letter is one character but two bytes in UTF-8, C3 and A9, and each byte gets its own
    // escape with capital hexadecimal digits.
    QTest::newRow("UTF-8 bytes") << QStringLiteral("é") << QByteArray("%C3%A9");
    QTest::newRow("JSON") << "{\"a\":\"b c\"}" << QByteArray("%7B%22a%22%3A%22b+c%22%7D");
}

void TestCustomerService::formEncoding()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, encoded);
    QCOMPARE(formUrlEncode(text), encoded);
}

// init stored the values broken up by storedForm, so a match proves that blanks and line breaks
// are dropped before decoding.
void TestCustomerService::readsGameConfigValues()
{
    QCOMPARE(readGameConfigValue(QStringLiteral("GameUserID_VG")), QStringLiteral("user-4711"));
    // The accented letter takes two bytes in UTF-8; decoding the bytes as Latin-1 would give two
    // wrong characters in its place.
    gameKey().setValue(QStringLiteral("GameRoleId_VG"), storedForm(QStringLiteral("Rôle 7")));
    QCOMPARE(readGameConfigValue(QStringLiteral("GameRoleId_VG")), QStringLiteral("Rôle 7"));
    gameKey().remove(QStringLiteral("GameRoleId_VG"));
    // A missing value reads as an empty string. The "0" seen in the requests is put in later, as
    // extReportWithoutGameValues shows.
    QCOMPARE(readGameConfigValue(QStringLiteral("GameRoleId_VG")), QString());
}

// An empty channel name removes "lt" from the query altogether, while other parameters without a
// value, such as "gold", stay in it as an empty pair.
void TestCustomerService::faqAddress_data()
{
    QTest::addColumn<QString>("channel");
    QTest::newRow("no channel name: no lt") << "";
    QTest::newRow("with a channel name") << "steam";
}

// Clicks once, then builds the expected address from a parameter list of its own. The same click
// must also track one event with that address and start a device report.
void TestCustomerService::faqAddress()
{
    QFETCH(QString, channel);
    LoginData login;
    login.channelName = channel;
    m_login->setLoginData(login);
    UrlRecorder urls;
    CustomerServiceExtReporter reporter([this] { return m_nowMs; });
    // The first function supplies "ts" and the second "uuid". With both fixed the whole address
    // can be compared for equality, signature included.
    CustomServiceBehavior behavior({[] { return qint64(1765000123); },
                                    [] { return QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"); }, &reporter});
    behavior.onClicked();

    // The parameters in key order, as the site's documentation lists them.
    const QString version = QStringLiteral("1.2.8.2345");
    // The order of this list matters beyond the query: the signature is taken over the values in
    // the same order, so a swapped pair would change the digest.
    QList<QPair<QString, QString>> params{
        {"app", NxSDKTools::customerServiceAppId()},
        {"ext", QStringLiteral("{\"launch_id\":\"%1\"}").arg(CommonSDKTools::launchId())},
        {"gold", ""},
        {"lang", NxSDKSetting::instance()->language()},
        {"level", ""},
        {"mac", CommonSDKTools::getMacAddress()},
        {"model", NxSDKTools::queryPcSystemTypeText()},
        {"name", ""},
        {"network", CommonSDKTools::GetNetworkPriority()},
        {"os", "windows"},
        {"osver", CommonSDKTools::osVersion()},
        {"pf", "official"},
        {"pt", ""},
        {"roleavatar", ""},
        {"roleid", "role-42"},
        {"rolesid", ""},
        {"src", "launcher"},
        {"ts", "1765000123"},
        {"udid", CommonSDKTools::udid()},
        {"uid", "user-4711"},
        {"uuid", "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"},
        {"uver", version},
        {"veld", ""},
        {"ver", version},
        {"vip", ""},
    };
    // Index 5 is the place after app, ext, gold, lang and level and before mac, which keeps the
    // keys sorted once "lt" is present.
    if (!channel.isEmpty())
        params.insert(5, {"lt", channel});
    // The values are joined without keys or separators for the signature, while the query gets
    // full pairs. Both use the plain text, before any escaping.
    QString values;
    QString query;
    for (const auto &[key, value] : std::as_const(params)) {
        values += value;
        query += key + QLatin1Char('=') + value + QLatin1Char('&');
    }
    // The digest covers the values followed by the key. With "veld" and "vip" empty, the signed
    // text ends in "1.2.8.23451.2.8.2345" and then the key.
    const QString sig = pythonMd5(values + kSignKey);
    // Stops here if Python returned nothing or a line break stayed in the result, instead of
    // failing later on a long address that is hard to read.
    QCOMPARE(sig.size(), 32);
    const QString expected = QStringLiteral("https://127.0.0.1:%1/fans/faq.php?%2sig=%3")
                                 .arg(QString::number(m_double.port()), query, sig);

    QCOMPARE(urls.urls().size(), 1);
    // Both sides are compared as QUrl because the expected text still holds raw quotes and braces
    // from "ext"; tolerant parsing escapes them.
    QCOMPARE(urls.urls().first(), QUrl(expected, QUrl::TolerantMode));
    QCOMPARE(QUrlQuery(urls.urls().first()).hasQueryItem(QStringLiteral("lt")), !channel.isEmpty());
    const RecordingEventSink::Event event = m_sink->last();
    QCOMPARE(event.name, QStringLiteral("home"));
    QCOMPARE(event.params.value("category").toString(), QStringLiteral("top_bar"));
    QCOMPARE(event.params.value("sub_category").toString(), QStringLiteral("click"));
    QCOMPARE(event.params.value("type").toString(), QStringLiteral("service"));
    QCOMPARE(QUrl(event.params.value("url").toString(), QUrl::TolerantMode), urls.urls().first());
    // The key goes into the digest only and must not show up in tracked data.
    QVERIFY(!event.params.value("url").toString().contains(kSignKey));
    // The click also reported the device description, without waiting for it.
    QCOMPARE(reporter.pendingCount(), 1);
    // Lets the report finish before the reporter goes out of scope, so no late request disturbs
    // the counts of a later test.
    QTRY_COMPARE_WITH_TIMEOUT(reporter.pendingCount(), 0, kWaitMs);
}

// Opens the recorded address for real and checks what the double decoded from it. This covers what
// faqAddress cannot: that the site gets the same plain values the signature was made from, even
// when they contain marks with a meaning in a query.
void TestCustomerService::siteReadsTheQueryAsSigned()
{
    // Left unescaped, the ampersand would end the parameter, the hash would cut off the rest of
    // the query and the plus would arrive as a blank.
    const QString channel = QStringLiteral("a&b=c#d+e%f");
    LoginData login;
    login.channelName = channel;
    m_login->setLoginData(login);
    // Holds both a blank and a real plus. The blank travels as "+", so the plus has to travel as
    // "%2B" or the two could not be told apart on arrival.
    gameKey().setValue(QStringLiteral("GameRoleId_VG"), storedForm(QStringLiteral("role 1+1=2")));
    UrlRecorder urls;
    CustomerServiceExtReporter reporter([this] { return m_nowMs; });
    CustomServiceBehavior behavior({{}, {}, &reporter});
    behavior.onClicked();
    QCOMPARE(urls.urls().size(), 1);

    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    // Turns the asynchronous request into a blocking one; the error and the status are filled in
    // before the page is returned.
    const QByteArray page = waitForResponse(
        [&](QObject *context, NetworkCallback done) {
            NetworkManager::instance()->get(QNetworkRequest(urls.urls().first()), context, std::move(done));
        },
        &error, &status);
    QCOMPARE(status, 200);
    QVERIFY(page.contains("The signature holds."));
    const QJsonObject seen = m_double.received(kFaqPath).last().toObject();
    QVERIFY(seen.value("sig_valid").toBool());
    QMap<QString, QString> query;
    const QJsonArray pairs = seen.value("query").toArray();
    for (const QJsonValue &pair : pairs)
        query.insert(pair.toArray().at(0).toString(), pair.toArray().at(1).toString());
    QCOMPARE(query.value("lt"), channel);
    QCOMPARE(query.value("roleid"), QStringLiteral("role 1+1=2"));
    QCOMPARE(query.value("ext"), QStringLiteral("{\"launch_id\":\"%1\"}").arg(CommonSDKTools::launchId()));
    QCOMPARE(query.value("osver"), CommonSDKTools::osVersion());
    QTRY_COMPARE_WITH_TIMEOUT(reporter.pendingCount(), 0, kWaitMs);
}

// Checks one full report field by field, then both sides of the hour limit.
void TestCustomerService::extReportOncePerHour()
{
    CustomerServiceExtReporter reporter([this] { return m_nowMs; });
    const int before = extCount();
    QVERIFY(reportAndSettle(reporter));
    QCOMPARE(extCount(), before + 1);
    const QJsonObject record = lastExt();
    QCOMPARE(record.value("verdict").toString(), QStringLiteral("ok"));
    QCOMPARE(record.value("content_type").toString(), QStringLiteral("application/x-www-form-urlencoded"));
    QCOMPARE(fieldOf(record, "appid"), NxSDKTools::customerServiceAppId());
    QCOMPARE(fieldOf(record, "uid"), QStringLiteral("user-4711"));
    QCOMPARE(fieldOf(record, "roleid"), QStringLiteral("role-42"));
    QCOMPARE(fieldOf(record, "exmap"), deviceInfoJson());
    // The values are joined in key order, appid, exmap, roleid, uid, and the key comes last, the
    // same scheme as for the help page.
    QCOMPARE(fieldOf(record, "sign"),
             pythonMd5(NxSDKTools::customerServiceAppId() + deviceInfoJson() + "role-42" + "user-4711" + kSignKey));

    // At 3599999 ms after the first report a second one is held back. One millisecond later
    // exactly 3600000 have passed and it goes out, so the limit itself already counts as a full
    // hour.
    m_nowMs += kHourMs - 1;
    QVERIFY(!reportAndSettle(reporter));
    m_nowMs += 1;
    QVERIFY(reportAndSettle(reporter));
    QCOMPARE(extCount(), before + 2);
    QCOMPARE(lastExt().value("verdict").toString(), QStringLiteral("ok"));
}

// A report made while the same one is still unanswered must not start a second request. The hour
// rule alone would not show this, since extReportAfterFailure proves that an attempt without
// success does not start the hour.
void TestCustomerService::extReportWhileInFlight()
{
    CustomerServiceExtReporter reporter([this] { return m_nowMs; });
    // Holds the reply back for 1500 ms, which leaves time for the second report() call while the
    // first is still open.
    QVERIFY(m_double.script({{"path", kExtPath}, {"delay_ms", 1500}}));
    const int before = extCount();
    reporter.report();
    QCOMPARE(reporter.pendingCount(), 1);
    // Waits for the request to arrive, not for its reply, so the next call is certain to fall
    // between the two.
    QTRY_COMPARE_WITH_TIMEOUT(extCount(), before + 1, kWaitMs);
    // The double holds the first reply: the same report is on its way.
    reporter.report();
    QCOMPARE(reporter.pendingCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(reporter.pendingCount(), 0, kWaitMs);
    // The first report has succeeded by now, so the hour rule takes over from the in-flight rule
    // with the clock unmoved.
    QVERIFY(!reportAndSettle(reporter));
    QCOMPARE(extCount(), before + 1);
}

void TestCustomerService::extReportAfterFailure()
{
    CustomerServiceExtReporter reporter([this] { return m_nowMs; });
    // The scripted status is used up by one request: the second report succeeds, as the held-back
    // third one shows.
    QVERIFY(m_double.script({{"path", kExtPath}, {"status", 500}}));
    const int before = extCount();
    MessageLog log;
    QVERIFY(reportAndSettle(reporter));
    QCOMPARE(log.messagesWith(QStringLiteral("[CustomerService] ext.php status")).size(), 1);
    QVERIFY(log.messagesWith(kSignKey).isEmpty());
    // The clock has not moved, so this goes out only because a failed report does not start the
    // hour.
    QVERIFY(reportAndSettle(reporter));
    QCOMPARE(extCount(), before + 2);
    QVERIFY(!reportAndSettle(reporter));
}

void TestCustomerService::extReportClockSetBack()
{
    CustomerServiceExtReporter reporter([this] { return m_nowMs; });
    const int before = extCount();
    QVERIFY(reportAndSettle(reporter));
    // The time since the last report is now -1000 ms, which is less than an hour. A plain "less
    // than an hour" test would hold reports back until the clock had caught up, so a negative span
    // has to let the report through.
    m_nowMs -= 1000;
    QVERIFY(reportAndSettle(reporter));
    QCOMPARE(extCount(), before + 2);
}

// The hour applies to a report with the same content: a changed role id goes out at once, although
// the clock stands still.
void TestCustomerService::extReportOtherRole()
{
    CustomerServiceExtReporter reporter([this] { return m_nowMs; });
    QVERIFY(reportAndSettle(reporter));
    gameKey().setValue(QStringLiteral("GameRoleId_VG"), storedForm(QStringLiteral("role-43")));
    const int before = extCount();
    QVERIFY(reportAndSettle(reporter));
    QCOMPARE(extCount(), before + 1);
    QCOMPARE(fieldOf(lastExt(), "roleid"), QStringLiteral("role-43"));
    QCOMPARE(lastExt().value("verdict").toString(), QStringLiteral("ok"));
}

// Without the game's values the two requests fill the gaps differently: the report sends "0" for
// the user and an empty role, the help page "0" for both.
void TestCustomerService::extReportWithoutGameValues()
{
    gameKey().remove(QStringLiteral("GameUserID_VG"));
    gameKey().remove(QStringLiteral("GameRoleId_VG"));
    CustomerServiceExtReporter reporter([this] { return m_nowMs; });
    QVERIFY(reportAndSettle(reporter));
    const QJsonObject record = lastExt();
    QCOMPARE(fieldOf(record, "uid"), QStringLiteral("0"));
    // An absent field would read as the marker from fieldOf, so this proves that the role is sent,
    // with nothing in it.
    QCOMPARE(fieldOf(record, "roleid"), QString());
    QCOMPARE(record.value("verdict").toString(), QStringLiteral("ok"));

    // The help page carries "0" for both.
    const QMap<QString, QString> params = customerServiceFaqParameters(1, QStringLiteral("u"));
    // The time and the id handed in above play no part in these two values.
    QCOMPARE(params.value("uid"), QStringLiteral("0"));
    QCOMPARE(params.value("roleid"), QStringLiteral("0"));
}

void TestCustomerService::notConfigured()
{
    configure(QString());
    // Runs on an early return too. A failed check leaves the function at once, and without the
    // guard the empty host would remain for whatever runs next.
    auto restore = qScopeGuard([this] { configure(QStringLiteral("127.0.0.1:%1").arg(m_double.port())); });
    UrlRecorder urls;
    MessageLog log;
    CustomerServiceExtReporter reporter([this] { return m_nowMs; });
    CustomServiceBehavior behavior({{}, {}, &reporter});
    const int before = extCount();
    behavior.onClicked();
    QCOMPARE(reporter.pendingCount(), 0);
    QVERIFY(urls.urls().isEmpty());
    // Counted before the direct report() call below, so exactly one message belongs to the click,
    // which covers both the page and its report.
    QCOMPARE(log.messagesWith(QStringLiteral("not configured")).size(), 1);
    QVERIFY(m_sink->events().isEmpty());
    reporter.report();
    QCOMPARE(reporter.pendingCount(), 0);
    QCOMPARE(extCount(), before);
}

QTEST_MAIN(TestCustomerService)
#include "tst_customerservice.moc"
