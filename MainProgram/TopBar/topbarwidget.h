#pragma once

#include "Login/loginstate.h"
#include "MainWindow/TopBarView.h"

#include <QPointer>
#include <QString>

#include <functional>

class RequestSourceClient;

namespace kite_components {
class KiteIconButton;
class KiteIconTextButton;
class KiteMenu;
} // namespace kite_components

// What the top bar asks outside itself: the content template's recharge entry (none: the
// button stays hidden) and the start-up network check, asked once (empty: a network monitor
// made, asked and destroyed).
struct TopBarServices
{
    RequestSourceClient *client = nullptr;
    std::function<bool()> networkProbe;
};

// The strip across the top of the main window: from left to right the background video's
// play/pause button, the login button with its account menu (built and kept current, but never
// shown), the recharge button, and the settings, minimise and close buttons. It opens the
// settings dialog itself and leaves minimising, closing and the video to the main window.
class NxSDKLaunchTopBarWidget : public TopBarView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NxSDKLaunchTopBarWidget)

public:
    explicit NxSDKLaunchTopBarWidget(QWidget *parent = nullptr, TopBarServices services = {});
    ~NxSDKLaunchTopBarWidget() override;

    void updateRechargeEntry(const QString &lang) override;
    void updatePlayPauseButton(bool hasVideo, bool playing) override;

    // The account name as the login button shows it: an e-mail address or a mainland mobile
    // number masked, anything else unchanged.
    static QString displayedAccountName(const QString &accountName);

protected:
    void paintEvent(QPaintEvent *event) override;

private slots:
    void onSettingBtnClicked();
    void onRechargeBtnClicked();
    void onPlayPauseBtnClicked();

private:
    void InitUI();
    void initLoginButton();
    kite_components::KiteIconButton *makeIconButton(const QString &name, const QString &icon,
                                                    const QString &hoverIcon);
    void addTooltip(kite_components::KiteIconButton *button, const QString &key);
    void refreshLoginButton(LoginState state, kite_components::KiteIconTextButton *button,
                            const QString &accountName);
    kite_components::KiteMenu *buildAccountMenu(kite_components::KiteIconTextButton *button);
    void onLoginButtonClicked();
    void onSwitchAccount();
    void onLogout();
    void onCloseBtnClicked();
    void updateTooltipBounds();
    void showStartupNetworkToast();

    TopBarServices m_services;
    QPointer<kite_components::KiteIconTextButton> m_loginButton;
    QPointer<kite_components::KiteIconButton> m_rechargeButton;
    QPointer<kite_components::KiteIconButton> m_playPauseButton;
    QPointer<kite_components::KiteIconButton> m_settingButton;
    QPointer<kite_components::KiteIconButton> m_miniButton;
    QPointer<kite_components::KiteIconButton> m_closeButton;
};
