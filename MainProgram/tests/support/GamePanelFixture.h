#pragma once

#include "Game/View/gamecontrollerwidget.h"

#include "FakeGameStateSource.h"
#include "FakeLoginStateSource.h"
#include "MainWindowCallLog.h"
#include "MessageLog.h"
#include "RecordingEventSink.h"
#include "RecordingGameMenuDialogs.h"
#include "RecordingRequestSource.h"

#include <QTemporaryDir>
#include <QWidget>

#include <memory>

class GameSetting;
class NxSDKSetting;
class UpdateStateMachine;

// The game panel in a plain window over recording fakes: the game state, the login gate, the
// launch-server client, the game menu, the event sink and the log. The game settings and the
// model's machine read files of the fixture's folder; a game root and a program folder lie in
// it too ("game", and "program" unless the test chose one). One at a time: it installs the seams while it lives.
class GamePanelFixture
{
public:
    GamePanelFixture();
    ~GamePanelFixture();
    GamePanelFixture(const GamePanelFixture &) = delete;
    GamePanelFixture &operator=(const GamePanelFixture &) = delete;

    // Makes the panel (replacing an earlier one) with services changed by the caller first.
    GameControllerWidget &makePanel(const std::function<void(GameControllerServices &)> &adjust = {});
    void destroyPanel();
    GameControllerWidget *panel() const { return m_panel; }
    QWidget &window() { return m_window; }

    QString path(const QString &relative) const { return m_dir.filePath(relative); }
    QString gameRoot() const { return path(QStringLiteral("game")); }
    // The program folder: VELDMARK_PROGRAM_DIR when the test set it (the launcher's settings file
    // beside the program is fixed at its first use), else "program" of the fixture's folder.
    QString programDir() const { return m_programDir; }

    FakeGameStateSource &state() { return *m_state; }
    FakeLoginStateSource &login() { return *m_login; }
    MainWindowCallLog &calls() { return m_calls; }
    RecordingRequestSource &requests() { return *m_requests; }
    RecordingEventSink &reports() { return m_reports; }
    RecordingGameMenuDialogs &menu() { return *m_menu; }
    MessageLog &log() { return m_log; }
    NxSDKSetting &settings() { return *m_settings; }
    // The machine the panel's model feeds and reads its install root from.
    UpdateStateMachine &machine() { return *m_machine; }

private:
    QTemporaryDir m_dir;
    QString m_programDir;
    bool m_ownProgramDir = false;
    MessageLog m_log;
    RecordingEventSink m_reports;
    MainWindowCallLog m_calls;
    std::shared_ptr<FakeGameStateSource> m_state;
    std::shared_ptr<FakeLoginStateSource> m_login;
    std::unique_ptr<RecordingRequestSource> m_requests;
    std::shared_ptr<RecordingGameMenuDialogs> m_menu;
    std::unique_ptr<NxSDKSetting> m_settings;
    std::unique_ptr<GameSetting> m_gameSetting;
    std::unique_ptr<UpdateStateMachine> m_machine;
    QWidget m_window;
    GameControllerWidget *m_panel = nullptr;
};
