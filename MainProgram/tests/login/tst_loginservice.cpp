/*
 * Drives NxSDKLoginService through its public calls and compares the state, log lines, reports,
 * signals and requests that result. A service is made over a store, loads the stored account while
 * it is being made, and then answers from that cached copy; identity tokens come from a login
 * server double started once for the whole run. The log and the event sink are renewed around each
 * test and fill up without being handed to the service. Settings, tuning and the launcher window
 * must be in place before a service exists, and the process-wide service comes last because it
 * outlives its test.
 */
#include "Login/accountdatatuning.h"
#include "Login/logindbmanager.h"
#include "Login/loginrecordstore.h"
#include "Login/loginservice.h"
#include "Login/loginservicestatesource.h"
#include "LoginStateSource.h"

#include "ToastWidget.h"
#include "commontool/CommonSDKTools.h"
#include "groundkit_settings.h"
#include "launcher_core_settings.h"
#include "log/NxSdkTraceLogManager.h"

#include "LoginFixture.h"
#include "LoginRecordWriter.h"
#include "MessageLog.h"
#include "RecordingEventSink.h"
#include "RecordingLoginStore.h"
#include "TestEnvironment.h"
#include "TovServicePeer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QWidget>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

// The launcher's main window is found by this class name; the logout notice is shown over it.
// A stand-in of this file's own, so it never meets the real window linked in beside it.
namespace {
class VeldmakLauncher : public QWidget
{
    Q_OBJECT
public:
    VeldmakLauncher() { setGeometry(100, 100, 600, 400); }
};
} // namespace

using namespace login_fixture;

namespace {

// The same path scripts the double's next answer and looks up the requests it has received, so
// both sides must use this one constant.
const QString kIssuePath = QStringLiteral("/v3/api/v3/passport/identity-token/issue");
// init() sets this id on the LoginServer module, while kGivenTraceId is passed in by a caller.
// They differ so that a log line shows which of the two the service used.
const QString kTraceId = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kGivenTraceId = QStringLiteral("fedcba9876543210fedcba9876543210");

LoginData fixtureData()
{
    return login_fixture::account();
}

// The account of fixtureData() in its stored JSON form. expireTime is the number 0, which the
// service reads as a login without an end, so tests that use the record unchanged find it logged
// in.
QJsonObject fixtureRecord()
{
    const LoginData data = fixtureData();
    return QJsonObject{{"channelUid", data.channelUid},     {"channelName", data.channelName},
                       {"channelToken", data.channelToken}, {"expireTime", 0},
                       {"nxiToken", data.nxiToken},         {"sdkUid", data.sdkUid},
                       {"channelAppId", data.channelAppId}, {"unionid", data.unionid},
                       {"accountName", data.accountName},   {"passportId", QJsonValue(data.passportId)}};
}

// Builds the lead of a service log line: prefix("LoginOut") gives "[LoginServer|LoginOut]
// traceId=" followed by kTraceId, the id init() sets. Pass a trace id when the test hands its own
// to the service.
QString prefix(const char *step, const QString &traceId = kTraceId)
{
    return QStringLiteral("[LoginServer|%1] traceId=%2").arg(QLatin1String(step), traceId);
}

// Puts generation, state number and token on one line: generation 1, LoggedIn and "tok" give "1 1
// tok". With an empty token the text keeps its last space, as in "2 0 ", and expected values must
// carry it too. The token is filled in last, so a percent sign in it is not taken for a
// placeholder.
QString snapshotText(const IdentityTokenState &state)
{
    return QStringLiteral("%1 %2 %3").arg(state.generation).arg(int(state.loginState)).arg(state.token);
}

bool isEmpty(const LoginData &data)
{
    return sameData(data, LoginData());
}

// Keeps every report and, with each, the identity-token state the service had at that moment.
class SnapshotSink : public RecordingEventSink
{
public:
    // While this is empty, reports are recorded without a snapshot. A function set here calls into
    // a live service, so it must not be called once that service is gone.
    std::function<IdentityTokenState()> read;
    QStringList snapshots; // "<sub_category> <generation> <state> <token>"

    void track(const QString &eventName, const QHash<QString, QVariant> &params) override
    {
        // The state is read inside the report call, before the event is recorded, so a snapshot
        // shows what the service held at that step and not what it held once the whole answer was
        // handled.
        if (read)
            snapshots.append(params.value("sub_category").toString() + QLatin1Char(' ') + snapshotText(read()));
        RecordingEventSink::track(eventName, params);
    }

    // Keeps the order of arrival and any repeats, so comparing this list checks the sequence and
    // the number of reports together.
    QStringList subCategories() const
    {
        QStringList names;
        for (const Event &event : events())
            names.append(event.params.value("sub_category").toString());
        return names;
    }
};

} // namespace

// The login service: login state from the stored record, server verdicts, the identity token
// against the login server of the services double, logout and the launcher's login seam.
class TestLoginService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test pairs a function ending in _data with the test of the same name without the ending
    // and runs that test once per row, with init() and cleanup() around each row. The two names
    // must be changed together.
    void initFromHistory_data();
    void initFromHistory();
    void loginTrackId_data();
    void loginTrackId();
    void demoRecordReadsLoggedIn_data();
    void demoRecordReadsLoggedIn();
    void setLoginState_data();
    void setLoginState();
    void verdict_data();
    void verdict();
    void refusalAgainstDouble_data();
    void refusalAgainstDouble();
    void snapshotsStayConsistent();
    void workersReadTheLoadedCache();
    void madeOffTheGuiThread();
    void getLoginState_data();
    void getLoginState();
    void logout_data();
    void logout();
    void keyActionAllowed();
    void seamReachesService();
    void processServiceRegisters(); // last: the process's service stays until exit

