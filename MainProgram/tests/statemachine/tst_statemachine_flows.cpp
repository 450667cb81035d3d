// Whole flows through the update state machine as event sequences, with what the components
// around it do in between (the click's caller naming the flow, a download run starting), and
// the install commit on a real install root.
#include "MachineFixture.h"
#include "InfoFilePeer.h"
#include "MessageLog.h"
#include "TestEnvironment.h"

#include <QDate>
#include <QFileInfo>
#include <QtTest>

#include <functional>

namespace {

using Action = std::function<void(MachineFixture &)>;

// One event fed to the machine and the state it must leave behind. A step whose target equals the
// state it starts in is also a claim: flows() then expects the status callback to stay silent.
struct Step
{
    UpdateEvent event;
    GameResourceState to;
    // Runs before flows() reads the starting state and clears the recorded calls, so a callback it
    // sets off is not counted against the step. Null means nothing happens in between.
    Action before = nullptr; // what happens around the machine before the event is fed
};

const QString kTraceId = QStringLiteral("0123456789abcdef0123456789abcdef");

// The launch server offers latest; what is installed and due is as given.
Action world(const QString &installed, const QString &latest, bool update, bool client,
             const QString &partial = QString())
{
    // Captures by value because the lambda runs later, when the row is fetched and the arguments
    // of world() are long gone.
    return [=](MachineFixture &f) {
        // Without an installed version no record is written by this setup. The rows that start
        // this way and never commit then expect an empty version at the end.
        if (!installed.isEmpty())
            f.writeInstalled(installed);
        f.context().updateLatestGamePackageVersion(latest);
        f.context().SetNeedUpdateMajor(update);
        if (client)
            f.putClient();
        // The folder is named "<installed>_<latest>", so a first install gives "_1.0" and an
        // update "0.9_1.0". runStarts() builds the same name, and the two have to agree for a
        // later run to continue the same folder.
        if (!partial.isEmpty())
            f.putDownloadingFile(installed + "_" + latest, partial);
    };
}

// The status button names the flow before it feeds the click.
Action clickedIn(GameResourceState state)
{
    // Needed above all before UserClickedStart, which is tested with the flow already named. The
    // first click in install() goes without it, since the handler rows 18 and 20 show the download
    // and update clicks recording their own state.
    return [=](MachineFixture &f) { f.machine().setStatebeforeDeviceChecking(state); };
}

// A download run starts: its folder and values.
Action runStarts(const QString &installed, const QString &latest)
{
    // Sets the run's values and puts a real file below the same folder name. Without that file,
    // the check at the end of a committed flow that the downloading folder is gone would prove
    // little.
    return [=](MachineFixture &f) {
        f.setDownloading(installed + "_" + latest, latest);
        f.putDownloadingFile(installed + "_" + latest, QStringLiteral("SDKGamedata/Paks/a.pak"));
    };
}

// Gives the seven steps from start-up to ResourceVerifing and leaves the ending to the caller, who
// appends the outcome. Callers also cut it short: mid(0, 4) stops in ResourceFetching and mid(0,
// 5) in GameDownloading, so adding or moving a step here shifts those rows too.
QList<Step> install(const QString &installed, const QString &latest, GameResourceState offered)
{
    // The click has to fit the offered state: GetGame takes the download click and any other offer
    // is treated as an update.
    const UpdateEvent click = offered == GetGame ? UserClickedDownload : UserClickedUpdate;
    // The run is started in the step that feeds the returned diff, so its folder and values exist
    // before the machine enters GameDownloading.
    return {{AppInited, Detecting},
            {ResourceFetchSuccess, offered},
            {click, DeviceValidChecking},
            {DeviceValidCheckSucceed, ResourceFetching},
            {UserFetchingResourceDiffReturned, GameDownloading, runStarts(installed, latest)},
            {DownloadSucceed, Extracting},
            {UnzipAndMovingSucceed, ResourceVerifing}};
}

} // namespace

// Lets the type travel through the QVariant-like columns of Qt Test. The macro has to stand at
// global scope, hence its place after the unnamed namespace.
Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(QList<Step>)

class TestStateMachineFlows : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the slots by name: flows_data() fills the table, then flows() runs once per
    // row.
    void flows_data();
    void flows();
    void commit_data();
    void commit();
};

