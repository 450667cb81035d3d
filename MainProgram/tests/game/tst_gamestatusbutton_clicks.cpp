// What a click on the status button does, state by state, against the recording fakes of the
// game state (the update state machine's side), the login gate and the launch-server client,
// with the event reports at the recording sink, the real install-path dialog, and real game
// client processes started from the test's game folder.
#include "Game/View/gamestatusbutton.h"

#include "Game/Model/gamestatusmodel.h"
#include "KiteBlockingDialog.h"
#include "KiteStyleManager.h"
#include "Setting/NxSDKSetting.h"
#include "platform/ProgramNames.h"
#include "translation/TranslationManager.h"

#include "FakeGameStateSource.h"
#include "FakeLoginStateSource.h"
#include "LoopGapWatch.h"
#include "MainWindowCallLog.h"
#include "MessageLog.h"
#include "ModalDialogDriver.h"
#include "RecordingEventSink.h"
#include "RecordingLocateGameOpener.h"
#include "RecordingRequestSource.h"
#include "SelectPathTestWorld.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <memory>

namespace {

// Bytes in a mebibyte, 1024 times 1024. The fixture sizes are given in bytes, while the reports
// carry whole mebibytes.
constexpr qint64 kMiB = 1048576;

// A closed window can stay in the list of top-level widgets until it is deleted, so the name alone
// is not enough and visibility is checked too. The result is null when nothing matches, which the
// tests use as "no notice shown".
QWidget *shownTopLevel(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name && widget->isVisible())
            return widget;
    }
    return nullptr;
}

// Visibility is not asked for here, unlike in shownTopLevel. The events are processed afterwards
// so that the effects of closing happen before the caller goes on.
void closeTopLevels(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name)
            widget->close();
    }
    QCoreApplication::processEvents();
}

// The reports as "name/sub_category" in order.
QStringList reportNames(const RecordingEventSink &sink)
{
    QStringList names;
    for (const RecordingEventSink::Event &event : sink.events()) {
        const QString sub = event.params.value(QStringLiteral("sub_category")).toString();
        // An event without a sub_category is listed by its name alone, as with "app_lifecycle" in
        // the StartGame row of clickTable_data.
        names << (sub.isEmpty() ? event.name : event.name + QLatin1Char('/') + sub);
    }
    return names;
}

// Returns the first event with that sub_category, or a default one with an empty name.
// destroyedBeforeContinuation uses the empty name to show that no such report was sent.
RecordingEventSink::Event reportNamed(const RecordingEventSink &sink, const QString &sub)
{
    for (const RecordingEventSink::Event &event : sink.events()) {
        if (event.params.value(QStringLiteral("sub_category")).toString() == sub)
            return event;
    }
    return {};
}

// The real install-path dialog over one roomy solid-state volume of the world.
GameStatusButtonServices pathDialogServices(SelectPathTestWorld &world)
{
    // 80 times 1024 mebibytes, so 80 GiB. The last factor is 64 bits wide, which keeps the product
    // from overflowing an int.
    world.addVolume(QStringLiteral("fast"), 80 * 1024 * kMiB, true, true);
    // Only the dialog's own services are filled in here. makeButton adds the game state, the
    // request source and the runtime check.
    GameStatusButtonServices services;
    services.selectPathEnvironment = world.environment();
    services.locateOpener = std::make_shared<RecordingLocateGameOpener>();
    return services;
}

// Lets the pool task of a click post its continuation and the continuation run.
void drainContinuations()
{
    // The order matters: a task still running has not posted its continuation yet, so processing
    // events first could find nothing to do. Several rounds follow because one handled event may
    // post another.
    QThreadPool::globalInstance()->waitForDone(30000);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// Qt Test calls init and cleanup around each data row, so the fakes, the model and the game folder
// are new for every row. What a click did is read from the fakes afterwards: fed events, recorded
// calls, reports and log lines.
class TestGameStatusButtonClicks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void clickTable_data();
    void clickTable();
    void waitingLogsOneCriticalLine();
    void idleStatesDoNothing_data();
    void idleStatesDoNothing();
    void refusedLoginDoesNothing_data();
    void refusedLoginDoesNothing();
    void pauseEvents_data();
    void pauseEvents();
    void notRunnable();
    void vcRuntimeMissing_data();
    void vcRuntimeMissing();
    void updateCreatesOneLevel();
    void getGameCreatesParents();
    void runningClientBlocks_data();
    void runningClientBlocks();
    void clientElsewhereDoesNotBlock();
    void crowdedProcessTableKeepsTurning_data();
    void crowdedProcessTableKeepsTurning();
    void pathDialogRefused();
    void pathDialogAccepted();
    void destroyedBeforeContinuation();
    void guardDuringClick();
    void guardReleasesUnderOpenDialog();
    void ipcStart_data();
    void ipcStart();
    void rightReleaseDoesNothing();
    void releaseOutsideCounts();

private:
    // The services are taken by value, so a test sets just the ones it cares about and the helper
    // fills in the rest.
    std::unique_ptr<GameStatusButton> makeButton(GameResourceState state, GameStatusButtonServices services = {});
    void bindRoot(bool withClient);
    QString startClient(const QString &folder, const QString &name);
    bool startCrowd(int count);
    // Picks out the device check calls with their arguments. The check runs as a click's
    // continuation, so an expected one is there only after drainContinuations.
    QStringList deviceChecks() const { return m_calls.callsStartingWith(QStringLiteral("request.checkDeviceValid")); }
    QString clickTraceId() const;

    std::unique_ptr<QTemporaryDir> m_root;
    std::shared_ptr<FakeGameStateSource> m_state;
    std::shared_ptr<FakeLoginStateSource> m_login;
    // Kept as a plain member and cleared in init, since each new RecordingRequestSource is built
    // on it.
    MainWindowCallLog m_calls;
    std::unique_ptr<RecordingRequestSource> m_requests;
    std::unique_ptr<RecordingEventSink> m_sink;
    std::unique_ptr<MessageLog> m_log;
    std::shared_ptr<GameStatusModel> m_model;
    // Owning raw pointers: cleanup kills, waits for and deletes them, also when a test stopped
    // early at a failed check.
    QList<QProcess *> m_clients;
    std::unique_ptr<QProcess> m_crowd;
    // One folder for the whole run, unlike m_root, because the program's settings are loaded only
    // once a process.
    QTemporaryDir m_programDir;
};