private:
    // Leaves the real database holding just this record, or no row when the record is empty.
    void writeStoredRecord(const QJsonObject &record);
    std::unique_ptr<NxSDKLoginService> polledService(RecordingLoginStore &store);
    QStringList serviceLines() const { return m_log->lines(QStringLiteral("[LoginService]")); }
    // The double lives for the whole run and its list keeps growing, so tests take this count
    // before an action and compare the difference afterwards.
    int received() { return m_peer.received(kIssuePath).size(); }
    // The double's entry for a request also holds the token it gave out, which lets a test compare
    // the service's token with the server's side. At least one request must have arrived, because
    // last() needs a non-empty list.
    QString lastIssuedToken() { return m_peer.received(kIssuePath).last().toObject().value("token").toString(); }

    // Declared before m_peer and therefore destroyed after it: the double is started on a path
    // that belongs to this environment.
    TestEnvironment m_env;
    TovServicePeer m_peer;
    std::unique_ptr<VeldmakLauncher> m_window;
    std::unique_ptr<MessageLog> m_log;
    std::unique_ptr<SnapshotSink> m_sink;
};

// Runs once, before the first test. The double has to be started first, because the settings
// written next contain its address.
void TestLoginService::initTestCase()
{
    QVERIFY2(m_peer.start(m_env.path("double")), qPrintable(m_peer.errorText()));
    QMap<QString, QString> settings = m_peer.settings();
    // The login server origin is the double's address with an empty path; the service's requests
    // for kIssuePath then end up at the double.
    settings.insert(QStringLiteral("loginServerOrigin"), m_peer.url(QString()).toString());
    m_env.setSettings(settings);
    // Both settings modules read their values again now that the new ones are written, before a
    // test makes a service that depends on them.
    groundkit::settings::reload();
    launcher_core::settings::reload();
    CommonSDKTools::initUdid(QStringLiteral("udid-loginservice-test"));
    // Nothing here waits for a poll tick or a retry.
    AccountDataTuning tuning;
    // One hour between polls and ten minutes before a retry, both far longer than the 20-second
    // waits in the tests. Request counts therefore change only through attempts a test sets off,
    // and a pending retry stays pending long enough to be checked.
    tuning.pollIntervalMs = 3600000;
    tuning.retryDelayMs = 600000;
    AccountDataTuning::setForTesting(tuning);
    m_window = std::make_unique<VeldmakLauncher>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// The log and the sink are created before the test makes its service, since the constructor
// already writes a log line that initFromHistory() checks. Setting the trace id again gives each
// row the id that prefix() assumes.
void TestLoginService::init()
{
    NxSdkTraceLogManager::instance()->setModuleTraceId(TraceLogEnum::LogModule::LoginServer, kTraceId);
    m_log = std::make_unique<MessageLog>();
    m_sink = std::make_unique<SnapshotSink>();
}

void TestLoginService::cleanup()
{
    // These fragments must not turn up in a log line of any test. "idt-" is matched as a prefix,
    // so it covers the token "idt-held" that logout() sets. A test that gives the service another
    // secret value should have it added here.
    const QStringList secrets{kChannelToken, kNxiToken, QStringLiteral("idt-"), QStringLiteral("demo-channel-token"),
                              QStringLiteral("demo-nxi-token")};
    // The scan has to come before m_log is reset, while the lines of the finished test are still
    // held.
    for (const QString &secret : secrets)
        QVERIFY2(!m_log->contains(secret), qPrintable(QStringLiteral("a log line shows %1").arg(secret)));
    m_sink.reset();
    m_log.reset();
    // A source installed by a test refers to a service that is local to that test. Removing it
    // keeps the next test's reports from going through a service that no longer exists.
    LoginStateSource::install(nullptr);
    // The toast is one shared instance, so a notice left showing would carry over into the next
    // test.
    kite_components::ToastWidget::instance()->hideToast();
}

void TestLoginService::writeStoredRecord(const QJsonObject &record)
{
    // Clearing first drops the row of an earlier test, which would otherwise remain when the given
    // record is empty.
    QVERIFY(LoginDbManager::instance().clear());
    if (!record.isEmpty()) {
        QString error;
        QVERIFY2(writeLoginRecord(record, &error), qPrintable(error));
    }
}

// A service over store, logged in with a first identity token from the double.
std::unique_ptr<NxSDKLoginService> TestLoginService::polledService(RecordingLoginStore &store)
{
    // The record has to be in the store before the service is made, because the constructor loads
    // it.
    store.setRecord(fixtureData());
    auto service = std::make_unique<NxSDKLoginService>(collaborators(store));
    service->StartIdentityTokenPolling();
    // Storing the first token moves the generation from 0 to 1. The answer is reported before its
    // token is stored, so once a token can be read the reports of this first attempt are already
    // in the sink and the caller can clear them.
    const bool issued = QTest::qWaitFor([&] { return !service->ReadIdentityTokenState().token.isEmpty(); }, 20000);
    Q_UNUSED(issued) // the caller checks the token
    return service;
}

void TestLoginService::initFromHistory_data()
{
    // Each row gives expireTime in one of two ways: inside a JSON record written to the real
    // database, or as raw text placed in a recording store, which can also hold text that is not a
    // number.
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<QString>("storedExpireTime"); // not null: read through a stand-in database
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("logLine");

    const QString name = fixtureData().accountName;
    const QString notLogged = logLine("I", {"[LoginService]", prefix("GetLoginStatus_NotLogged"),
                                         " not logged in (invalid token) account name ", name});
    const QString loggedIn =
        logLine("I", {"[LoginService]", prefix("GetLoginStatus_LoggedIn"), " account name ", name});
    // The colon in this message is the full-width character U+FF1A. The expected line is compared
    // character for character, so an ordinary colon would not match.
    const auto expired = [&](qint64 value) {
        return logLine("I", {"[LoginService]", prefix("GetLoginStatus_Expired"), QStringLiteral(u" token expired\uFF1A"),
                          QString::number(value), " account name ", name});
    };
    const auto withExpire = [](const QJsonValue &value) {
        // An undefined value removes the member altogether, which keeps a record without
        // expireTime apart from one that says 0.
        QJsonObject record = fixtureRecord();
        if (value.isUndefined())
            record.remove("expireTime");
        else
            record.insert("expireTime", value);
        return record;
    };

    QTest::newRow("no row") << QJsonObject() << QString() << int(LoginState::NotLoggedIn)
                            << logLine("I", {"[LoginService]", prefix("GetLoginStatus_NotLogged"),
                                          " not logged in (invalid token) account name ", ""});
    // Text that is not a number counts as not logged in even though the account itself is
    // complete, and the account name still appears in the line.
    QTest::newRow("letters") << QJsonObject() << "abc" << int(LoginState::NotLoggedIn) << notLogged;
    // The text here is empty but not null, so the row takes the recording store. A null QString(),
    // as in the other rows, sends the test to the real database.
    QTest::newRow("empty text") << QJsonObject() << "" << int(LoginState::NotLoggedIn) << notLogged;
    // Zero and below mean that the login does not expire: -5 lies before the current time and
    // still reads as LoggedIn, and a missing member is treated the same way.
    QTest::newRow("0") << withExpire(0) << QString() << int(LoginState::LoggedIn) << loggedIn;
    QTest::newRow("-5") << withExpire(-5) << QString() << int(LoginState::LoggedIn) << loggedIn;
    QTest::newRow("no expireTime member") << withExpire(QJsonValue::Undefined) << QString()
                                          << int(LoginState::LoggedIn) << loggedIn;
    QTest::newRow("in a minute") << withExpire(double(kNowMs + 60000)) << QString() << int(LoginState::LoggedIn)
                                 << loggedIn;
    QTest::newRow("a millisecond ago") << withExpire(double(kNowMs - 1)) << QString() << int(LoginState::Expired)
                                       << expired(kNowMs - 1);
    // The boundary belongs to the expired side: kNowMs gives Expired just as kNowMs - 1 does,
    // while kNowMs + 60000 is still LoggedIn.
    QTest::newRow("now") << withExpire(double(kNowMs)) << QString() << int(LoginState::Expired) << expired(kNowMs);
}

void TestLoginService::initFromHistory()
{
    QFETCH(QJsonObject, record);
    QFETCH(QString, storedExpireTime);
    QFETCH(int, state);
    QFETCH(QString, logLine);

    RecordingLoginStore stand;
    // Wraps the real database store, so reads go through to the stored row while the number of
    // queries can still be checked.
    RecordingLoginStore database(LoginRecordStore::database());
    RecordingLoginStore *store = &database;
    if (!storedExpireTime.isNull()) {
        LoginData data = fixtureData();
        data.expireTime = storedExpireTime;
        stand.setRecord(data);
        store = &stand;
    } else {
        writeStoredRecord(record);
    }
    NxSDKLoginService service(collaborators(*store, QStringLiteral("engine-uid")));
    const IdentityTokenState snapshot = service.ReadIdentityTokenState();
    QCOMPARE(int(snapshot.loginState), state);
    // Taking the state from the stored record is no token change: the generation stays 0 and the
    // token empty, whatever state the record leads to.
    QCOMPARE(snapshot.generation, quint64(0));
    QCOMPARE(snapshot.token, QString());
    // The single line comes from the constructor, and reading the snapshot adds none. The query
    // count below holds in the same way: one read of the store while the service is made, and no
    // more.
    QCOMPARE(serviceLines(), QStringList{logLine});
    QCOMPARE(store->queries(), 1);
    QCOMPARE(m_sink->events().size(), 0);
}

// The engine's id wins over the account's sdkUid even when both exist. Without it the sdkUid
// "sdk-7788" is used, and with no stored account either the id is empty rather than an error.
void TestLoginService::loginTrackId_data()
{
    QTest::addColumn<QString>("engineText");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("trackId");
    QTest::newRow("engine system file") << "engine-uid-9" << true << "engine-uid-9";
    QTest::newRow("sdk uid") << "" << true << "sdk-7788";
    QTest::newRow("neither") << "" << false << "";
}

void TestLoginService::loginTrackId()
{
    QFETCH(QString, engineText);
    QFETCH(bool, stored);
    QFETCH(QString, trackId);
    RecordingLoginStore store;
    store.setRecord(fixtureData(), stored);
    NxSDKLoginService service(collaborators(store, engineText));
    QCOMPARE(service.getLoginTrackId(), trackId);
    // The one query is the constructor's load, so the sdkUid came from the cached account.
    QCOMPARE(store.queries(), 1);
}

void TestLoginService::demoRecordReadsLoggedIn_data()
{
    QTest::addColumn<bool>("worldFile");
    QTest::newRow("built-in account") << false;
    QTest::newRow("the demo world's accounts.json") << true;
}

// The demo account of the demo world, written by its own program on this test's roots: its
// built-in one, or the one the world's generator writes for the data roots it serves.
void TestLoginService::demoRecordReadsLoggedIn()
{
    QFETCH(bool, worldFile);
    QStringList arguments;
    if (worldFile) {
        const QString folder = m_env.path("world");
        QVERIFY(QDir().mkpath(folder));
        // The generator's folder goes to the front of Python's search path so that "import
        // account" finds its module there; the second argument is the folder it writes to.
        TestEnvironment::runPython("import sys; sys.path.insert(0, sys.argv[1]); import account; account.generate(sys.argv[2])",
                                   {TestEnvironment::peersDir() + "/world", folder});
        arguments << folder + "/accounts.json";
        QVERIFY(QFileInfo::exists(arguments.constFirst()));
    }
    // With the database emptied first, the record read back below can only be the one the tool
    // writes.
    QVERIFY(LoginDbManager::instance().clear());
    QProcess tool;
    // Another process writes the record and this one reads it back. Without an argument the tool
    // stores its built-in account, otherwise the one in the given accounts.json.
    tool.start(TestEnvironment::testBinDir() + QStringLiteral("/login_record_tool"), arguments);
    QVERIFY2(tool.waitForFinished(60000), qPrintable(tool.errorString()));
    // The exit code has a meaning only after a normal exit, so the exit status is checked first.
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());

    RecordingLoginStore database(LoginRecordStore::database());
    NxSDKLoginService service(collaborators(database));
    QCOMPARE(service.ReadIdentityTokenState().loginState, LoginState::LoggedIn);
    const LoginData data = service.GetLoginData();
    QCOMPARE(data.accountName, QStringLiteral("Demo Player"));
    // The service holds the expiry as text, and "0" is the value without an end, so the demo
    // account does not grow stale with time.
    QCOMPARE(data.expireTime, QStringLiteral("0"));
    QVERIFY(!data.channelToken.isEmpty());
    QVERIFY(!data.nxiToken.isEmpty());
    QCOMPARE(service.getLoginTrackId(), QStringLiteral("demo-sdk-uid"));
}

