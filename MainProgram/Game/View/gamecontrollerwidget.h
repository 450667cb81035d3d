#pragma once

#include "Game/Model/gamemodelservices.h"
#include "Game/View/gamestatusbutton.h"

#include "KiteFrame.h"
#include "log/TraceLogEnum.h"
#include "platform/SharedMemoryBlock.h"

#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <memory>

class DownloadInfoWidget;
class GameMenuDialogs;
class LocateGameOpener;
class GameEventSink;
class GameStateSource;
class LoginStateSource;
class GameStatusModel;
class NxSDKSetting;
class RequestSourceClient;

namespace kite_components {
class KiteIconButton;
class KiteIconTextButton;
class KiteLabel;
class KiteWindow;
} // namespace kite_components

// What the game panel talks to: the game's state, the door to the state machine and the
// launch-server client, which the panel's maker gives; the button gets them too. A member left empty of the rest takes the process's
// own: the game menu's dialogs, the settings store; the timers run at their product values.
struct GameControllerServices
{
    std::shared_ptr<GameStateSource> gameState;
    std::shared_ptr<GameEventSink> gameEvents;
    RequestSourceClient *requestSource = nullptr;
    std::shared_ptr<LoginStateSource> login;
    std::shared_ptr<GameMenuDialogs> menuDialogs;
    NxSDKSetting *settings = nullptr;
    GameStatusButtonServices button;
    GameModelServices model;
    int updateCheckMs = 60000;
    int sharedMemoryReleaseMs = 120000;
};

// The game panel of the main window's content: the status button with the settings button
// beside it, the "locate game" line, and the download panel above the button. It owns the game's
// model and routes its signals to both views, and it starts the game client with its launch
// data, its crash monitor and its pipe, and follows the client until it ends.
class GameControllerWidget : public kite_components::KiteFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GameControllerWidget)

public:
    explicit GameControllerWidget(QWidget *parent = nullptr, GameControllerServices services = {});
    ~GameControllerWidget() override;

    int isDownLoading();
    void retranslateUi();
    void showDownloadInfo(bool show);

    GameStatusButton *statusButton() const { return m_statusBtn; }
    std::shared_ptr<GameStatusModel> gameStatusModel() const { return m_gameStatusModel; }
    DownloadInfoWidget *downloadInfoWidget() const { return m_downloadInfoWidget; }
    QProcess *gameProcess() const { return m_process; }
    // The block of the current start ("Veldmark_<32 hex>"); empty when none is held.
    QString memoryKey() const { return m_memoryKey; }
    QString ipcPipeName() const;
    bool ipcRestartPending() const { return m_ipcRestartPending.load(); }

    // The log copy of a start's arguments: the block name and every secret-looking value hidden.
    static QStringList maskSensitiveArgs(const QStringList &arguments);
    // The launch data block's size; an encrypted payload longer than this fails the start.
    static constexpr int kSharedMemorySize = 2048;

signals:
    void gameStarted();
    void gameExit(int exitCode, QProcess::ExitStatus exitStatus);
    void executeProcessFinished();

public slots:
    void OnShowLocateFrame();
    void OnHideLocateFrame();
    void onCheckGameUpdateTimeout();
    void onLocateGameBtnClicked();
    void onSettingBtnClicked();
    void onUninstallGame(bool bSuccess);

private slots:
    void onGameStarted();
    void onGameFinished(int exitCode, QProcess::ExitStatus exitStatus);

private:
    void InitUi();
    void adjustLocateFrameWidth();
    void InitConnect();
    void startUninstall(kite_components::KiteWindow *confirmation, QPointer<kite_components::KiteWindow> menu);
    void onNetworkDisconnected();
    void onDownloadProgress(qint64 downloaded, qint64 total);
    void onDownloadSpeed(qint64 bytesPerSecond);
    void updateDownloadSpeed(qint64 bytesPerSecond);
    QWidget *launcherWindow() const;
    RequestSourceClient *requestSource() const;

    // The game start.
    void onStartGameRequested(const QString &traceId);
    void executeStartGame(const QString &gamePath, const QString &traceId);
    bool createSharedMemory(int size);
    void releaseSharedMemory();
    void launchGameCrashMonitor();
    QByteArray launchPayload() const;
    bool writeLaunchPayload(const QByteArray &payload);
    void appendLaunchParams(QStringList &arguments);
    void onProcessError(QProcess::ProcessError error);
    void showStartFailedDialog();
    void failStart();

    // The game pipe.
    bool prepareIpcPipe();
    void setIpcPipeName(const QString &name);
    static void OnIpcStateChanged(int32_t event, void *user);
    static void OnIpcRestartRequested(uint64_t requestId, uint32_t code, void *user);
    void continueRestartAfterGameExit();

    GameControllerServices m_services;
    std::unique_ptr<LocateGameOpener> m_locateOpener;
    std::shared_ptr<GameStateSource> m_stateSource;
    std::shared_ptr<GameEventSink> m_events;
    GameStatusButton *m_statusBtn = nullptr;
    kite_components::KiteIconButton *m_settingBtn = nullptr;
    kite_components::KiteFrame *m_locateGame = nullptr;
    std::shared_ptr<GameStatusModel> m_gameStatusModel;
    kite_components::KiteLabel *m_tipLabel = nullptr;
    kite_components::KiteIconTextButton *m_locateGameBtn = nullptr;
    DownloadInfoWidget *m_downloadInfoWidget = nullptr;
    qint64 m_downloadedBytes = 0;
    qint64 m_totalBytes = 0;
    QTimer m_updateCheckTimer;

    QTimer m_sharedMemoryReleaseTimer;
    QProcess *m_process = nullptr;
    SharedMemoryBlock m_sharedMemory;
    QString m_memoryKey;
    qint64 m_pendingOneTimeLaunchParamFlag = 0;

    // Written on the GUI thread, read by the pipe's callbacks on its worker thread.
    mutable QMutex m_ipcNameMutex;
    QString m_ipcPipeName;
    bool m_ipcStarted = false;
    std::atomic<bool> m_ipcRestartPending{false};
    bool m_destroying = false;
};