void TestGameStatusButtonClicks::initTestCase()
{
    QVERIFY(m_programDir.isValid());
    // The settings beside the program live in the test's folder.
    qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(m_programDir.path()));
    QVERIFY(TranslationManager::instance()->init(QStringLiteral("en_US"), QString()));
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
    // The launcher's settings load once a process and report their load step then: loaded here,
    // that report falls in no test.
    RecordingEventSink loading;
    NxSDKSetting::instance();
}

// The fakes are installed before the model is made, so nothing built from here on can meet the
// sources of the row before.
void TestGameStatusButtonClicks::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    m_state = std::make_shared<FakeGameStateSource>();
    GameStateSource::install(m_state);
    m_login = std::make_shared<FakeLoginStateSource>();
    LoginStateSource::install(m_login);
    m_calls.clear();
    m_requests = std::make_unique<RecordingRequestSource>(m_calls);
    GameDataInfo data;
    // The two download sizes add up to 5 MiB and 1012 bytes, and the required disk space is
    // exactly 5 MiB. The tests expect a reported size of 5, so a remainder of bytes must not show
    // in it.
    data.downloadInfo.totalBytes = 3 * kMiB + 12;
    data.pakDownloadBytes = 2 * kMiB + 1000;
    data.requiredDiskSpace = 5 * kMiB;
    m_requests->setGameDataInfo(data);
    m_sink = std::make_unique<RecordingEventSink>();
    m_log = std::make_unique<MessageLog>();
    GameModelServices services;
    services.requestSource = m_requests.get();
    m_model = std::make_shared<GameStatusModel>(nullptr, services);
}

// The teardown goes from the outside in: processes first, then pending continuations, then
// windows, and last the model and the fakes they used.
void TestGameStatusButtonClicks::cleanup()
{
    for (QProcess *client : m_clients) {
        client->kill();
        client->waitForFinished(30000);
        delete client;
    }
    m_clients.clear();
    if (m_crowd) {
        // Closing its input asks the crowd process to finish by itself and take its children
        // along. It is killed only if that takes longer than 30 seconds.
        m_crowd->closeWriteChannel();
        if (!m_crowd->waitForFinished(30000))
            m_crowd->kill();
        m_crowd.reset();
    }
    // This has to come before the resets below, because a continuation that is still pending may
    // call the request source or write to the sink.
    drainContinuations();
    for (const QString &name : {QStringLiteral("gameisrunning"), QStringLiteral("execFaileddlg")})
        closeTopLevels(name);
    // The model goes before m_requests, as it was given a plain pointer to that object and does
    // not own it.
    m_model.reset();
    m_log.reset();
    m_sink.reset();
    m_requests.reset();
    GameStateSource::install(nullptr);
    LoginStateSource::install(nullptr);
    m_root.reset();
}

std::unique_ptr<GameStatusButton> TestGameStatusButtonClicks::makeButton(GameResourceState state,
                                                                        GameStatusButtonServices services)
{
    // One fake plays both sides: the button reads the state from it and feeds its events into it.
    services.gameState = m_state;
    services.gameEvents = m_state;
    services.requestSource = m_requests.get();
    // A default only, so the tests for a missing runtime can pass their own answer. Otherwise the
    // result would depend on the machine that runs the tests.
    if (!services.vcRuntimeInstalled)
        services.vcRuntimeInstalled = [] { return true; };
    auto button = std::make_unique<GameStatusButton>(nullptr, std::move(services));
    // The model is set before the state is pushed below, so the button is complete when it gets
    // its state.
    button->setGameStatusModel(m_model);
    button->setFixedHeight(60);
    button->resize(242, 60);
    // Shown, so that clicks reach it as the window system delivers them.
    button->show();
    // Only a warning: a window that is not exposed does not fail the test here, but the line helps
    // to explain a click that got lost.
    if (!QTest::qWaitForWindowExposed(button.get()))
        qWarning() << "the button's window was not exposed";
    m_state->pushState(state);
    // Pushing the state may leave events behind. They are dropped so that the tests see only what
    // the click feeds.
    m_state->clearEvents();
    return button;
}

