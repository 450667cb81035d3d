// The main window's construction, layout, language changes and destruction; its tray, close,
// power, network and memory handling is in veldmaklauncher_events.cpp, the launcher's own
// update in veldmaklauncher_update.cpp.
#include "veldmaklauncher.h"

#include "CommonWidget/backdropblurframe.h"
#include "Game/View/gamemenu/windowrequestsourcenotices.h"
#include "LauncherConstants.h"
#include "LoginStateSource.h"
#include "MainWindow/BackgroundMediaControl.h"
#include "MainWindow/BackgroundVideoView.h"
#include "MainWindow/BottomBarView.h"
#include "MainWindow/ContentPageView.h"
#include "MainWindow/LogindPowerWatcher.h"
#include "MainWindow/UPowerWatcher.h"
#include "MainWindow/MainWindowViewFactory.h"
#include "MainWindow/TopBarView.h"
#include "NetWork/RequestSourceClient.h"
#include "Report/AppLifecycleReports.h"
#include "Report/HomeEventReports.h"
#include "resources/launcherimages.h"

#include "CompositingWatch.h"
#include "KiteArrowTip.h"
#include "KiteLabel.h"
#include "KiteSmallInformationDialog.h"
#include "KiteStyleManager.h"
#include "log/NxSDKLogReportManager.h"
#include "log/NxSdkTraceLogManager.h"
#include "sys_info/GpuDriverChecker.h"
#include "translation/TranslationManager.h"

#include <QApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QHash>
#include <QLinearGradient>
#include <QMetaType>
#include <QScreen>
#include <QVBoxLayout>
#include <QVariant>

#include <chrono>

using kite_components::BorderRadiusParams;
using kite_components::KiteLabel;
using kite_components::KiteStyleManager;
using kite_components::RadiusParams;
using kite_components::ShadowParams;

namespace {

// Serves as the base window's name, the object name and the second argument of the translation
// lookup for the game name, so changing it touches all three.
const QString kWindowName = QStringLiteral("VeldmakLauncher");
const QString kBuiltInBackground = QStringLiteral(":/images/imgs/background/main_thumbnail.png");
const QString kAppIcon = QStringLiteral(":/images/imgs/topbar/AppIco.png");
const QString kGameIcon = QStringLiteral(":/images/imgs/contents/bottom_game_icon_showthumbpic.png");
const QSize kFullContentSize(1280, 720);
constexpr int kTopBarHeight = 52;
constexpr int kBottomBarHeight = 56;
// Ten minutes between two resource requests; the memory log below runs every three minutes.
constexpr int kSourceRefreshMs = 600000;
constexpr int kMemoryLogMs = 180000;
constexpr std::chrono::milliseconds kNetworkPoll(2000);

// The text is looked up on each call and not cached, so the constructor and onLanguageChanged both
// call this to get the title in the current language.
QString windowTitleText()
{
    return TranslationManager::instance()->translate(QStringLiteral("Veldmark"), QStringLiteral("Global"));
}

// The content size: 1280 x 720, or less where the primary screen's free area is smaller.
QSize targetContentSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return kFullContentSize;
    const QSize available = screen->availableGeometry().size();
    return QSize(qMin(kFullContentSize.width(), available.width()),
                 qMin(kFullContentSize.height(), available.height()));
}

// The opacity list has nine steps, falling from the maximum of 0.5 at the first to 0 at the last.
// buildBackground passes the same number of zeros for the window's own shadow.
ShadowParams backgroundShadow(const QMargins &widths)
{
    ShadowParams shadow;
    shadow.shadow_widths_ = widths;
    shadow.max_opacity_ = 0.5;
    shadow.alpha_list_ = {0.5, 0.4, 0.31, 0.23, 0.16, 0.1, 0.06, 0.03, 0.0};
    // Without a margin there is no compositing manager: the picture fills the square window,
    // since rounded corners would show black.
    shadow.radius_ = widths.isNull() ? RadiusParams(0, 0, 0, 0) : RadiusParams(10, 10, 10, 10);
    shadow.color_params_ = QStringLiteral("#000000");
    return shadow;
}

// The bottom bar's lower corners follow the background's: square where the window is.
BorderRadiusParams bottomCorners(const QMargins &widths)
{
    return widths.isNull() ? BorderRadiusParams{0, 0, 0, 0} : BorderRadiusParams{0, 0, 10, 10};
}