// Entering NotLoggedIn drops the token and raises the generation, here from 1 to 2. The other
// changes alter the state alone: Illegal keeps "1" and "tok", and going from NotLoggedIn to
// Expired stays at 2 with no token. Setting the current state again changes nothing.
void TestLoginService::setLoginState_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("after"); // generation, state and token
    // Every row starts logged in with the token "tok" of generation 1.
    QTest::newRow("to NotLoggedIn") << int(LoginState::LoggedIn) << int(LoginState::NotLoggedIn) << "2 0 ";
    QTest::newRow("to Illegal") << int(LoginState::LoggedIn) << int(LoginState::Illegal) << "1 3 tok";
    QTest::newRow("unchanged") << int(LoginState::LoggedIn) << int(LoginState::LoggedIn) << "1 1 tok";
    // The set-up call already took the generation from 1 to 2; the second, equal call must not
    // take it to 3.
    QTest::newRow("NotLoggedIn again") << int(LoginState::NotLoggedIn) << int(LoginState::NotLoggedIn) << "2 0 ";
    QTest::newRow("back from NotLoggedIn") << int(LoginState::NotLoggedIn) << int(LoginState::Expired) << "2 4 ";
}

void TestLoginService::setLoginState()
{
    QFETCH(int, before);
    QFETCH(int, state);
    QFETCH(QString, after);
    RecordingLoginStore store;
    store.setRecord(fixtureData());
    NxSDKLoginService service(collaborators(store));
    // Raises the generation from 0 to 1, the starting point that the expected texts count from.
    service.OnTokenUpdated(QStringLiteral("tok"), 7210);
    service.SetLoginState(LoginState(before));
    // The spy is attached after the set-up change, so it covers just the call under test.
    // SetLoginState() is expected to stay silent, unlike logOut(), which emits this signal.
    QSignalSpy changed(&service, &NxSDKLoginService::loginStateChanged);
    service.SetLoginState(LoginState(state));
    QCOMPARE(snapshotText(service.ReadIdentityTokenState()), after);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(m_sink->events().size(), 0);
}

