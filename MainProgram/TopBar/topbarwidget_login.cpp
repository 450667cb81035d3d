// The top bar's login button: its text and account menu kept in step with the login state,
// and the login, switch-account and logout actions behind them.
#include "TopBar/topbarwidget.h"

#include "LoginStateSource.h"
#include "NxSDKTools/NxSDKTools.h"
#include "Report/LoginEventReports.h"
#include "log/NxSdkTraceLogManager.h"
#include "veldmaklauncher.h"

#include "KiteIconTextButton.h"
#include "KiteMenu.h"
#include "KiteSmallInformationDialog.h"

#include <QDebug>
#include <QRegularExpression>
#include <QWidgetAction>

using kite_components::BorderRadiusParams;
using kite_components::IconParams;
using kite_components::KiteButton;
using kite_components::KiteIconTextButton;
using kite_components::KiteMenu;
using kite_components::KiteSmallInformationDialog;

namespace {

// The account menu hangs on the login button as a dynamic property. Its presence is also the
// switch that onLoginButtonClicked goes by: a menu means an account is shown, none means a click
// starts a login.
const char *const kLoginMenuProperty = "loginMenu";
const KiteButton::StateMap kNormal{{KiteButton::Normal, Qt::Unchecked}};
const KiteButton::StateMap kHover{{KiteButton::Hover, Qt::Unchecked}};
const KiteButton::StateMap kPressed{{KiteButton::Pressed, Qt::Unchecked}};

KiteMenu *menuOf(QWidget *button)
{
    // A property that was never set converts to a null pointer, the same answer as for a menu that
    // has been removed.
    return button ? button->property(kLoginMenuProperty).value<KiteMenu *>() : nullptr;
}

IconParams loginIcon(const QString &path, const QString &colour)
{
    IconParams icon;
    icon.icon_path_ = path;
    icon.color_params_ = colour;
    icon.size_ = QSize(20, 20);
    return icon;
}

// Begins a traced login operation and logs its first step. The caller must pass the returned id on
// to keyActionLoginCheck, so that the check runs under the same trace as this log line.
QString beginLoginOperation(TraceLogEnum::LoginStep step, const char *message)
{
    NxSdkTraceLogManager *traces = NxSdkTraceLogManager::instance();
    const QString traceId = traces->beginOperation(TraceLogEnum::LogModule::Login);
    qInfo().noquote() << "[TopBar]" << traces->makeTraceLogPrefix(TraceLogEnum::LogModule::Login, step, traceId)
                      << message;
    return traceId;
}

} // namespace

QString NxSDKLaunchTopBarWidget::displayedAccountName(const QString &accountName)
{
    static const QRegularExpression email(QStringLiteral("^([^@\\s]+)@([^@\\s]+\\.[^@\\s]+)$"));
    static const QRegularExpression separators(QStringLiteral("[\\s-]"));
    static const QRegularExpression phone(QStringLiteral("^1[3-9]\\d{9}|888888\\d{5}$"));
    const QRegularExpressionMatch address = email.match(accountName);
    if (address.hasMatch())
        return address.captured(1).left(3) + QStringLiteral("***@") + address.captured(2);
    // Separators and the country prefix are stripped from a copy, so a name that turns out not to
    // be a number is returned exactly as it came in.
    QString digits = accountName;
    digits.remove(separators);
    if (digits.startsWith(QLatin1String("+86")))
        digits.remove(0, 3);
    else if (digits.startsWith(QLatin1String("86")))
        digits.remove(0, 2);
    if (phone.match(digits).hasMatch())
        return digits.left(3) + QStringLiteral("****") + digits.right(4);
    return accountName;
}

