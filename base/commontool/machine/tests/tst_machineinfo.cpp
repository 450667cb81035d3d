// Network and machine information: the IP cache with a probe and clock of the test's own,
// the network type from fixture /sys/class/net trees, and the pure formatting rules.
#include "commontool/CommonSDKTools.h"
#include "commontool/MachineFacts.h"
#include "commontool/UserIpCache.h"

#include "TestEnvironment.h"

#include "groundkit_settings.h"

#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QtTest>

namespace {

// A probe that answers from a script and counts its calls, and a clock the test moves.
struct FakeNetwork
{
    qint64 now = 1'700'000'000'000;
    int probes = 0;
    QString answer;

    UserIpCache makeCache()
    {
        return UserIpCache([this] { ++probes; return answer; }, [this] { return now; });
    }
};

class FixtureRoot
{
public:
    FixtureRoot()
    {
        QDir().mkpath(m_env.path(QStringLiteral("sys/sys/class/net")));
        qputenv("VELDMARK_SYSROOT", m_env.path(QStringLiteral("sys")).toLocal8Bit());
    }
    ~FixtureRoot() { qunsetenv("VELDMARK_SYSROOT"); }
    // An interface under /sys/class/net: index, operstate, ARP type and, for Wi-Fi, its
    // wireless side ("wireless" folder or "phy80211" link).
    void addInterface(const QString &name, int index, const QString &state, int type, const QString &wirelessMarker = {})
    {
        const QString base = m_env.path(QStringLiteral("sys/sys/class/net/") + name);
        TestEnvironment::writeFile(base + QStringLiteral("/ifindex"), QByteArray::number(index) + '\n');
        TestEnvironment::writeFile(base + QStringLiteral("/operstate"), state.toLatin1() + '\n');
        TestEnvironment::writeFile(base + QStringLiteral("/type"), QByteArray::number(type) + '\n');
        if (!wirelessMarker.isEmpty())
            QDir().mkpath(base + QLatin1Char('/') + wirelessMarker);
    }
    bool write(const QString &systemPath, const QByteArray &data) const
    {
        return TestEnvironment::writeFile(m_env.path(QStringLiteral("sys")) + systemPath, data);
    }

private:
    TestEnvironment m_env;
};

} // namespace

class TestMachineInfo : public QObject
{
    Q_OBJECT

private slots:
    void probeGoesAroundProxies();
    void ipCacheTimeToLive();
    void ipCacheRetryGapWithoutNetwork();
    void ipCacheInvalidation();
    void ipCacheKeepsAStaleAddressWhenTheProbeFails();
    void ipCacheRefresh();
    void networkType_data();
    void networkType();
    void networkTypeCache();
    void regionCode_data();
    void regionCode();
    void screenDiagonal_data();
    void screenDiagonal();
    void texts();
    void availableRam();
    void watcherNeedsTheApplicationOnce();
};

void TestMachineInfo::ipCacheTimeToLive()
{
    FakeNetwork net;
    net.answer = QStringLiteral("192.168.1.20");
    UserIpCache cache = net.makeCache();
    QCOMPARE(cache.userip(), QStringLiteral("192.168.1.20"));
    net.answer = QStringLiteral("192.168.1.21");
    net.now += 59000;
    QCOMPARE(cache.userip(), QStringLiteral("192.168.1.20"));
    QCOMPARE(net.probes, 1);
    net.now += 2000; // 61 s after the probe
    QCOMPARE(cache.userip(), QStringLiteral("192.168.1.21"));
    QCOMPARE(net.probes, 2);
    QCOMPARE(cache.current(), QStringLiteral("192.168.1.21"));
}

void TestMachineInfo::ipCacheRetryGapWithoutNetwork()
{
    FakeNetwork net;
    UserIpCache cache = net.makeCache();
    QCOMPARE(cache.userip(), QString());
    net.now += 1999;
    QCOMPARE(cache.userip(), QString());
    QCOMPARE(net.probes, 1);
    net.now += 1;
    net.answer = QStringLiteral("10.0.0.5");
    QCOMPARE(cache.userip(), QStringLiteral("10.0.0.5"));
    QCOMPARE(net.probes, 2);
}

