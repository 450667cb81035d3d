/*
 * Pictures the game settings window over the main window for an installed, an unbound and a
 * running game. Each public function prepares a fake game and hands it to shoot(), which sets the
 * language, installs the fake, opens the dialog through the game menu, picks a page and saves.
 * Language and state source are shared by the process, so shoot() puts both back whichever way it
 * ends.
 */
#include "shots_gamesettings.h"
#include "ShotChecks.h"

#include "Game/View/gamemenu/launchergamemenu.h"
#include "GameStateSource.h"
#include "veldmaklauncher.h"

#include "KiteListWidget.h"
#include "KiteStyleManager.h"
#include "KiteWindow.h"
#include "translation/TranslationManager.h"

#include "FakeGameStateSource.h"
#include "ProcessServices.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace shots {

namespace {

// An installed game of a few megabytes, as the fake reports it.
std::shared_ptr<FakeGameStateSource> installedGame(const QString &root)
{
    auto game = std::make_shared<FakeGameStateSource>();
    FakeGameStateSource::State state;
    state.curGamePackageVersion = QStringLiteral("1.2.0");
    state.latestGamePackageVersion = QStringLiteral("1.3.0");
    state.gameInstallTime = QStringLiteral("2026-03-01");
    state.gameStartTime = QStringLiteral("2026-12-01");
    game->setState(state);
    // A bound folder as short as a player's would be, so the path line shows whole; it holds
    // nothing, so the size line reads 0B.
    Q_UNUSED(root);
    game->setVeldmarkPath(QStringLiteral("/opt/games/Veldmark"));
    // The installed, idle state, ready to start; gameSettingRunning changes it afterwards.
    game->setGameResourceState(StartGame);
    return game;
}

// Opens the window over a main window as the game panel does, selects row, pictures it.
void shoot(const std::shared_ptr<GameStateSource> &game, const QString &language, int row, const QString &name,
           DialogSaver save)
{
    // Language and source come before the main window, so its texts and the settings are built
    // from them.
    screens::setLanguage(language);
    GameStateSource::install(game);
    // Declared before the window, so it runs after the window is gone; a failed check that returns
    // early is covered too.
    const auto restore = qScopeGuard([] {
        GameStateSource::install(nullptr);
        screens::setLanguage(QStringLiteral("en_US"));
    });
    VeldmakLauncher window(language, nullptr, processViews());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    LauncherGameMenu menu(processServices());
    kite_components::KiteWindow *dialog = menu.createGameMenu(QStringLiteral("GameControllerWidget"), &window, {});
    QVERIFY(dialog);
    menu.showGameMenu(dialog, &window);
    // Row 0 is the base page and row 1 the "More" page. A dialog without the list is pictured as
    // it opened.
    if (auto *list = dialog->findChild<kite_components::KiteListWidget *>(QStringLiteral("GameSettingDialog_leftListWidget")))
        list->setCurrentRow(row);
    save(window, *dialog, name);
    dialog->close();
    // Deletes the closed dialog now if closing queued that, while its main window still stands; no
    // event loop would do it here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

void gameSettingPages(const QString &language, DialogSaver save)
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const std::shared_ptr<FakeGameStateSource> game = installedGame(root.path());
    // Both pages show the same fake game; shoot() installs it anew for each and only the row
    // differs.
    shoot(game, language, 0, QStringLiteral("game_setting_base_") + language, save);
    shoot(game, language, 1, QStringLiteral("game_setting_more_") + language, save);
}

void gameSettingUnbound(DialogSaver save)
{
    // A fresh fake with no folder, versions or state set is what makes the game unbound.
    shoot(std::make_shared<FakeGameStateSource>(), QStringLiteral("en_US"), 0,
          QStringLiteral("game_setting_unbound_en_US"), save);
}

void gameSettingRunning(DialogSaver save)
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const std::shared_ptr<FakeGameStateSource> game = installedGame(root.path());
    // The running flag and the resource state are separate values in the fake, so both are set to
    // agree before the window reads them.
    game->setGameRunning(true);
    game->setGameResourceState(GameRunning);
    shoot(game, QStringLiteral("en_US"), 0, QStringLiteral("game_setting_running_en_US"), save);
}

} // namespace shots
