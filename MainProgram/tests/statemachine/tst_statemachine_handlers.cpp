// The transition handlers, one row per rule, each on a fresh machine over a real install root:
// the state, flags and downloading values before and after, what the status-change callback
// is told and what the declining rules log.
#include "MachineFixture.h"
#include "MessageLog.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

namespace {

// What an event leaves of the download run, both in memory and on disk. Cleared and Committed
// expect the same values and differ only in whether the folder survives.
enum class Downloading {
    Kept,      // the run's values as they were
    Cleared,   // folder name, version, env, region and platform emptied; the folder stays
    Dropped,   // every value emptied and ROOT/Downloading removed
    Committed, // as Cleared, and ROOT/Downloading removed after the commit
};

// Every member has a default: a row of the tables below names only what it sets.
struct Given
{
    // The state the machine is put into directly, without feeding the events that would normally
    // lead there.
    GameResourceState from = None;
    bool latest = false;    // L: the server announced "1.0"
    bool installed = false; // I: "game.conf.dat" records "0.9"
    QString flags{};        // MachineFixture::setFlags words
    // The flow that was named before the device check. Several events lead to different states
    // depending on it, which is why so many rows set it.
    GameResourceState sb = None;
    QString partial{}; // a file of the download "<installed>_<latest>": "paks/<name>" or "majordata/<name>"
    bool client = false; // E
    UpdateEvent event = AppInited;
};

// The defaults describe a handler that accepts the event and leaves flags, flow, root and run
// empty or untouched, so a row spells out only its own effects.
struct Expected
{
    GameResourceState to = None;
    // Tells whether a handler accepted the event, which is not the same as a changed state: row 17
    // accepts the relate click while staying in GetGame.
    bool transitioned = true;
    QString flags{};
    GameResourceState sb = None;
    // The states passed to the status callback, in order. Empty when the state stays as it is.
    QList<int> calls{};
    QString message{}; // a log line as MessageLog::lines gives it
    Downloading downloading = Downloading::Kept;
    bool unbound = false; // the install root is forgotten
};

const QString kRunFolder = QStringLiteral("0.9_1.0");
// In the order of MachineFixture::downloadingValues(): folder name, version, env, region, platform
// and the two RV values. prepare() sets up this run in every row, whatever versions the row gives.
const QStringList kRunValues = {"0.9_1.0", "1.0", "prod", "eu", "win", "m1", "p1"};

// Turns the short form of the tables into the path below a run folder. "paks/a.pak" loses 5
// characters and becomes "SDKGamedata/Paks/a.pak"; "majordata/game.zip.002" loses 10 and becomes
// "Majordata/game.zip.002". Text without the paks prefix is taken as majordata, unchecked.
QString partialPath(const QString &partial)
{
    if (partial.startsWith("paks/"))
        return QStringLiteral("SDKGamedata/Paks/") + partial.mid(5);
    return QStringLiteral("Majordata/") + partial.mid(10);
}

// The machine of a row, set up as given.
void prepare(MachineFixture &f, const Given &given)
{
    f.writeInstalled(given.installed ? QStringLiteral("0.9") : QString());
    f.context().updateLatestGamePackageVersion(given.latest ? QStringLiteral("1.0") : QString());
    f.setFlags(given.flags);
    f.context().SetStatebeforeDeviceChecking(given.sb);
    f.setDownloading(kRunFolder, QStringLiteral("1.0"));
    // Makes the run folder even when the row has no partial file, so that its survival or removal
    // can be checked in every row.
    QDir().mkpath(f.downloadingFolder() + "/" + kRunFolder);
    if (!given.partial.isEmpty()) {
        // Follows the versions of the row and not the run's name: both versions give "0.9_1.0", no
        // installed version gives "_1.0" and no announced one gives "0.9_".
        const QString name = QStringLiteral("%1_%2").arg(given.installed ? "0.9" : "", given.latest ? "1.0" : "");
        f.putDownloadingFile(name, partialPath(given.partial));
    }
    if (given.client)
        f.putClient();
    // Comes last so that the machine is placed in its state with files, flags and values already
    // there. The tests do not clear the recorded calls afterwards, so the preparation must leave
    // none behind.
    f.startIn(given.from);
}

// The wording has to match the log text letter for letter, "form" included. With no such line the
// result is empty and the endsWith() checks fail, so a silent machine cannot pass.
QString machineLine(const MessageLog &log)
{
    const QStringList lines = log.messagesWith(QStringLiteral("change State form "));
    return lines.isEmpty() ? QString() : lines.last();
}

// Cleared and Committed share a result because the folder is compared separately in rules().
// Dropped leaves the switch and takes the final return, where the two RV values are empty as well.
QStringList downloadingValuesOf(Downloading downloading)
{
    switch (downloading) {
    case Downloading::Kept:
        return kRunValues;
    case Downloading::Cleared:
    case Downloading::Committed:
        return {"", "", "", "", "", "m1", "p1"};
    case Downloading::Dropped:
        break;
    }
    return {"", "", "", "", "", "", ""};
}

} // namespace

