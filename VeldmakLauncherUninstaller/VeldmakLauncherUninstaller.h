#pragma once

#include "KiteWindow.h"
#include "platform/SafeRemoval.h"

#include <QPointer>
#include <QString>

class FileDeleter;
class QHBoxLayout;
class QStackedWidget;
class QVBoxLayout;

namespace kite_components {
class KiteCheckButton;
class KiteDragBand;
class KiteIconTextButton;
class KiteLabel;
class KiteProgressBar;
class KiteSmallInformationDialog;
class KiteTitleButton;
} // namespace kite_components

// The uninstaller's window: a frameless 800 x 480 picture with a minimise and a close button
// and three pages: the choice of what goes besides the launcher (user data, game resources),
// the progress of the deletion and the end with the finishing button. It holds the choices the
// run reads and tracks every action.
class VeldmakLauncherUninstaller : public kite_components::KiteWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VeldmakLauncherUninstaller)
    // The tests' reach into the window's state.
    friend class UninstallerTestAccess;

public:
    explicit VeldmakLauncherUninstaller(QWidget *parent = nullptr);
    ~VeldmakLauncherUninstaller() override;

    // The blocking tip that the installer tried to start; at most one at a time.
    void showRunningTip();

    // Hands the removal of exe (and of the install root, when exe lies in the registered one and
    // that is empty then) to a detached script that waits for this program to end. Returns at
    // once.
    void DeleteSelf(const QString &exe);

public slots:
    void onConfirmBtnClicked();
    void onFinishedBtnClicked();
    void onCloseBtnClicked();
    void onWindowMinium();
    void onDeleteProgress(int current, int total, const QString &path);
    void onDeleteError(const QString &path, const QString &message);
    void onDeleteFinished();

private:
    void buildTopBar();
    void buildChoosePage();
    void buildProgressPage();
    void buildDonePage();
    void applyLayoutStyle();
    void onUserDataClicked();
    void onGameResourceClicked();
    void onFinishedButtonPressed();
    // "unload_panel", "unload_progress" or "unload_over_panel" by the current page.
    QString pageCategory() const;

    // The run's steps.
    // 0 Confirm (the No button), 1 Cancel (the Yes button), 2 the title's close button.
    int askForConfirmation();
    void applyRunBackground();
    void removeUserDataNow(const QString &installRoot);
    void removeAccountData();
    void removeGameNow(const QString &game, const QString &installRoot, QStringList &deletion);
    void appendGameFolder(const QString &game, const QString &installRoot, QStringList &deletion);
    void appendInstalledFiles(const QString &installRoot, const QString &version, QStringList &deletion);

    QStackedWidget *pageStack = nullptr;
    QVBoxLayout *mainLayout = nullptr;
    QHBoxLayout *topBarLayout = nullptr;
    kite_components::KiteTitleButton *closeButton = nullptr;
    kite_components::KiteTitleButton *minimizeButton = nullptr;
    kite_components::KiteIconTextButton *uninstallButton = nullptr;
    kite_components::KiteCheckButton *userDataCheck = nullptr;
    kite_components::KiteCheckButton *gameResourceCheck = nullptr;
    kite_components::KiteLabel *completionLabel = nullptr;
    kite_components::KiteIconTextButton *finishedButton = nullptr;
    kite_components::KiteLabel *progressLabel = nullptr;
    kite_components::KiteProgressBar *progressBar = nullptr;
    kite_components::KiteDragBand *dragBand = nullptr;
    bool removeGame = false;
    bool removeUserData = false;
    bool deleteFinished = false;
    QString registryInstallPath;
    QPointer<kite_components::KiteSmallInformationDialog> tipDialog;
    FileDeleter *deleter = nullptr;
    // The removal calls of the deletion (null: the real ones); tests make one fail.
    const SafeRemoval::FileOperations *fileOperations = nullptr;
    // The program the finishing steps delete; empty: this one.
    QString programPath;
};
