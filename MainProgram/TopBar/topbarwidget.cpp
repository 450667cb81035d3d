/*
 * Lays out the window's top strip of buttons and turns their clicks into signals, a settings
 * dialog or an opened link. The constructor registers the pictures, builds the buttons through
 * InitUI and then checks the network; after that, updatePlayPauseButton and updateRechargeEntry
 * push in the state that shows, hides or changes two of them. The recharge link waits as a dynamic
 * property on its button until a click reads it. Hovering over a button with a tooltip first
 * renews the area that tooltips may use.
 */
#include "TopBar/topbarwidget.h"

#include "CommonWidget/externallink.h"
#include "NetWork/RequestSourceClient.h"
#include "NetWork/networkmonitor.h"
#include "NxSDKTools/NxSDKTools.h"
#include "Report/HomeEventReports.h"
#include "TopBar/settingdialog.h"
#include "TopBar/topbarimages.h"
#include "commontool/CommonSDKTools.h"
#include "platform/PlatformDebugOutput.h"
#include "veldmaklauncher.h"

#include "KiteArrowTip.h"
#include "KiteIconButton.h"
#include "KiteIconTextButton.h"
#include "ToastWidget.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>

#include <cstdio>

using kite_components::BorderRadiusParams;
using kite_components::IconParams;
using kite_components::KiteArrowTip;
using kite_components::KiteButton;
using kite_components::KiteIconButton;
using kite_components::ToastWidget;

namespace {

constexpr int kIconSide = 36;
const QString kRechargeLinkProperty = QStringLiteral("rechargeJumpLink");

// The icon buttons are styled for the unchecked state only, so these three maps cover the states
// set here.
const KiteButton::StateMap kHover{{KiteButton::Hover, Qt::Unchecked}};
const KiteButton::StateMap kPressed{{KiteButton::Pressed, Qt::Unchecked}};
const KiteButton::StateMap kNormal{{KiteButton::Normal, Qt::Unchecked}};

IconParams iconAt(const QString &path)
{
    IconParams icon;
    icon.icon_path_ = path;
    icon.size_ = QSize(kIconSide, kIconSide);
    return icon;
}

void setIcons(KiteIconButton *button, const QString &normal, const QString &hover)
{
    button->SetIconParams(kNormal, iconAt(normal));
    button->SetIconParams(kHover, iconAt(hover));
    // Pressed shares the hover picture, so the icon does not fall back to the plain one while the
    // mouse button is held.
    button->SetIconParams(kPressed, iconAt(hover));
}

bool machineIsConnected()
{
    NetworkMonitor monitor;
    return monitor.IsConnected();
}

} // namespace

NxSDKLaunchTopBarWidget::NxSDKLaunchTopBarWidget(QWidget *parent, TopBarServices services)
    : TopBarView(parent)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("NxSDKLaunchTopBarWidget"));
    // Comes before InitUI, because the buttons built there name pictures from these resources.
    TopBarImages::ensureRegistered();
    InitUI();
    ToastWidget::instance(this);
    const bool connected = m_services.networkProbe ? m_services.networkProbe() : machineIsConnected();
    // The timer lets the constructor return before the toast is shown. With the bar as context
    // object, the call is dropped if the bar is destroyed first.
    if (!connected)
        QTimer::singleShot(1, this, &NxSDKLaunchTopBarWidget::showStartupNetworkToast);
}

NxSDKLaunchTopBarWidget::~NxSDKLaunchTopBarWidget() = default;

void NxSDKLaunchTopBarWidget::showStartupNetworkToast()
{
    ToastWidget::instance(this)->showTip(
        QStringLiteral("Unable to connect to the network, please check your network settings"), ToastWidget::Error,
        3000, false);
}

