/*
 * Pictures the locate-game dialog in its stages: introduction, searching, result and nothing
 * found. withDialog sets up the language, a fake game state, the main window and the dialog, runs
 * the shot it is given, and takes everything down again. The folder chooser is replaced by a fixed
 * answer, and the searcher either works on real folders made here or never finishes. Shots that go
 * past the introduction start the manual search and wait for the stage they want before saving.
 */
#include "shots_locategame.h"

#include "Common/filesearcher.h"
#include "Game/View/gamemenu/locategamedialog.h"
#include "GameStateSource.h"
#include "veldmaklauncher.h"

#include "KiteIconTextButton.h"
#include "KiteSmallInformationDialog.h"
#include "KiteStackedWidget.h"
#include "KiteStyleManager.h"
#include "translation/TranslationManager.h"

#include "FakeGameStateSource.h"
#include "InfoFilePeer.h"
#include "ShotChecks.h"
#include "TestEnvironment.h"
#include "ProcessServices.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace shots {

namespace {

// A search that never ends, for the searching page.
class EndlessSearch : public FileSearcher
{
public:
    using FileSearcher::FileSearcher;
    // None of the overrides does anything or reports an end, so once a search is started the
    // dialog stays on its searching page for as long as the shot needs.
    void startSearch(const QString &) override {}
    void startSearch(const QString &, const QString &) override {}
    void stopSearch() override {}
};

// Makes a folder the search can recognise as a game: a client file, and a state file holding the
// version and the region in two separate objects of one array.
void installGame(const QString &folder, const QString &version)
{
    TestEnvironment::writeFile(folder + QStringLiteral("/VeldmarkClient"), "client");
    QJsonArray state;
    state.append(QJsonObject{{QStringLiteral("gamePackageVersion"), version}});
    state.append(QJsonObject{{QStringLiteral("gamePackageRegion"), QStringLiteral("global")}});
    QVERIFY(InfoFilePeer::write(folder + QStringLiteral("/SDKGamedata/Version/game.conf.dat"),
                                QJsonDocument(state).toJson(QJsonDocument::Compact)));
}

// The main window in the language with the locate dialog over it, searching folder when the
// manual search is started; shot runs with both.
void withDialog(const QString &language, const QString &folder, bool endless,
                const std::function<void(VeldmakLauncher &, LocateGameDialog &)> &shot)
{
    screens::setLanguage(language);
    auto game = std::make_shared<FakeGameStateSource>();
    FakeGameStateSource::State state;
    // With 2.0 as the latest version, a folder made with 2.0 is up to date and one with 1.8 is
    // behind.
    state.latestGamePackageVersion = QStringLiteral("2.0");
    game->setState(state);
    game->setExpected(QStringLiteral("global"), QString(), QStringLiteral("nx"));
    GameStateSource::install(game);
    // Declared before the window, so it runs after window and dialog are destroyed; neither ever
    // sees the fake state taken away. It also runs when a check returns early.
    const auto restore = qScopeGuard([] {
        GameStateSource::install(nullptr);
        screens::setLanguage(QStringLiteral("en_US"));
    });
    VeldmakLauncher window(language, nullptr, processViews());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    game->pushState(GetGame);
    LocateGameDialogServices services;
    services.gameState = processServices().gameState;
    services.gameEvents = processServices().gameEvents;
    // Answers at once with the given folder, so no system folder dialog opens and blocks the test.
    services.chooseFolder = [folder](QWidget *, const QString &) { return folder; };
    if (endless)
        services.makeSearcher = [](QObject *parent) { return new EndlessSearch(parent); };
    // The dialog may be deleted while the shot runs. The guarded pointer then turns null, and the
    // close below is skipped.
    QPointer<LocateGameDialog> dialog =
        new LocateGameDialog(QStringLiteral("onLocateGameBtnClickeddlg"), &window, QStringLiteral("1"), services);
    dialog->SetParentWindowMaskAutoShowOrHide(true, false);
    dialog->ShowToCenter(&window, 0);
    shot(window, *dialog);
    if (dialog)
        dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void startManualSearch(LocateGameDialog &dialog)
{
    dialog.findChild<kite_components::KiteIconTextButton *>(QStringLiteral("LocateGameDialog_default_no"))->click();
}

// Page 1 is the searching page and page 2 the result. The answer is false when the page has not
// come up within 30 seconds.
bool waitForPage(LocateGameDialog &dialog, int page)
{
    auto *stack = dialog.findChild<kite_components::KiteStackedWidget *>(QStringLiteral("LocateGameDialog_stackedWidget"));
    return QTest::qWaitFor([&] { return stack->currentIndex() == page; }, 30000);
}

// The hint over the dialog over the window.
void saveHintOverDialog(QWidget &window, QWidget &dialog, QWidget &hint, const QString &name)
{
    QVERIFY(QTest::qWaitForWindowExposed(&hint));
    QTest::qWait(80);
    screens::verifyTextsFit(hint);
    const qreal ratio = window.devicePixelRatio();
    // The canvas is sized in device pixels but painted in logical ones: at a ratio of 2 a window
    // 1280 wide gives 2560 pixels, while the offsets below stay as the widgets report them.
    QImage canvas(window.size() * ratio, QImage::Format_ARGB32);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(QColor(0x3A, 0x3A, 0x3A));
    QPainter painter(&canvas);
    painter.drawImage(QPoint(0, 0), screens::pictureOf(window));
    // Dialog and hint are windows of their own with positions on the screen, so the main window's
    // position is subtracted to place them on its picture.
    painter.drawImage(dialog.pos() - window.pos(), screens::pictureOf(dialog));
    painter.drawImage(hint.pos() - window.pos(), screens::pictureOf(hint));
    painter.end();
    QVERIFY(screens::save(canvas, name));
}

} // namespace

void locateGame(const QString &language, LocateDialogSaver save)
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    // One current and two older copies in separate branches, so the search from the root has
    // several games to list. The empty folder is for the shot where nothing is found.
    installGame(root.filePath(QStringLiteral("games/Veldmark")), QStringLiteral("2.0"));
    installGame(root.filePath(QStringLiteral("backup/Veldmark")), QStringLiteral("1.8"));
    installGame(root.filePath(QStringLiteral("old/Veldmark")), QStringLiteral("1.8"));
    QDir().mkpath(root.filePath(QStringLiteral("empty")));