QLinearGradient bottomBarTint()
{
    QLinearGradient tint(0, 0, 0, 1);
    // In this mode the coordinates are fractions of the painted shape, so the line from (0, 0) to
    // (0, 1) runs from its top to its bottom at any size. An alpha of 204 out of 255 leaves the
    // tint 80 % opaque.
    tint.setCoordinateMode(QGradient::ObjectBoundingMode);
    tint.setColorAt(0, QColor(18, 18, 18, 204));
    tint.setColorAt(1, QColor(51, 51, 51, 204));
    return tint;
}

} // namespace

// Members are initialised in the order of their declaration in the class, and m_requestSource is
// fetched through m_views, so m_views has to be declared before it. A null factory is replaced by
// a default one, which lets the rest of the class use m_views without a check.
VeldmakLauncher::VeldmakLauncher(const QString &lang, QWidget *parent,
                                 std::shared_ptr<MainWindowViewFactory> views,
                                 const MainWindowSystem &system)
    : KiteWindow(kWindowName, parent)
    , m_lang(lang)
    , m_sourceRefreshTimer(this)
    , m_memoryTimer(this)
    , m_views(views ? std::move(views) : std::make_shared<MainWindowViewFactory>())
    , m_requestSource(m_views->requestSourceClient())
    , m_system(system.completed())
{
    setObjectName(kWindowName);
    m_sourceRefreshTimer.setObjectName(QStringLiteral("m_sourceRefreshTimer"));
    m_memoryTimer.setObjectName(QStringLiteral("m_memoryTimer"));
    LauncherImages::ensureRegistered();
    // InitUi sets the size again, capped to what the primary screen has free.
    SetContentFixedSize(kFullContentSize);
    // Paired with removeNativeEventFilter in the destructor.
    qApp->installNativeEventFilter(this);
    // A parentless dialog closing while this window sits in the tray must not end the launcher;
    // the window's accepted close ends the event loop itself.
    QApplication::setQuitOnLastWindowClosed(false);
    KiteStyleManager::Instance()->SetMainWindow(this);

    // A queued signal copies its arguments through the meta-type system, so the status type is
    // registered before startNetworkMonitor lets the poller's thread emit it.
    qRegisterMetaType<NetworkMonitor::NetworkStatus>("NetworkMonitor::NetworkStatus");
    qRegisterMetaType<QHash<QString, QVariant>>("QHash<QString,QVariant>");
    startNetworkMonitor();
    connectPowerEvents();
    // Windows admits message 0x464 from lower-privileged processes here; Linux has no such
    // filter, and nothing in the window handles that message.

    setWindowTitle(windowTitleText());
    // Changing the flags hides a widget that is already visible, so this is done before the first
    // show.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    NxSDKLogReportManager::instance();
    reportAppLifecycleLoadStep(15);

    m_requestSource->SetNotices(std::make_shared<WindowRequestSourceNotices>(this));
    // Connected ahead of the first request, which firstTurn makes once the event loop runs.
    connect(m_requestSource, &RequestSourceClient::updateResource, this,
            &VeldmakLauncher::onUpdateResource);
    qInfo() << "[VeldmakLauncher]" << "LoadResource";
    move(500, 500);
    setAttribute(Qt::WA_TranslucentBackground);

    initTray();
    LoginStateSource::current()->startIdentityTokenPolling();
    kite_components::KiteArrowTip::GetInstance();
    // Off the GUI thread: sysfs and the PCI id database are read while the window gets built;
    // the readers that need the list wait for the load (GpuDriverChecker).
    GpuDriverChecker::instance()->initInBackground();
    // Needs m_lang and m_requestSource in place, since its last step already asks for the
    // background picture.
    InitUi();
    m_requestSource->restoreBiosCheckStateFromConfig();

    // With the window as context: a quit within the first turn must not run them on a
    // destroyed window.
    QTimer::singleShot(0, this, [this] { m_requestSource->tryShowBiosCheckLayer(); });
    QTimer::singleShot(500, this, [this] { connectLauncherUpdate(); });
    QTimer::singleShot(0, this, [this] { firstTurn(); });
    QTimer::singleShot(500, this, [this] { startTranslationCheck(); });

    // Logged once by hand because the timer first fires after a full interval of three minutes.
    logMemoryUsage();
    m_memoryTimer.setInterval(kMemoryLogMs);
    connect(&m_memoryTimer, &QTimer::timeout, this, &VeldmakLauncher::logMemoryUsage);
    m_memoryTimer.start();
    reportHomeExplore();
}

