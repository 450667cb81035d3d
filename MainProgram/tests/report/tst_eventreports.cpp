/*
 * Calls the report functions one at a time and compares the event that reaches a recording sink
 * with an expected name and parameter hash, value types included. The data functions fill rows
 * with a lambda that makes the call, the event name and the hash; checkOneReport runs the lambda
 * and lets difference() do the comparison. Before each test and row a new sink and new fake login
 * and game sources are put in place, and afterwards they are removed. The login session id
 * outlives a single test and is random, so expected rows carry a marker for it and its form is
 * checked instead of its value.
 */
#include "Report/AppLifecycleReports.h"
#include "Report/DownloadEventReports.h"
#include "Report/GameInstallEventReports.h"
#include "Report/HomeEventReports.h"
#include "Report/InstallerEventReports.h"
#include "Report/LoginEventReports.h"
#include "Report/SdkServerEventReports.h"
#include "Report/SettingsEventReports.h"
#include "Report/UnloadEventReports.h"
#include "Report/UpdateEventReports.h"

#include "FakeGameStateSource.h"
#include "FakeLoginStateSource.h"
#include "RecordingEventSink.h"

#include <QRegularExpression>
#include <QtTest>

#include <functional>
#include <memory>

using Call = std::function<void()>;
// Lets a std::function be a column type in the test tables. The macro has to stand outside any
// namespace, which is why the alias is declared up here.
Q_DECLARE_METATYPE(Call)

namespace {

using Params = QHash<QString, QVariant>;

// Stands for the login session id in an expected row: any UUID text without braces.
const QString kAnySessionId = QStringLiteral("<any session id>");

// The variant holds a QString. text("") is a valid variant with an empty string, which
// difference() keeps apart from an invalid QVariant().
QVariant text(const char *value)
{
    return QVariant(QString::fromUtf8(value));
}

// Takes base by value and overwrites it key by key, so on a shared key the value from extra wins
// and the caller's hash stays as it was.
Params merged(Params base, const Params &extra)
{
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

// Builds the two keys that most events share. categorised("home", "explore") gives exactly
// category and sub_category, and extra adds the rest.
Params categorised(const char *category, const char *subCategory, const Params &extra = {})
{
    return merged({{"category", text(category)}, {"sub_category", text(subCategory)}}, extra);
}

// Lifecycle events carry an int load_step and a fixed category but no sub_category, so
// categorised() does not fit them.
Params lifecycle(int loadStep, const Params &extra = {})
{
    return merged({{"load_step", QVariant(loadStep)}, {"category", text("lifecycle")}}, extra);
}

// The account of the logged-in player that init() gives the fake login service.
Params account()
{
    // 4294967301 is 2^32 + 5, so an id squeezed into 32 bits would come out as 5 and fail. The
    // explicit qint64 matters because difference() compares types too.
    return {{"passport_id", QVariant::fromValue<qint64>(4294967301LL)},
            {"union_id", text("union-42")},
            {"channel_name", text("steam")},
            {"channel_uid", text("cu-9")},
            {"login_sessionid", kAnySessionId},
            {"login_platform", text("vg")}};
}

// Adds the six account keys to a categorised event. A login event without extras therefore has
// eight keys.
Params login(const char *category, const char *subCategory, const Params &extra = {})
{
    return merged(account(), categorised(category, subCategory, extra));
}

// The type has to be QString: a QUuid variant would convert to text but is refused. The pattern
// wants lower-case hex in groups of 8, 4, 4, 4 and 12.
bool isSessionId(const QVariant &value)
{
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return value.metaType() == QMetaType::fromType<QString>() && form.match(value.toString()).hasMatch();
}

// Puts the type in front of the value, so a failure between an int and a qint64 of the same number
// can be read. An invalid variant has no type name and prints as "invalid()".
QString describe(const QVariant &value)
{
    return QStringLiteral("%1(%2)").arg(QString::fromLatin1(value.metaType().name() ? value.metaType().name() : "invalid"),
                                        value.toString());
}

// Empty when the two hashes have the same keys and each value the same type and value.
QString difference(const Params &actual, const Params &expected)
{
    // QHash has no defined order, so the keys are sorted before they are compared and printed.
    QStringList actualKeys = actual.keys();
    QStringList expectedKeys = expected.keys();
    actualKeys.sort();
    expectedKeys.sort();
    // Comparing the key sets first separates a key that is absent from a key that is present with
    // an invalid value. value() would return an invalid QVariant for both.
    if (actualKeys != expectedKeys)
        return QStringLiteral("keys %1, expected %2").arg(actualKeys.join(','), expectedKeys.join(','));
    for (const QString &key : expectedKeys) {
        const QVariant &want = expected.value(key);
        const QVariant &got = actual.value(key);
        // The marker is replaced by a check of the form, since the id differs from run to run.
        if (want == QVariant(kAnySessionId)) {
            if (!isSessionId(got))
                return QStringLiteral("%1 is %2, not a session id").arg(key, describe(got));
            continue;
        }
        // QVariant equality converts between number types, so an int 5120 equals a qint64 5120.
        // The type check is what catches a parameter that changed its type.
        if (got.metaType() != want.metaType() || got != want)
            return QStringLiteral("%1 is %2, expected %3").arg(key, describe(got), describe(want));
    }
    return {};
}

// The names must match the QFETCH calls in checkOneReport, and the order must match the values
// that row() streams.
void addColumns()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("eventName");
    // Needs no metatype declaration of its own, because QHash<QString, QVariant> is a type Qt
    // already knows.
    QTest::addColumn<Params>("expected");
}

// The call is stored, not made, here. It runs later, when init() has prepared the sink and the
// fakes for that row.
void row(const char *name, Call call, const char *eventName, const Params &expected)
{
    QTest::newRow(name) << std::move(call) << QString::fromUtf8(eventName) << expected;
}

} // namespace

