/*
 * Checks how paths of found executables become a ranked list of installations, and how the
 * expected region, environment and platform are worked out. The tests of the list use install to
 * write an executable with its state file, pass paths to buildGameLocateCandidates, and compare
 * the candidates or the GameRelateIgnoreFileInfo lines logged for refusals. Duplicate versions are
 * tested on candidates made by hand, and the expected values on a GameSetting and an UpdateContext
 * tied together. Each test starts with an empty folder and an empty mount table.
 */
#include "Common/gamelocateutils.h"

#include "DriveFixture.h"
#include "Game/Model/game_status_context.h"
#include "Game/gamesetting.h"
#include "InfoFilePeer.h"
#include "MessageLog.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

const QString kClient = QStringLiteral("VeldmarkClient");

// The "-" mark works for each of the four fields, as stateJson treats them alike. An empty or
// blank string is written as it stands, which lets tests tell a missing key from a blank value.
struct Package
{
    QString version;
    QString region;
    QString env;
    QString platform; // "-" leaves the key out
};

// Keys of the state file, one object each as the launcher writes them; a missing value is
// left out.
QByteArray stateJson(const Package &package)
{
    // The result is an array of objects with one key each, such as
    // [{"gamePackageVersion":"1.0"},{"gamePackageRegion":"eu"}], not one object with all the keys.
    QJsonArray array;
    const auto add = [&](const QString &key, const QString &value) {
        if (value != QLatin1String("-"))
            array.append(QJsonObject{{key, value}});
    };
    add(QStringLiteral("gamePackageVersion"), package.version);
    add(QStringLiteral("gamePackageRegion"), package.region);
    add(QStringLiteral("gamePackageEnv"), package.env);
    add(QStringLiteral("gamePackagePlatform"), package.platform);
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace

class TstGameLocate : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void evaluation_data();
    void evaluation();
    void notAnInstallation();
    void ordering();
    void oneCandidatePerFile();
    void clientInADriveRoot();
    void duplicateVersions_data();
    void duplicateVersions();
    void resolvedValues();
    void equalCandidatesInBothOrders();

private:
    // Folder/VeldmarkClient with its state file; returns the executable's path.
    QString install(const QString &relative, const Package &package) const;
    QString path(const QString &relative) const { return QDir::cleanPath(m_env->path(relative)); }

    std::unique_ptr<TestEnvironment> m_env;
    // The table stays empty unless a test adds a mount; only the test of a client in a drive root
    // does.
    std::unique_ptr<DriveFixture> m_drives;
};

// The fixture is made for tests without mounts too, so that drive roots are judged by its table
// and not by the mounts of the machine running the test.
void TstGameLocate::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_drives = std::make_unique<DriveFixture>(m_env->path(QStringLiteral("sysroot")));
}

void TstGameLocate::cleanup()
{
    m_drives.reset();
    m_env.reset();
}

QString TstGameLocate::install(const QString &relative, const Package &package) const
{
    const QString folder = path(relative);
    const QString exe = folder + QLatin1Char('/') + kClient;
    TestEnvironment::writeFile(exe, "client");
    // The state file has to lie at this path below the executable's own folder, or the executable
    // does not count as an installation.
    InfoFilePeer::write(folder + QStringLiteral("/SDKGamedata/Version/game.conf.dat"), stateJson(package));
    return exe;
}