void TestMachineInfo::ipCacheInvalidation()
{
    FakeNetwork net;
    UserIpCache cache = net.makeCache();
    QCOMPARE(cache.userip(), QString());
    net.now += 500;
    cache.invalidate();
    net.answer = QStringLiteral("10.1.2.3");
    QCOMPARE(cache.userip(), QStringLiteral("10.1.2.3")); // no waiting for the retry gap
    QCOMPARE(net.probes, 2);
    cache.invalidate();
    QCOMPARE(cache.current(), QString());
    QCOMPARE(cache.userip(), QStringLiteral("10.1.2.3")); // the time-to-live went with it
    QCOMPARE(net.probes, 3);
}

void TestMachineInfo::ipCacheKeepsAStaleAddressWhenTheProbeFails()
{
    FakeNetwork net;
    net.answer = QStringLiteral("172.16.0.9");
    UserIpCache cache = net.makeCache();
    QCOMPARE(cache.userip(), QStringLiteral("172.16.0.9"));
    net.answer.clear();
    net.now += 61000;
    QCOMPARE(cache.userip(), QStringLiteral("172.16.0.9"));
    net.now += 10;
    QCOMPARE(cache.userip(), QStringLiteral("172.16.0.9"));
    QCOMPARE(net.probes, 3); // stale but not empty: every call probes again
}

void TestMachineInfo::ipCacheRefresh()
{
    FakeNetwork net;
    net.answer = QStringLiteral("192.168.7.7");
    UserIpCache cache = net.makeCache();
    cache.refresh();
    QCOMPARE(cache.current(), QStringLiteral("192.168.7.7"));
    net.now += 30000;
    QCOMPARE(cache.userip(), QStringLiteral("192.168.7.7"));
    QCOMPARE(net.probes, 1);
    net.answer.clear();
    cache.refresh(); // an empty result is stored too
    QCOMPARE(cache.current(), QString());
}

void TestMachineInfo::networkType_data()
{
    QTest::addColumn<QStringList>("interfaces"); // name:index:state:type[:marker]
    QTest::addColumn<QString>("expected");

    QTest::newRow("Ethernet before Wi-Fi") << QStringList{"lo:1:unknown:772", "eth0:2:up:1", "wlan0:3:up:1:wireless"} << "Wi-Fi";
    QTest::newRow("Wi-Fi before Ethernet") << QStringList{"wlp2s0:2:up:1:phy80211", "enp3s0:3:up:1"} << "Wi-Fi";
    QTest::newRow("Wi-Fi down, Ethernet up") << QStringList{"eth0:2:up:1", "wlan0:3:down:1:wireless"} << "Ethernet";
    QTest::newRow("both down") << QStringList{"eth0:2:down:1", "wlan0:3:dormant:1:wireless"} << "Unknown";
    QTest::newRow("loopback only") << QStringList{"lo:1:up:772"} << "Unknown";
    QTest::newRow("other link types") << QStringList{"tun0:4:up:65534", "ppp0:5:up:512"} << "Unknown";
    QTest::newRow("no interfaces") << QStringList{} << "Unknown";
}

void TestMachineInfo::networkType()
{
    QFETCH(QStringList, interfaces);
    QFETCH(QString, expected);

    FixtureRoot root;
    for (const QString &spec : interfaces) {
        const QStringList f = spec.split(QLatin1Char(':'));
        root.addInterface(f.at(0), f.at(1).toInt(), f.at(2), f.at(3).toInt(), f.value(4));
    }
    QCOMPARE(CommonSDKTools::collectNetworkPriority(), expected);
}

void TestMachineInfo::networkTypeCache()
{
    FixtureRoot root;
    root.addInterface(QStringLiteral("eth0"), 2, QStringLiteral("up"), 1);
    QCOMPARE(CommonSDKTools::GetNetworkPriority(), QString());
    CommonSDKTools::refreshNetworkPriority();
    QCOMPARE(CommonSDKTools::GetNetworkPriority(), QStringLiteral("Ethernet"));
    root.addInterface(QStringLiteral("wlan0"), 3, QStringLiteral("up"), 1, QStringLiteral("wireless"));
    QCOMPARE(CommonSDKTools::GetNetworkPriority(), QStringLiteral("Ethernet")); // until the next refresh
    CommonSDKTools::refreshNetworkPriority();
    QCOMPARE(CommonSDKTools::GetNetworkPriority(), QStringLiteral("Wi-Fi"));
}

