#pragma once

#include "Game/View/gamemenu/gamemenudialogs.h"
#include "Game/View/gamemenu/gamesettingdialog.h"

#include "LauncherWindowKit.h"

#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

// The surroundings of one game settings window under test: a real main window with the game
// and login fakes and the recording sink, an install root in a temporary folder, and the
// window opened over it the way the game panel opens it.
class GameMenuTestHost
{
public:
    // Once per test program.
    static void prepareProcess();

    GameMenuTestHost();
    ~GameMenuTestHost();
    GameMenuTestHost(const GameMenuTestHost &) = delete;
    GameMenuTestHost &operator=(const GameMenuTestHost &) = delete;

    bool ready() const;
    // Binds the root with an installed version, a latest one and the two dates.
    void bindGame(const QString &version = QStringLiteral("1.2.0"));
    // onStartUninstall receives the confirmed uninstall, as the game panel does. The folder's
    // size is counted off the GUI thread; unless told not to, open waits until the opening's
    // explore has stored it, so a test starts from a settled window.
    GameSettingDialog *open(GameMenuDialogs::StartUninstall onStartUninstall = {}, bool waitForSize = true);
    // Selects the menu row, building its page when first selected.
    void selectRow(int row);
    // Starts a copy of the fake game client as root + relative; it runs until the host ends.
    bool startClient(const QString &relative);

    QString root() const { return m_root.path(); }
    LauncherWindowKit &kit() { return *m_kit; }
    FakeGameStateSource &game() { return m_kit->game(); }
    RecordingEventSink &sink() { return m_kit->sink(); }
    VeldmakLauncher *window() const { return m_window.get(); }
    GameSettingDialog *dialog() const { return m_dialog; }

    // The "settings" (or other) events of the category with the sub-category, in order.
    QList<RecordingEventSink::Event> events(const QString &name, const QString &category,
                                            const QString &subCategory) const;
    // The toast's line as shown; empty while it is hidden.
    static QString toastText();
    static void deletePosted();

private:
    std::unique_ptr<LauncherWindowKit> m_kit;
    std::unique_ptr<VeldmakLauncher> m_window;
    QTemporaryDir m_root;
    QPointer<GameSettingDialog> m_dialog;
    QList<std::shared_ptr<QProcess>> m_clients;
};
