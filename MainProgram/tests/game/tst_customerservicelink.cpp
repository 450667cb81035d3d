// The customer-service FAQ page's signed query: the keys in their order, the values, the
// signature against Python's hashlib, and the game's ids from the INI registry.
#include "Game/View/repair/customerservicequery.h"

#include "platform/RegistryKey.h"

#include "TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>
#include <QtTest>

namespace {

const QString kSignKey = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
// registryIds() stores the ids under this path, and currentFacts() has to read the same one for
// that test to pass.
const QString kGameKey = QStringLiteral("Software\\NXSDK\\SHARE\\GAME\\CONFIG");

// Leaves channelName empty, so faqParameters() omits lt unless a test fills it in. The model is
// not ASCII, which makes the signature depend on the UTF-8 encoding.
CustomerServiceQuery::Facts sampleFacts()
{
    CustomerServiceQuery::Facts facts;
    facts.appId = QStringLiteral("7615");
    facts.lang = QStringLiteral("en_US");
    facts.mac = QStringLiteral("02:42:ac:11:00:02");
    facts.model = QStringLiteral("台式机");
    facts.network = QStringLiteral("Ethernet");
    facts.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    facts.roleId = QStringLiteral("R-77");
    facts.userId = QStringLiteral("U-1");
    facts.timestamp = 1765000000;
    facts.udid = QStringLiteral("5d41402abc4b2a76b9719d911017c592");
    facts.uuid = QStringLiteral("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    facts.version = QStringLiteral("1.2.8.2345");
    return facts;
}

QStringList keysOf(const QString &query)
{
    QStringList keys;
    // mid(1) drops the leading "?", and section() keeps what stands before the first "=", so
    // "?app=7615&gold=" gives app and gold.
    for (const QString &pair : query.mid(1).split(QLatin1Char('&')))
        keys << pair.section(QLatin1Char('='), 0, 0);
    return keys;
}

// The MD5 Python computes over the values in the order of their keys and the constant.
QString pythonSignature(const CustomerServiceQuery::Parameters &parameters)
{
    const QString code = QStringLiteral("import hashlib,sys,json\n"
                                        "d=json.load(sys.stdin)\n"
                                        "text=''.join(v for k,v in sorted(d['values'].items()))+d['key']\n"
                                        "print(hashlib.md5(text.encode('utf-8')).hexdigest())");
    QJsonObject values;
    // The order of insertion doesn't matter, since Python sorts the keys itself; that keeps the
    // expected signature independent of the order in the C++ container.
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        values.insert(it.key(), it.value());
    const QJsonObject input{{"values", values}, {"key", kSignKey}};
    return QString::fromLatin1(TestEnvironment::runPython(code, {}, QJsonDocument(input).toJson()));
}

} // namespace

class TestCustomerServiceLink : public QObject
{
    Q_OBJECT

private slots:
    void keysInOrder_data();
    void keysInOrder();
    void emptyValuesStayInTheQuery();
    void signatureMatchesPython();
    void shapeCharactersEncoded();
    void registryIds_data();
    void registryIds();
    void missingRegistryIdsGiveZero();
    void faqAddress();
};

void TestCustomerServiceLink::keysInOrder_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QStringList>("keys");
    const QStringList without = {"app",  "gold",       "lang",   "level",   "mac", "model", "name", "network", "os",
                                 "osver", "pf",        "pt",     "roleavatar", "roleid", "rolesid", "src", "ts",
                                 "udid", "uid",        "uuid",   "uver",    "veld", "ver", "vip", "sig"};
    QStringList with = without;
    // Index 4 falls between level and mac, the alphabetical place of lt; sig stays last although
    // it would sort before src.
    with.insert(4, QStringLiteral("lt"));
    QTest::newRow("no channel name") << QString() << without;
    QTest::newRow("channel name") << "google" << with;
}

void TestCustomerServiceLink::keysInOrder()
{
    QFETCH(QString, channel);
    QFETCH(QStringList, keys);
    CustomerServiceQuery::Facts facts = sampleFacts();
    facts.channelName = channel;
    const CustomerServiceQuery::Parameters parameters = CustomerServiceQuery::faqParameters(facts);
    // sig isn't among the parameters yet: 24 of them give the 25 keys of the first row, and with
    // lt 25 of them give 26.
    QCOMPARE(parameters.size(), channel.isEmpty() ? 24 : 25);
    const QString query = CustomerServiceQuery::query(parameters, kSignKey);
    QVERIFY(query.startsWith(QLatin1Char('?')));
    QCOMPARE(keysOf(query), keys);
}

void TestCustomerServiceLink::emptyValuesStayInTheQuery()
{
    const QString query = CustomerServiceQuery::query(CustomerServiceQuery::faqParameters(sampleFacts()), kSignKey);
    // The & on both sides matches a whole pair, so a key can't be found inside a longer one; this
    // works because none of these keys comes first or last in the query.
    for (const char *key : {"gold", "level", "name", "pt", "roleavatar", "rolesid", "veld", "vip"})
        QVERIFY2(query.contains(QStringLiteral("&%1=&").arg(QLatin1String(key))), key);
    // os, pf and src come from no field set in sampleFacts(): os is windows although osVersion
    // names Debian.
    QVERIFY(query.contains(QStringLiteral("&os=windows&")));
    QVERIFY(query.contains(QStringLiteral("&pf=official&")));
    QVERIFY(query.contains(QStringLiteral("&src=client&")));
    QVERIFY(query.contains(QStringLiteral("&ts=1765000000&")));
    // The one version fact fills both uver and ver.
    QVERIFY(query.contains(QStringLiteral("&uver=1.2.8.2345&")));
    QVERIFY(query.contains(QStringLiteral("&ver=1.2.8.2345&")));
}