// Each row holds a setup, the steps, the flag words left after the last step and the version that
// the installed record then names. An empty version stands for no version on record.
void TestStateMachineFlows::flows_data()
{
    QTest::addColumn<Action>("setup");
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<QString>("installed");

    const UpdateEvent refused = UserFetchingResourceDiffServerForbiddenStopDonwload;

    // Starts with the major flag set and ends with no flag at all, so the row also proves that the
    // commit clears it and writes "1.0" where no version was recorded.
    QTest::newRow("first install") << world({}, "1.0", true, false)
                                   << install({}, "1.0", GetGame) + QList<Step>{{ResourceVerifySucceed, StartGame}}
                                   << "" << "1.0";
    QTest::newRow("update") << world("0.9", "1.0", true, true)
                            << install("0.9", "1.0", UpdateGame) + QList<Step>{{ResourceVerifySucceed, StartGame}}
                            << "" << "1.0";
    // Because the click names StartGame, the returned diff leads to ResourceVerifing instead of a
    // download, and the successful check leads to StartGameExecuting instead of a commit. The
    // record therefore stays at "0.9".
    QTest::newRow("start, run and exit")
        << world("0.9", "0.9", false, true)
        << QList<Step>{{AppInited, Detecting},
                       {ResourceFetchSuccess, StartGame},
                       {UserClickedStart, DeviceValidChecking, clickedIn(StartGame)},
                       {DeviceValidCheckSucceed, ResourceFetching},
                       {UserFetchingResourceDiffReturned, ResourceVerifing},
                       {ResourceVerifySucceed, StartGameExecuting},
                       {GameStarted, GameRunning},
                       {GameExited, StartGame}}
        << "" << "0.9";
    // The pak flag appears only while the diff is being fetched, which turns the start into an
    // offer to update. The closing click adds updating, giving "pak updating".
    QTest::newRow("start finds an update")
        << world("0.9", "1.0", false, true)
        << QList<Step>{{AppInited, Detecting},
                       {ResourceFetchSuccess, StartGame},
                       {UserClickedStart, DeviceValidChecking, clickedIn(StartGame)},
                       {DeviceValidCheckSucceed, ResourceFetching},
                       {UserFetchingResourceDiffReturned, UpdateGame,
                        [](MachineFixture &f) { f.context().SetNeedUpdatePak(true); }},
                       {UserClickedUpdate, DeviceValidChecking, clickedIn(UpdateGame)}}
        << "pak updating" << "0.9";
    // DownloadFailed is what ends the pause, not the pause click itself. It drops updating but
    // leaves major, and the continue click raises updating again, so the row ends with "major
    // updating" and no installed version.
    QTest::newRow("pause and continue")
        << world({}, "1.0", true, false)
        << install({}, "1.0", GetGame).mid(0, 5)
               + QList<Step>{{UserClickedPause, Pausing},
                             {DownloadFailed, GameDownloadContinue},
                             {UserClickedContinue, DeviceValidChecking, clickedIn(GameDownloadContinue)},
                             {DeviceValidCheckSucceed, ResourceFetching},
                             {UserFetchingResourceDiffReturned, GameDownloading, runStarts({}, "1.0")}}
        << "major updating" << "";

    QTest::newRow("refused in Detecting") << world("0.9", "1.0", true, true)
                                          << QList<Step>{{AppInited, Detecting}, {refused, Maintaining}} << "" << "0.9";
    QTest::newRow("refused in GetGame")
        << world({}, "1.0", true, false)
        << QList<Step>{{AppInited, Detecting}, {ResourceFetchSuccess, GetGame}, {refused, Maintaining}} << "" << "";
    QTest::newRow("refused in UpdateGame")
        << world("0.9", "1.0", true, true)
        << QList<Step>{{AppInited, Detecting}, {ResourceFetchSuccess, UpdateGame}, {refused, Maintaining}} << ""
        << "0.9";
    QTest::newRow("refused in StartGame")
        << world("0.9", "0.9", false, true)
        << QList<Step>{{AppInited, Detecting}, {ResourceFetchSuccess, StartGame}, {refused, Maintaining}} << ""
        << "0.9";
    // The unfinished archive in "0.9_1.0" makes the machine offer to continue although a client is
    // present.
    QTest::newRow("refused in GameDownloadContinue")
        << world("0.9", "1.0", true, true, "Majordata/game.zip")
        << QList<Step>{{AppInited, Detecting}, {ResourceFetchSuccess, GameDownloadContinue}, {refused, Maintaining}}
        << "" << "0.9";
    QTest::newRow("refused in ResourceFetching")
        << world({}, "1.0", true, false) << install({}, "1.0", GetGame).mid(0, 4) + QList<Step>{{refused, Maintaining}}
        << "" << "";
    // The refusal empties the flags, so major has to be raised again before the next fetch result.
    // With an installed version and no flag the machine would go to StartGame instead, as handler
    // row 10 shows.
    QTest::newRow("maintenance over")
        << world("0.9", "1.0", true, true)
        << QList<Step>{{AppInited, Detecting},
                       {refused, Maintaining},
                       {ResourceFetchSuccess, UpdateGame, [](MachineFixture &f) { f.context().SetNeedUpdateMajor(true); }}}
        << "major" << "0.9";

    // Asking to uninstall keeps the state, so that step expects no callback. The success raises
    // pak beside major and forgets the install root, while the record on disk still reads "0.9".
    QTest::newRow("uninstall from UpdateGame")
        << world("0.9", "1.0", true, true)
        << QList<Step>{{AppInited, Detecting},
                       {ResourceFetchSuccess, UpdateGame},
                       {UserClickedUninstall, UpdateGame},
                       {GameUninstallSucceed, GetGame}}
        << "major pak" << "0.9";
    QTest::newRow("uninstall cancelled")
        << world("0.9", "1.0", true, true)
        << QList<Step>{{AppInited, Detecting},
                       {ResourceFetchSuccess, UpdateGame},
                       {UserClickedUninstall, UpdateGame},
                       {GameUninstallCanceled, UpdateGame}}
        << "major" << "0.9";

    // Cancelling must leave the machine able to take the same request again, so the click is fed
    // twice. Finishing clears the major flag but writes no version to the record.
    QTest::newRow("locate from GetGame")
        << world({}, "1.0", true, false)
        << QList<Step>{{AppInited, Detecting},
                       {ResourceFetchSuccess, GetGame},
                       {UserClickRelatedGame, GetGame},
                       {UserRelatedGameCanceled, GetGame},
                       {UserClickRelatedGame, GetGame},
                       {UserRelatedGameFinished, StartGame}}
        << "" << "";
    QTest::newRow("locate from GameDownloadContinue")
        << world({}, "1.0", true, false, "SDKGamedata/Paks/a.pak.tmp")
        << QList<Step>{{AppInited, Detecting},
                       {ResourceFetchSuccess, GameDownloadContinue},
                       {UserRelatedGameFinished, StartGame}}
        << "" << "";

    // The files of an update could not be put in place during its validation: the flow ends
    // and can be continued.
    QTest::newRow("placing failed during validation")
        << world({}, "1.0", true, false)
        << install({}, "1.0", GetGame)
               + QList<Step>{{UnzipAndMovingFailed, GameDownloadContinue},
                             {UserClickedContinue, DeviceValidChecking, clickedIn(GameDownloadContinue)}}
        << "major updating" << "";
}

