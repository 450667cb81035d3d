/*
 * Checks how one content host is picked from lists by ping time, how manifest addresses are
 * rewritten, and what a real ping returns. The choice is tested without network: a table stands in
 * for the ping, and the order in which it was asked is compared as well as the result. The last
 * two tests call the real ping function, one against a loopback listener and one with names that
 * cannot resolve. Most tests take their rows from a matching _data method.
 */
#include "NetWork/NxSDKRequestSourceInfo.h"

#include "launcher_core_settings.h"

#include "TestEnvironment.h"

#include <QMap>
#include <QMutex>
#include <QTcpServer>
#include <QtTest>

namespace {

using Times = QMap<QString, int>;

// A pinger that answers from a table (-1 for hosts it does not know) and records whom it asked.
struct TablePinger
{
    Times times;
    // Shared, not copied: function() is const and its lambda holds its own copies, yet the test
    // must still read afterwards what that lambda appended.
    std::shared_ptr<QStringList> asked = std::make_shared<QStringList>();

    std::function<int(const QString &, int)> function() const
    {
        return [times = times, asked = asked](const QString &host, int timeoutMs) {
            asked->append(host);
            // A timeout other than 1000 gives -2, so the rows in which a host should answer also
            // check the timeout passed in.
            return timeoutMs == 1000 ? times.value(host, -1) : -2;
        };
    }
};

} // namespace

// The latency test's choice of host, its manifest address, and a real measurement on this machine.
class TestRequestSourceLatency : public QObject
{
    Q_OBJECT

private slots:
    void choice_data();
    void choice();
    void kindsAreChosenApart();
    void encryptedName_data();
    void encryptedName();
    void addressOnHost_data();
    void addressOnHost();
    void realMeasurement();
    void unresolvableHost();

private:
    TestEnvironment m_env;
};

void TestRequestSourceLatency::choice_data()
{
    QTest::addColumn<QStringList>("hosts");
    QTest::addColumn<Times>("times");
    QTest::addColumn<bool>("useCdnSort");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<int>("rtt");
    QTest::addColumn<QStringList>("pinged");

    const QStringList ab{"https://a.cdn.test", "https://b.cdn.test"};
    const QStringList both{"a.cdn.test", "b.cdn.test"};
    // Host b would be faster with 10, but a answers first and ends the search, so only a is in the
    // pinged list.
    QTest::newRow("sort on: the first that answers") << ab << Times{{"a.cdn.test", 40}, {"b.cdn.test", 10}} << true
                                                     << ab.at(0) << 40 << QStringList{"a.cdn.test"};
    QTest::newRow("sort on: the first unreached is passed over")
        << ab << Times{{"b.cdn.test", 10}} << true << ab.at(1) << 10 << both;
    // Without the sort every host has to be asked before the lowest time is known, hence both
    // names in the pinged list.
    QTest::newRow("sort off: the fastest") << ab << Times{{"a.cdn.test", 40}, {"b.cdn.test", 10}} << false << ab.at(1)
                                           << 10 << both;
    // At 25 against 25 the later host must not replace the earlier one.
    QTest::newRow("sort off: a tie keeps the earlier") << ab << Times{{"a.cdn.test", 25}, {"b.cdn.test", 25}} << false
                                                       << ab.at(0) << 25 << both;
    // With no answer there is still a usable result: the first host, with the full timeout of 1000
    // as its time.
    QTest::newRow("none answers: the first with 1000") << ab << Times{} << false << ab.at(0) << 1000 << both;
    QTest::newRow("bare host name") << QStringList{"cdn.bare.test"} << Times{{"cdn.bare.test", 3}} << false
                                    << "cdn.bare.test" << 3 << QStringList{"cdn.bare.test"};
    // Scheme, port and path are dropped for the ping, while the result keeps the address exactly
    // as it was listed.
    QTest::newRow("address with a path") << QStringList{"https://cdn.path.test:8443/base/"}
                                         << Times{{"cdn.path.test", 7}} << false << "https://cdn.path.test:8443/base/"
                                         << 7 << QStringList{"cdn.path.test"};
}