// Needed for the table columns, and placed at global scope because the macro specialises a Qt
// template.
Q_DECLARE_METATYPE(Given)
Q_DECLARE_METATYPE(Expected)

class TestStateMachineHandlers : public QObject
{
    Q_OBJECT

private slots:
    void rules_data();
    void rules();
    // Covers what rules() does not: which handler wins when one event could suit several of them
    // from the same state.
    void chainOrder_data();
    void chainOrder();
};

namespace {

// The typed parameters are what allow rows to be written as bare braces. The streaming operator of
// Qt Test is a template and could not deduce Given or Expected from them.
void row(const char *name, const Given &given, const Expected &expected)
{
    QTest::newRow(name) << given << expected;
}

// %1 takes the handler name. Whole lines are compared, so the trailing space is part of the text.
const QString kBusy = QStringLiteral("W [StateMachine] ignore %1 because updating is true ");

} // namespace

// The number in a row name stands for one handler, and handlers with several outcomes have several
// rows. Rows with the same event and state are told apart by flags, files and the named flow.
void TestStateMachineHandlers::rules_data()
{
    QTest::addColumn<Given>("given");
    QTest::addColumn<Expected>("expected");

    const UpdateEvent refused = UserFetchingResourceDiffServerForbiddenStopDonwload;
    const UpdateEvent returned = UserFetchingResourceDiffReturned;

    row("1 NoneToDetecting", {.from = None, .event = AppInited},
        {.to = Detecting, .calls = {Detecting},
         .message = "I [StateMachine] NoneToDetectingHandler accept AppInited event from state 0"});
    // A refusal wipes major, pak and updating as well as the named flow. Rows 11, 13, 48, 50 and
    // 54 hold the same from other states.
    row("2 ResourceWaitToMaintaining",
        {.from = Detecting, .latest = true, .flags = "major pak updating", .sb = UpdateGame, .event = refused},
        {.to = Maintaining, .calls = {Maintaining}});
    // The second volume of a split archive is enough to offer continuing, and it wins over the
    // installed client.
    row("3 ResourceWaitToContinue",
        {.from = Detecting, .latest = true, .installed = true, .flags = "major", .partial = "majordata/game.zip.002",
         .client = true, .event = ResourceFetchSuccess},
        {.to = GameDownloadContinue, .flags = "major", .calls = {GameDownloadContinue},
         .message = "I [StateMachine] 0.9_1.0 has file "});
    row("4 ResourceWaitToUpdateGame",
        {.from = Detecting, .latest = true, .installed = true, .flags = "major", .client = true,
         .event = ResourceFetchSuccess},
        {.to = UpdateGame, .flags = "major", .calls = {UpdateGame}});
    // The record says "0.9" but no client file exists, so an update cannot be offered and the full
    // download is. The pak flag alone is enough to make something due.
    row("5 ResourceWaitToGetGame",
        {.from = Detecting, .latest = true, .installed = true, .flags = "pak", .event = ResourceFetchSuccess},
        {.to = GetGame, .flags = "pak", .calls = {GetGame}});
    // The zip flag does not count as a due update. With an installed version and nothing due, the
    // leftover run is dropped: all its values are emptied and the downloading folder is removed.
    row("6 ResourceWaitToStartGame",
        {.from = Detecting, .latest = true, .installed = true, .flags = "zip", .event = ResourceFetchSuccess},
        {.to = StartGame, .flags = "zip", .calls = {StartGame}, .downloading = Downloading::Dropped});
    row("7 MaintainingToContinue",
        {.from = Maintaining, .latest = true, .installed = true, .flags = "major", .partial = "paks/a.pak",
         .client = true, .event = ResourceFetchSuccess},
        {.to = GameDownloadContinue, .flags = "major", .calls = {GameDownloadContinue},
         .message = "I [StateMachine] 0.9_1.0 has file "});
    row("8 MaintainingToUpdateGame",
        {.from = Maintaining, .latest = true, .installed = true, .flags = "major", .client = true,
         .event = ResourceFetchSuccess},
        {.to = UpdateGame, .flags = "major", .calls = {UpdateGame}});
    row("9 MainTainingToGetGame",
        {.from = Maintaining, .latest = true, .flags = "major", .event = ResourceFetchSuccess},
        {.to = GetGame, .flags = "major", .calls = {GetGame}});
    // Same outcome as row 6, including the removal of the leftover run, when maintenance ends with
    // nothing due.
    row("10 MaintainingToStartGame",
        {.from = Maintaining, .latest = true, .installed = true, .event = ResourceFetchSuccess},
        {.to = StartGame, .calls = {StartGame}, .downloading = Downloading::Dropped});
    row("11 GetGameToMaintaining", {.from = GetGame, .flags = "major pak", .event = refused},
        {.to = Maintaining, .calls = {Maintaining}});
    // A failed fetch sends the machine back to Detecting and forgets the due flags and the named
    // flow, so the next successful fetch has to decide afresh.
    row("12 GetGameToWaiting", {.from = GetGame, .flags = "major pak", .sb = GetGame, .event = ResourceFetchFailed},
        {.to = Detecting, .calls = {Detecting}});
    row("13 UpdateGameToMaintaining", {.from = UpdateGame, .flags = "major pak", .event = refused},
        {.to = Maintaining, .calls = {Maintaining}});
    row("14 UpdateGameToWaiting", {.from = UpdateGame, .flags = "major pak", .event = ResourceFetchFailed},
        {.to = Detecting, .calls = {Detecting}});
    // No client file is given, yet the result is UpdateGame. From StartGame the missing client
    // does not turn the offer into GetGame as it does from Detecting in row 5.
    row("15 ReadyToUpdateGame",
        {.from = StartGame, .latest = true, .installed = true, .flags = "major", .event = ResourceFetchSuccess},
        {.to = UpdateGame, .flags = "major", .calls = {UpdateGame}});
    // Here the uninstall raises no flag and keeps the install root, unlike the uninstall from
    // UpdateGame in row 19.
    row("16 ReadyToGetGame", {.from = StartGame, .installed = true, .event = GameUninstallSucceed},
        {.to = GetGame, .calls = {GetGame}});
    // Accepted without a change of state: the only trace is the relating flag, and the callback
    // stays silent.
    row("17 GetGameToStartGame relate", {.from = GetGame, .event = UserClickRelatedGame},
        {.to = GetGame, .flags = "relating"});
    row("17 GetGameToStartGame relate cancelled", {.from = GetGame, .flags = "relating", .event = UserRelatedGameCanceled},
        {.to = GetGame});
    // The same click is declined from StartGame, and the relating flag must not appear.
    row("17 GetGameToStartGame relate in StartGame",
        {.from = StartGame, .installed = true, .event = UserClickRelatedGame}, {.to = StartGame, .transitioned = false});
    row("17 GetGameToStartGame related",
        {.from = GetGame, .flags = "relating major pak", .event = UserRelatedGameFinished},
        {.to = StartGame, .calls = {StartGame}});
    // The accepted click records the flow and raises updating, which is the flag that makes a
    // second click bounce in the next row.
    row("18 GetGameToDeviceChecking", {.from = GetGame, .event = UserClickedDownload},
        {.to = DeviceValidChecking, .flags = "updating", .sb = GetGame, .calls = {DeviceValidChecking}});
    // The flow stays None, which shows that the busy check comes before anything is recorded.
    row("18 GetGameToDeviceChecking busy", {.from = GetGame, .flags = "updating", .event = UserClickedDownload},
        {.to = GetGame, .transitioned = false, .flags = "updating",
         .message = kBusy.arg("GetGameToDeviceCheckingHandler")});
    // Clears all four activity flags and raises major and pak, since after an uninstall everything
    // is due again. The install root is forgotten in the context and in the setting.
    row("19 UpdateGameToGetGame uninstalled",
        {.from = UpdateGame, .latest = true, .installed = true, .flags = "running relating uninstalling updating",
         .event = GameUninstallSucceed},
        {.to = GetGame, .flags = "major pak", .calls = {GetGame}, .unbound = true});
    // Reported as not transitioned although it has an effect: running and uninstalling are
    // cleared, while updating and relating stay. The expected words follow the order of flags(),
    // not the order given.
    row("19 UpdateGameToGetGame uninstall failed",
        {.from = UpdateGame, .installed = true, .flags = "running relating uninstalling updating",
         .event = GameUninstalledFailed},
        {.to = UpdateGame, .transitioned = false, .flags = "updating relating",
         .message = "C [UpdateGameToGetGameHandler] uninstall game failed"});
    row("20 UpdateGameToDeviceChecking", {.from = UpdateGame, .flags = "major", .event = UserClickedUpdate},
        {.to = DeviceValidChecking, .flags = "major updating", .sb = UpdateGame, .calls = {DeviceValidChecking}});
    row("20 UpdateGameToDeviceChecking busy", {.from = UpdateGame, .flags = "updating", .event = UserClickedUpdate},
        {.to = UpdateGame, .transitioned = false, .flags = "updating",
         .message = kBusy.arg("UpdateGameToDeviceCheckingHandler")});
    row("21 ContinueToDeviceChecking", {.from = GameDownloadContinue, .event = UserClickedContinue},
        {.to = DeviceValidChecking, .flags = "updating", .sb = GameDownloadContinue, .calls = {DeviceValidChecking}});
    row("21 ContinueToDeviceChecking busy",
        {.from = GameDownloadContinue, .flags = "updating", .event = UserClickedContinue},
        {.to = GameDownloadContinue, .transitioned = false, .flags = "updating",
         .message = kBusy.arg("ContinueToDeviceCheckingHandler")});
    // Starting raises no updating flag, and the flow is given beforehand, as the button does it in
    // the whole-flow tests.
    row("22 ReadyToDeviceChecking", {.from = StartGame, .sb = StartGame, .event = UserClickedStart},
        {.to = DeviceValidChecking, .sb = StartGame, .calls = {DeviceValidChecking}});
    // After a failed device check the named flow decides where the machine returns. Rows 23, 24,
    // 26 and 27 differ in that value, and in each the flow is forgotten and updating cleared.
    row("23 DeviceCheckingToStartGame",
        {.from = DeviceValidChecking, .flags = "updating", .sb = StartGame, .event = DeviceValidCheckFailed},
        {.to = StartGame, .calls = {StartGame}});
    row("24 DeviceCheckingToContinue",
        {.from = DeviceValidChecking, .flags = "updating", .sb = GameDownloadContinue, .event = DeviceValidCheckFailed},
        {.to = GameDownloadContinue, .calls = {GameDownloadContinue}});
    // The named flow must survive this step, because the fetch that follows still chooses its
    // target by it.
    row("25 DeviceCheckingToFetching",
        {.from = DeviceValidChecking, .flags = "updating", .sb = GetGame, .event = DeviceValidCheckSucceed},
        {.to = ResourceFetching, .flags = "updating", .sb = GetGame, .calls = {ResourceFetching}});
    row("26 DeviceCheckingToGetGame",
        {.from = DeviceValidChecking, .flags = "updating", .sb = GetGame, .event = DeviceValidCheckFailed},
        {.to = GetGame, .calls = {GetGame}});
    row("27 DeviceCheckingToUpdateGame",
        {.from = DeviceValidChecking, .flags = "updating major", .sb = UpdateGame, .event = DeviceValidCheckFailed},
        {.to = UpdateGame, .flags = "major", .calls = {UpdateGame}});
    // For the download flow the flow name is dropped once the download begins, while major and
    // updating stay up for the rest of the run.
    row("28 ResourceFetchingToDownloading",
        {.from = ResourceFetching, .latest = true, .flags = "major updating", .sb = GetGame, .event = returned},
        {.to = GameDownloading, .flags = "major updating", .calls = {GameDownloading}});
    // In the start flow a due pak does not begin a download. It drops running and offers the
    // update, leaving the decision to the user.
    row("29 ResourceFetchingToUpdateGame start",
        {.from = ResourceFetching, .latest = true, .installed = true, .flags = "pak running", .sb = StartGame,
         .event = returned},
        {.to = UpdateGame, .flags = "pak", .calls = {UpdateGame}});
    row("29 ResourceFetchingToUpdateGame failed",
        {.from = ResourceFetching, .flags = "major updating", .sb = UpdateGame,
         .event = UserFetchingResourceDiffFailedStopDonwload},
        {.to = UpdateGame, .flags = "major", .calls = {UpdateGame}});
    // No due flag is set, so the machine goes to StartGame although the record says "0.9" and the
    // server "1.0". The flags decide here, not a comparison of the versions.
    row("30 ResourceFetchingToStartGame current",
        {.from = ResourceFetching, .latest = true, .installed = true, .flags = "updating", .sb = GameDownloadContinue,
         .event = returned},
        {.to = StartGame, .calls = {StartGame}});
    row("30 ResourceFetchingToStartGame failed",
        {.from = ResourceFetching, .installed = true, .flags = "updating", .sb = StartGame,
         .event = UserFetchingResourceDiffFailedStopStartGame},
        {.to = StartGame, .calls = {StartGame}});
    row("30 ResourceFetchingToStartGame cancelled",
        {.from = ResourceFetching, .installed = true, .flags = "running", .sb = StartGame, .event = UserStartGameCanceled},
        {.to = StartGame, .calls = {StartGame}});
    // The cancel event belongs to the start flow. With GetGame named it is declined, and neither
    // the flow nor updating is touched.
    row("30 ResourceFetchingToStartGame cancelled outside the start flow",
        {.from = ResourceFetching, .flags = "updating", .sb = GetGame, .event = UserStartGameCanceled},
        {.to = ResourceFetching, .transitioned = false, .flags = "updating", .sb = GetGame});
    // A returned diff is of no use without an announced version, so the flow ends and can be
    // continued. The major flag stays for the next attempt.
    row("31 ResourceFetchingToContinue no version",
        {.from = ResourceFetching, .flags = "updating major", .sb = GameDownloadContinue, .event = returned},
        {.to = GameDownloadContinue, .flags = "major", .calls = {GameDownloadContinue}});
    row("31 ResourceFetchingToContinue failed",
        {.from = ResourceFetching, .latest = true, .flags = "updating", .sb = GameDownloadContinue,
         .event = UserFetchingResourceDiffFailedStopDonwload},
        {.to = GameDownloadContinue, .calls = {GameDownloadContinue}});
    // Differs from row 30 in the named flow: starting checks the files first. The flow name is
    // kept, because the result of the check is also read by it.
    row("32 ResourceFetchingToVerifing",
        {.from = ResourceFetching, .latest = true, .installed = true, .sb = StartGame, .event = returned},
        {.to = ResourceVerifing, .sb = StartGame, .calls = {ResourceVerifing}});
    // Clears updating and zip and the run's values but keeps the folder, so that the downloaded
    // files are still there to continue from.
    row("33 DownloadingToContinue", {.from = GameDownloading, .flags = "updating zip major", .event = DownloadFailed},
        {.to = GameDownloadContinue, .flags = "major", .calls = {GameDownloadContinue},
         .downloading = Downloading::Cleared});
    // Pausing only marks the wish to stop. Flags and values stay until DownloadFailed arrives,
    // which row 35 covers.
    row("34 DownloadingToPausing", {.from = GameDownloading, .flags = "updating zip", .event = UserClickedPause},
        {.to = Pausing, .flags = "updating zip", .calls = {Pausing}});
    row("35 PausingToContinue", {.from = Pausing, .flags = "updating zip", .event = DownloadFailed},
        {.to = GameDownloadContinue, .calls = {GameDownloadContinue}, .downloading = Downloading::Cleared});
    row("36 DownloadingToInstalling", {.from = GameDownloading, .flags = "updating zip", .event = DownloadSucceed},
        {.to = Extracting, .flags = "updating zip", .calls = {Extracting}});
    row("37 InstallingToVerifing", {.from = Extracting, .flags = "updating", .event = UnzipAndMovingSucceed},
        {.to = ResourceVerifing, .flags = "updating", .calls = {ResourceVerifing}});
    row("38 InstallingToContinueDownload", {.from = Extracting, .flags = "updating zip", .event = UnzipAndMovingFailed},
        {.to = GameDownloadContinue, .calls = {GameDownloadContinue}, .downloading = Downloading::Cleared});
    row("39 VerifingToStartGame start failed",
        {.from = ResourceVerifing, .installed = true, .flags = "running", .sb = StartGame, .event = ResourceVerifyFailed},
        {.to = StartGame, .calls = {StartGame}});
    // No flow is named, which marks this as an install and not a start. The commit clears all
    // flags and removes the downloading folder.
    row("39 VerifingToStartGame install committed",
        {.from = ResourceVerifing, .latest = true, .installed = true, .flags = "updating zip major pak",
         .event = ResourceVerifySucceed},
        {.to = StartGame, .calls = {StartGame}, .downloading = Downloading::Committed});
    row("39 VerifingToStartGame start cancelled",
        {.from = ResourceVerifing, .installed = true, .flags = "running", .sb = StartGame, .event = UserStartGameCanceled},
        {.to = StartGame, .calls = {StartGame}});
    // A failed validation clears zip but leaves updating set, whereas files that could not be
    // placed clear both, as the next row shows.
    row("40 VerifingToContinueDownload validation failed",
        {.from = ResourceVerifing, .flags = "updating zip", .sb = GetGame, .event = ResourceVerifyFailed},
        {.to = GameDownloadContinue, .flags = "updating", .calls = {GameDownloadContinue},
         .downloading = Downloading::Cleared});
    row("40 VerifingToContinueDownload files not placed",
        {.from = ResourceVerifing, .flags = "updating zip", .event = UnzipAndMovingFailed},
        {.to = GameDownloadContinue, .calls = {GameDownloadContinue}, .downloading = Downloading::Cleared});
    // The same event as the commit in row 39, but with StartGame named it launches the game. The
    // running flag is not set yet; GameStarted sets it in row 42.
    row("41 VerifingToGameRunning",
        {.from = ResourceVerifing, .installed = true, .sb = StartGame, .event = ResourceVerifySucceed},
        {.to = StartGameExecuting, .calls = {StartGameExecuting}});
    row("42 GameExecutingToRunning started", {.from = StartGameExecuting, .event = GameStarted},
        {.to = GameRunning, .flags = "running", .calls = {GameRunning}});
    // An exit reported before the machine reached GameRunning must also lead back to StartGame and
    // clear running.
    row("42 GameExecutingToRunning exited", {.from = StartGameExecuting, .flags = "running", .event = GameExited},
        {.to = StartGame, .calls = {StartGame}});
    row("43 UpdateGameToUninstalling asked", {.from = UpdateGame, .event = UserClickedUninstall},
        {.to = UpdateGame, .flags = "uninstalling"});
    row("43 UpdateGameToUninstalling cancelled",
        {.from = UpdateGame, .flags = "uninstalling", .event = GameUninstallCanceled}, {.to = UpdateGame});
    row("44 GameRunningToReady", {.from = GameRunning, .flags = "running", .event = GameExited},
        {.to = StartGame, .calls = {StartGame}});
    // Clears uninstalling but, unlike row 19, raises no due flags and keeps the install root.
    row("45 ContinueToGetGame", {.from = GameDownloadContinue, .flags = "uninstalling", .event = GameUninstallSucceed},
        {.to = GetGame, .calls = {GetGame}});
    // Nothing is due any more, so the offer is withdrawn. The run's values and folder stay, while
    // rows 6 and 10 drop them for the same event.
    row("46 UpdateGameToStartGame",
        {.from = UpdateGame, .latest = true, .installed = true, .event = ResourceFetchSuccess},
        {.to = StartGame, .calls = {StartGame}});
    row("47 ContinueToStartGame current",
        {.from = GameDownloadContinue, .latest = true, .installed = true, .event = ResourceFetchSuccess},
        {.to = StartGame, .calls = {StartGame}});
    // Without an installed version there is nothing to start, so the event is declined and the
    // machine keeps waiting to continue.
    row("47 ContinueToStartGame nothing installed",
        {.from = GameDownloadContinue, .latest = true, .event = ResourceFetchSuccess},
        {.to = GameDownloadContinue, .transitioned = false});
    row("47 ContinueToStartGame related",
        {.from = GameDownloadContinue, .flags = "relating major pak", .event = UserRelatedGameFinished},
        {.to = StartGame, .calls = {StartGame}});
    row("48 StartGameToMaintaining", {.from = StartGame, .flags = "major pak", .event = refused},
        {.to = Maintaining, .calls = {Maintaining}});
    row("49 StartGameToWaiting", {.from = StartGame, .flags = "major pak", .event = ResourceFetchFailed},
        {.to = Detecting, .calls = {Detecting}});
    row("50 ContinueToMaintaining", {.from = GameDownloadContinue, .flags = "major pak", .event = refused},
        {.to = Maintaining, .calls = {Maintaining}});
    row("51 ContinueToWaiting", {.from = GameDownloadContinue, .flags = "major pak", .event = ResourceFetchFailed},
        {.to = Detecting, .calls = {Detecting}});
    row("52 ResourceFetchingToGetGame",
        {.from = ResourceFetching, .flags = "updating major", .sb = GetGame,
         .event = UserFetchingResourceDiffFailedStopDonwload},
        {.to = GetGame, .flags = "major", .calls = {GetGame}});
    // Goes straight from downloading to validation, past Extracting, when the files were already
    // put in place. Compare row 36, where DownloadSucceed leads to Extracting.
    row("53 DownloadingToVerifing", {.from = GameDownloading, .flags = "updating", .event = UnzipAndMovingSucceed},
        {.to = ResourceVerifing, .flags = "updating", .calls = {ResourceVerifing}});
    // Lands in Maintaining, and clears the due flags and the named flow along with updating.
    row("54 ResourceFetchingToDetecting",
        {.from = ResourceFetching, .flags = "updating major pak", .sb = GetGame, .event = refused},
        {.to = Maintaining, .calls = {Maintaining}});
}

