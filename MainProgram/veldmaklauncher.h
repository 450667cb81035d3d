#pragma once

#include "MainWindow/MainWindowSystem.h"
#include "NetWork/networkmonitor.h"

#include "KiteWindow.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtGlobal>

#include <memory>

class BackdropBlurFrame;
class BackgroundMediaControl;
class BackgroundVideoView;
class BottomBarView;
class ContentPageView;
class LauncherUpdateManager;
class LogindPowerWatcher;
class UPowerWatcher;
struct PowerSupplyStatus;
class MainWindowViewFactory;
class QAction;
class RequestSourceClient;
class TopBarView;

namespace kite_components {
class KiteLabel;
class KiteSmallInformationDialog;
} // namespace kite_components

// The launcher's only top-level window: the home screen (background, top bar, content page,
// blurred bottom bar, environment label) and the tray icon. It keeps the launcher running in
// the tray when it is closed (unless the player chose that closing exits), and it starts the
// launcher's periodic work: the content-template refresh every 10 minutes and the memory log
// every 3 minutes. Its class name must stay "VeldmakLauncher": the toast finds its host window
// by it.
class VeldmakLauncher : public kite_components::KiteWindow, public QAbstractNativeEventFilter
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VeldmakLauncher)

public:
    // The leading fields of a window-system message as Windows lays them out; the power and
    // session handling speaks in these numbers, whatever their source.
    struct WindowMessage
    {
        void *hwnd = nullptr;
        quint32 message = 0;
        quintptr wParam = 0;
        qintptr lParam = 0;
    };

    // views makes the hosted views over the start-up's services and hands out the launch-server
    // client among them (the window needs one that has it); system reads the machine (empty
    // members: the machine's own).
    explicit VeldmakLauncher(const QString &lang, QWidget *parent = nullptr,
                             std::shared_ptr<MainWindowViewFactory> views = nullptr,
                             const MainWindowSystem &system = MainWindowSystem());
    ~VeldmakLauncher() override;

    // Asks the launch-server client for the main background of the language and hands it to
    // the media controller.
    void refreshBackground(const QString &lang);
    void retranslateTrayToolTip();
    // Logs the process's and the machine's memory; a working set above 1 GiB is logged again
    // as a warning, above 2 GiB as critical.
    void logMemoryUsage();
    // Reacts to a power-broadcast code: 4 and 5 announce a suspend, 7 and 8 the resume, 9 and
    // 10 the battery's state, 0x8013 a power-setting change; any other code is ignored.
    void handlePowerBroadcast(quintptr wParam, qintptr lParam);
    // The power source and battery charge the codes 9 and 10 log: UPower's, else /sys's.
    PowerSupplyStatus currentPowerStatus() const;

    // The environment label's text: the environment's display name, "/" and the channel, for
    // the development and test environments only; empty for every other id.
    static QString environmentLabelText(const QString &environmentId, const QString &channel);
    // The same for this build's environment and channel.
    static QString environmentLabelText();

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    // The launcher update while a game download runs: asks whether to pause it and update.
    void showConfirmUpdateLauncherDlg(bool bForceUpdate, qint64 launchFileSize, QString encryptedUpdateInfo,
                                      QString traceId);
    // Whether the volume of targetDir has room for six times the launcher package (an
    // unmeasurable one has); otherwise a toast says which volume is full.
    bool checkDiskSpace(QWidget *parent, qint64 launchFileSize, QString targetDir);
    // Starts the updater with the update order and ends the launcher 300 ms later, whether
    // or not the updater started.
    void startUpdaterAndQuit(QString encryptedUpdateInfo, QString traceId);
    // Pauses the game download or update when one runs.
    void pauseGameDownloadIfUpdating();

signals:
    void systemAboutToSuspend();
    void systemResumed();
    void powerStatusChanged(bool onBattery);
    void networkchange(NetworkMonitor::NetworkStatus status);

public slots:
    void onWindowMinium();
    void onWindowClose(bool bAskClose);
    void onProcessStarted(bool bCloseAsk);
    void onTrayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void OnGameExit();
    void onLanguageChanged(QString lang);
    void onUpdateLauncherTranslation(bool bNeedTranslation, QString version, QString targetFile,
                                     QString traceId = QString());
    void onUpdateLauncher(bool bForceUpdate, QString version, QString details, qint64 launchFileSize,
                          QString traceId, QString encryptedUpdateInfo = QString(),
                          bool storeUpdate = false);
    void onUpdateResource();
    void onNetworkChanged(NetworkMonitor::NetworkStatus status);
    void OnShowMainwindowByTrayIcon();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

    // A window-system message; true when it counts as handled (result then set to 1).
    bool winEvent(WindowMessage *message, qintptr *result);

private:
    void InitUi();
    void initTray();
    void startNetworkMonitor();
    void connectPowerEvents();
    void firstTurn();
    void buildBackground();
    void buildTopBar();
    void buildContentPage();
    void buildBottomBar();
    void buildEnvironmentLabel();
    void placeBackground();
    void roundBottomBar();
    void onCloseRequested();
    void showExitConfirmation();
    void runCloseChoice();
    void hideToTray();
    void showFromTray();
    void resumeBackground(const QString &reason);
    void pauseBackground(const QString &reason);
    // The launcher update (veldmaklauncher_update.cpp).
    void connectLauncherUpdate();
    void startTranslationCheck();
    QWidget *updateDialogParent(const QString &traceId);
    void onUpdateNowClicked(bool bForceUpdate, const QString &version, qint64 launchFileSize,
                            const QString &traceId, const QString &encryptedUpdateInfo);
    void onUpdateDeclined(bool bForceUpdate, const QString &version, const QString &traceId, bool closeButton);
    void onConfirmUpdateAccepted(kite_components::KiteSmallInformationDialog *dialog, qint64 launchFileSize,
                                 const QString &encryptedUpdateInfo, const QString &traceId);
    void leaveWithoutUpdate(bool bForceUpdate);

    TopBarView *m_topBarWidget = nullptr;
    ContentPageView *m_contentWidget = nullptr;
    BottomBarView *m_bottomBarWidget = nullptr;
    BackdropBlurFrame *m_bottomBarBlurFrame = nullptr;
    QSystemTrayIcon *m_trayIcon = nullptr;
    QAction *m_restoreAction = nullptr;
    QAction *m_quitAction = nullptr;
    BackgroundMediaControl *m_mediaController = nullptr;
    BackgroundVideoView *m_backgroundVideoWidget = nullptr;
    bool m_isMinimized = false;
    QString m_loginType = QStringLiteral("0");
    QString m_lang;
    QTimer m_sourceRefreshTimer;
    QTimer m_memoryTimer;
    std::unique_ptr<NetworkMonitor> m_networkMonitor;
    NetworkMonitor::NetworkStatus m_networkStatus;
    QPointer<kite_components::KiteSmallInformationDialog> dlg_;
    QPointer<LauncherUpdateManager> m_updateManager;
    kite_components::KiteLabel *m_envLabel = nullptr;

    // Not of the window's own: where its views and its launch-server client come from, what it
    // reads of the machine, and logind's announcements.
    std::shared_ptr<MainWindowViewFactory> m_views;
    RequestSourceClient *m_requestSource = nullptr;
    MainWindowSystem m_system;
    LogindPowerWatcher *m_powerWatcher = nullptr;
    UPowerWatcher *m_batteryWatcher = nullptr;
    QPointer<QWidget> m_videoSurface;
    QMetaObject::Connection m_gameExitConnection;
};
