/*
 * Builds the launcher's game panel and ties its buttons to the game model, the client process and
 * the update timer. The constructor first fills the gaps in the services it was given, because the
 * status button, the model and the dialogs are then made from them. After that the model's signals
 * drive the display: progress and speed reach the status button and the floating download panel,
 * and uninstall results become toasts. Clicks go the other way, into the locate dialog, the game
 * menu and the uninstallation. The destructor takes things down in a fixed order, so that a dying
 * client process cannot call back into the panel.
 */
#include "Game/View/gamecontrollerwidget.h"

#include "Game/Model/gamestatusmodel.h"
#include "Game/Model/launcherdialoghost.h"
#include "Game/View/downloadinfowidget.h"
#include "Game/View/gamemenu/gamemenudialogs.h"
#include "Game/View/selectpath/locategameopener.h"
#include "Game/gamesetting.h"
#include "GameEventSink.h"
#include "GameStateSource.h"
#include "NetWork/RequestSourceClient.h"
#include "NxSDKTools/NxSDKTools.h"
#include "Setting/NxSDKSetting.h"
#include "veldmaklauncher.h"

#include "IconParams.h"
#include "KiteButton.h"
#include "KiteIconButton.h"
#include "KiteIconTextButton.h"
#include "KiteLabel.h"
#include "KiteStyleManager.h"
#include "KiteWindow.h"
#include "ToastWidget.h"
#include "commontool/CommonSDKTools.h"

#include "Pipelink.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

using kite_components::IconParams;
using kite_components::KiteButton;
using kite_components::KiteFrame;
using kite_components::KiteIconButton;
using kite_components::KiteIconTextButton;
using kite_components::KiteLabel;
using kite_components::KiteStyleManager;
using kite_components::KiteWindow;
using kite_components::ToastWidget;

namespace {

const char kNullButton[] = "m_statusBtn is null";

IconParams settingsIcon(const QString &replacement)
{
    IconParams icon;
    icon.icon_path_ = QStringLiteral(":/images/svgs/game/game_control_wd_settings.svg");
    icon.size_ = QSize(60, 60);
    // Only a replacement sets the colour pair, which names the icon's grey and the colour to put
    // in its place; an empty string leaves the icon as drawn.
    if (!replacement.isEmpty()) {
        icon.origin_color1_ = QColor(QStringLiteral("#656565"));
        icon.color_params_ = replacement;
    }
    return icon;
}

// The locate dialog over the main window of the panel that asks for it (none in a plain window).
class MainWindowLocateOpener : public LocateGameOpener
{
public:
    // Shares ownership, so the dialogs live at least as long as this opener.
    explicit MainWindowLocateOpener(std::shared_ptr<GameMenuDialogs> dialogs) : m_dialogs(std::move(dialogs)) {}

    void openLocateGame(const QString &name, QWidget *panel, const QString &source,
                        std::function<void()> onConfirmed) override
    {
        // The window is looked up on each call from the asking panel, so no window pointer is
        // stored that could go stale.
        m_dialogs->openLocateGame(name, NxSDKTools::findLauncherWindow(panel), source, std::move(onConfirmed));
    }

private:
    std::shared_ptr<GameMenuDialogs> m_dialogs;
};

} // namespace