// Feeds exactly one event to a prepared machine and compares everything it could have changed, so
// that a side effect a row does not name fails as well.
void TestStateMachineHandlers::rules()
{
    QFETCH(Given, given);
    QFETCH(Expected, expected);
    MachineFixture f;
    prepare(f, given);

    // Created after the preparation, so the setup's own output cannot satisfy or spoil the message
    // checks.
    MessageLog log;
    f.machine().processEvent(given.event, QStringLiteral("0123456789abcdef0123456789abcdef"));

    QCOMPARE(qint32(f.context().currentState()), qint32(expected.to));
    QVERIFY2(machineLine(log).endsWith(expected.transitioned ? "transitioned= true" : "transitioned= false"),
             qPrintable(machineLine(log)));
    QCOMPARE(f.flags(), expected.flags);
    QCOMPARE(qint32(f.context().data().statebeforeDeviceChecking), qint32(expected.sb));
    QCOMPARE(f.calls(), expected.calls);
    // A row without a message must not log a busy or failed-uninstall line. Rows that decline with
    // no message, such as row 30 outside the start flow, are thereby held to do so quietly.
    if (expected.message.isEmpty()) {
        QVERIFY(log.messagesWith(QStringLiteral("[StateMachine] ignore")).isEmpty());
        QVERIFY(log.messagesWith(QStringLiteral("uninstall game failed")).isEmpty());
    } else {
        // Matches a whole line, level letter and trailing space included, and prints the full log
        // when it is not found.
        QVERIFY2(log.lines().contains(expected.message), qPrintable(log.lines().join('\n')));
    }
    QCOMPARE(f.downloadingValues(), downloadingValuesOf(expected.downloading));
    const bool folderGone = expected.downloading == Downloading::Dropped
                            || expected.downloading == Downloading::Committed;
    // Checks the run's own folder, which prepare() made in every row, so a folder removed without
    // reason is noticed too.
    QCOMPARE(QFileInfo::exists(f.downloadingFolder() + "/" + kRunFolder), !folderGone);
    QCOMPARE(f.context().data().installRootPath, expected.unbound ? QString() : f.root());
    // The root is held in the context and in the game's setting, and both have to change together.
    QCOMPARE(f.game().setting().veldmarkPath(), expected.unbound ? QString() : f.root());
}