// The child widgets outlive this body: the QWidget base deletes them after the members of this
// class are gone. Whatever could call back into the window is therefore stopped or disconnected
// here first.
VeldmakLauncher::~VeldmakLauncher()
{
    if (m_mediaController)
        m_mediaController->StopVideo();
    // Without this, a gameExit emitted while the page is being torn down could reach OnGameExit on
    // an object whose own part is already destroyed.
    disconnect(m_gameExitConnection);
    if (dlg_) {
        dlg_->close();
        delete dlg_.data();
    }
    dlg_ = nullptr;
    // The monitoring callback captures this window and emits its signal, so polling is stopped
    // while the window is still whole.
    if (m_networkMonitor) {
        m_networkMonitor->StopMonitoring();
        m_networkMonitor.reset();
    }
    qApp->removeNativeEventFilter(this);
}

void VeldmakLauncher::startNetworkMonitor()
{
    m_networkMonitor = std::make_unique<NetworkMonitor>(m_system.networkQuery, kNetworkPoll);
    // Automatic connection: the poller's thread emits, the slot runs queued on this thread.
    connect(this, &VeldmakLauncher::networkchange, this, &VeldmakLauncher::onNetworkChanged);
    // Runs on the poller's thread. It may log and emit, but must not touch widgets or unguarded
    // members; that work belongs in onNetworkChanged, which runs on the window's thread.
    m_networkMonitor->StartMonitoring([this](const NetworkMonitor::NetworkStatus &status) {
        qInfo().nospace() << "[network] status " << status.connected;
        emit networkchange(status);
    });
}

// The two watchers' signals are turned into Windows message records and handed to winEvent, so
// sleep, shutdown and battery events all go through one handler. The first two connections pause
// and resume the background on the window's own suspend and resume signals.
void VeldmakLauncher::connectPowerEvents()
{
    connect(this, &VeldmakLauncher::systemAboutToSuspend, this,
            [this] { pauseBackground(QStringLiteral("suspend")); });
    connect(this, &VeldmakLauncher::systemResumed, this, [this] {
        // A minimised window keeps its background paused after the system wakes.
        if (!isMinimized())
            resumeBackground(QStringLiteral("resume"));
    });
    m_powerWatcher = new LogindPowerWatcher(this);
    connect(m_powerWatcher, &LogindPowerWatcher::sleepPreparing, this, [this](bool start) {
        // For example, start = true gives message 0x218 with wParam 4, and start = false gives the
        // same message with wParam 7.
        WindowMessage message;
        message.message = 0x218; // WM_POWERBROADCAST
        message.wParam = start ? 4 : 7; // PBT_APMSUSPEND, PBT_APMRESUMESUSPEND
        winEvent(&message, nullptr);
    });
    connect(m_powerWatcher, &LogindPowerWatcher::shutdownPreparing, this, [this](bool start) {
        // The end of a shutdown phase has no message here; just its beginning is passed on.
        if (!start)
            return;
        WindowMessage message;
        message.message = 0x11; // WM_QUERYENDSESSION
        winEvent(&message, nullptr);
    });
    m_batteryWatcher = new UPowerWatcher(this);
    // The connections below copy this lambda, and with it the window pointer, so it may go out of
    // scope when the function returns.
    const auto broadcast = [this](quintptr code) {
        WindowMessage message;
        message.message = 0x218; // WM_POWERBROADCAST
        message.wParam = code;
        winEvent(&message, nullptr);
    };
    connect(m_batteryWatcher, &UPowerWatcher::batteryLow, this, [broadcast] { broadcast(9); }); // PBT_APMBATTERYLOW
    connect(m_batteryWatcher, &UPowerWatcher::powerSourceChanged, this,
            [broadcast] { broadcast(10); }); // PBT_APMPOWERSTATUSCHANGE
}

// Called from the event loop, after the constructor has returned, so the whole interface exists
// when the first request is answered. The load step reported here is 20, following the
// constructor's 15.
void VeldmakLauncher::firstTurn()
{
    qInfo() << "[VeldmakLauncher]" << "singleShot";
    connect(TranslationManager::instance(), &TranslationManager::sigLanguageChanged, this,
            &VeldmakLauncher::onLanguageChanged);
    qInfo() << "[VeldmakLauncher]" << "downloadGameInfo";
    m_requestSource->checkTotalGameResourceData();
    // One request at once, as the refresh timer does not fire until ten minutes have passed.
    m_requestSource->requestSource();
    connect(&m_sourceRefreshTimer, &QTimer::timeout, m_requestSource, &RequestSourceClient::requestSource);
    m_sourceRefreshTimer.start(kSourceRefreshMs);
    reportAppLifecycleLoadStep(20);
}

