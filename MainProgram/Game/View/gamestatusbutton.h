#pragma once

#include "Game/Model/gameresourcestate.h"
#include "Game/View/selectpath/selectpathenvironment.h"

#include "KiteFrame.h"

#include <QFont>
#include <QString>

#include <functional>
#include <memory>

class GameEventSink;
class GameStateSource;
class GameStatusModel;
class LocateGameOpener;
class LoginStateSource;
class QHBoxLayout;
class QPainter;
class RequestSourceClient;

namespace kite_components {
class KiteLabel;
} // namespace kite_components

// What the status button talks to besides the login seam: the game's state, the door to the
// state machine and the launch-server client, which the button's maker gives. A member left empty of the rest takes the process's
// own: the game menu's locate dialog, the real drives and folder picker, the system's runtime
// check, the 60000 ms click guard.
struct GameStatusButtonServices
{
    std::shared_ptr<GameStateSource> gameState;
    std::shared_ptr<GameEventSink> gameEvents;
    RequestSourceClient *requestSource = nullptr;
    // The login gate before a start; empty takes the process's installed login source.
    std::shared_ptr<LoginStateSource> login;
    std::shared_ptr<LocateGameOpener> locateOpener;
    SelectPathEnvironment selectPathEnvironment = SelectPathEnvironment::system();
    std::function<bool()> vcRuntimeInstalled;
    int clickGuardMs = 60000;
};

// The game panel's big action button. Its look follows the state that the update state
// machine pushes into it; a click hands the player's decision back to the machine as an event,
// after the checks the decision needs (install folder, a running client, the runtime, the
// client's executable).
class GameStatusButton : public kite_components::KiteFrame
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GameStatusButton)

public:
    explicit GameStatusButton(QWidget *parent = nullptr, GameStatusButtonServices services = {});
    ~GameStatusButton() override;

    void setGameStatusModel(std::shared_ptr<GameStatusModel> model);
    std::shared_ptr<GameStatusModel> gameStatusModel() const { return m_gameStatusModel; }
    GameResourceState state() const { return m_state; }

    // The status-change callback; re-posted to the button's thread when it arrives elsewhere.
    void updateGameStatus(const GameResourceState &state);
    void setDownloadProgress(qint64 downloadedBytes, qint64 totalBytes);
    // Recomputes the remaining-time text; the next paint shows it.
    void updateLeftTime(qint64 bytesPerSecond);
    QString leftTimeText() const { return m_leftTimeText; }
    void setExtractProgress(int percent);
    void setVerifyProgress(int percent);
    // A restart asked for by the game client: runs the start flow in StartGame only.
    bool triggerStartFromIpc();
    // The percentage the ring writes in the current state; -1 when it writes none.
    int ringPercentage() const;

    // "hh:mm:ss" for remaining seconds under a day, else "24:00:00".
    static QString leftTimeTextFor(qint64 remainingSeconds);
    // The remaining seconds of a download: 9999999 without a speed, else the bytes left over
    // the speed, truncated, plus one.
    static qint64 remainingSeconds(qint64 totalBytes, qint64 downloadedBytes, qint64 bytesPerSecond);

signals:
    void sigShowGetGame();
    void sigHideGetGame();
    void sigShowDownloadInfo(bool show);

public slots:
    void OnLanguageChanged(const QString &language);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void InitUi();
    void refreshStateContent();
    void applyLanguageLayout(const QString &language);
    void setStateIcon(const QString &path, int size, bool rotate, int margin = 0);
    QString backgroundPath() const;
    void drawProgressRing(QPainter &painter, double fraction, bool withPercentage);
    void drawDownloadingHovered(QPainter &painter);
    void drawDownloadingInfo(QPainter &painter);
    double downloadFraction() const;
    QFont languageFont(QFont::Weight weight, int pixelSize) const;

    // The click, its dispatch and the flows.
    void handleButtonAction(const QString &traceId);
    void openClickModule(const QString &traceId);
    void getGameFlow(const QString &traceId);
    bool chooseInstallRoot(const QString &traceId, QString *root);
    void pauseFlow(const QString &traceId);
    void continueFlow(const QString &traceId);
    void startFlow(const QString &traceId);
    void offerVcRuntime(const QString &traceId);
    void notRunnableBranch();
    void updateFlow(const QString &traceId);
    void queueContinuation(std::function<void(GameStatusButton *)> work);
    bool isGameRunning(const QString &root) const;
    void showGameRunningDialog();
    QWidget *launcherWindow() const;
    RequestSourceClient *requestSource() const;
    qint64 packageSizeMiB() const;
    bool keyActionAllowed(const QString &traceId, const QString &action);

    GameStatusButtonServices m_services;
    std::shared_ptr<GameStateSource> m_stateSource;
    std::shared_ptr<GameEventSink> m_events;
    GameResourceState m_state = None;
    qint64 m_downloadedBytes = 0;
    qint64 m_totalBytes = 0;
    bool m_hovered = false;
    std::shared_ptr<GameStatusModel> m_gameStatusModel;
    int m_extractProgress = 0;
    int m_verifyProgress = -1;
    QString m_leftTimeText = QStringLiteral("24:00:00");
    QHBoxLayout *m_layout = nullptr;
    kite_components::KiteLabel *m_iconLabel = nullptr;
    kite_components::KiteLabel *m_textLabel = nullptr;
};
