// The game model's download runs against real content hosts and the real engine: what is asked
// of the hosts, where the files land, what the update context says, and how a run ends.
#include "ContentHost.h"
#include "GameModelFixture.h"
#include "GameRelease.h"
#include "LoopGapWatch.h"
#include "ModalDialogDriver.h"
#include "NginxPeer.h"
#include "ServicesDouble.h"
#include "StatsTestKit.h"
#include "TestEnvironment.h"

#include "NetWork/DownloadStats/DownloadStatsSessionAdapter.h"

#include "DownloadGameManager.h"
#include "DownloadHooks.h"
#include "KiteIconTextButton.h"
#include "KiteSmallInformationDialog.h"
#include "KiteTextBrowser.h"
#include "commontool/CommonSDKTools.h"
#include "groundkit_settings.h"
#include "log/Logger.h"
#include "log/ProgramLogSetup.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

using kite_components::KiteSmallInformationDialog;

namespace {

// Set once for the process; tests expect it back in the sdk-udid header and in the uploaded
// statistics.
const QString kUdid = QStringLiteral("udid-of-the-download-tests");
// The upper bound of a wait, not its length: the waits return as soon as their condition holds.
constexpr int kRunTimeoutMs = 60000;

// The name of a run's folder below Downloading: an update gives "1.0.0_1.0.1", a first install,
// with nothing installed, "_1.0.1".
QString folderOf(const QString &installed, const QString &latest)
{
    return installed + QLatin1Char('_') + latest;
}

// The hosts' base address in the row's form.
QString baseIn(const QString &form, const QString &slashed)
{
    // Expects a base that ends in exactly one "/", since the last character is cut off unchecked.
    return form == QLatin1String("bare") ? slashed.chopped(1) : slashed;
}

// An item url in the row's form: "slash" as the release has it, "bare" without the leading
// "/", "absolute" with the host in front.
QList<DownloadItem> itemsIn(const QString &form, QList<DownloadItem> items, const QString &slashedBase)
{
    // The list was taken by value, so the shared release keeps its own urls. For example
    // "/1.0.1/v" becomes "1.0.1/v" when bare, and the base followed by "1.0.1/v" when absolute.
    for (DownloadItem &item : items) {
        if (form == QLatin1String("bare"))
            item.url = item.url.mid(1);
        else if (form == QLatin1String("absolute"))
            item.url = slashedBase + item.url.mid(1);
    }
    return items;
}

KiteSmallInformationDialog *alertDialog(const QString &name)
{
    return qobject_cast<KiteSmallInformationDialog *>(ModalDialogDriver::findDialog(name));
}

// Confirms the alert and runs the deferred deletion at once, so the dialog pointer must not be
// used after this call.
void closeAlert(KiteSmallInformationDialog *dialog)
{
    emit dialog->sButtonYesClicked();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// What the model told the statistics of its runs, as "url:<address>", "attach", "cancel" and
// "finish:<cancelled>:<succeed>" lines, one list per run.
struct StatsRecord
{
    // Shared with the run's Stats object, which the model owns, so the lines can still be read
    // after the model has dropped it.
    QList<std::shared_ptr<QStringList>> runs;
    QStringList versions;

    GameDownloadStatsFactory factory()
    {
        // Captures this record by address, so the record has to be alive whenever the model starts
        // a run. Each call adds one version and one list, which makes the size of runs the number
        // of runs that kept statistics.
        return [this](const GameDataInfo &, const QString &version) -> std::unique_ptr<GameDownloadStats> {
            versions.append(version);
            runs.append(std::make_shared<QStringList>());
            return std::make_unique<Stats>(runs.last());
        };
    }

    class Stats : public GameDownloadStats
    {
    public:
        explicit Stats(std::shared_ptr<QStringList> lines) : m_lines(std::move(lines)) {}
        void addExpectedUrl(const std::string &url) override { *m_lines << "url:" + QString::fromStdString(url); }
        void attach() override { *m_lines << QStringLiteral("attach"); }
        void markManualCancel() override { *m_lines << QStringLiteral("cancel"); }
        void finish(bool cancelled, bool succeed, const ResultInfo &, const std::string &) override
        {
            *m_lines << QStringLiteral("finish:%1:%2").arg(int(cancelled)).arg(int(succeed));
        }

    private:
        std::shared_ptr<QStringList> m_lines;
    };
};

// Keeps the order and any repeats, so a file that was asked for twice shows up twice.
QStringList pathsOf(const QList<QJsonObject> &requests)
{
    QStringList paths;
    for (const QJsonObject &request : requests)
        paths.append(request.value(QStringLiteral("path")).toString());
    return paths;
}

} // namespace

// The tests share one release, one content host and the process-wide engine. A test that sets host
// rules has to clear them again, and a test that starts a run has to see the engine's threads gone
// before it ends; otherwise the next test meets slow files or a busy engine.
class TestGameDownloadRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void runs_data();
    void runs();
    void nginxRunOfAFirstInstall();
    void statisticsOfADevelopmentBuildReachTheService();
    void resumeFlagsOfTheClickReachTheEngine_data();
    void resumeFlagsOfTheClickReachTheEngine();
    void refusedNames_data();
    void refusedNames();
    void pauseEndsTheRunOnce_data();
    void pauseEndsTheRunOnce();
    void fileRefusedEveryTimeHandsOverToTheAlert();
    void runWithoutTasksGoesStraightToSuccess();
    void refusedStartLeavesTheOtherRunAlone();
    void manifestNotFetchedHandsOverToTheAlert();
    void destroyingTheModelStopsTheRun();
    void crowdedReleaseKeepsTheWindowTurning();

private:
    // Requests the host saw since the mark.
    QList<QJsonObject> requestsSince(int mark) const { return m_host.requests().mid(mark); }
    // A run of the release's volumes (and pak items) from the content host, started directly.
    GameDataInfo gameData(const QString &urlForm = QStringLiteral("slash"), bool withPaks = false) const;
    void waitForEnd(GameModelFixture &fixture, const QString &event);

    // Declared first and so destroyed last, after the content host that serves the release made in
    // its folder.
    TestEnvironment m_env;
    // Filled by initTestCase; the tests dereference it without a check.
    std::optional<GameRelease> m_release;
    ContentHost m_host;
    QString m_base; // the content host's base, with its trailing "/"
};