// The rows fix the order of the checks. A stale generation is turned away first, even with code 0;
// then 0 is accepted, even without an account. For other codes a missing account, or one with an
// empty nxiToken, means not logged in and the answer is false. Otherwise 50 gives Illegal, 51
// gives Expired with a refresh, and 7 gives Invalid.
void TestLoginService::verdict_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("account"); // "both", "nxiToken empty", "none"
    QTest::addColumn<int>("before");
    QTest::addColumn<bool>("stale");
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("generationStep");
    QTest::addColumn<bool>("tokenKept");
    QTest::addColumn<bool>("refresh");
    QTest::addColumn<bool>("accountEvent");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("logLine"); // {gen}: the generation asked for

    const int in = int(LoginState::LoggedIn);
    const int out = int(LoginState::NotLoggedIn);
    const QString zero = "I [LoginService] ApplyRemoteVerdict code == 0";
    const QString illegal = "W [LoginService] mark illegal, generation= {gen}";
    const QString invalid = "W [LoginService] mark invalid, generation= {gen}";
    const QString expired = "I [LoginService] current generation expired, refresh now generation= {gen}";
    const auto noData = [](int code) {
        return QStringLiteral("I [LoginService] no local login data, treat as not logged in, ignore "
                              "identityCheckCode= %1 api= issue")
            .arg(code);
    };
    const auto staleLine = [](int code) {
        return QStringLiteral("I [LoginService] ignore stale verdict generation= {stale} current= {gen} code= %1")
            .arg(code);
    };

    QTest::newRow("0, account") << 0 << "both" << in << false << in << 0 << true << false << false << true << zero;
    QTest::newRow("0, no account") << 0 << "none" << in << false << in << 0 << true << false << false << true << zero;
    QTest::newRow("50") << 50 << "both" << in << false << int(LoginState::Illegal) << 0 << true << false << true
                        << true << illegal;
    QTest::newRow("51") << 51 << "both" << in << false << int(LoginState::Expired) << 0 << true << true << true
                        << true << expired;
    // The state does not change here, yet the account error is reported again and a new request
    // goes out: the refresh does not depend on a change of state.
    QTest::newRow("51 while Expired") << 51 << "both" << int(LoginState::Expired) << false
                                      << int(LoginState::Expired) << 0 << true << true << true << true << expired;
    QTest::newRow("7") << 7 << "both" << in << false << int(LoginState::Invalid) << 0 << true << false << true
                       << true << invalid;
    QTest::newRow("50 while Invalid") << 50 << "both" << int(LoginState::Invalid) << false
                                      << int(LoginState::Illegal) << 0 << true << false << true << true << illegal;
    QTest::newRow("7 while NotLoggedIn") << 7 << "both" << out << false << int(LoginState::Invalid) << 0 << true
                                         << false << true << true << invalid;
    // One missing token is enough for the account to count as absent. The service leaves LoggedIn,
    // so the generation goes up by one and the identity token is dropped, and no account error is
    // reported.
    QTest::newRow("7, nxiToken empty") << 7 << "nxiToken empty" << in << false << out << 1 << false << false
                                       << false << false << noData(7);
    QTest::newRow("51, no account") << 51 << "none" << in << false << out << 1 << false << false << false << false
                                    << noData(51);
    // The service is already logged out, so the generation does not rise again. The token counts
    // as kept because it was empty before the verdict and is empty after it.
    QTest::newRow("50, no account, NotLoggedIn") << 50 << "none" << out << false << out << 0 << true << false
                                                 << false << false << noData(50);
    QTest::newRow("stale 51") << 51 << "both" << in << true << in << 0 << true << false << false << false
                              << staleLine(51);
    QTest::newRow("stale 0") << 0 << "both" << in << true << in << 0 << true << false << false << false
                             << staleLine(0);
}

