#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

// Reports about logging in, account checks, identity tokens and the login-related dialogs, all
// under the event name "sdk_login". Every one carries the account of the cached login and the
// login session id, which ties the events of one login attempt together. Made on the GUI thread.

// Inserts "passport_id", "union_id", "channel_name", "channel_uid", "login_sessionid" and
// "login_platform"; the session id is made on first need.
void appendLoginEventParams(QHash<QString, QVariant> &params);
// Starts a new login session id, just before a key action or the top bar's login button reports.
void resetLoginSessionId();

// Account data.
void reportAccountDataLauncherApiAccountError(int errCode, const QString &api);
void reportAccountDataIdentityTokenRequest();
void reportAccountDataIdentityTokenRespond(int errCode, const QString &msg);

// Login requests: "request_code" says what became of a request before it reached the server.
void reportLoginRequestBindDeviceRequest(int requestCode);
void reportLoginRequestCheckAccountRequest(int requestCode);
void reportLoginRequestSafeCodeRequest(int requestCode);
void reportLoginRequestSafeLoginRequest(int requestCode);
void reportLoginRequestBindDeviceResult(int errCode, const QString &result, const QString &msg);
void reportLoginRequestBindDeviceResultNoMsg(int errCode, const QString &result);
void reportLoginRequestCheckAccountResult(int errCode, const QString &result, const QString &msg);
void reportLoginRequestCheckAccountStatus(int errCode, const QString &result, int accountStatus, const QString &msg);
void reportLoginRequestCheckAccountStatusNoMsg(int errCode, const QString &result, int accountStatus);
void reportLoginRequestSafeCodeResult(int errCode, const QString &result, const QString &msg);
void reportLoginRequestSafeLoginResult(int errCode, const QString &result, const QString &msg);

// Login dialog.
void reportLoginDialogExplore();
void reportLoginDialogClickX();
void reportLoginDialogClickLoginBtn();
void reportLoginDialogClickGetcode();
void reportLoginDialogClickForgetPassword();
void reportLoginDialogClickRegister();
void reportLoginDialogClickAccountClear();
void reportLoginDialogClickCodeClear();
void reportLoginDialogClickPasswordClear();
// "1" when the password becomes readable, "0" when it is hidden again.
void reportLoginDialogClickPasswordDisplay(const QString &displayPassword);
// "1" when the agreement box is now ticked, "0" when not.
void reportLoginDialogClickProtocol(const QString &agreeProtocol);
void reportLoginDialogClickProtocolPrivace();
void reportLoginDialogClickProtocolUser();
void reportLoginDialogSelectHistoryAccount();
void reportLoginDialogDelHistoryAccount();

// Device-binding confirmation.
void reportBindAccountDialogExplore();
void reportBindAccountDialogClickConfirm();
void reportBindAccountDialogClickCancel();
void reportBindAccountDialogClickX();

// Logout confirmation.
void reportLogoutDialogExplore();
void reportLogoutDialogClickConfirm();
void reportLogoutDialogClickCancel();
void reportLogoutDialogClickX();

// The top bar's account entries.
void reportInteractionLoginClickTopLoginBtn();
void reportInteractionLoginClickSwitchAccount();
void reportInteractionLoginClickLogout();

// A key action (for example "get_game") that asks for a login; the name is the sub_category.
void reportKeyAction(const QString &actionName);
void reportStartLoginStatusLoggedIn();
void reportStartLoginStatusNotLoggedIn();