// Each row gives the values in the state file, the values expected of them and the outcome. The
// region is checked first, then the environment, then the platform, and the first check that fails
// gives the reason.
void TstGameLocate::evaluation_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("region");
    QTest::addColumn<QString>("env");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("expectedRegion");
    QTest::addColumn<QString>("expectedEnv");
    QTest::addColumn<QString>("expectedPlatform");
    QTest::addColumn<bool>("checkEnv");
    QTest::addColumn<QString>("reason");       // empty: accepted
    QTest::addColumn<QString>("gamePlatform"); // as the candidate or the line carries it

    QTest::newRow("all match") << "1.0" << "eu" << "prod" << "pc" << "eu" << "prod" << "pc" << true << "" << "pc";
    // Blanks at the ends and letter case don't matter when values are compared. The candidate's
    // platform is trimmed but keeps its case, so " PC " comes back as "PC".
    QTest::newRow("case and blanks") << "1.0" << " EU " << "Prod" << " PC " << "eu " << " prod" << "pc" << true << ""
                                     << "PC";
    QTest::newRow("region missing") << "1.0" << "-" << "prod" << "pc" << "eu" << "prod" << "pc" << true
                                    << "region_empty_in_game_conf" << "pc";
    // A blank region is refused for the same reason as a missing one.
    QTest::newRow("region blank") << "1.0" << "  " << "prod" << "pc" << "eu" << "prod" << "pc" << true
                                  << "region_empty_in_game_conf" << "pc";
    // When the installation has a region but the expected one is blank, a reason of its own is
    // given instead of a mismatch.
    QTest::newRow("expected region empty") << "1.0" << "eu" << "prod" << "pc" << " " << "prod" << "pc" << true
                                           << "expected_region_empty" << "pc";
    QTest::newRow("region differs") << "1.0" << "eu" << "prod" << "pc" << "na" << "prod" << "pc" << true
                                    << "region_dismatch" << "pc";
    QTest::newRow("env missing") << "1.0" << "eu" << "-" << "pc" << "eu" << "prod" << "pc" << true
                                 << "env_empty_in_game_conf" << "pc";
    QTest::newRow("expected env empty") << "1.0" << "eu" << "prod" << "pc" << "eu" << "" << "pc" << true
                                        << "expected_env_empty" << "pc";
    QTest::newRow("env differs") << "1.0" << "eu" << "test" << "pc" << "eu" << "prod" << "pc" << true
                                 << "env_dismatch" << "pc";
    // With the check off, neither a different nor a missing environment leads to a refusal, and
    // the expected one may be empty.
    QTest::newRow("env check off") << "1.0" << "eu" << "test" << "pc" << "eu" << "prod" << "pc" << false << ""
                                   << "pc";
    QTest::newRow("env check off, env missing") << "1.0" << "eu" << "-" << "pc" << "eu" << "" << "pc" << false << ""
                                                << "pc";
    QTest::newRow("expected platform empty") << "1.0" << "eu" << "prod" << "pc" << "eu" << "prod" << " " << true
                                             << "expected_platform_empty" << "pc";
    QTest::newRow("platform differs") << "1.0" << "eu" << "prod" << "pc" << "eu" << "prod" << "nx" << true
                                      << "platform_dismatch" << "pc";
    // A missing platform is read as nx, so unlike region and environment it has no reason for
    // being empty in the file. The expected "NX" fits because case is ignored.
    QTest::newRow("no platform is nx") << "1.0" << "eu" << "prod" << "-" << "eu" << "prod" << "NX" << true << ""
                                       << "nx";
    QTest::newRow("blank platform is nx") << "1.0" << "eu" << "prod" << "  " << "eu" << "prod" << "nx" << true << ""
                                          << "nx";
    // The log line shows the nx that was filled in, not the missing value.
    QTest::newRow("no platform against another") << "1.0" << "eu" << "prod" << "-" << "eu" << "prod" << "pc" << true
                                                 << "platform_dismatch" << "nx";
    // Region, environment and platform all differ here, and only the region is reported.
    QTest::newRow("region checked before env") << "1.0" << "eu" << "test" << "xx" << "na" << "prod" << "pc" << true
                                               << "region_dismatch" << "xx";
}

void TstGameLocate::evaluation()
{
    QFETCH(QString, version);
    QFETCH(QString, region);
    QFETCH(QString, env);
    QFETCH(QString, platform);
    QFETCH(QString, expectedRegion);
    QFETCH(QString, expectedEnv);
    QFETCH(QString, expectedPlatform);
    QFETCH(bool, checkEnv);
    QFETCH(QString, reason);
    QFETCH(QString, gamePlatform);

    const QString exe = install(QStringLiteral("games/one"), {version, region, env, platform});
    // Created after the installation is written, just ahead of the call, so the lines checked are
    // those of the evaluation.
    MessageLog log;
    // The latest version is 2.0 while each row installs 1.0, so no candidate may be recommended.
    const QList<GameLocateCandidate> candidates =
        buildGameLocateCandidates({exe}, expectedRegion, expectedEnv, expectedPlatform, QStringLiteral("2.0"), checkEnv);
    const QStringList lines = log.messagesWith(QStringLiteral("GameRelateIgnoreFileInfo"));
    // A key left out of the file is read back as an empty string.
    const auto asRead = [](const QString &value) -> QString { return value == QLatin1String("-") ? QString() : value; };
    if (reason.isEmpty()) {
        QCOMPARE(candidates.size(), 1);
        QVERIFY(lines.isEmpty());
        const GameLocateCandidate &candidate = candidates.at(0);
        QCOMPARE(candidate.exePath, exe);
        QCOMPARE(candidate.installDir, path(QStringLiteral("games/one")));
        QCOMPARE(candidate.gameVersion, version);
        // Region and environment are compared exactly as the file holds them, blanks included: "
        // EU " stays " EU ". Only the platform is tidied.
        QCOMPARE(candidate.gameRegion, asRead(region));
        QCOMPARE(candidate.gameEnv, asRead(env));
        QCOMPARE(candidate.gamePlatform, gamePlatform);
        QCOMPARE(candidate.isRecommended, false);
        return;
    }
    QVERIFY(candidates.isEmpty());
    // Passing all the values in one arg call fills the places in a single pass, so a percent sign
    // in a path could not be taken for a place. The expected values appear as they were passed in,
    // blanks included.
    const QString expectedLine =
        QStringLiteral("GameRelateIgnoreFileInfo reason=%1; exePath=%2; gameVersion=%3; gameRegion=%4; gameEnv=%5; "
                       "gamePlatform=%6; expectedRegion=%7; expectedEnv=%8; expectedPlatform=%9")
            .arg(reason, exe, version, asRead(region), asRead(env), gamePlatform, expectedRegion, expectedEnv,
                 expectedPlatform);
    QCOMPARE(lines, QStringList{expectedLine});
    QCOMPARE(log.lines(QStringLiteral("GameRelateIgnoreFileInfo")), QStringList{QStringLiteral("I ") + expectedLine});
}