void TestLoginService::verdict()
{
    QFETCH(int, code);
    QFETCH(QString, account);
    QFETCH(int, before);
    QFETCH(bool, stale);
    QFETCH(int, after);
    QFETCH(int, generationStep);
    QFETCH(bool, tokenKept);
    QFETCH(bool, refresh);
    QFETCH(bool, accountEvent);
    QFETCH(bool, answer);
    QFETCH(QString, logLine);

    RecordingLoginStore store;
    std::unique_ptr<NxSDKLoginService> service = polledService(store);
    QVERIFY(!service->ReadIdentityTokenState().token.isEmpty());
    // The reports take the account through the launcher's login seam.
    LoginStateSource::install(std::make_shared<LoginServiceStateSource>(*service));
    // This may raise the generation, from 1 to 2 for NotLoggedIn, so the start snapshot is taken
    // after it.
    service->SetLoginState(LoginState(before));
    LoginData stored = fixtureData();
    if (account == "nxiToken empty")
        stored.nxiToken.clear();
    // The store changes after the service has loaded its cache. The rows without a usable account
    // can therefore pass only if the verdict goes back to the store instead of trusting the cached
    // copy.
    store.setRecord(stored, account != "none");

    const IdentityTokenState start = service->ReadIdentityTokenState();
    // The generation is at least 1 here, since polledService() obtained a token, so subtracting 1
    // from the unsigned value cannot wrap. A stale row asks for 0 while the service stands at 1.
    const quint64 asked = stale ? start.generation - 1 : start.generation;
    const int sent = received();
    // Cleared right before the call, so that the lists compared below hold what this verdict
    // caused and nothing from the first token or the set-up.
    m_sink->clear();
    m_log->clear();
    QCOMPARE(service->ApplyRemoteVerdict(asked, code, QStringLiteral("issue")), answer);

    const IdentityTokenState end = service->ReadIdentityTokenState();
    QCOMPARE(int(end.loginState), after);
    QCOMPARE(end.generation, start.generation + generationStep);
    QCOMPARE(end.token, tokenKept ? start.token : QString());
    QStringList expectedEvents;
    if (accountEvent)
        expectedEvents.append("launcher_api_account_error");
    if (refresh)
        expectedEvents.append("identity_token_request");
    // Read straight after the call with no wait: the account error, and then the refresh request,
    // are reported before ApplyRemoteVerdict() returns.
    QCOMPARE(m_sink->subCategories(), expectedEvents);
    if (accountEvent) {
        const QHash<QString, QVariant> params = m_sink->events().first().params;
        QCOMPARE(params.value("category").toString(), QStringLiteral("account_data"));
        QCOMPARE(params.value("err_code").toInt(), code);
        QCOMPARE(params.value("api").toString(), QStringLiteral("issue"));
        QCOMPARE(params.value("channel_uid").toString(), fixtureData().channelUid);
    }
    // Lines name the generation from before the verdict. They are compared before the refresh is
    // waited for, because its successful answer is itself applied as a verdict and adds a "code ==
    // 0" line.
    QCOMPARE(serviceLines(), QStringList{QString(logLine)
                                             .replace("{gen}", QString::number(start.generation))
                                             .replace("{stale}", QString::number(asked))});
    if (refresh) {
        // The double has the new request, and its token ends the expired state.
        QTRY_COMPARE_WITH_TIMEOUT(received(), sent + 1, 20000);
        // The double counts a request before the service has handled the answer, so the token and
        // state may be read only once nothing is in flight.
        QTRY_VERIFY_WITH_TIMEOUT(!service->identityTokenClient().IsInflight(), 20000);
        QCOMPARE(service->ReadIdentityTokenState().loginState, LoginState::LoggedIn);
        QCOMPARE(service->ReadIdentityTokenState().token, lastIssuedToken());
    } else {
        QVERIFY(!service->identityTokenClient().IsInflight());
        QCOMPARE(received(), sent);
    }
}

// Both rows expect the same five reports: a request, its refusal, the account error, a second
// request and its answer. The snapshots show when the state moves between them, and the generation
// column gives where it ends.
void TestLoginService::refusalAgainstDouble_data()
{
    QTest::addColumn<bool>("firstToken");
    QTest::addColumn<QStringList>("snapshots"); // {first}: the first token
    QTest::addColumn<QStringList>("logLines");
    QTest::addColumn<quint64>("generation");

    const QString expired = "I [LoginService] current generation expired, refresh now generation= %1";
    const QString zero = "I [LoginService] ApplyRemoteVerdict code == 0";
    // The first token stands at generation 1. The refusal drops it and moves to 2 before the
    // response is reported, hence "2 1 " with no token. The verdict then sets Expired, which is
    // state 4, and the refreshed token brings generation 3, after the last report.
    QTest::newRow("after a first token")
        << true
        << QStringList{"identity_token_request 1 1 {first}", "identity_token_respond 2 1 ",
                       "launcher_api_account_error 2 1 ", "identity_token_request 2 4 ", "identity_token_respond 2 4 "}
        << QStringList{"I [LoginService] issue rejected, clear account_data generation= 2", expired.arg(2), zero}
        << quint64(3);
    // With no token to drop, the refusal leaves the generation at 0 and writes no "clear
    // account_data" line. The verdict and the refresh follow as in the other row, and the new
    // token makes it 1.
    QTest::newRow("no token stored")
        << false
        << QStringList{"identity_token_request 0 1 ", "identity_token_respond 0 1 ", "launcher_api_account_error 0 1 ",
                       "identity_token_request 0 4 ", "identity_token_respond 0 4 "}
        << QStringList{expired.arg(0), zero} << quint64(1);
}