void TestGameDownloadRun::initTestCase()
{
    // When a check in here fails, Qt Test runs none of the test functions, so they can rely on the
    // release and the host being there.
    QVERIFY(m_env.isValid());
    CommonSDKTools::initUdid(kUdid);
    // The engine's lines go into the test's message log.
    setDownloadLogCallback([](DownloadLogLevel, const std::string &text) {
        qInfo().noquote() << "[engine]" << QString::fromStdString(text);
    });
    m_release = GameRelease::make(m_env.path(QStringLiteral("release")), QStringLiteral("1.0.1"));
    QVERIFY(m_release);
    QVERIFY2(m_host.start(m_release->hostRoot), qPrintable(m_host.errorText()));
    m_base = m_host.url(QString());
}

// Builds a fresh copy of the release's data for each call, which a test may change freely. The
// urls take the given form; the records for region, environment and deleted files are fixed.
GameDataInfo TestGameDownloadRun::gameData(const QString &urlForm, bool withPaks) const
{
    GameDataInfo data;
    data.downloadInfo = m_release->mainPackage;
    data.downloadInfo.chunks = itemsIn(urlForm, data.downloadInfo.chunks, m_base);
    if (withPaks) {
        data.pakDownloadItems = itemsIn(urlForm, m_release->pakItems(), m_base);
        // The total is summed from the items themselves, so it stays at its default when no paks
        // are asked for.
        for (const DownloadItem &item : data.pakDownloadItems)
            data.pakDownloadBytes += item.size;
    }
    // runs() expects these three values back from the update context.
    data.region = QStringLiteral("eu");
    data.env = QStringLiteral("prod");
    data.updateStrategyType = QStringLiteral("Incremental");
    data.deletedFiles = {{QStringLiteral("Veldmark/old.pak"), QStringLiteral("0123")}};
    return data;
}

// Waits until the named event appears in the fixture's log while the event loop keeps turning,
// then waits for the engine to exit. A timeout returns from this helper only: the caller goes on
// to its own checks, and the engine has not been waited for.
void TestGameDownloadRun::waitForEnd(GameModelFixture &fixture, const QString &event)
{
    QTRY_VERIFY_WITH_TIMEOUT(fixture.fedCount(event) > 0, kRunTimeoutMs);
    // The engine's threads are gone before the next run is queued.
    DownloadGameManager::instance()->waitForExit();
}

// Each row is one full run. The first four cover the ways a base and a url can meet: a slash on
// both sides, on neither, on the base only and on the url only. "base/" with "/1.0.1/v" and "base"
// with "1.0.1/v" must both reach the host as "/1.0.1/v".
void TestGameDownloadRun::runs_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("mainBase"); // "slash", "bare" or "none" (not in the map)
    QTest::addColumn<QString>("pakBase");
    QTest::addColumn<QString>("urlForm");
    QTest::addColumn<bool>("withPaks");
    QTest::addColumn<QString>("authOn"); // the map entry whose host needs CDN authentication
    // An empty platform is expected back as "nx", and " win64 " without its blanks as "win64".
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("expectedPlatform");

    QTest::newRow("first install, slashes on both sides")
        << "" << "slash" << "slash" << "slash" << false << "" << "" << "nx";
    QTest::newRow("update, no slash on either side")
        << "1.0.0" << "bare" << "bare" << "bare" << true << "" << " win64 " << "win64";
    QTest::newRow("first install, slash on the base only")
        << "" << "slash" << "none" << "bare" << false << "" << "pc" << "pc";
    QTest::newRow("update, slash on the url only, with paks")
        << "1.0.0" << "bare" << "bare" << "slash" << true << "" << "" << "nx";
    // Without an entry in the map there is no base to put in front, so the urls must carry the
    // host themselves.
    QTest::newRow("no hosts in the map: the urls alone")
        << "" << "none" << "none" << "absolute" << true << "" << "" << "nx";
    // The two bases differ in their trailing slash, so that marking one leaves the other unmarked
    // although both name the same host. One marked entry is enough for the headers to be expected
    // on all requests of the run, those of the other package included.
    QTest::newRow("main host marked for CDN authentication")
        << "" << "slash" << "bare" << "slash" << true << "main" << "" << "nx";
    QTest::newRow("pak host marked for CDN authentication")
        << "1.0.0" << "bare" << "slash" << "slash" << true << "pak" << "" << "nx";
}