void TstGameLocate::notAnInstallation()
{
    // A folder named like the client, a client without a state file, a state file without a
    // version and a path that does not exist: rejected without a line.
    QDir().mkpath(path(QStringLiteral("folder/") + kClient));
    TestEnvironment::writeFile(path(QStringLiteral("bare/") + kClient), "client");
    // The "-" leaves the version key out, while the empty string in the next installation writes
    // the key with no value. Neither counts as an installation.
    const QString noVersion = install(QStringLiteral("noversion"), {QStringLiteral("-"), QStringLiteral("eu"),
                                                                    QStringLiteral("prod"), QStringLiteral("pc")});
    const QString blankVersion = install(QStringLiteral("blank"), {QString(), QStringLiteral("eu"),
                                                                   QStringLiteral("prod"), QStringLiteral("pc")});
    // The state file is looked for beside the executable once "." and ".." are resolved.
    const QString dotted = install(QStringLiteral("dotted"), {QStringLiteral("1.0"), QStringLiteral("eu"),
                                                              QStringLiteral("prod"), QStringLiteral("pc")});
    MessageLog log;
    // The last path is built with m_env->path because path() would already resolve the dots. It
    // passes through noversion, so looking there for the state file would reject it.
    const QList<GameLocateCandidate> candidates = buildGameLocateCandidates(
        {path(QStringLiteral("folder/") + kClient), path(QStringLiteral("bare/") + kClient), noVersion, blankVersion,
         path(QStringLiteral("gone/") + kClient),
         m_env->path(QStringLiteral("noversion/../dotted/./")) + kClient},
        QStringLiteral("eu"), QStringLiteral("prod"), QStringLiteral("pc"), QStringLiteral("1.0"), true);
    QCOMPARE(candidates.size(), 1);
    QCOMPARE(candidates.at(0).exePath, dotted);
    // The installed 1.0 equals the latest version passed in.
    QVERIFY(candidates.at(0).isRecommended);
    QVERIFY(log.messagesWith(QStringLiteral("GameRelateIgnoreFileInfo")).isEmpty());
}

// Each installation differs only in its version, so the order can come from nothing else.
void TstGameLocate::ordering()
{
    const auto make = [this](const QString &folder, const QString &version) {
        return install(folder, {version, QStringLiteral("eu"), QStringLiteral("prod"), QStringLiteral("pc")});
    };
    const QString unparsable = make(QStringLiteral("g/unparsable"), QStringLiteral("beta"));
    const QString v119 = make(QStringLiteral("g/v119"), QStringLiteral("1.1.9"));
    const QString v12 = make(QStringLiteral("g/v12"), QStringLiteral("1.2"));
    const QString v120 = make(QStringLiteral("g/v120"), QStringLiteral("1.2.0"));
    const QString v3 = make(QStringLiteral("g/v3"), QStringLiteral("3.0"));
    // Blanks and the capital V are meant to be ignored when this is compared with the latest
    // version, "v1.0".
    const QString latest = make(QStringLiteral("g/latest"), QStringLiteral(" V1.0 "));
    const QString v110 = make(QStringLiteral("g/v110"), QStringLiteral("1.10"));

    const QList<GameLocateCandidate> candidates = buildGameLocateCandidates(
        {unparsable, v119, v12, latest, v120, v110, v3}, QStringLiteral("eu"), QStringLiteral("prod"),
        QStringLiteral("pc"), QStringLiteral("v1.0"), true);
    QStringList order;
    for (const GameLocateCandidate &candidate : candidates)
        order.append(candidate.exePath);
    // The latest version leads although 1.0 is the lowest number here. The rest go down by numeric
    // parts: 1.10 comes before 1.2 because 10 is more than 2, and 1.2.0 before the shorter 1.2. A
    // version that can't be read as numbers comes last.
    QCOMPARE(order, (QStringList{latest, v3, v110, v120, v12, v119, unparsable}));
    QVERIFY(candidates.at(0).isRecommended);
    for (qsizetype i = 1; i < candidates.size(); ++i)
        QVERIFY(!candidates.at(i).isRecommended);
}