// The client file is empty, which is enough for the StartGame tests to count the game as runnable.
// Without it the click ends as in notRunnable. A failed QVERIFY leaves only this helper, not the
// calling test, though the test is still marked as failed.
void TestGameStatusButtonClicks::bindRoot(bool withClient)
{
    const QString root = m_root->filePath(QStringLiteral("game"));
    QVERIFY(QDir().mkpath(root));
    if (withClient) {
        QFile client(QDir(root).filePath(QLatin1String(programs::kGameClient)));
        QVERIFY(client.open(QIODevice::WriteOnly));
    }
    m_state->setVeldmarkPath(root);
}

QString TestGameStatusButtonClicks::startClient(const QString &folder, const QString &name)
{
    const QString program = QDir(folder).filePath(name);
    QDir().mkpath(folder);
    const QString built = qEnvironmentVariable("VELDMARK_TEST_BIN_DIR") + QStringLiteral("/fakegame_client");
    if (!QFile::copy(built, program))
        return {};
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
    auto *client = new QProcess;
    // Added to the list before it is started, so cleanup also deletes it when the start fails.
    m_clients.append(client);
    client->start(program, {QStringLiteral("unused_pipe")});
    // Being started is not enough: the first output shows that the program itself is running and
    // not still being loaded.
    if (!client->waitForStarted(30000) || !client->waitForReadyRead(30000))
        return {};
    return program;
}

// Many real processes that only wait, so that a reading of the process table takes long.
bool TestGameStatusButtonClicks::startCrowd(int count)
{
    m_crowd = std::make_unique<QProcess>();
    m_crowd->start(qEnvironmentVariable("VELDMARK_TEST_BIN_DIR") + QStringLiteral("/process_crowd"),
                   {QString::number(count)});
    if (!m_crowd->waitForStarted(30000) || !m_crowd->waitForReadyRead(120000))
        return false;
    // The process reports "ready 10000" for a count of 10000. Any other number means that not all
    // of the crowd came up, and the test would measure too small a process table.
    return m_crowd->readLine().trimmed() == QStringLiteral("ready %1").arg(count).toLatin1();
}

// The id of the first event the click fed, against which the other events and the device check are
// compared. It is empty when nothing was fed.
QString TestGameStatusButtonClicks::clickTraceId() const
{
    const QList<FakeGameStateSource::FedEvent> events = m_state->fedEvents();
    return events.isEmpty() ? QString() : events.first().traceId;
}

// The expected device check is the start of the call's arguments, to which the test adds the trace
// id. Whether version "1.0.0" is installed decides between download and update reports in state 5.
void TestGameStatusButtonClicks::clickTable_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QList<int>>("events");
    QTest::addColumn<int>("stateBefore");
    QTest::addColumn<QString>("deviceCheck");
    QTest::addColumn<QStringList>("reports");
    const QString hardware = QStringLiteral("sdk_server/hardware_check_start");
    // The stored state is 0 in this row, while the other rows store the state that was clicked.
    QTest::newRow("GetGame") << 3 << "" << QList<int>{UserClickedDownload} << 0 << "true,0" << QStringList{hardware, hardware, "download/download_start"};
    QTest::newRow("GameDownloadContinue first download")
        << 5 << "" << QList<int>{UserClickedContinue} << 5 << "false,1" << QStringList{"download/download_continue"};
    QTest::newRow("GameDownloadContinue update")
        << 5 << "1.0.0" << QList<int>{UserClickedContinue} << 5 << "false,1" << QStringList{"update/update_continue"};
    QTest::newRow("StartGame") << 6 << "1.0.0" << QList<int>{UserClickedStart} << 6 << "false,0"
                               << QStringList{"app_lifecycle", hardware};
    // An update click sends no report at all, but it still feeds its event and asks for a device
    // check.
    QTest::newRow("UpdateGame") << 7 << "1.0.0" << QList<int>{UserClickedUpdate} << 7 << "false,1" << QStringList{};
}

