/*
 * Turns login-related occurrences into "sdk_login" events. The public report functions choose a
 * sub_category and extra values, mostly through a small helper for each category, and end in
 * reportLogin, which gathers the account and session fields, adds the category pair and the
 * extras, and submits the hash. The session id is the only state this code keeps between calls: it
 * is made on first use and stays until resetLoginSessionId replaces it, so a reset has to come
 * before the first report of a new attempt.
 */
#include "Report/LoginEventReports.h"

#include "LoginStateSource.h"
#include "Report/EventReportSink.h"

#include <QUuid>

namespace {

// Only touched on the GUI thread, like every login report.
QString g_loginSessionId;

// Gives a UUID as 36 characters, hyphens included. The result is never empty, which lets an empty
// g_loginSessionId mean that no id has been made yet.
QString newSessionId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Common exit of the login reports. Later inserts overwrite earlier ones with the same key, so the
// order of account fields, category pair and own entries gives the caller's entries the last word.
void reportLogin(const QString &category, const QString &subCategory, const QHash<QString, QVariant> &own = {})
{
    QHash<QString, QVariant> params;
    // The account fields are read anew for each event, so an event describes the login as it is
    // held at this moment, not as it was when the attempt began.
    appendLoginEventParams(params);
    params.insert(QStringLiteral("category"), category);
    params.insert(QStringLiteral("sub_category"), subCategory);
    for (auto it = own.cbegin(); it != own.cend(); ++it)
        params.insert(it.key(), it.value());
    submitEventReport(QStringLiteral("sdk_login"), params);
}

// Uses the same category and sub_category as the result reports of the same operation. The keys
// tell them apart: request_code here, err_code and result there.
void reportRequest(const QString &subCategory, int requestCode)
{
    reportLogin(QStringLiteral("login_request"), subCategory, {{QStringLiteral("request_code"), requestCode}});
}

// Leaves the "msg" key out altogether, whereas reportResultWithMsg sends it even when the text is
// empty.
void reportResult(const QString &subCategory, int errCode, const QString &result)
{
    reportLogin(QStringLiteral("login_request"), subCategory,
                {{QStringLiteral("err_code"), errCode}, {QStringLiteral("result"), result}});
}

void reportResultWithMsg(const QString &subCategory, int errCode, const QString &result, const QString &msg)
{
    reportLogin(QStringLiteral("login_request"), subCategory,
                {{QStringLiteral("err_code"), errCode}, {QStringLiteral("result"), result},
                 {QStringLiteral("msg"), msg}});
}

// Plain clicks leave own empty; the password display and protocol reports use it to send the new
// state of their control.
void reportDialog(const QString &subCategory, const QHash<QString, QVariant> &own = {})
{
    reportLogin(QStringLiteral("login_dialog"), subCategory, own);
}

// Like reportLogout and reportInteraction, this takes no extra values, so events of these three
// categories differ from one another only in the category pair and the common login fields.
void reportBindAccount(const QString &subCategory)
{
    reportLogin(QStringLiteral("bind_account_dialog"), subCategory);
}

void reportLogout(const QString &subCategory)
{
    reportLogin(QStringLiteral("logout_dialog"), subCategory);
}

void reportInteraction(const QString &subCategory)
{
    reportLogin(QStringLiteral("interaction_login"), subCategory);
}

} // namespace

// Fills the caller's hash in place: entries under these six keys are overwritten, others are kept.
// Although it looks like a plain append, the first call also creates the shared session id.
void appendLoginEventParams(QHash<QString, QVariant> &params)
{
    // Held as a local copy, so the four account fields below come from one snapshot of the login.
    const LoginData login = LoginStateSource::current()->loginData();
    // The explicit type makes the variant hold a 64-bit integer, whatever integer type the field
    // itself has.
    params.insert(QStringLiteral("passport_id"), QVariant::fromValue<qint64>(login.passportId));
    params.insert(QStringLiteral("union_id"), login.unionid);
    params.insert(QStringLiteral("channel_name"), login.channelName);
    params.insert(QStringLiteral("channel_uid"), login.channelUid);
    // Covers events sent before any call to resetLoginSessionId, which would otherwise carry an
    // empty id. Later events find the id set and reuse it.
    if (g_loginSessionId.isEmpty())
        g_loginSessionId = newSessionId();
    params.insert(QStringLiteral("login_sessionid"), g_loginSessionId);
    params.insert(QStringLiteral("login_platform"), QStringLiteral("vg"));
}