void TestRequestSourceLatency::choice()
{
    QFETCH(QStringList, hosts);
    QFETCH(Times, times);
    QFETCH(bool, useCdnSort);
    QFETCH(QString, chosen);
    QFETCH(int, rtt);
    QFETCH(QStringList, pinged);
    TablePinger pinger{times};
    const FastestCdnMap result = NxSDKRequestSourceInfo::measureFastestCdns({{CdnType::MainPackage, hosts}}, useCdnSort,
                                                                            pinger.function(), QStringLiteral("t"));
    QCOMPARE(result.size(), std::size_t(1));
    const auto &[address, time] = result.at(CdnType::MainPackage);
    QCOMPARE(address, chosen);
    QCOMPARE(time, rtt);
    // The lists are compared in order, so a host asked twice or out of turn fails the row too.
    QCOMPARE(*pinger.asked, pinged);
}

void TestRequestSourceLatency::kindsAreChosenApart()
{
    // p1 with 5 is the fastest of all three, yet MainPackage must get m2 with 20, since hosts
    // compete only within their own kind.
    TablePinger pinger{Times{{"m1.test", 30}, {"m2.test", 20}, {"p1.test", 5}}};
    const FastestCdnMap result = NxSDKRequestSourceInfo::measureFastestCdns(
        {{CdnType::MainPackage, {"https://m1.test", "https://m2.test"}}, {CdnType::Pak, {"https://p1.test"}}}, false,
        pinger.function(), QStringLiteral("t"));
    QCOMPARE(std::get<0>(result.at(CdnType::MainPackage)), QStringLiteral("https://m2.test"));
    QCOMPARE(std::get<0>(result.at(CdnType::Pak)), QStringLiteral("https://p1.test"));
    QCOMPARE(std::get<1>(result.at(CdnType::Pak)), 5);
}

void TestRequestSourceLatency::encryptedName_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");
    QTest::newRow("manifest.json") << "v2/manifest.json" << "v2/manifest_encrypt.json";
    // The ending is matched without regard to case and comes back in lower case, while the base
    // name keeps its case.
    QTest::newRow("upper case") << "v2/MANIFEST.JSON" << "v2/MANIFEST_encrypt.json";
    QTest::newRow("no folder") << "manifest.json" << "manifest_encrypt.json";
    QTest::newRow("already encrypted") << "v2/x_encrypt.json" << "v2/x_encrypt.json";
    QTest::newRow("an archive") << "v2/a.zip" << "v2/a.zip";
    // Only the file name decides whether the suffix is already there; the same text in a folder
    // must not stop the rewrite.
    QTest::newRow("_encrypt in the folder only") << "v_encrypt/m.json" << "v_encrypt/m_encrypt.json";
}

void TestRequestSourceLatency::encryptedName()
{
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QCOMPARE(NxSDKRequestSourceInfo::encryptedManifestAddress(address), expected);
}

void TestRequestSourceLatency::addressOnHost_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no slash at the joint") << "https://cdn.x" << "a/m.json" << "https://cdn.x/a/m.json";
    QTest::newRow("slash on the address") << "https://cdn.x" << "/a/m.json" << "https://cdn.x/a/m.json";
    QTest::newRow("slash on the host") << "https://cdn.x/" << "a/m.json" << "https://cdn.x/a/m.json";
    QTest::newRow("slash on both") << "https://cdn.x/" << "/a/m.json" << "https://cdn.x/a/m.json";
    // An empty host leaves the address as it is, without a leading slash.
    QTest::newRow("no main host") << "" << "a/m.json" << "a/m.json";
}

void TestRequestSourceLatency::addressOnHost()
{
    QFETCH(QString, host);
    QFETCH(QString, address);
    QFETCH(QString, expected);
    QCOMPARE(NxSDKRequestSourceInfo::manifestAddressOnHost(host, address), expected);
}

void TestRequestSourceLatency::realMeasurement()
{
    // Where the kernel refuses echo sockets the connect time to this listener stands in.
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    // The listener takes a free port chosen by the system, so the setting can be written only
    // after listen(), and reload() must follow before the ping reads it.
    m_env.setSettings({{"latencyFallbackPort", QString::number(listener.serverPort())}});
    launcher_core::settings::reload();
    const int rtt = icmpPingRtt(QStringLiteral("127.0.0.1"), 1000);
    // Zero is accepted, as a loopback answer can take less than a millisecond.
    QVERIFY2(rtt >= 0 && rtt < 1000, qPrintable(QString::number(rtt)));
}

void TestRequestSourceLatency::unresolvableHost()
{
    // The top-level name "invalid" is reserved and never resolves, so this does not depend on the
    // network's name server.
    QCOMPARE(icmpPingRtt(QStringLiteral("name.invalid"), 1000), -1);
    QCOMPARE(icmpPingRtt(QString(), 1000), -1);
}

// The .moc include below is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestRequestSourceLatency)
#include "tst_requestsource_latency.moc"