void TestGameStatusButtonClicks::clickTable()
{
    QFETCH(int, state);
    QFETCH(QString, installed);
    QFETCH(QList<int>, events);
    QFETCH(int, stateBefore);
    QFETCH(QString, deviceCheck);
    QFETCH(QStringList, reports);
    bindRoot(true);
    FakeGameStateSource::State values;
    values.curGamePackageVersion = installed;
    values.latestGamePackageVersion = QStringLiteral("1.1.0");
    m_state->setState(values);
    auto button = makeButton(GameResourceState(state));
    QTest::mouseClick(button.get(), Qt::LeftButton);
    // Checked before draining: the event has to be fed during the click itself, while the device
    // check and its reports may come later.
    QCOMPARE(m_state->events(), events);
    const QString traceId = clickTraceId();
    // A click makes its own trace id of 32 lower-case hex digits. Every event and the device check
    // must carry the same one, or the steps could not be matched in the logs.
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(traceId).hasMatch(), qPrintable(traceId));
    for (const FakeGameStateSource::FedEvent &event : m_state->fedEvents())
        QCOMPARE(event.traceId, traceId);
    QCOMPARE(int(m_state->statebeforeDeviceChecking()), stateBefore);
    drainContinuations();
    // Compares the whole list, so a second check or one with another trace id fails too. For
    // GetGame the entry reads "request.checkDeviceValid(true,0,<id>)".
    QCOMPARE(deviceChecks(), QStringList{QStringLiteral("request.checkDeviceValid(%1,%2)").arg(deviceCheck, traceId)});
    QCOMPARE(reportNames(*m_sink), reports);
    QVERIFY(!m_log->contains(QStringLiteral(" pause download ")));
    QVERIFY(!shownTopLevel(QStringLiteral("gameisrunning")));
    QVERIFY(button->isEnabled());
    for (const RecordingEventSink::Event &event : m_sink->events()) {
        const QString sub = event.params.value(QStringLiteral("sub_category")).toString();
        // The checks depend on the kind of report: download and continue reports carry versions
        // and size, hardware reports the step, and the lifecycle report its load step.
        if (sub == QLatin1String("download_start") || sub.endsWith(QLatin1String("_continue"))) {
            QCOMPARE(event.params.value(QStringLiteral("game_version")).toString(), installed);
            QCOMPARE(event.params.value(QStringLiteral("update_version")).toString(), QStringLiteral("1.1.0"));
            QCOMPARE(event.params.value(QStringLiteral("size")).toLongLong(), 5);
        } else if (sub == QLatin1String("hardware_check_start")) {
            QCOMPARE(event.params.value(QStringLiteral("op_step")).toString(),
                     state == StartGame ? QStringLiteral("startgame") : QStringLiteral("download"));
        } else if (event.name == QLatin1String("app_lifecycle")) {
            QCOMPARE(event.params.value(QStringLiteral("load_step")).toInt(), 180);
        }
    }
}

void TestGameStatusButtonClicks::waitingLogsOneCriticalLine()
{
    auto button = makeButton(Wating);
    QTest::mouseClick(button.get(), Qt::LeftButton);
    // The log lines begin with a letter for their level, and "C" stands for critical. The exact
    // count also catches a message that is logged twice.
    QCOMPARE(m_log->lines().filter(QRegularExpression(QStringLiteral("^C "))).size(), 1);
    QVERIFY(m_log->lines().filter(QRegularExpression(QStringLiteral("^C ")))
                .first()
                .contains(QStringLiteral("[GameStatusButton|HandleButtonAction_Waitting]")));
    QVERIFY(m_state->events().isEmpty());
    QVERIFY(m_sink->events().isEmpty());
}

void TestGameStatusButtonClicks::idleStatesDoNothing_data()
{
    QTest::addColumn<int>("state");
    // States 3, 5, 6 and 7 are absent because clickTable covers them, and GameDownloading has its
    // own test in pauseEvents.
    for (const int state : {1, 2, 8, 9, 10, 11, 13, 14, 15})
        QTest::newRow(qPrintable(QString::number(state))) << state;
}

void TestGameStatusButtonClicks::idleStatesDoNothing()
{
    QFETCH(int, state);
    bindRoot(true);
    auto button = makeButton(GameResourceState(state));
    QTest::mouseClick(button.get(), Qt::LeftButton);
    drainContinuations();
    QVERIFY(m_state->events().isEmpty());
    QVERIFY(m_calls.calls().isEmpty());
    QVERIFY(m_sink->events().isEmpty());
    // This line proves that the click reached the handler. Without it the empty lists above would
    // also pass if the click had been lost on the way.
    QCOMPARE(m_log->messagesWith(QStringLiteral("handle button action start, current state: ")).size(), 1);
    QVERIFY(button->isEnabled());
}

void TestGameStatusButtonClicks::refusedLoginDoesNothing_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("action");
    QTest::newRow("GetGame") << 3 << "get_game";
    QTest::newRow("GameDownloadContinue") << 5 << "get_game_continue";
    QTest::newRow("StartGame") << 6 << "start_game";
    QTest::newRow("UpdateGame") << 7 << "update_game";
}