// Replaces the id even if the old one was never sent. Hashes filled earlier keep the old value,
// because they hold their own copy of the string. If the first event of a new attempt is reported
// before this call, it counts towards the previous attempt.
void resetLoginSessionId()
{
    g_loginSessionId = newSessionId();
}

void reportAccountDataLauncherApiAccountError(int errCode, const QString &api)
{
    reportLogin(QStringLiteral("account_data"), QStringLiteral("launcher_api_account_error"),
                {{QStringLiteral("err_code"), errCode}, {QStringLiteral("api"), api}});
}

void reportAccountDataIdentityTokenRequest()
{
    reportLogin(QStringLiteral("account_data"), QStringLiteral("identity_token_request"));
}

void reportAccountDataIdentityTokenRespond(int errCode, const QString &msg)
{
    reportLogin(QStringLiteral("account_data"), QStringLiteral("identity_token_respond"),
                {{QStringLiteral("err_code"), errCode}, {QStringLiteral("msg"), msg}});
}

void reportLoginRequestBindDeviceRequest(int requestCode)
{
    reportRequest(QStringLiteral("bindDevice"), requestCode);
}

void reportLoginRequestCheckAccountRequest(int requestCode)
{
    reportRequest(QStringLiteral("checkAccount"), requestCode);
}

void reportLoginRequestSafeCodeRequest(int requestCode)
{
    reportRequest(QStringLiteral("safeCode"), requestCode);
}

void reportLoginRequestSafeLoginRequest(int requestCode)
{
    reportRequest(QStringLiteral("safeLogin"), requestCode);
}

void reportLoginRequestBindDeviceResult(int errCode, const QString &result, const QString &msg)
{
    reportResultWithMsg(QStringLiteral("bindDevice"), errCode, result, msg);
}

// For outcomes without a message: the event has no "msg" key, so it can be told from one whose
// message was empty.
void reportLoginRequestBindDeviceResultNoMsg(int errCode, const QString &result)
{
    reportResult(QStringLiteral("bindDevice"), errCode, result);
}

void reportLoginRequestCheckAccountResult(int errCode, const QString &result, const QString &msg)
{
    reportResultWithMsg(QStringLiteral("checkAccount"), errCode, result, msg);
}

// Calls reportLogin directly because the result helpers have no place for account_status. The
// category pair must stay the same as in the other checkAccount reports, or these events no longer
// group with them.
void reportLoginRequestCheckAccountStatus(int errCode, const QString &result, int accountStatus, const QString &msg)
{
    reportLogin(QStringLiteral("login_request"), QStringLiteral("checkAccount"),
                {{QStringLiteral("err_code"), errCode}, {QStringLiteral("result"), result},
                 {QStringLiteral("account_status"), accountStatus}, {QStringLiteral("msg"), msg}});
}

// With errCode 0, result "success" and accountStatus 1, the extras are exactly err_code 0, result
// "success" and account_status 1, with no "msg" key.
void reportLoginRequestCheckAccountStatusNoMsg(int errCode, const QString &result, int accountStatus)
{
    reportLogin(QStringLiteral("login_request"), QStringLiteral("checkAccount"),
                {{QStringLiteral("err_code"), errCode}, {QStringLiteral("result"), result},
                 {QStringLiteral("account_status"), accountStatus}});
}

void reportLoginRequestSafeCodeResult(int errCode, const QString &result, const QString &msg)
{
    reportResultWithMsg(QStringLiteral("safeCode"), errCode, result, msg);
}

