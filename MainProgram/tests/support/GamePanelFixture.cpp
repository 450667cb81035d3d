/*
 * Builds a game panel on top of fakes, real settings objects and a real update state machine, with
 * its files under the fixture's own paths. The constructor installs the fake sources and creates
 * what panels share; makePanel then wires these into a fresh panel, one at a time. Teardown runs
 * the other way round, because the panel and the machine hold plain pointers to the objects below
 * them.
 */
#include "GamePanelFixture.h"

#include "Game/Model/updatestatemachine.h"
#include "Game/gamesetting.h"
#include "Setting/NxSDKSetting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

GamePanelFixture::GamePanelFixture()
    : m_state(std::make_shared<FakeGameStateSource>())
    , m_login(std::make_shared<FakeLoginStateSource>())
    , m_requests(std::make_unique<RecordingRequestSource>(m_calls))
    , m_menu(std::make_shared<RecordingGameMenuDialogs>())
{
    // A program folder already given by the environment is used and left set. Otherwise the
    // fixture sets its own, and m_ownProgramDir tells the destructor to unset it.
    m_programDir = qEnvironmentVariable("VELDMARK_PROGRAM_DIR");
    if (m_programDir.isEmpty()) {
        m_programDir = path(QStringLiteral("program"));
        m_ownProgramDir = true;
        qputenv("VELDMARK_PROGRAM_DIR", QFile::encodeName(m_programDir));
    }
    QDir().mkpath(gameRoot());
    QDir().mkpath(m_programDir);
    // Installed before the settings and the machine are built, so any lookup made during their
    // construction finds the fakes.
    GameStateSource::install(m_state);
    LoginStateSource::install(m_login);
    FakeGameStateSource::State values;
    values.installRootPath = gameRoot();
    m_state->setState(values);
    m_state->setVeldmarkPath(gameRoot());
    m_settings = std::make_unique<NxSDKSetting>(path(QStringLiteral("app.conf.dat")));
    m_gameSetting = std::make_unique<GameSetting>(path(QStringLiteral("game.app.conf.dat")));
    m_machine = std::make_unique<UpdateStateMachine>(m_gameSetting.get());
    // Loading the settings reports its load steps: the tests count only what the panel reports.
    m_reports.clear();
    m_window.resize(900, 600);
}

GamePanelFixture::~GamePanelFixture()
{
    // The panel goes first, since it was given raw pointers to the machine and the settings; the
    // machine follows before the GameSetting it was built on.
    destroyPanel();
    m_machine.reset();
    m_gameSetting.reset();
    GameStateSource::install(nullptr);
    LoginStateSource::install(nullptr);
    if (m_ownProgramDir)
        qunsetenv("VELDMARK_PROGRAM_DIR");
}

// Replaces any earlier panel, so a reference from a previous call dangles afterwards.
GameControllerWidget &GamePanelFixture::makePanel(const std::function<void(GameControllerServices &)> &adjust)
{
    destroyPanel();
    GameControllerServices services;
    services.gameState = m_state;
    // The same object serves as state and event sink, so an event the panel feeds can move the
    // state it reads.
    services.gameEvents = m_state;
    services.requestSource = m_requests.get();
    services.menuDialogs = m_menu;
    services.settings = m_settings.get();
    services.model.settings = m_settings.get();
    services.model.machine = m_machine.get();
    services.button.vcRuntimeInstalled = [] { return true; };
    // Runs after the defaults are filled in and before the panel exists, so a test can override
    // any service.
    if (adjust)
        adjust(services);
    m_panel = new GameControllerWidget(&m_window, services);
    m_panel->setObjectName(QStringLiteral("m_gameControllerWidget"));
    m_panel->setGeometry(0, 0, 900, 600);
    return *m_panel;
}

void GamePanelFixture::destroyPanel()
{
    delete m_panel;
    m_panel = nullptr;
    // Carries out pending deleteLater() calls at once, for all objects of this thread, without
    // needing a running event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