void TestGameStatusButtonClicks::refusedLoginDoesNothing()
{
    QFETCH(int, state);
    QFETCH(QString, action);
    // The game folder and client are in place, so the refused login is the only thing left that
    // can stop the click.
    bindRoot(true);
    m_login->setKeyActionAllowed(false);
    auto button = makeButton(GameResourceState(state));
    QTest::mouseClick(button.get(), Qt::LeftButton);
    drainContinuations();
    // The gate is asked with a name for the action, which differs by state. Without this check the
    // test could pass although the login was never asked.
    QVERIFY(m_login->keyActionChecks().join(QLatin1Char(' ')).contains(action));
    QVERIFY(m_state->events().isEmpty());
    QVERIFY(m_calls.calls().isEmpty());
    // 0 is also what an untouched fake gives, so a refused click must stop before it stores the
    // state.
    QCOMPARE(int(m_state->statebeforeDeviceChecking()), 0);
    QVERIFY(button->isEnabled());
}

// As with continuing, the installed version decides the name: with none it is a first download,
// otherwise an update.
void TestGameStatusButtonClicks::pauseEvents_data()
{
    QTest::addColumn<QString>("installed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sub");
    QTest::newRow("first download") << "" << "download" << "download_pause";
    QTest::newRow("update") << "1.0.0" << "update" << "update_pause";
}

void TestGameStatusButtonClicks::pauseEvents()
{
    QFETCH(QString, installed);
    QFETCH(QString, name);
    QFETCH(QString, sub);
    FakeGameStateSource::State values;
    values.curGamePackageVersion = installed;
    values.latestGamePackageVersion = QStringLiteral("1.1.0");
    m_state->setState(values);
    auto button = makeButton(GameDownloading);
    QTest::mouseClick(button.get(), Qt::LeftButton);
    QCOMPARE(m_state->events(), QList<int>{UserClickedPause});
    const QString traceId = clickTraceId();
    // The model's pause ran under the click's trace id.
    QVERIFY(!m_log->messagesWith(QStringLiteral(" pause download ")).filter(traceId).isEmpty());
    const RecordingEventSink::Event event = reportNamed(*m_sink, sub);
    QCOMPARE(event.name, name);
    QCOMPARE(event.params.value(QStringLiteral("size")).toLongLong(), 5);
    QCOMPARE(event.params.value(QStringLiteral("rank")).toInt(), 0);
    // The fake reports no progress, so the downloaded size is 0 while the full size is still 5.
    QCOMPARE(event.params.value(QStringLiteral("download_size")).toLongLong(), 0);
    QVERIFY(deviceChecks().isEmpty());
}

void TestGameStatusButtonClicks::notRunnable()
{
    // The folder exists but holds no client, so a start click turns into a repair: it feeds
    // ResourceVerifyFailed and asks for the full resource data in place of a device check.
    bindRoot(false);
    auto button = makeButton(StartGame);
    QTest::mouseClick(button.get(), Qt::LeftButton);
    QCOMPARE(m_state->events(), QList<int>{ResourceVerifyFailed});
    QCOMPARE(m_state->fedEvents().first().traceId, QString());
    QVERIFY(m_calls.contains(QStringLiteral("request.checkTotalGameResourceData()")));
    QVERIFY(deviceChecks().isEmpty());
    // The notice is a child of the button and still visible after the click has returned, so it
    // does not block. It is checked for null before its text is read.
    auto *dialog = button->findChild<QWidget *>(QStringLiteral("execFaileddlg"));
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    const QString html = dialog->findChild<QTextBrowser *>()->toHtml();
    QVERIFY2(html.contains(QStringLiteral("VeldmarkClient.exe")), qPrintable(html));
    // The name of the absent file is set off by this colour. Case is ignored since Qt may write
    // the hex digits either way.
    QVERIFY2(html.contains(QStringLiteral("#fed171"), Qt::CaseInsensitive), qPrintable(html));
    QVERIFY(m_log->contains(QStringLiteral("game is not runnable,  VeldmarkClient.exe is missing")));
}

// The answers are dialog result codes: 1 agrees, 0 declines and 2 closes the window. Only agreeing
// leads to a second dialog, because the installer is not there.
void TestGameStatusButtonClicks::vcRuntimeMissing_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("dialogs");
    QTest::newRow("agreed without the installer") << 1 << 2;
    QTest::newRow("declined") << 0 << 1;
    QTest::newRow("closed") << 2 << 1;
}