void NxSDKLaunchTopBarWidget::initLoginButton()
{
    m_loginButton = new KiteIconTextButton(this);
    KiteIconTextButton *button = m_loginButton;
    button->setObjectName(QStringLiteral("mainpageLoginButton"));
    button->SetText(QStringLiteral("nx_login"));
    button->SetBaseFont(14, QFont::Weight(500));
    button->SetTextVisible(true);
    button->SetIconVisible(true);
    button->SetLayoutSpacing(8);
    button->SetBackgroundColorParams(QStringLiteral("#AD000000"));
    button->SetBorderRadius(BorderRadiusParams{8, 8, 8, 8});
    button->SetBorderWidth(1);
    button->SetLayoutMargins(QMargins(16, 8, 16, 8));
    button->SetIconParams(kNormal, loginIcon(QStringLiteral(":/images/imgs/topbar/LoginIcon.png"), QStringLiteral("#FFFFFF")));
    // This picture is already painted in the gold of the hover text, #FFB61A, so it is given no
    // colour of its own, unlike the normal one.
    const IconParams hoverIcon = loginIcon(QStringLiteral(":/images/imgs/topbar/LoginIconHover.png"), QString());
    button->SetIconParams(kHover, hoverIcon);
    button->SetIconParams(kPressed, hoverIcon);
    button->SetTextColorParams(kNormal, QStringLiteral("#FFFFFF"));
    button->SetTextColorParams(kHover, QStringLiteral("#FFB61A"));
    button->SetTextColorParams(kPressed, QStringLiteral("#FFB61A"));
    button->SetBorderColorParams(kHover, QStringLiteral("#656565"));
    button->SetBorderColorParams(kPressed, QStringLiteral("#656565"));

    const std::shared_ptr<LoginStateSource> login = LoginStateSource::current();
    // The handler reads m_loginButton when it runs instead of capturing the local pointer; if the
    // button is gone, the guarded pointer is null and refreshLoginButton returns at once.
    login->onLoginStateChanged(this, [this](LoginState state, const QString &accountName) {
        refreshLoginButton(state, m_loginButton, accountName);
    });
    // The present state is read and applied here, without counting on the listener being called
    // for it. Subscribing first means that a change in between is not lost.
    const QString accountName = login->loginData().accountName;
    const LoginState state = login->loginState(QString());
    // Only LoggedIn counts as logged in for this report, while refreshLoginButton shows the
    // account for every state except NotLoggedIn.
    if (state == LoginState::LoggedIn)
        reportStartLoginStatusLoggedIn();
    else
        reportStartLoginStatusNotLoggedIn();
    refreshLoginButton(state, button, accountName);
    connect(button, &QPushButton::clicked, this, &NxSDKLaunchTopBarWidget::onLoginButtonClicked);
}

// Brings the text and the menu in line with the state, and may be called repeatedly with the same
// one. A changed account name replaces the text but keeps the existing menu, whose items do not
// depend on the account.
void NxSDKLaunchTopBarWidget::refreshLoginButton(LoginState state, KiteIconTextButton *button,
                                                 const QString &accountName)
{
    if (!button)
        return;
    if (state != LoginState::NotLoggedIn) {
        button->SetText(displayedAccountName(accountName));
        if (!menuOf(button))
            button->setProperty(kLoginMenuProperty, QVariant::fromValue(buildAccountMenu(button)));
        return;
    }
    button->SetText(QStringLiteral("nx_login"));
    if (KiteMenu *menu = menuOf(button)) {
        delete menu;
        // The property holds a plain pointer that does not clear itself, so it must be reset
        // together with the deletion; otherwise the next click would use the deleted menu.
        button->setProperty(kLoginMenuProperty, QVariant::fromValue(static_cast<KiteMenu *>(nullptr)));
    }
}

KiteMenu *NxSDKLaunchTopBarWidget::buildAccountMenu(KiteIconTextButton *button)
{
    // The button is the menu's parent, so a menu still present when the button is destroyed goes
    // with it.
    auto *menu = new KiteMenu(button);
    menu->EnableCustomBackground(true);
    menu->SetBackgroundColorParams(QStringLiteral("#CC151515"), false);
    menu->SetBorderColorParams(QStringLiteral("#656565"), false);
    menu->SetBorderWidth(1, false);
    menu->SetBorderRadius(8, false);
    menu->SetItemSpacing(8, true);
    menu->SetMenuPadding(QMargins(8, 4, 8, 4), false);
    // All three states share one background, so a hovered item stands out by its text and border
    // colour alone.
    for (const KiteMenu::ItemState itemState : {KiteMenu::Normal, KiteMenu::Hover, KiteMenu::Pressed})
        menu->SetItemBackgroundColorParams(itemState, QStringLiteral("#1AFFFFFF"), false);
    menu->SetItemTextColorParams(KiteMenu::Normal, QStringLiteral("#FFFFFF"), false);
    menu->SetItemTextColorParams(KiteMenu::Hover, QStringLiteral("#FED171"), false);
    menu->SetItemBorderColorParams(KiteMenu::Hover, QStringLiteral("#FED171"), false);
    menu->SetItemBorderWidth(1, false);
    menu->SetItemBorderRadius(6, false);
    menu->SetItemMargins(QMargins(4, 4, 4, 4), true);
    menu->SetItemFixedHeight(28, false);
    menu->SetItemFontSize(14, false);
    menu->SetItemFontWeight(500, true);
    QWidgetAction *switchAction = menu->AddCustomItem(QStringLiteral("nx_switch_account"), QStringLiteral("switchAction"));
    // With the button as context object, these connections end when it is destroyed.
    connect(switchAction, &QAction::triggered, button, [this] { onSwitchAccount(); });
    QWidgetAction *logoutAction = menu->AddCustomItem(QStringLiteral("nx_login_logout"), QStringLiteral("logoutAction"));
    connect(logoutAction, &QAction::triggered, button, [this] { onLogout(); });
    return menu;
}

