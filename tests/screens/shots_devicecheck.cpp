/*
 * Pictures the notices and small windows that come up over the main window for the device check
 * and for the maintenance buttons of the game settings. A modal notice blocks its caller, so it is
 * saved from a driver step that runs while it is open; the other windows return control and are
 * looked up by object name after a click. SettingsScene sets up language, fake game, main window
 * and settings dialog for the latter. It installs its fake through GameStateSource::install and
 * clears it at the end, so two scenes must not overlap. The saver passed in makes the picture.
 */
#include "shots_devicecheck.h"
#include "ShotChecks.h"

#include "Game/View/gamemenu/gamemenudialogs.h"
#include "Game/View/gamemenu/gamesettingdialog.h"
#include "Game/View/gamemenu/launchergamemenu.h"
#include "GameStateSource.h"
#include "NetWork/NxSDKRequestSourceInfo.h"
#include "veldmaklauncher.h"

#include "KiteIconTextButton.h"
#include "KiteListWidget.h"
#include "KiteStyleManager.h"
#include "KiteWindow.h"
#include "translation/TranslationManager.h"

#include "FakeGameStateSource.h"
#include "MainWindowCallLog.h"
#include "ModalDialogDriver.h"
#include "RecordingRequestSource.h"
#include "TestEnvironment.h"
#include "ProcessServices.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace shots {

namespace {

using kite_components::KiteIconTextButton;
using kite_components::KiteWindow;

// The modal notice named "GameControllerWidget" that raise() puts up over a fresh main window,
// pictured from inside its exec() and closed.
void shootNotice(const QString &name, const std::function<void()> &raise, DialogSaver save)
{
    VeldmakLauncher window(QStringLiteral("en_US"), nullptr, processViews());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The driver has to be started before raise(), which does not return until the notice is
    // closed. Its steps run in order: the picture first, then the click that ends exec().
    ModalDialogDriver driver(QStringLiteral("GameControllerWidget"));
    driver.then([&window, &name, save](QWidget *dialog) { save(window, *dialog, name); })
        .click(QStringLiteral("dialog_default_buttons_default_yes_"))
        .start();
    raise();
    // Reached only after the notice is gone; a notice that never came up or a step that failed
    // shows here with the driver's own text.
    QVERIFY2(driver.finished(), qPrintable(driver.failure()));
}

// A main window in the language with the game settings window open over it, on an installed
// game bound to root; the "More" page when more is set.
class SettingsScene
{
public:
    // Can return early with no dialog when the window is not exposed or the menu yields another
    // type, so callers check dialog() before they go on.
    SettingsScene(const QString &language, const QString &root, bool more)
        : m_restore(language)
        , m_game(std::make_shared<FakeGameStateSource>())
        , m_window(language, nullptr, processViews(m_game))
    {
        FakeGameStateSource::State state;
        state.curGamePackageVersion = QStringLiteral("1.2.0");
        state.latestGamePackageVersion = QStringLiteral("1.3.0");
        state.gameInstallTime = QStringLiteral("2026-03-01");
        state.gameStartTime = QStringLiteral("2026-12-01");
        m_game->setState(state);
        m_game->setVeldmarkPath(root);
        m_game->setGameResourceState(StartGame);
        // The fake is filled before it is installed and before the settings window is made, so the
        // window finds version, times, folder and state in place.
        GameStateSource::install(m_game);
        m_window.show();
        if (!QTest::qWaitForWindowExposed(&m_window))
            return;
        LauncherGameMenu menu(processServices(m_game));
        m_dialog = qobject_cast<GameSettingDialog *>(
            menu.createGameMenu(QStringLiteral("GameControllerWidget"), &m_window, {}));
        if (!m_dialog)
            return;
        menu.showGameMenu(m_dialog, &m_window);
        // Row 1 of the left list is the "More" page; without this the dialog stays on the page it
        // opens with.
        if (more)
            m_dialog->findChild<kite_components::KiteListWidget *>(QStringLiteral("GameSettingDialog_leftListWidget"))
                ->setCurrentRow(1);
    }
    // The body runs before the members go, so the dialog is closed while main window, fake game
    // and language are still there.
    ~SettingsScene()
    {
        if (m_dialog)
            m_dialog->close();
        // Deferred deletes wait for an event loop, and none runs here; sending them by hand
        // removes what closing has queued before the fake is taken out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        GameStateSource::install(nullptr);
    }

