/*
 * Runs the launcher's game-data client against a scripted local launch server and checks what it
 * sends, which event numbers it feeds to the game state, what it reports and what the user sees. A
 * case sets the fake game state, scripts an answer, sends the background check or the fetch after
 * a click, and turns the event loop until load step 45 is reported. The recorders are read after
 * that. The window, the server and the event recorder last for the whole run, while the game state
 * and the client are made anew for each data row. Because the server's record of requests keeps
 * growing, tests compare it with a count taken beforehand.
 */
#include "Game/View/gamemenu/windowrequestsourcenotices.h"
#include "ModalDialogDriver.h"
#include "NetWork/LaunchDomainManager.h"
#include "NetWork/NxSDKRequestSourceInfo.h"
#include "veldmaklauncher.h"

#include "KiteIconTextButton.h"
#include "KiteSmallInformationDialog.h"
#include "KiteStyleManager.h"
#include "KiteTextBrowser.h"
#include "ToastWidget.h"
#include "commontool/CommonSDKTools.h"
#include "nxcrypto/NxCryptoLaunchManager.h"
#include "translation/TranslationManager.h"

#include "FakeGameStateSource.h"
#include "LaunchServerDouble.h"
#include "InfoFileLockHolder.h"
#include "LoopGapWatch.h"
#include "MessageLog.h"
#include "RecordingEventSink.h"
#include "RecordingViewFactory.h"
#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <memory>

using kite_components::KiteSmallInformationDialog;
using kite_components::ToastWidget;