void TestCustomerServiceLink::signatureMatchesPython()
{
    CustomerServiceQuery::Facts facts = sampleFacts();
    facts.channelName = QStringLiteral("steam");
    const CustomerServiceQuery::Parameters parameters = CustomerServiceQuery::faqParameters(facts);
    const QString expected = pythonSignature(parameters);
    // An MD5 in hex has 32 digits, so a failed Python run or stray white space shows here and not
    // as a wrong signature.
    QCOMPARE(expected.size(), 32);
    QCOMPARE(CustomerServiceQuery::signature(parameters, kSignKey), expected);
    QVERIFY(CustomerServiceQuery::query(parameters, kSignKey).endsWith(QStringLiteral("&sig=") + expected));
}

void TestCustomerServiceLink::shapeCharactersEncoded()
{
    CustomerServiceQuery::Facts facts = sampleFacts();
    facts.channelName = QStringLiteral("a&b=c#d+e%f");
    const CustomerServiceQuery::Parameters parameters = CustomerServiceQuery::faqParameters(facts);
    const QString query = CustomerServiceQuery::query(parameters, kSignKey);
    // Each character that shapes a query must be escaped: & as %26, = as %3D, # as %23, + as %2B
    // and % as %25, so the final %f becomes %25f. Unescaped, the & would end the value after "a".
    QVERIFY(query.contains(QStringLiteral("&lt=a%26b%3Dc%23d%2Be%25f&")));
    // A server that decodes the query sees the raw value, and the signature is over it.
    const QUrlQuery decoded(query.mid(1));
    // FullyDecoded is needed because the default form can leave characters such as % escaped.
    QCOMPARE(decoded.queryItemValue(QStringLiteral("lt"), QUrl::FullyDecoded), facts.channelName);
    QCOMPARE(decoded.queryItemValue(QStringLiteral("sig")), pythonSignature(parameters));
    // 24 parameters, lt and sig; an unescaped & would have added another pair.
    QCOMPARE(decoded.queryItems().size(), 26);
}

void TestCustomerServiceLink::registryIds_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("plain") << QString::fromLatin1(QByteArray("1000123").toBase64()) << "1000123";
    // White space, even between the two padding signs, must not change the result: the id is the
    // same as in the row above.
    QTest::newRow("blanks and line breaks") << "MTAw\r\nMDEy\n Mw =\t=" << "1000123";
    QTest::newRow("utf-8") << QString::fromLatin1(QStringLiteral("角色-9").toUtf8().toBase64()) << "角色-9";
}

void TestCustomerServiceLink::registryIds()
{
    QFETCH(QString, stored);
    QFETCH(QString, decoded);
    TestEnvironment env;
    const RegistryKey key(RegistryHive::CurrentUser, kGameKey);
    QVERIFY(key.setValue(QStringLiteral("GameUserID_VG"), stored));
    QVERIFY(key.setValue(QStringLiteral("GameRoleId_VG"), stored));
    // A second key object reads the value back, not the one that wrote it; currentFacts() gets no
    // key passed and must find the values on its own.
    const RegistryKey reader(RegistryHive::CurrentUser, kGameKey);
    QCOMPARE(CustomerServiceQuery::registryId(reader, QStringLiteral("GameUserID_VG")), decoded);
    const CustomerServiceQuery::Facts facts = CustomerServiceQuery::currentFacts();
    QCOMPARE(facts.userId, decoded);
    QCOMPARE(facts.roleId, decoded);
}

// Passes only if a new TestEnvironment starts without the ids that registryIds() stored, so the
// tests must not share one.
void TestCustomerServiceLink::missingRegistryIdsGiveZero()
{
    TestEnvironment env;
    const CustomerServiceQuery::Facts facts = CustomerServiceQuery::currentFacts();
    QCOMPARE(facts.userId, QStringLiteral("0"));
    QCOMPARE(facts.roleId, QStringLiteral("0"));
    // 32 hex digits and 4 hyphens make 36; the form with braces would have 38.
    QCOMPARE(facts.uuid.size(), 36);
    QCOMPARE(facts.uuid, facts.uuid.toLower());
}

void TestCustomerServiceLink::faqAddress()
{
    const CustomerServiceQuery::Parameters parameters = CustomerServiceQuery::faqParameters(sampleFacts());
    // Parsing the address back with QUrl checks its parts one by one, without fixing the text of
    // the whole query.
    const QUrl url(CustomerServiceQuery::faqAddress(QStringLiteral("help.example.test"), parameters, kSignKey),
                   QUrl::TolerantMode);
    QCOMPARE(url.scheme(), QStringLiteral("https"));
    QCOMPARE(url.host(), QStringLiteral("help.example.test"));
    QCOMPARE(url.path(), QStringLiteral("/fans/faq.php"));
    // Letters, digits, "-", ".", "_" and ":" reach the page as they are.
    QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("mac")), QStringLiteral("02:42:ac:11:00:02"));
    QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("uuid")), sampleFacts().uuid);
}

QTEST_MAIN(TestCustomerServiceLink)
#include "tst_customerservicelink.moc"