void TestStateMachineHandlers::chainOrder_data()
{
    QTest::addColumn<Given>("given");
    QTest::addColumn<int>("to");

    const auto detecting = [](const QString &partial, bool client) {
        return Given{.from = Detecting, .latest = true, .installed = true, .flags = "major", .partial = partial,
                     .client = client, .event = ResourceFetchSuccess};
    };
    // Takes the Detecting case and changes only the starting state, so any difference between
    // paired rows comes from that state.
    const auto maintaining = [&](const QString &partial, bool client) {
        Given given = detecting(partial, client);
        given.from = Maintaining;
        return given;
    };

    // An unfinished download wins over an installed client.
    QTest::newRow("detecting pak.tmp and client") << detecting("paks/a.pak.tmp", true) << int(GameDownloadContinue);
    QTest::newRow("maintaining pak.tmp and client") << maintaining("paks/a.pak.tmp", true) << int(GameDownloadContinue);
    // Split zip volumes count at start-up only.
    QTest::newRow("detecting zip volume") << detecting("majordata/game.zip.002", false) << int(GameDownloadContinue);
    // With the zip volume ignored, the client file decides: present gives UpdateGame here, absent
    // gives GetGame in the next row.
    QTest::newRow("maintaining zip volume and client") << maintaining("majordata/game.zip.002", true) << int(UpdateGame);
    QTest::newRow("maintaining zip volume") << maintaining("majordata/game.zip.002", false) << int(GetGame);
    QTest::newRow("majordata zip") << maintaining("majordata/game.zip", false) << int(GameDownloadContinue);
    // A 7z volume still counts after maintenance, unlike the zip volume above.
    QTest::newRow("majordata 7z volume") << maintaining("majordata/game.7z.001", false) << int(GameDownloadContinue);
    QTest::newRow("majordata exe") << maintaining("majordata/setup.exe", false) << int(GameDownloadContinue);
    QTest::newRow("majordata tmp") << detecting("majordata/game.zip.tmp", false) << int(GameDownloadContinue);
    // A pak counts in the Paks folder but not in Majordata, so with no client the offer is the
    // full download.
    QTest::newRow("majordata pak") << detecting("majordata/a.pak", false) << int(GetGame);
    // Case-sensitive, files only, no recursion.
    QTest::newRow("Pak.PAK") << detecting("paks/Pak.PAK", false) << int(GetGame);
    QTest::newRow("majordata ZIP") << detecting("majordata/GAME.ZIP", true) << int(UpdateGame);
    QTest::newRow("pak in a sub folder") << detecting("paks/sub/a.pak", false) << int(GetGame);
    QTest::newRow("client only") << detecting(QString(), true) << int(UpdateGame);
    QTest::newRow("neither") << detecting(QString(), false) << int(GetGame);

    // Has both a partial file and a client, yet nothing is accepted while no version is announced,
    // and the machine stays put. The partial then lies in "0.9_".
    Given noLatest = detecting("paks/a.pak.tmp", true);
    noLatest.latest = false;
    QTest::newRow("no announced version") << noLatest << int(Detecting);
    // With no flag there is nothing to update, and with no installed version there is nothing to
    // start. The client file alone does not help, so the event is declined.
    Given noUpdateNoInstall = detecting(QString(), true);
    noUpdateNoInstall.flags.clear();
    noUpdateNoInstall.installed = false;
    QTest::newRow("nothing due, nothing installed") << noUpdateNoInstall << int(Detecting);
    // The previous row already holds its own copy of the value, so changing the variable affects
    // only the row added next.
    noUpdateNoInstall.from = Maintaining;
    QTest::newRow("maintaining nothing due, nothing installed") << noUpdateNoInstall << int(Maintaining);
    Given current = detecting(QString(), true);
    current.flags.clear();
    QTest::newRow("installed and current") << current << int(StartGame);
    // With no installed version the partial lies in "_1.0", which shows that the machine builds
    // the folder name with an empty first half.
    Given firstInstall = detecting("paks/a.pak", false);
    firstInstall.installed = false;
    QTest::newRow("first install partial") << firstInstall << int(GameDownloadContinue);
}

// Compares only state, log result and callback; flags and downloading values are left to rules().
void TestStateMachineHandlers::chainOrder()
{
    QFETCH(Given, given);
    QFETCH(int, to);
    MachineFixture f;
    prepare(f, given);

    MessageLog log;
    f.machine().processEvent(given.event, QString());

    QCOMPARE(int(f.context().currentState()), to);
    // In these rows an accepted event always changes the state, so a target equal to the start
    // also means a declined event and no callback.
    const bool moved = to != int(given.from);
    QVERIFY(machineLine(log).endsWith(moved ? "transitioned= true" : "transitioned= false"));
    QCOMPARE(f.calls(), moved ? QList<int>{to} : QList<int>{});
}

QTEST_GUILESS_MAIN(TestStateMachineHandlers)
#include "tst_statemachine_handlers.moc"
