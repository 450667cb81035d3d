// The maintenance actions of the game settings window: cache clearing, relocation, the crash
// logs and the uninstall confirmation (the one-click repair has a file of its own).
#include "Game/View/gamemenu/gamesettingdialog.h"

#include "CommonWidget/externallink.h"
#include "Game/View/gamemenu/gamecachecleaner.h"
#include "Game/View/gamemenu/gameclientprocess.h"
#include "Game/View/gamemenu/gamemenudialogs.h"
#include "Game/View/gamemenu/gamemenustyle.h"
#include "Game/View/gamemenu/uninstallconfirmwindow.h"
#include "GameEventSink.h"
#include "GameStateSource.h"
#include "LoginStateSource.h"
#include "NxSDKTools/NxSDKTools.h"
#include "Report/SettingsEventReports.h"
#include "Report/UnloadEventReports.h"
#include "veldmaklauncher.h"

#include "KiteIconTextButton.h"
#include "KiteSmallInformationDialog.h"
#include "ToastWidget.h"
#include "platform/PlatformPaths.h"

#include <QDir>
#include <QPointer>
#include <QtDebug>

using kite_components::KiteButton;
using kite_components::KiteSmallInformationDialog;
using kite_components::KiteWindow;
using kite_components::ToastWidget;

namespace {

// Report category for the cache and crash-log clicks. The repair file keeps its own constant with
// the same text, so a rename has to reach both.
const QString kSeniorPanel = QStringLiteral("senior_panel");
const QString kUnloadPanelExplore = QStringLiteral("explore");

// The game's facts as they stood when the uninstall button was clicked.
struct UninstallValues
{
    QString gameVersion;
    QString updateVersion;
    QString size;
    QString installDate;
    QString lastPlayDate;
    // Besides giving the size, this is the folder the confirm handler tests for a running client,
    // so that test uses the path as it stood at the click.
    QString root;

    // Reads root before size, because the size is measured from that folder.
    static UninstallValues now(const GameStateSource &game)
    {
        UninstallValues values;
        values.gameVersion = game.curGamePackageVersion();
        values.updateVersion = game.latestGamePackageVersion();
        values.root = game.veldmarkPath();
        values.size = NxSDKTools::formatByteSize(GameSettingDialog::directorySize(values.root));
        values.installDate = game.gameInstallTime();
        values.lastPlayDate = game.gameStartTime();
        return values;
    }

    // Const so that the button handlers can call it on their captured copy.
    void reportUnload(const QString &subCategory) const
    {
        reportUnloadPanel(subCategory, gameVersion, updateVersion, size, installDate, lastPlayDate);
    }
};

// A one-button tip that deletes itself on close; its Yes closes it and then runs onYes.
KiteSmallInformationDialog *showTip(const QString &name, QWidget *parent, QWidget *centreOver, const QString &text,
                                    std::function<void()> onYes = {})
{
    // Deleted on close, so the returned pointer is good only while the tip is open.
    auto *tip = new KiteSmallInformationDialog(name, parent);
    tip->SetParentWindowMaskAutoShowOrHide(true, false);
    tip->setAttribute(Qt::WA_DeleteOnClose);
    tip->SetTitleText(QStringLiteral("Tip"));
    tip->SetInformationText(text);
    tip->SetButtonYesText(QStringLiteral("Ok"));
    if (auto no = tip->GetDefaultButtonNo())
        no->setVisible(false);
    tip->SetCloseWhenCloseButtonClicked(true);
    // onYes runs after close() although it lives in this handler: Qt's delete-on-close defers the
    // deletion to the event loop. The test comes first because calling an empty std::function
    // throws.
    QObject::connect(tip, &KiteSmallInformationDialog::sButtonYesClicked, tip, [tip, onYes = std::move(onYes)] {
        tip->close();
        if (onYes)
            onYes();
    });
    tip->ShowToCenter(centreOver, 0);
    return tip;
}

void showToast(const QString &key, ToastWidget::Type type)
{
    ToastWidget::instance()->showTip(key, type, 3000, false);
}

} // namespace

// Falls back to the dialog's own parent, which is null if the dialog was built without one.
QWidget *GameSettingDialog::launcherWindow()
{
    if (VeldmakLauncher *window = NxSDKTools::findLauncherWindow(this))
        return window;
    return parentWidget();
}

// The window shows what was true when it was built; a game started or a download resumed
// since then must not lose its files under a running process.
bool GameSettingDialog::maintenanceBlocked(const QString &action) const
{
    const std::shared_ptr<GameStateSource> game = m_game;
    // The process test looks at the game folder and not at the state source's flags, and runs
    // last, when all three flags are false.
    const bool blocked = game->gameRunning() || game->updating() || game->uinstalling()
        || isGameClientRunningFrom(game->veldmarkPath());
    if (blocked)
        qWarning() << "[GameSettingDialog]" << action << "refused: the game runs, updates or is being uninstalled";
    return blocked;
}