// Every report function: its event name and its exact parameters, value types included.
class TestEventReports : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and again before each data row, so a row starts with no
    // recorded events.
    void init();
    void cleanup();

    // First, so that the process has made no session id yet.
    void loginSessionIdIsKeptUntilReset();

    void lifecycleReports_data();
    void lifecycleReports();
    void onExitReportTakesTheExitPath();
    void loginReports_data();
    void loginReports();
    void loginReportsWithoutLogin_data();
    void loginReportsWithoutLogin();
    void transferReports_data();
    void transferReports();
    void serverSettingsHomeReports_data();
    void serverSettingsHomeReports();

    void appendLoginEventParamsReadsTheLoginOnce();
    void homeParamsReplaceCategoryAndSubCategory();
    void unloadProgressWithoutGameState();

private:
    // Kept out of the slots because QtTest would run a slot as a test of its own, with no row to
    // fetch from.
    void checkOneReport();

    std::unique_ptr<RecordingEventSink> m_sink;
    // Held here as well as by the installed source, so that a test can ask the fake how often it
    // was read.
    std::shared_ptr<FakeLoginStateSource> m_login;
    std::shared_ptr<FakeGameStateSource> m_game;
};

void TestEventReports::init()
{
    // Constructing the sink is the one step needed to receive events; unlike the two sources it
    // has no install call.
    m_sink = std::make_unique<RecordingEventSink>();
    m_login = std::make_shared<FakeLoginStateSource>();
    LoginData login;
    // These values must stay equal to those in account(), which the expected login rows are built
    // from.
    login.passportId = 4294967301LL;
    login.unionid = QStringLiteral("union-42");
    login.channelName = QStringLiteral("steam");
    login.channelUid = QStringLiteral("cu-9");
    m_login->setLoginData(login);
    LoginStateSource::install(m_login);
    m_game = std::make_shared<FakeGameStateSource>();
    // The unload rows expect these four strings, in this order, as game_version, update_version,
    // install_date and last_play_date.
    m_game->setState({"1.0.3", "1.0.4", "2026-03-01 10:00:00", "2026-03-02 21:15:00"});
    GameStateSource::install(m_game);
}

void TestEventReports::cleanup()
{
    // A null source means that no service is installed, the same state loginReportsWithoutLogin
    // sets up on purpose.
    LoginStateSource::install(nullptr);
    GameStateSource::install(nullptr);
    m_sink.reset();
}

// Shared body of the table tests. It has to be called from a test with a matching data function. A
// failed check returns from this helper alone, so the calling test goes on with its next
// statement.
void TestEventReports::checkOneReport()
{
    QFETCH(Call, call);
    QFETCH(QString, eventName);
    QFETCH(Params, expected);
    call();
    const QList<RecordingEventSink::Event> events = m_sink->events();
    // Exactly one event is allowed: a function that reports twice or not at all fails here, before
    // first() is used.
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().name, eventName);
    const QString mismatch = difference(events.first().params, expected);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

// Four reports with one reset in the middle: the first two share an id, and the last two share a
// different one.
void TestEventReports::loginSessionIdIsKeptUntilReset()
{
    reportLoginDialogExplore();
    reportLoginDialogClickGetcode();
    // Sends no event itself, as the count of four below confirms, but makes the next login report
    // carry a new id.
    resetLoginSessionId();
    reportInteractionLoginClickTopLoginBtn();
    reportLoginRequestSafeCodeRequest(0);
    const QList<RecordingEventSink::Event> events = m_sink->events();
    QCOMPARE(events.size(), 4);
    QStringList ids;
    for (const RecordingEventSink::Event &event : events) {
        const QVariant id = event.params.value("login_sessionid");
        QVERIFY2(isSessionId(id), qPrintable(describe(id)));
        // The $ in the pattern also matches before a final newline. 32 hex digits and 4 dashes
        // make 36, so the length rules that out.
        QCOMPARE(id.toString().size(), 36);
        ids.append(id.toString());
    }
    QCOMPARE(ids.at(1), ids.at(0));
    // Just this comparison shows that the reset had an effect; the other two would hold with one
    // id throughout.
    QVERIFY(ids.at(2) != ids.at(0));
    QCOMPARE(ids.at(3), ids.at(2));
}

void TestEventReports::lifecycleReports_data()
{
    addColumns();
    // The step goes in as an int, not as text.
    row("load step", [] { reportAppLifecycleLoadStep(5); }, "app_lifecycle", lifecycle(5));
    row("load step with source", [] { reportAppLifecycleLoadStepSource(1, "3"); }, "app_lifecycle",
        lifecycle(1, {{"source", text("3")}}));
    // An empty source is sent as empty text. The two calls differ in their key sets, so a report
    // with no source is the plain load step above.
    row("empty source is written", [] { reportAppLifecycleLoadStepSource(10, ""); }, "app_lifecycle",
        lifecycle(10, {{"source", text("")}}));
    // The login type stays text even when it looks like a number.
    row("load step with login type", [] { reportAppLifecycleLoadStepLoginType(200, "0"); }, "app_lifecycle",
        lifecycle(200, {{"login_type", text("0")}}));
    row("load step with update version", [] { reportAppLifecycleLoadStepUpdateVersion(35, "1.2.9.2400"); },
        "app_lifecycle", lifecycle(35, {{"update_version", text("1.2.9.2400")}}));
    // The version follows the same rule as the source: empty text is written, not left out.
    row("empty update version is written", [] { reportAppLifecycleLoadStepUpdateVersion(35, ""); }, "app_lifecycle",
        lifecycle(35, {{"update_version", text("")}}));
}