void TestGameDownloadRun::runs()
{
    QFETCH(QString, installed);
    QFETCH(QString, mainBase);
    QFETCH(QString, pakBase);
    QFETCH(QString, urlForm);
    QFETCH(bool, withPaks);
    QFETCH(QString, authOn);
    QFETCH(QString, platform);
    QFETCH(QString, expectedPlatform);
    const bool auth = !authOn.isEmpty();

    GameModelFixture fixture;
    // 50 * 1024 * 1024 is 52,428,800; the engine is asked further down whether the setting
    // arrived.
    fixture.settings().setDownloadSpeed(50 * 1024 * 1024);
    GameDataInfo data = gameData(urlForm, withPaks);
    data.launchPlatform = platform;
    fixture.source().gameData = data;
    // An entry left out of the map is what "none" stands for in a row, which is not the same as an
    // entry with an empty base.
    FastestCdnMap cdns;
    if (mainBase != QLatin1String("none"))
        cdns[CdnType::MainPackage] = {baseIn(mainBase, m_base), 12};
    if (pakBase != QLatin1String("none"))
        cdns[CdnType::Pak] = {baseIn(pakBase, m_base), 15};
    // Hosts are told apart by the whole base text, so one entry of the map can be marked alone.
    if (authOn == QLatin1String("main"))
        fixture.source().authAddresses = {baseIn(mainBase, m_base)};
    if (authOn == QLatin1String("pak"))
        fixture.source().authAddresses = {baseIn(pakBase, m_base)};
    // The state the machine is in when the pak manifest is asked for; the answer waits until
    // the downloaded files have been looked at.
    GameResourceState stateAtManifest = None;
    // Takes the local variable and the fixture by reference; it runs inside this test, while
    // waitForEnd turns the event loop.
    fixture.source().onManifestRequest = [&] { stateAtManifest = fixture.state(); };
    // Without a ready answer the callback is kept. With one the extraction could begin at once and
    // move the downloaded files away before they are checked.
    fixture.source().manifestAnswer.reset();
    QVERIFY(fixture.driveToDownloading(installed, QStringLiteral("1.0.1")));
    GameStatusModel &model = fixture.makeModel();
    // The host keeps the requests of earlier tests too, so only those after this mark belong to
    // the run.
    const int mark = m_host.requests().size();
    // Blanks become dashes because the fixture's log pattern ends a trace id at the first blank:
    // "run-main host" would be read back as "run-main".
    const QString traceId = QStringLiteral("run-%1").arg(QTest::currentDataTag()).replace(' ', '-');

    // Scene 2 is the click that downloads. The call starts the run, and its end arrives later
    // through the event loop.
    model.OnFetchingResourceSucceedWhenClick(2, cdns, traceId);
    waitForEnd(fixture, QStringLiteral("DownloadSucceed"));

    // The hosts saw each file once, at its path below the host.
    QStringList expected;
    // The paths come from the release and not from the row's urls, so each row must lead to the
    // same requests whatever form its addresses had.
    for (const DownloadItem &item : m_release->mainPackage.chunks)
        expected << item.url;
    if (withPaks) {
        for (const DownloadItem &item : m_release->pakItems())
            expected << item.url;
    }
    const QList<QJsonObject> requests = requestsSince(mark);
    QStringList seen = pathsOf(requests);
    // Files may arrive in any order, so both lists are sorted. They stay lists and not sets, so a
    // repeated request would still make them differ.
    seen.sort();
    expected.sort();
    QCOMPARE(seen, expected);
    for (const QJsonObject &request : requests) {
        const QJsonObject headers = request.value(QStringLiteral("headers")).toObject();
        // A header that was not sent reads as an empty string, so the rows without authentication
        // also check that neither header goes out.
        QCOMPARE(headers.value(QStringLiteral("sdk-appid")).toString(), auth ? QStringLiteral("veld") : QString());
        QCOMPARE(headers.value(QStringLiteral("sdk-udid")).toString(), auth ? kUdid : QString());
    }

    // The files where the context says they go.
    const QString folder = folderOf(installed, QStringLiteral("1.0.1"));
    const QString majorDir = fixture.root() + QStringLiteral("/Downloading/") + folder + QStringLiteral("/Majordata");
    // Only the sizes are compared here; the bytes are compared in the nginx run.
    for (const DownloadItem &item : m_release->mainPackage.chunks)
        QCOMPARE(QFileInfo(majorDir + QLatin1Char('/') + item.filename).size(), item.size);
    const QString pakDir = fixture.root() + QStringLiteral("/Downloading/") + folder + QStringLiteral("/SDKGamedata/Paks");
    // Goes over the release's paks even when the run has none, so it also shows that no pak was
    // fetched unasked.
    for (const DownloadItem &item : m_release->pakItems())
        QCOMPARE(QFileInfo::exists(pakDir + QLatin1Char('/') + item.filename), withPaks);

    const UpdateContextData &ctx = fixture.context().data();
    QCOMPARE(ctx.curDownloadingDir, folder);
    QCOMPARE(ctx.downloadingVersion, QStringLiteral("1.0.1"));
    QCOMPARE(ctx.downloadingGamePackageRegion, QStringLiteral("eu"));
    QCOMPARE(ctx.downloadingGamePackageEnv, QStringLiteral("prod"));
    QCOMPARE(ctx.downloadingGamePackagePlatform, expectedPlatform);
    // The archive path is made from the name of the first volume.
    QCOMPARE(ctx.downloadingZipFilePath, majorDir + QLatin1Char('/') + m_release->mainPackage.firstChunkName);
    QVERIFY(ctx.downloadingZipExists);
    QCOMPARE(ctx.updateStrategy, QStringLiteral("Incremental"));
    QCOMPARE(ctx.mainPackage.totalBytes, m_release->mainPackage.totalBytes);
    // Without paks the context must hold an empty pak package, not one left from the release.
    QCOMPARE(ctx.pakPackage.chunks.size(), withPaks ? m_release->pakItems().size() : 0);
    QCOMPARE(ctx.packageTextPairs.size(), 1);
    QCOMPARE(DownloadGameManager::instance()->maxDownloadSpeed(), uint64_t(50 * 1024 * 1024));

    // Success: DownloadSucceed before the manifest was asked for, once after the run and once
    // on the success path, both with the run's trace id.
    QCOMPARE(stateAtManifest, Extracting);
    QCOMPARE(fixture.source().manifestRequests, QStringList{traceId});
    QCOMPARE(fixture.state(), Extracting);
    const QList<QPair<QString, QString>> fed = fixture.fedEvents();
    // Just the last two events are compared, since the ones that brought the machine to
    // GameDownloading stand before them in the log.
    QCOMPARE(fed.mid(fed.size() - 2), (QList<QPair<QString, QString>>{{"DownloadSucceed", traceId},
                                                                       {"DownloadSucceed", traceId}}));
    QCOMPARE(fixture.fedCount(QStringLiteral("DownloadFailed")), 0);

    // The manifest is in: the occupancy check lets the extraction start, and the install ends
    // with the game in place and the downloading folder gone.
    fixture.source().answerManifest(true);
    // This and the next wait need the event loop, as the extraction runs on after answerManifest
    // has returned.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.state(), StartGame, kRunTimeoutMs);
    // The commit's files are written after StartGame; the install's last line follows them.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.log().contains(QStringLiteral(" all step successfully, game_version ")),
                             kRunTimeoutMs);
    QVERIFY(fixture.log().contains(QStringLiteral("no occupied files, allow unzip")));
    QVERIFY(QFileInfo::exists(fixture.root() + QStringLiteral("/VeldmarkClient")));
    // From here on the volumes are gone, which is why the checks on them stand before the
    // manifest's answer.
    QVERIFY(!QFileInfo::exists(fixture.root() + QStringLiteral("/Downloading")));
    QCOMPARE(fixture.context().curGamePackageVersion(), QStringLiteral("1.0.1"));
}