// The order of the build steps matters: buildTopBar connects to the media controller that
// buildBackground creates, and refreshBackground at the end needs both that controller and the
// finished size.
void VeldmakLauncher::InitUi()
{
    SetContentFrameBorderColorParams(QStringLiteral("transparent"));
    setObjectName(kWindowName);
    const QSize target = targetContentSize();
    SetTitleVisible(false);
    auto *layout = new QVBoxLayout(GetWindowContentFrame());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    buildBackground();
    SetDragEnabled(true);
    buildTopBar();
    layout->addWidget(m_topBarWidget);
    buildContentPage();
    // Without a page the stretch takes up the free space, which keeps the bottom bar at the lower
    // edge.
    if (m_contentWidget)
        layout->addWidget(m_contentWidget, 1);
    else
        layout->addStretch(1);
    buildBottomBar();
    layout->addWidget(m_bottomBarBlurFrame);
    buildEnvironmentLabel();

    SetContentFixedSize(target);
    // The surface is not in the layout, so its geometry is set again after the content size has
    // changed.
    placeBackground();
    m_topBarWidget->installEventFilter(this);
    // A filter on the application sees the events of all objects on the GUI thread, so eventFilter
    // runs very often and has to stay cheap.
    qApp->installEventFilter(this);
    refreshBackground(m_lang);
}

// Creates the video view and its media controller. The view's widget is a plain child of the
// window, kept out of the layout so that it can lie beneath the bars and the page; placeBackground
// sizes it instead.
void VeldmakLauncher::buildBackground()
{
    m_backgroundVideoWidget = m_views->createVideoWidget(this);
    m_videoSurface = m_backgroundVideoWidget->widget();
    // The video surface paints the shadow, in the margin the window has: none where no
    // compositing manager runs (the window is square and fills its place then), the shadow's
    // widths with one. The window's own shadow stays off.
    m_backgroundVideoWidget->setShadowStyle(backgroundShadow(GetLayoutMargins()));
    // Nine zeros, one for each step of the list in backgroundShadow.
    SetShadowOpacityList(QList<double>(9, 0.0));
    placeBackground();
    // When a compositing manager starts or stops, the layout margins are read afresh, and the
    // shadow, the surface's geometry and the bottom corners are all derived from them again.
    // Leaving one out would mix round and square corners.
    connect(kite_components::CompositingWatch::Instance(), &kite_components::CompositingWatch::compositingChanged,
            this, [this] {
                if (!m_backgroundVideoWidget)
                    return;
                m_backgroundVideoWidget->setShadowStyle(backgroundShadow(GetLayoutMargins()));
                placeBackground();
                roundBottomBar();
            });

    m_mediaController = m_views->createMediaController(this);
    m_mediaController->SetVideoWidget(m_backgroundVideoWidget);
    // The language argument is ignored: the same built-in picture is the fallback for every
    // language.
    m_mediaController->SetFallbackProvider([](const QString &) { return kBuiltInBackground; });
}

void VeldmakLauncher::buildTopBar()
{
    m_topBarWidget = m_views->createTopBar(this);
    SetDragWidgetList({QPointer<QWidget>(m_topBarWidget)});
    connect(m_mediaController, &BackgroundMediaControl::VideoStateChanged, m_topBarWidget,
            &TopBarView::updatePlayPauseButton);
    // The controller is the context object, so Qt drops the connection when it is destroyed and
    // the captured pointer is not used afterwards.
    connect(m_topBarWidget, &TopBarView::PlayPauseClicked, m_mediaController,
            [media = m_mediaController] { media->TogglePlayPause(QStringLiteral("topbar")); });
    connect(m_topBarWidget, &TopBarView::WindowMiniumEvent, this, &VeldmakLauncher::onWindowMinium);
    connect(m_topBarWidget, &TopBarView::WindowCloseEvent, this, &VeldmakLauncher::onCloseRequested);
    m_topBarWidget->setFixedHeight(kTopBarHeight);
    m_topBarWidget->updateRechargeEntry(m_lang);
}