void NxSDKLaunchTopBarWidget::InitUI()
{
    // 1280 on the full-size window; on a smaller screen the window is narrower and the bar
    // follows it instead of forcing the window wider than the screen.
    setMaximumWidth(1280);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 16, 16, 0);
    // The expanding spacer takes the spare width, which pushes the group of buttons to the right,
    // 16 pixels from the bar's edge.
    row->addStretch(0);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(16);
    row->addLayout(buttons);
    row->setAlignment(buttons, Qt::AlignVCenter);

    // Needed although the button stays hidden: this call also subscribes to login changes and
    // reports the login state at start-up. It sets m_loginButton, so it must run before the button
    // is added to the layout.
    initLoginButton();
    buttons->addWidget(m_loginButton, 0, Qt::AlignVCenter);
    m_loginButton->hide();

    m_playPauseButton = makeIconButton(QStringLiteral("launcherPlayPauseButton"),
                                       QStringLiteral(":/kite_components/svgs/play_video.svg"),
                                       QStringLiteral(":/kite_components/svgs/play_video_hover.svg"));
    m_playPauseButton->hide();
    connect(m_playPauseButton, &QPushButton::clicked, this, &NxSDKLaunchTopBarWidget::onPlayPauseBtnClicked);
    // Index 0 puts this button left of the login button, which is already in the layout; the later
    // ones are appended, so the order of the calls is their order on screen.
    buttons->insertWidget(0, m_playPauseButton, 0, Qt::AlignVCenter);

    m_rechargeButton = makeIconButton(QStringLiteral("launcherRechargeButton"),
                                      QStringLiteral(":/images/imgs/topbar/recharge.png"),
                                      QStringLiteral(":/images/imgs/topbar/recharge_hover.png"));
    addTooltip(m_rechargeButton, QStringLiteral("top-up Center"));
    // Hidden until updateRechargeEntry finds an entry for the language.
    m_rechargeButton->hide();
    connect(m_rechargeButton, &QPushButton::clicked, this, &NxSDKLaunchTopBarWidget::onRechargeBtnClicked);
    buttons->addWidget(m_rechargeButton, 0, Qt::AlignVCenter);

    m_settingButton = makeIconButton(QStringLiteral("launcherSettingButton"), QStringLiteral(":/images/svgs/Settings.svg"),
                                     QStringLiteral(":/images/svgs/Settings_hover.svg"));
    addTooltip(m_settingButton, QStringLiteral("setting"));
    connect(m_settingButton, &QPushButton::clicked, this, &NxSDKLaunchTopBarWidget::onSettingBtnClicked);
    buttons->addWidget(m_settingButton, 0, Qt::AlignVCenter);

    m_miniButton = makeIconButton(QStringLiteral("launcherMiniButton"), QStringLiteral(":/images/svgs/Minimize.svg"),
                                  QStringLiteral(":/images/svgs/Minimize_hover.svg"));
    addTooltip(m_miniButton, QStringLiteral("minimum"));
    // The click goes straight on to the base class; only closing takes a detour through a handler
    // here, to report the click.
    connect(m_miniButton, &QPushButton::clicked, this, &TopBarView::WindowMiniumEvent);
    buttons->addWidget(m_miniButton, 0, Qt::AlignVCenter);

    m_closeButton = makeIconButton(QStringLiteral("launcherCloseButton"), QStringLiteral(":/images/svgs/MainClose.svg"),
                                   QStringLiteral(":/images/svgs/MainClose_hover.svg"));
    addTooltip(m_closeButton, QStringLiteral("close"));
    connect(m_closeButton, &QPushButton::clicked, this, &NxSDKLaunchTopBarWidget::onCloseBtnClicked);
    buttons->addWidget(m_closeButton, 0, Qt::AlignVCenter);
}

// Builds a button that is all picture: no margins, a fixed side equal to the icon's 36, and a
// background that stays transparent in the hover and pressed states too, so only the icon answers
// the mouse. The bar is its parent and deletes it.
KiteIconButton *NxSDKLaunchTopBarWidget::makeIconButton(const QString &name, const QString &icon,
                                                        const QString &hoverIcon)
{
    auto *button = new KiteIconButton(this);
    button->setObjectName(name);
    button->SetBorderRadius(BorderRadiusParams{6, 6, 6, 6});
    button->SetBaseIconSize(QSize(kIconSide, kIconSide));
    button->SetLayoutMargins(QMargins(0, 0, 0, 0));
    button->setFixedSize(kIconSide, kIconSide);
    button->SetBackgroundColorParams(QStringLiteral("transparent"));
    button->SetBackgroundColorParams(kHover, QStringLiteral("transparent"));
    button->SetBackgroundColorParams(kPressed, QStringLiteral("transparent"));
    setIcons(button, icon, hoverIcon);
    return button;
}

void NxSDKLaunchTopBarWidget::addTooltip(KiteIconButton *button, const QString &key)
{
    button->SetTooltip(key, KiteArrowTip::Bottom);
    button->SetForceShowTooltip(true);
    // The bounds are global screen coordinates, so they are worked out again at each hover in case
    // the window has moved or changed its width since the last one.
    connect(button, &KiteButton::hoverEnter, this, &NxSDKLaunchTopBarWidget::updateTooltipBounds);
}

void NxSDKLaunchTopBarWidget::updatePlayPauseButton(bool hasVideo, bool playing)
{
    if (!m_playPauseButton)
        return;
    if (!hasVideo) {
        m_playPauseButton->hide();
        return;
    }
    // The icon shows what a click would do, not the present state: while the video plays, the name
    // is pause_video, which gives pause_video.svg and pause_video_hover.svg.
    const QString name = playing ? QStringLiteral("pause_video") : QStringLiteral("play_video");
    setIcons(m_playPauseButton, QStringLiteral(":/kite_components/svgs/%1.svg").arg(name),
             QStringLiteral(":/kite_components/svgs/%1_hover.svg").arg(name));
    m_playPauseButton->show();
}