void GameSettingDialog::onUninstallGame()
{
    // One snapshot serves all reports of this uninstall attempt, so they agree even if the game's
    // state changes while the confirmation is open.
    const UninstallValues values = UninstallValues::now(*m_game);
    reportBasicInfoPanel(QStringLiteral("click_unload"), values.gameVersion, values.updateVersion, values.size,
                         values.installDate, values.lastPlayDate);
    values.reportUnload(kUnloadPanelExplore);
    const UninstallConfirmWindow built = UninstallConfirmWindow::build(this);
    KiteWindow *window = built.window;
    window->ShowToCenter(launcherWindow(), 0);
    // Without both buttons neither handler is connected; the window has already been shown by
    // then.
    if (!built.cancel || !built.confirm)
        return;
    // The window is the connection's context, so the handler goes away with it. The values and the
    // event sink are captured by copy, so it needs nothing from the settings dialog.
    connect(built.cancel, &KiteButton::clicked, window, [window, values, events = m_events] {
        values.reportUnload(QStringLiteral("click_cancel"));
        window->close();
        events->processEvent(GameUninstallCanceled, QString());
    });
    // Goes null if the dialog is destroyed before the handler reaches its emit.
    const QPointer<GameSettingDialog> dialog(this);
    connect(built.confirm, &KiteButton::clicked, window, [window, values, dialog, events = m_events] {
        values.reportUnload(QStringLiteral("click_start"));
        // Asked again at confirmation, since the game can be started while this window is open. A
        // refusal leaves the window up for another try. The reports then read click_start,
        // followed by click_cancel once the tip's Ok is pressed.
        if (isGameClientRunningFrom(values.root)) {
            showTip(QStringLiteral("runningHintdlg"), window, window, QStringLiteral("Uninstalling failed"),
                    [values] { values.reportUnload(QStringLiteral("click_cancel")); });
            return;
        }
        events->processEvent(UserClickedUninstall, QString());
        setUninstallBusyState(window, true);
        if (dialog)
            emit dialog->sgStartUninstallGame(window);
    });
}

// An injected login source wins over the shared one. Relocation and repair both take their gate
// from here.
std::shared_ptr<LoginStateSource> GameSettingDialog::loginGate() const
{
    return m_menuServices.login ? m_menuServices.login : LoginStateSource::current();
}

std::shared_ptr<LocateGameOpener> GameSettingDialog::locateOpener() const
{
    if (m_menuServices.locateOpener)
        return m_menuServices.locateOpener;
    return GameMenuDialogs::current();
}

// Passes two gates, a pre-check that can refuse at once and a login check that answers through
// callbacks. Refusal needs no clean-up, as no button was changed; the cancel callback is therefore
// empty.
void GameSettingDialog::onRelocateGame()
{
    const QString action = QStringLiteral("locate_game_setting_panel");
    const std::shared_ptr<LoginStateSource> login = loginGate();
    if (!login->checkKeyActionAllowed(QString(), action, this))
        return;
    const QPointer<GameSettingDialog> dialog(this);
    login->keyActionLoginCheck(
        this, action,
        [dialog] {
            // The dialog may have gone while the login was pending. The inner callback tests
            // again, because the locate step is a second wait.
            if (!dialog)
                return;
            reportSettingsEvent(QStringLiteral("basic_info_panel"), QStringLiteral("click_find_game"));
            dialog->locateOpener()->openLocateGame(QStringLiteral("onRelocateGame"), dialog, QStringLiteral("2"), [dialog] {
                if (dialog)
                    dialog->onGameRelocated();
            });
        },
        {}, QString());
}

// Reports the click before the checks, so refused attempts are counted too. A refusal and a failed
// clearing show the same toast; the refusal also leaves the warning logged by maintenanceBlocked.
void GameSettingDialog::onClearCacheBtnClicked()
{
    reportSettingsEvent(kSeniorPanel, QStringLiteral("click_clear_cache"));
    if (maintenanceBlocked(QStringLiteral("clear cache"))) {
        showToast(QStringLiteral("Operator failed"), ToastWidget::Error);
        return;
    }
    const bool cleared = GameCacheCleaner(m_fileOperations).clear(*m_game);
    if (cleared)
        showToast(QStringLiteral("Operator succeed"), ToastWidget::Success);
    else
        showToast(QStringLiteral("Operator failed"), ToastWidget::Error);
}

void GameSettingDialog::onViewDumpBtnClicked()
{
    reportSettingsEvent(kSeniorPanel, QStringLiteral("click_crash_log"));
    // On Windows the slashes become backslashes, so the tail reads \Veldmark\Saved\Crashes; QDir
    // accepts either form there.
    const QString crashes = QDir::toNativeSeparators(PlatformPaths::localAppDataRoot()
                                                     + QStringLiteral("/Veldmark/Saved/Crashes"));
    if (QDir(crashes).exists()) {
        openLocalFolder(crashes);
        return;
    }
    showTip(QStringLiteral("uninstall_ensure_dlg"), this, launcherWindow(), QStringLiteral("Setting_No_Game_Crash_Log"));
}

// Reached through the locate callback while the dialog still exists, and runs the same refresh
// that ends baseInfoWidget.
void GameSettingDialog::onGameRelocated()
{
    refreshBaseInfo();
}