// The factory may return no page. m_contentWidget then stays null, which is why its users test it
// first.
void VeldmakLauncher::buildContentPage()
{
    m_contentWidget = m_views->createContentPage(m_lang, this);
    if (!m_contentWidget)
        return;
    // Kept so that the destructor can cut exactly this connection.
    m_gameExitConnection = connect(m_contentWidget, &ContentPageView::gameExit, this,
                                   &VeldmakLauncher::OnGameExit);
    // Hiding does not end the program, because the constructor turned off quitting on the last
    // closed window.
    connect(m_contentWidget, &ContentPageView::gameStarted, this, [this] { hide(); });
}

// The blur frame sits in the window's layout and the bar itself sits inside the frame. Equal
// heights of 56 and zero margins make the bar cover the frame exactly.
void VeldmakLauncher::buildBottomBar()
{
    m_bottomBarBlurFrame = new BackdropBlurFrame(this);
    m_bottomBarBlurFrame->setFrameShape(QFrame::NoFrame);
    m_bottomBarBlurFrame->setObjectName(QStringLiteral("m_bottomBarWidget_blurframe"));
    m_bottomBarBlurFrame->setFixedHeight(kBottomBarHeight);
    m_bottomBarBlurFrame->setBlurRadius(2);
    m_bottomBarBlurFrame->setOverlayGradient(bottomBarTint());
    auto *blurLayout = new QVBoxLayout(m_bottomBarBlurFrame);
    blurLayout->setContentsMargins(0, 0, 0, 0);
    blurLayout->setSpacing(0);

    m_bottomBarWidget = m_views->createBottomBar(m_bottomBarBlurFrame);
    m_bottomBarWidget->setFixedHeight(kBottomBarHeight);
    m_bottomBarWidget->setLogoSize(QSize(40, 40));
    m_bottomBarWidget->setLogoPath(kAppIcon);
    m_bottomBarWidget->setGameIcon(kGameIcon);
    m_bottomBarWidget->setGameName(
        TranslationManager::instance()->translate(QStringLiteral("Veldmark"), kWindowName));
    blurLayout->addWidget(m_bottomBarWidget);
    // Called last, since it does nothing until both the frame and the bar exist.
    roundBottomBar();
}

// Frame and bar cover the same area, so both need the same corners; otherwise the square one would
// show behind the round one. All margins at zero give square corners, any other margins a radius
// of 10 at the bottom.
void VeldmakLauncher::roundBottomBar()
{
    if (!m_bottomBarBlurFrame || !m_bottomBarWidget)
        return;
    const BorderRadiusParams corners = bottomCorners(GetLayoutMargins());
    m_bottomBarBlurFrame->SetBorderRadius(corners);
    m_bottomBarWidget->SetBorderRadius(corners);
}

void VeldmakLauncher::buildEnvironmentLabel()
{
    m_envLabel = new KiteLabel(this);
    m_envLabel->setObjectName(QStringLiteral("VeldmakLauncher_m_envLabel"));
    m_envLabel->SetText(environmentLabelText());
    m_envLabel->SetBaseFont(24, QFont::Bold);
    m_envLabel->SetTextColorParams(QStringLiteral("#ffffff"));
    // A window height of 720 puts the label at y = 620. resizeEvent repeats this sum, so the two
    // must be changed together.
    m_envLabel->move(150, height() - 100);
    // Outside the layout nothing sizes the label: its hint and its width are both fixed.
    m_envLabel->SetFixedWidth(300);
    m_envLabel->setFixedWidth(300);
}

// The surface covers the whole window, including the margin in which it paints the shadow, and is
// lowered beneath its siblings so it does not hide the bars. Before buildBackground has run there
// is nothing to place.
void VeldmakLauncher::placeBackground()
{
    if (!m_videoSurface)
        return;
    m_videoSurface->setGeometry(rect());
    m_videoSurface->lower();
}

// One new trace id goes to both the thumbnail lookup and the media controller, so the two steps of
// a refresh can be matched. The language is set before the source.
void VeldmakLauncher::refreshBackground(const QString &lang)
{
    const QString traceId = NxSdkTraceLogManager::instance()->generateTraceId();
    const MainThumbnail thumbnail = m_requestSource->getMainThumbnail(lang, traceId);
    if (!m_mediaController)
        return;
    m_mediaController->SetLanguage(lang);
    m_mediaController->SetSource(thumbnail, traceId);
}

