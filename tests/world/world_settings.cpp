// The demo world's settings table names every setting the build declares, and what bind writes
// into the settings file is only what the table binds to a peer or seeds.
#include "TestEnvironment.h"
#include "WorldFixture.h"
#include "commontool/UserIpCache.h"
#include "groundkit_settings.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The settings the generated headers of the build declare: "std::string <name>();".
QStringList declaredSettings()
{
    QStringList names;
    // Only this exact spelling counts: a function without parameters that returns std::string,
    // with a single space before its name. A setting declared in another form would go unnoticed
    // by the test.
    const QRegularExpression declaration("std::string (\\w+)\\(\\);");
    const QString generated = QDir(TestEnvironment::testBinDir()).absoluteFilePath("../generated");
    QDirIterator it(generated, {"*_settings.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString text = QString::fromUtf8(TestEnvironment::readFile(it.next()));
        for (auto match = declaration.globalMatch(text); match.hasNext();)
            names << match.next().captured(1);
    }
    // Several headers may declare the same name; sorting makes the first failure reported the same
    // on each run.
    names.removeDuplicates();
    names.sort();
    return names;
}

// The world's table: name -> "bound", "seeded" or "default".
QJsonObject worldTable()
{
    // Asks the Python module itself, so the table is not copied here. Each entry of TABLE is a
    // pair of kind and reason, of which only the kind is kept. If the output is not JSON, the
    // result is an empty object, which has no kind for any setting.
    const QByteArray out = TestEnvironment::runPython(
        "import json, sys; sys.path.insert(0, sys.argv[1]); import settings; "
        "print(json.dumps({name: kind for name, (kind, _why) in settings.TABLE.items()}))",
        {TestEnvironment::peersDir() + "/world"});
    return QJsonDocument::fromJson(out).object();
}

} // namespace

class TestWorldSettings : public QObject
{
    Q_OBJECT

private slots:
    void tableNamesEverySetting();
    void bindWritesOnlyBoundAndSeeded();
    void probeAddressCountsAsOnline();
};

void TestWorldSettings::tableNamesEverySetting()
{
    const QStringList declared = declaredSettings();
    // Without a lower bound, a wrong folder or a pattern that matches nothing would leave the loop
    // below with no names, and the test would pass without checking anything.
    QVERIFY(declared.size() > 30);
    const QJsonObject table = worldTable();
    for (const QString &name : declared)
        QVERIFY2(table.contains(name), qPrintable(name + " is not in tests/peers/world/settings.py"));
}

void TestWorldSettings::bindWritesOnlyBoundAndSeeded()
{
    TestEnvironment env;
    QVERIFY(WorldFixture::runWorld({"generate", "--out", env.path("world")}));
    const QString ready = env.path("ready.json");
    // A hand-written ready file takes the place of a running double's, so bind can be tested
    // without starting a server.
    QVERIFY(TestEnvironment::writeFile(ready, R"({"port": 4433, "ports": [4433, 4434], "ca": "/x/ca.pem", )"
                                              R"("launchServerPubKey": "K1", "accountServerPubKey": "K2"})"
                                              "\n"));
    QVERIFY(WorldFixture::runWorld({"bind", "--world", env.path("world"), "--content", "https://127.0.0.1:4431",
                                    "--ready", ready}));
    const QJsonObject table = worldTable();
    int written = 0;
    for (const QString &line : QString::fromUtf8(TestEnvironment::readFile(env.path("world/bound/settings.ini"))).split('\n')) {
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        // The name is what stands before the first '=', so a value may contain more of them. A
        // name the table lacks gives an empty kind and fails, as would a section header.
        const QString kind = table.value(line.section('=', 0, 0)).toString();
        QVERIFY2(kind == "bound" || kind == "seeded", qPrintable(line));
        ++written;
    }
    // The loop rejects lines that should not be there; this count notices bound or seeded settings
    // that were not written.
    QCOMPARE(written, int(std::count_if(table.begin(), table.end(), [](const QJsonValue &kind) {
                 return kind.toString() != "default";
             })));
}

// The network monitor's probe on the bound world finds a route: the launcher counts itself
// online though no request left the machine. The address is one of this machine's own.
void TestWorldSettings::probeAddressCountsAsOnline()
{
    bool otherThanLoopback = false;
    // One IPv4 address outside loopback is enough; a machine with only IPv6 addresses is skipped
    // as well.
    for (const QHostAddress &address : QNetworkInterface::allAddresses())
        otherThanLoopback |= address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback();
    if (!otherThanLoopback)
        QSKIP("this machine has no IPv4 address besides loopback: it has no network to count");
    TestEnvironment env;
    QVERIFY(WorldFixture::runWorld({"generate", "--out", env.path("world")}));
    const QString ready = env.path("ready.json");
    QVERIFY(TestEnvironment::writeFile(ready, R"({"port": 4433, "ports": [4433, 4434], "ca": "/x/ca.pem"})"
                                              "\n"));
    QVERIFY(WorldFixture::runWorld({"bind", "--world", env.path("world"), "--content", "https://127.0.0.1:4431",
                                    "--ready", ready}));
    // The variable has to be set before reload() so that the settings come from the bound world.
    // Both steps are undone at the end, so that later reads in this process do not keep its
    // values.
    qputenv("VELDMARK_SETTINGS", env.path("world/bound/settings.ini").toLocal8Bit());
    groundkit::settings::reload();
    const QHostAddress probe(QString::fromStdString(groundkit::settings::userIpProbeAddress()));
    // Text that is not an address gives a null QHostAddress, which is not among the machine's
    // addresses, so a missing setting fails here too.
    QVERIFY2(QNetworkInterface::allAddresses().contains(probe), qPrintable(probe.toString()));
    QVERIFY(!UserIpCache::probeLocalIpv4Address().isEmpty());
    qunsetenv("VELDMARK_SETTINGS");
    groundkit::settings::reload();
}

QTEST_GUILESS_MAIN(TestWorldSettings)
#include "world_settings.moc"