// The parameter is moved into m_services, so the members after it read m_services and not the
// parameter. This relies on m_services being declared before them in the class, since members are
// initialised in declaration order.
GameControllerWidget::GameControllerWidget(QWidget *parent, GameControllerServices services)
    : KiteFrame(parent)
    , m_services(std::move(services))
    , m_stateSource(m_services.gameState)
    , m_events(m_services.gameEvents)
{
    // The button's own services win; only empty ones are taken from the panel. Unless the caller
    // says otherwise, both therefore look at the same game state.
    if (!m_services.button.gameState)
        m_services.button.gameState = m_services.gameState;
    if (!m_services.button.gameEvents)
        m_services.button.gameEvents = m_services.gameEvents;
    // Must be settled before the locate openers below, which are both given this value.
    if (!m_services.menuDialogs)
        m_services.menuDialogs = GameMenuDialogs::current();
    if (!m_services.button.requestSource)
        m_services.button.requestSource = m_services.requestSource;
    if (!m_services.button.login)
        m_services.button.login = m_services.login;
    if (!m_services.button.locateOpener)
        m_services.button.locateOpener = m_services.menuDialogs;
    if (!m_services.model.requestSource)
        m_services.model.requestSource = m_services.requestSource;
    // The model is shared, so it has no parent: its notices find the main window from this panel.
    if (!m_services.model.dialogHost)
        m_services.model.dialogHost = std::make_shared<LauncherDialogHost>(this);
    // Built from the completed services; made any earlier, it could hold an empty dialogs pointer.
    m_locateOpener = std::make_unique<MainWindowLocateOpener>(m_services.menuDialogs);
    GameSetting::instance();
    // The order is fixed from here: InitUi makes the status button that receives the model, and
    // InitConnect needs both the widgets and the model.
    InitUi();
    adjustLocateFrameWidth();
    // Owned by the shared pointer alone; a QObject parent would delete the model a second time.
    m_gameStatusModel = std::make_shared<GameStatusModel>(nullptr, m_services.model);
    m_statusBtn->setGameStatusModel(m_gameStatusModel);
    InitConnect();

    m_process = new QProcess(this);
    // The client's output is thrown away. Otherwise QProcess would collect it in memory for a
    // reader that does not exist.
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(QProcess::nullDevice());
    // The process signals are passed on as the panel's own signals, to which its slots are
    // connected further down. A client that cannot be launched emits errorOccurred and no
    // finished, hence the separate connection.
    connect(m_process, &QProcess::started, this, &GameControllerWidget::gameStarted);
    connect(m_process, &QProcess::finished, this, &GameControllerWidget::gameExit);
    connect(m_process, &QProcess::errorOccurred, this, &GameControllerWidget::onProcessError);
    connect(this, &GameControllerWidget::gameStarted, this, &GameControllerWidget::onGameStarted);
    connect(this, &GameControllerWidget::gameExit, this, &GameControllerWidget::onGameFinished);

    // Started only after InitConnect has connected the timeout.
    m_updateCheckTimer.start(m_services.updateCheckMs);
    // Settings handed in by the caller take the place of the process-wide ones.
    NxSDKSetting *settings = m_services.settings ? m_services.settings : NxSDKSetting::instance();
    connect(settings, &NxSDKSetting::sigNetworkdisconnected, this, &GameControllerWidget::onNetworkDisconnected);
}

GameControllerWidget::~GameControllerWidget()
{
    // Both flags are set before anything is stopped, so that code running during the teardown
    // already finds them in place.
    m_destroying = true;
    m_ipcRestartPending = false;
    // PipelinkStop is called only for a channel that was started, and the flag is dropped so that
    // it is not stopped twice.
    if (m_ipcStarted) {
        PipelinkStop();
        m_ipcStarted = false;
    }
    // Closing the process object ends a client that still runs.
    m_process->disconnect(this);
    // Kills a running client and waits for its end, which would emit finished; that is why the
    // signals are disconnected first.
    m_process->close();
    // Deleted by hand although it is a child: the QObject base would delete it only after the
    // members of this class are gone.
    delete m_process;
    m_process = nullptr;
    m_updateCheckTimer.stop();
    m_sharedMemoryReleaseTimer.stop();
}

