/*
 * Runs the game settings dialog over a real launcher window whose game state is a fake, so tests
 * can open it, move through its rows and read what it reported. bindGame() fills the fake and
 * belongs before open(), which builds the dialog through LauncherGameMenu and remembers it for
 * selectRow() and the destructor. Client processes started on the way are kept in a list and ended
 * with the host.
 */
#include "GameMenuTestHost.h"

#include "Game/View/gamemenu/launchergamemenu.h"

#include "KiteLabel.h"
#include "KiteListWidget.h"
#include "ToastWidget.h"

#include "TestEnvironment.h"

#include <QtTest>

void GameMenuTestHost::prepareProcess()
{
    LauncherWindowKit::prepareProcess();
}

// The window is made by the kit, so m_kit has to be declared before m_window in the class.
GameMenuTestHost::GameMenuTestHost()
    : m_kit(std::make_unique<LauncherWindowKit>())
    , m_window(m_kit->makeWindow())
{
    LauncherWindowKit::showAndExpose(*m_window);
}

// Takes things down from the outside in: processes, dialogs, pending deletions, the toast, then
// the window and last the kit that made it.
GameMenuTestHost::~GameMenuTestHost()
{
    for (const std::shared_ptr<QProcess> &client : std::as_const(m_clients)) {
        client->kill();
        // kill() only sends the request; the wait makes sure no client still runs from the folder
        // under root().
        client->waitForFinished(30000);
    }
    if (m_dialog)
        m_dialog->close();
    // Tips and confirmations left open close with their windows.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // The main window is left out because it is reset below, after the pending deletions.
        if (widget != m_window.get() && widget->isVisible() && qobject_cast<kite_components::KiteWindow *>(widget))
            widget->close();
    }
    deletePosted();
    kite_components::ToastWidget::instance()->hideToast();
    m_window.reset();
    m_kit.reset();
}

// A constructor cannot report failure, so tests ask here whether the folder and the window came
// up.
bool GameMenuTestHost::ready() const
{
    return m_root.isValid() && m_window && m_window->isVisible();
}

void GameMenuTestHost::bindGame(const QString &version)
{
    // Only the installed version varies. Against the fixed latest 1.3.0, passing 1.2.0 gives a
    // game with an update waiting and 1.3.0 one that is current.
    FakeGameStateSource::State state;
    state.curGamePackageVersion = version;
    state.latestGamePackageVersion = QStringLiteral("1.3.0");
    state.gameInstallTime = QStringLiteral("2026-03-01");
    state.gameStartTime = QStringLiteral("2026-12-01");
    state.installRootPath = root();
    game().setState(state);
    game().setVeldmarkPath(root());
    game().setGamePaksDir(QDir::toNativeSeparators(root() + QStringLiteral("/SDKGamedata/Paks")));
}

GameSettingDialog *GameMenuTestHost::open(GameMenuDialogs::StartUninstall onStartUninstall, bool waitForSize)
{
    // Counted before the dialog exists, so only a size added by this opening ends the wait: with 2
    // entries from earlier, it waits for a third.
    const qsizetype sizes = game().gameSizes().size();
    LauncherServices services;
    services.gameState = m_kit->sharedGame();
    services.gameEvents = m_kit->sharedGame();
    services.requestSource = m_kit->views().requestSourceClient();
    LauncherGameMenu menu(services);
    kite_components::KiteWindow *window = menu.createGameMenu(QStringLiteral("GameControllerWidget"), m_window.get(), std::move(onStartUninstall));
    // Stored before the checks that may return null, so the destructor closes the dialog even
    // after a failed opening.
    m_dialog = qobject_cast<GameSettingDialog *>(window);
    menu.showGameMenu(window, m_window.get());
    if (!window || !QTest::qWaitForWindowExposed(window))
        return nullptr;
    if (waitForSize && !QTest::qWaitFor([&] { return game().gameSizes().size() > sizes; }, 30000))
        return nullptr;
    return m_dialog;
}

void GameMenuTestHost::selectRow(int row)
{
    if (!m_dialog)
        return;
    if (auto *list = m_dialog->findChild<kite_components::KiteListWidget *>(QStringLiteral("GameSettingDialog_leftListWidget")))
        list->setCurrentRow(row);
}

bool GameMenuTestHost::startClient(const QString &relative)
{
    const QString path = root() + QLatin1Char('/') + relative;
    // QFile::copy() neither creates folders nor overwrites, so the parent is made first, and a
    // second start at the same relative path returns false.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!QFile::copy(TestEnvironment::testBinDir() + QStringLiteral("/fakegame_client"), path))
        return false;
    auto client = std::make_shared<QProcess>();
    client->setProgram(path);
    // With a pipe name the client waits on its input until the host ends it.
    client->setArguments({QStringLiteral("gamemenu-test")});
    client->start();
    // The first output shows that the client's own code is running, not merely that the process
    // exists. On failure the local pointer is the last owner, and destroying a QProcess kills its
    // process.
    if (!client->waitForStarted(30000) || !client->waitForReadyRead(30000))
        return false;
    m_clients << client;
    return true;
}

QList<RecordingEventSink::Event> GameMenuTestHost::events(const QString &name, const QString &category,
                                                          const QString &subCategory) const
{
    QList<RecordingEventSink::Event> found;
    const QList<RecordingEventSink::Event> all = m_kit->sink().events();
    for (const RecordingEventSink::Event &event : all) {
        if (event.name == name && event.params.value(QStringLiteral("category")) == category
            && event.params.value(QStringLiteral("sub_category")) == subCategory)
            found << event;
    }
    return found;
}

QString GameMenuTestHost::toastText()
{
    kite_components::ToastWidget *toast = kite_components::ToastWidget::instance();
    if (!toast->isShow())
        return {};
    // Takes the first label with text, skipping empty ones; with no toast up the result is an
    // empty string.
    for (kite_components::KiteLabel *label : toast->findChildren<kite_components::KiteLabel *>()) {
        if (!label->GetText().isEmpty())
            return label->GetText();
    }
    return {};
}

void GameMenuTestHost::deletePosted()
{
    // Deferred deletions normally wait for control to return to the event loop. Sending this one
    // event type with a null receiver carries them out now, for all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