// The same download as a first install in runs(), but served by nginx, and compared byte by byte.
// It also follows the progress signal and the statistics from start to end.
void TestGameDownloadRun::nginxRunOfAFirstInstall()
{
    NginxPeer nginx;
    QVERIFY2(nginx.start(m_release->hostRoot), qPrintable(nginx.errorText()));
    GameModelFixture fixture;
    fixture.source().gameData = gameData();
    // Holds the run in Extracting, so the volumes are still in their folder when they are read.
    fixture.source().manifestAnswer.reset();
    QVERIFY(fixture.driveToDownloading(QString(), QStringLiteral("1.0.1")));
    StatsRecord stats;
    GameStatusModel &model = fixture.makeModel(stats.factory());
    QSignalSpy progress(&model, &GameStatusModel::downloadProgress);

    model.OnFetchingResourceSucceedWhenClick(2, {{CdnType::MainPackage, {nginx.url(QString()), 3}}},
                                             QStringLiteral("nginx-run"));
    waitForEnd(fixture, QStringLiteral("DownloadSucceed"));

    const QString majorDir = fixture.root() + QStringLiteral("/Downloading/_1.0.1/Majordata/");
    for (int i = 0; i < m_release->mainPackage.chunks.size(); ++i)
        QCOMPARE(TestEnvironment::readFile(majorDir + m_release->mainPackage.chunks.at(i).filename),
                 m_release->volumeBytes(i));
    QVERIFY(!progress.isEmpty());
    // Argument 0 of the signal is what has been loaded and argument 1 the total.
    QCOMPARE(progress.last().at(1).toLongLong(), m_release->mainPackage.totalBytes);
    QCOMPARE(fixture.state(), Extracting);

    // The run's statistics: begun for the version, every address, attached, finished once.
    QStringList expected;
    // Not sorted, unlike the requests in runs(): the addresses must be announced in the order of
    // the volumes, and before the attach.
    for (const DownloadItem &item : m_release->mainPackage.chunks)
        expected << "url:" + nginx.url(item.url.mid(1));
    // Not cancelled and successful.
    expected << "attach" << "finish:0:1";
    QCOMPARE(stats.versions, QStringList{"1.0.1"});
    QCOMPARE(stats.runs.size(), 1);
    QCOMPARE(*stats.runs.first(), expected);
}

void TestGameDownloadRun::statisticsOfADevelopmentBuildReachTheService()
{
    // This build's environment keeps no statistics; a development build's does.
    QVERIFY(!downloadStatsFactoryForThisBuild());
    // The kit's program folder holds the uploader's files; the fixture's folders come after it.
    StatsTestKit kit;
    GameModelFixture fixture;
    // Checked before the service is started and any run begins, as the upload would otherwise be
    // waited for until the timeout.
    if (CommonSDKTools::userip().isEmpty())
        QSKIP("this machine has no route to the outside, so there is no client IP and nothing is sent");
    ServicesDouble services;
    QVERIFY2(services.start(kit.env().path(QStringLiteral("double"))), qPrintable(services.errorText()));
    services.pointSettings(fixture.machine().game().env(), {});
    groundkit::settings::reload();
    // A made-up key of 64 characters, 16 repeated four times.
    const QString apiKey = QStringLiteral("0123456789abcdef").repeated(4);
    kit.writeConfig({{"stats_upload_base", services.baseUrl() + "/"}, {"upload_api_key", apiKey}});

    fixture.source().gameData = gameData();
    fixture.source().manifestAnswer.reset();
    QVERIFY(fixture.driveToDownloading(QString(), QStringLiteral("1.0.1")));
    // The factory is asked for by the name of a development environment, because the one for this
    // build is empty, as checked at the top.
    GameStatusModel &model = fixture.makeModel(downloadStatsFactoryFor(QStringLiteral("cn_dev")));
    model.OnFetchingResourceSucceedWhenClick(2, {{CdnType::MainPackage, {m_base, 3}}}, QStringLiteral("stats-run"));
    waitForEnd(fixture, QStringLiteral("DownloadSucceed"));

    // The uploader's own line first: asking the double again and again would be slow.
    const auto uploaded = [&] { return fixture.log().contains(QStringLiteral("[DownloadStatsUploader] upload ok")); };
    QVERIFY(QTest::qWaitFor(uploaded, kRunTimeoutMs));
    const QJsonArray uploads = services.received(QStringLiteral("/api/download-stats/upload"));
    // One run must give one upload, even though the run feeds DownloadSucceed twice.
    QCOMPARE(uploads.size(), 1);
    // The body arrives as text inside the service's own JSON record, so it has to be parsed a
    // second time to reach the run.
    const QByteArray body = uploads.first().toObject().value("body").toString().toUtf8();
    const QJsonObject run = QJsonDocument::fromJson(body).object().value("run").toObject();
    QStringList reported;
    for (const QJsonValue &file : run.value("files").toArray())
        reported << file.toObject().value("url").toString();
    QStringList queued;
    for (const DownloadItem &item : m_release->mainPackage.chunks)
        queued << m_base + item.url.mid(1);
    // The order of the files in the upload is left open; only the set of addresses and their
    // number must agree.
    reported.sort();
    queued.sort();
    QCOMPARE(reported, queued);
    const QJsonObject meta = run.value("meta").toObject();
    QCOMPARE(meta.value("gameVersion").toString(), QStringLiteral("1.0.1"));
    QCOMPARE(meta.value("udid").toString(), kUdid);
}

// All four combinations, so that a mix-up of the two flags on their way to the engine shows in the
// rows where they differ.
void TestGameDownloadRun::resumeFlagsOfTheClickReachTheEngine_data()
{
    QTest::addColumn<bool>("major");
    QTest::addColumn<bool>("pak");
    QTest::newRow("both resume") << true << true;
    QTest::newRow("main only") << true << false;
    QTest::newRow("paks only") << false << true;
    QTest::newRow("neither") << false << false;
}