void GameControllerWidget::InitUi()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 52, 0, 20);
    layout->setSpacing(4);
    layout->addSpacing(110);

    // Kept out of the layout on purpose: it floats over the panel, and showDownloadInfo sets its
    // position.
    m_downloadInfoWidget = new DownloadInfoWidget(this);
    m_downloadInfoWidget->setObjectName(QStringLiteral("m_downloadInfoWidget"));
    m_downloadInfoWidget->hide();

    auto *buttons = new KiteFrame(this);
    buttons->setObjectName(QStringLiteral("m_btnsFrame"));
    buttons->setFixedWidth(310);
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_settingBtn = new KiteIconButton(buttons);
    m_settingBtn->setObjectName(QStringLiteral("m_settingBtn"));
    m_settingBtn->SetLayoutMargins(QMargins());
    m_settingBtn->SetIconParams(settingsIcon(QString()));
    const IconParams lit = settingsIcon(QStringLiteral("#A8A8A8"));
    // Only hover and pressed get the lighter icon; the other button states keep the one set just
    // before.
    m_settingBtn->SetIconParams({{KiteButton::Hover, Qt::Unchecked}, {KiteButton::Pressed, Qt::Unchecked}}, lit);
    m_settingBtn->SetBaseIconSize(QSize(60, 60));
    row->addWidget(m_settingBtn);
    // The button is given services that the constructor has completed by now, so InitUi must not
    // run before that.
    m_statusBtn = new GameStatusButton(buttons, m_services.button);
    m_statusBtn->setObjectName(QStringLiteral("m_statusBtn"));
    row->addWidget(m_statusBtn);
    layout->addWidget(buttons, 0, Qt::AlignRight);

    m_locateGame = new KiteFrame(this);
    m_locateGame->setObjectName(QStringLiteral("m_locateGame"));
    // The frame itself stays visible with this height while its label and button are hidden, so
    // the buttons above do not jump when the locate row appears.
    m_locateGame->setFixedHeight(22);
    auto *locate = new QHBoxLayout(m_locateGame);
    locate->setContentsMargins(0, 0, 0, 0);
    locate->setSpacing(4);
    locate->addStretch();
    m_tipLabel = new KiteLabel(m_locateGame);
    m_tipLabel->setObjectName(QStringLiteral("m_tipLabel"));
    m_tipLabel->SetBaseFont(15, QFont::Normal);
    m_tipLabel->SetTextColorParams(QStringLiteral("#FFFFFF"));
    m_tipLabel->SetText(QStringLiteral("Have Downloaded?"));
    m_tipLabel->hide();
    locate->addWidget(m_tipLabel);
    m_locateGameBtn = new KiteIconTextButton(m_locateGame);
    m_locateGameBtn->setObjectName(QStringLiteral("m_locateGameBtn"));
    m_locateGameBtn->SetText(QStringLiteral("locate game"));
    m_locateGameBtn->SetBaseFont(15, QFont::Normal);
    m_locateGameBtn->SetTextColorParams(QStringLiteral("#FFB61A"));
    m_locateGameBtn->hide();
    locate->addWidget(m_locateGameBtn);
    locate->addStretch();
    layout->addWidget(m_locateGame, 0, Qt::AlignRight);

    // Only the button's own signals are connected here, because the model does not exist yet; the
    // rest follows in InitConnect.
    connect(m_statusBtn, &GameStatusButton::sigShowGetGame, this, &GameControllerWidget::OnShowLocateFrame);
    connect(m_statusBtn, &GameStatusButton::sigHideGetGame, this, &GameControllerWidget::OnHideLocateFrame);
    connect(m_statusBtn, &GameStatusButton::sigShowDownloadInfo, this, &GameControllerWidget::showDownloadInfo);
}

void GameControllerWidget::adjustLocateFrameWidth()
{
    // Japanese gets a row 140 pixels wider. The width depends on the current language, so it is
    // set again after each retranslation.
    const bool japanese = KiteStyleManager::Instance()->currentLang() == QLatin1String("ja_JP");
    m_locateGame->setFixedWidth(japanese ? 382 : 242);
}

void GameControllerWidget::InitConnect()
{
    GameStatusModel *model = m_gameStatusModel.get();
    connect(m_locateGameBtn, &KiteButton::clicked, this, &GameControllerWidget::onLocateGameBtnClicked);
    // The answer goes from the request client straight to the model, without passing through the
    // panel.
    connect(requestSource(), &RequestSourceClient::sgFetchingResourceWhenClick, model,
            &GameStatusModel::OnFetchingResourceSucceedWhenClick);
    connect(model, &GameStatusModel::sgExcuteStartGame, this, &GameControllerWidget::onStartGameRequested);
    connect(model, &GameStatusModel::downloadProgress, this, &GameControllerWidget::onDownloadProgress);
    connect(model, &GameStatusModel::downloadSpeed, this,
            [this](qulonglong speed) { onDownloadSpeed(qint64(speed)); });
    // Queued, so the widget is touched later from the panel's own event loop and not inside the
    // emitting code, whatever thread that runs on. With the panel as context, deliveries still
    // waiting are dropped when it is destroyed.
    connect(
        model, &GameStatusModel::extractProgress, this,
        [this](int percent) {
            if (!m_statusBtn) {
                qCritical().noquote() << "[GameControllerWidget]" << kNullButton;
                return;
            }
            m_statusBtn->setExtractProgress(percent);
        },
        Qt::QueuedConnection);
    connect(
        model, &GameStatusModel::verifyProgress, this,
        [this](int percent) {
            if (!m_statusBtn) {
                qCritical().noquote() << "[GameControllerWidget]" << kNullButton;
                return;
            }
            m_statusBtn->setVerifyProgress(percent);
        },
        Qt::QueuedConnection);
    // This connection is permanent and shows the toast. startUninstall adds a one-time connection
    // to the same signal for the dialogs, so one result reaches both.
    connect(model, &GameStatusModel::sgUnInstallGame, this, &GameControllerWidget::onUninstallGame);
    connect(&m_updateCheckTimer, &QTimer::timeout, this, &GameControllerWidget::onCheckGameUpdateTimeout);
    connect(m_settingBtn, &KiteButton::clicked, this, &GameControllerWidget::onSettingBtnClicked);
    // One timeout per start; each release has to be scheduled anew.
    m_sharedMemoryReleaseTimer.setSingleShot(true);
    connect(&m_sharedMemoryReleaseTimer, &QTimer::timeout, this, &GameControllerWidget::releaseSharedMemory);
}