// Plays a row on one machine from start to finish, so every step depends on the state, flags and
// files left by the steps before it.
void TestStateMachineFlows::flows()
{
    QFETCH(Action, setup);
    QFETCH(QList<Step>, steps);
    QFETCH(QString, flags);
    QFETCH(QString, installed);
    MachineFixture f;
    setup(f);

    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step &step = steps[i];
        if (step.before)
            step.before(f);
        const GameResourceState from = f.context().currentState();
        // Clearing before each event lets the callback check below see the calls of this step
        // alone.
        f.clearCalls();
        f.machine().processEvent(step.event, kTraceId);
        const QString where = QStringLiteral("step %1, event %2").arg(i + 1).arg(qint32(step.event));
        QVERIFY2(f.context().currentState() == step.to, qPrintable(where));
        // A changed state must be reported exactly once and an unchanged one not at all. For
        // example, UserClickedUninstall in UpdateGame expects an empty list.
        QVERIFY2(f.calls() == (step.to == from ? QList<int>{} : QList<int>{step.to}), qPrintable(where));
    }
    QCOMPARE(f.flags(), flags);
    // A successful uninstall is the one ending here after which the context no longer knows its
    // root.
    const bool unbound = steps.last().event == GameUninstallSucceed;
    QCOMPARE(f.context().data().installRootPath, unbound ? QString() : f.root());
    const InfoFilePeer::Reading reading = InfoFilePeer::read(f.finalConf());
    QCOMPARE(InfoFilePeer::firstValue(reading.array, "gamePackageVersion").toString(), installed);
    // Applies to rows that end in a commit. The start flow also feeds ResourceVerifySucceed, but
    // goes to StartGameExecuting and ends with GameExited, so it is left out.
    if (steps.last().event == ResourceVerifySucceed && steps.last().to == StartGame)
        QVERIFY(!QFileInfo::exists(f.downloadingFolder()));
}