void TestLoginService::refusalAgainstDouble()
{
    QFETCH(bool, firstToken);
    QFETCH(QStringList, snapshots);
    QFETCH(QStringList, logLines);
    QFETCH(quint64, generation);

    RecordingLoginStore store;
    store.setRecord(fixtureData());
    NxSDKLoginService service(collaborators(store));
    QString first;
    if (firstToken) {
        service.StartIdentityTokenPolling();
        QTRY_VERIFY_WITH_TIMEOUT(!service.identityTokenClient().IsInflight(), 20000);
        first = service.ReadIdentityTokenState().token;
        QCOMPARE(first, lastIssuedToken());
    }
    // The scripted refusal answers one request. The refresh that follows it gets an ordinary
    // answer with a new token, which is why the test ends logged in.
    QVERIFY(m_peer.script({{"path", kIssuePath}, {"code", 51}, {"message", "token expired"}}));
    const int sent = received();
    m_sink->clear();
    // Set after the first token has been dealt with, so snapshots begin with the attempt under
    // test.
    m_sink->read = [&service] { return service.ReadIdentityTokenState(); };
    m_log->clear();
    // A second start only makes an attempt.
    service.StartIdentityTokenPolling();
    QTRY_COMPARE_WITH_TIMEOUT(m_sink->events().size(), 5, 20000);
    // The fifth report goes out before its token is stored, so counting reports is not enough to
    // read the final state.
    QTRY_VERIFY_WITH_TIMEOUT(!service.identityTokenClient().IsInflight(), 20000);
    m_sink->read = nullptr;

    QCOMPARE(m_sink->snapshots, QStringList(snapshots).replaceInStrings("{first}", first));
    const QList<RecordingEventSink::Event> events = m_sink->events();
    QCOMPARE(events.at(1).params.value("err_code").toInt(), 51);
    QCOMPARE(events.at(1).params.value("msg").toString(), QStringLiteral("token expired"));
    QCOMPARE(events.at(2).params.value("err_code").toInt(), 51);
    QCOMPARE(events.at(4).params.value("err_code").toInt(), 0);
    QCOMPARE(serviceLines(), logLines);
    // Two requests reached the double: the refused one and the refresh set off by the verdict.
    QCOMPARE(received(), sent + 2);
    const IdentityTokenState end = service.ReadIdentityTokenState();
    QCOMPARE(end.generation, generation);
    QCOMPARE(end.loginState, LoginState::LoggedIn);
    QCOMPARE(end.token, lastIssuedToken());
    QVERIFY(!end.token.isEmpty());
    QVERIFY(end.token != first);
}

// One thread stores tokens while others read snapshots. Token "tok-N" is stored as generation N,
// so a snapshot that mixes the parts of two updates shows up as a mismatch, and a reader that sees
// a lower number than before counts as a step backwards.
void TestLoginService::snapshotsStayConsistent()
{
    RecordingLoginStore store;
    store.setRecord(fixtureData());
    NxSDKLoginService service(collaborators(store));
    constexpr int kReaders = 4;
    constexpr int kTokens = 20000;
    std::atomic<bool> stop{false};
    std::atomic<int> ready{0};
    std::atomic<int> mismatches{0};
    std::atomic<int> backwards{0};
    std::atomic<qint64> taken{0};

    QList<QThread *> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.append(QThread::create([&] {
            quint64 last = 0;
            bool counted = false;
            while (!stop.load()) {
                const IdentityTokenState state = service.ReadIdentityTokenState();
                // Before the first update the generation is 0 and the token empty, a valid
                // snapshot that readers do meet.
                const QString expected =
                    state.generation == 0 ? QString() : QStringLiteral("tok-%1").arg(state.generation);
                if (state.token != expected)
                    ++mismatches;
                if (state.generation < last)
                    ++backwards;
                last = state.generation;
                ++taken;
                // A reader reports itself ready once, after its first complete read, so a thread
                // that has started but not yet read does not count.
                if (!counted) {
                    counted = true;
                    ++ready;
                }
            }
        }));
        readers.last()->start();
    }
    // Writing begins when all the readers are in their loops. Otherwise the updates could be over
    // before some reader had taken a snapshot.
    while (ready.load() < kReaders)
        QThread::yieldCurrentThread();
    // Each call raises the generation by one, so the loop counter and the generation stay equal,
    // up to "tok-20000" at generation 20000.
    for (int i = 1; i <= kTokens; ++i)
        service.OnTokenUpdated(QStringLiteral("tok-%1").arg(i), 7210);
    // The readers hold references to the locals of this function, so they are stopped and waited
    // for before it returns.
    stop = true;
    for (QThread *reader : readers) {
        QVERIFY(reader->wait(60000));
        delete reader;
    }
    QCOMPARE(mismatches.load(), 0);
    QCOMPARE(backwards.load(), 0);
    QVERIFY(taken.load() >= kReaders);
    QCOMPARE(snapshotText(service.ReadIdentityTokenState()), QStringLiteral("20000 1 tok-20000"));
}

// The cache is loaded on the GUI thread while the service is made; workers only copy it.
void TestLoginService::workersReadTheLoadedCache()
{
    RecordingLoginStore store;
    store.setRecord(fixtureData());
    NxSDKLoginService service(collaborators(store, QStringLiteral("engine-uid")));
    // The load is already done when the constructor returns. The same count at the end shows that
    // no worker went to the store.
    QCOMPARE(store.queries(), 1);
    std::atomic<int> wrong{0};
    QList<QThread *> workers;
    for (int i = 0; i < 4; ++i) {
        workers.append(QThread::create([&] {
            if (!sameData(service.GetLoginData(), fixtureData()))
                ++wrong;
            if (service.getLoginState(QString()) != LoginState::LoggedIn)
                ++wrong;
        }));
        workers.last()->start();
    }
    for (QThread *worker : workers) {
        QVERIFY(worker->wait(60000));
        delete worker;
    }
    QCOMPARE(wrong.load(), 0);
    QCOMPARE(store.queries(), 1);
}

