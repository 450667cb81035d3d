#pragma once

#include "LauncherServices.h"

#include <QString>

#include <memory>

class BackgroundMediaControl;
class BackgroundVideoView;
class BottomBarView;
class ContentPageView;
class LauncherUpdateManager;
class QObject;
class QWidget;
class RequestSourceClient;
class TopBarView;

// Makes the views the main window hosts over the services the start-up made, and hands it the
// launch-server client among them. Every view it makes belongs to the parent it is given. Views not yet built stand in as inert placeholders:
// frames of the right heights whose calls do nothing. Tests derive from it to hand out
// recording fakes.
class MainWindowViewFactory
{
public:
    explicit MainWindowViewFactory(LauncherServices services = {});
    virtual ~MainWindowViewFactory();
    MainWindowViewFactory(const MainWindowViewFactory &) = delete;
    MainWindowViewFactory &operator=(const MainWindowViewFactory &) = delete;

    virtual TopBarView *createTopBar(QWidget *parent);
    virtual ContentPageView *createContentPage(const QString &lang, QWidget *parent);
    virtual BottomBarView *createBottomBar(QWidget *parent);
    virtual BackgroundMediaControl *createMediaController(QObject *parent);
    virtual BackgroundVideoView *createVideoWidget(QWidget *parent);
    // The launch-server client; the caller does not own it, and it lives at least as long as
    // the factory.
    virtual RequestSourceClient *requestSourceClient();
    // The launcher update manager the window listens to; asked 500 ms after the window was
    // built. The default is the launcher's one, made then over requestSourceClient().
    virtual LauncherUpdateManager *launcherUpdateManager();

    // What the views and the window talk to besides the views: the game's state, the machine,
    // the settings store and the launch-server client.
    const LauncherServices &services() const { return m_services; }

protected:
    void setServices(LauncherServices services) { m_services = std::move(services); }

private:
    LauncherServices m_services;
};