void TestGameStatusButtonClicks::vcRuntimeMissing()
{
    QFETCH(int, answer);
    QFETCH(int, dialogs);
    bindRoot(true);
    GameStatusButtonServices services;
    services.vcRuntimeInstalled = [] { return false; };
    auto button = makeButton(StartGame, services);
    // The question gets the row's answer; the missing-installer notice after it is confirmed.
    int answered = 0;
    // The click does not return while a blocking dialog is open, so the answer has to come from a
    // timer that fires inside the dialog's own event loop.
    QTimer answerer;
    answerer.setInterval(20);
    connect(&answerer, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<kite_components::KiteBlockingDialog *>(
            ModalDialogDriver::findDialog(QStringLiteral("GameControllerWidget")));
        if (!dialog)
            return;
        // The first dialog gets the row's answer and any later one gets 1. Agreeing thus counts 2
        // dialogs, the other rows 1.
        dialog->done(answered == 0 ? answer : 1);
        ++answered;
    });
    answerer.start();
    QTest::mouseClick(button.get(), Qt::LeftButton);
    answerer.stop();
    QCOMPARE(answered, dialogs);
    // All three answers end in the same refusal: nothing is fed and no device check is made, even
    // when the user agreed to install.
    QVERIFY(m_state->events().isEmpty());
    QVERIFY(deviceChecks().isEmpty());
    QCOMPARE(m_log->contains(QStringLiteral("user agree to install VC runtime")), answer == 1);
    QVERIFY(m_log->contains(QStringLiteral("start game fail, refuse start game because VCRuntime is missing,return")));
}

void TestGameStatusButtonClicks::updateCreatesOneLevel()
{
    const QString root = m_root->filePath(QStringLiteral("games/Veldmark"));
    // Only the parent folder is created, so exactly one level is left for the click to make.
    QVERIFY(QDir().mkpath(m_root->filePath(QStringLiteral("games"))));
    m_state->setVeldmarkPath(root);
    auto button = makeButton(UpdateGame);
    QTest::mouseClick(button.get(), Qt::LeftButton);
    QVERIFY(QFileInfo(root).isDir());
    QCOMPARE(m_state->events(), QList<int>{UserClickedUpdate});

    // Two levels missing: the update creates none of them and still goes on.
    const QString deep = m_root->filePath(QStringLiteral("missing/deeper"));
    m_state->setVeldmarkPath(deep);
    m_state->clearEvents();
    QTest::mouseClick(button.get(), Qt::LeftButton);
    QVERIFY(!QFileInfo::exists(deep));
}

void TestGameStatusButtonClicks::getGameCreatesParents()
{
    // Three levels are absent and GetGame makes them all, unlike an update, which makes only the
    // last one. No client file is needed for either click.
    const QString root = m_root->filePath(QStringLiteral("a/b/c"));
    m_state->setVeldmarkPath(root);
    auto button = makeButton(GetGame);
    QTest::mouseClick(button.get(), Qt::LeftButton);
    QVERIFY(QFileInfo(root).isDir());
    QCOMPARE(m_state->events(), QList<int>{UserClickedDownload});
}

// StartGame is not among the rows; they cover the three clicks that would change the game's files.
void TestGameStatusButtonClicks::runningClientBlocks_data()
{
    QTest::addColumn<int>("state");
    QTest::newRow("GetGame") << 3;
    QTest::newRow("GameDownloadContinue") << 5;
    QTest::newRow("UpdateGame") << 7;
}

void TestGameStatusButtonClicks::runningClientBlocks()
{
    QFETCH(int, state);
    bindRoot(true);
    // The client must run from this folder below the bound root, since a client from another
    // folder does not block, as clientElsewhereDoesNotBlock shows.
    const QString binaries = m_state->veldmarkPath() + QStringLiteral("/Veldmark/Binaries/Win64");
    QVERIFY(!startClient(binaries, QLatin1String(programs::kGameClientTest)).isEmpty());
    auto button = makeButton(GameResourceState(state));
    QTest::mouseClick(button.get(), Qt::LeftButton);
    drainContinuations();
    QVERIFY(shownTopLevel(QStringLiteral("gameisrunning")));
    QVERIFY(m_state->events().isEmpty());
    QVERIFY(deviceChecks().isEmpty());
    // The notice is still open at this point, yet the button is usable again, so the notice must
    // not hold the click. The window is closed in cleanup.
    QVERIFY(button->isEnabled());
}

void TestGameStatusButtonClicks::clientElsewhereDoesNotBlock()
{
    bindRoot(true);
    // Same program name and same subfolders, but under another root. Comparing names alone would
    // block the update here by mistake.
    const QString elsewhere = m_root->filePath(QStringLiteral("other/Veldmark/Binaries/Win64"));
    QVERIFY(!startClient(elsewhere, QLatin1String(programs::kGameClientTest)).isEmpty());
    auto button = makeButton(UpdateGame);
    QTest::mouseClick(button.get(), Qt::LeftButton);
    QVERIFY(!shownTopLevel(QStringLiteral("gameisrunning")));
    QCOMPARE(m_state->events(), QList<int>{UserClickedUpdate});
}

// Both answers are needed: a search that gives up early in a long table could pass the row without
// a client and miss a running one.
void TestGameStatusButtonClicks::crowdedProcessTableKeepsTurning_data()
{
    QTest::addColumn<bool>("clientRuns");
    QTest::newRow("the client runs") << true;
    QTest::newRow("no client") << false;
}

