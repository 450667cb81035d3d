/*
 * Fills LauncherServices from the process-wide instances and builds the real view factory over
 * them. The overloads that take a game start from the same set and then put that object in as both
 * state and event sink.
 */
#include "ProcessServices.h"

#include "FakeGameStateSource.h"
#include "GameEventSink.h"
#include "GameStateSource.h"
#include "MainWindow/MainWindowViewFactory.h"
#include "NetWork/NxSDKRequestSourceInfo.h"
#include "Setting/NxSDKSetting.h"

namespace {

// Stands in when the installed state takes no events, so that gameEvents is not null.
class IgnoredEvents : public GameEventSink
{
public:
    void processEvent(UpdateEvent, const QString &) override {}
    void setStatusChangeCallback(StatusChangeCallback) override {}
};

} // namespace

LauncherServices processServices()
{
    LauncherServices services;
    services.gameState = GameStateSource::current();
    // Shares ownership with gameState; null when the state is no GameEventSink.
    services.gameEvents = std::dynamic_pointer_cast<GameEventSink>(services.gameState);
    if (!services.gameEvents)
        services.gameEvents = std::make_shared<IgnoredEvents>();
    services.requestSource = &NxSDKRequestSourceInfo::instance();
    services.settings = NxSDKSetting::instance();
    return services;
}

std::shared_ptr<MainWindowViewFactory> processViews()
{
    return std::make_shared<MainWindowViewFactory>(processServices());
}

LauncherServices processServices(std::shared_ptr<FakeGameStateSource> game)
{
    LauncherServices services = processServices();
    services.gameState = game;
    // Moved only after the copy above; the other way round gameState would be left empty.
    services.gameEvents = std::move(game);
    return services;
}

std::shared_ptr<MainWindowViewFactory> processViews(std::shared_ptr<FakeGameStateSource> game)
{
    return std::make_shared<MainWindowViewFactory>(processServices(std::move(game)));
}