// Made off the GUI thread the service says so; its load, which would have to be queued to the
// thread that waits for it, does not run.
void TestLoginService::madeOffTheGuiThread()
{
    RecordingLoginStore store;
    store.setRecord(fixtureData());
    // The data and the state start with values the test does not expect, so the checks at the end
    // pass only if the other thread has really overwritten them.
    LoginData seen = fixtureData();
    IdentityTokenState state;
    state.loginState = LoginState::Expired;
    QThread *maker = QThread::create([&] {
        NxSDKLoginService service(collaborators(store, QStringLiteral("engine-uid")));
        seen = service.GetLoginData();
        state = service.ReadIdentityTokenState();
    });
    maker->start();
    // This wait blocks the GUI thread without running its event loop, so a load queued to it could
    // not be carried out while the service exists.
    QVERIFY(maker->wait(60000));
    delete maker;
    QCOMPARE(m_log->lines("[LoginService] created off").size(), 1);
    QVERIFY(m_log->lines("[LoginService] created off").first().startsWith("C "));
    QCOMPARE(store.queries(), 0);
    QVERIFY(isEmpty(seen));
    QCOMPARE(state.loginState, LoginState::NotLoggedIn);
}

void TestLoginService::getLoginState_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("traceId");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("logLine");

    const LoginData data = fixtureData();
    // The account fields in the order the line prints them. The tokens are not among them, in
    // keeping with the scan in cleanup().
    const auto fields = [](const LoginData &d) {
        return QStringList{" get login status, account name ", d.accountName, "channelUid =", d.channelUid,
                           "expireTime =", d.expireTime, "sdkUid =", d.sdkUid, "channelName =", d.channelName};
    };
    QTest::newRow("fresh machine") << false << QString() << int(LoginState::NotLoggedIn)
                                   << logLine("I", QStringList{"[LoginService]", prefix("GetLoginStatus")}
                                                    + fields(LoginData()));
    QTest::newRow("logged in") << true << QString() << int(LoginState::LoggedIn)
                               << logLine("I", QStringList{"[LoginService]", prefix("GetLoginStatus")} + fields(data));
    // A trace id given by the caller takes the place of the module's own; with an empty one the
    // line falls back to the id from init().
    QTest::newRow("given trace id") << true << kGivenTraceId << int(LoginState::LoggedIn)
                                    << logLine("I", QStringList{"[LoginService]", prefix("GetLoginStatus", kGivenTraceId)}
                                                     + fields(data));
}

void TestLoginService::getLoginState()
{
    QFETCH(bool, stored);
    QFETCH(QString, traceId);
    QFETCH(int, state);
    QFETCH(QString, logLine);
    RecordingLoginStore store;
    store.setRecord(fixtureData(), stored);
    NxSDKLoginService service(collaborators(store, QStringLiteral("engine-uid")));
    // Removes the line the constructor wrote, leaving the one that getLoginState() adds.
    m_log->clear();
    QCOMPARE(int(service.getLoginState(traceId)), state);
    QCOMPARE(serviceLines(), QStringList{logLine});
    QCOMPARE(store.queries(), 1);
}

void TestLoginService::logout_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<bool>("showTip");
    QTest::newRow("logged in, with the tip") << true << true;
    QTest::newRow("already logged out") << false << true;
    QTest::newRow("tip off") << true << false;
}

void TestLoginService::logout()
{
    QFETCH(bool, loggedIn);
    QFETCH(bool, showTip);
    writeStoredRecord(loggedIn ? fixtureRecord() : QJsonObject());
    RecordingLoginStore database(LoginRecordStore::database());
    NxSDKLoginService service(collaborators(database, QStringLiteral("engine-uid")));
    if (loggedIn) {
        // A failed attempt leaves a retry pending, which logout stops.
        QVERIFY(m_peer.script({{"path", kIssuePath}, {"status", 500}}));
        service.StartIdentityTokenPolling();
        QTRY_VERIFY_WITH_TIMEOUT(service.identityTokenClient().IsRetryPending(), 20000);
        // The failed attempt brought no token, so one is set by hand. It takes the generation to 1
        // and gives logOut() something to drop, which makes it 2.
        service.OnTokenUpdated(QStringLiteral("idt-held"), 7210);
    } else {
        // A first logout without the notice puts the service in the state this row needs. It
        // clears the store once, which is why two clears are expected below.
        service.logOut(QString(), false);
    }
    kite_components::ToastWidget *toast = kite_components::ToastWidget::instance();
    // The shared toast is hidden first, so that finding it shown afterwards is due to the call
    // under test.
    toast->hideToast();
    const IdentityTokenState before = service.ReadIdentityTokenState();
    // Attached after any earlier logout, so the count covers the second call alone.
    QSignalSpy changed(&service, &NxSDKLoginService::loginStateChanged);
    const int queries = database.queries();
    m_sink->clear();
    m_log->clear();

    service.logOut(QString(), showTip);

    QString json;
    QVERIFY(!LoginDbManager::instance().queryJson(json));
    QVERIFY(isEmpty(service.GetLoginData()));
    // The empty account was read from the cache: logging out clears the cached copy as well as the
    // row and does not query the store again.
    QCOMPARE(database.queries(), queries);
    QCOMPARE(database.clears(), loggedIn ? 1 : 2);
    QCOMPARE(toast->isShow(), showTip);
    if (showTip) {
        // The notice must have been given the launcher window as its parent, which shows that the
        // window was found.
        QCOMPARE(toast->parentWidget(), m_window.get());
        QStringList texts;
        for (const QLabel *label : toast->findChildren<QLabel *>())
            texts.append(label->text());
        QVERIFY2(texts.contains("nx_login_logout_successed"), qPrintable(texts.join('|')));
    }
    QVERIFY(!service.identityTokenClient().IsRetryPending());
    QVERIFY(!service.identityTokenClient().IsInflight());
    const IdentityTokenState after = service.ReadIdentityTokenState();
    QCOMPARE(after.loginState, LoginState::NotLoggedIn);
    // Logging out twice does not raise the generation twice: it goes up by one from LoggedIn and
    // stays the same when already logged out.
    QCOMPARE(after.generation, before.generation + (loggedIn ? 1 : 0));
    QCOMPARE(after.token, QString());
    // The signal is emitted even if the service was logged out before, so listeners have to accept
    // a repeated NotLoggedIn. The user id that comes with it is empty.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(0).value<LoginState>(), LoginState::NotLoggedIn);
    QCOMPARE(changed.first().at(1).toString(), QString());
    QCOMPARE(serviceLines(), QStringList{logLine("I", {"[LoginService]", prefix("LoginOut"), "logOut"})});
    QVERIFY(m_log->lines("[AccountData]").contains("I [AccountData] cleared inflight"));
    QCOMPARE(m_sink->events().size(), 0);
}