void NxSDKLaunchTopBarWidget::onPlayPauseBtnClicked()
{
    // The icon is not switched here; it changes when updatePlayPauseButton is called with the new
    // state.
    emit PlayPauseClicked();
}

void NxSDKLaunchTopBarWidget::updateRechargeEntry(const QString &lang)
{
    if (!m_rechargeButton)
        return;
    const bool hasEntry = m_services.client && m_services.client->hasRechargeJumpLink(lang);
    m_rechargeButton->setVisible(hasEntry);
    // The link is stored even when the button is hidden, so a link from the previous language
    // never stays behind; without a client it becomes empty.
    const QString link = m_services.client ? m_services.client->getRechargeJumpLink(lang) : QString();
    m_rechargeButton->setProperty(kRechargeLinkProperty.toLatin1().constData(), link);
}

void NxSDKLaunchTopBarWidget::onRechargeBtnClicked()
{
    // A property that was never set reads as an empty string, so the click then opens nothing.
    const QString link =
        m_rechargeButton ? m_rechargeButton->property(kRechargeLinkProperty.toLatin1().constData()).toString() : QString();
    // The link comes from the content template: it opens only as a web page.
    if (!link.isEmpty())
        openExternalLink(link);
}

// Each click builds a new dialog as a child of the bar. It is prepared and centred before show, so
// it does not appear in one place and then jump to another. The timers around these steps only
// feed the lag warning and the debug line.
void NxSDKLaunchTopBarWidget::onSettingBtnClicked()
{
    QElapsedTimer total;
    total.start();
    QElapsedTimer lag;
    lag.start();
    QElapsedTimer construction;
    construction.start();
    auto *dialog = new NxSDKSettingDialog(QStringLiteral("NxSDKSettingDialog"), this);
    dialog->SetParentWindowMaskAutoShowOrHide(true, false);
    const qint64 ctor = construction.elapsed();
    // Read before the dialog is prepared or shown, so the lag covers its construction and the mask
    // setting alone.
    CommonSDKTools::warnLag(CommonSDKTools::LagScene::OpenSettingExplorer, lag.elapsed(), 200, QString());
    QElapsedTimer phase;
    phase.start();
    dialog->prepareForShow();
    // restart returns the time since the last start and begins again at zero, so prepare, move and
    // show each count one step. Steps of 30, 5 and 20 ms are logged as such, while total also
    // includes the constructor.
    const qint64 prepare = phase.restart();
    dialog->MoveToCenter(NxSDKTools::findLauncherWindow(this));
    const qint64 move = phase.restart();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    const qint64 shown = phase.elapsed();
    // Five 64-bit numbers take at most 20 characters each and the fixed text about 80, so the line
    // stays near 180 of the 320 bytes; snprintf would cut a longer one instead of overrunning.
    char line[320];
    std::snprintf(line, sizeof line,
                  "[NxSDKSettingDialog open] ctor=%lld ms, prepare=%lld ms, move=%lld ms, show=%lld ms, total=%lld ms\n",
                  static_cast<long long>(ctor), static_cast<long long>(prepare), static_cast<long long>(move),
                  static_cast<long long>(shown), static_cast<long long>(total.elapsed()));
    PlatformDebugOutput::write(line);
}

void NxSDKLaunchTopBarWidget::onCloseBtnClicked()
{
    // Reported before the signal, because what receives it may start to take the window down.
    reportHomeEvent(QStringLiteral("close"), QStringLiteral("click"));
    emit WindowCloseEvent(true);
}

// Limits tooltips to a strip as high as the close button, from the window's left edge to that
// button's right edge. With a 1280-wide window at x 100 and the bar filling its width, the right
// edge is 100 + 1280 - 16 = 1364 and the strip is 1264 wide.
void NxSDKLaunchTopBarWidget::updateTooltipBounds()
{
    if (!m_closeButton)
        return;
    QWidget *window = NxSDKTools::findLauncherWindow(this);
    // Without a launcher window, the bar's own left edge is used.
    const int left = (window ? window->mapToGlobal(QPoint(0, 0)) : mapToGlobal(QPoint(0, 0))).x();
    const QPoint closeTopRight = m_closeButton->mapToGlobal(QPoint(m_closeButton->width(), 0));
    const int right = closeTopRight.x();
    const int top = m_closeButton->mapToGlobal(QPoint(0, 0)).y();
    // An empty or reversed strip, possible before the layout has placed the buttons, leaves the
    // earlier bounds in force.
    if (left < right)
        KiteArrowTip::SetBoundRect(QRect(left, top, right - left, m_closeButton->height()));
}

void NxSDKLaunchTopBarWidget::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    // A fill with alpha 0 changes no pixel in the painter's default mode, so what lies behind the
    // bar shows through. The base class's painting is not called.
    painter.fillRect(rect(), QColor(0, 0, 0, 0));
}