void NxSDKLaunchTopBarWidget::onLoginButtonClicked()
{
    KiteMenu *menu = menuOf(m_loginButton);
    // Resetting the session id comes before both the report and the login check, so neither runs
    // under the previous one.
    resetLoginSessionId();
    reportInteractionLoginClickTopLoginBtn();
    if (menu) {
        // An account is present, so the click only opens the menu; a login starts from there
        // through onSwitchAccount.
        menu->PopupBelowWidget(m_loginButton, 4, true);
        return;
    }
    const QString traceId = beginLoginOperation(TraceLogEnum::LoginStep::LoginButton_Click,
                                                "login from click login button, next keyActionLoginCheck");
    // The callback has nothing to do, because the button's text and menu follow from the listener
    // registered in initLoginButton.
    LoginStateSource::current()->keyActionLoginCheck(this, QStringLiteral("top_login"), [] {}, {}, traceId);
}

// Starts the same check as the login button under another source name, without logging out first.
// The session id is not reset here, since the click that opened the menu has already done so.
void NxSDKLaunchTopBarWidget::onSwitchAccount()
{
    reportInteractionLoginClickSwitchAccount();
    const QString traceId = beginLoginOperation(TraceLogEnum::LoginStep::SwitchAccountBtn_Click,
                                                "login from switch account, next keyActionLoginCheck");
    LoginStateSource::current()->keyActionLoginCheck(this, QStringLiteral("switch_account"), [] {}, {}, traceId);
}

// Asks for confirmation first: the account is logged out only from the Yes handler, while No and
// the close button leave the login as it is.
void NxSDKLaunchTopBarWidget::onLogout()
{
    reportInteractionLoginClickLogout();
    auto *dialog = new KiteSmallInformationDialog(QStringLiteral("Logout"), this);
    dialog->SetParentWindowMaskAutoShowOrHide(true, false);
    // The dialog deletes itself once closed, so nothing here deletes it and the handlers reach it
    // through a guarded pointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetTitleText(QStringLiteral("nx_realname_sys_tips"));
    dialog->SetInformationText(QStringLiteral("nx_login_logout_confirm"), {});
    dialog->SetButtonYesText(QStringLiteral("nx_login_confrim"));
    dialog->SetButtonNoText(QStringLiteral("nx_exit_cancel"));
    dialog->SetCloseWhenCloseButtonClicked(true);
    // The handlers below are connected after this call, so it has to return while the dialog is
    // still open; a blocking call would leave the buttons without them.
    dialog->ShowToCenter(NxSDKTools::findLauncherWindow(this), 0);
    reportLogoutDialogExplore();
    QPointer<KiteSmallInformationDialog> guarded(dialog);
    connect(dialog, &KiteSmallInformationDialog::sButtonYesClicked, this, [guarded] {
        if (guarded)
            guarded->close();
        reportLogoutDialogClickConfirm();
        // The login button is not touched here; it returns to its login text through the state
        // listener.
        LoginStateSource::current()->logOut(QString(), true);
    });
    connect(dialog, &KiteSmallInformationDialog::sButtonNoClicked, this, [guarded] {
        if (guarded)
            guarded->close();
        reportLogoutDialogClickCancel();
    });
    // Only reports, because SetCloseWhenCloseButtonClicked already has the dialog close itself in
    // this case.
    connect(dialog, &KiteSmallInformationDialog::sCloseButtonClicked, this, [] { reportLogoutDialogClickX(); });
}