void TestMachineInfo::regionCode_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("region");

    QTest::newRow("en_US") << "en_US" << "US";
    QTest::newRow("zh-Hans-CN") << "zh-Hans-CN" << "Hans";
    QTest::newRow("pt_BR") << "pt_BR" << "BR";
    QTest::newRow("no region") << "C" << "none";
    QTest::newRow("empty") << "" << "none";
}

void TestMachineInfo::regionCode()
{
    QFETCH(QString, locale);
    QFETCH(QString, region);
    QCOMPARE(MachineFacts::regionFromLocaleName(locale), region);
}

void TestMachineInfo::screenDiagonal_data()
{
    QTest::addColumn<QSizeF>("millimetres");
    QTest::addColumn<double>("inches");

    QTest::newRow("15.6-inch laptop") << QSizeF(344, 194) << 15.5;
    QTest::newRow("27-inch monitor") << QSizeF(597, 336) << 27.0;
    QTest::newRow("unknown size") << QSizeF(0, 0) << 0.0;
}

void TestMachineInfo::screenDiagonal()
{
    QFETCH(QSizeF, millimetres);
    QFETCH(double, inches);
    QCOMPARE(MachineFacts::diagonalInches(millimetres), inches);
}

void TestMachineInfo::texts()
{
    QCOMPARE(CommonSDKTools::sizeToString(QSize(1920, 1080)), QStringLiteral("1920x1080"));
    QCOMPARE(CommonSDKTools::platform(), QStringLiteral("Windows"));
    QCOMPARE(CommonSDKTools::osVersion(), QSysInfo::prettyProductName());
    // A program without a screen answers nothing rather than failing.
    QCOMPARE(CommonSDKTools::getScreenResolution(), QSize(0, 0));
    QCOMPARE(CommonSDKTools::getScreenDiagonalInches(), 0.0);
}

void TestMachineInfo::availableRam()
{
    FixtureRoot root;
    QVERIFY(root.write(QStringLiteral("/proc/meminfo"), "MemTotal: 16777216 kB\nMemAvailable: 5242879 kB\n"));
    QCOMPARE(CommonSDKTools::getAvailableRamMB(), quint64(5119)); // truncated to whole MiB
    QVERIFY(root.write(QStringLiteral("/proc/meminfo"), "MemTotal: 16777216 kB\nMemAvailable: 1048576 kB\n"));
    QCOMPARE(CommonSDKTools::getAvailableRamMB(), quint64(1024)); // read on every call
}

void TestMachineInfo::watcherNeedsTheApplicationOnce()
{
    // With the application object there: either the watcher goes in, or this machine has no
    // network-information backend and the cache lives on its time-to-live alone.
    const bool backend = QNetworkInformation::loadDefaultBackend();
    if (!backend)
        QTest::ignoreMessage(QtWarningMsg, "[CommonSDKTools] QNetworkInformation::loadDefaultBackend failed; userip() uses TTL refresh only.");
    CommonSDKTools::installUserIpNetworkWatcher();
    if (backend)
        CommonSDKTools::installUserIpNetworkWatcher(); // installed: nothing more to do, nothing logged
}

// The address probe asks the system for its route, it sends nothing: a SOCKS proxy of the
// program (the only kind Qt sends datagrams through) must not stand in for that route, nor may
// each probe ask the system's proxy configuration for one.
void TestMachineInfo::probeGoesAroundProxies()
{
    QHostAddress own;
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) {
            own = address;
            break;
        }
    }
    if (own.isNull())
        QSKIP("this machine has no IPv4 address besides the loopback");
    TestEnvironment env;
    env.setSettings({{QStringLiteral("userIpProbeAddress"), own.toString()}});
    groundkit::settings::reload();
    QCOMPARE(UserIpCache::probeLocalIpv4Address(), own.toString());

    // A proxy nobody listens at: a probe through it finds no route at all.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), 9));
    const QString probed = UserIpCache::probeLocalIpv4Address();
    QNetworkProxy::setApplicationProxy(QNetworkProxy());
    env.setSettings({});
    groundkit::settings::reload();
    QCOMPARE(probed, own.toString());
}

QTEST_GUILESS_MAIN(TestMachineInfo)
#include "tst_machineinfo.moc"