void reportLoginRequestSafeLoginResult(int errCode, const QString &result, const QString &msg)
{
    reportResultWithMsg(QStringLiteral("safeLogin"), errCode, result, msg);
}

void reportLoginDialogExplore()
{
    reportDialog(QStringLiteral("explore"));
}

void reportLoginDialogClickX()
{
    reportDialog(QStringLiteral("click_x"));
}

void reportLoginDialogClickLoginBtn()
{
    reportDialog(QStringLiteral("click_login_btn"));
}

void reportLoginDialogClickGetcode()
{
    reportDialog(QStringLiteral("click_getcode"));
}

void reportLoginDialogClickForgetPassword()
{
    reportDialog(QStringLiteral("click_forget_password"));
}

void reportLoginDialogClickRegister()
{
    reportDialog(QStringLiteral("click_register"));
}

void reportLoginDialogClickAccountClear()
{
    reportDialog(QStringLiteral("click_account_clear"));
}

void reportLoginDialogClickCodeClear()
{
    reportDialog(QStringLiteral("click_code_clear"));
}

void reportLoginDialogClickPasswordClear()
{
    reportDialog(QStringLiteral("click_password_clear"));
}

void reportLoginDialogClickPasswordDisplay(const QString &displayPassword)
{
    reportDialog(QStringLiteral("click_password_display"), {{QStringLiteral("display_password"), displayPassword}});
}

void reportLoginDialogClickProtocol(const QString &agreeProtocol)
{
    reportDialog(QStringLiteral("click_protocol"), {{QStringLiteral("agree_protocol"), agreeProtocol}});
}

void reportLoginDialogClickProtocolPrivace()
{
    reportDialog(QStringLiteral("click_protocol_privace"));
}

void reportLoginDialogClickProtocolUser()
{
    reportDialog(QStringLiteral("click_protocol_user"));
}

void reportLoginDialogSelectHistoryAccount()
{
    reportDialog(QStringLiteral("select_history_account"));
}

void reportLoginDialogDelHistoryAccount()
{
    reportDialog(QStringLiteral("del_history_account"));
}

void reportBindAccountDialogExplore()
{
    reportBindAccount(QStringLiteral("explore"));
}

void reportBindAccountDialogClickConfirm()
{
    reportBindAccount(QStringLiteral("click_confirm"));
}

void reportBindAccountDialogClickCancel()
{
    reportBindAccount(QStringLiteral("click_cancel"));
}

void reportBindAccountDialogClickX()
{
    reportBindAccount(QStringLiteral("click_x"));
}

void reportLogoutDialogExplore()
{
    reportLogout(QStringLiteral("explore"));
}

void reportLogoutDialogClickConfirm()
{
    reportLogout(QStringLiteral("click_confirm"));
}

void reportLogoutDialogClickCancel()
{
    reportLogout(QStringLiteral("click_cancel"));
}

void reportLogoutDialogClickX()
{
    reportLogout(QStringLiteral("click_x"));
}

// Does not start a session itself: resetLoginSessionId has to run before this call if the event is
// to carry the new id.
void reportInteractionLoginClickTopLoginBtn()
{
    reportInteraction(QStringLiteral("click_top_login_btn"));
}

void reportInteractionLoginClickSwitchAccount()
{
    reportInteraction(QStringLiteral("click_switch_account"));
}

void reportInteractionLoginClickLogout()
{
    reportInteraction(QStringLiteral("click_logout"));
}

// The action name is used unchecked as the sub_category, so the set of values in this category is
// decided by the callers.
void reportKeyAction(const QString &actionName)
{
    reportLogin(QStringLiteral("key_action"), actionName);
}

// The state is the sub_category itself, not a parameter, so the two start states are counted as
// separate events.
void reportStartLoginStatusLoggedIn()
{
    reportLogin(QStringLiteral("start_login_status"), QStringLiteral("LoggedIn"));
}

void reportStartLoginStatusNotLoggedIn()
{
    reportLogin(QStringLiteral("start_login_status"), QStringLiteral("NotLoggedIn"));
}