// Puts the beginnings of two files on the disk under the engine's own temporary names, starts a
// run and reads from the Range header of each request whether the engine went on from there or
// began anew.
void TestGameDownloadRun::resumeFlagsOfTheClickReachTheEngine()
{
    QFETCH(bool, major);
    QFETCH(bool, pak);
    GameModelFixture fixture;
    fixture.source().gameData = gameData(QStringLiteral("slash"), true);
    fixture.source().resumeMajor = major;
    fixture.source().resumePak = pak;
    fixture.source().manifestAnswer.reset();
    QVERIFY(fixture.driveToDownloading(QString(), QStringLiteral("1.0.1")));

    // A first part of the first volume and of the first pak is on the disk already.
    const QString folder = fixture.root() + QStringLiteral("/Downloading/_1.0.1");
    const DownloadItem volume = m_release->mainPackage.chunks.first();
    const DownloadItem pakItem = m_release->pakItems().first();
    // The temporary name depends on the address and the save path, so both must be put together
    // just as the model does it. With any difference the engine would not find the file and would
    // ask for the whole volume.
    const QString volumeTemp = QString::fromStdString(DownloadGameManager::getTempFilePathFromUrl(
        (m_base + volume.url.mid(1)).toStdString(), (folder + "/Majordata/" + volume.filename).toStdString()));
    const QString pakTemp = QString::fromStdString(DownloadGameManager::getTempFilePathFromUrl(
        (m_base + pakItem.url.mid(1)).toStdString(), (folder + "/SDKGamedata/Paks/" + pakItem.filename).toStdString()));
    // The engine goes on from the length of the file: 100000 bytes lead to "bytes=100000-", and
    // the 1000 bytes of the pak to "bytes=1000-". Both files of the release must be longer than
    // that.
    QVERIFY(TestEnvironment::writeFile(volumeTemp, m_release->volumeBytes(0).left(100000)));
    QVERIFY(TestEnvironment::writeFile(pakTemp, TestEnvironment::readFile(m_release->hostRoot + pakItem.url).left(1000)));

    GameStatusModel &model = fixture.makeModel();
    const int mark = m_host.requests().size();
    model.OnFetchingResourceSucceedWhenClick(2, {{CdnType::MainPackage, {m_base, 1}}, {CdnType::Pak, {m_base, 2}}},
                                             QStringLiteral("resume-run"));
    waitForEnd(fixture, QStringLiteral("DownloadSucceed"));

    // Stay empty when a request has no Range header, which is what a run that does not resume is
    // expected to send.
    QString volumeRange;
    QString pakRange;
    for (const QJsonObject &request : requestsSince(mark)) {
        const QString range = request.value("headers").toObject().value(QStringLiteral("Range")).toString();
        if (request.value("path").toString() == volume.url)
            volumeRange = range;
        if (request.value("path").toString() == pakItem.url)
            pakRange = range;
    }
    QCOMPARE(volumeRange, major ? QStringLiteral("bytes=100000-") : QString());
    QCOMPARE(pakRange, pak ? QStringLiteral("bytes=1000-") : QString());
    // The volume must be whole either way: the old beginning joined to the rest, or replaced by a
    // full download.
    QCOMPARE(TestEnvironment::readFile(folder + "/Majordata/" + volume.filename), m_release->volumeBytes(0));
}

void TestGameDownloadRun::refusedNames_data()
{
    QTest::addColumn<QString>("itemName");
    QTest::addColumn<QString>("archiveName");
    const QString volume = QStringLiteral("Veldmark-1.0.1.7z.001");
    const QStringList bad = {"../x", "a/b", "/etc/x", "..", ""};
    // Five names, each once as a volume's name and once as the archive's, give ten rows. The other
    // name is valid in each of them, so the two checks cannot cover for each other.
    for (const QString &name : bad) {
        QTest::addRow("item \"%s\"", qPrintable(name)) << name << volume;
        QTest::addRow("archive \"%s\"", qPrintable(name)) << volume << name;
    }
}

// A name that would lead out of the download folder, or is empty, has to stop the run before
// anything is fetched. A good run follows on the same model, to show that the refused one left
// nothing behind.
void TestGameDownloadRun::refusedNames()
{
    QFETCH(QString, itemName);
    QFETCH(QString, archiveName);
    GameModelFixture fixture;
    // With paks, whose names are fine: a refused run must not leave them queued either.
    GameDataInfo bad = gameData(QStringLiteral("slash"), true);
    bad.downloadInfo.chunks.first().filename = itemName;
    bad.downloadInfo.firstChunkName = archiveName;
    fixture.source().gameData = bad;
    QVERIFY(fixture.driveToDownloading(QString(), QStringLiteral("1.0.1")));
    GameStatusModel &model = fixture.makeModel();
    // Taken before the refused run, so the comparison at the end covers both runs and would also
    // show a request made by the refused one.
    const int mark = m_host.requests().size();
    const FastestCdnMap cdns = {{CdnType::MainPackage, {m_base, 1}}, {CdnType::Pak, {m_base, 2}}};

    model.OnFetchingResourceSucceedWhenClick(2, cdns, QStringLiteral("bad-run"));
    // Checked without a wait: the refusal must come within the call, and its event has no trace
    // id.
    QCOMPARE(fixture.lastFed(), qMakePair(QStringLiteral("DownloadFailed"), QString()));
    QCOMPARE(fixture.state(), GameDownloadContinue);
    const QStringList refusal =
        fixture.log().lines(QStringLiteral("[GameStatusModel][GameStatusModel|StartDownloadGame_ResumeSupport_InfoItems_Error]"));
    QVERIFY(std::any_of(refusal.begin(), refusal.end(), [](const QString &line) { return line.startsWith("C "); }));

    // The next run fetches its own files only: nothing of the refused one was kept queued.
    fixture.source().gameData = gameData();
    fixture.source().manifestAnswer.reset();
    // Brings the machine back from GameDownloadContinue to GameDownloading, where a run can start.
    QVERIFY(fixture.driveToDownloading(QString(), QStringLiteral("1.0.1")));
    model.OnFetchingResourceSucceedWhenClick(2, cdns, QStringLiteral("good-run"));
    waitForEnd(fixture, QStringLiteral("DownloadSucceed"));
    QStringList expected;
    for (const DownloadItem &item : m_release->mainPackage.chunks)
        expected << item.url;
    QStringList seen = pathsOf(requestsSince(mark));
    seen.sort();
    QCOMPARE(seen, expected);
}

void TestGameDownloadRun::pauseEndsTheRunOnce_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("reportName");
    QTest::newRow("first install") << "" << "download";
    QTest::newRow("update") << "1.0.0" << "update";
}