// Looks the name up in a table because it cannot be worked out from the id: global_dev becomes "vg
// dev", but global_beta becomes "jp beta". With the channel "7", cn_test gives "cn test/7". An id
// not in the table gives an empty string, without the channel.
QString VeldmakLauncher::environmentLabelText(const QString &environmentId, const QString &channel)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("cn_dev"), QStringLiteral("cn dev")},
        {QStringLiteral("global_dev"), QStringLiteral("vg dev")},
        {QStringLiteral("cn_test"), QStringLiteral("cn test")},
        {QStringLiteral("cn_beta"), QStringLiteral("cn beta")},
        {QStringLiteral("global_beta"), QStringLiteral("jp beta")},
        {QStringLiteral("cn_stable"), QStringLiteral("cn stable")},
        {QStringLiteral("cn_coop"), QStringLiteral("cn coop")},
    };
    const auto found = names.constFind(environmentId);
    if (found == names.constEnd())
        return QString();
    return *found + QLatin1Char('/') + channel;
}

// Fills in the values fixed at build time; the overload above takes them as arguments and depends
// on nothing else.
QString VeldmakLauncher::environmentLabelText()
{
    return environmentLabelText(QString::fromLatin1(launcher::kBuildEnvironment),
                                QString::fromLatin1(launcher::kChannel));
}

void VeldmakLauncher::onLanguageChanged(QString lang)
{
    // Stored first, because later refreshes, such as the one in onUpdateResource, read the
    // language from here.
    m_lang = lang;
    setWindowTitle(windowTitleText());
    KiteStyleManager::Instance()->SetCurrentLang(lang);
    refreshBackground(lang);
    if (m_contentWidget)
        m_contentWidget->onLanguageChanged(lang);
    if (m_topBarWidget)
        m_topBarWidget->updateRechargeEntry(lang);
    retranslateTrayToolTip();
    // Comes after refreshBackground, so that the new source has already been set when the blurred
    // backdrop is renewed.
    if (m_bottomBarBlurFrame)
        m_bottomBarBlurFrame->refreshBackdrop();
}

void VeldmakLauncher::onUpdateResource()
{
    // Put off to the next turn of the event loop, so the widgets are not reloaded inside the
    // client's signal. m_lang is read when the lambda runs, so a language change in between is
    // respected.
    QTimer::singleShot(0, this, [this] {
        refreshBackground(m_lang);
        if (m_contentWidget)
            m_contentWidget->reloadContent(m_lang);
        if (m_topBarWidget)
            m_topBarWidget->updateRechargeEntry(m_lang);
        if (m_bottomBarBlurFrame)
            m_bottomBarBlurFrame->refreshBackdrop();
    });
}

// Installed on both the application and the top bar, so an event for the top bar can arrive here
// twice: first through the application's filter, then through the widget's own.
bool VeldmakLauncher::eventFilter(QObject *watched, QEvent *event)
{
    return KiteWindow::eventFilter(watched, event);
}

void VeldmakLauncher::mouseMoveEvent(QMouseEvent *event)
{
    // Goes straight to QWidget and passes over any handling in the classes between.
    QWidget::mouseMoveEvent(event);
}

void VeldmakLauncher::paintEvent(QPaintEvent *event)
{
    KiteShadowFrame::paintEvent(event);
}

void VeldmakLauncher::moveEvent(QMoveEvent *event)
{
    KiteWindow::moveEvent(event);
}

// The label and the background are outside the layout, so both are moved by hand on each resize.
// The label is missing until buildEnvironmentLabel has run.
void VeldmakLauncher::resizeEvent(QResizeEvent *event)
{
    if (m_envLabel)
        m_envLabel->move(150, height() - 100);
    placeBackground();
    KiteShadowFrame::resizeEvent(event);
}

void VeldmakLauncher::showEvent(QShowEvent *event)
{
    // Whole seconds: 00:05:00 still counts as midnight, 00:05:01 no longer does.
    const QTime clock = m_system.timeOfDay();
    // Dropping the milliseconds lets 00:05:00.400 count as 00:05:00, which is still inside the
    // range.
    const QTime now(clock.hour(), clock.minute(), clock.second());
    // The range crosses midnight, so its two halves are joined with "or": 23:55:00 matches,
    // 23:54:59 does not.
    if (now >= QTime(23, 55, 0) || now <= QTime(0, 5, 0))
        m_loginType = QStringLiteral("1");
    reportAppLifecycleLoadStepLoginType(200, m_loginType);
    // Reset after the report, so a later show outside the midnight range reports "2" even if this
    // one reported "1".
    m_loginType = QStringLiteral("2");
    KiteWindow::showEvent(event);
    placeBackground();
    // A dialog that is still there is brought back and centred each time the window is shown, for
    // instance after it was hidden.
    if (dlg_)
        dlg_->ShowToCenter(this, 0);
}
