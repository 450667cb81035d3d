// The repair's damage plan: applied to an unpacked release A, the world's own check reports
// exactly the plan, and nothing before it. The planted copy of A is A's tree and its game state.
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
    // The output channels stay unforwarded, because the JSON report is read from standard output.
    // A process that does not finish gives -1, which neither expected exit code (0 or 1) can
    // match.
    QProcess process;
    process.start(TestEnvironment::python(), {TestEnvironment::peersDir() + "/world/world.py", "check", "--world", world,
                                              "--root", root, "--release", "A"});
    if (!process.waitForFinished(120000))
        return {-1, {}};
    return {process.exitCode(), QJsonDocument::fromJson(process.readAllStandardOutput()).object()};
}

} // namespace

// Each test generates its own world in its own environment, so the damage done in one can't reach
// the other.
class TestWorldDamage : public QObject
{
    Q_OBJECT

private slots:
    void checkReportsThePlan();
    void plantedCopyIsReleaseA();
};

void TestWorldDamage::checkReportsThePlan()
{
    TestEnvironment env;
    const QString world = env.path("world");
    QVERIFY(WorldFixture::runWorld({"generate", "--out", world}));
    const QString root = env.path("installed");
    QProcess sevenZip;
    // Only the first volume is named, as 7-Zip finds the following ones itself. -y answers its
    // prompts, which would otherwise hold up the process, and -o takes its folder without a space.
    sevenZip.start("7zz", {"x", "-y", "-bd", "-o" + root, world + "/cdn/game/A/chunks/veldmark-A.7z.001"});
    QVERIFY(sevenZip.waitForFinished(120000) && sevenZip.exitCode() == 0);

    // The check before the damage shows that later differences come from the plan and not from
    // unpacking.
    const auto clean = check(world, root);
    QCOMPARE(clean.first, 0);
    QCOMPARE(clean.second, (QJsonObject{{"changed", QJsonArray()}, {"extra", QJsonArray()}, {"missing", QJsonArray()}}));

    QVERIFY(WorldFixture::runWorld({"damage", "--world", world, "--root", root}));
    const auto damaged = check(world, root);
    QCOMPARE(damaged.first, 1);
    // The report must equal the plan as a whole, so an unplanned difference fails as surely as a
    // missed one.
    QCOMPARE(damaged.second, WorldFixture::readIndex(world).value("damagePlan").toObject());
    // Two changed files are required, so an empty plan can't match an empty report.
    QCOMPARE(damaged.second.value("changed").toArray().size(), 2);
}

void TestWorldDamage::plantedCopyIsReleaseA()
{
    TestEnvironment env;
    const QString world = env.path("world");
    QVERIFY(WorldFixture::runWorld({"generate", "--out", world}));
    const QString root = env.path("VeldmarkGamesGlobal/Veldmark");
    QVERIFY(WorldFixture::runWorld({"plant", "--world", world, "--root", root}));
    const auto planted = check(world, root);
    // The game state file is not part of the release's file list, so it is reported as extra;
    // changed and missing must stay empty.
    QCOMPARE(planted.second, (QJsonObject{{"changed", QJsonArray()},
                                          {"extra", QJsonArray{"SDKGamedata/Version/game.conf.dat"}},
                                          {"missing", QJsonArray()}}));
    // The check's report says nothing here about permissions, so the executable bit is tested
    // separately.
    QVERIFY(QFileInfo(root + "/VeldmarkClient").isExecutable());

    // The game state file, read by the peers' own reader of the hashed info files.
    const QJsonObject state = QJsonDocument::fromJson(TestEnvironment::runPython(
        "import json, sys; sys.path.insert(0, sys.argv[1]); import info_file; print(json.dumps(info_file.read(sys.argv[2])))",
        {TestEnvironment::peersDir(), root + "/SDKGamedata/Version/game.conf.dat"})).object();
    QCOMPARE(state.value("status").toString(), QStringLiteral("ok"));
    QMap<QString, QString> values;
    for (const QJsonValue &item : state.value("array").toArray()) {
        const QJsonObject field = item.toObject();
        // Each entry is an object with a single member, its name and value. The size check also
        // keeps constFirst() from running on an empty list.
        QCOMPARE(field.size(), 1);
        values.insert(field.keys().constFirst(), field.begin().value().toString());
    }
    QCOMPARE(values.value("gamePackageVersion"), QStringLiteral("1.0.1.101"));
    QCOMPARE(values.value("gamePackageEnv"), QStringLiteral("vg_release"));
    // The state must record the absolute folder that the copy was planted in.
    QCOMPARE(values.value("VeldmarkrPath"), QDir(root).absolutePath());
    QCOMPARE(values.value("GameInstallTime"), QStringLiteral("2026-01-15"));
}

QTEST_GUILESS_MAIN(TestWorldDamage)
#include "world_damage.moc"