    // No search is started for the introduction, so the folder is left empty.
    withDialog(language, QString(), true, [&](VeldmakLauncher &window, LocateGameDialog &dialog) {
        save(window, dialog, QStringLiteral("locate_game_intro_") + language);
    });
    withDialog(language, root.path(), false,
               [&](VeldmakLauncher &window, LocateGameDialog &dialog) {
                   startManualSearch(dialog);
                   QVERIFY(waitForPage(dialog, 2));
                   QTest::qWait(50);
                   save(window, dialog, QStringLiteral("locate_game_result_") + language);
               });
    withDialog(language, root.filePath(QStringLiteral("empty")), false,
               [&](VeldmakLauncher &window, LocateGameDialog &dialog) {
                   startManualSearch(dialog);
                   QPointer<kite_components::KiteSmallInformationDialog> hint;
                   // The hint appears some time after the search has started. The assignment
                   // inside the condition is intended: it keeps the hint once found, and the wait
                   // goes on while it is null.
                   QVERIFY(QTest::qWaitFor(
                       [&] {
                           return (hint = dialog.findChild<kite_components::KiteSmallInformationDialog *>(
                                       QStringLiteral("notFoundexedlg")));
                       },
                       30000));
                   saveHintOverDialog(window, dialog, *hint, QStringLiteral("locate_game_notfound_") + language);
                   hint->close();
               });
}

void locateGameSearching(LocateDialogSaver save)
{
    // The folder is only a text to show here; the endless search never opens it.
    withDialog(QStringLiteral("en_US"), QStringLiteral("/opt"), true,
               [&](VeldmakLauncher &window, LocateGameDialog &dialog) {
                   startManualSearch(dialog);
                   QVERIFY(waitForPage(dialog, 1));
                   save(window, dialog, QStringLiteral("locate_game_searching_en_US"));
               });
}

} // namespace shots