void TstGameLocate::oneCandidatePerFile()
{
    const QString exe = install(QStringLiteral("games/Veldmark"),
                                {QStringLiteral("1.0"), QStringLiteral("eu"), QStringLiteral("prod"), QStringLiteral("pc")});
    // The link stands for the installation folder, so the same executable can be reached by two
    // paths.
    QVERIFY(QFile::link(path(QStringLiteral("games/Veldmark")), path(QStringLiteral("shortcut"))));
    const QString throughLink = path(QStringLiteral("shortcut/") + kClient);
    // On a case-sensitive file system this names no file, elsewhere the same one. Either way it
    // must not add a candidate.
    const QString otherCase = path(QStringLiteral("GAMES/veldmark/") + kClient.toUpper());
    const QList<GameLocateCandidate> candidates =
        buildGameLocateCandidates({throughLink, exe, otherCase, exe}, QStringLiteral("eu"), QStringLiteral("prod"),
                                  QStringLiteral("pc"), QString(), true);
    QCOMPARE(candidates.size(), 1);
    // The path through the link came first in the input, yet the candidate carries the real path.
    QCOMPARE(candidates.at(0).exePath, exe);
    QCOMPARE(candidates.at(0).installDir, path(QStringLiteral("games/Veldmark")));
    // With an empty latest version nothing is recommended.
    QVERIFY(!candidates.at(0).isRecommended);

    // A rejected path met again is evaluated, and logged, again.
    MessageLog log;
    QVERIFY(buildGameLocateCandidates({exe, throughLink}, QStringLiteral("na"), QString(), QStringLiteral("pc"),
                                      QString(), false)
                .isEmpty());
    // Both lines name the real path, also for the input through the link, so a search for that one
    // path finds 2.
    QCOMPARE(log.messagesWith(QStringLiteral("reason=region_dismatch; exePath=") + exe + QLatin1Char(';')).size(), 2);
}

// Both installations are complete and match the expected values. Only the mount tells them apart:
// mnt/data is a drive root, so the client directly in it is left out and the one in a folder below
// is kept.
void TstGameLocate::clientInADriveRoot()
{
    const Package package{QStringLiteral("1.0"), QStringLiteral("eu"), QStringLiteral("prod"), QStringLiteral("pc")};
    const QString inRoot = install(QStringLiteral("mnt/data"), package);
    const QString below = install(QStringLiteral("mnt/data/Veldmark"), package);
    m_drives->addMount(path(QStringLiteral("mnt/data")), QStringLiteral("ext4"), 8, 1);
    MessageLog log;
    const QList<GameLocateCandidate> candidates = buildGameLocateCandidates(
        {inRoot, below}, QStringLiteral("eu"), QStringLiteral("prod"), QStringLiteral("pc"), QStringLiteral("1.0"), true);
    QCOMPARE(candidates.size(), 1);
    QCOMPARE(candidates.at(0).exePath, below);
    // A client in a drive root is dropped without a line, like a path that is no installation.
    QVERIFY(log.messagesWith(QStringLiteral("GameRelateIgnoreFileInfo")).isEmpty());
}

void TstGameLocate::duplicateVersions_data()
{
    QTest::addColumn<QStringList>("versions");
    QTest::addColumn<bool>("duplicate");
    QTest::newRow("blanks") << QStringList{QStringLiteral(" 1.0 "), QStringLiteral("1.0")} << true;
    // The equal versions have another between them, so comparing neighbours alone would miss them.
    QTest::newRow("case") << QStringList{QStringLiteral("1.0-RC"), QStringLiteral("2.0"), QStringLiteral("1.0-rc")}
                          << true;
    // Versions are compared as text here: 1.0 and 1.0.0 are different.
    QTest::newRow("different") << QStringList{QStringLiteral("1.0"), QStringLiteral("1.0.0"), QStringLiteral("1.1")}
                               << false;
    QTest::newRow("one") << QStringList{QStringLiteral("1.0")} << false;
    QTest::newRow("none") << QStringList{} << false;
}

