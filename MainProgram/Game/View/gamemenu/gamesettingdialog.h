#pragma once

#include "KiteWindow.h"
#include "platform/SafeRemoval.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class GameEventSink;
class GameStateSource;
class LocateGameOpener;
class LoginStateSource;
class RequestSourceClient;

namespace kite_components {
class KiteIconButton;
class KiteIconTextButton;
class KiteLabel;
class KiteListWidget;
class KiteScrollArea;
class KiteStackedWidget;
} // namespace kite_components

// The game's settings window: a menu of two rows on the left and their pages on the right,
// "base info" (the installed game's facts, uninstalling, the install folder and relocation) and
// "More" (one-click repair, clearing the download cache, the crash logs). The shown values and
// enabled states are read from the game's state when a page is built and at each
// refreshBaseInfo; the window does not follow the game's state while it is open. Application-
// modal and deleted on close; the game panel builds one per click of its settings button.
class GameSettingDialog : public kite_components::KiteWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GameSettingDialog)

public:
    // The window reads game, and tells the state machine the player's steps through events.
    GameSettingDialog(const QString &objectName, QWidget *parent, std::shared_ptr<GameStateSource> game,
                      std::shared_ptr<GameEventSink> events);
    ~GameSettingDialog() override;

    // Selects row and page 0 and reports the base-info panel as shown.
    void showFirstPage();
    // Reads the shown facts of page 0 and the buttons' enabled states again.
    void refreshBaseInfo();

    // The bytes of the regular files below path, hidden ones included and links left out;
    // 0 for an empty or missing path.
    static qint64 directorySize(const QString &path);

    // What counts the bound folder's bytes, on a worker thread; directorySize unless replaced
    // (tests slow it down to see the window come before the count). Null restores the real one.
    using FolderSizeCounter = std::function<qint64(const QString &path)>;
    static void setFolderSizeCounter(FolderSizeCounter counter);

    // Replaces the removal calls of the cache clearing (tests); null uses the real ones.
    void setFileOperations(const SafeRemoval::FileOperations *operations) { m_fileOperations = operations; }

    // What the one-click repair reaches besides the game's state and the login seam: the launch-
    // server client, which the menu's maker gives, and the maker of the repair window (a
    // GameRepaireDialog of that object name and parent when empty). Tests replace them.
    struct RepairServices
    {
        RequestSourceClient *requestSource = nullptr;
        std::function<kite_components::KiteWindow *(const QString &name, QWidget *parent)> createRepairDialog;
    };
    void setRepairServices(RepairServices services) { m_repairServices = std::move(services); }

    // The login gate before the menu's key actions and the opener of the locate dialog, which
    // the menu's maker gives; an empty one takes the process's installed login source or game
    // menu.
    struct MenuServices
    {
        std::shared_ptr<LoginStateSource> login;
        std::shared_ptr<LocateGameOpener> locateOpener;
    };
    void setMenuServices(MenuServices services) { m_menuServices = std::move(services); }

Q_SIGNALS:
    // Hands the uninstall confirmation window to the game panel, which runs the uninstall.
    void sgStartUninstallGame(kite_components::KiteWindow *confirmDialog);

private Q_SLOTS:
    void onTabIndexChanged(int index);
    void onUninstallGame();
    void onRelocateGame();
    void onRepaireBtnClicked();
    void onClearCacheBtnClicked();
    void onViewDumpBtnClicked();
    void onGameRelocated();

private:
    void InitUi();
    void ensurePageCreated(int index);
    kite_components::KiteScrollArea *baseInfoWidget();
    kite_components::KiteScrollArea *superSettingWidget();
    void updateClearCacheBtnState();
    void reportBaseInfoExplore();
    // The folder's size is counted off the GUI thread: the size label shows its text without a
    // value until the count arrives; what needs the size waits for it.
    void startSizeCount(const QString &path);
    void sizeCounted(int count, qint64 bytes);
    void whenSizeKnown(std::function<void(const QString &size)> use);
    void openGameFolder();
    void onCloseButtonClicked();
    // The main window the dialog's own dialogs are centred over; the parent when there is none.
    QWidget *launcherWindow();
    bool maintenanceBlocked(const QString &action) const;
    // The one-click repair's steps after the login gate.
    void restoreRepairButtons();
    void continueRepair(const QString &traceId);
    void offerUpdateFirst(const QString &traceId);
    void openRepairDialog();

    kite_components::KiteListWidget *leftListWidget = nullptr;
    kite_components::KiteStackedWidget *rightStackedWidget = nullptr;
    QList<bool> pageCreated;
    kite_components::KiteLabel *curGameVersionLabel = nullptr;
    kite_components::KiteLabel *latestGameVersionLabel = nullptr;
    kite_components::KiteLabel *sizeLabel = nullptr;
    kite_components::KiteLabel *installTimeLabel = nullptr;
    kite_components::KiteLabel *pathLabel = nullptr;
    kite_components::KiteIconTextButton *uninstallGameBtn = nullptr;
    kite_components::KiteIconTextButton *relocateGameDirBtn = nullptr;
    kite_components::KiteIconButton *openGameDirBtn = nullptr;
    kite_components::KiteIconTextButton *repaireBtn = nullptr;
    kite_components::KiteIconTextButton *repaireWaitingBtn = nullptr;
    kite_components::KiteIconTextButton *clearCacheBtn = nullptr;
    std::shared_ptr<LoginStateSource> loginGate() const;
    std::shared_ptr<LocateGameOpener> locateOpener() const;
    const SafeRemoval::FileOperations *m_fileOperations = nullptr;
    const std::shared_ptr<GameStateSource> m_game;
    const std::shared_ptr<GameEventSink> m_events;
    RepairServices m_repairServices;
    MenuServices m_menuServices;
    int m_sizeCount = 0;
    std::optional<QString> m_sizeText;
    QList<std::function<void(const QString &size)>> m_waitingForSize;
};
