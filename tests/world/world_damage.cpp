// The repair's damage plan: applied to an unpacked release A, the world's own check reports
// exactly the plan, and nothing before it.
#include "TestEnvironment.h"
#include "WorldFixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

namespace {

// (exit code, the JSON report) of world.py check.
QPair<int, QJsonObject> check(const QString &world, const QString &root)
{
    QProcess process;
    process.start(TestEnvironment::python(), {TestEnvironment::peersDir() + "/world/world.py", "check", "--world", world,
                                              "--root", root, "--release", "A"});
    if (!process.waitForFinished(120000))
        return {-1, {}};
    return {process.exitCode(), QJsonDocument::fromJson(process.readAllStandardOutput()).object()};
}

} // namespace

class TestWorldDamage : public QObject
{
    Q_OBJECT

private slots:
    void checkReportsThePlan();
};

void TestWorldDamage::checkReportsThePlan()
{
    TestEnvironment env;
    const QString world = env.path("world");
    QVERIFY(WorldFixture::runWorld({"generate", "--out", world}));
    const QString root = env.path("installed");
    QProcess sevenZip;
    sevenZip.start("7zz", {"x", "-y", "-bd", "-o" + root, world + "/cdn/game/A/chunks/veldmark-A.7z.001"});
    QVERIFY(sevenZip.waitForFinished(120000) && sevenZip.exitCode() == 0);

    const auto clean = check(world, root);
    QCOMPARE(clean.first, 0);
    QCOMPARE(clean.second, (QJsonObject{{"changed", QJsonArray()}, {"extra", QJsonArray()}, {"missing", QJsonArray()}}));

    QVERIFY(WorldFixture::runWorld({"damage", "--world", world, "--root", root}));
    const auto damaged = check(world, root);
    QCOMPARE(damaged.first, 1);
    QCOMPARE(damaged.second, WorldFixture::readIndex(world).value("damagePlan").toObject());
    QCOMPARE(damaged.second.value("changed").toArray().size(), 2);
}

QTEST_GUILESS_MAIN(TestWorldDamage)
#include "world_damage.moc"