// The check lets an action through although no account has been stored, and it accepts a null
// widget, an empty trace id and an empty action name. It reports nothing itself.
void TestLoginService::keyActionAllowed()
{
    RecordingLoginStore store;
    NxSDKLoginService service(collaborators(store, QStringLiteral("engine-uid")));
    QWidget widget;
    QVERIFY(service.CheckKeyActionAllowed(QString(), QStringLiteral("repair_game"), nullptr));
    QVERIFY(service.CheckKeyActionAllowed(kGivenTraceId, QString(), &widget));
    QCOMPARE(m_sink->events().size(), 0);
}

// Everything the launcher asks of its login seam reaches the service behind it.
void TestLoginService::seamReachesService()
{
    RecordingLoginStore store;
    store.setRecord(fixtureData());
    NxSDKLoginService service(collaborators(store, QStringLiteral("engine-uid-3")));
    LoginStateSource::install(std::make_shared<LoginServiceStateSource>(service));
    const std::shared_ptr<LoginStateSource> source = LoginStateSource::current();

    QVERIFY(sameData(source->loginData(), fixtureData()));
    QCOMPARE(source->loginTrackId(), QStringLiteral("engine-uid-3"));
    QCOMPARE(source->loginState(QString()), LoginState::LoggedIn);

    const int sent = received();
    source->startIdentityTokenPolling();
    QTRY_VERIFY_WITH_TIMEOUT(!service.identityTokenClient().IsInflight(), 20000);
    // One start through the seam leads to exactly one request.
    QCOMPARE(received(), sent + 1);
    QCOMPARE(snapshotText(source->identityTokenState()), snapshotText(service.ReadIdentityTokenState()));
    QCOMPARE(source->identityTokenState().token, lastIssuedToken());
    // The reports take the account from the seam.
    const RecordingEventSink::Event request = m_sink->events().first();
    QCOMPARE(request.params.value("sub_category").toString(), QStringLiteral("identity_token_request"));
    QCOMPARE(request.params.value("passport_id").toLongLong(), fixtureData().passportId);
    QCOMPARE(request.params.value("union_id").toString(), fixtureData().unionid);

    int continued = 0;
    m_sink->clear();
    // The callback runs before the call returns, so the counter can be read at once. The action's
    // name is what appears as sub_category in the single report.
    source->keyActionLoginCheck(nullptr, QStringLiteral("locate_game"), [&] { ++continued; }, nullptr, QString());
    QCOMPARE(continued, 1);
    QCOMPARE(m_sink->subCategories(), QStringList{"locate_game"});

    QObject context;
    QList<QPair<int, QString>> changes;
    // The context object has to live as long as the changes are to be received. The list is read
    // directly after logOut(), so the notification arrives within that call and not through the
    // event loop.
    QVERIFY(source->onLoginStateChanged(&context, [&](LoginState state, const QString &userId) {
        changes.append({int(state), userId});
    }));
    source->logOut(QString(), false);
    QCOMPARE(changes, (QList<QPair<int, QString>>{{0, QString()}}));
    QCOMPARE(service.ReadIdentityTokenState().loginState, LoginState::NotLoggedIn);
    QCOMPARE(store.clears(), 1);
    QVERIFY(isEmpty(source->loginData()));
}

void TestLoginService::processServiceRegisters()
{
    // The row is written before the registration, since the process's service loads its account
    // when it is made.
    writeStoredRecord(fixtureRecord());
    LoginServiceStateSource::registerProcessService();
    const std::shared_ptr<LoginStateSource> source = LoginStateSource::current();
    // Checks that the installed source is the one backed by the service, not another
    // implementation of the same interface.
    QVERIFY(dynamic_cast<LoginServiceStateSource *>(source.get()));
    QCOMPARE(source->loginState(QString()), LoginState::LoggedIn);
    // Without an engine id the track id falls back to the account's sdkUid, as in loginTrackId().
    QCOMPARE(source->loginTrackId(), fixtureData().sdkUid);
    QCOMPARE(source->loginData().accountName, fixtureData().accountName);
    QCOMPARE(&NxSDKLoginService::instance(), &NxSDKLoginService::instance());
    // The service was made on the GUI thread, so it could load its account and had no reason for
    // the line that madeOffTheGuiThread() expects.
    QCOMPARE(m_log->lines("[LoginService] created off").size(), 0);
}

// The launcher window and the toast are widgets and need the application object this macro
// creates. The moc output is included below it because the Q_OBJECT classes are declared in a
// source file and not in a header.
QTEST_MAIN(TestLoginService)
#include "tst_loginservice.moc"
