#pragma once

#include "FakeGameStateSource.h"
#include "FakeLoginStateSource.h"
#include "RecordingEventSink.h"
#include "RecordingViewFactory.h"
#include "veldmaklauncher.h"

#include <QTime>

#include <memory>

// The surroundings of one main window under test: recording views, the login and game fakes
// installed, every report recorded, and a machine whose clock, memory, tray and network the
// test sets. The exit flush and the on-exit reports are also written into the views' call log
// ("flush()", "report.onExit(<event>,<load step>)"), so the order of the close can be read
// there.
class LauncherWindowKit
{
public:
    // Once per test program, before any window: the settings store in a folder of the
    // program's own and the built-in English translations.
    static void prepareProcess();

    LauncherWindowKit();
    ~LauncherWindowKit();
    LauncherWindowKit(const LauncherWindowKit &) = delete;
    LauncherWindowKit &operator=(const LauncherWindowKit &) = delete;

    std::unique_ptr<VeldmakLauncher> makeWindow(const QString &lang = QStringLiteral("en_US"));
    MainWindowSystem system();

    // Shows the window and waits until it is exposed.
    static bool showAndExpose(VeldmakLauncher &window);

    RecordingViewFactory &views() { return *m_views; }
    std::shared_ptr<RecordingViewFactory> sharedViews() const { return m_views; }
    MainWindowCallLog &log() { return m_views->log(); }
    RecordingEventSink &sink();
    FakeGameStateSource &game() { return *m_game; }
    std::shared_ptr<FakeGameStateSource> sharedGame() const { return m_game; }
    FakeLoginStateSource &login() { return *m_login; }

    // The "login_type" of every load step 200 reported, in order.
    QStringList loginTypes() const;
    // The load steps reported, in order; on-exit ones as negative numbers.
    QList<int> loadSteps() const;
    // Whether the toast layer was shutting down when the last on-exit report came in.
    bool toastShutDownAtExitReport() const;
    // The sub-categories of the "home" events of the category, in order.
    QStringList homeEvents(const QString &category) const;

    QTime clock = QTime(12, 0);
    bool trayAvailable = true;
    ProcessMemoryUsage processMemory{512ULL << 20, 400ULL << 20, 600ULL << 20};
    SystemMemoryUsage systemMemory{16ULL << 30, 8ULL << 30, 8ULL << 30, 50};
    bool networkConnected = false;

private:
    class Sink;

    std::shared_ptr<RecordingViewFactory> m_views;
    std::unique_ptr<Sink> m_sink;
    std::shared_ptr<FakeGameStateSource> m_game;
    std::shared_ptr<FakeLoginStateSource> m_login;
};