// Pauses a slow run halfway and checks that it ends once: one event, one report with the reached
// percentage, and one closing line in the statistics.
void TestGameDownloadRun::pauseEndsTheRunOnce()
{
    QFETCH(QString, installed);
    QFETCH(QString, reportName);
    GameModelFixture fixture;
    fixture.source().gameData = gameData();
    QJsonObject rules;
    // All volumes are slowed down, so the run cannot be over before the pause arrives.
    for (const DownloadItem &item : m_release->mainPackage.chunks)
        rules.insert(item.url, QJsonObject{{"throttle_bps", 20000}});
    m_host.setRules(rules);
    QVERIFY(fixture.driveToDownloading(installed, QStringLiteral("1.0.1")));
    StatsRecord stats;
    GameStatusModel &model = fixture.makeModel(stats.factory());
    QSignalSpy progress(&model, &GameStatusModel::downloadProgress);
    model.OnFetchingResourceSucceedWhenClick(2, {{CdnType::MainPackage, {m_base, 1}}}, QStringLiteral("paused-run"));
    // Bytes must have arrived and a second signal been sent before the pause, so that the report
    // has a real progress to carry.
    QTRY_VERIFY_WITH_TIMEOUT(progress.size() >= 2 && progress.last().at(0).toLongLong() > 0, kRunTimeoutMs);

    model.pauseDownloadGame(QStringLiteral("pause-click"));
    waitForEnd(fixture, QStringLiteral("DownloadFailed"));
    // The host is shared, so a rule left in place would slow down the tests that follow.
    m_host.setRules({});
    // Lets an end that is still queued come through, so that a second DownloadFailed would be
    // counted below.
    QCoreApplication::processEvents();

    QCOMPARE(fixture.fedCount(QStringLiteral("DownloadFailed")), 1);
    // The event carries the trace id of the run and not that of the click that paused it.
    QCOMPARE(fixture.lastFed(), qMakePair(QStringLiteral("DownloadFailed"), QStringLiteral("paused-run")));
    QCOMPARE(fixture.state(), GameDownloadContinue);
    const qint64 last = progress.last().at(0).toLongLong();
    const qint64 total = progress.last().at(1).toLongLong();
    const RecordingEventSink::Event end = fixture.reports().last();
    QCOMPARE(end.name, reportName);
    QCOMPARE(end.params.value(QStringLiteral("result")).toString(), QStringLiteral("cancel"));
    // The whole percentage, rounded down: 999 of 1000 gives 99. It must fit the last progress
    // signal the window was given.
    QCOMPARE(end.params.value(QStringLiteral("rank")).toLongLong(), last * 100 / total);
    QVERIFY(fixture.source().manifestRequests.isEmpty());
    QCOMPARE(stats.runs.size(), 1);
    const QStringList &lines = *stats.runs.first();
    // The cancel mark has to come before the finish, which then says cancelled and not successful.
    QCOMPARE(lines.mid(lines.size() - 2), (QStringList{"cancel", "finish:1:0"}));
}

void TestGameDownloadRun::fileRefusedEveryTimeHandsOverToTheAlert()
{
    GameModelFixture fixture;
    fixture.source().gameData = gameData();
    // The second volume is refused each time it is asked for, while the others are served; the
    // release must have at least two volumes.
    m_host.setRules({{m_release->mainPackage.chunks.at(1).url, QJsonObject{{"status", 403}}}});
    QVERIFY(fixture.driveToDownloading(QString(), QStringLiteral("1.0.1")));
    GameStatusModel &model = fixture.makeModel();
    model.OnFetchingResourceSucceedWhenClick(2, {{CdnType::MainPackage, {m_base, 1}}}, QStringLiteral("refused-run"));
    // Waits for the dialog and not for the event, which is fed only after the dialog is closed.
    // For the same reason waitForEnd cannot be used here, and the engine is waited for directly.
    QTRY_VERIFY_WITH_TIMEOUT(alertDialog(QStringLiteral("GameControllerState_GameDownloadError")), kRunTimeoutMs);
    DownloadGameManager::instance()->waitForExit();
    m_host.setRules({});

    // The engine's text, ending in its error code, stands in the dialog and the end report.
    KiteSmallInformationDialog *dialog = alertDialog(QStringLiteral("GameControllerState_GameDownloadError"));
    const QString text = dialog->GetTextBrowser()->toPlainText();
    QVERIFY2(text.endsWith(QStringLiteral("(-8)")), qPrintable(text));
    const RecordingEventSink::Event end = fixture.reports().last();
    QCOMPARE(end.params.value(QStringLiteral("result")).toString(), QStringLiteral("fail"));
    QCOMPARE(end.params.value(QStringLiteral("message")).toString(), text);
    QCOMPARE(fixture.state(), GameDownloading); // the event waits for the dialog

    closeAlert(dialog);
    QCOMPARE(fixture.lastFed(), qMakePair(QStringLiteral("DownloadFailed"), QStringLiteral("refused-run")));
    QCOMPARE(fixture.state(), GameDownloadContinue);
    QVERIFY(fixture.source().manifestRequests.isEmpty());
    // A single file that is missing must keep the whole run from going on to the extraction,
    // although the other volumes were served.
    QCOMPARE(fixture.fedCount(QStringLiteral("DownloadSucceed")), 0);
}