    FakeGameStateSource &game() { return *m_game; }
    VeldmakLauncher &window() { return m_window; }
    GameSettingDialog *dialog() const { return m_dialog; }
    void click(const char *button) const
    {
        // A dialog or button that is not there is passed over silently; the caller notices when
        // the window it expects does not appear.
        if (auto *found = m_dialog ? m_dialog->findChild<KiteIconTextButton *>(QString::fromLatin1(button)) : nullptr)
            found->click();
    }

private:
    // Sets the language for the scene's life and puts English back after it.
    struct LanguageGuard
    {
        explicit LanguageGuard(const QString &language) { screens::setLanguage(language); }
        ~LanguageGuard() { screens::setLanguage(QStringLiteral("en_US")); }
    };

    // Declared first so that the language is set before m_window is built and put back to English
    // only after m_window is destroyed.
    LanguageGuard m_restore;
    std::shared_ptr<FakeGameStateSource> m_game;
    VeldmakLauncher m_window;
    // A QPointer, because the dialog may be deleted while the scene lives; it then reads as null
    // instead of dangling.
    QPointer<GameSettingDialog> m_dialog;
};

QString shotName(const QString &base, const QString &language)
{
    // "uninstall_confirm" and "ja_JP" give "uninstall_confirm_ja_JP".
    return base + QLatin1Char('_') + language;
}

// The uninstall confirmation the settings window opened, exposed.
KiteWindow *openConfirmation(SettingsScene &scene)
{
    // Yields null when the scene has no dialog, when the click opened nothing or when the window
    // was not exposed in time, so one check in the caller covers all three.
    scene.click("GameSettingDialog_uninstallGameBtn");
    auto *window = scene.dialog() ? scene.dialog()->findChild<KiteWindow *>(QStringLiteral("uninstall_ensure_dlg"))
                                  : nullptr;
    if (window && !QTest::qWaitForWindowExposed(window))
        return nullptr;
    return window;
}

// Clicks the confirm page's Confirm button (made after Cancel); false when there is none.
bool clickConfirm(KiteWindow *window)
{
    QWidget *page = window->findChild<QWidget *>(QStringLiteral("uninstall_confirm_content"));
    const QList<KiteIconTextButton *> buttons = page ? page->findChildren<KiteIconTextButton *>() : QList<KiteIconTextButton *>();
    // findChildren lists direct children in the order they were made, so index 1 is Confirm only
    // while the page holds exactly these two buttons.
    if (buttons.size() != 2)
        return false;
    buttons.at(1)->click();
    return true;
}

} // namespace

void deviceCheckRejected(DialogSaver save)
{
    shootNotice(QStringLiteral("device_check_rejected"), [] {
        NetworkResponse response;
        // The handler is called directly with this body in place of a server's reply, and the
        // body's code and message lead to the rejection notice.
        response.body = QByteArrayLiteral("{\"code\":7,\"message\":\"busy\"}");
        NxSDKRequestSourceInfo::instance().OnCheckDeviceValid(response, QString(), QString(), QString());
    }, save);
}

void deviceCheckInvalidResponse(DialogSaver save)
{
    shootNotice(QStringLiteral("device_check_invalid_response"), [] {
        // Valid JSON whose only key is gpuPass: it parses, but the pass flag the check wants is
        // not in it.
        NxSDKRequestSourceInfo::instance().analysisCheckGpuInfo(QStringLiteral("{\"gpuPass\":true}"), QString());
    }, save);
}

void uninstallConfirm(const QString &language, DialogSaver save)
{
    // This folder is only a path to bind; the confirmation is pictured without pressing Confirm,
    // so no uninstall starts.
    SettingsScene scene(language, QStringLiteral("/opt/games/Veldmark"), false);
    QVERIFY(scene.dialog());
    KiteWindow *window = openConfirmation(scene);
    QVERIFY(window);
    save(scene.window(), *window, shotName(QStringLiteral("uninstall_confirm"), language));
}