namespace {

// Goes into the scripts, so an answer is tied to this request, and picks the same requests out of
// what the server received.
const QString kPath = QStringLiteral("/api/v2/launch/getGameDataV7");
// The name under which the failure dialog is looked up; cleanup() closes whatever is still open
// under it.
const QString kDialogName = QStringLiteral("FetchingGameResourceFailedDlg");
// Handed to the fetch after a click and expected back in the fed events, the signal and the log
// line. Events of the background check carry an empty trace id instead.
const QString kTraceId = QStringLiteral("0123456789abcdef0123456789abcdef");

// A launch-server client whose server key is not configured: its envelope cannot be made.
class NoKeyClient : public NxCrypto
{
public:
    const char *serviceName() const override { return "launch-server"; }
    const char *serverPubKeyB64() const override { return ""; }
};

// The shape shared by the diff, full-package and file-list manifests. An empty address stays in
// the object as an empty text, which is a different case from an entry that with() has removed.
QJsonObject manifest(const QString &url, const QString &md5)
{
    return {{"manifestFileUrl", url}, {"manifestFileMd5", md5}};
}

// A complete game-data payload: an update to 2.0.0 with two main-package hosts.
QJsonObject gameData()
{
    // Several tests lean on details here. The blanks around the file-list address have to be
    // trimmed before host and path can be read from it, the disk space does not fit in 32 bits,
    // and the two launch parameters are the texts that must not turn up in the log.
    return {{"appid", "veld"},
            {"region", "eu"},
            {"env", "prod"},
            {"launchPlatform", "official"},
            {"updateStrategy", QJsonObject{{"type", "INCREMENTAL"}, {"description", "delta"}}},
            {"version", QJsonObject{{"current", "2.0.0"}, {"client", "1.2"}, {"needUpdateMainPackage", true}}},
            {"requiredDiskSpace", 1234567890123.0},
            {"diffManifest", manifest("https://cdn.example.com/diff.json", "d1ff")},
            {"fullPackageManifest", manifest("https://cdn.example.com/full.json", "f011")},
            {"fileListManifest", manifest(" https://cdn.example.com/paks.json ", "9a45")},
            {"useCdnSort", true},
            {"openCdnAuth", true},
            {"pakRV", 3},
            {"mainPackageRV", 4},
            {"mainPackageCdnNodes", QJsonArray{"https://cdn1.example.com", "https://cdn2.example.com"}},
            {"cdnAuthMap", QJsonObject{{"cdn1.example.com", true}}},
            {"launchGameParams",
             QJsonObject{{"persistentLaunchParams", QJsonObject{{"launchParams", QJsonArray{"-windowed"}}}},
                         {"oneTimeLaunchParams",
                          QJsonObject{{"launchParams", QJsonArray{"-ticket=secret-ticket-77"}}, {"updateTime", 1700}}}}}};
}

// Works on its own copy, so the caller's object stays as it was and calls can be nested. An
// undefined value takes the key out, which is how a row gets a payload without that entry.
QJsonObject with(QJsonObject data, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        data.remove(key);
    else
        data.insert(key, value);
    return data;
}

// Replaces the whole version object, so "client" is gone as well, not just the two values changed.
QJsonObject withVersion(const QString &current, bool needUpdate)
{
    return with(gameData(), "version", QJsonObject{{"current", current}, {"needUpdateMainPackage", needUpdate}});
}

// The path and payload go in after the extra fields and win over fields of the same name. The
// payload may be a plain text instead of an object, for the rows whose content is not JSON.
QJsonObject payloadScript(const QJsonValue &payload, const QJsonObject &more = {})
{
    QJsonObject script = more;
    script.insert("path", kPath);
    script.insert("payload", payload);
    return script;
}

// For answers without a payload of the test's own: a raw body, a bare code or a dropped
// connection.
QJsonObject script(const QJsonObject &fields)
{
    QJsonObject script = fields;
    script.insert("path", kPath);
    return script;
}

// A list of pairs keeps the order in which the headers arrived, which requestRecord() checks; a
// map would lose it.
QList<QPair<QString, QString>> headerPairs(const QJsonObject &entry)
{
    QList<QPair<QString, QString>> pairs;
    for (const QJsonValue &item : entry.value("headers").toArray())
        pairs.append({item.toArray().at(0).toString(), item.toArray().at(1).toString()});
    return pairs;
}

// Gives the first match and ignores case, as HTTP header names do. The -1 for a missing name is
// also what makes the order check in requestRecord() fail.
int indexOf(const QList<QPair<QString, QString>> &pairs, const QString &name)
{
    for (int i = 0; i < pairs.size(); ++i) {
        if (pairs.at(i).first.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

// The game-data request and its analysis, against the double's launch server, with the
// recording state machine and the events' recorder.
class TestRequestSourceGameData : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test and cleanupTestCase() once after the last.
    void initTestCase();
    void cleanupTestCase();
    // Runs before each data row, not just before each test function, so rows do not share a client
    // or a game state; cleanup() follows each row in the same way.
    void init();
    void cleanup();

    // Qt Test pairs a slot ending in _data with the test of the same name and runs that test once
    // for each row it adds.
    void requestRecord_data();
    void requestRecord();
    void backgroundReply_data();
    void backgroundReply();
    void backgroundAnswerBehindAHeldStateWrite_data();
    void backgroundAnswerBehindAHeldStateWrite();
    void backgroundEnvelopeFailure();
    void staleReplyIsDropped();
    void clickReply_data();
    void clickReply();
    void clickEnvelopeFailure_data();
    void clickEnvelopeFailure();
    void clickAnalysis_data();
    void clickAnalysis();
    void manifestSelection_data();
    void manifestSelection();
    void storedGameData();
    void gettersHandOutCopies();
    void payloadLogHidesLaunchParams();
    void checkStateIsReportedOnce();
    void cdnAuthMap_data();
    void cdnAuthMap();
    void cdnAuthBeforeAnyReply();
    void normalizedHost_data();
    void normalizedHost();
    void launchParams_data();
    void launchParams();
    void pakManifestEnvelope();

private:
    int closedPort();
    // A client of its own whose requests go to this address only.
    void sendOnlyTo(const QString &url);
    // Sends the background check and waits for its reply to be handled.
    void runBackground(const QJsonObject &script);
    void runClick(GameResourceState clicked, const QJsonObject &script);
    bool waitForReply();
    QList<RecordingEventSink::Event> reports(const QString &category) const;
    KiteSmallInformationDialog *failedDialog() const;
    void closeDialog(KiteSmallInformationDialog *dialog);
    bool toastShownAfterTurn();

    // Members are destroyed in reverse order of declaration, so the environment and the server
    // outlive the domain managers and clients built from them.
    TestEnvironment m_env;
    LaunchServerDouble m_server;
    // Made once from the running server and used for the clients that init() builds.
    std::unique_ptr<LaunchDomainManager> m_domains;
    // Set just by the tests that need other addresses. The client built on it has to go first, so
    // m_client is reset ahead of it wherever it is replaced or dropped.
    std::unique_ptr<LaunchDomainManager> m_otherDomains;
    std::unique_ptr<VeldmakLauncher> m_window;
    // A fresh fake for each row, so the events and calls it has counted belong to that row alone.
    std::shared_ptr<FakeGameStateSource> m_game;
    // Has to outlive m_window, whose reports land here too; cleanupTestCase() sees to that order.
    std::unique_ptr<RecordingEventSink> m_sink;
    std::unique_ptr<NxSDKRequestSourceInfo> m_client;
};

// The order of the steps counts: the recorder is in place before anything can report, the server
// runs before the domain manager is made from it, and the language, device id and version are set
// before the window and the first request can use them.
void TestRequestSourceGameData::initTestCase()
{
    // Every report, the window's too, goes to the recorder until the window is gone.
    m_sink = std::make_unique<RecordingEventSink>();
    QVERIFY2(m_server.startSealed(m_env), qPrintable(m_server.errorText()));
    CommonSDKTools::initUdid(QStringLiteral("udid-gamedata-test"));
    // The dialog tests compare English texts, so the language is fixed here rather than taken from
    // the machine.
    QVERIFY(TranslationManager::instance()->init(QStringLiteral("en_US"), QString()));
    kite_components::KiteStyleManager::Instance()->SetCurrentLang(QStringLiteral("en_US"));
    // Hands over a function instead of a value, so the language is looked up when it is asked for
    // and follows a later change.
    NxSDKTools::setUiLanguageSource([] { return kite_components::KiteStyleManager::Instance()->currentLang(); });
    // requestRecord() expects exactly this text in the X-Launch-Version header.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.8.2345"));
    m_domains = m_server.primaryDomains(m_env);
    // The toast finds its host by the main window's class; the window gets recording views and
    // a recording client of its own.
    qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(m_env.path(QStringLiteral("program"))));
    m_window = std::make_unique<VeldmakLauncher>(QStringLiteral("en_US"), nullptr,
                                                 std::make_shared<RecordingViewFactory>());
    m_window->show();
    // Waits until the window is on screen, so that the toasts and dialogs of the tests have a
    // shown parent.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestRequestSourceGameData::cleanupTestCase()
{
    // The window goes first so that its last reports still find the recorder. Left to the
    // destructor, the order would be the reverse, since m_sink is declared after m_window.
    m_window.reset();
    m_sink.reset();
}

void TestRequestSourceGameData::init()
{
    m_game = std::make_shared<FakeGameStateSource>();
    // Detecting is the state in which a failed background check can raise a toast; rows about
    // another state set it themselves before sending.
    m_game->setGameResourceState(GameResourceState::Detecting);
    // Also makes the fake the installed source for the process, so code that asks for the game
    // state there gets the same object as the client. cleanup() takes it out again.
    GameStateSource::install(m_game);
    // Drops what the window and earlier rows reported, since waitForReply() would take an old load
    // step 45 for the new reply.
    m_sink->clear();
    m_client = std::make_unique<NxSDKRequestSourceInfo>(*m_domains, NxCryptoLaunchManager::instance());
    // One fake fills both parameters, so everything the client reads from or feeds to the game
    // state ends up in the same record.
    m_client->SetGameState(m_game, m_game);
    // Ties the client's dialogs and toasts to the real window, which the tests then check as their
    // parent.
    m_client->SetNotices(std::make_shared<WindowRequestSourceNotices>(m_window.get()));
    // A toast left over from an earlier row would otherwise count as this row's.
    ToastWidget::instance(m_window.get())->hideToast();
}

void TestRequestSourceGameData::cleanup()
{
    // Searches again after each close, so several open dialogs are handled. It relies on a closed
    // dialog no longer being found, or the loop would not end.
    while (QWidget *dialog = ModalDialogDriver::findDialog(kDialogName))
        dialog->close();
    // Objects given to deleteLater() go away when their DeferredDelete event is delivered. Sending
    // those events here removes them before the client and the game state are dropped.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ToastWidget::instance()->hideToast();
    // The client goes before the domain manager it was built on.
    m_client.reset();
    m_otherDomains.reset();
    GameStateSource::install(nullptr);
}

// Gets a port on which a connection is refused: the system picks a free one, and it is given back
// before use. If listening fails, port 1 is the fallback.
int TestRequestSourceGameData::closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 1;
    // Has to be read before close(), as a server that is not listening gives 0.
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// Replaces m_client, so it has to run before the request is sent, and pointers to the former
// client are invalid afterwards.
void TestRequestSourceGameData::sendOnlyTo(const QString &url)
{
    // The old client may be built on the old m_otherDomains, which the next line destroys.
    m_client.reset();
    // The empty second argument stands where the held-write test passes the backup address, so
    // there is no other address to turn to. The state file is a separate one, which keeps this
    // manager's state apart from that of m_domains.
    m_otherDomains = std::make_unique<LaunchDomainManager>(url, QString(), m_env.path(QStringLiteral("other_state.json")),
                                                           [] { return QDateTime::currentMSecsSinceEpoch(); });
    m_client = std::make_unique<NxSDKRequestSourceInfo>(*m_otherDomains, NxCryptoLaunchManager::instance());
    m_client->SetGameState(m_game, m_game);
    m_client->SetNotices(std::make_shared<WindowRequestSourceNotices>(m_window.get()));
}

// Looks through everything recorded so far, so the recorder must have been cleared before the
// request went out, or a former reply ends the wait at once. Gives false when 30 seconds pass
// without load step 45.
bool TestRequestSourceGameData::waitForReply()
{
    // The reply handlers report load step 45 first and run to their end in the same turn.
    const auto handled = [this] {
        for (const RecordingEventSink::Event &event : m_sink->events()) {
            if (event.name == QLatin1String("app_lifecycle") && event.params.value("load_step").toInt() == 45)
                return true;
        }
        return false;
    };
    return QTest::qWaitFor(handled, 30000);
}

// An empty script sends the request without preparing an answer, as the refused-port rows need.
// The checks in here leave just this helper when they fail; the failure is recorded, but the
// calling test runs on.
void TestRequestSourceGameData::runBackground(const QJsonObject &script)
{
    if (!script.isEmpty())
        QVERIFY(m_server.script(script));
    // Cleared between scripting and sending, so that the reports read afterwards belong to this
    // one request.
    m_sink->clear();
    m_client->checkTotalGameResourceData();
    QVERIFY(waitForReply());
}

// The fetch after a click works with two states: the one in which the user clicked, kept as the
// state before device checking, and the current one, which is ResourceFetching by then. The
// clicked state decides which events follow a failure, for example 15 and 8 after StartGame but 10
// after UpdateGame.
void TestRequestSourceGameData::runClick(GameResourceState clicked, const QJsonObject &script)
{
    // Both states have to be in place before the request is sent, as the reply is handled against
    // them.
    m_game->setStatebeforeDeviceChecking(clicked);
    m_game->setGameResourceState(GameResourceState::ResourceFetching);
    if (!script.isEmpty())
        QVERIFY(m_server.script(script));
    m_sink->clear();
    m_client->FetchingGameResourceV6(kTraceId);
    QVERIFY(waitForReply());
}

// Filters by category whatever the event's name is, and keeps the order of reporting, on which the
// load-step check depends.
QList<RecordingEventSink::Event> TestRequestSourceGameData::reports(const QString &category) const
{
    QList<RecordingEventSink::Event> found;
    for (const RecordingEventSink::Event &event : m_sink->events()) {
        if (event.params.value("category").toString() == category)
            found.append(event);
    }
    return found;
}

// Null when no dialog is open under that name, and also when the one found is of another type.
KiteSmallInformationDialog *TestRequestSourceGameData::failedDialog() const
{
    return qobject_cast<KiteSmallInformationDialog *>(ModalDialogDriver::findDialog(kDialogName));
}

// Emits the button's signal directly instead of clicking. The events that follow the user's answer
// are fed through it, so the tests read the game's events once before and once after this call.
void TestRequestSourceGameData::closeDialog(KiteSmallInformationDialog *dialog)
{
    emit dialog->sButtonYesClicked();
    // Delivers the pending deletion, so that a search right after this no longer finds the dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool TestRequestSourceGameData::toastShownAfterTurn()
{
    // The toast goes up on the next turn of the event loop.
    QCoreApplication::processEvents();
    // The second pass takes in what was posted while the first one ran.
    QCoreApplication::processEvents();
    return ToastWidget::instance()->isShow();
}

// ---- The request ----

void TestRequestSourceGameData::requestRecord_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("env");
    QTest::addColumn<QString>("region");
    // Without an installed game the version, environment and region are empty, and the request
    // still has to carry their fields and headers.
    QTest::newRow("no game installed") << QString() << QString() << QString();
    QTest::newRow("installed") << "1.9.3" << "prod" << "eu";
}

void TestRequestSourceGameData::requestRecord()
{
    QFETCH(QString, version);
    QFETCH(QString, env);
    QFETCH(QString, region);
    FakeGameStateSource::State state;
    state.curGamePackageVersion = version;
    state.curGamePackageEnv = env;
    state.curGamePackageRegion = region;
    // Set before sending, because the body and the X-Game headers both take their values from this
    // state.
    m_game->setState(state);
    // The server is shared by the whole run, so this test looks for one request more than before,
    // not for a total of one.
    const int before = m_server.received(kPath).size();
    runBackground(payloadScript(gameData()));

    const QJsonArray received = m_server.received(kPath);
    QCOMPARE(received.size(), before + 1);
    const QJsonObject entry = received.last().toObject();
    QVERIFY2(!entry.contains("error"), qPrintable(entry.value("error").toString()));
    QCOMPARE(entry.value("port").toInt(), m_server.primaryPort());
    // Compared as text, character by character: keys in alphabetical order, four blanks of indent
    // and a line break at the end, as Qt writes an indented JSON object. The arg() call with
    // several values fills the places in one pass, so a value containing a percent sign and a
    // digit is not filled in again.
    const QString expected = QStringLiteral("{\n"
                                            "    \"appId\": \"veld\",\n"
                                            "    \"baseVersion\": \"%1\",\n"
                                            "    \"clientIp\": \"%2\",\n"
                                            "    \"env\": \"%3\",\n"
                                            "    \"launchPlatform\": \"official\",\n"
                                            "    \"region\": \"%4\"\n"
                                            "}\n")
                                 .arg(version, CommonSDKTools::userip(), env, region);
    QCOMPARE(entry.value("plain").toString(), expected);

    const QList<QPair<QString, QString>> headers = headerPairs(entry);
    const QStringList common = {"sdk-udid", "sdk-launch-id", "sdk-launch-lang", "Tov-IdentityToken"};
    const QStringList game = {"X-Launch-Version", "X-Game-Version", "X-Game-Region", "X-Game-Env"};
    // Starting at -1 makes one comparison cover both presence and order. A missing header gives
    // -1, which is not greater than any earlier position, and a header that comes too early fails
    // likewise. Other headers may stand between the listed ones.
    int previous = -1;
    for (const QString &name : common + game) {
        const int at = indexOf(headers, name);
        QVERIFY2(at > previous, qPrintable(name));
        previous = at;
    }
    QCOMPARE(headers.at(indexOf(headers, "sdk-udid")).second, CommonSDKTools::udid());
    QCOMPARE(headers.at(indexOf(headers, "X-Launch-Version")).second, QStringLiteral("1.2.8.2345"));
    QCOMPARE(headers.at(indexOf(headers, "X-Game-Version")).second, version);
    QCOMPARE(headers.at(indexOf(headers, "X-Game-Region")).second, region);
    QCOMPARE(headers.at(indexOf(headers, "X-Game-Env")).second, env);
    QCOMPARE(headers.at(indexOf(headers, "Content-Type")).second, QStringLiteral("application/json"));

    // Reported: the request, its load step, the reply's load step and the callback.
    const QList<RecordingEventSink::Event> requests = reports("request");
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().params.value("sub_category").toString(), QStringLiteral("data_download_game"));
    QStringList steps;
    for (const RecordingEventSink::Event &event : reports("lifecycle"))
        steps.append(event.params.value("load_step").toString());
    // Step 40 belongs to the request and 45 to the reply; a third entry or the reverse order would
    // fail here.
    QCOMPARE(steps, QStringList({"40", "45"}));
}

// ---- The background check ----

void TestRequestSourceGameData::backgroundReply_data()
{
    // The "events" column holds the numbers fed to the game state in order, and "code" the value
    // in the callback report.
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QJsonObject>("script");
    QTest::addColumn<QList<int>>("events");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("qtCode"); // -1: no "qt_code"
    QTest::addColumn<bool>("toast");

    const int detecting = GameResourceState::Detecting;
    const int startGame = GameResourceState::StartGame;
    // A failed answer feeds 17 twice. An answer that opens properly but whose content cannot be
    // used feeds it once and still reports code 0, as the last rows show.
    const QList<int> failed{17, 17};
    // Qt's number for a refused connection is 1, hence the "qt_code"; the client's own code for it
    // is 96. The toast depends on the state: the same failure outside Detecting stays silent.
    QTest::newRow("refused port while detecting") << detecting << true << QJsonObject() << failed << 96 << 1 << true;
    QTest::newRow("refused port in another state") << startGame << true << QJsonObject() << failed << 96 << 1 << false;
    // A body that cannot be read gives 97 and no toast even while detecting, unlike a refused
    // connection.
    QTest::newRow("body not JSON") << detecting << false << script({{"body", "<html>busy</html>"}}) << failed << 97
                                   << -1 << false;
    // The server's own code goes into the callback unchanged.
    QTest::newRow("code 7 while detecting") << detecting << false << script({{"code", 7}, {"message", "busy"}})
                                            << failed << 7 << -1 << true;
    QTest::newRow("code 7 in another state") << startGame << false << script({{"code", 7}}) << failed << 7 << -1
                                             << false;
    // Code 45 has a path of its own: 9 is fed first, then 17 once, and the callback reports 95
    // because there is no payload to open.
    QTest::newRow("code 45 without payload") << detecting << false << script({{"code", 45}, {"field", "none"}})
                                             << QList<int>{9, 17} << 95 << -1 << false;
    // With a payload present, code 45 does not count as a failure: the data is analysed as usual
    // and 16 is fed.
    QTest::newRow("code 45 with payload") << detecting << false << payloadScript(gameData(), {{"code", 45}})
                                          << QList<int>{16} << 0 << -1 << false;
    // This row and the next two damage the envelope in different ways and have to end alike, with
    // 95 and no stored result.
    QTest::newRow("flipped byte") << detecting << false << payloadScript(gameData(), {{"tov", "flip"}}) << failed
                                  << 95 << -1 << false;
    QTest::newRow("not Base64") << detecting << false << payloadScript(gameData(), {{"tov", "not-base64"}}) << failed
                                << 95 << -1 << false;
    QTest::newRow("signed over another nonce") << detecting << false
                                               << payloadScript(gameData(), {{"tov", "other-nonce"}}) << failed << 95
                                               << -1 << false;
    QTest::newRow("neither ret nor data") << detecting << false << script({{"field", "none"}}) << failed << 95 << -1
                                          << false;
    QTest::newRow("no sign") << detecting << false << payloadScript(gameData(), {{"tov", "unsigned"}})
                             << QList<int>{16} << 0 << -1 << false;
    // The payload is accepted under "data" as well as in its usual place.
    QTest::newRow("payload under data") << detecting << false << payloadScript(gameData(), {{"tov", "data"}})
                                        << QList<int>{16} << 0 << -1 << false;
    // The envelope opens, so the callback reports 0, but the analysis finds nothing to use and
    // feeds a single 17.
    QTest::newRow("payload {}") << detecting << false << payloadScript(QJsonObject()) << QList<int>{17} << 0 << -1
                                << false;
    QTest::newRow("payload not JSON") << detecting << false << payloadScript(QStringLiteral("not json at all"))
                                      << QList<int>{17} << 0 << -1 << false;
    // A payload complete but for its current version is turned down like an empty one.
    QTest::newRow("empty current version") << detecting << false << payloadScript(withVersion(QString(), true))
                                           << QList<int>{17} << 0 << -1 << false;
}

void TestRequestSourceGameData::backgroundReply()
{
    QFETCH(int, state);
    QFETCH(bool, refused);
    QFETCH(QJsonObject, script);
    QFETCH(QList<int>, events);
    QFETCH(int, code);
    QFETCH(int, qtCode);
    QFETCH(bool, toast);
    m_game->setGameResourceState(state);
    // The client has to be replaced before runBackground(), which sends through m_client.
    if (refused)
        sendOnlyTo(QStringLiteral("https://127.0.0.1:%1").arg(closedPort()));
    else if (script.contains("port"))
        sendOnlyTo(m_server.backupUrl());
    runBackground(script);

    QCOMPARE(m_game->events(), events);
    // Nobody clicked, so there is no trace id to pass on.
    for (const FakeGameStateSource::FedEvent &fed : m_game->fedEvents())
        QVERIFY(fed.traceId.isEmpty());
    const QList<RecordingEventSink::Event> callbacks = reports("request_callback");
    QCOMPARE(callbacks.size(), 1);
    QCOMPARE(callbacks.first().name, QStringLiteral("download"));
    QCOMPARE(callbacks.first().params.value("sub_category").toString(), QStringLiteral("data_download_game"));
    QCOMPARE(callbacks.first().params.value("code").toInt(), code);
    // Checks absence as well: a "qt_code" belongs in the report just when the network layer itself
    // failed.
    QCOMPARE(callbacks.first().params.contains("qt_code"), qtCode >= 0);
    if (qtCode >= 0)
        QCOMPARE(callbacks.first().params.value("qt_code").toInt(), qtCode);
    QCOMPARE(toastShownAfterTurn(), toast);
    if (toast)
        QCOMPARE(ToastWidget::instance()->parentWidget(), m_window.get());
    // The background check tells the user at most by toast; the failure dialog belongs to the
    // fetch after a click.
    QVERIFY(!failedDialog());
}

void TestRequestSourceGameData::backgroundAnswerBehindAHeldStateWrite_data()
{
    QTest::addColumn<QJsonObject>("script");
    QTest::addColumn<QList<int>>("events");
    QTest::addColumn<int>("code");
    // One answer that succeeds and one that fails, because both rewrite the domain state and so
    // both have to wait for the lock.
    QTest::newRow("game data") << payloadScript(gameData()) << QList<int>{16} << 0;
    QTest::newRow("code 7") << script({{"code", 7}, {"message", "busy"}}) << QList<int>{17, 17} << 7;
}

// With a backup address, as the launcher has, every answer the server gave rewrites the domain
// state. While another writer (a second launcher) holds the state file's lock, the GUI thread
// keeps turning and the answer waits; once the lock is free it moves the game's state as before.
void TestRequestSourceGameData::backgroundAnswerBehindAHeldStateWrite()
{
    QFETCH(QJsonObject, script);
    QFETCH(QList<int>, events);
    QFETCH(int, code);
    const QString statePath = m_env.path(QStringLiteral("held/launch_domain_state.json"));
    InfoFileLockHolder holder;
    // The lock is taken before the client exists, so the first write of the domain state already
    // runs into it.
    QVERIFY2(holder.hold(statePath), qPrintable(holder.errorText()));
    m_client.reset();
    // Built by hand instead of through sendOnlyTo(), which passes no backup address; with one
    // present, the answer leads to a write of the state file.
    m_otherDomains = std::make_unique<LaunchDomainManager>(m_server.primaryUrl(), m_server.backupUrl(), statePath,
                                                           [] { return QDateTime::currentMSecsSinceEpoch(); });
    m_client = std::make_unique<NxSDKRequestSourceInfo>(*m_otherDomains, NxCryptoLaunchManager::instance());
    m_client->SetGameState(m_game, m_game);
    m_client->SetNotices(std::make_shared<WindowRequestSourceNotices>(m_window.get()));
    QVERIFY(m_server.script(script));
    m_sink->clear();

    const int before = m_server.received(kPath).size();
    LoopGapWatch turns;
    turns.start();
    m_client->checkTotalGameResourceData();
    // Waits until the request has reached the server; from then on an answer can arrive and meet
    // the held lock.
    QTRY_VERIFY_WITH_TIMEOUT(m_server.received(kPath).size() > before, 30000);
    // Turns the loop for a full second, which gives the answer time to arrive. A GUI thread stuck
    // on the lock for that time would show a gap well above the 500 ms allowed below.
    QTest::qWait(1000);
    QVERIFY2(turns.largestMs() < 500, qPrintable(QStringLiteral("the GUI thread stood still for %1 ms").arg(turns.largestMs())));
    // The answer must not move the game's state or be reported while its write is still waiting.
    QVERIFY(m_game->events().isEmpty());
    QVERIFY(reports("request_callback").isEmpty());

    holder.release();
    QVERIFY(waitForReply());
    QCOMPARE(m_game->events(), events);
    const QList<RecordingEventSink::Event> callbacks = reports("request_callback");
    QCOMPARE(callbacks.size(), 1);
    QCOMPARE(callbacks.first().params.value("code").toInt(), code);
    // Proves that the write was postponed and not skipped: the file holds the new state once the
    // lock is free.
    QCOMPARE(TestEnvironment::readFile(statePath), QByteArray(R"({"active":"primary","stickyUntilMs":0})"));
}

// No reply comes here, so the test does not wait: the failure is fed and reported before
// checkTotalGameResourceData() returns. The local client is declared after noKey and is therefore
// destroyed before it.
void TestRequestSourceGameData::backgroundEnvelopeFailure()
{
    NoKeyClient noKey;
    NxSDKRequestSourceInfo client(*m_domains, noKey);
    client.SetGameState(m_game, m_game);
    const int before = m_server.received(kPath).size();
    client.checkTotalGameResourceData();
    // One 17, where a failed reply feeds two.
    QCOMPARE(m_game->events(), QList<int>{17});
    const QList<RecordingEventSink::Event> callbacks = reports("request_callback");
    QCOMPARE(callbacks.size(), 1);
    QCOMPARE(callbacks.first().params.value("code").toInt(), 99);
    QVERIFY(!callbacks.first().params.contains("qt_code"));
    // The request is not even reported as sent, and the server's count below confirms that nothing
    // went out.
    QVERIFY(reports("request").isEmpty());
    QCOMPARE(m_server.received(kPath).size(), before);
}

// The request goes out while 1.9.3 is installed and its reply is handled when 2.0.0 is. Such a
// reply still reports load step 45, which ends the wait, but it must not feed an event, report a
// callback, store data or touch the latest values.
void TestRequestSourceGameData::staleReplyIsDropped()
{
    FakeGameStateSource::State state;
    state.curGamePackageVersion = QStringLiteral("1.9.3");
    m_game->setState(state);
    QVERIFY(m_server.script(payloadScript(gameData())));
    // Called directly rather than through runBackground(), because the state has to change between
    // sending and waiting.
    m_client->checkTotalGameResourceData();
    // An update finished while the request was under way.
    state.curGamePackageVersion = QStringLiteral("2.0.0");
    // The reply cannot have been handled yet, as the event loop has not turned since the call
    // above.
    m_game->setState(state);
    QVERIFY(waitForReply());
    QVERIFY(m_game->events().isEmpty());
    QVERIFY(reports("request_callback").isEmpty());
    QVERIFY(m_client->getGameDataInfo().serverVersion.isEmpty());
    QCOMPARE(m_game->latest().needUpdateMajorCalls, 0);
}

// ---- The fetch after a click ----

void TestRequestSourceGameData::clickReply_data()
{
    QTest::addColumn<int>("clicked");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QJsonObject>("script");
    // The number that ends the dialog's text, without its sign: 21 is expected as "(-21)".
    QTest::addColumn<int>("dialog"); // -1: none
    // "before" lists the events fed while the dialog is still open, and "after" the whole list
    // once it is closed, so the second includes the first.
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<QList<int>>("after");

    // The dialog's number tells the kinds of failure apart: 21 for a refused connection, 22 for a
    // dropped one, 3 for an answer that cannot be read or opened, and 4 for an error code from the
    // server.
    QTest::newRow("refused, start") << int(StartGame) << true << QJsonObject() << 21 << QList<int>()
                                    << QList<int>{15, 8};
    // Qt sends a request again by itself when a kept-alive connection closes under it: the
    // double drops every try, on a port no other request uses.
    QTest::newRow("dropped connection, download") << int(GetGame) << false << script({{"drop", true}, {"times", 10}, {"port", m_server.backupPort()}}) << 22
                                                  << QList<int>() << QList<int>{10};
    QTest::newRow("not JSON, continue") << int(GameDownloadContinue) << false << script({{"body", "nope"}}) << 3
                                        << QList<int>() << QList<int>{10};
    QTest::newRow("not decryptable, update") << int(UpdateGame) << false
                                             << payloadScript(gameData(), {{"tov", "flip"}}) << 3 << QList<int>()
                                             << QList<int>{10};
    QTest::newRow("code 7, start") << int(StartGame) << false << script({{"code", 7}}) << 4 << QList<int>()
                                   << QList<int>{15, 8};
    // When the clicked state was itself ResourceFetching, closing the dialog feeds nothing.
    QTest::newRow("code 7, resource fetching") << int(ResourceFetching) << false << script({{"code", 7}}) << 4
                                               << QList<int>() << QList<int>();
    // Code 45 feeds 9 straight away and opens no dialog, so both lists are the same.
    QTest::newRow("code 45, start") << int(StartGame) << false << script({{"code", 45}, {"field", "none"}}) << -1
                                    << QList<int>{9} << QList<int>{9};
    QTest::newRow("code 45, download") << int(GetGame) << false << script({{"code", 45}}) << -1 << QList<int>{9}
                                       << QList<int>{9};
}

void TestRequestSourceGameData::clickReply()
{
    QFETCH(int, clicked);
    QFETCH(bool, refused);
    QFETCH(QJsonObject, script);
    QFETCH(int, dialog);
    QFETCH(QList<int>, before);
    QFETCH(QList<int>, after);
    if (refused)
        sendOnlyTo(QStringLiteral("https://127.0.0.1:%1").arg(closedPort()));
    else if (script.contains("port"))
        sendOnlyTo(m_server.backupUrl());
    // The column holds an int, since Qt Test needs a type it can store, so it is turned back into
    // the state here.
    runClick(GameResourceState(clicked), script);

    QCOMPARE(m_game->events(), before);
    // These two reports belong to the background check; a click reports under "gameversion_check"
    // instead.
    QVERIFY(reports("request").isEmpty());
    QVERIFY(reports("request_callback").isEmpty());
    const bool start = clicked == StartGame;
    // A click on start gives two reports even where no dialog appears, as with code 45. Other
    // clicks give one with a dialog and none without.
    QCOMPARE(reports("gameversion_check").size(), start ? 2 : (dialog >= 0 ? 1 : 0));
    KiteSmallInformationDialog *shown = failedDialog();
    QCOMPARE(shown != nullptr, dialog >= 0);
    if (shown) {
        QCOMPARE(shown->parentWidget(), m_window.get());
        QVERIFY(shown->GetTextBrowser());
        const QString text = shown->GetTextBrowser()->toPlainText();
        QVERIFY2(text.startsWith(QStringLiteral("Please check your network and try again")), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("(-%1)").arg(dialog)), qPrintable(text));
        // The user has one way out of this dialog, so the button for "no" must stay hidden.
        QVERIFY(!shown->GetDefaultButtonNo()->isVisible());
        QCOMPARE(reports("gameversion_check").last().params.value("message").toString(), QStringLiteral("0"));
        closeDialog(shown);
        QVERIFY(!failedDialog());
    }
    QCOMPARE(m_game->events(), after);
    for (const FakeGameStateSource::FedEvent &fed : m_game->fedEvents())
        QCOMPARE(fed.traceId, kTraceId);
    // A missing "code" reads as 0, so this covers just the rows in which the server sent an error
    // code. For these the latest values have to be wiped.
    if (script.value("code").toInt() != 0) {
        const FakeGameStateSource::Latest latest = m_game->latest();
        // An untouched QString is null, so empty but not null shows that the client did set an
        // empty text.
        QVERIFY(!latest.env.isNull() && latest.env.isEmpty());
        QVERIFY(!latest.region.isNull() && latest.region.isEmpty());
        QVERIFY(!latest.version.isNull() && latest.version.isEmpty());
        // The call count separates a false that was set from one that was merely there from the
        // start.
        QVERIFY(latest.needUpdateMajorCalls > 0 && !latest.needUpdateMajor);
        QVERIFY(latest.needUpdatePakCalls > 0 && !latest.needUpdatePak);
    }
}

void TestRequestSourceGameData::clickEnvelopeFailure_data()
{
    QTest::addColumn<int>("clicked");
    QTest::addColumn<QList<int>>("after");
    QTest::newRow("start") << int(StartGame) << QList<int>{15, 8};
    QTest::newRow("update") << int(UpdateGame) << QList<int>{10};
    QTest::newRow("resource fetching") << int(ResourceFetching) << QList<int>();
}

// The failure happens inside the call, so the dialog is already open when it returns and no wait
// is needed.
void TestRequestSourceGameData::clickEnvelopeFailure()
{
    QFETCH(int, clicked);
    QFETCH(QList<int>, after);
    NoKeyClient noKey;
    NxSDKRequestSourceInfo client(*m_domains, noKey);
    client.SetGameState(m_game, m_game);
    client.SetNotices(std::make_shared<WindowRequestSourceNotices>(m_window.get()));
    m_game->setStatebeforeDeviceChecking(GameResourceState(clicked));
    const int before = m_server.received(kPath).size();
    client.FetchingGameResourceV6(kTraceId);
    QCOMPARE(m_server.received(kPath).size(), before);
    // Nothing is fed until the user has answered the dialog; the expected events come from
    // closeDialog() below.
    QVERIFY(m_game->events().isEmpty());
    QCOMPARE(reports("gameversion_check").last().params.value("message").toString(), QStringLiteral("0"));
    KiteSmallInformationDialog *shown = failedDialog();
    QVERIFY(shown);
    // The same number as for an answer that cannot be opened.
    QVERIFY(shown->GetTextBrowser()->toPlainText().endsWith(QStringLiteral("(-3)")));
    closeDialog(shown);
    QCOMPARE(m_game->events(), after);
}

// ---- The analysis after a click ----

void TestRequestSourceGameData::clickAnalysis_data()
{
    QTest::addColumn<int>("clicked");
    // A QJsonValue, so that a row can hold an object as well as a plain text that is not JSON.
    QTest::addColumn<QJsonValue>("payload");
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<bool>("signal");
    QTest::addColumn<QString>("dialogText"); // empty: no dialog
    QTest::addColumn<QList<int>>("after");

    // Two texts share the number 3: this one for missing hosts or an unusable payload, the next
    // for a payload without a manifest address.
    const QString network = QStringLiteral("Please check your network and try again(-3)");
    const QString support = QStringLiteral("Please try again later or contact support.(-3)");
    const QJsonObject noHosts = with(withVersion("2.0.0", false), "mainPackageCdnNodes", QJsonValue::Undefined);
    // Both manifests have to go, as the full package steps in when the diff has no address; see
    // manifestSelection().
    const QJsonObject noUrl = with(with(gameData(), "diffManifest", QJsonValue::Undefined), "fullPackageManifest",
                                   QJsonValue::Undefined);
    // On success a click on start feeds 8 and raises the signal at once, without a dialog.
    QTest::newRow("start with hosts") << int(StartGame) << QJsonValue(gameData()) << QList<int>{8} << true << QString()
                                      << QList<int>{8};
    // A start needs hosts even though this payload says that no update is needed. A failed
    // analysis after a start ends in 11, where a failed fetch ends in 15 and 8.
    QTest::newRow("start without a host entry") << int(StartGame) << QJsonValue(noHosts) << QList<int>() << false
                                                << network << QList<int>{11};
    QTest::newRow("start with an empty host list")
        << int(StartGame) << QJsonValue(with(gameData(), "mainPackageCdnNodes", QJsonArray())) << QList<int>()
        << false << network << QList<int>{11};
    // The same payload that fails for a start is fine for a download, because nothing has to be
    // fetched.
    QTest::newRow("download, no update needed") << int(GetGame) << QJsonValue(noHosts) << QList<int>{8} << false
                                                << QString() << QList<int>{8};
    QTest::newRow("download, no manifest address") << int(GetGame) << QJsonValue(noUrl) << QList<int>() << false
                                                   << support << QList<int>{10};
    // Feeds nothing and raises no signal at this point, because an update goes on to the latency
    // test first.
    QTest::newRow("update with hosts") << int(UpdateGame) << QJsonValue(gameData()) << QList<int>() << false
                                       << QString() << QList<int>();
    QTest::newRow("payload not JSON, start") << int(StartGame) << QJsonValue("{broken") << QList<int>() << false
                                             << network << QList<int>{11};
    QTest::newRow("payload {}, continue") << int(GameDownloadContinue) << QJsonValue(QJsonObject()) << QList<int>()
                                          << false << network << QList<int>{10};
    // With this clicked state a failed analysis stays silent altogether: no dialog and no event.
    QTest::newRow("payload {}, resource fetching") << int(ResourceFetching) << QJsonValue(QJsonObject())
                                                   << QList<int>() << false << QString() << QList<int>();
}

void TestRequestSourceGameData::clickAnalysis()
{
    QFETCH(int, clicked);
    QFETCH(QJsonValue, payload);
    QFETCH(QList<int>, before);
    QFETCH(bool, signal);
    QFETCH(QString, dialogText);
    QFETCH(QList<int>, after);
    // Has to be connected before the click, as the signal is raised while the reply is handled.
    QSignalSpy fetched(m_client.get(), &RequestSourceClient::sgFetchingResourceWhenClick);
    runClick(GameResourceState(clicked), payloadScript(payload));

    QCOMPARE(m_game->events(), before);
    QCOMPARE(fetched.size(), signal ? 1 : 0);
    if (signal) {
        QCOMPARE(fetched.first().at(0).toInt(), 1);
        QVERIFY(fetched.first().at(1).value<FastestCdnMap>().empty());
        // The trace id travels with the signal, so what follows can still be matched with the
        // click.
        QCOMPARE(fetched.first().at(2).toString(), kTraceId);
    }
    KiteSmallInformationDialog *shown = failedDialog();
    QCOMPARE(shown != nullptr, !dialogText.isEmpty());
    if (shown) {
        QCOMPARE(shown->GetTextBrowser()->toPlainText(), dialogText);
        closeDialog(shown);
    }
    QCOMPARE(m_game->events(), after);
    for (const FakeGameStateSource::FedEvent &fed : m_game->fedEvents())
        QCOMPARE(fed.traceId, kTraceId);
}

void TestRequestSourceGameData::manifestSelection_data()
{
    QTest::addColumn<QString>("diffUrl");
    QTest::addColumn<QString>("diffMd5");
    QTest::addColumn<QString>("urlSource");
    QTest::addColumn<QString>("md5Source");
    // The address and the MD5 are chosen separately. A diff that lacks one of them still supplies
    // the other, so the second and third rows end with mixed sources.
    QTest::newRow("both from the diff") << "https://cdn.example.com/diff.json" << "d1ff" << "diff" << "diff";
    QTest::newRow("address from the full") << "" << "d1ff" << "full" << "diff";
    QTest::newRow("md5 from the full") << "https://cdn.example.com/diff.json" << "" << "diff" << "full";
    QTest::newRow("both from the full") << "" << "" << "full" << "full";
}

void TestRequestSourceGameData::manifestSelection()
{
    QFETCH(QString, diffUrl);
    QFETCH(QString, diffMd5);
    QFETCH(QString, urlSource);
    QFETCH(QString, md5Source);
    // Created before the request so that it catches the lines written while the reply is handled.
    MessageLog log;
    // An update is used because it takes the path through the manifest choice without ending early
    // in a dialog.
    runClick(UpdateGame, payloadScript(with(gameData(), "diffManifest", manifest(diffUrl, diffMd5))));
    const QStringList lines = log.messagesWith(QStringLiteral("V7 manifest selection"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(QStringLiteral("urlSource: ") + urlSource), qPrintable(lines.first()));
    QVERIFY2(lines.first().contains(QStringLiteral("md5Source: ") + md5Source), qPrintable(lines.first()));
    QVERIFY2(lines.first().contains(QStringLiteral("[RequestSourceInfo|FetchGameResourceV7_ManifestSelection] traceId=")
                                    + kTraceId),
             qPrintable(lines.first()));
    // An update with a host and an address goes on to the latency test; the latency test and the
    // manifest download that follow are checked in tst_requestsource_latency and tst_requestsource_manifest.
    QTRY_VERIFY(!log.messagesWith(QStringLiteral("PinTestSpeed")).isEmpty());
}

// ---- What the analysis keeps ----

void TestRequestSourceGameData::storedGameData()
{
    // Runs as a background check, which stores the same data as a click but opens no dialog and
    // starts no download steps.
    runBackground(payloadScript(gameData()));
    QCOMPARE(m_game->events(), QList<int>{16});
    const GameDataInfo info = m_client->getGameDataInfo();
    QCOMPARE(info.updateStrategyType, QStringLiteral("INCREMENTAL"));
    // Larger than 32 bits can hold, so a cut-off number on the way would show.
    QCOMPARE(info.requiredDiskSpace, Q_INT64_C(1234567890123));
    QCOMPARE(info.env, QStringLiteral("prod"));
    QCOMPARE(info.region, QStringLiteral("eu"));
    QCOMPARE(info.launchPlatform, QStringLiteral("official"));
    QCOMPARE(info.serverVersion, QStringLiteral("2.0.0"));
    QVERIFY(info.useCdnSort);
    // One kind of host is stored, the main package, with the server's order kept within its list.
    QCOMPARE(info.cdnNodes.size(), size_t(1));
    QCOMPARE(info.cdnNodes.at(CdnType::MainPackage),
             QList<QString>({"https://cdn1.example.com", "https://cdn2.example.com"}));
    QCOMPARE(info.persistentLaunchParams, QList<QString>{"-windowed"});
    QCOMPARE(info.oneTimeLaunchParams, QList<QString>{"-ticket=secret-ticket-77"});
    QCOMPARE(info.oneTimeLaunchParamsUpdateTime, Q_INT64_C(1700));
    QVERIFY(info.oneTimeLaunchParamsValid);

    const FakeGameStateSource::Latest latest = m_game->latest();
    QCOMPARE(latest.env, QStringLiteral("prod"));
    QCOMPARE(latest.region, QStringLiteral("eu"));
    QCOMPARE(latest.platform, QStringLiteral("official"));
    QCOMPARE(latest.version, QStringLiteral("2.0.0"));
    QVERIFY(latest.needUpdateMajor);
    QVERIFY(!latest.needUpdatePak);
    // False is also the starting value, so the count shows that it was really set, and set once.
    QCOMPARE(latest.needUpdatePakCalls, 1);

    // A non-string host adds an empty one; a disk space that is not a number reads 0.
    QJsonObject odd = with(gameData(), "mainPackageCdnNodes", QJsonArray{"https://a.example.com", 5});
    odd = with(odd, "requiredDiskSpace", QJsonObject{{"n", 1}});
    runBackground(payloadScript(odd));
    const GameDataInfo second = m_client->getGameDataInfo();
    // The number 5 is not skipped: the list keeps its length and holds an empty text in that
    // place.
    QCOMPARE(second.cdnNodes.at(CdnType::MainPackage), QList<QString>({"https://a.example.com", ""}));
    QCOMPARE(second.requiredDiskSpace, Q_INT64_C(0));
}

// Holds the result of one reply across the next one. If the getter gave out shared data, the
// second reply would change what the caller already has.
void TestRequestSourceGameData::gettersHandOutCopies()
{
    runBackground(payloadScript(gameData()));
    const GameDataInfo first = m_client->getGameDataInfo();
    m_sink->clear();
    QJsonObject next = withVersion("3.1.0", false);
    next = with(next, "mainPackageCdnNodes", QJsonArray{"https://cdn9.example.com"});
    next = with(next, "env", "staging");
    runBackground(payloadScript(next));
    QCOMPARE(first.serverVersion, QStringLiteral("2.0.0"));
    QCOMPARE(first.env, QStringLiteral("prod"));
    // The old host list still has two entries although the stored one has shrunk to one.
    QCOMPARE(first.cdnNodes.at(CdnType::MainPackage).size(), 2);
    const GameDataInfo second = m_client->getGameDataInfo();
    QCOMPARE(second.serverVersion, QStringLiteral("3.1.0"));
    QCOMPARE(second.env, QStringLiteral("staging"));
    QCOMPARE(second.cdnNodes.at(CdnType::MainPackage), QList<QString>{"https://cdn9.example.com"});
    // Background replies alone do not fill the repair or pak lists, nor mark a repair manifest as
    // failed.
    QVERIFY(m_client->getRepairFileInfos().isEmpty());
    QVERIFY(m_client->getUpdatePakFiles().isEmpty());
    QVERIFY(!m_client->takeRepairManifestFailed());
}

// The parameters can carry a login ticket, so the log may show how many there are but not their
// text.
void TestRequestSourceGameData::payloadLogHidesLaunchParams()
{
    MessageLog log;
    runBackground(payloadScript(gameData()));
    QVERIFY(!log.contains(QStringLiteral("secret-ticket-77")));
    QVERIFY(!log.contains(QStringLiteral("-windowed")));
    const QStringList analysed = log.messagesWith(QStringLiteral("FetchGameResourceV7_AnalysisDataInfo] response:"));
    QCOMPARE(analysed.size(), 1);
    // Just the counts replace this entry; the version checked below shows that the rest of the
    // payload is still logged. The keys stand in alphabetical order, as Qt writes them.
    QVERIFY2(analysed.first().contains(QStringLiteral("\"launchGameParams\":{\"oneTimeCount\":1,\"persistentCount\":1}")),
             qPrintable(analysed.first()));
    QVERIFY(analysed.first().contains(QStringLiteral("\"current\":\"2.0.0\"")));
    const QStringList flags = log.messagesWith(QStringLiteral("one-time params count:"));
    QCOMPARE(flags.size(), 1);
    QVERIFY2(flags.first().contains(QStringLiteral("persistent count: 1 one-time params count: 1")),
             qPrintable(flags.first()));
}

// Two equal replies to the same client: the first may report the state once or not at all, the
// second must not report it again.
void TestRequestSourceGameData::checkStateIsReportedOnce()
{
    m_game->setVeldmarkPath(m_env.path(QStringLiteral("game")));
    runBackground(payloadScript(gameData()));
    const int first = reports("download_progress").size();
    QVERIFY(first <= 1);
    m_sink->clear();
    runBackground(payloadScript(gameData()));
    QVERIFY(reports("download_progress").isEmpty());
}

// ---- The CDN-auth hosts ----

void TestRequestSourceGameData::cdnAuthMap_data()
{
    QTest::addColumn<QJsonObject>("map");
    QTest::addColumn<QStringList>("authHosts");
    QTest::addColumn<QStringList>("plainHosts");
    // Qt's key order puts "CDN.Example.com" before "https://...".
    QTest::newRow("the later key wins, true") << QJsonObject{{"CDN.Example.com", false}, {"https://cdn.example.com/x", true}}
                                              << QStringList{"cdn.example.com", "https://CDN.EXAMPLE.COM/file.zip",
                                                             "cdn.example.com/path/file"}
                                              << QStringList{"other.example.com"};
    // The first row with its values swapped, so that the result is shown to follow the order and
    // not the value. Both keys come down to cdn.example.com.
    QTest::newRow("the later key wins, false") << QJsonObject{{"CDN.Example.com", true}, {"https://cdn.example.com/x", false}}
                                               << QStringList() << QStringList{"cdn.example.com", "CDN.EXAMPLE.COM"};
    // Just a JSON true marks a host: the text "true" and the number 1 count as false. An empty
    // host is not a match either.
    QTest::newRow("false and non-bool values")
        << QJsonObject{{"a.example.com", false}, {"b.example.com", "true"}, {"c.example.com", 1}, {"d.example.com", true}}
        << QStringList{"D.example.com"} << QStringList{"a.example.com", "b.example.com", "c.example.com", ""};
}

void TestRequestSourceGameData::cdnAuthMap()
{
    QFETCH(QJsonObject, map);
    QFETCH(QStringList, authHosts);
    QFETCH(QStringList, plainHosts);
    runBackground(payloadScript(with(gameData(), "cdnAuthMap", map)));
    // The hosts are asked for in several spellings, with scheme, path and capitals, because the
    // lookup has to reduce them in the same way as the table's keys.
    for (const QString &host : authHosts)
        QVERIFY2(m_client->IsCdnAuthHost(host), qPrintable(host));
    for (const QString &host : plainHosts)
        QVERIFY2(!m_client->IsCdnAuthHost(host), qPrintable(host));
    // The next reply's table replaces the whole table.
    runBackground(payloadScript(with(gameData(), "cdnAuthMap", QJsonObject())));
    for (const QString &host : authHosts)
        QVERIFY2(!m_client->IsCdnAuthHost(host), qPrintable(host));
}

// Before a reply the table is empty, so no host counts as one that needs authorisation, and asking
// must work all the same.
void TestRequestSourceGameData::cdnAuthBeforeAnyReply()
{
    QVERIFY(!m_client->IsCdnAuthHost(QStringLiteral("https://cdn1.example.com/a")));
    QVERIFY(!m_client->IsCdnAuthHost(QStringLiteral("cdn1.example.com")));
    QVERIFY(!m_client->IsCdnAuthHost(QString()));
}

void TestRequestSourceGameData::normalizedHost_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("host");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("blanks") << "   " << "";
    // Scheme, port, path and query are dropped and the host is put in lower case.
    QTest::newRow("address") << "https://CDN.Example.com:8443/a/b?c=d" << "cdn.example.com";
    QTest::newRow("bare host") << "  Cdn.Example.COM " << "cdn.example.com";
    // Read as a URL just as it stands, this has a path but no host, so the missing scheme has to
    // be dealt with before parsing.
    QTest::newRow("host and path, no scheme") << "cdn.example.com/packages/x.zip" << "cdn.example.com";
    QTest::newRow("http") << "http://files.example.org" << "files.example.org";
}

void TestRequestSourceGameData::normalizedHost()
{
    QFETCH(QString, address);
    QFETCH(QString, host);
    QCOMPARE(normalizedCdnHost(address), host);
}

// ---- Launch parameters and the pak manifest envelope ----

void TestRequestSourceGameData::launchParams_data()
{
    QTest::addColumn<QJsonObject>("params");
    QTest::addColumn<QList<QString>>("persistent");
    QTest::addColumn<QList<QString>>("oneTime");
    QTest::addColumn<qint64>("updateTime");
    QTest::addColumn<bool>("valid");

    // Wraps a list and an update time the way the payload nests them, so the rows below can vary
    // one of the two.
    const auto oneTime = [](const QJsonValue &list, const QJsonValue &time) {
        return QJsonObject{{"oneTimeLaunchParams", QJsonObject{{"launchParams", list}, {"updateTime", time}}}};
    };
    // Of these five entries just "-a" and "-b" are texts; the others are dropped and the order is
    // kept.
    const QJsonArray mixed{"-a", 7, true, "-b", QJsonObject()};
    QTest::newRow("persistent: strings only")
        << QJsonObject{{"persistentLaunchParams", QJsonObject{{"launchParams", mixed}}}} << QList<QString>{"-a", "-b"}
        << QList<QString>() << qint64(0) << false;
    QTest::newRow("persistent list not an array")
        << QJsonObject{{"persistentLaunchParams", QJsonObject{{"launchParams", "-a"}}}} << QList<QString>()
        << QList<QString>() << qint64(0) << false;
    QTest::newRow("one-time, valid") << oneTime(mixed, 1700000000) << QList<QString>() << QList<QString>{"-a", "-b"}
                                     << qint64(1700000000) << true;
    // One-time parameters need an update time above 0. Otherwise the list is dropped with it, and
    // a negative time reads as 0 as well.
    QTest::newRow("one-time, update time 0") << oneTime(mixed, 0) << QList<QString>() << QList<QString>() << qint64(0)
                                             << false;
    QTest::newRow("one-time, negative update time") << oneTime(mixed, -5) << QList<QString>() << QList<QString>()
                                                    << qint64(0) << false;
    // A number written as a text does not count as an update time.
    QTest::newRow("one-time, update time a text") << oneTime(mixed, "7") << QList<QString>() << QList<QString>()
                                                  << qint64(0) << false;
    // The time is kept although no parameter is left, yet the result is not valid: that takes both
    // a time and at least one text.
    QTest::newRow("one-time, only non-strings") << oneTime(QJsonArray{1, false}, 42) << QList<QString>()
                                                << QList<QString>() << qint64(42) << false;
    // Without a list the time is not taken over and reads 0, unlike the row above, where a list
    // was present.
    QTest::newRow("one-time list missing")
        << QJsonObject{{"oneTimeLaunchParams", QJsonObject{{"updateTime", 42}}}} << QList<QString>()
        << QList<QString>() << qint64(0) << false;
}

void TestRequestSourceGameData::launchParams()
{
    QFETCH(QJsonObject, params);
    QFETCH(QList<QString>, persistent);
    QFETCH(QList<QString>, oneTime);
    QFETCH(qint64, updateTime);
    QFETCH(bool, valid);
    // The parser takes the whole payload, so the row's object is wrapped under its key. No client
    // or server is involved.
    const LaunchGameParams parsed = NxSDKRequestSourceInfo::parseLaunchGameParams({{"launchGameParams", params}});
    QCOMPARE(parsed.persistent, persistent);
    QCOMPARE(parsed.oneTime, oneTime);
    QCOMPARE(parsed.updateTime, updateTime);
    QCOMPARE(parsed.oneTimeValid, valid);
    // An entry that is a text instead of an object reads like an absent one: empty lists, time 0
    // and not valid.
    const LaunchGameParams none = NxSDKRequestSourceInfo::parseLaunchGameParams({{"launchGameParams", "x"}});
    QVERIFY(none.persistent.isEmpty() && none.oneTime.isEmpty() && none.updateTime == 0 && !none.oneTimeValid);
}

// Sends five replies to one client and follows the stored address through the log: cached, kept,
// replaced, cleared, and still clear. The steps build on each other, so their order matters.
void TestRequestSourceGameData::pakManifestEnvelope()
{
    MessageLog log;
    const QString cached = QStringLiteral("update pak manifest envelope cached, list cache cleared");
    const QString absent = QStringLiteral("v6 pakManifest url empty/absent, clear update pak list cache");
    runBackground(payloadScript(gameData()));
    QStringList lines = log.messagesWith(cached);
    QCOMPARE(lines.size(), 1);
    // The payload's address has blanks around it; host and path come out without them.
    QVERIFY2(lines.first().contains(QStringLiteral("host: cdn.example.com path: /paks.json md5Configured: true")),
             qPrintable(lines.first()));

    // The same address with another MD5 keeps the envelope (and its first MD5).
    log.clear();
    // This address lacks the blanks of the first one and still counts as the same, so the
    // comparison is made on the trimmed text.
    runBackground(payloadScript(with(gameData(), "fileListManifest", manifest("https://cdn.example.com/paks.json", "0th3r"))));
    QVERIFY(log.messagesWith(cached).isEmpty());
    QVERIFY(log.messagesWith(absent).isEmpty());

    // A changed address replaces address and MD5.
    log.clear();
    runBackground(payloadScript(with(gameData(), "fileListManifest", manifest("https://cdn.example.com/paks2.json", ""))));
    lines = log.messagesWith(cached);
    QCOMPARE(lines.size(), 1);
    // The new entry's MD5 is empty, and the old one is not carried over to the new address.
    QVERIFY2(lines.first().contains(QStringLiteral("path: /paks2.json md5Configured: false")), qPrintable(lines.first()));

    // A reply without the address clears it.
    log.clear();
    runBackground(payloadScript(with(gameData(), "fileListManifest", QJsonValue::Undefined)));
    QCOMPARE(log.messagesWith(absent).size(), 1);
    log.clear();
    runBackground(payloadScript(with(gameData(), "fileListManifest", QJsonObject{{"manifestFileMd5", "x"}})));
    // This reply has no address either, but the envelope is already cleared, so the line is not
    // written a second time.
    QVERIFY(log.messagesWith(absent).isEmpty());
    QVERIFY(m_client->getUpdatePakFiles().isEmpty());
}

// Creates the application object and runs the slots in the order of their declaration. The include
// below brings in the generated meta-object code, which is needed because the Q_OBJECT class is
// defined in a source file and not in a header.
QTEST_MAIN(TestRequestSourceGameData)
#include "tst_requestsource_gamedata.moc"
