#pragma once

#include "LauncherWindowKit.h"
#include "UpdateRequestSource.h"
#include "UpdatingGameState.h"

#include <QTemporaryDir>

#include <memory>

class LauncherUpdateManager;

// The recording views with a client that takes launcher update checks, and the window's
// update manager made over it (in a release environment) when the window asks for it.
class UpdateViewFactory : public RecordingViewFactory
{
public:
    UpdateViewFactory();
    ~UpdateViewFactory() override;

    RequestSourceClient *requestSourceClient() override { return &m_client; }
    LauncherUpdateManager *launcherUpdateManager() override;

    UpdateRequestSource &client() { return m_client; }
    // Null until the window asked.
    LauncherUpdateManager *manager() const { return m_manager.get(); }

private:
    UpdateRequestSource m_client;
    std::unique_ptr<LauncherUpdateManager> m_manager;
};

// The surroundings of one main window under update: LauncherWindowKit's fakes and machine,
// the update views, a game whose download the test lets run, the network check's answer, and
// a program folder of the test's own below an install root, where a fake "Update" can sit.
class UpdateWindowKit
{
public:
    UpdateWindowKit();
    ~UpdateWindowKit();
    UpdateWindowKit(const UpdateWindowKit &) = delete;
    UpdateWindowKit &operator=(const UpdateWindowKit &) = delete;

    std::unique_ptr<VeldmakLauncher> makeWindow();
    // Waits for the window's step that connects it to its update manager (500 ms after it
    // was built).
    bool waitForUpdateConnection();
    // A shown window, connected to its manager, with the offer of a newer launcher (1.2.9.100,
    // 1 MiB) open; null when it could not be brought there.
    std::unique_ptr<VeldmakLauncher> makeWindowWithOffer(bool forced, const QString &traceId,
                                                         const QString &order);

    LauncherWindowKit &base() { return m_base; }
    UpdateViewFactory &views() { return *m_views; }
    UpdateRequestSource &client() { return m_views->client(); }
    LauncherUpdateManager &manager() { return *m_views->manager(); }
    UpdatingGameState &game() { return *m_game; }

    // The events of name "installer", and the load steps reported.
    QList<RecordingEventSink::Event> installerEvents();
    QList<int> loadSteps() { return m_base.loadSteps(); }

    // The free space every volume reports (VELDMARK_FREE_BYTES) while the kit lives.
    void setFreeBytes(qint64 bytes);
    QString programDir() const;
    QString installRoot() const;
    // A shell script named "Update" in the program folder that writes its arguments, one a
    // line, into "argv.txt" beside it.
    bool installFakeUpdater();
    // The arguments the fake updater was started with; empty until it ran.
    QStringList updaterArguments() const;

    MainWindowSystem::Reachability reachability;

private:
    LauncherWindowKit m_base;
    std::shared_ptr<UpdateViewFactory> m_views;
    std::shared_ptr<UpdatingGameState> m_game;
    QTemporaryDir m_root;
    QByteArray m_savedProgramDir;
};