void TstGameLocate::duplicateVersions()
{
    QFETCH(QStringList, versions);
    QFETCH(bool, duplicate);
    QList<GameLocateCandidate> candidates;
    // Only the version is set, as the other fields must not affect the answer.
    for (const QString &version : versions) {
        GameLocateCandidate candidate;
        candidate.gameVersion = version;
        candidates.append(candidate);
    }
    QCOMPARE(hasDuplicateGameVersions(candidates), duplicate);
}

void TstGameLocate::resolvedValues()
{
    GameSetting setting(path(QStringLiteral("program/app.conf.dat")));
    UpdateContext context(&setting);
    // The context is built on the setting and then handed back to it, so each can reach the other
    // before any value is resolved.
    setting.setUpdateContext(&context);

    // With nothing installed and no latest package known, the region falls back to global, the
    // environment is empty and the platform is nx.
    QCOMPARE(resolveExpectedGameRegion(context), QStringLiteral("global"));
    QCOMPARE(resolveExpectedGameEnv(context), QString());
    QCOMPARE(resolveExpectedGamePlatform(context), QStringLiteral("nx"));

    const QString root = path(QStringLiteral("installed"));
    install(QStringLiteral("installed"), {QStringLiteral("1.0"), QStringLiteral("eu"), QStringLiteral(" stage "),
                                          QStringLiteral(" pc ")});
    setting.updateVeldmarkPath(root);
    // The environment and platform now come from the installed state file, with their outer blanks
    // removed.
    QCOMPARE(resolveExpectedGameEnv(context), QStringLiteral("stage"));
    QCOMPARE(resolveExpectedGamePlatform(context), QStringLiteral("pc"));
    // The installed region, eu, is not used as a fallback: without a latest region the answer
    // stays global.
    QCOMPARE(resolveExpectedGameRegion(context), QStringLiteral("global"));

    // Values of the latest package take precedence over the installed ones and are trimmed as
    // well.
    context.updateLatestGamePackageRegion(QStringLiteral(" na "));
    context.updateLatestGamePackageEnv(QStringLiteral(" prod "));
    context.updateLatestGamePackagePlatform(QStringLiteral(" ps "));
    QCOMPARE(resolveExpectedGameRegion(context), QStringLiteral("na"));
    QCOMPARE(resolveExpectedGameEnv(context), QStringLiteral("prod"));
    QCOMPARE(resolveExpectedGamePlatform(context), QStringLiteral("ps"));

    // Blank values count as absent, so each answer returns to what it was before the latest
    // package was known.
    context.updateLatestGamePackageRegion(QStringLiteral("  "));
    context.updateLatestGamePackageEnv(QStringLiteral(" "));
    context.updateLatestGamePackagePlatform(QStringLiteral(" "));
    QCOMPARE(resolveExpectedGameRegion(context), QStringLiteral("global"));
    QCOMPARE(resolveExpectedGameEnv(context), QStringLiteral("stage"));
    QCOMPARE(resolveExpectedGamePlatform(context), QStringLiteral("pc"));
}

// Two installations that differ only in their folder must not always come out in the same order.
// The input is the same in each run, so any change has to come from the tieBreakKey.
void TstGameLocate::equalCandidatesInBothOrders()
{
    const Package package{QStringLiteral("1.0"), QStringLiteral("eu"), QStringLiteral("prod"), QStringLiteral("pc")};
    const QString first = install(QStringLiteral("a/Veldmark"), package);
    const QString second = install(QStringLiteral("b/Veldmark"), package);
    bool firstAhead = false;
    bool secondAhead = false;
    // Stops as soon as both orders have been seen. If each order is equally likely, 200 runs that
    // all agree have a chance of 1 in 2 to the power of 199.
    for (int run = 0; run < 200 && !(firstAhead && secondAhead); ++run) {
        const QList<GameLocateCandidate> candidates = buildGameLocateCandidates(
            {first, second}, QStringLiteral("eu"), QStringLiteral("prod"), QStringLiteral("pc"), QString(), true);
        QCOMPARE(candidates.size(), 2);
        // Between equal candidates the smaller key goes first.
        QVERIFY(candidates.at(0).tieBreakKey <= candidates.at(1).tieBreakKey);
        (candidates.at(0).exePath == first ? firstAhead : secondAhead) = true;
    }
    QVERIFY(firstAhead);
    QVERIFY(secondAhead);
}

QTEST_GUILESS_MAIN(TstGameLocate)
#include "tst_gamelocate.moc"