void uninstallBusy(DialogSaver save)
{
    // Confirm is really pressed here, so the game is bound to an empty folder of the test's own,
    // which is removed afterwards.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    SettingsScene scene(QStringLiteral("en_US"), root.path(), false);
    QVERIFY(scene.dialog());
    KiteWindow *window = openConfirmation(scene);
    QVERIFY(window && clickConfirm(window));
    save(scene.window(), *window, QStringLiteral("uninstall_busy_en_US"));
    // The busy view is ended after the picture and before the scene's destructor closes the
    // settings window around it.
    GameMenuDialogs::current()->setUninstallBusyState(window, false);
}

void uninstallRunningTip(const QString &language, DialogSaver save)
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString client = root.filePath(QStringLiteral("Veldmark/Binaries/Win64/VeldmarkClient-Win64-Shipping"));
    QVERIFY(QDir().mkpath(QFileInfo(client).absolutePath()));
    // The client has to run from inside the bound folder to count as this game. QFile::copy makes
    // no folders, which is why the path is created first.
    QVERIFY(QFile::copy(TestEnvironment::testBinDir() + QStringLiteral("/fakegame_client"), client));
    QProcess game;
    game.setProgram(client);
    // With a pipe name the client waits on its input until it is ended.
    game.setArguments({QStringLiteral("screens-test")});
    game.start();
    // Being started does not yet mean being up; the first output shows that the client has reached
    // its own code. Each wait may take up to 30 seconds.
    QVERIFY(game.waitForStarted(30000) && game.waitForReadyRead(30000));
    // Made before the scene and therefore run after it: the windows go first, then the client is
    // ended and waited for, and only then is the temporary folder holding its executable removed.
    const auto stop = qScopeGuard([&game] {
        game.kill();
        game.waitForFinished(30000);
    });
    SettingsScene scene(language, root.path(), false);
    QVERIFY(scene.dialog());
    KiteWindow *window = openConfirmation(scene);
    QVERIFY(window && clickConfirm(window));
    // The tip is a child of the confirmation, not of the settings window, so the search starts
    // there.
    auto *tip = window->findChild<KiteWindow *>(QStringLiteral("runningHintdlg"));
    QVERIFY(tip);
    save(scene.window(), *tip, shotName(QStringLiteral("uninstall_running_tip"), language));
}

void repairUpdateFirst(const QString &language, DialogSaver save)
{
    SettingsScene scene(language, QStringLiteral("/opt/games/Veldmark"), true);
    QVERIFY(scene.dialog());
    MainWindowCallLog calls;
    RecordingRequestSource requests(calls);
    GameSettingDialog::RepairServices services;
    services.requestSource = &requests;
    // Set before the click so that the repair works with the recording request source.
    scene.dialog()->setRepairServices(services);
    // The due update is what turns the repair click into the update-first notice.
    scene.game().SetNeedUpdatePak(true);
    scene.click("GameSettingDialog_repaireBtn");
    // Deletions queued by the click are carried out now, so that dismissed windows are gone before
    // the picture. The notice is then sought under the main window, not under the settings dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto *notice = scene.window().findChild<KiteWindow *>(QStringLiteral("gameupdatedlg"));
    QVERIFY(notice);
    save(scene.window(), *notice, shotName(QStringLiteral("repair_update_first"), language));
    notice->close();
}

void crashLogTip(const QString &language, DialogSaver save)
{
    QTemporaryDir local;
    QVERIFY(local.isValid());
    const QByteArray before = qgetenv("LOCALAPPDATA");
    // The empty folder stands where crash logs are looked up, so none are found and the tip
    // appears. It has to be in place before the button is clicked.
    qputenv("LOCALAPPDATA", QFile::encodeName(local.path()));
    const auto restore = qScopeGuard([before] { qputenv("LOCALAPPDATA", before); });
    SettingsScene scene(language, QStringLiteral("/opt/games/Veldmark"), true);
    QVERIFY(scene.dialog());
    scene.click("GameSettingDialog_viewDumpBtn");
    // The tip bears the same object name as the uninstall confirmation; the lookup is clear
    // because this scene never opens that one.
    auto *tip = scene.dialog()->findChild<KiteWindow *>(QStringLiteral("uninstall_ensure_dlg"));
    QVERIFY(tip);
    save(scene.window(), *tip, shotName(QStringLiteral("crash_log_tip"), language));
}

} // namespace shots