void TestGameStatusButtonClicks::crowdedProcessTableKeepsTurning()
{
    QFETCH(bool, clientRuns);
    bindRoot(true);
    if (clientRuns) {
        const QString binaries = m_state->veldmarkPath() + QStringLiteral("/Veldmark/Binaries/Win64");
        QVERIFY(!startClient(binaries, QLatin1String(programs::kGameClientShipping)).isEmpty());
    }
    // Started after the client, with 10000 processes, so that one pass over the table on the GUI
    // thread would show up as a long gap.
    QVERIFY(startCrowd(10000));
    auto button = makeButton(UpdateGame);
    LoopGapWatch turns;
    turns.start();
    QTest::mouseClick(button.get(), Qt::LeftButton);
    // Read right after the click, so that drawing or draining further down does not count towards
    // the gap.
    const qint64 largest = turns.largestMs();
    // The click's answer is the one an empty table gives, right when the click returns.
    QCOMPARE(bool(shownTopLevel(QStringLiteral("gameisrunning"))), clientRuns);
    QCOMPARE(m_state->events(), clientRuns ? QList<int>{} : QList<int>{UserClickedUpdate});
    QCOMPARE(m_log->contains(QStringLiteral("game is running, refuse update and return")), clientRuns);
    QVERIFY2(largest < 300, qPrintable(QStringLiteral("the GUI thread stood still for %1 ms").arg(largest)));
    // At least one tick shows that the event loop really turned during the click. Without it a
    // watch that never ran would report no gap and pass.
    QVERIFY(turns.ticks() > 0);
    drainContinuations();
    QCOMPARE(deviceChecks().size(), clientRuns ? 0 : 1);
}

void TestGameStatusButtonClicks::pathDialogRefused()
{
    // Declared before the button, so it is destroyed after it: the button's services use this
    // world's environment. No root is bound, which is why GetGame opens the path dialog.
    SelectPathTestWorld world;
    auto button = makeButton(GetGame, pathDialogServices(world));
    ModalDialogDriver driver(QStringLiteral("GetGameSelectPathDialog"));
    // This step runs while the dialog is open inside the click. It reports through the driver,
    // because a failed QVERIFY in a lambda would not end the test.
    driver.then([&](QWidget *) {
              if (button->isEnabled())
                  driver.fail(QStringLiteral("the button is enabled during the click"));
          })
        .click(QStringLiteral("KiteWindow_closebtn"));
    driver.start();
    QTest::mouseClick(button.get(), Qt::LeftButton);
    QVERIFY2(driver.finished(), qPrintable(driver.failure()));
    drainContinuations();
    // The two reports in order: the dialog was shown, then closed by its X. Closing must leave the
    // path unset and start no download.
    QCOMPARE(reportNames(*m_sink),
             (QStringList{QStringLiteral("download/explore"), QStringLiteral("download/click_x")}));
    QVERIFY(m_state->events().isEmpty());
    QVERIFY(m_state->veldmarkPath().isEmpty());
    QVERIFY(m_state->veldmarkPathUpdates().isEmpty());
    QVERIFY(deviceChecks().isEmpty());
    QVERIFY(button->isEnabled());
}

void TestGameStatusButtonClicks::pathDialogAccepted()
{
    SelectPathTestWorld world;
    auto button = makeButton(GetGame, pathDialogServices(world));
    ModalDialogDriver driver(QStringLiteral("GetGameSelectPathDialog"));
    driver.click(QStringLiteral("DownloadSelectPathDialog_m_installBtn"));
    driver.start();
    QTest::mouseClick(button.get(), Qt::LeftButton);
    QVERIFY2(driver.finished(), qPrintable(driver.failure()));
    // The dialog suggests "Launcher/Veldmark" on the only volume, and accepting it stores that
    // path once and creates the folder before the download event is fed.
    const QString expected = world.path(QStringLiteral("fast/Launcher/Veldmark"));
    QCOMPARE(m_state->veldmarkPathUpdates(), QStringList{expected});
    QVERIFY(QFileInfo(expected).isDir());
    QCOMPARE(m_state->events(), QList<int>{UserClickedDownload});
    const RecordingEventSink::Event start = reportNamed(*m_sink, QStringLiteral("click_start"));
    QCOMPARE(start.params.value(QStringLiteral("shortcut")).toString(), QStringLiteral("0"));
    drainContinuations();
    QCOMPARE(deviceChecks().size(), 1);
}

void TestGameStatusButtonClicks::destroyedBeforeContinuation()
{
    bindRoot(true);
    auto button = makeButton(GetGame);
    QTest::mouseClick(button.get(), Qt::LeftButton);
    QCOMPARE(m_state->events(), QList<int>{UserClickedDownload});
    // The button dies after its event was fed but before the continuation has run. The
    // continuation must notice this and do nothing, or it would use a deleted object.
    button.reset();
    drainContinuations();
    QVERIFY(deviceChecks().isEmpty());
    QVERIFY(reportNamed(*m_sink, QStringLiteral("download_start")).name.isEmpty());
}