// An update with neither volumes nor paks needs no engine run. The model must feed the success and
// ask for the manifest within the call, and leave no callback behind on the shared engine.
void TestGameDownloadRun::runWithoutTasksGoesStraightToSuccess()
{
    GameModelFixture fixture;
    GameDataInfo data;
    data.region = QStringLiteral("eu");
    fixture.source().gameData = data;
    fixture.source().manifestAnswer.reset();
    QVERIFY(fixture.driveToDownloading(QStringLiteral("1.0.0"), QStringLiteral("1.0.1")));
    StatsRecord stats;
    GameStatusModel &model = fixture.makeModel(stats.factory());
    // Drops the events that moved the machine to GameDownloading, so that the whole list can be
    // compared with the one event of this run.
    fixture.log().clear();

    model.OnFetchingResourceSucceedWhenClick(2, {{CdnType::MainPackage, {m_base, 1}}}, QStringLiteral("empty-run"));
    // Fed once here, on the success path alone; a run with files feeds it a second time when the
    // engine ends.
    QCOMPARE(fixture.fedEvents(), (QList<QPair<QString, QString>>{{"DownloadSucceed", "empty-run"}}));
    QCOMPARE(fixture.state(), Extracting);
    QCOMPARE(fixture.source().manifestRequests, QStringList{"empty-run"});
    QVERIFY(!fixture.context().data().downloadingZipExists);
    QVERIFY(fixture.log().messagesWith(QStringLiteral("StartDownloads")).isEmpty());
    QVERIFY(stats.runs.isEmpty()); // no statistics for a run without files

    // No callback of the model listens: another run of the engine does not reach it.
    DownloadGameManager *engine = DownloadGameManager::instance();
    const DownloadItem item = m_release->mainPackage.chunks.first();
    // Started on the engine directly, past the model, with a trace id of its own.
    engine->addDownload(true, (m_base + item.url.mid(1)).toStdString(),
                        fixture.root().toStdString() + "/other.bin", item.md5.toStdString(),
                        item.full_md5.toStdString(), uint64_t(item.size), "other-run");
    QVERIFY(engine->startDownloads(false, "other-run"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(fixture.root() + "/other.bin"), kRunTimeoutMs);
    engine->waitForExit();
    // Delivers whatever the engine's end may have queued for the model before the events are
    // counted again.
    QCoreApplication::processEvents();
    QCOMPARE(fixture.fedEvents().size(), 1);
}

void TestGameDownloadRun::refusedStartLeavesTheOtherRunAlone()
{
    GameModelFixture fixture;
    fixture.source().gameData = gameData();
    // Another run of the engine is under way, slowly.
    const DownloadItem item = m_release->mainPackage.chunks.first();
    // Slow enough to be still running when the model tries to start, yet done within the timeout
    // that is waited for later.
    m_host.setRules({{item.url, QJsonObject{{"throttle_bps", 100000}}}});
    DownloadGameManager *engine = DownloadGameManager::instance();
    engine->addDownload(true, (m_base + item.url.mid(1)).toStdString(), fixture.root().toStdString() + "/other.bin",
                        item.md5.toStdString(), item.full_md5.toStdString(), uint64_t(item.size), "other-run");
    QVERIFY(engine->startDownloads(false, "other-run"));

    QVERIFY(fixture.driveToDownloading(QString(), QStringLiteral("1.0.1")));
    GameStatusModel &model = fixture.makeModel();
    model.OnFetchingResourceSucceedWhenClick(2, {{CdnType::MainPackage, {m_base, 1}}}, QStringLiteral("refused-start"));
    // The engine takes one run at a time, so the model's start is refused within the call and no
    // wait is needed. The event has no trace id.
    QCOMPARE(fixture.lastFed(), qMakePair(QStringLiteral("DownloadFailed"), QString()));
    QCOMPARE(fixture.state(), GameDownloadContinue);
    QVERIFY(fixture.log().contains(QStringLiteral(" startDownloads failed ")));

    // The other run ends; the model no longer listens, so it neither feeds nor extracts.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(fixture.root() + "/other.bin"), kRunTimeoutMs);
    // The threads must be gone before the rules are cleared and the events counted, as the other
    // run's end could otherwise still be on its way.
    engine->waitForExit();
    m_host.setRules({});
    QCoreApplication::processEvents();
    QCOMPARE(fixture.fedCount(QStringLiteral("DownloadSucceed")), 0);
    QVERIFY(fixture.source().manifestRequests.isEmpty());
    QCOMPARE(fixture.state(), GameDownloadContinue);
}

void TestGameDownloadRun::manifestNotFetchedHandsOverToTheAlert()
{
    GameModelFixture fixture;
    fixture.source().gameData = gameData();
    fixture.source().manifestAnswer.reset(); // answered later
    QVERIFY(fixture.driveToDownloading(QString(), QStringLiteral("1.0.1")));
    GameStatusModel &model = fixture.makeModel();
    model.OnFetchingResourceSucceedWhenClick(2, {{CdnType::MainPackage, {m_base, 1}}}, QStringLiteral("late-manifest"));
    // The request for the manifest shows that the download itself has succeeded; at this point its
    // callback is kept by the source.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.source().manifestRequests.size(), 1, kRunTimeoutMs);
    DownloadGameManager::instance()->waitForExit();

    // A failed answer must bring up the alert within the call, and the check for occupied files
    // must not start.
    fixture.source().answerManifest(false);
    KiteSmallInformationDialog *dialog = alertDialog(QStringLiteral("GameControllerState_GameDownloadError"));
    QVERIFY(dialog);
    QVERIFY(dialog->GetTextBrowser()->toPlainText().endsWith(QStringLiteral("(-4)")));
    QVERIFY(!fixture.log().contains(QStringLiteral("occupancy start install_path")));
    closeAlert(dialog);
    // The event is UnzipAndMovingFailed and not DownloadFailed, because the machine had already
    // moved on to Extracting when the download succeeded.
    QCOMPARE(fixture.lastFed(),
             qMakePair(QStringLiteral("UnzipAndMovingFailed"), QStringLiteral("late-manifest")));
    QCOMPARE(fixture.state(), GameDownloadContinue);
}

void TestGameDownloadRun::destroyingTheModelStopsTheRun()
{
    GameModelFixture fixture;
    fixture.source().gameData = gameData();
    QJsonObject rules;
    for (const DownloadItem &item : m_release->mainPackage.chunks)
        rules.insert(item.url, QJsonObject{{"throttle_bps", 20000}});
    m_host.setRules(rules);
    QVERIFY(fixture.driveToDownloading(QString(), QStringLiteral("1.0.1")));
    GameStatusModel &model = fixture.makeModel();
    QSignalSpy progress(&model, &GameStatusModel::downloadProgress);
    model.OnFetchingResourceSucceedWhenClick(2, {{CdnType::MainPackage, {m_base, 1}}}, QStringLiteral("doomed-run"));
    // The first progress signal proves that the run is under way, so the model is destroyed in the
    // middle of it and not before it began.
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), kRunTimeoutMs);
    const int fedBefore = fixture.fedEvents().size();

    fixture.destroyModel();
    m_host.setRules({});
    // The engine has stopped and its threads are gone: no run is active any more.
    QVERIFY(!DownloadGameManager::instance()->stopDownload(std::string()));
    // Gives a late callback time to arrive; one that still reached for the destroyed model would
    // show here.
    QTest::qWait(50);
    QCoreApplication::processEvents();
    // Destroying the model ends the run silently: no event is fed and the machine stays where it
    // was.
    QCOMPARE(fixture.fedEvents().size(), fedBefore);
    QCOMPARE(fixture.state(), GameDownloading);
}