void TestEventReports::lifecycleReports()
{
    checkOneReport();
    // Ordinary lifecycle reports must not use the exit path, which onExitReportTakesTheExitPath
    // covers.
    QVERIFY(!m_sink->last().onExit);
}

void TestEventReports::onExitReportTakesTheExitPath()
{
    // Checked by hand rather than through checkOneReport, which needs a data row.
    reportAppLifecycleLoadStepOnExit(300);
    const QList<RecordingEventSink::Event> events = m_sink->events();
    QCOMPARE(events.size(), 1);
    // The name and parameters are those of an ordinary load step; this flag is the difference.
    QVERIFY(events.first().onExit);
    QCOMPARE(events.first().name, QStringLiteral("app_lifecycle"));
    const QString mismatch = difference(events.first().params, lifecycle(300));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

// The expected hashes are built with login(), so each row also checks the six account keys against
// the fake login from init(). These rows are used a second time by loginReportsWithoutLogin.
void TestEventReports::loginReports_data()
{
    addColumns();
    // Account data.
    row("api account error", [] { reportAccountDataLauncherApiAccountError(40102, "issue"); }, "sdk_login",
        login("account_data", "launcher_api_account_error", {{"err_code", 40102}, {"api", text("issue")}}));
    row("identity token request", [] { reportAccountDataIdentityTokenRequest(); }, "sdk_login",
        login("account_data", "identity_token_request"));
    // A code of 0 is a real value and is written like any other.
    row("identity token respond", [] { reportAccountDataIdentityTokenRespond(0, "ok"); }, "sdk_login",
        login("account_data", "identity_token_respond", {{"err_code", 0}, {"msg", text("ok")}}));
    // Login requests.
    row("bind device request", [] { reportLoginRequestBindDeviceRequest(0); }, "sdk_login",
        login("login_request", "bindDevice", {{"request_code", 0}}));
    // The sub-category is the request's own name in camel case, while dialog events use lower case
    // with underscores.
    row("check account request", [] { reportLoginRequestCheckAccountRequest(0); }, "sdk_login",
        login("login_request", "checkAccount", {{"request_code", 0}}));
    row("safe code request", [] { reportLoginRequestSafeCodeRequest(3); }, "sdk_login",
        login("login_request", "safeCode", {{"request_code", 3}}));
    row("safe login request", [] { reportLoginRequestSafeLoginRequest(2); }, "sdk_login",
        login("login_request", "safeLogin", {{"request_code", 2}}));
    // Request and result share the sub-category bindDevice. What tells them apart is the keys:
    // request_code for the request, err_code and result for the outcome.
    row("bind device result", [] { reportLoginRequestBindDeviceResult(-1, "fail", "Connection refused"); },
        "sdk_login",
        login("login_request", "bindDevice",
              {{"err_code", -1}, {"result", text("fail")}, {"msg", text("Connection refused")}}));
    // This variant leaves the msg key out, which is not the same as an empty msg.
    row("bind device result without msg", [] { reportLoginRequestBindDeviceResultNoMsg(0, "success"); }, "sdk_login",
        login("login_request", "bindDevice", {{"err_code", 0}, {"result", text("success")}}));
    // Here the empty msg is written, because the function with a message parameter does not filter
    // it.
    row("check account result", [] { reportLoginRequestCheckAccountResult(1003, "fail", ""); }, "sdk_login",
        login("login_request", "checkAccount", {{"err_code", 1003}, {"result", text("fail")}, {"msg", text("")}}));
    // Both err_code and account_status are ints, and the two arguments must not be swapped: 0
    // belongs to the first and 101 to the second.
    row("check account status", [] { reportLoginRequestCheckAccountStatus(0, "success", 101, "not bound"); },
        "sdk_login",
        login("login_request", "checkAccount",
              {{"err_code", 0}, {"result", text("success")}, {"account_status", 101}, {"msg", text("not bound")}}));
    row("check account status without msg", [] { reportLoginRequestCheckAccountStatusNoMsg(0, "success", 7); },
        "sdk_login",
        login("login_request", "checkAccount", {{"err_code", 0}, {"result", text("success")}, {"account_status", 7}}));
    row("safe code result", [] { reportLoginRequestSafeCodeResult(-1, "fail", "Host unreachable"); }, "sdk_login",
        login("login_request", "safeCode",
              {{"err_code", -1}, {"result", text("fail")}, {"msg", text("Host unreachable")}}));
    // A large negative code has to arrive unchanged as an int.
    row("safe login result", [] { reportLoginRequestSafeLoginResult(-32768, "fail", "bad"); }, "sdk_login",
        login("login_request", "safeLogin", {{"err_code", -32768}, {"result", text("fail")}, {"msg", text("bad")}}));
    // Login dialog.
    row("dialog explore", [] { reportLoginDialogExplore(); }, "sdk_login", login("login_dialog", "explore"));
    row("dialog x", [] { reportLoginDialogClickX(); }, "sdk_login", login("login_dialog", "click_x"));
    row("dialog login button", [] { reportLoginDialogClickLoginBtn(); }, "sdk_login",
        login("login_dialog", "click_login_btn"));
    // "getcode" is a single word in the sub-category, as in the function name.
    row("dialog get code", [] { reportLoginDialogClickGetcode(); }, "sdk_login", login("login_dialog", "click_getcode"));
    row("dialog forget password", [] { reportLoginDialogClickForgetPassword(); }, "sdk_login",
        login("login_dialog", "click_forget_password"));
    row("dialog register", [] { reportLoginDialogClickRegister(); }, "sdk_login",
        login("login_dialog", "click_register"));
    row("dialog account clear", [] { reportLoginDialogClickAccountClear(); }, "sdk_login",
        login("login_dialog", "click_account_clear"));
    row("dialog code clear", [] { reportLoginDialogClickCodeClear(); }, "sdk_login",
        login("login_dialog", "click_code_clear"));
    row("dialog password clear", [] { reportLoginDialogClickPasswordClear(); }, "sdk_login",
        login("login_dialog", "click_password_clear"));
    // The switch state is passed on as the text "1", not as a bool or int.
    row("dialog password display", [] { reportLoginDialogClickPasswordDisplay("1"); }, "sdk_login",
        login("login_dialog", "click_password_display", {{"display_password", text("1")}}));
    // The state has its own key here, agree_protocol, where the password row uses
    // display_password.
    row("dialog protocol", [] { reportLoginDialogClickProtocol("0"); }, "sdk_login",
        login("login_dialog", "click_protocol", {{"agree_protocol", text("0")}}));
    // The spelling "privace" is part of the reported string and has to match exactly.
    row("dialog privacy link", [] { reportLoginDialogClickProtocolPrivace(); }, "sdk_login",
        login("login_dialog", "click_protocol_privace"));
    row("dialog terms link", [] { reportLoginDialogClickProtocolUser(); }, "sdk_login",
        login("login_dialog", "click_protocol_user"));
    row("dialog select history", [] { reportLoginDialogSelectHistoryAccount(); }, "sdk_login",
        login("login_dialog", "select_history_account"));
    row("dialog delete history", [] { reportLoginDialogDelHistoryAccount(); }, "sdk_login",
        login("login_dialog", "del_history_account"));
    // Device binding.
    row("bind explore", [] { reportBindAccountDialogExplore(); }, "sdk_login", login("bind_account_dialog", "explore"));
    row("bind confirm", [] { reportBindAccountDialogClickConfirm(); }, "sdk_login",
        login("bind_account_dialog", "click_confirm"));
    row("bind cancel", [] { reportBindAccountDialogClickCancel(); }, "sdk_login",
        login("bind_account_dialog", "click_cancel"));
    // Three dialogs and two panels report click_x, so the category is what identifies the window.
    row("bind x", [] { reportBindAccountDialogClickX(); }, "sdk_login", login("bind_account_dialog", "click_x"));
    // Logout.
    row("logout explore", [] { reportLogoutDialogExplore(); }, "sdk_login", login("logout_dialog", "explore"));
    row("logout confirm", [] { reportLogoutDialogClickConfirm(); }, "sdk_login",
        login("logout_dialog", "click_confirm"));
    row("logout cancel", [] { reportLogoutDialogClickCancel(); }, "sdk_login", login("logout_dialog", "click_cancel"));
    row("logout x", [] { reportLogoutDialogClickX(); }, "sdk_login", login("logout_dialog", "click_x"));
    // Top bar.
    row("top login button", [] { reportInteractionLoginClickTopLoginBtn(); }, "sdk_login",
        login("interaction_login", "click_top_login_btn"));
    // Top bar events share one category, interaction_login, and differ in the sub-category alone.
    row("switch account", [] { reportInteractionLoginClickSwitchAccount(); }, "sdk_login",
        login("interaction_login", "click_switch_account"));
    row("logout entry", [] { reportInteractionLoginClickLogout(); }, "sdk_login",
        login("interaction_login", "click_logout"));
    // Others.
    row("key action", [] { reportKeyAction("locate_game"); }, "sdk_login", login("key_action", "locate_game"));
    // The status is carried by the sub-category, in this mixed case, and not by a parameter.
    row("logged in at start", [] { reportStartLoginStatusLoggedIn(); }, "sdk_login",
        login("start_login_status", "LoggedIn"));
    row("not logged in at start", [] { reportStartLoginStatusNotLoggedIn(); }, "sdk_login",
        login("start_login_status", "NotLoggedIn"));
}

void TestEventReports::loginReports()
{
    checkOneReport();
}

void TestEventReports::loginReportsWithoutLogin_data()
{
    // Reuses the rows for their calls. The test does not fetch the expected hashes, as those hold
    // the logged-in account.
    loginReports_data();
}

// With no login service the six account keys are still there, holding the empty record.
void TestEventReports::loginReportsWithoutLogin()
{
    QFETCH(Call, call);
    // Undoes what init() installed. It has to happen before call(), because the report reads the
    // login at that moment.
    LoginStateSource::install(nullptr);
    call();
    QCOMPARE(m_sink->events().size(), 1);
    const Params params = m_sink->last().params;
    QCOMPARE(m_sink->last().name, QStringLiteral("sdk_login"));
    // The id is 0 as a qint64: the type stays the same without a login, and a plain int 0 would
    // fail.
    const Params expected{{"passport_id", QVariant::fromValue<qint64>(0)},
                          {"union_id", text("")},
                          {"channel_name", text("")},
                          {"channel_uid", text("")},
                          {"login_sessionid", kAnySessionId},
                          {"login_platform", text("vg")}};
    // difference() demands equal key sets, and the event also has its category keys and extras.
    // The six account keys are therefore copied out and compared alone.
    Params accountPart;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // Checked before value(), which would return an invalid variant for a missing key and hide
        // the reason for the failure.
        QVERIFY2(params.contains(it.key()), qPrintable(it.key()));
        accountPart.insert(it.key(), params.value(it.key()));
    }
    const QString mismatch = difference(accountPart, expected);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void TestEventReports::transferReports_data()
{
    addColumns();
    // The two sizes are qint64 and the rank is an int. The report functions take them as QVariant
    // and have to pass the type on unchanged.
    const QVariant mib = QVariant::fromValue<qint64>(5120);
    const QVariant rank = QVariant(37);
    const QVariant received = QVariant::fromValue<qint64>(1894);
    // download
    row("cdn switch", [] { reportDownCdnErrCdnSwitch("https://cdn2.example.test/main"); }, "download",
        categorised("down_cdn_err", "cdn_switch", {{"source", text("https://cdn2.example.test/main")}}));
    // An empty address is still written, so the event keeps its source key.
    row("cdn switch without selection", [] { reportDownCdnErrCdnSwitch(""); }, "download",
        categorised("down_cdn_err", "cdn_switch", {{"source", text("")}}));
    row("install panel explore", [] { reportInstallPanelExplore(); }, "download",
        categorised("install_panel", "explore"));
    row("install panel x", [] { reportInstallPanelClickX(); }, "download", categorised("install_panel", "click_x"));
    // The shortcut choice is text, "0" here, and not a bool.
    row("install panel start", [] { reportInstallPanelClickStart("0"); }, "download",
        categorised("install_panel", "click_start", {{"shortcut", text("0")}}));
    row("location panel x", [] { reportLocationPanelClickX(); }, "download", categorised("location_panel", "click_x"));
    // An empty game version is written, so this report has the same five keys whether or not a
    // version is known.
    row("check state", [] { reportDownloadProgressCheckState("", "1.0.4", "1"); }, "download",
        categorised("download_progress", "check_state",
                    {{"game_version", text("")}, {"update_version", text("1.0.4")}, {"type", text("1")}}));
    // mib is captured by value because the lambda runs after this data function has returned and
    // its locals are gone.
    row("download start", [mib] { reportDownloadProgressDownloadStart("", "1.0.4", mib); }, "download",
        categorised("download_progress", "download_start",
                    {{"game_version", text("")}, {"update_version", text("1.0.4")}, {"size", mib}}));
    // An unknown size keeps its key with an invalid value. The rank of the pause reports below
    // follows the opposite rule.
    row("download start, size unknown", [] { reportDownloadProgressDownloadStart("", "", QVariant()); }, "download",
        categorised("download_progress", "download_start",
                    {{"game_version", text("")}, {"update_version", text("")}, {"size", QVariant()}}));
    row("download continue", [mib] { reportDownloadProgressDownloadContinue("", "1.0.4", mib); }, "download",
        categorised("download_progress", "download_continue",
                    {{"game_version", text("")}, {"update_version", text("1.0.4")}, {"size", mib}}));
    // With all values valid the event has seven keys, rank and download_size included.
    row("download pause", [=] { reportDownloadProgressDownloadPause("", "1.0.4", mib, rank, received); }, "download",
        categorised("download_progress", "download_pause",
                    {{"game_version", text("")}, {"update_version", text("1.0.4")}, {"size", mib}, {"rank", rank},
                     {"download_size", received}}));
    // Invalid rank and download_size drop their keys, which leaves five of the seven.
    row("download pause without status model",
        [mib] { reportDownloadProgressDownloadPause("", "1.0.4", mib, QVariant(), QVariant()); }, "download",
        categorised("download_progress", "download_pause",
                    {{"game_version", text("")}, {"update_version", text("1.0.4")}, {"size", mib}}));
    // The rank is passed as a plain int and becomes an int variant, so the expected value is an
    // int as well.
    row("download end failed",
        [mib] { reportDownloadProgressDownloadEnd("", "1.0.4", mib, "fail", 100, "extra failed: disk full"); },
        "download",
        categorised("download_progress", "download_end",
                    {{"game_version", text("")}, {"update_version", text("1.0.4")}, {"size", mib},
                     {"result", text("fail")}, {"rank", 100}, {"message", text("extra failed: disk full")}}));
    // An invalid rank and an empty message are both left out, while the result stays.
    row("download end installed",
        [mib] { reportDownloadProgressDownloadEnd("1.0.4", "1.0.4", mib, "success", QVariant(), ""); }, "download",
        categorised("download_progress", "download_end",
                    {{"game_version", text("1.0.4")}, {"update_version", text("1.0.4")}, {"size", mib},
                     {"result", text("success")}}));
    // Empty result and empty message are treated differently in the same call: result is written
    // as empty text and message is dropped.
    row("download end, empty result is written",
        [mib] { reportDownloadProgressDownloadEnd("", "", mib, "", QVariant(), ""); }, "download",
        categorised("download_progress", "download_end",
                    {{"game_version", text("")}, {"update_version", text("")}, {"size", mib}, {"result", text("")}}));
    // This update panel reports under the event "download". The launcher's own panel uses the same
    // category under "installer".
    row("update panel explore", [] { reportUpdatePanelExplore("1.0.3", "1.0.4"); }, "download",
        categorised("update_panel", "explore", {{"game_version", text("1.0.3")}, {"update_version", text("1.0.4")}}));
    row("update panel ok", [] { reportUpdatePanelClickOk(); }, "download", categorised("update_panel", "click_ok"));
    row("update panel x", [] { reportUpdatePanelClickX(); }, "download", categorised("update_panel", "click_x"));
    // A general form in which the caller's two arguments become category and sub-category.
    row("download event", [] { reportDownloadEvent("request", "checkgpu"); }, "download",
        categorised("request", "checkgpu"));
    row("request callback, network error", [] { reportRequestCallback("launcher_update", 96, 3); }, "download",
        categorised("request_callback", "launcher_update", {{"code", 96}, {"qt_code", 3}}));
    // An invalid qt_code drops its key, while a code of 0 is written.
    row("request callback without qt code", [] { reportRequestCallback("data_download_game", 0, QVariant()); },
        "download", categorised("request_callback", "data_download_game", {{"code", 0}}));
    // An invalid code keeps its key and an invalid qt_code does not, so just one of the two ends
    // up in the event.
    row("request callback, code unknown", [] { reportRequestCallback("checkgpu", QVariant(), QVariant()); },
        "download", categorised("request_callback", "checkgpu", {{"code", QVariant()}}));
    // game_install
    row("game install", [] { reportGameInstallEvent("game_progress", "install_unzip_start"); }, "game_install",
        categorised("game_progress", "install_unzip_start"));
    row("game install with message", [] { reportGameInstallEventWithMessage("game_progress", "install_unzip_end", "fail"); },
        "game_install", categorised("game_progress", "install_unzip_end", {{"message", text("fail")}}));
    // The message is written even when empty, unlike the message of the download end report.
    row("game install, empty message is written",
        [] { reportGameInstallEventWithMessage("game_progress", "install_unzip_end", ""); }, "game_install",
        categorised("game_progress", "install_unzip_end", {{"message", text("")}}));
    row("game install with source", [] { reportGameInstallEventWithSource("game_install_fail", "explore", "1"); },
        "game_install", categorised("game_install_fail", "explore", {{"source", text("1")}}));
    // update
    row("update event, everything",
        [=] { reportUpdateEvent("update_progress", "update_end", "1.0.3", "1.0.4", mib, rank, "cancel", "stopped"); },
        "update",
        categorised("update_progress", "update_end",
                    {{"game_version", text("1.0.3")}, {"update_version", text("1.0.4")}, {"size", mib}, {"rank", rank},
                     {"result", text("cancel")}, {"message", text("stopped")}}));
    // All six optional parameters are filtered here: empty texts and invalid variants leave just
    // the two category keys.
    row("update event, empty and invalid left out",
        [] { reportUpdateEvent("update_progress", "update_end", "", "", QVariant(), QVariant(), "", ""); }, "update",
        categorised("update_progress", "update_end"));
    // The last three arguments can be omitted, and their defaults leave no keys behind.
    row("update event, start", [mib] { reportUpdateEvent("update_progress", "update_start", "1.0.3", "1.0.4", mib); },
        "update",
        categorised("update_progress", "update_start",
                    {{"game_version", text("1.0.3")}, {"update_version", text("1.0.4")}, {"size", mib}}));
    row("update pause", [=] { reportUpdateProgressUpdatePause("1.0.3", "1.0.4", mib, rank, received); }, "update",
        categorised("update_progress", "update_pause",
                    {{"game_version", text("1.0.3")}, {"update_version", text("1.0.4")}, {"size", mib}, {"rank", rank},
                     {"download_size", received}}));
    // Stricter than reportUpdateEvent about its shape: empty versions and an invalid size are
    // written, and just rank and download_size are left out.
    row("update pause without status model, empty versions written",
        [] { reportUpdateProgressUpdatePause("", "", QVariant(), QVariant(), QVariant()); }, "update",
        categorised("update_progress", "update_pause",
                    {{"game_version", text("")}, {"update_version", text("")}, {"size", QVariant()}}));
    // installer
    row("launcher update panel", [] { reportLauncherUpdatePanel("click_later", "1.2.9.2400", "1"); }, "installer",
        categorised("update_panel", "click_later", {{"update_version", text("1.2.9.2400")}, {"type", text("1")}}));
    // The fourth argument is empty, so disk_space_check has no key. The network result "1" stays.
    row("launcher update start, no network", [] { reportLauncherUpdatePanelClickStart("1.2.9.2400", "0", "1", ""); },
        "installer",
        categorised("update_panel", "click_start",
                    {{"update_version", text("1.2.9.2400")}, {"type", text("0")}, {"network_check", text("1")}}));
    // With a value in the fourth argument both checks appear, which gives six keys against five in
    // the row above.
    row("launcher update start, disk too small",
        [] { reportLauncherUpdatePanelClickStart("1.2.9.2400", "0", "0", "1"); }, "installer",
        categorised("update_panel", "click_start",
                    {{"update_version", text("1.2.9.2400")}, {"type", text("0")}, {"network_check", text("0")},
                     {"disk_space_check", text("1")}}));
    // Its sub-category check_state also exists under "download", there with the category
    // download_progress and a game version.
    row("launcher update check state", [] { reportLauncherUpdateProgressCheckState("1.2.9.2400", "0"); }, "installer",
        categorised("update_progress", "check_state", {{"update_version", text("1.2.9.2400")}, {"type", text("0")}}));
    // unload
    row("unload panel", [] { reportUnloadPanel("explore", "1.0.3", "1.0.4", "12.5 GB", "2026-03-01", "2026-03-02"); },
        "unload",
        categorised("unload_panel", "explore",
                    {{"game_version", text("1.0.3")}, {"update_version", text("1.0.4")}, {"size", text("12.5 GB")},
                     {"install_date", text("2026-03-01")}, {"last_play_date", text("2026-03-02")}}));
    // Versions and dates come from the installed game state, not from arguments, and the result is
    // fixed to "success". The size is given as a string variant and has to stay one.
    row("unload start reads the game state", [] { reportUnloadProgressUnloadStart(QVariant(QString("0"))); },
        "unload",
        categorised("unload_progress", "unload_start",
                    {{"game_version", text("1.0.3")}, {"update_version", text("1.0.4")},
                     {"install_date", text("2026-03-01 10:00:00")}, {"last_play_date", text("2026-03-02 21:15:00")},
                     {"result", text("success")}, {"size", text("0")}}));
    // Here the result comes from the caller. The full date and time from the game state are passed
    // on uncut.
    row("unload end reads the game state", [] { reportUnloadProgressUnloadEnd("fail", QVariant(QString("12.5 GB"))); },
        "unload",
        categorised("unload_progress", "unload_end",
                    {{"game_version", text("1.0.3")}, {"update_version", text("1.0.4")},
                     {"install_date", text("2026-03-01 10:00:00")}, {"last_play_date", text("2026-03-02 21:15:00")},
                     {"result", text("fail")}, {"size", text("12.5 GB")}}));
}

void TestEventReports::transferReports()
{
    // init() has already installed the game state that the two unload progress rows read.
    checkOneReport();
}

void TestEventReports::serverSettingsHomeReports_data()
{
    addColumns();
    // sdk_server
    row("version check start", [] { reportGameversionCheckStart(); }, "sdk_server",
        categorised("gameversion_check", "gameversion_check_start"));
    // The check's outcome travels as text under message, not under result.
    row("version check end", [] { reportGameversionCheckEnd("2"); }, "sdk_server",
        categorised("gameversion_check", "gameversion_check_end", {{"message", text("2")}}));
    // The step that asked for the check is given by the caller and goes under op_step.
    row("hardware check start", [] { reportHardwareCheckStart("startgame"); }, "sdk_server",
        categorised("hardware_check", "hardware_check_start", {{"op_step", text("startgame")}}));
    row("hardware check end", [] { reportHardwareCheckEnd("fail", "download"); }, "sdk_server",
        categorised("hardware_check", "hardware_check_end", {{"message", text("fail")}, {"op_step", text("download")}}));
    // An empty step drops the op_step key, leaving three keys where the row above has four.
    row("hardware check end without step", [] { reportHardwareCheckEnd("success", ""); }, "sdk_server",
        categorised("hardware_check", "hardware_check_end", {{"message", text("success")}}));
    row("identity token request ok", [] { reportIpcIdentityTokenRequest(true, "veldmark-pipe-1"); }, "sdk_server",
        categorised("ipc", "identity_token_request", {{"result", text("success")}, {"pipename", text("veldmark-pipe-1")}}));
    // The bool becomes the text "success" or "fail". An empty pipe name is still written, so both
    // outcomes have the same keys.
    row("identity token request failed", [] { reportIpcIdentityTokenRequest(false, ""); }, "sdk_server",
        categorised("ipc", "identity_token_request", {{"result", text("fail")}, {"pipename", text("")}}));
    row("pipe connected", [] { reportIpcPipeConnected("veldmark-pipe-1"); }, "sdk_server",
        categorised("ipc", "pipe_connected", {{"pipename", text("veldmark-pipe-1")}}));
    row("restart request", [] { reportIpcRestartRequest("veldmark-pipe-2"); }, "sdk_server",
        categorised("ipc", "restart_request", {{"pipename", text("veldmark-pipe-2")}}));
    // settings
    row("settings event", [] { reportSettingsEvent("checkGpu_panel", "explorer"); }, "settings",
        categorised("checkGpu_panel", "explorer"));
    // The settings functions differ in the one key they add: source here, then panel_explore,
    // path, version and result in the rows that follow.
    row("settings source", [] { reportSettingsEventSource("location_panel", "explore", "3"); }, "settings",
        categorised("location_panel", "explore", {{"source", text("3")}}));
    row("settings panel explore", [] { reportSettingsEventPanelExplore("senior_panel", "click_repair", "1"); },
        "settings", categorised("senior_panel", "click_repair", {{"panel_explore", text("1")}}));
    row("settings path", [] { reportSettingsEventPath("location_result", "click_match_game", "/games/Veldmark"); },
        "settings", categorised("location_result", "click_match_game", {{"path", text("/games/Veldmark")}}));
    row("settings version", [] { reportSettingsEventVersion("launcher_setting", "check_update", "1.2.8.2345"); },
        "settings", categorised("launcher_setting", "check_update", {{"version", text("1.2.8.2345")}}));
    // The argument is a QVariant, and the string inside keeps its type.
    row("settings result", [] { reportSettingsEventResult("launcher_setting", "auto_start", QString("open")); },
        "settings", categorised("launcher_setting", "auto_start", {{"result", text("open")}}));
    // The {} makes an invalid QVariant, and the result key is written with it.
    row("settings result, invalid is written", [] { reportSettingsEventResult("launcher_setting", "upload_log", {}); },
        "settings", categorised("launcher_setting", "upload_log", {{"result", QVariant()}}));
    row("settings result list",
        [] { reportSettingsEventResultList("location_find", "find_end", QString("success"), "[{\"if_good\":true}]"); },
        "settings",
        categorised("location_find", "find_end", {{"result", text("success")}, {"result_list", text("[{\"if_good\":true}]")}}));
    // The opposite of the row before last: this function drops an invalid result but writes an
    // empty result_list.
    row("settings result list without result",
        [] { reportSettingsEventResultList("location_result", "explore", QVariant(), ""); }, "settings",
        categorised("location_result", "explore", {{"result_list", text("")}}));
    // before is an int and result a qint64, and each keeps its own type although they describe the
    // same setting.
    row("settings before and result",
        [] { reportSettingsEventBeforeResult("launcher_setting", "download", -1, QVariant::fromValue<qint64>(1048576)); },
        "settings",
        categorised("launcher_setting", "download",
                    {{"before", QVariant(-1)}, {"result", QVariant::fromValue<qint64>(1048576)}}));
    // An invalid before is written, so the event has both keys even when the earlier value is
    // unknown.
    row("settings before invalid is written",
        [] { reportSettingsEventBeforeResult("launcher_setting", "language", QVariant(), QString("ja_JP")); },
        "settings", categorised("launcher_setting", "language", {{"before", QVariant()}, {"result", text("ja_JP")}}));
    // Empty version and install date are written, so the panel's event has the same seven keys
    // whatever is known.
    row("basic info panel", [] { reportBasicInfoPanel("click_unload", "1.0.3", "", "3.2 GB", "", "2026-03-02"); },
        "settings",
        categorised("basic_info_panel", "click_unload",
                    {{"game_version", text("1.0.3")}, {"update_version", text("")}, {"size", text("3.2 GB")},
                     {"install_date", text("")}, {"last_play_date", text("2026-03-02")}}));
    // home
    row("home event", [] { reportHomeEvent("close_update_panel", "click_confirm"); }, "home",
        categorised("close_update_panel", "click_confirm"));
    row("home event with id", [] { reportHomeEventWithId("banner", "explore", 2); }, "home",
        categorised("banner", "explore", {{"id", 2}}));
    // An id of 0 is a valid index and must not be taken for a missing one.
    row("home event with id and url", [] { reportHomeEventWithIdUrl("banner", "click", 0, "https://example.test/b0"); },
        "home", categorised("banner", "click", {{"id", 0}, {"url", text("https://example.test/b0")}}));
    // An empty address is written under url, not filtered.
    row("home event with url", [] { reportHomeEventWithUrl("home_click", "notice", ""); }, "home",
        categorised("home_click", "notice", {{"url", text("")}}));
    // The caller's hash is added to the event under its own keys, with nothing renamed.
    row("home event with params",
        [] { reportHomeEventWithParams("bg_media", "bg_video_play", {{"lang", QString("de_DE")}, {"path_hash", QString("ab12")}}); },
        "home",
        categorised("bg_media", "bg_video_play", {{"lang", text("de_DE")}, {"path_hash", text("ab12")}}));
    // The {} is an empty hash here, so just the two category keys remain.
    row("home event with no params", [] { reportHomeEventWithParams("click_find_game", "click", {}); }, "home",
        categorised("click_find_game", "click"));
    row("home explore", [] { reportHomeExplore(); }, "home", categorised("home", "explore"));
    // The first argument becomes the sub-category; the category is fixed to "top_bar".
    row("top bar", [] { reportTopBar("hover", "discord", "https://example.test/d"); }, "home",
        categorised("top_bar", "hover", {{"type", text("discord")}, {"url", text("https://example.test/d")}}));
}

void TestEventReports::serverSettingsHomeReports()
{
    // These rows need neither the login nor the game state; their expected hashes hold no account
    // keys.
    checkOneReport();
}

void TestEventReports::appendLoginEventParamsReadsTheLoginOnce()
{
    // The extra key shows that the function adds to the hash it is given and keeps what is already
    // there.
    Params params{{"zz", 1}};
    appendLoginEventParams(params);
    // One read means that the four account fields come from a single record and cannot mix two
    // logins.
    QCOMPARE(m_login->loginDataReads(), 1);
    const QString mismatch = difference(params, merged(account(), {{"zz", 1}}));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // Filling the hash is not a report: no event may have been sent.
    QVERIFY(m_sink->events().isEmpty());
}

void TestEventReports::homeParamsReplaceCategoryAndSubCategory()
{
    // A caller's hash may contain the two category keys, and its values then win over the
    // arguments. The first call replaces category and the second sub_category.
    reportHomeEventWithParams("banner", "explore", {{"zz", QString("last")}, {"category", QString("replaced")}});
    reportHomeEventWithParams("banner", "explore", {{"sub_category", QString("moment")}});
    const QList<RecordingEventSink::Event> events = m_sink->events();
    QCOMPARE(events.size(), 2);
    // "banner" is gone and the key appears once, so the event still has three keys. The argument
    // that was not replaced stays.
    QString mismatch = difference(events.at(0).params, categorised("replaced", "explore", {{"zz", text("last")}}));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    mismatch = difference(events.at(1).params, categorised("banner", "moment"));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void TestEventReports::unloadProgressWithoutGameState()
{
    // Removes the state that init() installed, before the report tries to read it.
    GameStateSource::install(nullptr);
    reportUnloadProgressUnloadEnd("success", QVariant(QString("0")));
    // The four state keys are still present and hold empty text, not invalid variants. Result and
    // size come from the arguments and are not affected.
    const QString mismatch = difference(m_sink->last().params,
                                        categorised("unload_progress", "unload_end",
                                                    {{"game_version", text("")}, {"update_version", text("")},
                                                     {"install_date", text("")}, {"last_play_date", text("")},
                                                     {"result", text("success")}, {"size", text("0")}}));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

// Runs with a core application and no GUI, since none of these tests opens a window.
QTEST_GUILESS_MAIN(TestEventReports)
#include "tst_eventreports.moc"