void TestStateMachineFlows::commit_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("damagedCopy");
    QTest::addColumn<QString>("committedPlatform");

    QTest::newRow("committed") << "win" << false << "win";
    // A platform of blanks counts as missing, and the commit writes "nx" in its place.
    QTest::newRow("blank platform") << "  " << false << "nx";
    QTest::newRow("damaged downloading copy") << "win" << true << "win";
}

// Commits a finished run over an older record and checks the order of the steps, the emptied
// memory values and the file on disk.
void TestStateMachineFlows::commit()
{
    QFETCH(QString, platform);
    QFETCH(bool, damagedCopy);
    QFETCH(QString, committedPlatform);
    MachineFixture f;
    // The old record differs from the run in version, region and both RV values, so a value that
    // the commit failed to replace would show up below.
    QVERIFY(InfoFilePeer::write(f.finalConf(), R"([{"gamePackageVersion":"0.9"},{"gamePackageRegion":"us"},)"
                                               R"({"mainPackageRV":"m0"},{"pakRV":"p0"}])"));
    f.setDownloading(QStringLiteral("0.9_1.0"), QStringLiteral("1.0"));
    // Has to follow setDownloading(), which fills in a platform of its own and would overwrite the
    // one from the row.
    f.context().updateDownloadingGamePackagePlatformToMemory(platform);
    f.putDownloadingFile(QStringLiteral("0.9_1.0"), QStringLiteral("SDKGamedata/Paks/a.pak"));
    const QString copy = f.context().data().downloadingConfigPath;
    if (damagedCopy)
        QVERIFY(InfoFilePeer::write(copy, R"([{"gamePackageVersion":"0.8"}])", InfoFilePeer::Hash::Bad));
    f.setFlags(QStringLiteral("updating zip major pak"));
    f.startIn(ResourceVerifing);
    QString versionSeen;
    // Reads the version at the moment the callback fires, which is the one way to tell whether the
    // views were told before or after the record changed.
    f.onStatus = [&](GameResourceState) { versionSeen = f.context().curGamePackageVersion(); };
    MessageLog log;

    f.machine().processEvent(ResourceVerifySucceed, kTraceId);

    // The views hear of StartGame before the file names the new version.
    QCOMPARE(f.calls(), QList<int>{StartGame});
    QCOMPARE(versionSeen, QStringLiteral("0.9"));
    QCOMPARE(f.context().currentState(), StartGame);
    QCOMPARE(f.flags(), QString());
    QCOMPARE(f.context().data().statebeforeDeviceChecking, None);
    // The commit empties folder name, version, env, region and platform but keeps the two RV
    // values.
    QCOMPARE(f.downloadingValues(), (QStringList{"", "", "", "", "", "m1", "p1"}));

    const InfoFilePeer::Reading reading = InfoFilePeer::read(f.finalConf());
    QCOMPARE(reading.status, QStringLiteral("ok"));
    const auto text = [&](const char *key) { return InfoFilePeer::firstValue(reading.array, key).toString(); };
    QCOMPARE(text("gamePackageVersion"), QStringLiteral("1.0"));
    QCOMPARE(text("gamePackageEnv"), QStringLiteral("prod"));
    QCOMPARE(text("gamePackageRegion"), QStringLiteral("eu"));
    QCOMPARE(text("gamePackagePlatform"), committedPlatform);
    QCOMPARE(text("mainPackageRV"), QStringLiteral("m1"));
    QCOMPARE(text("pakRV"), QStringLiteral("p1"));
    QCOMPARE(text("GameInstallTime"), QDate::currentDate().toString("yyyy-MM-dd"));
    // A damaged downloading copy does not stop the new values from reaching the installed record,
    // as the checks above hold for this row too. It does stop the move, so the downloaded pak must
    // still lie in its run folder.
    if (damagedCopy) {
        QVERIFY(log.contains(QStringLiteral("saveDownloadingDatasToConfFile: write failed, skip move")));
        QVERIFY(QFileInfo::exists(f.downloadingFolder() + "/0.9_1.0/SDKGamedata/Paks/a.pak"));
    } else {
        QCOMPARE(text("VeldmarkrPath"), f.root());
        QVERIFY(!QFileInfo::exists(f.downloadingFolder()));
    }
}

// Runs on a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestStateMachineFlows)
#include "tst_statemachine_flows.moc"