void TestGameStatusButtonClicks::guardDuringClick()
{
    bindRoot(true);
    GameStatusButtonServices services;
    services.vcRuntimeInstalled = [] { return false; };
    auto button = makeButton(StartGame, services);
    int enableEvents = 0;
    // Counts the changes between enabled and disabled. Returning false passes each event on, so
    // the button still behaves normally.
    struct Watcher : QObject
    {
        int *count;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::EnabledChange)
                ++*count;
            return false;
        }
    } watcher;
    watcher.count = &enableEvents;
    button->installEventFilter(&watcher);
    ModalDialogDriver driver(QStringLiteral("GameControllerWidget"));
    driver.then([&](QWidget *) {
              if (button->isEnabled())
                  driver.fail(QStringLiteral("the button is enabled while its click runs"));
          })
        .click(QStringLiteral("dialog_default_buttons_default_no_"));
    driver.start();
    QTest::mouseClick(button.get(), Qt::LeftButton);
    QVERIFY2(driver.finished(), qPrintable(driver.failure()));
    QVERIFY(button->isEnabled());
    // The final state alone would not show a button that was switched on and off several times
    // during one click.
    QCOMPARE(enableEvents, 2); // disabled once, enabled once
    button->removeEventFilter(&watcher);
}

// The guard time is cut to 300 ms so that it runs out while the dialog is still open. The button
// must then be enabled again, though the click has not returned.
void TestGameStatusButtonClicks::guardReleasesUnderOpenDialog()
{
    bindRoot(true);
    GameStatusButtonServices services;
    services.vcRuntimeInstalled = [] { return false; };
    services.clickGuardMs = 300;
    auto button = makeButton(StartGame, services);
    // The driver gets 60000, more than the 30000 ms its first step may wait for the guard, so that
    // step can report its own failure first.
    ModalDialogDriver driver(QStringLiteral("GameControllerWidget"), 60000);
    driver.then([&](QWidget *dialog) {
              if (!QTest::qWaitFor([&] { return button->isEnabled(); }, 30000))
                  driver.fail(QStringLiteral("the guard did not enable the button"));
              // Checked after the wait: if the dialog had closed first, the end of the click would
              // have enabled the button and the guard would have proved nothing.
              if (!dialog->isVisible())
                  driver.fail(QStringLiteral("the dialog closed before the guard ran"));
          })
        .click(QStringLiteral("dialog_default_buttons_default_no_"));
    driver.start();
    QTest::mouseClick(button.get(), Qt::LeftButton);
    QVERIFY2(driver.finished(), qPrintable(driver.failure()));
    QVERIFY(button->isEnabled());
}

void TestGameStatusButtonClicks::ipcStart_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("started");
    // Goes through all the values from 0 to 15, so a state that starts the game by mistake is
    // found. Only StartGame may return true.
    for (int state = 0; state <= 15; ++state)
        QTest::newRow(qPrintable(QString::number(state))) << state << (state == StartGame);
}

void TestGameStatusButtonClicks::ipcStart()
{
    QFETCH(int, state);
    QFETCH(bool, started);
    bindRoot(true);
    auto button = makeButton(GameResourceState(state));
    // A start request from another process must work even while the button is disabled, and it
    // must not enable it. The last check of the test looks at that.
    button->setEnabled(false);
    QCOMPARE(button->triggerStartFromIpc(), started);
    drainContinuations();
    if (started) {
        QCOMPARE(m_state->events(), QList<int>{UserClickedStart});
        QCOMPARE(m_state->fedEvents().first().traceId, QString());
        // There is no click and so no trace id: the last argument is empty, which leaves
        // "(false,0,)". The other arguments match a normal StartGame click.
        QCOMPARE(deviceChecks(), QStringList{QStringLiteral("request.checkDeviceValid(false,0,)")});
    } else {
        QVERIFY(m_state->events().isEmpty());
        QVERIFY(m_calls.calls().isEmpty());
    }
    QVERIFY(!button->isEnabled());
}

void TestGameStatusButtonClicks::rightReleaseDoesNothing()
{
    bindRoot(true);
    auto button = makeButton(StartGame);
    QTest::mouseClick(button.get(), Qt::RightButton);
    QVERIFY(m_state->events().isEmpty());
    // The log is checked as well, since a right click must be dropped before the click handling
    // begins and not just end without an event.
    QVERIFY(m_log->messagesWith(QStringLiteral("game status button click")).isEmpty());
}

void TestGameStatusButtonClicks::releaseOutsideCounts()
{
    bindRoot(true);
    auto button = makeButton(StartGame);
    QTest::mousePress(button.get(), Qt::LeftButton);
    // The point lies left of and below the 242 by 60 button. A release there after a press inside
    // still starts the game, so the release position must not be tested by the handler.
    QTest::mouseRelease(button.get(), Qt::LeftButton, {}, QPoint(-40, 300));
    QCOMPARE(m_state->events(), QList<int>{UserClickedStart});
}

// The full main is needed here, as it creates the QApplication that widgets and dialogs require.
QTEST_MAIN(TestGameStatusButtonClicks)
#include "tst_gamestatusbutton_clicks.moc"