RequestSourceClient *GameControllerWidget::requestSource() const
{
    return m_services.requestSource;
}

QWidget *GameControllerWidget::launcherWindow() const
{
    // The lookup takes a non-const widget, while this method is const.
    return NxSDKTools::findLauncherWindow(const_cast<GameControllerWidget *>(this));
}

int GameControllerWidget::isDownLoading()
{
    if (!m_statusBtn) {
        qCritical().noquote() << "[GameControllerWidget]" << kNullButton;
        return 0;
    }
    // Answers from the updating flag and not from the state, so 1 does not mean that
    // GameDownloading is the current state.
    return m_stateSource->updating() ? 1 : 0;
}

void GameControllerWidget::retranslateUi()
{
    m_downloadInfoWidget->retranslateUi();
    m_tipLabel->SetText(QStringLiteral("Have Downloaded?"));
    m_locateGameBtn->SetText(QStringLiteral("locate game"));
    adjustLocateFrameWidth();
}

void GameControllerWidget::OnShowLocateFrame()
{
    if (m_tipLabel)
        m_tipLabel->show();
    if (m_locateGameBtn)
        m_locateGameBtn->show();
}

void GameControllerWidget::OnHideLocateFrame()
{
    if (m_tipLabel)
        m_tipLabel->hide();
    if (m_locateGameBtn)
        m_locateGameBtn->hide();
}

void GameControllerWidget::showDownloadInfo(bool show)
{
    if (!m_downloadInfoWidget || !m_statusBtn)
        return;
    if (!show) {
        m_downloadInfoWidget->hide();
        return;
    }
    // Settles the size first, because the position below is computed from the height.
    m_downloadInfoWidget->adjustSize();
    // The button sits inside the buttons frame, so its own position would be relative to that
    // frame and has to be mapped to the panel.
    const QPoint corner = m_statusBtn->mapTo(this, QPoint(0, 0));
    // Left edges line up, with a gap of 8 pixels above the button: a button at y 300 and a height
    // of 98 give y 194.
    m_downloadInfoWidget->move(corner.x(), corner.y() - m_downloadInfoWidget->height() - 8);
    m_downloadInfoWidget->show();
    // Lifts it over the sibling widgets that it overlaps, since no layout keeps the space free.
    m_downloadInfoWidget->raise();
}

void GameControllerWidget::onCheckGameUpdateTimeout()
{
    qInfo().noquote() << "onCheckGameUpdateTimeout ";
    requestSource()->checkTotalGameResourceData();
}

void GameControllerWidget::onLocateGameBtnClicked()
{
    LocateGameRequest request;
    request.parent = this;
    request.action = QStringLiteral("locate_game");
    request.dialogName = QStringLiteral("onLocateGameBtnClickeddlg");
    request.source = QStringLiteral("1");
    runLocateGameFlow(m_locateOpener.get(), request);
}

void GameControllerWidget::onSettingBtnClicked()
{
    QWidget *window = launcherWindow();
    QElapsedTimer elapsed;
    elapsed.start();
    // A local copy keeps the dialogs alive to the end of this method without relying on the
    // panel's member.
    const std::shared_ptr<GameMenuDialogs> dialogs = m_services.menuDialogs;
    // The callback must be handed over before the menu exists, so it captures this shared holder,
    // which is filled right after creation. The QPointer inside turns null when the menu is
    // deleted.
    auto menuHolder = std::make_shared<QPointer<KiteWindow>>();
    // The menu belongs to the main window and may outlive the panel.
    const QPointer<GameControllerWidget> self(this);
    KiteWindow *menu = dialogs->createGameMenu(QStringLiteral("GameControllerWidget"), window,
                                               [self, menuHolder](KiteWindow *confirmation) {
                                                   if (self)
                                                       self->startUninstall(confirmation, *menuHolder);
                                               });
    *menuHolder = menu;
    // Taken before the menu is shown, so only the time to build it counts and not the time it
    // stays open.
    CommonSDKTools::warnLag(CommonSDKTools::LagScene::OpenGameSettingExplorer, elapsed.elapsed(), 200, QString());
    dialogs->showGameMenu(menu, window);
}

