// The demo world's first form: its index is the same bytes on every generation, and the
// settings bound to a running services double point every service at 127.0.0.1 and are what
// the programs read through VELDMARK_SETTINGS.
#include "ServicesDouble.h"
#include "TestEnvironment.h"

#include "groundkit_settings.h"

#include <QJsonDocument>
#include <QUrl>
#include <QtTest>

namespace {

QString worldScript()
{
    return TestEnvironment::peersDir() + "/world/world.py";
}

bool runWorld(const QStringList &arguments)
{
    QProcess world;
    world.setProcessChannelMode(QProcess::ForwardedChannels);
    world.start(TestEnvironment::python(), QStringList{worldScript()} + arguments);
    return world.waitForFinished(240000) && world.exitStatus() == QProcess::NormalExit && world.exitCode() == 0;
}

// The host of a value that names one: a web address, or "<host>:<port>" / a bare address in a
// setting whose name says it is a host or an address. Empty for any other value.
QString hostOf(const QString &name, const QString &value)
{
    if (value.contains("://"))
        return QUrl(value).host();
    if (name.endsWith("Host") || name.endsWith("Address"))
        return value.section(':', 0, 0);
    return QString();
}

} // namespace

class TestWorldSkeleton : public QObject
{
    Q_OBJECT

private slots:
    void generateIsRepeatable();
    void bindPointsAtTheDouble();
};

void TestWorldSkeleton::generateIsRepeatable()
{
    TestEnvironment env;
    QVERIFY(runWorld({"generate", env.path("one")}));
    QVERIFY(runWorld({"generate", env.path("two")}));
    const QByteArray first = TestEnvironment::readFile(env.path("one/world.json"));
    QVERIFY(!first.isEmpty());
    QVERIFY(QJsonDocument::fromJson(first).isObject());
    QCOMPARE(TestEnvironment::readFile(env.path("two/world.json")), first);
}

void TestWorldSkeleton::bindPointsAtTheDouble()
{
    TestEnvironment env;
    ServicesDouble services;
    QVERIFY2(services.start(env.path("double")), qPrintable(services.errorText()));
    QVERIFY(runWorld({"generate", env.path("world")}));
    const QString ready = env.path("ready.json");
    QVERIFY(TestEnvironment::writeFile(ready, QJsonDocument(services.readyInfo()).toJson(QJsonDocument::Compact)));
    const QString settings = env.path("settings.ini");
    QVERIFY(runWorld({"bind", env.path("world"), "--ready", ready, "--out", settings}));

    int hosts = 0;
    for (const QString &line : QString::fromUtf8(TestEnvironment::readFile(settings)).split('\n')) {
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        const QString name = line.section('=', 0, 0);
        const QString value = line.section('=', 1);
        // The network probe aims at this machine's own address, not at a service.
        if (name == QLatin1String("userIpProbeAddress"))
            continue;
        const QString host = hostOf(name, value);
        if (host.isEmpty())
            continue;
        ++hosts;
        QVERIFY2(host == "127.0.0.1", qPrintable(line));
    }
    QVERIFY(hosts >= 2);

    qputenv("VELDMARK_SETTINGS", QFile::encodeName(settings));
    groundkit::settings::reload();
    const QString port = QString::number(services.port());
    QCOMPARE(QString::fromStdString(groundkit::settings::eventCollectorUrl()), services.baseUrl());
    QCOMPARE(QString::fromStdString(groundkit::settings::logServiceHost()), "127.0.0.1:" + port);
    QCOMPARE(QString::fromStdString(groundkit::settings::serviceCaFile()), services.caFile());
    QCOMPARE(QString::fromStdString(groundkit::settings::launchServerPubKey()), services.info("launchServerPubKey"));
    QCOMPARE(QString::fromStdString(groundkit::settings::accountServerPubKey()), services.info("accountServerPubKey"));
    QVERIFY(!groundkit::settings::launchServerPubKey().empty());
    qunsetenv("VELDMARK_SETTINGS");
    groundkit::settings::reload();
    services.stop();
}

QTEST_GUILESS_MAIN(TestWorldSkeleton)
#include "world_skeleton.moc"