// A release of 20,000 volumes: each is queued with its log lines, written by the program's own
// logger (encrypted into its files), and the window's thread keeps turning meanwhile. The
// volumes are copies of the release's first one under addresses of their own, served slowly,
// and the run is paused as soon as it started.
void TestGameDownloadRun::crowdedReleaseKeepsTheWindowTurning()
{
    constexpr int kVolumes = 20000;
    const QString logs = m_env.path(QStringLiteral("crowded-logs"));
    // Installing a handler is the way to learn the current one, since the call returns the one it
    // replaces; the next line puts it straight back.
    const QtMessageHandler testHandler = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(testHandler);
    program_log::start(logs, QStringLiteral("MainApp"), LoggerSplitType::SplitPerProcessDay, QStringLiteral("en_US"));
    // The test's own handler comes back for whatever runs after.
    const auto stopLogger = qScopeGuard([testHandler] {
        // Runs after the fixture is destroyed, as the guard was declared before it, so lines
        // written during the fixture's clean-up still find the logger. The logger is shut down
        // before the test's handler is put back.
        Logger::instance()->shutdown(false);
        qInstallMessageHandler(testHandler);
    });
    // The fixture's record of the lines comes first; the logger gets each line after it.
    GameModelFixture fixture;
    GameDataInfo data = gameData();
    const DownloadItem first = data.downloadInfo.chunks.first();
    data.downloadInfo.chunks.clear();
    for (int i = 0; i < kVolumes; ++i) {
        DownloadItem item = first;
        // The query makes 20,000 different addresses out of one file on the host, whose checksums
        // and size fit all of the copies.
        item.url = first.url + QStringLiteral("?copy=%1").arg(i);
        // Counts from 1 with five digits: the first is "crowd.7z.00001" and the last
        // "crowd.7z.20000".
        item.filename = QStringLiteral("crowd.7z.%1").arg(i + 1, 5, 10, QLatin1Char('0'));
        data.downloadInfo.chunks.append(item);
    }
    data.downloadInfo.firstChunkName = data.downloadInfo.chunks.first().filename;
    fixture.source().gameData = data;
    m_host.setRules({{first.url, QJsonObject{{"throttle_bps", 20000}}}});
    QVERIFY(fixture.driveToDownloading(QString(), QStringLiteral("1.0.1")));
    GameStatusModel &model = fixture.makeModel();
    const QString traceId = QStringLiteral("crowded-run");

    LoopGapWatch gaps;
    gaps.start();
    model.OnFetchingResourceSucceedWhenClick(2, {{CdnType::MainPackage, {m_base, 1}}}, traceId);
    // Read right after the start returns, so the pause and the wait for the end do not count as
    // gaps.
    const qint64 largest = gaps.largestMs();
    // A copy, because the pause and the end of the run may change the context before it is
    // checked.
    const UpdateContextData queuedContext = fixture.context().data();
    model.pauseDownloadGame(traceId);
    waitForEnd(fixture, QStringLiteral("DownloadFailed"));
    m_host.setRules({});

    QVERIFY2(largest < 300, qPrintable(QStringLiteral("the window stood still %1 ms").arg(largest)));
    // Every volume queued in the list's order, each with its lines in the order of old.
    const QString majorDir = QDir::toNativeSeparators(fixture.root() + QStringLiteral("/Downloading/_1.0.1/Majordata/"));
    const QStringList lines = fixture.log().messages();
    QStringList perVolume;
    // Picks the four kinds of line that belong to the queueing of a volume, and keeps them in the
    // order in which they were logged.
    for (const QString &line : lines) {
        if (line.contains(QStringLiteral(" download major full url ")) || line.contains(QStringLiteral(" addDownload: "))
            || line.contains(QStringLiteral(" major zipfilePath ")) || line.startsWith(QStringLiteral(" SetDownloadingZipFilePath ")))
            perVolume << line;
    }
    // 4 * 20,000 + 1 = 80,001 lines.
    QCOMPARE(perVolume.size(), 4 * kVolumes + 1); // and the clearing of the path before the queue
    QCOMPARE(perVolume.first(), QStringLiteral(" SetDownloadingZipFilePath "));
    const QString zipPath = majorDir + data.downloadInfo.firstChunkName;
    // The first two, the middle one and the last volume stand for the rest; the count above covers
    // the others.
    for (int i : {0, 1, kVolumes / 2, kVolumes - 1}) {
        const QString savePath = majorDir + data.downloadInfo.chunks.at(i).filename;
        const QStringList four = perVolume.mid(1 + 4 * i, 4);
        // The query is masked in the log: the save paths tell the volumes apart.
        QVERIFY2(four.at(0).contains(" download major full url ")
                     && four.at(0).endsWith(m_base + first.url.mid(1) + "?copy=***"),
                 qPrintable(four.at(0)));
        QVERIFY2(four.at(1).contains(" destination: " + savePath + " use unsigned url"), qPrintable(four.at(1)));
        QVERIFY2(four.at(2).contains(" major zipfilePath ") && four.at(2).endsWith(savePath), qPrintable(four.at(2)));
        // The archive path is that of the first volume each time, whichever volume has just been
        // queued.
        QCOMPARE(four.at(3), " SetDownloadingZipFilePath " + zipPath);
    }
    QCOMPARE(queuedContext.downloadingZipFilePath, zipPath);
    QVERIFY(queuedContext.downloadingZipExists);
    QCOMPARE(fixture.lastFed(), qMakePair(QStringLiteral("DownloadFailed"), traceId));
    // The lines went to the logger's files as well.
    Logger::instance()->shutdown(false);
    // Shows only that the logger wrote a file at all; what the lines say was checked in the
    // fixture's record.
    QVERIFY(QDirIterator(logs, QDir::Files, QDirIterator::Subdirectories).hasNext());
}

QTEST_MAIN(TestGameDownloadRun)
#include "tst_gamedownload_run.moc"