void GameControllerWidget::startUninstall(KiteWindow *confirmation, QPointer<KiteWindow> menu)
{
    if (!confirmation)
        return;
    // Guarded pointers, because the result may come long after the click, when the user has closed
    // either window.
    const QPointer<KiteWindow> dialog(confirmation);
    const std::shared_ptr<GameMenuDialogs> dialogs = m_services.menuDialogs;
    // Connected before the uninstallation is asked for, so that a result emitted during the call
    // is not missed. It ends after the first result, so another attempt from the same dialog does
    // not react twice.
    const QMetaObject::Connection result = connect(
        m_gameStatusModel.get(), &GameStatusModel::sgUnInstallGame, confirmation,
        [dialog, menu, dialogs](bool success) {
            if (success) {
                if (dialog)
                    dialog->close();
                if (menu)
                    menu->close();
            } else if (dialog) {
                // After a failure the confirmation stays open and is released from its busy state,
                // so the user can try again or cancel.
                dialogs->setUninstallBusyState(dialog, false);
            }
        },
        Qt::SingleShotConnection);
    // True means the result arrives through the signal, and the connection above takes care of it.
    if (m_gameStatusModel->unInstallGame())
        return;
    // The uninstallation was not begun, so no result will use up the one-time connection. It is
    // removed by hand, the dialog is released, and the state machine is told that the attempt is
    // off.
    disconnect(result);
    dialogs->setUninstallBusyState(confirmation, false);
    m_events->processEvent(GameUninstallCanceled, QString());
}

void GameControllerWidget::onUninstallGame(bool bSuccess)
{
    ToastWidget *toast = ToastWidget::instance(this);
    if (bSuccess)
        toast->showTip(QStringLiteral("Uninstalling completed"), ToastWidget::Success, 3000);
    else
        toast->showTip(QStringLiteral("Uninstalling failed"), ToastWidget::Error, 3000);
}

void GameControllerWidget::onNetworkDisconnected()
{
    // The signal matters only during a download. This is a notice and nothing more: no event is
    // sent, so the state does not change here.
    if (!m_statusBtn || m_stateSource->currentGameResourceState() != GameDownloading)
        return;
    ToastWidget::instance(this)->showTip(
        QStringLiteral("Unable to connect to the network, please check your network settings"), ToastWidget::Error,
        3000);
}

void GameControllerWidget::onDownloadProgress(qint64 downloaded, qint64 total)
{
    if (!m_statusBtn) {
        qCritical().noquote() << "[GameControllerWidget]" << kNullButton;
        return;
    }
    // Kept for the remaining time, which is worked out when the next speed arrives.
    m_downloadedBytes = downloaded;
    m_totalBytes = total;
    m_statusBtn->setDownloadProgress(downloaded, total);
    if (m_downloadInfoWidget) {
        // The total goes first, because setDownloadedSize divides by it; the other way round the
        // percentage would use the previous total.
        m_downloadInfoWidget->setTotalSize(total);
        m_downloadInfoWidget->setDownloadedSize(downloaded);
    }
}

void GameControllerWidget::onDownloadSpeed(qint64 bytesPerSecond)
{
    if (!m_statusBtn) {
        qCritical().noquote() << "[GameControllerWidget]" << kNullButton;
        return;
    }
    // A speed of zero is logged but still passed on, so the panel shows "0 B/s" instead of the
    // last speed.
    if (bytesPerSecond == 0)
        qWarning().noquote() << "[GameControllerWidget] downloadSpeed is 0";
    m_statusBtn->updateLeftTime(bytesPerSecond);
    updateDownloadSpeed(bytesPerSecond);
}

void GameControllerWidget::updateDownloadSpeed(qint64 bytesPerSecond)
{
    if (!m_downloadInfoWidget)
        return;
    m_downloadInfoWidget->setSpeed(bytesPerSecond);
    // The speed signal carries no sizes, so the time is computed from the bytes of the latest
    // progress report.
    m_downloadInfoWidget->setLeftTime(GameStatusButton::leftTimeTextFor(
        GameStatusButton::remainingSeconds(m_totalBytes, m_downloadedBytes, bytesPerSecond)));
}
